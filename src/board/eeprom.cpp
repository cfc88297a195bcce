/*
 * Emulates a serial EEPROM of 16-bit words, driven one bit at a time through its select, clock and
 * data lines, and keeps the settings block stored in it consistent. Selecting the chip starts the
 * wait for a start bit; rising clocks then shift in a command and move its data. The settings
 * helpers work on the words directly, without the serial lines.
 */
#include "board/eeprom.h"

#include <cstdio>
#include <cstring>

#include "board/switches.h"

namespace m3 {

// Starts from 0 and takes the high bit first; the text "123456789" gives 0x31C3.
uint16_t crc16_xmodem(const uint8_t* data, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= uint16_t(data[i]) << 8;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? uint16_t(crc << 1 ^ 0x1021) : uint16_t(crc << 1);
  }
  return crc;
}

void eeprom_set_raw_byte(uint16_t* words, int n, uint8_t v) {
  uint16_t& w = words[n >> 1];
  // Even bytes are the high half of a word: byte 12 is the top of word 6.
  w = (n & 1) ? uint16_t((w & 0xFF00) | v) : uint16_t((w & 0x00FF) | v << 8);
}

uint16_t eeprom_settings_crc(const uint16_t* words) {
  uint8_t bytes[58];
  for (int i = 0; i < 58; ++i) bytes[i] = eeprom_byte(words, 12 + i);
  return crc16_xmodem(bytes, sizeof bytes);
}

bool eeprom_settings_valid(const uint16_t* words) {
  static const char kMagic[] = "M3SEGA";
  for (int i = 0; i < 6; ++i)
    if (eeprom_byte(words, i) != uint8_t(kMagic[i])) return false;
  // Word 3 holds the checksum of bytes 12 to 69, the first copy of the settings; the second copy
  // is not compared.
  return words[3] == eeprom_settings_crc(words);
}

void eeprom_settings_set_byte(uint16_t* words, int n, uint8_t v) {
  if (n < 0 || n >= 58) return;
  eeprom_set_raw_byte(words, 12 + n, v);
  // Both copies change together, and the checksum comes last because it is taken from the new
  // bytes. An index outside 0 to 57 changes nothing.
  eeprom_set_raw_byte(words, 70 + n, v);
  words[3] = eeprom_settings_crc(words);
}

Eeprom::Eeprom() {
  for (auto& w : words) w = 0xFFFF;
  raw_log = board_switches().log_eeprom_raw ? 1 : 0;
}

void Eeprom::reset_lines() {
  select = 0;
  clock_level = 0;
  data_out = 1;
  write_enable = 0;
  state = Idle;
}

void Eeprom::set_select(bool on) {
  // A command that ended in Idle needs the select line to drop and rise again before the next one
  // can start.
  if (uint8_t(on) == select) return;
  select = on;
  if (on) {
    select_cycle = port_cycle;
    if (state == Idle) {
      state = WaitStart;
      data_out = 1;
    }
  } else {
    state = Idle;
    data_out = 1;
  }
}

void Eeprom::clock(bool level) {
  // Work happens on a rising edge alone; a level that stays high or falls is just remembered.
  if (!level || clock_level) {
    clock_level = level;
    return;
  }
  clock_level = 1;
  if (raw_log && select) std::fputc('0' + data_in, stderr);
  switch (state) {
    case WaitStart:
      // A start bit counts from 64 CPU cycles after the select, so an earlier 1 is ignored.
      if (data_in == 1 && port_cycle - select_cycle >= 64) {
        command = 0;
        count = 0;
        state = Command;
        data_out = 1;
      }
      break;
    case Command:
      command = command << 1 | data_in;
      if (++count < 8) break;
      // Two bits of operation, then six of address: 0x85 reads word 5.
      address = int32_t(command & 0x3F);
      op = int32_t(command >> 6 & 3);
      if (board_switches().log_eeprom)
        std::fprintf(stderr, "eeprom cmd op %d addr %02x (we %d)\n", op, address, write_enable);
      count = 0;
      data_out = 1;
      switch (op) {
        case 2:  // READ
          data = 0;
          state = ReadOut;
          data_out = 0;  // the dummy bit
          break;
        case 1:  // WRITE
          data = 0;
          state = WriteData;
          break;
        case 3:  // ERASE
          if (write_enable) {
            words[address] = 0xFFFF;
            state = Ready;
          } else {
            state = Idle;
          }
          break;
        default:
          // Operation 0 has no address; its top two address bits choose the command, so 0x30
          // enables writing.
          switch (address >> 4) {
            case 0:  // EWDS
              write_enable = 0;
              state = Idle;
              break;
            case 1:  // WRAL
              // Marks the data that follows as meant for every word.
              op = 4;
              data = 0;
              state = WriteData;
              break;
            case 2:  // ERAL
              if (write_enable) {
                std::memset(words, 0xFF, sizeof words);
                state = Ready;
              } else {
                state = Idle;
              }
              break;
            default:  // EWEN
              write_enable = 1;
              state = Idle;
              break;
          }
          break;
      }
      break;
    case ReadOut:
      // Ones follow the 16 data bits: the low half starts all ones and ones keep coming in.
      data = count == 0 ? uint32_t(words[address]) << 16 | 0xFFFF : data * 2 + 1;
      ++count;
      data_out = data >> 31 & 1;
      break;
    case WriteData:
      data = data << 1 | data_in;
      if (++count < 16) break;
      // With writing disabled the 16 bits are still clocked in, then dropped.
      if (write_enable) {
        if (op == 4) {
          for (auto& w : words) w = uint16_t(data);
        } else {
          words[address] = uint16_t(data);
        }
        state = Ready;
      } else {
        state = Idle;
      }
      data_out = 1;
      break;
    default: break;
  }
}

}  // namespace m3
