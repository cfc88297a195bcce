#pragma once
// The drive board: a Z80 at 8 MHz with a four-channel counter/timer, 8 KB of RAM, the main
// board's command byte, serial inputs for the wheel position and a motor data port. Once a
// frame the motor data its program sent is condensed into one DriveOutput.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cpu/z80_bus.h"

namespace m3 {

class Z80;

// The drive board's result of one frame.
struct DriveOutput {
  float torque = 0;  // -1..1, the frame's mean motor force
  float peak = 0;    // -1..1, the frame's force furthest from none
  float gain = 0;    // 0..1
  float centring = 0;
  float vibration = 0;
  float vibration_hz = 0;  // 0 = none
  bool active = false;     // the motor is driven
};

class DriveBoard : public Z80Bus {
 public:
  static constexpr uint32_t kMaxProgram = 0x10000;
  static constexpr uint32_t kRamSize = 0x2000;

  // One channel of the Z80 counter/timer.
  struct CtcChannel {
    uint8_t control = 0;
    uint8_t constant = 0;  // 0 means 256
    bool wait_constant = false;
    bool running = false;
    int32_t counter = 0;
  };

  uint8_t motor_type = 0xFF;  // what the next motor data byte means (port 0x2E)
  uint8_t force = 0x80;       // last force byte; 0x80 is none
  uint8_t gain_reg = 0;
  uint8_t vibration_regs[4] = {};
  uint8_t centring_reg = 0;
  bool motor_off = true;
  DriveOutput output;
  uint64_t frames = 0;  // frames run since reset
  bool print_output = false;
  int32_t log_level = 0;
  std::vector<uint8_t> program;  // drive_prog.bin, at most 64 KB; empty: no drive board
  std::vector<uint8_t> ram;      // 0xE000-0xFFFF
  std::unique_ptr<Z80> cpu;      // this board's own Z80
  uint8_t command_byte = 0xFF;   // last command from the main board (port 0x28)
  uint8_t reply = 0xFF;          // output latch: what the program last wrote to port 0x29
  uint8_t steering = 0x80;       // this frame's wheel position (serial input 0x25)
  uint8_t serial_port = 0;       // serial input selected (0x24-0x27)
  int32_t serial_bits = 0;       // bits still to be read from it
  uint8_t switches[2] = {0xCF, 0xFF};
  CtcChannel ctc[4];
  int32_t last_out[256];
  bool reported[256] = {};
  double cycle_budget = 0;  // cycles owed to the frame (negative: run ahead)
  int32_t force_sum = 0, force_writes = 0, force_peak = 0;
  std::string last_line;  // the print output's last line, per board

  DriveBoard();
  ~DriveBoard() override;
  DriveBoard(const DriveBoard&) = delete;
  DriveBoard& operator=(const DriveBoard&) = delete;

  // Reads dir/drive_prog.bin (1 byte to 64 KB); false (no program) with error naming what is
  // wrong with the file.
  bool load(const std::string& dir, std::string& error);
  bool load(const std::string& dir);
  // Clears RAM, registers and counter/timer and restarts the Z80; keeps the program.
  void reset();
  // The byte the game writes to its I/O port 4.
  void command(uint8_t c);
  // Runs one video frame at frame_rate Hz with the wheel at steering_byte, then fills output.
  void run_frame(double frame_rate, uint8_t steering_byte);

  // The Z80's view of the board.
  uint8_t mem_read(uint16_t address) override;
  void mem_write(uint16_t address, uint8_t value) override;
  uint8_t port_in(uint16_t port) override;
  void port_out(uint16_t port, uint8_t value) override;

 private:
  void ctc_write(int channel, uint8_t value);
  void ctc_count(int channel);
  void ctc_reload(int channel);
  void motor_data(uint8_t d);
  void update_output();
};

}  // namespace m3
