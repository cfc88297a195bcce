// The whole program on its own X server: a set whose folder already holds its title scene,
// font, logo and logo version starts on a title screen that shows the title still made from
// the scene and the logo from logo.png.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "prep/logo.h"
#include "prep/title_run.h"
#include "prep/title_scene.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/x_server.h"
#include "synthetic_set/synthetic_set.h"
#include "ui/png.h"
#include "render/vk_scene_fixture.h"

// The title still as the program makes it for a window of w x h, on the same driver and
// settings (title_still_expected.cpp, apart from the X headers).
bool expected_title(const m3::Scene& scene, const std::vector<uint16_t>& sheet, int w, int h,
                    std::vector<uint32_t>& px, std::string& error);

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;

constexpr int kW = 960, kH = 540;  // the UI scale is 0.5
constexpr const char* kLavapipe = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

// Five bands of colour and a box over them.
m3::Scene title_scene() {
  m3::Scene s;
  const uint32_t colours[] = {vkscene::rgba(230, 40, 40), vkscene::rgba(40, 200, 60), vkscene::rgba(40, 60, 220),
                              vkscene::rgba(230, 220, 40), vkscene::rgba(40, 210, 220)};
  for (int i = 0; i < 5; ++i) vkscene::quad(s.opaque, float(i) * 102, 0, float(i) * 102 + 100, 384, -5, colours[i]);
  vkscene::quad(s.opaque, 180, 120, 330, 260, -3, vkscene::rgba(250, 250, 250));
  vkscene::close_viewport(s, vkscene::viewport(1), 0, 0);
  return s;
}

// The logo: its left half red, its right half blue.
std::vector<uint32_t> logo_pixels() {
  std::vector<uint32_t> px(400 * 100);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 400; ++x) px[size_t(y) * 400 + size_t(x)] = x < 200 ? 0xFF2020D0u : 0xFFD02020u;
  return px;
}

int channel_gap(uint32_t a, uint32_t b) {
  int gap = 0;
  for (int c = 0; c < 3; ++c) gap = std::max(gap, std::abs(int((a >> (8 * c)) & 255) - int((b >> (8 * c)) & 255)));
  return gap;
}

TEST(AppFrontPicturesProgram, TheTitleScreenShowsTheTitleStillAndTheLogo) {
  test_support::XServer x;
  std::string error;
  ASSERT_TRUE(x.start(error)) << error;
  test_support::TempDir d;
  const std::string folder = d / "data/dayto2pe";
  ProgramResult made = test_support::run_program({SYNTHETIC_SET_TOOL, folder, "--as", "dayto2pe", "--quiet"});
  ASSERT_TRUE(made.ok()) << made.describe();

  const m3::Scene scene = title_scene();
  const std::vector<uint16_t> sheet(ui::kSheetTexels, 0);
  ASSERT_TRUE(ui::write_title_scene(folder + "/title.scene", scene, sheet, sheet, error)) << error;
  const std::vector<uint32_t> font = synth::persona_font();
  ASSERT_TRUE(ui::write_png(folder + "/font.png", font, 128, 96, true));
  ASSERT_TRUE(ui::write_png(folder + "/logo.png", logo_pixels(), 400, 100, true));
  ui::write_logo_version(folder, "dayto2pe");
  ASSERT_TRUE(ui::logo_is_current(folder, "dayto2pe"));

  std::vector<uint32_t> expected;
  ASSERT_TRUE(expected_title(scene, sheet, kW, kH, expected, error)) << error;
  ASSERT_EQ(expected.size(), size_t(kW) * kH);

  test_support::RunOptions o;
  o.dir = d.path;
  // The picture once the title has faded in (however many pictures that takes), then Return
  // leaves it.
  o.env = {x.display_env(), "SDL_AUDIODRIVER=dummy", "M3_UI_SHOTS=@title",
           "M3_UI_SCRIPT=@title+0.5:Return,@main:Escape,@main:Return",
           std::string("VK_ICD_FILENAMES=") + kLavapipe, std::string("VK_DRIVER_FILES=") + kLavapipe};
  o.timeout_seconds = 240;
  ProgramResult r = test_support::run_program(
      {OSTREL_EXE, "--data", "data/dayto2pe", "--save", "save", "--size", std::to_string(kW) + "x" + std::to_string(kH)},
      o);
  ASSERT_TRUE(r.ok()) << r.describe();
  EXPECT_NE(r.out.find("title picture: 960x540 in "), std::string::npos) << r.describe();

  std::vector<fs::path> shots;
  for (const auto& e : fs::directory_iterator(d / "save/shots")) shots.push_back(e.path());
  ASSERT_EQ(shots.size(), 1u) << r.describe();
  std::vector<uint32_t> shot;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(ui::load_png(shots.back().string(), shot, w, h)) << shots.back();
  ASSERT_EQ(w, kW);
  ASSERT_EQ(h, kH);

  // Between the logo and the darkening at the foot the title still shows as it was made.
  size_t off = 0, n = 0;
  std::set<uint32_t> colours;
  for (int y = 110; y < 350; ++y)
    for (int x0 = 0; x0 < kW; ++x0, ++n) {
      const size_t i = size_t(y) * kW + size_t(x0);
      off += channel_gap(shot[i], expected[i]) > 8;
      colours.insert(expected[i]);
    }
  EXPECT_LT(off, n / 100) << shots.back();
  if (off >= n / 100) {
    ui::write_png(std::string(OSTREL_TEST_BIN) + "/title_still_expected.png", expected, kW, kH, false);
    fs::copy_file(shots.back(), std::string(OSTREL_TEST_BIN) + "/title_screen_shot.png",
                  fs::copy_options::overwrite_existing);
  }
  EXPECT_GE(colours.size(), 5u) << "the scene drew its bands";

  // The logo, 310 pixels wide at the top in the middle: its red and blue halves.
  const uint32_t red = shot[size_t(50) * kW + 402], blue = shot[size_t(50) * kW + 557];
  EXPECT_LE(channel_gap(red, 0xFF2020D0u), 12) << std::hex << red;
  EXPECT_LE(channel_gap(blue, 0xFFD02020u), 12) << std::hex << blue;
}

}  // namespace
