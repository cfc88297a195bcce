// The game switch in the whole program: two synthetic sets in the data folder, the main menu's
// game choice moved to the other set; the game thread loads it and the menus adopt it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/prepared_set.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/x_server.h"

using test_support::ProgramResult;
using test_support::read_text;

namespace {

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
  // Return leaves the title, Right moves the game choice on to the other set; once the switch is
  // done Escape goes onto Quit and Return quits.
  test_support::RunOptions o;
  o.dir = d.path;
  o.env = {x.display_env(), "SDL_AUDIODRIVER=dummy", "M3_UI_SCRIPT=@title:Return,@main:Right,@main:Escape,@main:Return"};
  o.timeout_seconds = 240;
  ProgramResult r = test_support::run_program({OSTREL_EXE, "--data", "data/dayto2pe", "--save", "save"}, o);
  ASSERT_TRUE(r.ok()) << r.describe();
  EXPECT_NE(r.out.find("game: scudplus (loaded in "), std::string::npos) << r.describe();
  // The last game's saved memory went into its own folder at exit, the first game's at the
  // switch.
  EXPECT_TRUE(std::filesystem::exists(d / "save/scudplus/eeprom.bin")) << r.describe();
  EXPECT_TRUE(std::filesystem::exists(d / "save/dayto2pe/eeprom.bin")) << r.describe();
  // The menus took Scud Race Plus's arcade settings from its EEPROM: settings.ini holds them.
  const std::string ini = read_text(d / "save/settings.ini");
  EXPECT_NE(ini.find("\ngame = scudplus\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("\nscud_coin_setting = 27\n"), std::string::npos) << ini << r.describe();
}

}  // namespace
