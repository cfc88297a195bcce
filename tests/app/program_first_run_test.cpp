// The whole first run with nothing made beforehand: a persona set forged into its zip is
// handed to the first-run screen of an empty data folder; the import makes the set, the
// background jobs make its font, title scene and logo, the title screen shows that logo, and
// Play starts the game.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/forged_zips.h"
#include "support/program_run.h"
#include "support/stb_image_static.h"
#include "support/temp_dir.h"
#include "support/x_server.h"
#include "synthetic_set/synthetic_set.h"

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
  bool load(const std::string& path) {
    int channels = 0;
    unsigned char* p = stbi_load(path.c_str(), &w, &h, &channels, 4);
    if (!p) return false;
    rgba.assign(p, p + size_t(w) * size_t(h) * 4);
    stbi_image_free(p);
    return true;
  }
  const uint8_t* at(int x, int y) const { return &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4]; }
};

// The Daytona persona's logo model is orange (0xFFB020), lit.
bool orange(const uint8_t* p) { return p[0] > 150 && p[1] > 60 && p[1] < p[0] - 30 && p[2] < p[1] - 20; }

struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  bool empty() const { return x1 < 0; }
  int w() const { return x1 - x0 + 1; }
  int h() const { return y1 - y0 + 1; }
};

// The box of the orange pixels in [0, w) x [0, y_end) that are opaque.
Box orange_box(const Picture& p, int y_end) {
  Box b;
  for (int y = 0; y < std::min(y_end, p.h); ++y)
    for (int x = 0; x < p.w; ++x)
      if (p.at(x, y)[3] > 200 && orange(p.at(x, y))) {
        b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
        b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
      }
  return b;
}

// The share of orange pixels in a band of the box: x and y as fractions of its size.
double orange_share(const Picture& p, const Box& b, double fx0, double fy0, double fx1, double fy1) {
  int n = 0, hit = 0;
  for (int y = b.y0 + int(fy0 * b.h()); y < b.y0 + int(fy1 * b.h()); ++y)
    for (int x = b.x0 + int(fx0 * b.w()); x < b.x0 + int(fx1 * b.w()); ++x, ++n) hit += orange(p.at(x, y));
  return n ? double(hit) / n : 0;
}

// The logo's shape, an E: three bars across (the top, middle and bottom fifths of its height,
// roughly) joined by an upright on the left, with nothing between the bars on the right.
void expect_the_logo_shape(const Picture& p, const Box& b, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_FALSE(b.empty()) << "no logo";
  EXPECT_GT(b.w(), 2 * b.h()) << "the logo is about 320 x 140";
  EXPECT_LT(b.w(), 3 * b.h());
  for (double y : {0.04, 0.46, 0.86}) EXPECT_GT(orange_share(p, b, 0.2, y, 0.95, y + 0.1), 0.8) << "bar at " << y;
  for (double y : {0.25, 0.68}) {
    EXPECT_LT(orange_share(p, b, 0.2, y, 0.95, y + 0.08), 0.05) << "gap at " << y;
    EXPECT_GT(orange_share(p, b, 0.0, y, 0.05, y + 0.08), 0.6) << "upright at " << y;
  }
}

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
  o.env = {x.display_env(), "SDL_AUDIODRIVER=dummy", "HOME=" + d.path, "M3_ROMS_DROP=@roms:zips/dayto2pe.zip",
           "M3_UI_SHOTS=@title",
           "M3_UI_SCRIPT=@title+0.5:Return,@main:Return,@game+1:F12,@game+0.5:Escape,@pause:Up,@pause:Return"};
  o.timeout_seconds = 500;
  ProgramResult r = test_support::run_program({OSTREL_EXE, "--save", "save", "--shot-dir", "shots"}, o);
  ASSERT_TRUE(r.ok()) << r.describe();

  // The import made the set, the jobs its title assets.
  const std::string set = d / "data/dayto2pe";
  EXPECT_TRUE(fs::exists(set + "/romset.json")) << r.describe();
  EXPECT_TRUE(fs::exists(set + "/font.png")) << r.describe();
  EXPECT_TRUE(fs::exists(set + "/title.scene")) << r.describe();
  const size_t logo_line = r.out.find("logo: data/dayto2pe/logo.png (");
  ASSERT_NE(logo_line, std::string::npos) << r.describe();
  Picture logo;
  ASSERT_TRUE(logo.load(set + "/logo.png")) << r.describe();
  expect_the_logo_shape(logo, orange_box(logo, logo.h), "logo.png");

  // The title screen, pictured after the logo was made, shows it at the top.
  const size_t title_line = r.out.find("picture: shots/ui_");
  ASSERT_NE(title_line, std::string::npos) << r.describe();
  EXPECT_GT(title_line, logo_line) << r.describe();
  const size_t end = r.out.find('\n', title_line);
  Picture title;
  ASSERT_TRUE(title.load(d / r.out.substr(title_line + 9, end - title_line - 9))) << r.describe();
  ASSERT_EQ(title.w, 1280);
  expect_the_logo_shape(title, orange_box(title, title.h / 3), "the title screen");

  // Play started the game: a game picture, and the board ran on behind it.
  const size_t game_line = r.out.find("picture: shots/f", title_line);
  EXPECT_NE(game_line, std::string::npos) << r.describe();
  const size_t frames = r.out.find(" game frames in ");
  ASSERT_NE(frames, std::string::npos) << r.describe();
  const size_t line = r.out.rfind('\n', frames);
  EXPECT_GT(std::atoll(r.out.c_str() + (line == std::string::npos ? 0 : line + 1)), 100) << r.out;
}

}  // namespace
