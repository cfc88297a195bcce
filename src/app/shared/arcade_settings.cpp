// Operator settings in the EEPROM's settings block.
#include "app/shared/arcade_settings.h"

#include <algorithm>

#include "board/eeprom.h"
#include "board/games.h"

namespace {

int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); }

// Offsets count from the first copy at byte 12, so offset 21 reads byte 33; the copy at byte 70 is
// not consulted.
uint8_t block_byte(const uint16_t* w, int offset) { return m3::eeprom_byte(w, 12 + offset); }

// Keeps the two copies alike: offset 21 lands at bytes 33 and 91. Only the low eight bits of v
// survive, so callers clamp first, and they must renew the CRC word afterwards.
void put_both(uint16_t* w, int offset, int32_t v) {
  m3::eeprom_set_raw_byte(w, 12 + offset, uint8_t(v));
  m3::eeprom_set_raw_byte(w, 70 + offset, uint8_t(v));
}

}  // namespace

ArcadeSettings working_arcade_settings(const ui::Settings& s) { return ArcadeSettings{s.daytona, s.scud}; }

// An invalid image leaves d untouched. Stored bytes are never negative, so choices need only an
// upper limit, while laps are pulled in from both sides: a stored 0 becomes 8 beginner laps.
bool take_daytona_from_eeprom(const uint16_t* w, ui::DaytonaSettings& d) {
  if (!m3::eeprom_settings_valid(w)) return false;
  d.difficulty = std::min<int32_t>(block_byte(w, 21), 3);
  d.attract_sound = block_byte(w, 22) != 0;
  d.game_mode = std::min<int32_t>(block_byte(w, 23), 6);
  d.vocal = block_byte(w, 27) != 0;
  d.country = std::min<int32_t>(block_byte(w, 12), 4);
  d.laps_beginner = clampi(block_byte(w, 31), 8, 16);
  d.laps_advanced = clampi(block_byte(w, 32), 4, 12);
  d.laps_expert = clampi(block_byte(w, 33), 2, 8);
  d.coin_setting = 27;
  d.given = true;
  return true;
}

// The offsets differ from Daytona's: byte 31 of the block holds expert laps here but beginner laps
// there, so the readers are not interchangeable.
bool take_scud_from_eeprom(const uint16_t* w, ui::ScudSettings& s) {
  if (!m3::eeprom_settings_valid(w)) return false;
  s.difficulty = std::min<int32_t>(block_byte(w, 21), 3);
  s.attract_sound = block_byte(w, 22) != 0;
  s.game_mode = std::min<int32_t>(block_byte(w, 23), 2);
  s.laps_beginner_day = clampi(block_byte(w, 28), 4, 9);
  s.laps_medium = clampi(block_byte(w, 29), 3, 9);
  s.laps_beginner_night = clampi(block_byte(w, 30), 4, 9);
  s.laps_expert = clampi(block_byte(w, 31), 3, 9);
  s.laps_super_beginner = clampi(block_byte(w, 32), 6, 9);
  s.country = std::min<int32_t>(block_byte(w, 12), 2);
  s.coin_setting = 27;
  s.given = true;
  return true;
}

void put_daytona_settings_into_eeprom(uint16_t* w, const ui::DaytonaSettings& d) {
  if (!m3::eeprom_settings_valid(w)) return;
  uint8_t coin = uint8_t(clampi(d.coin_setting, 1, 27));
  // Each copy is compared on its own, so its mark is set only where the coin byte really changes:
  // bytes 16 and 23 in the first copy, 74 and 81 in the second.
  for (int base : {12, 70})
    if (m3::eeprom_byte(w, base + 11) != coin) {
      m3::eeprom_set_raw_byte(w, base + 4, 1);  // the coin change mark of that copy
      m3::eeprom_set_raw_byte(w, base + 11, coin);
    }
  put_both(w, 12, clampi(d.country, 0, 4));
  put_both(w, 21, clampi(d.difficulty, 0, 3));
  put_both(w, 22, d.attract_sound ? 1 : 0);
  put_both(w, 23, clampi(d.game_mode, 0, 6));
  put_both(w, 27, d.vocal != 0 ? 1 : 0);
  put_both(w, 31, clampi(d.laps_beginner, 8, 16));
  put_both(w, 32, clampi(d.laps_advanced, 4, 12));
  put_both(w, 33, clampi(d.laps_expert, 2, 8));
  // Must follow the last byte written, or the CRC would describe the old block.
  w[3] = m3::eeprom_settings_crc(w);
}

void put_scud_settings_into_eeprom(uint16_t* w, const ui::ScudSettings& s) {
  if (!m3::eeprom_settings_valid(w)) return;
  put_both(w, 11, clampi(s.coin_setting, 1, 27));
  put_both(w, 12, clampi(s.country, 0, 2));
  put_both(w, 21, clampi(s.difficulty, 0, 3));
  put_both(w, 22, s.attract_sound ? 1 : 0);
  put_both(w, 23, clampi(s.game_mode, 0, 2));
  put_both(w, 28, clampi(s.laps_beginner_day, 4, 9));
  put_both(w, 29, clampi(s.laps_medium, 3, 9));
  put_both(w, 30, clampi(s.laps_beginner_night, 4, 9));
  put_both(w, 31, clampi(s.laps_expert, 3, 9));
  put_both(w, 32, clampi(s.laps_super_beginner, 6, 9));
  w[3] = m3::eeprom_settings_crc(w);
}

void put_arcade_settings_into_eeprom(ArcadeSettings& a, const std::string& set, uint16_t* w) {
  const m3::GameProfile* g = m3::find_game(set);
  const m3::ArcadeBlock block = g ? g->arcade_block : m3::ArcadeBlock::None;
  if (block == m3::ArcadeBlock::Scud) {
    // A given record is never replaced by the image. Otherwise the take fills it, and the put then
    // writes the clamped values and coin setting 27 back into both copies.
    if (!a.scud.given && !take_scud_from_eeprom(w, a.scud)) return;
    put_scud_settings_into_eeprom(w, a.scud);
  } else if (block == m3::ArcadeBlock::Daytona) {
    if (!a.daytona.given && !take_daytona_from_eeprom(w, a.daytona)) return;
    put_daytona_settings_into_eeprom(w, a.daytona);
  }
}

void take_arcade_settings_from_eeprom(const ArcadeSettings& a, ui::Settings& s) {
  // A record already given wins over the working copy.
  if (a.daytona.given && !s.daytona.given) s.daytona = a.daytona;
  if (a.scud.given && !s.scud.given) s.scud = a.scud;
}
