/*
 * Checks how arcade settings pass between the settings file and the 64-word EEPROM image. Each
 * test builds an image with make_image, runs the put or take functions and reads the bytes of
 * either copy back through at. A block marked given is written into the image with its values
 * clamped, while one not given is filled from the image instead. The put functions leave the CRC
 * valid, and an image whose CRC is already wrong is neither changed nor read.
 */
#include "app/shared/arcade_settings.h"

#include <gtest/gtest.h>

#include "board/eeprom.h"

namespace {

// A valid image: "M3SEGA", a settings block with the given bytes in both copies, its CRC.
void make_image(uint16_t w[64], std::initializer_list<std::pair<int, uint8_t>> bytes = {}) {
  for (int i = 0; i < 64; ++i) w[i] = 0;
  const char* magic = "M3SEGA";
  for (int i = 0; i < 6; ++i) m3::eeprom_set_raw_byte(w, i, uint8_t(magic[i]));
  for (auto [off, v] : bytes) {
    m3::eeprom_set_raw_byte(w, 12 + off, v);
    m3::eeprom_set_raw_byte(w, 70 + off, v);
  }
  // The CRC comes last because it has to match the bytes set above. It fills word 3, right behind
  // the six magic bytes.
  w[3] = m3::eeprom_settings_crc(w);
}

uint8_t at(const uint16_t* w, int copy, int off) { return m3::eeprom_byte(w, (copy ? 70 : 12) + off); }

}  // namespace

TEST(AppArcadeSettings, DaytonaBlockClampedIntoBothCopies) {
  uint16_t w[64];
  // The stored coin setting is 5. The 0 asked for below is raised to 1, which still differs from
  // 5, so the mark at offset 4 gets set.
  make_image(w, {{11, 5}});
  ui::DaytonaSettings d;
  d.laps_beginner = 20;
  d.laps_expert = 0;
  d.coin_setting = 0;
  d.vocal = 7;
  d.country = 9;
  put_daytona_settings_into_eeprom(w, d);
  EXPECT_TRUE(m3::eeprom_settings_valid(w));
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(at(w, c, 31), 16);
    EXPECT_EQ(at(w, c, 33), 2);
    EXPECT_EQ(at(w, c, 11), 1);
    EXPECT_EQ(at(w, c, 27), 1);
    EXPECT_EQ(at(w, c, 12), 4);
    EXPECT_EQ(at(w, c, 4), 1);  // the coin setting changed: the mark is set
  }
}

TEST(AppArcadeSettings, CoinMarkOnlyWhenTheCoinSettingChanges) {
  uint16_t w[64];
  make_image(w, {{11, 3}});
  ui::DaytonaSettings d;
  d.coin_setting = 3;
  put_daytona_settings_into_eeprom(w, d);
  EXPECT_EQ(at(w, 0, 4), 0);
  EXPECT_EQ(at(w, 1, 4), 0);
  // This put works on the image the first one left, where 3 is still stored, so 27 counts as a
  // change.
  d.coin_setting = 27;
  put_daytona_settings_into_eeprom(w, d);
  EXPECT_EQ(at(w, 0, 4), 1);
  EXPECT_EQ(at(w, 1, 4), 1);
  EXPECT_EQ(at(w, 0, 11), 27);
}

TEST(AppArcadeSettings, ScudBlock) {
  uint16_t w[64];
  make_image(w);
  ui::ScudSettings s;
  // Each value lies outside its range: 3 laps become 6, 12 become 9 and game mode 5 becomes 2.
  s.laps_super_beginner = 3;
  s.laps_medium = 12;
  s.game_mode = 5;
  put_scud_settings_into_eeprom(w, s);
  EXPECT_TRUE(m3::eeprom_settings_valid(w));
  EXPECT_EQ(at(w, 0, 32), 6);
  EXPECT_EQ(at(w, 1, 29), 9);
  EXPECT_EQ(at(w, 0, 23), 2);
}

TEST(AppArcadeSettings, InvalidImageReceivesNothing) {
  uint16_t w[64];
  make_image(w);
  w[3] ^= 1;  // a wrong CRC
  uint16_t before[64];
  std::copy(w, w + 64, before);
  ArcadeSettings a;
  a.daytona.given = true;
  put_arcade_settings_into_eeprom(a, "dayto2pe", w);
  EXPECT_TRUE(std::equal(w, w + 64, before));
  // With given left false the put would read the block from the image; the wrong CRC stops that
  // direction too.
  ArcadeSettings b;
  put_arcade_settings_into_eeprom(b, "dayto2pe", w);
  EXPECT_FALSE(b.daytona.given);
}

TEST(AppArcadeSettings, BlockNotGivenIsTakenWithFreePlayAndGoesBackToTheFile) {
  uint16_t w[64];
  // Two of these bytes are out of range and come back clamped: game mode 9 as 6, and 1 advanced
  // lap as 4. The coin setting 4 is replaced by 27, free play, in the image as well.
  make_image(w, {{21, 2}, {22, 0}, {23, 9}, {27, 0}, {12, 3}, {31, 10}, {32, 1}, {33, 7}, {11, 4}});
  ui::Settings s;  // a fresh settings.ini without arcade keys
  ArcadeSettings a = working_arcade_settings(s);
  put_arcade_settings_into_eeprom(a, "dayto2pe", w);
  EXPECT_TRUE(a.daytona.given);
  EXPECT_EQ(a.daytona.difficulty, 2);
  EXPECT_FALSE(a.daytona.attract_sound);
  EXPECT_EQ(a.daytona.game_mode, 6);
  EXPECT_EQ(a.daytona.vocal, 0);
  EXPECT_EQ(a.daytona.country, 3);
  EXPECT_EQ(a.daytona.laps_beginner, 10);
  EXPECT_EQ(a.daytona.laps_advanced, 4);
  EXPECT_EQ(a.daytona.laps_expert, 7);
  EXPECT_EQ(a.daytona.coin_setting, 27);
  EXPECT_EQ(at(w, 0, 11), 27);
  EXPECT_TRUE(m3::eeprom_settings_valid(w));
  EXPECT_FALSE(a.scud.given);

  take_arcade_settings_from_eeprom(a, s);
  EXPECT_TRUE(s.daytona.given);
  EXPECT_EQ(s.daytona.laps_beginner, 10);
  EXPECT_FALSE(s.scud.given);

  // A given block of the file is not overwritten by the working copy.
  ui::Settings t;
  t.daytona.given = true;
  t.daytona.laps_beginner = 15;
  take_arcade_settings_from_eeprom(a, t);
  EXPECT_EQ(t.daytona.laps_beginner, 15);
}

TEST(AppArcadeSettings, SetNamesChooseTheBlock) {
  uint16_t w[64];
  // Offset 32 holds a lap count in both games' blocks, so its value shows which block was written:
  // 8 from Scud, 11 from Daytona, and still 0 after an unknown set name.
  make_image(w, {{32, 0}});
  ArcadeSettings a;
  a.scud.given = true;
  a.scud.laps_super_beginner = 8;
  a.daytona.given = true;
  a.daytona.laps_advanced = 11;
  put_arcade_settings_into_eeprom(a, "unknown", w);
  EXPECT_EQ(at(w, 0, 32), 0);
  put_arcade_settings_into_eeprom(a, "scudplus", w);
  EXPECT_EQ(at(w, 0, 32), 8);
  put_arcade_settings_into_eeprom(a, "daytona2", w);
  EXPECT_EQ(at(w, 0, 32), 11);
}
