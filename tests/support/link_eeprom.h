#pragma once
// What a link start writes into a cabinet's EEPROM before its linked game runs: the host marks
// its own settings block LINK ID 1, cabinet 0, and sends the block's 58 bytes; a joined cabinet
// takes those bytes into both copies of a fresh "M3SEGA" block with LINK ID 2 and its cabinet.
// Both recompute the CRC in word 3. Only what a test needs until the program's own link start
// can be called in its place.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "board/eeprom.h"

namespace test_support {

constexpr int kLinkIdByte = 18;   // within a settings copy
constexpr int kCabinetByte = 19;  // the cabinet number - 1
constexpr int kSettingsBytes = 58;

// False (nothing changed) when the image has no valid settings block; else the payload.
inline bool host_link_eeprom(uint16_t words[64], std::vector<uint8_t>& payload) {
  if (!m3::eeprom_settings_valid(words)) return false;
  m3::eeprom_settings_set_byte(words, kLinkIdByte, 1);
  m3::eeprom_settings_set_byte(words, kCabinetByte, 0);
  payload.resize(kSettingsBytes);
  for (int i = 0; i < kSettingsBytes; ++i) payload[size_t(i)] = m3::eeprom_byte(words, 12 + i);
  return true;
}

// number: this cabinet's number in the race (2 to 8).
inline void join_link_eeprom(uint16_t words[64], const std::vector<uint8_t>& payload, int number) {
  const char* magic = "M3SEGA";
  for (int i = 0; i < 6; ++i) m3::eeprom_set_raw_byte(words, i, uint8_t(magic[i]));
  const int n = std::min(int(payload.size()), kSettingsBytes);
  for (int i = 0; i < n; ++i) {
    m3::eeprom_set_raw_byte(words, 12 + i, payload[size_t(i)]);
    m3::eeprom_set_raw_byte(words, 70 + i, payload[size_t(i)]);
  }
  m3::eeprom_settings_set_byte(words, kLinkIdByte, 2);
  m3::eeprom_settings_set_byte(words, kCabinetByte, uint8_t(number - 1));
}

}  // namespace test_support
