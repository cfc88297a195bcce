// Model decoding: vertex reuse, truncation, culling, colour, texture and mode words, light,
// point-light masks, instance keys and collect mode, on models decoded under a hand-set walk.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "scene_fixture.h"
#include "real3d/real3d.h"
#include "scene/build.h"
#include "scene/scene_walk.h"

using namespace scene_test;

namespace {

// A walk inside one viewport with the identity model-view matrix.
struct Decoder {
  std::unique_ptr<m3::Real3D> r = std::make_unique<m3::Real3D>();
  DisplayList dl{*r};
  m3::Scene scene;
  m3::SceneBuilder builder;
  m3::SceneWalk w;

  Decoder() {
    r->step = 0x21;
    reset();
  }
  void reset() {
    scene.opaque.clear();
    scene.see_through.clear();
    scene.instances.clear();
    m3::init_walk(w, scene, *r, builder);
    w.sun_dir[0] = 0, w.sun_dir[1] = 0, w.sun_dir[2] = -1;
    w.sun = 0.5f;
    w.ambient = 0.25f;
  }
  // Decodes the model written at polygon address a.
  void decode(const std::vector<uint32_t>& words, uint32_t a = 0x10000) {
    dl.model(a, words);
    m3::decode_model(w, a);
  }
};

TEST(SceneModel, QuadWithReusedVerticesAndItsTriangles) {
  Decoder d;
  Polygon first = facing({{0, 0, 10}, {1, 0, 10}, {1, 1, 10}, {0, 1, 10}});
  Polygon second = facing({{5, 5, 10}, {6, 6, 10}});  // reuses vertices 0 and 1 of the first
  second.h[0] |= 0x40 | 0x3;
  d.decode(model_words({first, second}));
  ASSERT_EQ(d.scene.opaque.size(), 12u);
  const float expect[6][2] = {{0, 0}, {1, 0}, {5, 5}, {0, 0}, {5, 5}, {6, 6}};  // (0,1,2), (0,2,3)
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(d.scene.opaque[6 + i].x, expect[i][0]) << i;
    EXPECT_FLOAT_EQ(d.scene.opaque[6 + i].y, expect[i][1]) << i;
  }
  EXPECT_EQ(d.scene.polygons, 2u);
  ASSERT_EQ(d.scene.instances.size(), 1u);
  EXPECT_EQ(d.scene.instances[0].opaque_count, 12u);
}

TEST(SceneModel, ModelsThatYieldNothing) {
  {
    Decoder d;  // the first header reuses a vertex
    Polygon p = tri();
    p.h[0] |= 1;
    d.decode(model_words({p}));
    EXPECT_TRUE(d.scene.opaque.empty());
    EXPECT_TRUE(d.scene.instances.empty());
    EXPECT_EQ(d.scene.models_walked, 1u);
  }
  {
    Decoder d;  // h6 of the first header is 0: end of the model
    Polygon p = tri();
    p.h[6] = 0;
    d.decode(model_words({p}));
    EXPECT_TRUE(d.scene.instances.empty());
  }
  {
    Decoder d;  // at the end of polygon memory, fewer than 7 words left
    m3::decode_model(d.w, uint32_t(d.r->polygon.size() - 6));
    EXPECT_TRUE(d.scene.instances.empty());
    m3::decode_model(d.w, 0x800000);  // VROM model with no VROM
    EXPECT_EQ(d.scene.models_walked, 2u);
  }
}

TEST(SceneModel, TruncatedModelKeepsTheCompletePolygons) {
  Decoder d;
  std::vector<uint32_t> words = model_words({tri(), tri(), tri()}, false);
  const uint32_t at = uint32_t(d.r->polygon.size() - (words.size() - 5));  // third polygon loses 5 words
  d.dl.model(at, std::vector<uint32_t>(words.begin(), words.end() - 5));
  m3::decode_model(d.w, at);
  EXPECT_EQ(d.scene.opaque.size(), 6u);
  EXPECT_EQ(d.scene.polygons, 2u);
  EXPECT_EQ(d.w.polygon_counter, 2u);
}

TEST(SceneModel, BackFaces) {
  struct Case {
    uint32_t h1_extra, h6;  // two-sided bit 4; opaque bit 23
    size_t opaque, see;
    float nz;  // normal of the kept polygon
  };
  const Case cases[] = {
      {0, 0x00800000, 0, 0, 0},          // opaque one-sided: culled
      {0x10, 0x00800000, 3, 0, -1.0f},  // opaque two-sided: kept, normal negated
      {0, 0x00000000 | (16u << 18), 0, 3, 1.0f},  // translucent: kept unchanged
  };
  for (const Case& c : cases) {
    Decoder d;
    Polygon p = facing({{0, 0, 10}, {1, 0, 10}, {0, 1, 10}});
    p.normal(0, 0, 1);  // facing away from the viewer
    p.h[1] |= c.h1_extra;
    p.h[6] = c.h6 | 0x8000;
    d.decode(model_words({p}));
    ASSERT_EQ(d.scene.opaque.size(), c.opaque);
    ASSERT_EQ(d.scene.see_through.size(), c.see);
    const auto& list = c.opaque ? d.scene.opaque : d.scene.see_through;
    if (!list.empty()) {
      EXPECT_FLOAT_EQ(list[0].nz, c.nz);
    }
  }
}

TEST(SceneModel, TransparencyAndSwitchedOffPolygons) {
  struct Case {
    uint32_t h0, h6;
    bool drawn, see;
    uint32_t alpha;
  };
  const Case cases[] = {
      {0x000, 0x00800000, true, false, 255},
      {0x200, 0x00800000, true, true, 127},            // half transparency on an opaque polygon
      {0x300, 0x00800000, false, false, 0},            // switched off
      {0x000, 26u << 18, true, true, 26 * 255 / 32},   // transparency level
      {0x200, 26u << 18, true, true, 26 * 255 / 32 / 2},
      {0x000, 0x00800001, true, true, 255},            // h6 bits 0-2: see-through
  };
  for (const Case& c : cases) {
    Decoder d;
    Polygon p = tri();
    p.h[0] |= c.h0;
    p.h[6] = c.h6;
    d.decode(model_words({p, tri(10, 5)}));
    const size_t total = d.scene.opaque.size() + d.scene.see_through.size();
    EXPECT_EQ(total, c.drawn ? 6u : 3u);
    if (!c.drawn) continue;
    const m3::SceneVertex& v = c.see ? d.scene.see_through.at(0) : d.scene.opaque.at(0);
    EXPECT_EQ(v.colour >> 24, c.alpha);
    EXPECT_EQ((v.mode & m3::scene_mode::kSeeThrough) != 0, c.see);
  }
}

TEST(SceneModel, ColourTextureAndModeWords) {
  Decoder d;
  d.w.tex_x = 3;
  d.w.tex_y = 30;
  d.w.tex_flip = 1;
  Polygon p = tri();
  p.h[1] |= 0x40;  // whole texels
  p.h[0] |= 0x80 | (0x2Au << 26);
  p.h[2] |= 0x3;
  p.h[3] |= (4u << 3) | 2u | 0x80 | 0x40;  // width code 4, height code 2, bits 7 and 6
  p.h[4] |= 0x1F | 0x40;                   // texture x bits, page bit
  p.h[5] = 0x80 | 0x5;                     // x low bit, y 5
  p.h[6] = 0x00800000 | (1u << 10) | (5u << 7) | (0x15u << 11) | (3u << 5) | (2u << 24) | (1u << 31);
  p.vertices[1].u = 40;
  p.vertices[1].v = 7;
  d.decode(model_words({p}));
  ASSERT_EQ(d.scene.opaque.size(), 3u);
  const m3::SceneVertex& v = d.scene.opaque[1];
  EXPECT_EQ(v.colour, 0xFF302010u);  // 0x102030: red in bits 0-7
  const uint32_t x = ((0x1F << 1 | 1) + 3) & 0x3F, y = (5 + 30) & 0x1F;
  EXPECT_EQ(v.texture, x | y << 6 | 4u << 11 | 2u << 14 | 5u << 17 | (1u ^ 1u) << 20);
  using namespace m3::scene_mode;
  const uint32_t expect = kTextured | kTint | kSubFormat2 | kH3Bit7 | kH3Bit6 | kH2Bit1 | kH2Bit0 | kFirstSeeClass |
                          (0x15u << 8) | kH0Bit7 | (3u << 16) | (0x2Au << 18) | kSunLit | kPointLit;
  EXPECT_EQ(v.mode, expect);
  EXPECT_FLOAT_EQ(v.u, 40.0f);
  EXPECT_FLOAT_EQ(v.v, 7.0f);
  // Eighths of a texel without h1 bit 6; the colour table without h1 bit 1.
  Decoder e;
  Polygon q = tri();
  q.h[1] &= ~0x2u;
  q.h[4] = 0x123u << 8;
  q.vertices[1].u = 40;
  e.r->polygon[0x400 + 0x123] = 0xAABBCC;
  e.decode(model_words({q}));
  EXPECT_FLOAT_EQ(e.scene.opaque.at(1).u, 5.0f);
  EXPECT_EQ(e.scene.opaque[1].colour, 0xFFCCBBAAu);
  EXPECT_EQ(e.scene.opaque[1].texture, 0u);
}

TEST(SceneModel, OtherCarsWindowGlass) {
  // Untextured, translucent level 26, colour word 0x997F7F, on a step-2.x board image.
  for (int step : {0x21, 0x15}) {
    Decoder d;
    d.r->step = step;
    Polygon p = facing({{0.5f, 0.35f, 1.08f}, {0.5f, 0.5f, 1.5f}, {0.5f, 0.2f, 1.5f}}, 0x7F7F99);
    p.normal(-1, 0, 0);
    p.h[6] = 26u << 18;
    d.decode(model_words({p}));
    ASSERT_EQ(d.scene.see_through.size(), 3u);
    const m3::SceneVertex& v = d.scene.see_through[0];
    if (step < 0x20) {
      EXPECT_EQ(v.texture, 0u);
      EXPECT_EQ(v.colour, 0x997F7Fu | (uint32_t(26 * 255 / 32) << 24));
      continue;
    }
    EXPECT_EQ(v.texture, 0x109014u);
    EXPECT_EQ(v.colour, 0x7FFFFFFFu);
    using namespace m3::scene_mode;
    EXPECT_EQ(v.mode, kSeeThrough | kSunLit | kPointLit | 0x998011u);
    EXPECT_NEAR(v.u, 64.0f, 0.05f);  // (z - 1.08) x 70 + 64 with the normal along x
    EXPECT_NEAR(v.v, 64.0f, 0.05f);  // (y - 0.35) x 70 + 64
  }
}

TEST(SceneModel, NodeTextureOffsetHoldsForItsSubtree) {
  for (int step : {0x21, 0x10}) {
    auto r = std::make_unique<m3::Real3D>();
    r->step = step;
    DisplayList dl(*r);
    ViewportSpec v;
    v.scene = 0x1000;
    dl.viewport(0x800000, v);
    Polygon p = tri();
    p.h[6] |= 1u << 10;
    dl.model(0x10000, model_words({p}, true, step));
    const uint32_t offset = 0x8000 | (5u << 7) | 3u | (1u << 14);  // x 5, y 3, flipped sheet
    if (step > 0x14) {
      dl.node(0x1000, NodeSpec{.word2 = offset, .child = model_ptr(0x10000), .sibling = 0x1010});
      dl.node(0x1010, NodeSpec{.child = model_ptr(0x10000)});
    } else {
      dl.words(0x1000, {0, 0, offset, 0, 0, model_ptr(0x10000), 0x1010, 0, 0, 0});
      dl.words(0x1010, {0, 0, 0, 0, 0, model_ptr(0x10000), 0, 0, 0, 0});
    }
    m3::Scene s;
    m3::SceneBuilder b;
    m3::build_scene(s, *r, &b);
    ASSERT_EQ(s.opaque.size(), 6u);
    const uint32_t base = m3::scene_mode::kTextured;
    EXPECT_TRUE(s.opaque[0].mode & base);
    EXPECT_EQ(s.opaque[0].texture, step > 0x14 ? (5u | 3u << 6 | 1u << 20) : 0u) << step;
    EXPECT_EQ(s.opaque[3].texture, 0u);
  }
}

TEST(SceneModel, TextureSizeCodesAboveFiveDropThePolygon) {
  for (uint32_t code : {5u, 6u, 7u}) {
    Decoder d;
    Polygon p = tri();
    p.h[6] |= 1u << 10;
    p.h[3] |= code << 3;
    Polygon q = tri(10, 5);
    q.h[6] |= 1u << 10;
    q.h[3] |= code;
    d.decode(model_words({p, q, tri(10, 9)}));
    EXPECT_EQ(d.scene.opaque.size(), code <= 5 ? 9u : 3u) << code;
    EXPECT_EQ(d.scene.polygons, 3u);
  }
}

TEST(SceneModel, VertexLight) {
  struct Case {
    float nz;          // normal z (the sun comes along -z)
    uint32_t h1, h6;   // extra header bits
    int8_t intensity;  // vertex 0 low byte
    float light;
  };
  const float amb = 0.25f, sun = 0.5f;
  const Case cases[] = {
      {-1, 0, 0, 0, amb + sun},                 // full sun
      {-0.6f, 0, 0, 0, amb + 0.6f * sun},       // partly turned
      {0.0f, 0x10, 0, 0, amb},                  // edge on: no sun
      {-1, 0x20, 0, 127, amb + sun},            // intensity mode: intensity 1
      {-1, 0x20, 0, -50, amb},                  // negative intensity clamps to 0
      {-1, 0, 1u << 16, 0, 1.0f},               // unlit
  };
  for (const Case& c : cases) {
    Decoder d;
    Polygon p = facing({{0, 0, 10}, {1, 0, 10}, {0, 1, 10}});
    p.normal(0, std::sqrt(1 - c.nz * c.nz), c.nz);
    if (c.nz == 0.0f) p.normal(0, 1, 0);
    p.h[1] |= c.h1;
    p.h[6] |= c.h6;
    p.vertices[0].nx = c.intensity;
    d.decode(model_words({p}));
    ASSERT_EQ(d.scene.opaque.size(), 3u);
    EXPECT_NEAR(d.scene.opaque[0].light, c.light, 1e-5) << c.nz << " " << c.h1;
    EXPECT_EQ(d.scene.opaque[0].probe_sun, 1.0f);
  }
  // The light is capped at 1 on a step-2.1 image with the default overbright setting.
  Decoder d;
  d.w.ambient = 0.8f;
  d.decode(model_words({tri()}));
  EXPECT_FLOAT_EQ(d.scene.opaque[0].light, 1.0f);
  EXPECT_FALSE(d.scene.opaque[0].mode & m3::scene_mode::kOverbright);
  // Step 1.5 is overbright: not capped, unlit polygons 1.5.
  Decoder e;
  e.r->step = 0x15;
  e.w.ambient = 0.8f;
  Polygon unlit = tri(10, 5);
  unlit.h[6] |= 1u << 16;
  e.decode(model_words({tri(), unlit}));
  EXPECT_FLOAT_EQ(e.scene.opaque[0].light, 1.3f);
  EXPECT_FLOAT_EQ(e.scene.opaque[3].light, 1.5f);
  EXPECT_TRUE(e.scene.opaque[0].mode & m3::scene_mode::kOverbright);
}

TEST(SceneModel, SmoothShadingUsesVertexNormals) {
  Decoder d;
  Polygon p = tri();
  p.h[1] |= 0x8;
  p.vertices[0].nz = -127;
  p.vertices[1].ny = 127;
  p.vertices[2].nx = 127;
  d.decode(model_words({p}));
  ASSERT_EQ(d.scene.opaque.size(), 3u);
  EXPECT_FLOAT_EQ(d.scene.opaque[0].nz, -1.0f);
  EXPECT_FLOAT_EQ(d.scene.opaque[1].ny, 1.0f);
  EXPECT_FLOAT_EQ(d.scene.opaque[2].nx, 1.0f);
  EXPECT_TRUE(d.scene.opaque[0].mode & m3::scene_mode::kSmooth);
}

TEST(SceneModel, PointLightMasksCoverTheFirst32Lights) {
  Decoder d;
  // 40 lights at the triangle, then one far away as light 5.
  for (int i = 0; i < 40; ++i) {
    const m3::PointLight l{0.3f, 0.3f, 10.0f, 1.0f, 1, 1, 1, 0};
    const float* f = &l.x;
    d.scene.point_lights.insert(d.scene.point_lights.end(), f, f + 8);
  }
  d.scene.point_lights[5 * 8 + 2] = 500.0f;
  d.w.light_first = 0;
  d.w.light_count = 40;
  Polygon unlit = tri(10, 5);
  unlit.h[6] |= 1u << 16;
  d.decode(model_words({tri(), unlit}));
  ASSERT_EQ(d.scene.opaque.size(), 6u);
  EXPECT_EQ(d.scene.opaque[0].light_mask, ~0u & ~(1u << 5));
  EXPECT_EQ(d.scene.opaque[3].light_mask, 0u);
  // The range starts at the viewport's first light.
  d.reset();
  d.w.light_first = 5;
  d.w.light_count = 2;
  d.decode(model_words({tri()}));
  EXPECT_EQ(d.scene.opaque[0].light_mask, 2u);
}

TEST(SceneModel, InstanceKeysAreStableAndToysDiffer) {
  auto key_of = [](uint32_t vp_node, uint32_t priority, uint32_t node, int toy) {
    Decoder d;
    d.w.vp_node = vp_node;
    d.w.vp_priority = priority;
    d.w.node = node;
    d.w.toy = toy;
    d.decode(model_words({tri()}));
    return d.scene.instances.at(0).key;
  };
  const uint64_t k = key_of(0x800000, 1, 0x1234, -1);
  EXPECT_EQ(k, ((1 + 4ull * 0x800000) * 0x9E3779B97F4A7C15ull) ^ ((0x1234ull << 32) | 0x10000));
  EXPECT_EQ(key_of(0x800000, 1, 0x1234, -1), k);
  EXPECT_NE(key_of(0x800000, 1, 0x1234, 0), k);
  EXPECT_NE(key_of(0x800000, 2, 0x1234, -1), k);
  EXPECT_NE(key_of(0x800100, 1, 0x1234, -1), k);
}

TEST(SceneModel, VromModelsAreLittleEndianWords) {
  Decoder d;
  std::vector<uint32_t> words = model_words({tri(), quad(12)});
  std::vector<uint8_t> vrom(0x200000 * 4 + words.size() * 4);
  for (size_t i = 0; i < words.size(); ++i)
    for (int b = 0; b < 4; ++b) vrom[0x200000 * 4 + i * 4 + b] = uint8_t(words[i] >> (8 * b));
  d.r->vrom_data = vrom.data();
  d.r->vrom_words = uint32_t(vrom.size() / 4);
  m3::decode_model(d.w, 0x200000);
  EXPECT_EQ(d.scene.opaque.size(), 9u);
  EXPECT_FLOAT_EQ(d.scene.opaque[5].z, 12.0f);
  EXPECT_EQ(d.scene.instances.at(0).key ^ (0ull * 0x9E3779B97F4A7C15ull), 0x200000u);
}

TEST(SceneModel, CollectModeTakesEveryPolygon) {
  Decoder d;
  std::vector<float> out;
  d.w.collect = &out;
  Polygon back = tri();
  back.normal(0, 0, 1);  // would be culled
  d.decode(model_words({back, quad(12)}));
  ASSERT_EQ(out.size(), 32u);
  EXPECT_TRUE(d.scene.opaque.empty());
  EXPECT_TRUE(d.scene.instances.empty());
  EXPECT_EQ(out[15], 3.0f);
  EXPECT_EQ(out[9] + out[10] + out[11], 0.0f);  // no fourth vertex
  EXPECT_FLOAT_EQ(out[14], 1.0f);
  EXPECT_EQ(out[31], 4.0f);
  EXPECT_FLOAT_EQ(out[16 + 11], 12.0f);
}

TEST(SceneModel, ShapedProbeLight) {
  float s, k;
  m3::shape_probe_light(0.0f, 0.0f, s, k);
  EXPECT_FLOAT_EQ(s, 0.3f);
  EXPECT_FLOAT_EQ(k, 0.35f);
  m3::shape_probe_light(1.0f, 0.75f, s, k);
  EXPECT_FLOAT_EQ(s, 1.0f);
  EXPECT_FLOAT_EQ(k, 1.0f);
  // Light records give each vertex its own factors.
  Decoder d;
  const uint8_t rec[8] = {0, 255, 255, 0, 0, 0, 0, 0};
  d.w.light_records = rec;
  d.w.light_record_count = 1;
  d.decode(model_words({tri(), tri(10, 5)}));
  ASSERT_EQ(d.scene.opaque.size(), 6u);
  EXPECT_FLOAT_EQ(d.scene.opaque[0].probe_sun, 0.3f);
  EXPECT_FLOAT_EQ(d.scene.opaque[0].probe_sky, 1.0f);
  EXPECT_FLOAT_EQ(d.scene.opaque[1].probe_sun, 1.0f);
  EXPECT_FLOAT_EQ(d.scene.opaque[3].probe_sun, 1.0f);  // polygon 1 has no record
}

}  // namespace
