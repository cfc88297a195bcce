// A scenery pack's scene on lavapipe: the pack's polygons take their texels from the pack's
// own sheets (array layers 2 and 3), and the sky window fills the back layer behind them.
#include <gtest/gtest.h>

#include "scene/pack_fixture.h"
#include "render/vk_renderer.h"
#include "vk_fixture.h"
#include "vk_scene_fixture.h"

using namespace scene_test;

namespace {

TEST(ScenePackVk, PackTextureAndSkyWindow) {
  const std::string log = vktest::use_lavapipe();
  PackWorld w;
  // A pack quad over the top-left quarter of the picture, textured from the pack's sheet 1,
  // unlit (light 1) and white (so the tint keeps the texel).
  Polygon q = facing({{-10, -10, -10}, {0, -10, -10}, {0, 0, -10}, {-10, 0, -10}}, 0xFFFFFF);
  q.normal(0, 0, 1);
  q.h[6] |= (1u << 10) | (7u << 7) | (1u << 16);  // textured, texel format 7, unlit
  q.h[4] |= 1u << 6;                               // sheet 1
  q.vertices[0].u = 0, q.vertices[0].v = 0;
  q.vertices[1].u = 255, q.vertices[1].v = 0;
  q.vertices[2].u = 255, q.vertices[2].v = 255;
  q.vertices[3].u = 0, q.vertices[3].v = 255;
  w.pdl.model(0x10000, model_words({q}));
  w.pdl.node(0x1000, NodeSpec{.child = model_ptr(0x10000)});
  w.bdl.node(kGraftNode, NodeSpec{});
  w.viewport(kGraftNode);
  w.items({{0x1000}}, {}, {});
  // The panorama: column c has red c & 255 and blue 200 (c >> 8 in green).
  w.pack->sky.resize(512 * 384);
  for (uint32_t y = 0; y < 384; ++y)
    for (uint32_t c = 0; c < 512; ++c) w.pack->sky[y * 512 + c] = vkscene::rgba(uint8_t(c), uint8_t(c >> 8), 200);
  vkscene::Sheets board;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      board.at(1, x, y) = 0xF00F;                                    // red on the board's sheet 1
      w.pack->real3d.sheets[1][size_t(y) * 2048 + size_t(x)] = 0x0F0F;  // green on the pack's
    }
  w.build();
  ASSERT_EQ(w.scene.opaque.size(), 6u);
  ASSERT_GE(w.scene.sky_column, 0);

  m3::VkRenderer r;
  m3::VkRenderer::Settings s;
  s.width = vkscene::kW;
  s.height = vkscene::kH;
  r.apply_settings(s);
  std::string error;
  ASSERT_TRUE(r.init({}, error)) << error;
  const int lw = r.layer_width();
  std::vector<uint32_t> back(size_t(lw) * 384, 0), front(back.size(), 0);
  ASSERT_TRUE(w.pack->copy_sky(w.scene.sky_column, back.data(), lw));
  r.set_layers(back.data(), front.data(), lw, nullptr, nullptr);
  r.scenery_sheet0 = w.pack->real3d.sheets[0].data();
  r.scenery_sheet1 = w.pack->real3d.sheets[1].data();
  r.scenery_sheets_changed = 1;
  r.render(&w.scene, board.s[0].data(), board.s[1].data(), true, nullptr);
  std::vector<uint32_t> px;
  ASSERT_TRUE(r.read_back(px));
  vktest::write_png("scene_pack_vk.png", px, vkscene::kW, vkscene::kH);
  const auto at = [&](int x, int y) { return px[size_t(y) * vkscene::kW + size_t(x)] | 0xFF000000u; };
  EXPECT_EQ(at(128, 96), vkscene::rgba(0, 255, 0));  // the pack's texel, not the board's
  // Bottom right: the sky window; arcade column x shows panorama column sky_column + x.
  for (int ax : {300, 400, 480}) {
    const int tx = int((ax + 0.5) * 512.0 / 496.0);
    const uint32_t c = uint32_t(w.scene.sky_column + ax) % 512;
    EXPECT_EQ(at(tx, 300), vkscene::rgba(uint8_t(c), uint8_t(c >> 8), 200)) << ax;
  }
  r.destroy();
  EXPECT_EQ(vktest::validation_errors(log), "");
}

}  // namespace
