#pragma once
// The board's 93C46-type serial EEPROM: 64 16-bit words driven bit by bit through I/O
// port 0 (clock, select, data in) and read back on port 1 (data out). The word image is
// also the file eeprom.bin and holds the game's "M3SEGA" settings block.
#include <cstddef>
#include <cstdint>

namespace m3 {

// CRC-16 with polynomial 0x1021, initial value 0, MSB first, no reflection or final XOR.
uint16_t crc16_xmodem(const uint8_t* data, size_t n);

// EEPROM byte n (0-127) of a 64-word image: the high byte of word n / 2 for even n.
inline uint8_t eeprom_byte(const uint16_t* words, int n) {
  uint16_t w = words[n >> 1];
  return uint8_t((n & 1) ? w : w >> 8);
}
void eeprom_set_raw_byte(uint16_t* words, int n, uint8_t v);
// CRC of bytes 12-69 of the image.
uint16_t eeprom_settings_crc(const uint16_t* words);
// Bytes 0-5 are "M3SEGA" and word 3 holds the CRC of bytes 12-69.
bool eeprom_settings_valid(const uint16_t* words);
// Byte n (0-57) of both settings copies becomes v; word 3 is re-checksummed.
void eeprom_settings_set_byte(uint16_t* words, int n, uint8_t v);

class Eeprom {
 public:
  enum State : int32_t { Idle = 0, WaitStart = 1, Command = 2, ReadOut = 3, WriteData = 4, Ready = 5 };

  uint16_t words[64];
  uint8_t select = 0;
  uint8_t clock_level = 0;  // clock level at the last call of clock()
  uint8_t data_in = 0;
  uint8_t data_out = 1;
  uint8_t write_enable = 0;
  int32_t state = Idle;
  int32_t count = 0;
  int32_t address = 0;
  int32_t op = 0;  // 2-bit op code; 4 marks WRAL
  uint32_t command = 0;
  uint32_t data = 0;
  uint8_t raw_log = 0;
  uint64_t port_cycle = 0;
  uint64_t select_cycle = 0;

  Eeprom();
  // One edge of the serial clock; only rising edges act.
  void clock(bool level);
  // The chip-select line as the board's port 0 handler drives it (after clock()).
  void set_select(bool on);
  // The device reset of the board: lines and state, the words survive.
  void reset_lines();
};

}  // namespace m3
