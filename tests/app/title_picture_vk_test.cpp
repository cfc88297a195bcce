// The title still on lavapipe with the validation layers: the window cut out of the taller
// render, the renderer's own settings back afterwards, the picture handed to the overlay once
// per window size, and title scenes damaged byte by byte that the reader still accepts drawn
// without a fault.
#include <zlib.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/front_pictures.h"
#include "app/program.h"
#include "app/title_picture.h"
#include "prep/title_scene.h"
#include "render/vk_fixture.h"
#include "render/vk_scene_fixture.h"

namespace {

using m3::VkRenderer;

// Bands of colour across the screen and a see-through box over them, in two viewports, with an
// instance and a point light.
struct TitleScene {
  m3::Scene scene;
  vkscene::Sheets sheets;
  TitleScene() {
    const uint32_t colours[] = {vkscene::rgba(250, 20, 20), vkscene::rgba(20, 250, 20), vkscene::rgba(20, 20, 250),
                                vkscene::rgba(240, 240, 30), vkscene::rgba(30, 240, 240)};
    for (int i = 0; i < 5; ++i)
      vkscene::quad(scene.opaque, float(i) * 100, 40, float(i) * 100 + 90, 300, -5, colours[i]);
    vkscene::close_viewport(scene, vkscene::viewport(1), 0, 0);
    size_t opaque = scene.opaque.size();
    vkscene::quad(scene.opaque, 200, 150, 260, 250, -3, vkscene::rgba(255, 255, 255));
    vkscene::quad(scene.see_through, 50, 100, 400, 200, -2, vkscene::rgba(255, 128, 0, 128));
    vkscene::close_viewport(scene, vkscene::viewport(2), opaque, 0);
    m3::SceneInstance in{};
    in.key = 1;
    in.viewport = 1;
    in.opaque_first = uint32_t(opaque);
    in.opaque_count = 6;
    for (int k : {0, 4, 8}) in.matrix[k] = 1;
    scene.instances.push_back(in);
    scene.viewports[1].light_count = 1;
    scene.point_lights = {0, 0, -3, 4, 1, 0.5f, 0.25f, 0};
  }
};

struct Gpu {
  std::string log = vktest::use_lavapipe();
  VkRenderer r;
  std::string error;
  bool ok = false;
  VkRenderer::Settings own;
  Gpu() {
    own.width = 640;
    own.height = 480;
    own.msaa = 1;
    own.lighting = 2;
    r.apply_settings(own);
    ok = r.init({}, error);
  }
  ~Gpu() {
    r.destroy();
    EXPECT_EQ(vktest::validation_errors(log), "");
  }
};

void expect_settings(const VkRenderer::Settings& a, const VkRenderer::Settings& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.widescreen, b.widescreen);
  EXPECT_EQ(a.spread, b.spread);
  EXPECT_EQ(a.lighting, b.lighting);
  EXPECT_EQ(a.bloom, b.bloom);
  EXPECT_EQ(a.picture_scale, b.picture_scale);
}

TEST(AppTitlePictureVk, TheWindowIsCutFromTheTopOfTheTallerRender) {
  Gpu g;
  ASSERT_TRUE(g.ok) << g.error;
  TitleScene t;
  const std::vector<uint16_t>&s0 = t.sheets.s[0], &s1 = t.sheets.s[1];

  // The render as the title still makes it, read whole.
  ui::TitleFrame frame;
  ASSERT_TRUE(ui::title_frame(800, 600, "dayto2pe", frame));
  ASSERT_TRUE(g.r.apply_settings(ui::title_settings(g.own, frame, "dayto2pe")));
  const std::vector<uint32_t> clear(size_t(g.r.layer_width()) * 384, 0);
  g.r.set_layers(clear.data(), clear.data(), g.r.layer_width(), nullptr, nullptr);
  g.r.render(&t.scene, s0.data(), s1.data(), true, nullptr);
  std::vector<uint32_t> full;
  ASSERT_TRUE(g.r.read_back(full));
  ASSERT_EQ(full.size(), size_t(960) * 720);
  ASSERT_TRUE(g.r.apply_settings(g.own));

  std::vector<uint32_t> px;
  ASSERT_TRUE(ui::render_title_picture(g.r, t.scene, s0, s1, 800, 600, "dayto2pe", px));
  expect_settings(g.r.settings(), g.own);
  ASSERT_EQ(px.size(), size_t(800) * 600);
  size_t wrong = 0;
  std::set<uint32_t> colours;
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) {
      const uint32_t p = px[size_t(y) * 800 + size_t(x)];
      wrong += p != (full[size_t(y) * 960 + size_t(x + 145)] | 0xFF000000u);
      colours.insert(p);
    }
  EXPECT_EQ(wrong, 0u) << "columns 145 to 944, rows 0 to 599";
  EXPECT_GE(colours.size(), 6u) << "the scene was drawn";
  if (wrong) vktest::write_png("title_picture_800x600.png", px, 800, 600);

  // The renderer draws at its own size again.
  g.r.render(&m3::empty_scene(), s0.data(), s1.data(), true, nullptr);
  ASSERT_TRUE(g.r.read_back(full));
  EXPECT_EQ(full.size(), size_t(640) * 480);

  px = {5};
  EXPECT_FALSE(ui::render_title_picture(g.r, t.scene, s0, s1, 15, 600, "dayto2pe", px));
  EXPECT_FALSE(ui::render_title_picture(g.r, t.scene, s0, {}, 800, 600, "dayto2pe", px));
  EXPECT_EQ(px, std::vector<uint32_t>{5});
  expect_settings(g.r.settings(), g.own);
}

// A set's title scene written and loaded for a 320x240 renderer on lavapipe.
struct TitleOnScreen {
  std::string log = vktest::use_lavapipe();
  std::string error;
  test_support::TempDir dir;
  TitleScene t;
  Display d;
  FrontPictures f;
  bool ok = false;
  explicit TitleOnScreen(const std::string& set) {
    if (!ui::load_builtin_fonts(error)) return;
    std::filesystem::create_directories(dir / set);
    if (!ui::write_title_scene(dir / (set + "/title.scene"), t.scene, t.sheets.s[0], t.sheets.s[1], error)) return;
    VkRenderer::Settings own;
    own.width = 320;
    own.height = 240;
    own.msaa = 1;
    d.renderer.apply_settings(own);
    if (!d.renderer.init({}, error)) return;
    f.data_root = dir.path;
    load_title_assets(f, d.overlay, set);
    ok = f.title_scene != nullptr;
    if (!ok) error = "no title scene loaded";
  }
};

// Once per window size, the failures too; the picture and the atlas go to the overlay.
TEST(AppTitlePictureVk, TheTitlePictureFollowsTheWindowSize) {
  TitleOnScreen s("scudplus");
  ASSERT_TRUE(s.ok) << s.error;
  Display& d = s.d;
  FrontPictures& f = s.f;
  const std::string& log = s.log;

  d.pixel_w = 320;
  d.pixel_h = 200;
  EXPECT_TRUE(update_title_picture(f, d));
  EXPECT_TRUE(f.picture_made && f.rerendered);
  EXPECT_EQ(d.overlay.title_input_width, 320);
  EXPECT_EQ(d.overlay.title_input.size(), size_t(320) * 200);
  EXPECT_TRUE(d.overlay.title.present) << "the atlas was rebuilt with it";
  f.rerendered = false;
  EXPECT_FALSE(update_title_picture(f, d)) << "the same size again";

  d.pixel_w = 15;
  EXPECT_FALSE(update_title_picture(f, d));
  EXPECT_EQ(f.picture_width, 15) << "a size that fails is not tried again";
  EXPECT_EQ(d.overlay.title_input_width, 320) << "the last picture stays";
  EXPECT_FALSE(f.rerendered);
  EXPECT_EQ(d.renderer.settings().width, 320);
  d.renderer.destroy();
  EXPECT_EQ(vktest::validation_errors(log), "");
}

// Each title render leaves the title's own layers and sheets in the renderer: the loop's own
// are given back after every render, and only then.
TEST(AppTitlePictureVk, TheLayersGoBackAfterEachTitleRender) {
  TitleOnScreen s("dayto2pe");
  ASSERT_TRUE(s.ok) << s.error;
  Display& d = s.d;
  FrontPictures& f = s.f;
  const std::string& log = s.log;
  int given_back = 0;
  const auto give_back = [&] { ++given_back; };
  const int sizes[][2] = {{320, 200}, {320, 200}, {300, 240}, {15, 240}};
  const int expected[] = {1, 1, 2, 2};  // a new size renders; the same or a failing one does not
  for (int i = 0; i < 4; ++i) {
    d.pixel_w = sizes[i][0];
    d.pixel_h = sizes[i][1];
    follow_window_with_title(f, d, give_back);
    EXPECT_EQ(given_back, expected[i]) << sizes[i][0] << "x" << sizes[i][1];
    EXPECT_FALSE(f.rerendered);
  }
  d.renderer.destroy();
  EXPECT_EQ(vktest::validation_errors(log), "");
}

uint64_t get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Bytes flipped in the records before the sheets, the stream packed again so that the file
// reads back: whatever the records then say, the still is drawn or refused without a fault.
TEST(AppTitlePictureVk, ByteFlippedScenesThatReadBackDrawCleanly) {
  Gpu g;
  ASSERT_TRUE(g.ok) << g.error;
  test_support::TempDir dir;
  TitleScene t;
  std::string error;
  const std::string path = dir / "title.scene";
  ASSERT_TRUE(ui::write_title_scene(path, t.scene, t.sheets.s[0], t.sheets.s[1], error)) << error;
  const std::vector<uint8_t> file = test_support::read_bytes(path);
  ASSERT_GT(file.size(), ui::kTitleSceneHeader);
  std::vector<uint8_t> payload(size_t(get64(&file[40])));
  uLongf size = uLongf(payload.size());
  ASSERT_EQ(uncompress(payload.data(), &size, &file[ui::kTitleSceneHeader], uLong(file.size() - ui::kTitleSceneHeader)),
            Z_OK);
  const size_t records = payload.size() - 4 * ui::kSheetTexels;

  std::mt19937 rng(29);
  int drawn = 0;
  for (int round = 0; round < 40; ++round) {
    std::vector<uint8_t> flipped = payload;
    const int flips = 1 + int(rng() % 12);
    for (int k = 0; k < flips; ++k) {
      uint8_t& b = flipped[rng() % records];
      b = round % 3 == 0 ? uint8_t(b ^ (1u << (rng() % 8))) : uint8_t(rng());
    }
    uLongf packed_size = compressBound(uLong(flipped.size()));
    std::vector<uint8_t> out(ui::kTitleSceneHeader + packed_size);
    ASSERT_EQ(compress2(&out[ui::kTitleSceneHeader], &packed_size, flipped.data(), uLong(flipped.size()), 1), Z_OK);
    out.resize(ui::kTitleSceneHeader + packed_size);
    std::memcpy(out.data(), file.data(), ui::kTitleSceneHeader);
    put64(&out[48], packed_size);
    ASSERT_TRUE(test_support::write_bytes(path, out));

    m3::Scene scene;
    std::vector<uint16_t> s0, s1;
    ASSERT_TRUE(ui::read_title_scene(path, scene, s0, s1)) << "round " << round;
    std::vector<uint32_t> px;
    if (ui::render_title_picture(g.r, scene, s0, s1, 200, 150, round % 2 ? "scudplus" : "dayto2pe", px)) {
      ++drawn;
      EXPECT_EQ(px.size(), size_t(200) * 150);
    }
    expect_settings(g.r.settings(), g.own);
  }
  EXPECT_EQ(drawn, 40);
}

}  // namespace
