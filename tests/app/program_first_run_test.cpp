// The whole first run with nothing made beforehand: a persona set forged into its zip is
// handed to the first-run screen of an empty data folder; the import makes the set, the
// background jobs make its font, title scene and logo, the title screen shows that logo, and
// Play starts the game.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "prep/logo.h"
#include "prep/title_scene.h"
#include "support/forged_zips.h"
#include "support/persona_logo.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/x_server.h"
#include "synthetic_set/synthetic_set.h"

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;

TEST(AppFirstRunProgram, FromTheZipToTheTitlesMadeLogoAndIntoTheGame) {
  test_support::XServer x;
  std::string error;
  ASSERT_TRUE(x.start(error)) << error;
  test_support::TempDir d;
  synth::Variant persona;
  ASSERT_TRUE(synth::persona_variant("dayto2pe", persona));
  forge::Options opt;
  ASSERT_TRUE(forge::plant_crom("dayto2pe", synth::program_image(persona), SYNTH_CROM_OFFSET, opt.images, error))
      << error;
  fs::create_directories(d / "zips");
  ASSERT_TRUE(forge::write_set_zips("dayto2pe", d / "zips", opt, error)) << error;
  fs::create_directories(d / "data");

  // The zip goes in once the screen stands; the title's picture once it has faded in; then
  // Play, a game picture, the pause menu's Quit.
  test_support::RunOptions o;
  o.dir = d.path;
  o.env = {x.display_env(),
           "SDL_AUDIODRIVER=dummy",
           "HOME=" + d.path,
           "M3_ROMS_DROP=@roms:zips/dayto2pe.zip",
           "M3_UI_SHOTS=@title",
           "M3_UI_SCRIPT=@title+0.5:Return,@main:Return,@game+1:F12,@game+0.5:Escape,@pause:Up,@pause:Return"};
  o.timeout_seconds = 500;
  ProgramResult r = test_support::run_program({OSTREL_EXE, "--save", "save", "--shot-dir", "shots"}, o);
  ASSERT_TRUE(r.ok()) << r.describe();

  // The import made the set, the jobs its title assets.
  const std::string set = d / "data/dayto2pe";
  EXPECT_TRUE(fs::exists(set + "/romset.json")) << r.describe();
  std::vector<uint32_t> px;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(ui::load_png(set + "/font.png", px, w, h)) << r.describe();
  EXPECT_EQ(w, 128);
  EXPECT_EQ(h, 96);
  EXPECT_NE(std::adjacent_find(px.begin(), px.end(), std::not_equal_to<uint32_t>()), px.end())
      << "a font of one colour";
  EXPECT_TRUE(ui::title_scene_header_ok(set + "/title.scene")) << r.describe();
  const size_t logo_line = r.out.find("logo: data/dayto2pe/logo.png (");
  ASSERT_NE(logo_line, std::string::npos) << r.describe();
  ASSERT_TRUE(ui::load_png(set + "/logo.png", px, w, h)) << r.describe();
  EXPECT_EQ(test_support::daytona_logo_problem(px, w, h), "") << "logo.png";

  // The title screen, pictured after the logo was made, shows it at the top.
  const size_t title_line = r.out.find("picture: shots/ui_");
  ASSERT_NE(title_line, std::string::npos) << r.describe();
  EXPECT_GT(title_line, logo_line) << r.describe();
  const size_t end = r.out.find('\n', title_line);
  ASSERT_TRUE(ui::load_png(d / r.out.substr(title_line + 9, end - title_line - 9), px, w, h)) << r.describe();
  ASSERT_EQ(w, 1280);
  EXPECT_EQ(test_support::daytona_logo_problem(px, w, h, h / 3), "") << "the title screen";

  // Play started the game: a game picture, and the board ran on behind it.
  const size_t game_line = r.out.find("picture: shots/f", title_line);
  EXPECT_NE(game_line, std::string::npos) << r.describe();
  const size_t frames = r.out.find(" game frames in ");
  ASSERT_NE(frames, std::string::npos) << r.describe();
  const size_t line = r.out.rfind('\n', frames);
  EXPECT_GT(std::atoll(r.out.c_str() + (line == std::string::npos ? 0 : line + 1)), 100) << r.out;
}

}  // namespace
