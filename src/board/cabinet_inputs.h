#pragma once
// The cabinet's input bytes as the board reads them (Model3::inputs): the switch bytes the
// I/O chip's input ports show, active low, then its eight analog channels. Header only and
// free of the board's types, so the controls and the test rigs can use it without the board.
#include <cstdint>
#include <cstring>

namespace m3 {

constexpr int kCabinetBytes = 13;
// The switch bytes.
constexpr int kCabinetSystem = 0;    // port 1 while port 0 bit 0 is clear: coin, test, service, start
constexpr int kCabinetSystem2 = 1;   // port 1 while port 0 bit 0 is set (bit 5 is the EEPROM's data)
constexpr int kCabinetControls = 2;  // port 2: the view buttons and the gear lever
constexpr int kCabinetPort3 = 3;     // port 3, unless the drive board answers there
constexpr int kCabinetPort6 = 4;     // port 6
// The analog channels, 0x80 mid scale: the wheel, the accelerator and the brake first.
constexpr int kCabinetAnalog = 5;
constexpr int kCabinetAnalogChannels = 8;
constexpr int kCabinetWheel = 5, kCabinetAccelerator = 6, kCabinetBrake = 7;

// Nothing pressed, the wheel centred, both pedals up, the other channels at mid scale.
inline constexpr uint8_t kNeutralCabinet[kCabinetBytes] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x00,
                                                           0x00, 0x80, 0x80, 0x80, 0x80, 0x80};

inline void set_neutral_cabinet(uint8_t* bytes) { std::memcpy(bytes, kNeutralCabinet, kCabinetBytes); }

}  // namespace m3
