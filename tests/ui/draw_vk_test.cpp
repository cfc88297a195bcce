// The overlay's draw list through the renderer on lavapipe with the validation layers: filled
// boxes and rings exact at their centres, arcade pixels texel-exact at whole scales, text inside
// its line box.
#include <cmath>
#include <string>
#include <vector>

#include "ui/arcade_font.h"
#include "ui/overlay.h"
#include "render/vk_fixture.h"

namespace {

using m3::VkRenderer;
using ui::Overlay;

constexpr int kW = 960, kH = 540;  // Q = 0.5

struct Drawn {
  std::string log;
  VkRenderer r;
  std::string error;
  bool ok = false;
  Overlay o;
  std::vector<uint32_t> px;

  Drawn() : log(vktest::use_lavapipe()) {
    VkRenderer::Settings s;
    s.width = kW;
    s.height = kH;
    s.msaa = 1;
    r.apply_settings(s);
    ok = r.init({}, error);
    std::string font_error;
    EXPECT_TRUE(ui::load_builtin_fonts(font_error)) << font_error;
  }
  ~Drawn() {
    r.destroy();
    EXPECT_EQ(vktest::validation_errors(log), "");
  }
  // Builds and uploads the atlas; begin_frame follows.
  void atlas() {
    ui::refresh_ui_atlas(o, kW, kH, [&](const uint32_t* p, int w, int rows) { r.set_picture(p, w, rows); });
    o.begin_frame(1.0f);
  }
  bool draw() {
    r.render(nullptr, nullptr, nullptr, false, &o.draw_list);
    return r.read_back(px) && px.size() == size_t(kW) * kH;
  }
  uint32_t at(int x, int y) const { return px[size_t(y) * kW + size_t(x)]; }
  void save(const std::string& name) const { vktest::write_png(name, px, kW, kH); }
};

TEST(UiDrawVk, FillsAndRings) {
  Drawn d;
  ASSERT_TRUE(d.ok) << d.error;
  d.atlas();
  const Overlay::Colour orange{1, 0.5f, 0.25f, 1}, teal{0, 0.75f, 0.5f, 1};
  d.o.rounded_rect(100, 100, 200, 120, orange, 30);      // filled
  d.o.rounded_rect(400, 100, 200, 120, teal, 30, 8);     // an 8-pixel ring
  d.o.rounded_rect(700, 100, 120, 60, orange, 500);      // a stadium
  d.o.vertical_gradient(100, 300, 200, 100, {1, 0, 0, 1}, {0, 0, 1, 1}, 0);
  ASSERT_TRUE(d.draw());
  d.save("ui_draw_fills.png");
  const uint32_t o = Overlay::pack_colour(orange) | 0xFF000000u, t = Overlay::pack_colour(teal) | 0xFF000000u;
  const uint32_t black = vktest::rgba(0, 0, 0);
  EXPECT_EQ(d.at(200, 160), o);  // the centre of the fill
  EXPECT_EQ(d.at(104, 104), black);  // outside the rounded corner
  EXPECT_EQ(d.at(500, 160), black);  // inside the ring
  EXPECT_EQ(d.at(500, 104), t);      // on the ring, 4 pixels in from the top edge
  EXPECT_EQ(d.at(404, 160), t);
  EXPECT_EQ(d.at(396, 160), black);  // outside it
  EXPECT_EQ(d.at(760, 130), o);
  EXPECT_EQ(d.at(702, 102), black);  // the stadium's round end
  // The gradient runs from red at the top to blue at the bottom.
  const uint32_t top = d.at(200, 301), bottom = d.at(200, 398);
  EXPECT_GT(top & 0xFF, 240u);
  EXPECT_GT((bottom >> 16) & 0xFF, 240u);
  const uint32_t mid = d.at(200, 350);
  EXPECT_NEAR(int(mid & 0xFF), 128, 4);
  EXPECT_NEAR(int((mid >> 16) & 0xFF), 128, 4);
}

TEST(UiDrawVk, ArcadePixelsTexelExact) {
  Drawn d;
  ASSERT_TRUE(d.ok) << d.error;
  // An opaque capture where every texel differs from its neighbours.
  std::vector<uint32_t> capture(size_t(ui::kArcadeCaptureWidth) * ui::kArcadeCaptureHeight);
  for (size_t i = 0; i < capture.size(); ++i) capture[i] = 0xFF000000u | uint32_t((i * 2654435761u) & 0xFFFFFF);
  d.o.set_arcade_font(capture);
  d.atlas();
  const Overlay::AtlasPicture& font = d.o.arcade_font[0];
  ASSERT_TRUE(font.present);
  ASSERT_EQ(font.width, 128);  // scale 1 at Q 0.5
  d.o.screen_origin_x = 10;
  d.o.screen_origin_y = 20;
  for (int scale : {1, 2, 3}) {
    SCOPED_TRACE(scale);
    d.o.begin_frame(1.0f);
    d.o.screen_scale = float(scale);
    // The capture's part of the picture: 128 x 96 arcade pixels.
    d.o.screen_picture_part(font, 0, 0, 128, 96, 0, 0, 1, 96.0f / 112, {1, 1, 1, 1});
    ASSERT_TRUE(d.draw());
    int wrong = 0;
    for (int y = 0; y < 96 * scale && 20 + y < kH; ++y)
      for (int x = 0; x < 128 * scale && 10 + x < kW; ++x)
        wrong += d.at(10 + x, 20 + y) != capture[size_t(y / scale) * 128 + size_t(x / scale)];
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(d.at(9, 20), vktest::rgba(0, 0, 0));
    EXPECT_EQ(d.at(10 + 128 * scale, 20), vktest::rgba(0, 0, 0));
  }
}

TEST(UiDrawVk, TextInsideItsBox) {
  Drawn d;
  ASSERT_TRUE(d.ok) << d.error;
  d.atlas();
  struct Case {
    int style;
    const char* text;
    float x, y;
  };
  const Case cases[] = {{0, "Daytona gjpq", 40, 40}, {3, "Wavy \xE2\x9C\x93 Track \xE2\x80\xA6", 40, 200},
                        {5, "Fine print \xC3\xA9\xC3\x85", 500, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    d.o.begin_frame(1.0f);
    const float w = d.o.text(c.style, c.x, c.y, c.text, {1, 1, 1, 1}, 0, 0);
    const float h = d.o.line_height(c.style);
    ASSERT_GT(w, 0);
    ASSERT_TRUE(d.draw());
    int lit = 0, outside = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        if ((d.at(x, y) & 0xFFFFFF) == 0) continue;
        ++lit;
        // One pixel of slack for the rasteriser's soft edges.
        outside += x < c.x - 1 || x > c.x + w + 1 || y < c.y - 1 || y > c.y + h + 1;
      }
    EXPECT_GT(lit, 40);
    EXPECT_EQ(outside, 0);
    d.save("ui_draw_text_" + std::to_string(c.style) + ".png");
  }
}

}  // namespace
