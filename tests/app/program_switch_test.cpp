// The game switch in the whole program: two synthetic sets in the data folder, the main menu's
// game choice moved to the other set; the game thread loads it and the menus adopt it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "board/eeprom.h"
#include "support/prepared_set.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/x_server.h"

using test_support::ProgramResult;
using test_support::read_text;

namespace {

constexpr int kCopy1 = 12, kCopy2 = 70;  // the settings block's two copies in the EEPROM
constexpr int kCoin = 11, kDifficulty = 21, kLinkId = 18, kCabinet = 19;  // offsets in a copy

// eeprom.bin holds the 64 words low byte first; EEPROM byte n is the high byte of word n / 2.
std::vector<uint16_t> words_of(const std::vector<uint8_t>& file) {
  std::vector<uint16_t> w(64, 0);
  for (size_t k = 0; k < 64 && 2 * k + 1 < file.size(); ++k) w[k] = uint16_t(file[2 * k] | file[2 * k + 1] << 8);
  return w;
}
std::vector<uint8_t> file_of(const std::vector<uint16_t>& w) {
  std::vector<uint8_t> f;
  for (uint16_t v : w) f.insert(f.end(), {uint8_t(v), uint8_t(v >> 8)});
  return f;
}

// A saved EEPROM as a single game leaves it: whole, a sound settings block in both copies,
// free play, LINK ID 0, and the difficulty settings.ini holds for that game.
void expect_single_game_eeprom(const std::string& path, int difficulty) {
  SCOPED_TRACE(path);
  const std::vector<uint8_t> file = test_support::read_bytes(path);
  ASSERT_EQ(file.size(), 128u);
  const std::vector<uint16_t> w = words_of(file);
  std::string header;
  for (int i = 0; i < 6; ++i) header += char(m3::eeprom_byte(w.data(), i));
  EXPECT_EQ(header, "M3SEGA");
  EXPECT_TRUE(m3::eeprom_settings_valid(w.data())) << "the CRC in word 3 covers the block";
  for (int i = 0; i < 58; ++i)
    EXPECT_EQ(m3::eeprom_byte(w.data(), kCopy1 + i), m3::eeprom_byte(w.data(), kCopy2 + i)) << "block byte " << i;
  EXPECT_EQ(m3::eeprom_byte(w.data(), kCopy1 + kCoin), 27) << "free play";
  EXPECT_EQ(m3::eeprom_byte(w.data(), kCopy1 + kLinkId), 0) << "a single game";
  EXPECT_EQ(m3::eeprom_byte(w.data(), kCopy1 + kDifficulty), difficulty);
}

TEST(AppSwitchProgram, TheMenusGameChoiceLoadsTheOtherSet) {
  test_support::TempDir d;
  test_support::XServer x;
  std::string err;
  ASSERT_TRUE(x.start(err)) << err;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{SYNTHETIC_SET_TOOL, d / "data/dayto2pe", "--quiet"},
        std::vector<std::string>{SYNTHETIC_SET_TOOL, d / "data/scudplus", "--step", "1.5", "--quiet"}}) {
    ProgramResult r = test_support::run_program(args);
    ASSERT_TRUE(r.ok()) << r.describe();
  }
  ASSERT_TRUE(test_support::seed_prepared_set(d / "data/dayto2pe"));
  ASSERT_TRUE(test_support::seed_prepared_set(d / "data/scudplus"));
  // Scud Race Plus's saved EEPROM last ran as a joined link cabinet, on difficulty 1.
  std::vector<uint16_t> linked(64, 0);
  const char* sig = "M3SEGA";
  for (int i = 0; i < 6; ++i) m3::eeprom_set_raw_byte(linked.data(), i, uint8_t(sig[i]));
  for (int i = 0; i < 58; ++i) m3::eeprom_settings_set_byte(linked.data(), i, uint8_t(i * 5 + 3));
  m3::eeprom_settings_set_byte(linked.data(), kDifficulty, 1);
  m3::eeprom_settings_set_byte(linked.data(), kLinkId, 2);
  m3::eeprom_settings_set_byte(linked.data(), kCabinet, 1);
  ASSERT_TRUE(m3::eeprom_settings_valid(linked.data()));
  test_support::make_dirs(d / "save/scudplus");
  ASSERT_TRUE(test_support::write_bytes(d / "save/scudplus/eeprom.bin", file_of(linked)));
  // Return leaves the title, Right moves the game choice on to the other set; once the switch is
  // done Escape goes onto Quit and Return quits.
  test_support::RunOptions o;
  o.dir = d.path;
  o.env = {x.display_env(), "SDL_AUDIODRIVER=dummy",
           "M3_UI_SCRIPT=@title:Return,@main:Right,@main:Escape,@main:Return"};
  o.timeout_seconds = 240;
  ProgramResult r = test_support::run_program({OSTREL_EXE, "--data", "data/dayto2pe", "--save", "save"}, o);
  ASSERT_TRUE(r.ok()) << r.describe();
  EXPECT_NE(r.out.find("game: scudplus (loaded in "), std::string::npos) << r.describe();
  // The last game's saved memory went into its own folder at exit, the first game's at the
  // switch.
  // The menus took Scud Race Plus's arcade settings from its EEPROM: settings.ini holds them.
  const std::string ini = read_text(d / "save/settings.ini");
  EXPECT_NE(ini.find("\ngame = scudplus\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("\nscud_coin_setting = 27\n"), std::string::npos) << ini << r.describe();
  EXPECT_NE(ini.find("\nscud_difficulty = 1\n"), std::string::npos) << ini;
  // The saved link setting came back single; what the game ran on was saved.
  EXPECT_NE(r.out.find("scudplus: LINK ID 2 saved: SINGLE again\n"), std::string::npos) << r.describe();
  expect_single_game_eeprom(d / "save/scudplus/eeprom.bin", 1);
  const std::vector<uint16_t> scud = words_of(test_support::read_bytes(d / "save/scudplus/eeprom.bin"));
  EXPECT_EQ(m3::eeprom_byte(scud.data(), kCopy1 + kCabinet), 1) << "the cabinet byte stays";
  EXPECT_GT(m3::eeprom_byte(scud.data(), kCopy1), 3) << "the game's boot count moved on: the live EEPROM was saved";
  // Daytona's was settled fresh (the synthetic game's block takes the hardest difficulty).
  expect_single_game_eeprom(d / "save/dayto2pe/eeprom.bin", 3);
}

}  // namespace
