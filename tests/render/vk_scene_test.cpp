// Scene pictures on lavapipe: texel formats and addressing, colour key, flat light, fog, the
// tile layers around the 3D picture, mirroring, depth between priorities, bloom, uploads, and
// emulated render passes against dynamic rendering with bloom on and off.
#include <cmath>
#include <cstring>
#include <fstream>

#include "plat/env.h"
#include "real3d/real3d.h"
#include "vk_fixture.h"
#include "vk_scene_fixture.h"

namespace {

using m3::VkRenderer;
using vkscene::kH;
using vkscene::kW;
using vkscene::rgba;
namespace mode = m3::scene_mode;

struct Picture {
  std::string log;
  VkRenderer r;
  std::string error;
  bool ok = false;
  vkscene::Sheets sheets;
  std::vector<uint32_t> px;
  std::vector<uint32_t> back, front;
  int w = kW, h = kH;

  explicit Picture(int msaa = 1, bool bloom = false, float strength = 1.0f, int width = kW, int height = kH,
                   bool widescreen = false)
      : log(vktest::use_lavapipe()), w(width), h(height) {
    VkRenderer::Settings s;
    s.width = w;
    s.height = h;
    s.widescreen = widescreen;
    s.msaa = msaa;
    s.bloom = bloom;
    s.bloom_strength = strength;
    r.apply_settings(s);
    ok = r.init({}, error);
    back.assign(size_t(r.layer_width()) * 384, 0);
    front.assign(back.size(), 0);
    if (ok) layers();
  }
  ~Picture() {
    r.destroy();
    EXPECT_EQ(vktest::validation_errors(log), "");
  }
  void layers() { r.set_layers(back.data(), front.data(), r.layer_width(), nullptr, nullptr); }
  bool draw(const m3::Scene& s, bool changed = true, const ui::Overlay::DrawList* dl = nullptr) {
    r.render(&s, sheets.s[0].data(), sheets.s[1].data(), changed, dl);
    return r.read_back(px);
  }
  uint32_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
  void save(const std::string& name) const { vktest::write_png(name, px, w, h); }
};

// One viewport over the whole screen holding the given opaque vertices.
m3::Scene one_viewport(const std::vector<m3::SceneVertex>& opaque, std::vector<m3::SceneVertex> see = {}) {
  m3::Scene s;
  s.opaque = opaque;
  s.see_through = std::move(see);
  vkscene::close_viewport(s, vkscene::viewport(1), 0, 0);
  return s;
}

std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08x", v);
  return b;
}

// Expected colour of a texel of each format (alpha folded into the colour over black is
// not needed: these quads are opaque, not colour-keyed).
uint32_t expect_rgb(uint32_t format, uint16_t t) {
  auto q = [](double v) { return uint8_t(std::lround(v * 255.0)); };
  switch (format) {
    case 0: return rgba(q(((t >> 10) & 31) / 31.0), q(((t >> 5) & 31) / 31.0), q((t & 31) / 31.0));
    case 1: return rgba(q((t & 15) / 15.0), q((t & 15) / 15.0), q((t & 15) / 15.0));
    case 2: return rgba(q(((t >> 4) & 15) / 15.0), q(((t >> 4) & 15) / 15.0), q(((t >> 4) & 15) / 15.0));
    case 3: return rgba(q(((t >> 8) & 15) / 15.0), q(((t >> 8) & 15) / 15.0), q(((t >> 8) & 15) / 15.0));
    case 4: return rgba(q(((t >> 12) & 15) / 15.0), q(((t >> 12) & 15) / 15.0), q(((t >> 12) & 15) / 15.0));
    case 5: return rgba(q((t & 255) / 255.0), q((t & 255) / 255.0), q((t & 255) / 255.0));
    case 6: return rgba(q((t >> 8) / 255.0), q((t >> 8) / 255.0), q((t >> 8) / 255.0));
    default: return rgba(q(((t >> 12) & 15) / 15.0), q(((t >> 8) & 15) / 15.0), q(((t >> 4) & 15) / 15.0));
  }
}

// Colour only: the scene colour's alpha is the polygon's alpha.
uint32_t rgb(uint32_t p) { return p | 0xFF000000u; }

TEST(VkScene, TexelFormatsOneToOne) {
  Picture p;
  ASSERT_TRUE(p.ok) << p.error;
  // Eight 32 x 32 tiles along the top of sheet 1, texels from a hash so every bit varies.
  std::vector<m3::SceneVertex> v;
  for (uint32_t f = 0; f < 8; ++f) {
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) p.sheets.at(1, int(f) * 32 + x, y) = uint16_t((x * 2654435761u + y * 40503u) >> 7);
    const float x0 = 16 + float(f) * 60, y0 = 100;
    vkscene::quad(v, x0, y0, x0 + 32, y0 + 32, -1, rgba(255, 255, 255), vkscene::texture_word(f, 0, 0, 0, f, 1),
                  mode::kTextured, 0, 0, 32, 32);
  }
  ASSERT_TRUE(p.draw(one_viewport(v)));
  p.save("vk_scene_formats.png");
  for (uint32_t f = 0; f < 8; ++f) {
    int wrong = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const uint16_t t = p.sheets.at(1, int(f) * 32 + x, y);
        const uint32_t got = rgb(p.at(16 + int(f) * 60 + x, 100 + y));
        if (got != expect_rgb(f, t) && wrong++ < 3)
          ADD_FAILURE() << "format " << f << " at " << x << "," << y << ": " << hex(got) << " wanted "
                        << hex(expect_rgb(f, t));
      }
    EXPECT_EQ(wrong, 0) << "format " << f;
  }
}

TEST(VkScene, FormatZeroAlphaBit) {
  Picture p;
  ASSERT_TRUE(p.ok) << p.error;
  // Format 0: pure red texels, bit 15 set on the odd columns.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) p.sheets.at(0, x, y) = uint16_t(0x7C00 | ((x & 1) ? 0x8000 : 0));
  const uint32_t t = vkscene::texture_word(0, 0, 0, 0, 0);
  m3::Scene s;
  vkscene::quad(s.opaque, 0, 0, 512, 384, -8, rgba(0, 0, 255));  // blue behind everything
  vkscene::quad(s.opaque, 0, 0, 32, 32, -1, rgba(255, 255, 255), t, mode::kTextured, 0, 0, 32, 32);
  vkscene::quad(s.opaque, 0, 50, 32, 82, -1, rgba(255, 255, 255), t, mode::kTextured | mode::kFirstSeeClass, 0, 0,
                32, 32);
  vkscene::quad(s.see_through, 0, 100, 32, 132, -1, rgba(255, 255, 255), t,
                mode::kTextured | mode::kSeeThrough | mode::kH6Low, 0, 0, 32, 32);
  vkscene::close_viewport(s, vkscene::viewport(1), 0, 0);
  ASSERT_TRUE(p.draw(s));
  for (int x = 0; x < 32; ++x) {
    const bool cut = x & 1;
    EXPECT_EQ(rgb(p.at(x, 10)), rgba(255, 0, 0)) << "plain " << x;                     // drawn with its colour
    EXPECT_EQ(rgb(p.at(x, 60)), cut ? rgba(0, 0, 255) : rgba(255, 0, 0)) << "key " << x;  // cut out
    EXPECT_EQ(rgb(p.at(x, 110)), cut ? rgba(0, 0, 255) : rgba(255, 0, 0)) << "alpha " << x;  // blended away
  }
}

TEST(VkScene, FilterModes) {
  Picture p;
  ASSERT_TRUE(p.ok) << p.error;
  // Format 5 (8-bit grey): a hashed tile at (0, 0) and a black/white edge tile at (32, 0).
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      p.sheets.at(0, x, y) = uint16_t(((x * 2654435761u) ^ (y * 40503u)) >> 9) & 255;
      p.sheets.at(0, 32 + x, y) = x < 16 ? 0 : 255;
    }
  std::vector<m3::SceneVertex> v;
  vkscene::quad(v, 0, 0, 32, 32, -1, rgba(255, 255, 255), vkscene::texture_word(0, 0, 0, 0, 5), mode::kTextured, 0, 0,
                32, 32);
  // The edge magnified 8 times.
  vkscene::quad(v, 0, 100, 256, 116, -1, rgba(255, 255, 255), vkscene::texture_word(1, 0, 0, 0, 5), mode::kTextured,
                0, 0, 32, 2);
  const m3::Scene s = one_viewport(v);
  std::vector<uint32_t> one_to_one[3];
  int ramp[3] = {0, 0, 0};
  uint32_t dark[3], light[3];  // one and six pixels into the ramp
  for (int f = 0; f < 3; ++f) {
    VkRenderer::Settings st = p.r.settings();
    st.texture_filter = f;
    ASSERT_TRUE(p.r.apply_settings(st));
    ASSERT_TRUE(p.draw(s, f == 0));
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) one_to_one[f].push_back(rgb(p.at(x, y)));
    for (int x = 0; x < 256; ++x) {
      const uint32_t g = p.at(x, 108) & 255;
      ramp[f] += g > 30 && g < 225;
      // Rising, with no ringing (the first pixels show the tile's last texel: no wrap blending).
      if (x > 8) {
        EXPECT_GE(g, p.at(x - 1, 108) & 255) << "filter " << f << " x " << x;
      }
    }
    dark[f] = p.at(125, 108) & 255;
    light[f] = p.at(130, 108) & 255;
  }
  EXPECT_TRUE(one_to_one[0] == one_to_one[1]);
  EXPECT_TRUE(one_to_one[0] == one_to_one[2]);
  EXPECT_GT(ramp[1], 4);         // bilinear: a ramp over about one texel (8 pixels)
  EXPECT_EQ(ramp[0], ramp[1]);   // modes 0 and 1 magnify alike
  EXPECT_EQ(dark[1], 48u);       // bilinear: 0.1875 of the way
  EXPECT_EQ(light[1], 207u);     // 0.8125
  EXPECT_LT(dark[2] + 5, dark[1]);  // mode 2 sharpens the edge
  EXPECT_GT(light[2], light[1] + 5);
}

TEST(VkScene, MirrorRepeatAndColourKey) {
  Picture p;
  ASSERT_TRUE(p.ok) << p.error;
  // A 32-texel ramp (format 5, grey = x * 8) at sheet 0 (0, 0).
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) p.sheets.at(0, x, y) = uint16_t(x * 8);
  // Format 1 (4-bit grey in bits 0-3): value 15 where x is odd.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) p.sheets.at(0, 32 + x, y) = uint16_t((x & 1) ? 15 : 5);
  const uint32_t ramp = vkscene::texture_word(0, 0, 0, 0, 5);
  const uint32_t keyed = vkscene::texture_word(1, 0, 0, 0, 1);
  std::vector<m3::SceneVertex> v;
  // Two repetitions, repeated (row 20) and mirrored in u (row 60).
  vkscene::quad(v, 0, 20, 64, 36, -1, rgba(255, 255, 255), ramp, mode::kTextured, 0, 0, 64, 16);
  vkscene::quad(v, 0, 60, 64, 76, -1, rgba(255, 255, 255), ramp, mode::kTextured | mode::kH2Bit1, 0, 0, 64, 16);
  // Colour key over a red untextured quad behind it.
  vkscene::quad(v, 100, 100, 132, 132, -2, rgba(255, 0, 0));
  vkscene::quad(v, 100, 100, 132, 132, -1, rgba(255, 255, 255), keyed, mode::kTextured | mode::kFirstSeeClass, 0, 0,
                32, 32);
  ASSERT_TRUE(p.draw(one_viewport(v)));
  p.save("vk_scene_addressing.png");
  for (int x = 0; x < 64; ++x) {
    const int r = x & 31, m = x < 32 ? x : 63 - x;
    EXPECT_EQ(rgb(p.at(x, 24)), rgba(uint8_t(r * 8), uint8_t(r * 8), uint8_t(r * 8))) << "repeat " << x;
    EXPECT_EQ(rgb(p.at(x, 64)), rgba(uint8_t(m * 8), uint8_t(m * 8), uint8_t(m * 8))) << "mirror " << x;
  }
  const uint8_t g5 = uint8_t(std::lround(5 / 15.0 * 255));
  for (int x = 100; x < 132; ++x) {
    EXPECT_EQ(rgb(p.at(x, 110)), ((x - 100) & 1) ? rgba(255, 0, 0) : rgba(g5, g5, g5)) << "key " << x;
  }
}

TEST(VkScene, ColourKeyEdgeFadesWithMultisampling) {
  int partial[2] = {0, 0};
  for (int msaa : {1, 4}) {
    Picture p(msaa);
    ASSERT_TRUE(p.ok) << p.error;
    // Format 1, grey 5 on the left half of the tile, the key value 15 on the right, magnified 4x.
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) p.sheets.at(0, x, y) = uint16_t(x < 16 ? 5 : 15);
    std::vector<m3::SceneVertex> v;
    vkscene::quad(v, 0, 0, 128, 128, -1, rgba(255, 255, 255), vkscene::texture_word(0, 0, 0, 0, 1),
                  mode::kTextured | mode::kFirstSeeClass, 0, 0, 32, 32);
    ASSERT_TRUE(p.draw(one_viewport(v)));
    for (int y = 10; y < 20; ++y)
      for (int x = 40; x < 90; ++x) {
        const uint32_t g = p.at(x, y) & 255;
        EXPECT_TRUE(g == 0 || g >= 5) << x;
        if (g > 4 && g < 80) ++partial[msaa == 4];
        if (msaa == 1) {
          EXPECT_TRUE(g == 0 || (g >= 85 && g <= 92)) << x << " " << g;
        }
      }
  }
  EXPECT_EQ(partial[0], 0);   // cut hard
  EXPECT_GE(partial[1], 10);  // one fading column or more over ten rows
}

TEST(VkScene, FlatLightFogAndDim) {
  Picture p;
  ASSERT_TRUE(p.ok) << p.error;
  std::vector<m3::SceneVertex> v;
  vkscene::quad(v, 0, 0, 100, 100, -1, rgba(200, 100, 40));                          // full light
  vkscene::quad(v, 100, 0, 200, 100, -1, rgba(255, 0, 0), 0, 4u << mode::kH6Bits11To15Shift);  // fog 4/16
  std::vector<m3::SceneVertex> half;
  vkscene::quad(half, 200, 0, 300, 100, -1, rgba(200, 100, 40));
  for (m3::SceneVertex& x : half) x.light = 0.5f;
  v.insert(v.end(), half.begin(), half.end());
  m3::Scene s = one_viewport(v);
  m3::SceneViewport& vp = s.viewports[0];
  vp.fog_b = 1;
  vp.fog_a = 1;
  vp.fog_d = 0;
  vp.fog_s = 1;  // the whole fog amount at any depth
  ASSERT_TRUE(p.draw(s));
  EXPECT_EQ(rgb(p.at(50, 50)), rgba(200, 100, 40));
  EXPECT_EQ(rgb(p.at(150, 50)), rgba(191, 0, 64));
  EXPECT_EQ(rgb(p.at(250, 50)), rgba(100, 50, 20));
  EXPECT_EQ(rgb(p.at(400, 300)), rgba(0, 0, 0));  // clear colour
  // Dim greys the 3D picture by luminance.
  ui::Overlay::DrawList dl;
  dl.dim = 1;
  ASSERT_TRUE(p.draw(s, false, &dl));
  const uint8_t lum = uint8_t(std::lround((0.2126 * 200 + 0.7152 * 100 + 0.0722 * 40)));
  const uint32_t got = rgb(p.at(50, 50));
  EXPECT_NEAR(int(got & 255), lum, 1);
  EXPECT_EQ(got & 255, (got >> 8) & 255);
}

TEST(VkScene, SpotAndPointLightsOnlyOnReceivers) {
  Picture p;
  ASSERT_TRUE(p.ok) << p.error;
  m3::Scene s;
  // Left of the spot's centre a receiving quad, right of it one that does not receive.
  vkscene::quad(s.opaque, 200, 150, 256, 234, -1, rgba(255, 255, 255), 0, mode::kPointLit);
  vkscene::quad(s.opaque, 256, 150, 312, 234, -1, rgba(255, 255, 255), 0, 0);
  for (m3::SceneVertex& v : s.opaque) {
    v.light = 0.4f;
    v.light_mask = 1;
  }
  m3::SceneViewport v = vkscene::viewport(1);
  v.spot_x = 248;
  v.spot_y = 192;
  v.spot_size_x = v.spot_size_y = 40;
  v.spot_range_start = 1;
  v.spot_on_a = 1;  // red spot
  v.light_count = 1;
  vkscene::close_viewport(s, v, 0, 0);
  m3::PointLight green{0, 0, -1, 2, 0, 1, 0, 0};
  s.point_lights.assign(&green.x, &green.x + 8);
  ASSERT_TRUE(p.draw(s));
  p.save("vk_scene_lights.png");
  const uint32_t lit = rgb(p.at(250, 192));
  EXPECT_EQ(lit & 255, 255u);                                   // spot: 0.4 + ~1, clamped
  EXPECT_NEAR(int((lit >> 8) & 255), int(std::lround((0.4 + 0.9787 * 0.2308) * 255)), 2);  // point light
  EXPECT_EQ((lit >> 16) & 255, 102u);
  EXPECT_EQ(rgb(p.at(262, 192)), rgba(102, 102, 102));          // not a receiver
  EXPECT_EQ(rgb(p.at(202, 152)) & 255, 102u);  // outside the spot's radius: no red
}

TEST(VkScene, LayersAroundTheScene) {
  Picture p;
  ASSERT_TRUE(p.ok) << p.error;
  // Back layer: red block at arcade (20..60, 20..60); front layer: green block at (40..80, 40..80).
  for (int y = 20; y < 60; ++y)
    for (int x = 20; x < 60; ++x) p.back[size_t(y) * 496 + size_t(x)] = rgba(255, 0, 0);
  for (int y = 40; y < 80; ++y)
    for (int x = 40; x < 80; ++x) p.front[size_t(y) * 496 + size_t(x)] = rgba(0, 255, 0);
  p.layers();
  // A blue quad over target pixels 30..70 (about arcade 29..68) between the two.
  std::vector<m3::SceneVertex> v;
  vkscene::quad(v, 30, 30, 70, 70, -1, rgba(0, 0, 255));
  m3::Scene s = one_viewport(v);
  ASSERT_TRUE(p.draw(s));
  p.save("vk_scene_layers.png");
  auto ax = [](int arcade) { return int((arcade + 0.5) * 512.0 / 496.0); };
  EXPECT_EQ(rgb(p.at(ax(22), 22)), rgba(255, 0, 0));     // back layer alone
  EXPECT_EQ(rgb(p.at(35, 35)), rgba(0, 0, 255));         // scene over the back layer
  EXPECT_EQ(rgb(p.at(ax(50), 50)), rgba(0, 255, 0));     // front layer over the scene
  EXPECT_EQ(rgb(p.at(ax(75), 75)), rgba(0, 255, 0));     // front layer alone
  EXPECT_EQ(rgb(p.at(ax(100), 100)), rgba(0, 0, 0));
  // Mirrored: the back layer and the priority-1 viewport flip, the front layer does not.
  s.mirrored = 1;
  ASSERT_TRUE(p.draw(s, false));
  p.save("vk_scene_layers_mirrored.png");
  EXPECT_EQ(rgb(p.at(kW - 1 - ax(22), 22)), rgba(255, 0, 0));
  EXPECT_EQ(rgb(p.at(kW - 1 - 35, 35)), rgba(0, 0, 255));
  EXPECT_EQ(rgb(p.at(35, 35)), rgba(0, 0, 0));
  EXPECT_EQ(rgb(p.at(ax(75), 75)), rgba(0, 255, 0));
}

TEST(VkScene, ScaledPictureAndExtraLayer) {
  Picture p;
  ASSERT_TRUE(p.ok) << p.error;
  VkRenderer::Settings st = p.r.settings();
  st.picture_scale = 0.5f;  // the 4:3 picture is 256 x 192 at (128, 96)
  ASSERT_TRUE(p.r.apply_settings(st));
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      p.back[size_t(y) * 496 + size_t(x)] = rgba(255, 0, 0);
      p.front[size_t(y + 200) * 496 + size_t(x + 200)] = rgba(0, 255, 0);
    }
  std::vector<uint32_t> extra(496 * 384, 0);
  for (int y = 300; y < 340; ++y)
    for (int x = 300; x < 340; ++x) extra[size_t(y) * 496 + size_t(x)] = rgba(0, 0, 255);
  p.r.set_layers(p.back.data(), p.front.data(), 496, nullptr, extra.data());
  std::vector<m3::SceneVertex> v;
  vkscene::quad(v, 0, 0, 512, 384, -1, rgba(250, 250, 250));  // view x, y from -1 to 1
  ASSERT_TRUE(p.draw(one_viewport(v)));
  p.save("vk_scene_scaled.png");
  // The back layer fills the whole target; the viewport too, with the picture's scale.
  EXPECT_EQ(rgb(p.at(5, 5)), rgba(255, 0, 0));
  EXPECT_EQ(rgb(p.at(256, 192)), rgba(250, 250, 250));
  EXPECT_EQ(rgb(p.at(130, 98)), rgba(250, 250, 250));
  EXPECT_EQ(rgb(p.at(120, 90)), rgba(0, 0, 0));
  // The front layer and the extra picture over it keep to the 4:3 picture.
  auto at_arcade = [&](int x, int y) { return rgb(p.at(128 + int((x + 0.5f) * 256 / 496), 96 + y / 2)); };
  EXPECT_EQ(at_arcade(210, 210), rgba(0, 255, 0));
  EXPECT_EQ(at_arcade(320, 320), rgba(0, 0, 255));
  EXPECT_EQ(at_arcade(250, 250), rgba(250, 250, 250));
}

TEST(VkScene, DepthClearedBetweenPriorities) {
  Picture p;
  ASSERT_TRUE(p.ok) << p.error;
  m3::Scene s;
  // Priority 1: a near red quad on the left, then (same priority) a far green one over all of
  // it; priority 2: a far blue quad on the right half, drawn over the near red one.
  vkscene::quad(s.opaque, 0, 0, 256, 384, -1, rgba(255, 0, 0));
  vkscene::close_viewport(s, vkscene::viewport(1), 0, 0);
  size_t mark = s.opaque.size();
  vkscene::quad(s.opaque, 0, 0, 512, 384, -5, rgba(0, 255, 0));
  vkscene::close_viewport(s, vkscene::viewport(1), mark, 0);
  mark = s.opaque.size();
  vkscene::quad(s.opaque, 128, 0, 512, 384, -10, rgba(0, 0, 255));
  vkscene::close_viewport(s, vkscene::viewport(2), mark, 0);
  ASSERT_TRUE(p.draw(s));
  p.save("vk_scene_priorities.png");
  EXPECT_EQ(rgb(p.at(64, 100)), rgba(255, 0, 0));   // near red wins inside its group
  EXPECT_EQ(rgb(p.at(200, 100)), rgba(0, 0, 255));  // the next priority draws over it
  EXPECT_EQ(rgb(p.at(400, 100)), rgba(0, 0, 255));
}

TEST(VkScene, WidescreenBackdropCardRepeats) {
  // 16:9 target: the 4:3 picture is 480 of 640 columns; the full-width viewport spans all 640
  // with an x scale of 1.5, so a card from -1 to 1 in view x covers clip x -0.75..0.75.
  Picture p(1, false, 1.0f, 640, 360, true);
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.r.layer_width(), 662);
  for (float height : {1.0f, 0.9f}) {
    m3::Scene s;
    for (const m3::SceneVertex& v :
         {vkscene::vertex(-1, -height, -4, 0, 0, rgba(0, 200, 0), 0, 0), vkscene::vertex(1, -height, -4, 0, 0, rgba(0, 200, 0), 0, 0),
          vkscene::vertex(-1, height, -4, 0, 0, rgba(0, 200, 0), 0, 0), vkscene::vertex(1, -height, -4, 0, 0, rgba(0, 200, 0), 0, 0),
          vkscene::vertex(1, height, -4, 0, 0, rgba(0, 200, 0), 0, 0), vkscene::vertex(-1, height, -4, 0, 0, rgba(0, 200, 0), 0, 0)})
      s.opaque.push_back(v);
    // A HUD piece: never repeated, kept at its 4:3 place.
    vkscene::quad(s.opaque, 0, 0, 512, 384, -1, rgba(250, 250, 0));
    m3::SceneInstance card{};
    card.opaque_count = 6;
    s.instances.push_back(card);
    vkscene::close_viewport(s, vkscene::viewport(1), 0, 0);
    s.viewports[0].opaque_count = 6;
    m3::SceneViewport hud = vkscene::viewport(3, 200, 300, 96, 40);
    hud.opaque_first = 6;
    hud.opaque_count = 6;
    s.viewports.push_back(hud);
    ASSERT_TRUE(p.draw(s));
    p.save(height == 1.0f ? "vk_scene_wide_card.png" : "vk_scene_wide_short_card.png");
    const uint32_t card_colour = height == 1.0f ? rgba(0, 200, 0) : rgba(0, 0, 0);
    EXPECT_EQ(rgb(p.at(320, 180)), rgba(0, 200, 0));
    EXPECT_EQ(rgb(p.at(3, 180)), card_colour) << "height " << height;
    EXPECT_EQ(rgb(p.at(636, 180)), card_colour) << "height " << height;
    // The HUD viewport: arcade x 200..296, y 300..340 of the 480 x 360 picture at column 80.
    const float sx = 480.0f / 496, sy = 360.0f / 384;
    EXPECT_EQ(rgb(p.at(int(80 + 248 * sx), int(320 * sy))), rgba(250, 250, 0));
    EXPECT_NE(rgb(p.at(int(80 + 190 * sx), int(320 * sy))), rgba(250, 250, 0));
    EXPECT_NE(rgb(p.at(int(80 + 306 * sx), int(320 * sy))), rgba(250, 250, 0));
  }
}

TEST(VkScene, SpreadMovesTheCornerViewport) {
  for (int spread = 0; spread < 2; ++spread) {
    VkRenderer::Settings st;
    Picture p(1, false, 1.0f, 640, 360, true);
    ASSERT_TRUE(p.ok) << p.error;
    st = p.r.settings();
    st.spread = uint8_t(spread);
    ASSERT_TRUE(p.r.apply_settings(st));
    m3::Scene s;
    vkscene::quad(s.opaque, 0, 0, 512, 384, -4, rgba(0, 0, 120));
    vkscene::close_viewport(s, vkscene::viewport(1), 0, 0);
    const size_t mark = s.opaque.size();
    vkscene::quad(s.opaque, 0, 0, 512, 384, -1, rgba(250, 250, 0));
    vkscene::close_viewport(s, vkscene::viewport(3, 350, 10, 110, 60), mark, 0);  // a rear-view mirror
    // A front-layer piece beside the mirror moves out with it.
    const int lw = p.r.layer_width(), margin = (lw - 496) / 2;
    for (int y = 100; y < 120; ++y)
      for (int x = 460; x < 480; ++x) p.front[size_t(y) * size_t(lw) + size_t(margin + x)] = rgba(255, 0, 255);
    p.layers();
    ASSERT_TRUE(p.draw(s));
    p.save(spread ? "vk_scene_spread.png" : "vk_scene_spread_off.png");
    const float sx = 480.0f / 496, m = 80 / sx;
    ASSERT_EQ(p.r.hud_offsets().size(), 2u);
    EXPECT_FLOAT_EQ(p.r.hud_offsets()[0], 0);
    EXPECT_FLOAT_EQ(p.r.hud_offsets()[1], spread ? m : 0.0f);
    EXPECT_EQ(p.r.spread_active(), spread != 0);
    const float shift = spread ? m : 0;
    EXPECT_EQ(rgb(p.at(int(80 + (405 + shift) * sx), int(40 * 360 / 384.0f))), rgba(250, 250, 0));
    EXPECT_EQ(rgb(p.at(int(80 + (470 + shift) * sx), int(110 * 360 / 384.0f))), rgba(255, 0, 255));
  }
}

TEST(VkScene, DamagedScenesDrawSafely) {
  Picture p;
  ASSERT_TRUE(p.ok) << p.error;
  m3::Scene s;
  vkscene::quad(s.opaque, 0, 0, 100, 100, -1, rgba(0, 255, 0));
  vkscene::quad(s.see_through, 0, 0, 100, 100, -1, rgba(0, 255, 0, 100), 0, mode::kSeeThrough);
  m3::SceneViewport v = vkscene::viewport(1);
  v.opaque_first = 3;
  v.opaque_count = 0xFFFFFFF0u;
  v.see_first = 0xFFFFFFF0u;
  v.see_count = 0xFFFFFFFFu;
  v.light_first = 0xFFFFFFFFu;
  v.light_count = 0xFFFFFFFFu;
  s.viewports.push_back(v);
  v = vkscene::viewport(-5, -1000, 5000, 0, -3);  // off the target, zero width
  v.scale_x = 0;
  s.viewports.push_back(v);
  v = vkscene::viewport(3, 1e9f, 1e9f, 1e9f, 1e9f);
  v.see_first = 2;
  v.see_count = 100;
  s.viewports.push_back(v);
  m3::SceneInstance in{};
  in.viewport = 0;
  in.opaque_first = 0xFFFFFFF0u;
  in.opaque_count = 0x20;
  s.instances.push_back(in);
  in.viewport = 99;
  s.instances.push_back(in);
  s.point_lights.assign(300 * 8, 1.0f);  // more than the 256 the program holds
  s.mirrored = 1;
  ASSERT_TRUE(p.draw(s));
  // What is whole still draws: the viewport's opaque range cut to its last triangle (the lower
  // right half of the quad), mirrored.
  EXPECT_EQ(rgb(p.at(kW - 1 - 80, 80)), rgba(0, 255, 0));
  EXPECT_EQ(rgb(p.at(kW - 1 - 20, 20)), rgba(0, 0, 0));
}

TEST(VkScene, SpreadOfTallViews) {
  Picture p(1, false, 1.0f, 640, 360, true);
  ASSERT_TRUE(p.ok) << p.error;
  m3::Scene s;
  for (int side = 0; side < 2; ++side) {
    const size_t mark = s.opaque.size();
    for (int i = 0; i < 60; ++i)
      vkscene::quad(s.opaque, 100 + float(i), 100, 140 + float(i), 300, -2, rgba(side ? 255 : 0, 200, 100));
    vkscene::close_viewport(s, vkscene::viewport(3, side ? 250 : 4, 2, 242, 382), mark, 0);
  }
  const int lw = p.r.layer_width();
  for (int y = 10; y < 30; ++y)
    for (int x = 10; x < 30; ++x) p.front[size_t(y) * size_t(lw) + size_t((lw - 496) / 2 + x)] = rgba(255, 255, 255);
  p.layers();
  ASSERT_TRUE(p.draw(s));
  p.save("vk_scene_spread_tall.png");
  ASSERT_EQ(p.r.hud_offsets().size(), 2u);
  EXPECT_TRUE(p.r.spread_active());
  EXPECT_LT(p.r.hud_offsets()[0], 0.0f);  // the two views move apart
  EXPECT_GT(p.r.hud_offsets()[1], 0.0f);
}

// Two overlapping see-through quads of class 1, the far one drawn second. The layer-0 depth
// sub-pass lets the near one hide the far one; without it the far one blends over.
uint32_t class1_overlap(bool want_layers) {
  if ((plat::env_int("M3_TRANS_LAYERS", 1) != 0) != want_layers) return 0;
  Picture p;
  EXPECT_TRUE(p.ok) << p.error;
  if (!p.ok) return 0;
  m3::Scene s;
  vkscene::quad(s.see_through, 150, 100, 350, 300, -4, rgba(0, 255, 0, 204), 0, mode::kSeeThrough);  // far
  vkscene::quad(s.see_through, 50, 50, 250, 250, -2, rgba(255, 0, 0, 204), 0, mode::kSeeThrough);    // near
  vkscene::close_viewport(s, vkscene::viewport(1), 0, 0);
  EXPECT_TRUE(p.draw(s));
  EXPECT_EQ(rgb(p.at(300, 280)), rgba(0, 204, 0));  // the far one alone
  return rgb(p.at(200, 200));
}

TEST(VkScene, LayerZeroDepthHidesFartherSeeThrough) {
  const uint32_t c = class1_overlap(true);
  if (!c) GTEST_SKIP() << "M3_TRANS_LAYERS is off in this process";
  EXPECT_EQ(c, rgba(204, 0, 0));
}

TEST(VkScene, TransLayersOffBlendsSeeThrough) {
  setenv("M3_TRANS_LAYERS", "0", 1);  // read once per process: this test needs its own
  const uint32_t c = class1_overlap(false);
  if (!c) GTEST_SKIP() << "M3_TRANS_LAYERS was read before this test in this process";
  EXPECT_NEAR(int(c & 255), 41, 1);
  EXPECT_EQ((c >> 8) & 255, 204u);
}

// A small bright square on a dark grey background.
m3::Scene glow_scene(float vx = 0, float vw = 496) {
  m3::Scene s;
  vkscene::quad(s.opaque, 0, 0, 512, 384, -2, rgba(30, 30, 30));
  vkscene::quad(s.opaque, 250, 190, 254, 194, -1, rgba(255, 255, 255));
  vkscene::close_viewport(s, vkscene::viewport(1, vx, 0, vw, 384), 0, 0);
  return s;
}

TEST(VkScene, BloomStrengthZeroIsBloomOff) {
  std::vector<uint32_t> off, zero;
  {
    Picture p(1, false);
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_TRUE(p.draw(glow_scene()));
    off = p.px;
  }
  {
    Picture p(1, true, 0.0f);
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_TRUE(p.draw(glow_scene()));
    zero = p.px;
  }
  EXPECT_TRUE(off == zero);
}

TEST(VkScene, BloomGlowsAroundBrightPixelsOnly) {
  std::vector<uint32_t> off;
  {
    Picture p(1, false);
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_TRUE(p.draw(glow_scene()));
    off = p.px;
  }
  Picture p(1, true, 5.0f);
  ASSERT_TRUE(p.ok) << p.error;
  ASSERT_TRUE(p.draw(glow_scene()));
  p.save("vk_scene_bloom.png");
  int brighter = 0, far = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint32_t a = off[size_t(y) * kW + size_t(x)], b = p.at(x, y);
      if ((a & 255) == (b & 255)) continue;
      EXPECT_GE(b & 255, a & 255);
      ++brighter;
      if (std::abs(x - 252) > 48 || std::abs(y - 192) > 48) ++far;
    }
  EXPECT_GT(brighter, 50);  // a halo, not just the square
  EXPECT_EQ(far, 0);
  EXPECT_GT(int(p.at(258, 192) & 255), 30);  // right beside the square
  // A HUD viewport (not the full width) never glows.
  Picture hud(1, true, 5.0f);
  ASSERT_TRUE(hud.ok) << hud.error;
  ASSERT_TRUE(hud.draw(glow_scene(100, 300)));
  Picture hud_off(1, false);
  ASSERT_TRUE(hud_off.ok) << hud_off.error;
  ASSERT_TRUE(hud_off.draw(glow_scene(100, 300)));
  EXPECT_TRUE(hud.px == hud_off.px);
}

TEST(VkScene, UploadsOnlyWhatChanged) {
  Picture p;
  ASSERT_TRUE(p.ok) << p.error;
  m3::Scene s = one_viewport({});
  ASSERT_TRUE(p.draw(s, false));  // never uploaded: the board's two sheets
  EXPECT_EQ(p.r.sheet_layers_uploaded(), 2u);
  EXPECT_EQ(p.r.last_staged_bytes(), 8388608u + 2u * 496 * 1536);
  ASSERT_TRUE(p.draw(s, false));
  EXPECT_EQ(p.r.sheet_layers_uploaded(), 2u);
  EXPECT_EQ(p.r.last_staged_bytes(), 0u);
  ASSERT_TRUE(p.draw(s, true));
  EXPECT_EQ(p.r.sheet_layers_uploaded(), 4u);
  // Scenery sheets: all four when they changed, then the board's pair only on change.
  p.r.scenery_sheet0 = p.sheets.s[0].data();
  p.r.scenery_sheet1 = p.sheets.s[1].data();
  p.r.scenery_sheets_changed = 1;
  ASSERT_TRUE(p.draw(s, false));
  EXPECT_EQ(p.r.sheet_layers_uploaded(), 8u);
  EXPECT_EQ(p.r.scenery_sheets_changed, 0);
  ASSERT_TRUE(p.draw(s, true));
  EXPECT_EQ(p.r.sheet_layers_uploaded(), 10u);
  // A new layer width remakes the layer images and uploads the whole array again.
  std::vector<uint32_t> wide(600 * 384, 0);
  p.r.set_layers(wide.data(), wide.data(), 600, nullptr, nullptr);
  ASSERT_TRUE(p.draw(s, false));
  EXPECT_EQ(p.r.sheet_layers_uploaded(), 14u);
  EXPECT_EQ(p.r.last_staged_bytes(), 16777216u + 2u * 600 * 1536);
  // Bare pictures upload nothing.
  p.r.render(&s, nullptr, nullptr, true, nullptr);
  EXPECT_EQ(p.r.last_staged_bytes(), 0u);
  // render_frame: the Real3D's dirty map decides and is cleared.
  m3::Real3D r3d;
  std::fill(r3d.dirty.begin(), r3d.dirty.end(), uint8_t(0));
  r3d.dirty[5] = 1;
  p.r.render_frame(&r3d, &s, nullptr);
  EXPECT_EQ(p.r.sheet_layers_uploaded(), 16u);
  EXPECT_EQ(std::count(r3d.dirty.begin(), r3d.dirty.end(), uint8_t(0)), std::ptrdiff_t(r3d.dirty.size()));
  p.r.render_frame(&r3d, &s, nullptr);
  EXPECT_EQ(p.r.sheet_layers_uploaded(), 16u);
  ASSERT_TRUE(p.r.read_back(p.px));
}

// A scene exercising most of the scene program: textures, see-through classes, spot and
// point lights, fog, several priorities, bloom-bright parts and a HUD viewport.
m3::Scene busy_scene(vkscene::Sheets& sheets) {
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      sheets.at(0, x, y) = uint16_t(((x / 8 + y / 8) & 1) ? 0x7FFF : 0x001F | ((x * 3) << 5));
      sheets.at(0, 64 + x, y) = uint16_t((x * 4) | ((y * 4) << 8));
    }
  m3::Scene s;
  const uint32_t tex0 = vkscene::texture_word(0, 0, 1, 1, 0), tex7 = vkscene::texture_word(2, 0, 1, 1, 7);
  vkscene::quad(s.opaque, 0, 0, 512, 384, -20, rgba(40, 60, 90));
  // A perspective floor: textured, sun-lit per pixel.
  for (int i = 0; i < 8; ++i) {
    const float z0 = -2.0f - float(i) * 2, z1 = z0 - 2;
    m3::SceneVertex a = vkscene::vertex(-1, 0.3f, z0, 0, 0, rgba(255, 255, 255), tex0,
                                        mode::kTextured | mode::kSunLit | (8u << mode::kH6Bits11To15Shift));
    a.x = -9;
    a.y = 1;
    m3::SceneVertex b = a, c = a, d = a;
    b.x = 9;
    b.u = 128;
    c.z = d.z = z1;
    c.v = d.v = 64;
    d.x = 9;
    d.u = 128;
    a.z = b.z = z0;
    for (m3::SceneVertex* q : {&a, &b, &c, &d}) {
      q->nx = 0;
      q->ny = -1;
      q->nz = 0;
    }
    for (const m3::SceneVertex& x : {a, b, c, b, d, c}) s.opaque.push_back(x);
  }
  vkscene::quad(s.opaque, 300, 60, 420, 180, -3, rgba(255, 255, 255), tex7,
                mode::kTextured | mode::kTint | mode::kPointLit | mode::kOverbright, 0, 0, 64, 64);
  vkscene::quad(s.opaque, 60, 60, 70, 70, -1.5f, rgba(255, 250, 240));  // a lamp
  for (m3::SceneVertex& x : s.opaque) x.light_mask = 1;
  // See-through: one of each class.
  vkscene::quad(s.see_through, 100, 150, 260, 260, -4, rgba(255, 255, 255, 128), tex0,
                mode::kTextured | mode::kSeeThrough | mode::kFirstSeeClass);
  vkscene::quad(s.see_through, 150, 200, 330, 300, -5, rgba(255, 100, 100, 100), 0, mode::kSeeThrough);
  vkscene::quad(s.see_through, 200, 100, 360, 220, -6, rgba(100, 100, 255, 160), 0,
                mode::kSeeThrough | mode::kLastSeeClass);
  m3::SceneViewport v = vkscene::viewport(1);
  v.sun_x = 0;
  v.sun_y = -0.8f;
  v.sun_z = 0.6f;
  v.sun = 0.8f;
  v.ambient = 0.3f;
  v.fog_r = 0.5f;
  v.fog_g = 0.5f;
  v.fog_b = 0.6f;
  v.fog_a = 1;
  v.fog_d = 0.05f;
  v.spot_x = 360;
  v.spot_y = 120;
  v.spot_size_x = 60;
  v.spot_size_y = 60;
  v.spot_range_scale = 1;
  v.spot_range_start = 1;
  v.spot_on_a = v.spot_on_b = 1;
  v.light_first = 0;
  v.light_count = 1;
  vkscene::close_viewport(s, v, 0, 0);
  m3::PointLight light{0.5f, -0.2f, -2.5f, 3, 1, 0.6f, 0.2f, 0};
  const float* lf = &light.x;
  s.point_lights.assign(lf, lf + 8);
  const size_t mark = s.opaque.size();
  vkscene::quad(s.opaque, 20, 320, 120, 360, -1, rgba(250, 250, 250));
  vkscene::close_viewport(s, vkscene::viewport(3, 10, 300, 120, 70), mark, s.see_through.size());
  return s;
}

// Child mode: the busy scene with the pass mode, samples and bloom of its environment, raw
// pixels to VK_TEST_OUT.
TEST(VkScene, ChildPicture) {
  const char* out = getenv("VK_TEST_OUT");
  if (!out) GTEST_SKIP() << "run by EmulatedMatchesDynamic";
  Picture p(std::atoi(getenv("VK_TEST_MSAA")), std::atoi(getenv("VK_TEST_BLOOM")) != 0, 2.0f);
  ASSERT_TRUE(p.ok) << p.error;
  for (int y = 0; y < 384; ++y)
    for (int x = 0; x < 40; ++x) p.back[size_t(y) * 496 + size_t(x)] = rgba(80, 0, 80);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 496; ++x) p.front[size_t(y) * 496 + size_t(x)] = rgba(200, 200, 0);
  p.layers();
  m3::Scene s = busy_scene(p.sheets);
  // Menu boxes over the scene (after the compose pass with bloom), the scene dimmed a little.
  ui::Overlay::DrawList dl;
  dl.dim = 0.25f;
  vktest::box(dl, 300, 300, 480, 360, vktest::rgba(10, 14, 30, 190), 10);
  vktest::box(dl, 310, 310, 400, 350, vktest::rgba(255, 200, 80, 255), 8, 2.0f);
  ASSERT_TRUE(p.draw(s, true, &dl));
  std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(p.px.data()), std::streamsize(p.px.size() * 4));
}

vktest::ChildPixels run_child(const test_support::TempDir& dir, bool emulate, int msaa, bool bloom) {
  return vktest::child_pixels("VkScene.ChildPicture",
                              dir / (std::string("vk_scene_") + (emulate ? "rp" : "dyn") + std::to_string(msaa) +
                                     (bloom ? "b" : "") + ".raw"),
                              {"VK_TEST_MSAA=" + std::to_string(msaa), std::string("VK_TEST_BLOOM=") + (bloom ? "1" : "0"),
                               std::string("M3_VK11=") + (emulate ? "1" : "0")});
}

TEST(VkScene, EmulatedMatchesDynamic) {
  test_support::TempDir dir;  // the children's pictures
  std::string plain[2];
  for (int msaa : {1, 4})
    for (int bloom = 0; bloom < 2; ++bloom) {
      vktest::ChildPixels d = run_child(dir, false, msaa, bloom), r = run_child(dir, true, msaa, bloom);
      const std::string &dyn = d.pixels, &rp = r.pixels;
      ASSERT_EQ(dyn.size(), size_t(kW) * kH * 4) << "dynamic child failed, msaa " << msaa << " bloom " << bloom << "\n"
                                                 << d.why;
      ASSERT_EQ(rp.size(), dyn.size()) << "render-pass child failed, msaa " << msaa << " bloom " << bloom << "\n"
                                       << r.why;
      EXPECT_TRUE(dyn == rp) << "pictures differ at msaa " << msaa << " bloom " << bloom;
      std::vector<uint32_t> px(size_t(kW) * kH);
      std::memcpy(px.data(), dyn.data(), dyn.size());
      vktest::write_png("vk_scene_busy_msaa" + std::to_string(msaa) + (bloom ? "_bloom" : "") + ".png", px, kW, kH);
      if (msaa == 4) plain[bloom] = dyn;
    }
  EXPECT_NE(plain[0], plain[1]);  // the bloom shows
}

}  // namespace
