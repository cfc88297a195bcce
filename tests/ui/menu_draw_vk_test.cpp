// Menu pictures through the renderer on lavapipe: the course card's mirror in pixels, and the
// menu_picture tool's screens against their committed golden pictures (MENU_GOLDEN_UPDATE=1
// writes them anew instead of comparing).
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "support/png_rgba.h"

#include <cstdlib>
#include <filesystem>

#include "ui/menu.h"
#include "render/vk_fixture.h"

namespace {

using m3::VkRenderer;
using ui::Menu;
using ui::Overlay;

// Draws one test card twice, plain and mirrored, and reads single pixels back. The red and blue
// photo halves must change sides, while the green and yellow plate below and the grey header above
// keep theirs.
TEST(UiCourseSelectVk, MirrorFlipsThePhotoNotTheNamePlate) {
  const std::string log = vktest::use_lavapipe();
  constexpr int kW = 640, kH = 480;
  const uint32_t red = vktest::rgba(255, 0, 0), blue = vktest::rgba(0, 0, 255), green = vktest::rgba(0, 255, 0),
                 yellow = vktest::rgba(255, 255, 0), grey = vktest::rgba(60, 60, 60);
  // The card has three bands: rows 0 to 39 are grey, rows 40 to 167 are red and blue, rows 168 to
  // 183 are green and yellow. Both coloured bands split at column 44, so one pixel tells its band
  // and its half.
  std::vector<uint32_t> card(88 * 184);
  for (int y = 0; y < 184; ++y)
    for (int x = 0; x < 88; ++x)
      card[size_t(y) * 88 + size_t(x)] = y < 40 ? grey : y < 168 ? (x < 44 ? red : blue) : (x < 44 ? green : yellow);
  std::string error;
  ASSERT_TRUE(ui::load_builtin_fonts(error)) << error;
  Overlay o;
  std::vector<Overlay::CoursePicture> cards(6);
  cards[5] = {card, 88, 184, false};  // course 0, the second card
  o.set_course_pictures(cards);
  VkRenderer r;
  VkRenderer::Settings s;
  s.width = kW;
  s.height = kH;
  s.msaa = 1;
  r.apply_settings(s);
  ASSERT_TRUE(r.init({}, error)) << error;
  ui::refresh_ui_atlas(o, kW, kH, [&](const uint32_t* p, int w, int rows) { r.set_picture(p, w, rows); });
  ui::Settings settings;
  Menu m(&settings);
  m.open_course_select(20);
  m.course.course_index = 1;
  // Menu, overlay and renderer stay the same for both passes; the test changes nothing but
  // mirror_shown between them.
  for (bool mirror : {false, true}) {
    SCOPED_TRACE(mirror);
    m.course.mirror_shown = mirror;
    o.begin_frame(1);
    m.draw(o, 1, true);
    r.render(nullptr, nullptr, nullptr, false, &o.draw_list);
    std::vector<uint32_t> px;
    ASSERT_TRUE(r.read_back(px));
    auto at = [&](int x, int y) { return px[size_t(y) * kW + size_t(x)]; };
    // The card's left edge is at x 106; its photo from y 112, its name plate from y 240.
    EXPECT_EQ(at(110, 150), mirror ? blue : red);
    // The photo's 128 rows fill y 112 to 240, so the card is drawn at its own size: x 110 is
    // column 4, x 190 is column 84, and y 150 is row 78.
    EXPECT_EQ(at(190, 150), mirror ? red : blue);
    EXPECT_EQ(at(110, 248), green);
    EXPECT_EQ(at(190, 248), yellow);
    EXPECT_EQ(at(110, 90), grey);  // the header
    if (mirror) vktest::write_png("ui_course_mirror.png", px, kW, kH);
  }
  r.destroy();
  // Read after destroy, so that messages from the renderer's tear-down count too.
  EXPECT_EQ(vktest::validation_errors(log), "");
}

using png_rgba::load_png;
using png_rgba::Rgba;

// Every channel within 2, or at most 0.1 % of the pixels beyond that.
bool matches(const Rgba& got, const Rgba& golden, std::string& why) {
  // Must come before the loop, which indexes both pictures by got's length: a shorter golden would
  // be read past its end.
  if (got.width != golden.width || got.height != golden.height || got.bytes.size() != golden.bytes.size()) {
    why = "size " + std::to_string(got.width) + "x" + std::to_string(got.height);
    return false;
  }
  int64_t over = 0;
  for (size_t i = 0; i < got.bytes.size(); i += 4) {
    bool bad = false;
    for (size_t c = 0; c < 4; ++c) bad |= std::abs(int(got.bytes[i + c]) - int(golden.bytes[i + c])) > 2;
    // Adds 0 or 1, so a pixel with four bad channels still counts once.
    over += bad;
  }
  // Integer division rounds down: 1280x720 is 921600 pixels, so 921 may differ.
  const int64_t allowed = int64_t(golden.width) * golden.height / 1000;
  why = std::to_string(over) + " pixels over the tolerance, " + std::to_string(allowed) + " allowed";
  return over <= allowed;
}

// The name serves as test name and file name. The first of args is the screen and must exist; the
// others are options.
struct Golden {
  const char* name;
  std::vector<std::string> args;
};

// GoogleTest finds this through Golden's namespace and prints the name in its messages instead of
// raw bytes.
void PrintTo(const Golden& g, std::ostream* os) { *os << g.name; }

class UiMenuGolden : public ::testing::TestWithParam<Golden> {};

TEST_P(UiMenuGolden, ToolPicture) {
  const Golden& g = GetParam();
  const std::string log = vktest::use_lavapipe();  // the tool inherits the driver and layers
  const std::string golden = std::string(OSTREL_SOURCE_DIR) + "/tests/ui/golden/" + g.name + ".png";
  test_support::TempDir dir;
  const std::string out = dir / (std::string(g.name) + ".png");
  // The options go after the output path, as in: title 1280x720 out.png --logo.
  std::vector<std::string> argv = {MENU_PICTURE, g.args[0], "1280x720", out};
  argv.insert(argv.end(), g.args.begin() + 1, g.args.end());
  test_support::ProgramResult r = test_support::run_program(argv);
  ASSERT_TRUE(r.ok()) << r.describe();
  EXPECT_EQ(vktest::validation_errors(log), "");
  Rgba got, want;
  // Loaded before the update branch, so a picture that can't be read stops the test instead of
  // replacing the golden one.
  ASSERT_TRUE(load_png(out, got)) << out;
  const char* update = getenv("MENU_GOLDEN_UPDATE");
  if (update && std::string(update) == "1") {
    std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
    std::filesystem::copy_file(out, golden, std::filesystem::copy_options::overwrite_existing);
    GTEST_SKIP() << "golden picture written: " << golden;
  }
  ASSERT_TRUE(load_png(golden, want)) << golden << " missing: run with MENU_GOLDEN_UPDATE=1 to make it";
  std::string why;
  if (!matches(got, want, why)) {
    const std::string kept = std::string(OSTREL_TEST_BIN) + "/menu_golden_" + g.name + ".png";
    std::filesystem::copy_file(out, kept, std::filesystem::copy_options::overwrite_existing);
    ADD_FAILURE() << why << "; picture " << kept;
  }
}

// GoogleTest accepts just letters, digits and underscores in these names, hence first_run_roms
// beside the tool's own first-run-roms.
INSTANTIATE_TEST_SUITE_P(Screens, UiMenuGolden,
                         ::testing::Values(Golden{"title", {"title", "--logo"}}, Golden{"main", {"main", "--logo"}},
                                           Golden{"settings", {"settings"}}, Golden{"controls", {"controls"}},
                                           Golden{"arcade_main", {"main", "--logo", "--title", "--font"}},
                                           Golden{"first_run_roms", {"first-run-roms"}},
                                           Golden{"course_select", {"course-select", "--cards", "--title", "--font"}}),
                         [](const ::testing::TestParamInfo<Golden>& info) { return std::string(info.param.name); });

}  // namespace
