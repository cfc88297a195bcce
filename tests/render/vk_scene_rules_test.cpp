// The renderer's CPU rules for scene pictures: layer width, the 4:3 picture rectangle,
// viewport placement and scissor, and the vertex assembly with its see-through classes.
#include <gtest/gtest.h>

#include <limits>
#include <utility>

#include "real3d/scene.h"
#include "render/vk_renderer.h"
#include "vk_scene_fixture.h"

namespace {

using m3::VkRenderer;

VkRenderer::Settings settings(int w, int h, bool wide, float max_aspect = 0, float scale = 1) {
  VkRenderer::Settings s;
  s.width = w;
  s.height = h;
  s.widescreen = wide;
  s.max_aspect = max_aspect;
  s.picture_scale = scale;
  return s;
}

TEST(VkSceneRules, LayerWidth) {
  struct Case {
    int w, h;
    bool wide;
    float max_aspect;
    int expect;
  } cases[] = {
      {1920, 1080, true, 0, 662},     {1920, 1080, true, 16.0f / 9.0f, 662}, {3440, 1440, true, 7.0f / 3.0f, 868},
      {1920, 1080, false, 0, 496},    {1024, 768, true, 0, 496},             {3440, 1440, true, 0, 888},
      {800, 600, true, 0, 496},       {2560, 1080, true, 16.0f / 9.0f, 662},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VkRenderer::layer_width_for(settings(c.w, c.h, c.wide, c.max_aspect)), c.expect)
        << c.w << "x" << c.h << " wide " << c.wide << " max " << c.max_aspect;
}

TEST(VkSceneRules, PictureRect) {
  struct Case {
    int w, h;
    bool wide;
    float scale;
    float x, y, pw, ph;
  } cases[] = {
      {992, 768, false, 1, 0, 12, 992, 744},
      {1920, 1080, false, 1, 240, 0, 1440, 1080},
      {1920, 1080, true, 1, 240, 0, 1440, 1080},
      {1024, 1024, false, 1, 0, 128, 1024, 768},
      {1024, 1024, true, 1, 0, 0, 1024, 1024},  // width = min(4/3 H, W)
      {1920, 1080, true, 0.5f, 600, 270, 720, 540},
      {1024, 1024, false, 0.5f, 256, 320, 512, 384},
  };
  for (const Case& c : cases) {
    float x, y, w, h;
    VkRenderer::picture_rect_for(settings(c.w, c.h, c.wide, 0, c.scale), x, y, w, h);
    EXPECT_FLOAT_EQ(x, c.x) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(y, c.y) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(w, c.pw) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(h, c.ph) << c.w << "x" << c.h;
  }
}

TEST(VkSceneRules, Geometry) {
  VkRenderer::Geometry g = VkRenderer::geometry_for(settings(2560, 1080, true, 16.0f / 9.0f));
  EXPECT_FLOAT_EQ(g.wide, 1920);
  EXPECT_FLOAT_EQ(g.wide_offset, 320);
  EXPECT_FLOAT_EQ(g.pw, 1440);
  EXPECT_FLOAT_EQ(g.sx, 1440.0f / 496);
  g = VkRenderer::geometry_for(settings(1920, 1080, false));
  EXPECT_FLOAT_EQ(g.wide, 1920);  // no widescreen: the whole target
  EXPECT_FALSE(g.scaled);
  EXPECT_TRUE(VkRenderer::geometry_for(settings(1920, 1080, false, 0, 0.8f)).scaled);
}

TEST(VkSceneRules, Placement) {
  const VkRenderer::Geometry g43 = VkRenderer::geometry_for(settings(992, 768, false));
  const VkRenderer::Geometry g169 = VkRenderer::geometry_for(settings(1920, 1080, true));
  const VkRenderer::Geometry scaled = VkRenderer::geometry_for(settings(1920, 1080, true, 0, 0.5f));
  m3::SceneViewport full = vkscene::viewport(1);
  full.offset_x = 0.1f;
  full.spot_x = 248 + 10;
  full.spot_y = 192 - 20;
  m3::SceneViewport hud = vkscene::viewport(3, 400, 8, 80, 40);
  hud.spot_x = 440;
  hud.spot_y = 28;

  // 4:3: the arcade screen scaled into the picture rectangle.
  VkRenderer::Placement p = VkRenderer::place_viewport(g43, false, full, 0, false, 0);
  EXPECT_FLOAT_EQ(p.x, 0);
  EXPECT_FLOAT_EQ(p.y, 12);
  EXPECT_FLOAT_EQ(p.w, 992);
  EXPECT_FLOAT_EQ(p.h, 744);
  EXPECT_FLOAT_EQ(p.push_x_scale, 2);
  EXPECT_FLOAT_EQ(p.push_x_shift, 0.1f);
  EXPECT_FLOAT_EQ(p.spot_x, 496 + 10 * 2);
  EXPECT_FLOAT_EQ(p.spot_y, 12 + 372 - 20 * 744.0f / 384);
  EXPECT_EQ(p.left, 0);
  EXPECT_EQ(p.right, 992);
  EXPECT_EQ(p.top, 12);
  EXPECT_EQ(p.bottom, 756);

  // 16:9: the full-width viewport takes the whole width with a narrower x scale (wider view).
  p = VkRenderer::place_viewport(g169, true, full, 0, false, 0);
  EXPECT_FLOAT_EQ(p.x, 0);
  EXPECT_FLOAT_EQ(p.w, 1920);
  EXPECT_FLOAT_EQ(p.k, 2 * 1440.0f / 1920);
  EXPECT_FLOAT_EQ(p.push_x_shift, 0.1f * 1440.0f / 1920);
  EXPECT_EQ(p.right, 1920);
  // A HUD viewport keeps its 4:3 place; a HUD offset moves it by arcade pixels.
  const float sx = 1440.0f / 496;
  p = VkRenderer::place_viewport(g169, true, hud, 0, false, 0);
  EXPECT_FLOAT_EQ(p.x, 240 + 400 * sx);
  EXPECT_FLOAT_EQ(p.w, 80 * sx);
  EXPECT_FLOAT_EQ(p.push_x_scale, 2);
  p = VkRenderer::place_viewport(g169, true, hud, 50, false, 0);
  EXPECT_FLOAT_EQ(p.x, 240 + 450 * sx);
  EXPECT_FLOAT_EQ(p.g, 0);
  EXPECT_EQ(p.left, int(240 + 450 * sx));
  EXPECT_EQ(p.right, int(240 + 530 * sx + 0.5f));
  // On a full-width viewport the offset becomes a clip-space shift.
  p = VkRenderer::place_viewport(g169, true, full, 50, false, 0);
  EXPECT_FLOAT_EQ(p.x, 0);
  EXPECT_FLOAT_EQ(p.g, sx * 50 * 2 / 1920);

  // Mirroring: priority <= 2 flips about the middle; priority 3 only with the course root,
  // about its own centre c.
  p = VkRenderer::place_viewport(g43, false, full, 0, true, 0);
  EXPECT_TRUE(p.mirrored);
  EXPECT_FLOAT_EQ(p.push_x_scale, -2);
  EXPECT_FLOAT_EQ(p.push_x_shift, -0.1f);
  EXPECT_FLOAT_EQ(p.spot_x, 496 - 10 * 2);
  p = VkRenderer::place_viewport(g43, false, hud, 0, true, 0.25f);
  EXPECT_FALSE(p.mirrored);
  EXPECT_FLOAT_EQ(p.push_x_scale, 2);
  hud.has_course_root = 1;
  p = VkRenderer::place_viewport(g43, false, hud, 0, true, 0.25f);
  EXPECT_TRUE(p.mirrored);
  EXPECT_FLOAT_EQ(p.push_x_scale, -2);
  EXPECT_FLOAT_EQ(p.push_x_shift, 0.5f);

  // Scaled picture: a whole-screen viewport fills the target, y scale reduced to match.
  p = VkRenderer::place_viewport(scaled, true, full, 0, false, 0);
  EXPECT_FLOAT_EQ(p.x, 0);
  EXPECT_FLOAT_EQ(p.y, 0);
  EXPECT_FLOAT_EQ(p.w, 1920);
  EXPECT_FLOAT_EQ(p.h, 1080);
  EXPECT_FLOAT_EQ(p.q, 2 * 540.0f / 1080);
  EXPECT_FLOAT_EQ(p.k, 2 * 720.0f / 1920);

  // Scissor: clipped to the wide area and the target; empty when off the target.
  m3::SceneViewport off = vkscene::viewport(3, 0, 400, 100, 10);
  p = VkRenderer::place_viewport(g43, false, off, 0, false, 0);
  EXPECT_TRUE(p.scissor_empty());
  const VkRenderer::Geometry capped = VkRenderer::geometry_for(settings(2560, 1080, true, 16.0f / 9.0f));
  m3::SceneViewport left = vkscene::viewport(3, 2, 0, 100, 100);
  p = VkRenderer::place_viewport(capped, true, left, -200, false, 0);
  EXPECT_EQ(p.left, 320);  // the wide area starts at (2560 - 1920) / 2
}

// A scene of one viewport with instances over its opaque range.
struct AssemblyCase {
  m3::Scene s;
  std::vector<m3::SceneVertex> out;
  VkRenderer::Assembly a;

  m3::SceneVertex tagged(float tag, uint32_t mode = 0) {
    m3::SceneVertex v{};
    v.u = tag;
    v.mode = mode;
    return v;
  }
  void instance(uint32_t viewport, uint32_t first, uint32_t count) {
    m3::SceneInstance in{};
    in.viewport = viewport;
    in.opaque_first = first;
    in.opaque_count = count;
    s.instances.push_back(in);
  }
  void run(bool trans_layers = true) {
    out.assign(std::max<size_t>(3, s.opaque.size() + s.see_through.size()), m3::SceneVertex{});
    VkRenderer::assemble_vertices(s, out.data(), trans_layers, a);
  }
  std::vector<float> tags(size_t first, size_t count) const {
    std::vector<float> t;
    for (size_t i = first; i < first + count; ++i) t.push_back(out[i].u);
    return t;
  }
};

TEST(VkSceneRules, OpaqueRunsReversed) {
  AssemblyCase c;
  for (int i = 0; i < 12; ++i) c.s.opaque.push_back(c.tagged(float(i)));
  m3::SceneViewport v = vkscene::viewport(1);
  v.opaque_first = 1;
  v.opaque_count = 10;  // vertices 1..10; 0 and 11 belong to no viewport
  c.s.viewports.push_back(v);
  c.instance(0, 3, 3);   // gap 1..2 before it
  c.instance(0, 6, 2);
  c.instance(0, 4, 2);   // overlaps the accepted instance: not a run of its own
  c.instance(0, 9, 5);   // runs past the viewport's range: left in the tail
  c.instance(0, 8, 0);   // empty: not listed
  c.instance(7, 8, 1);   // viewport out of range: not listed
  c.run();
  // Runs {1,2} {3,4,5} {6,7} {8,9,10}, written last first from index 1.
  EXPECT_EQ(c.tags(1, 10), (std::vector<float>{8, 9, 10, 6, 7, 3, 4, 5, 1, 2}));
  EXPECT_EQ(c.out[0].u, 0.0f);  // outside every range: not written
  EXPECT_EQ(c.out[11].u, 0.0f);
  EXPECT_EQ(c.a.first[0], 6u);
  EXPECT_EQ(c.a.first[1], 4u);
  EXPECT_EQ(c.a.first[2], 4u);  // not accepted: its own first
  EXPECT_EQ(c.a.first[3], 9u);
  ASSERT_EQ(c.a.instances.size(), 1u);
  EXPECT_EQ(c.a.instances[0], (std::vector<uint32_t>{0, 1, 2, 3}));
}

TEST(VkSceneRules, SeeThroughClasses) {
  using namespace m3::scene_mode;
  struct Case {
    const char* name;
    std::vector<uint32_t> modes;  // one per triangle
    bool trans_layers;
    std::vector<float> order;     // triangle tags in the written order
    int32_t k0, k1;
  } cases[] = {
      {"classes", {0, kFirstSeeClass, kLastSeeClass, 0, kFirstSeeClass}, true, {4, 1, 3, 0, 2}, 6, 12},
      {"layers off", {0, kFirstSeeClass, kLastSeeClass, 0, kFirstSeeClass}, false, {4, 1, 3, 2, 0}, 6, 15},
      {"class 0 wins", {kFirstSeeClass | kLastSeeClass, kLastSeeClass}, true, {0, 1}, 3, 3},
      {"all class 1", {0, 0, 0}, true, {2, 1, 0}, 0, 9},
  };
  for (const Case& k : cases) {
    AssemblyCase c;
    for (int i = 0; i < 3; ++i) c.s.opaque.push_back(c.tagged(-1));
    c.s.see_through.push_back(c.tagged(-2));  // before the viewport's range
    for (size_t t = 0; t < k.modes.size(); ++t)
      for (int j = 0; j < 3; ++j) c.s.see_through.push_back(c.tagged(float(t) + j * 0.25f, k.modes[t]));
    m3::SceneViewport v = vkscene::viewport(1);
    v.opaque_first = 0;
    v.opaque_count = 3;
    v.see_first = 1;
    v.see_count = uint32_t(3 * k.modes.size());
    c.s.viewports.push_back(v);
    c.run(k.trans_layers);
    std::vector<float> order;
    for (size_t t = 0; t < k.modes.size(); ++t) {
      const size_t at = 3 + 1 + 3 * t;
      order.push_back(c.out[at].u);
      EXPECT_EQ(c.out[at + 1].u, c.out[at].u + 0.25f) << k.name;  // vertex order kept
      EXPECT_EQ(c.out[at + 2].u, c.out[at].u + 0.5f) << k.name;
    }
    EXPECT_EQ(order, k.order) << k.name;
    EXPECT_EQ(c.a.k0[0], k.k0) << k.name;
    EXPECT_EQ(c.a.k1[0], k.k1) << k.name;
  }
}

TEST(VkSceneRules, ShortAndDamagedRanges) {
  AssemblyCase c;
  for (int i = 0; i < 4; ++i) c.s.see_through.push_back(c.tagged(float(i)));
  m3::SceneViewport v = vkscene::viewport(1);
  v.see_first = 0;
  v.see_count = 2;  // 2 or fewer: nothing written, K0 = K1 = 0
  c.s.viewports.push_back(v);
  v.see_first = 2;
  v.see_count = 1000;  // past the list: cut to what exists
  v.opaque_first = 50;
  v.opaque_count = 10;
  c.s.viewports.push_back(v);
  c.run();
  EXPECT_EQ(c.a.k0[0], 0);
  EXPECT_EQ(c.a.k1[0], 0);
  EXPECT_EQ(c.a.k1[1], 0);
  EXPECT_EQ(c.tags(2, 2), (std::vector<float>{2, 3}));  // no whole triangle: kept in place
}

// Viewports of a damaged scene: a rectangle that is not finite or far off the picture is placed
// nowhere; one past the device's limits does not fit.
TEST(VkSceneRules, ViewportsVulkanCannotTake) {
  const VkRenderer::Geometry g = VkRenderer::geometry_for(settings(992, 768, false));
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (auto [x, w] : {std::pair{nan, 496.0f}, {0.0f, inf}, {0.0f, 3e6f}, {-2e6f, 496.0f}}) {
    m3::SceneViewport v = vkscene::viewport(1, x, 0, w, 384);
    const VkRenderer::Placement p = VkRenderer::place_viewport(g, false, v, 0, false, 0);
    EXPECT_TRUE(p.scissor_empty() && p.w == 0 && p.h == 0) << x << " " << w;
  }
  const VkRenderer::Placement sane = VkRenderer::place_viewport(g, false, vkscene::viewport(1), 0, false, 0);
  EXPECT_EQ(sane.w, 992);
  const float max[2] = {4096, 4096}, bounds[2] = {-8192, 8191};
  EXPECT_TRUE(VkRenderer::viewport_fits(sane, max, bounds));
  VkRenderer::Placement p = sane;
  p.w = 5000;
  EXPECT_FALSE(VkRenderer::viewport_fits(p, max, bounds));
  p = sane;
  p.x = 8000;
  EXPECT_FALSE(VkRenderer::viewport_fits(p, max, bounds));
  p = sane;
  p.y = -9000;
  EXPECT_FALSE(VkRenderer::viewport_fits(p, max, bounds));
}

}  // namespace
