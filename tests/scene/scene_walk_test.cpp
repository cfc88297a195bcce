// The display-list walk on small hand-made scenes: viewport chains and records, node flags,
// level-of-detail tables, lists, matrices, hidden ranges, limits and the scene pool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "scene_fixture.h"
#include "real3d/real3d.h"
#include "scene/build.h"
#include "scene/scene_walk.h"

using namespace scene_test;

namespace {

int builds_in_process = 0;

struct World {
  std::unique_ptr<m3::Real3D> r = std::make_unique<m3::Real3D>();
  DisplayList dl{*r};
  m3::Scene scene;
  m3::SceneBuilder builder;

  World() { r->step = 0x21; }
  void build() {
    ++builds_in_process;
    m3::build_scene(scene, *r, &builder);
  }
  // A model of one triangle at polygon memory address a; returns its pointer.
  uint32_t tri_model(uint32_t a, float dx = 0.0f) {
    dl.model(a, model_words({tri(10.0f, dx)}));
    return model_ptr(a);
  }
};

constexpr uint32_t kVp = 0x800000;
constexpr uint32_t kTable = 0x830000;

// The model address in an instance key of viewport node 0x800000, priority 0.
uint32_t model_of(const m3::SceneInstance& in) {
  return uint32_t(in.key ^ ((4ull * kVp) * 0x9E3779B97F4A7C15ull));
}

TEST(SceneWalk, ChainIsTakenLastToFirstAndByPriority) {
  World w;
  // Chain 0x800000 -> 0x800100 -> 0x800200 -> 0x800300; priorities 1, 1, 0, 1.
  const int priority[4] = {1, 1, 0, 1};
  for (uint32_t i = 0; i < 4; ++i) {
    ViewportSpec v;
    v.priority = priority[i];
    v.next = i < 3 ? kVp + 0x100 * (i + 1) : 0x01000000;
    v.table = kTable + 0x1000 * i;
    v.x = float(i);  // tells the records apart
    NodeSpec n;
    n.child = w.tri_model(0x10000 + 0x100 * i);
    w.dl.node(0x1000 + 0x10 * i, n);
    v.scene = 0x1000 + 0x10 * i;
    w.dl.viewport(kVp + 0x100 * i, v);
  }
  w.build();
  ASSERT_EQ(w.scene.viewports.size(), 4u);
  const float order[4] = {2, 3, 1, 0};  // priority 0 first, then the chain's 1s from its end
  for (int i = 0; i < 4; ++i) EXPECT_EQ(w.scene.viewports[i].x, order[i]) << i;
  for (int i = 0; i < 4; ++i) {
    const auto& v = w.scene.viewports[i];
    EXPECT_EQ(v.opaque_first, uint32_t(3 * i));
    EXPECT_EQ(v.opaque_count, 3u);
    EXPECT_EQ(w.scene.instances[i].viewport, uint32_t(i));
  }
}

TEST(SceneWalk, EmptyViewportIsRemovedAndIndicesFollow) {
  World w;
  ViewportSpec a, b, c;
  a.next = kVp + 0x100;
  b.next = kVp + 0x200;
  a.x = 1, b.x = 2, c.x = 3;
  NodeSpec n;
  n.child = w.tri_model(0x10000);
  w.dl.node(0x1000, n);
  a.scene = 0x1000;
  c.scene = 0x1000;
  b.scene = 0x1010;  // a node with no child
  b.table = kTable + 0x1000;
  c.table = kTable + 0x2000;
  w.dl.node(0x1010, NodeSpec{});
  w.dl.viewport(kVp, a);
  w.dl.viewport(kVp + 0x100, b);
  w.dl.viewport(kVp + 0x200, c);
  w.build();
  ASSERT_EQ(w.scene.viewports.size(), 2u);
  EXPECT_EQ(w.scene.viewports[0].x, 3.0f);
  EXPECT_EQ(w.scene.viewports[1].x, 1.0f);
  ASSERT_EQ(w.scene.instances.size(), 2u);
  EXPECT_EQ(w.scene.instances[1].viewport, 1u);
  EXPECT_EQ(w.scene.nodes_walked, 3u);
}

TEST(SceneWalk, ViewportRecord) {
  World w;
  ViewportSpec v;
  v.scene = 0x1000;
  v.x = 10.5f, v.y = 20.25f, v.width = 100, v.height = 50.5f;
  v.light[0] = 0.25f, v.light[1] = 0.5f, v.light[2] = -0.75f;
  v.sun = 3.0f;  // clamped
  v.ambient = 51;
  v.priority = 2;
  w.dl.viewport(kVp, v);
  w.dl.put(kVp + 34, 0x00FF8000);  // fog colour
  w.dl.put(kVp + 35, fbits(-0.5f));
  w.dl.put(kVp + 37, 0x00330000 | 0xFF01);  // a term 0x33, s term -255
  w.dl.put(kVp + 30, (4u << 16) | 0xFFF8);   // spot x = -1, size 2047 / 4 -> 512
  w.dl.put(kVp + 29, (1u << 16) | 16);       // spot y = 2, size 2047
  w.dl.put(kVp + 32, 1u << 13 | 1u << 11);
  w.dl.put(kVp + 33, fbits(4.0f));
  w.dl.put(kVp + 31, fbits(7.0f));
  NodeSpec n;
  n.child = w.tri_model(0x10000);
  w.dl.node(0x1000, n);
  w.build();
  ASSERT_EQ(w.scene.viewports.size(), 1u);
  const m3::SceneViewport& r = w.scene.viewports[0];
  EXPECT_EQ(r.priority, 2);
  EXPECT_FLOAT_EQ(r.x, 10.5f);
  EXPECT_FLOAT_EQ(r.y, 20.25f);
  EXPECT_FLOAT_EQ(r.width, 100.0f);
  EXPECT_FLOAT_EQ(r.height, 50.5f);
  EXPECT_FLOAT_EQ(r.scale_x, 2.0f);      // 4 / (1 + 1)
  EXPECT_FLOAT_EQ(r.scale_y, 4.0f / 1.5f);
  EXPECT_FLOAT_EQ(r.offset_x, 0.0f);
  EXPECT_FLOAT_EQ(r.sun_x, 0.25f);
  EXPECT_FLOAT_EQ(r.sun_y, 0.5f);
  EXPECT_FLOAT_EQ(r.sun_z, -0.75f);
  EXPECT_FLOAT_EQ(r.sun, 1.0f);
  EXPECT_FLOAT_EQ(r.ambient, 51.0f / 255.0f);
  EXPECT_FLOAT_EQ(r.fog_r, 1.0f);
  EXPECT_FLOAT_EQ(r.fog_g, 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(r.fog_b, 0.0f);
  EXPECT_FLOAT_EQ(r.fog_d, 0.5f);
  EXPECT_FLOAT_EQ(r.fog_s, -1.0f);
  EXPECT_FLOAT_EQ(r.fog_a, 0x33 / 255.0f);
  EXPECT_FLOAT_EQ(r.spot_x, -1.0f);
  EXPECT_FLOAT_EQ(r.spot_y, 2.0f);
  EXPECT_FLOAT_EQ(r.spot_size_x, 512.0f);
  EXPECT_FLOAT_EQ(r.spot_size_y, 2047.0f);
  EXPECT_EQ(r.spot_on_a, 1.0f);
  EXPECT_EQ(r.spot_on_b, 0.0f);
  EXPECT_EQ(r.spot_on_c, 1.0f);
  EXPECT_FLOAT_EQ(r.spot_range_scale, 0.25f);
  EXPECT_FLOAT_EQ(r.spot_range_start, 7.0f);
  EXPECT_EQ(r.has_course_root, 0);

  // Fog density of 99999 and more is none; a zero range switches the spots off.
  w.dl.put(kVp + 35, fbits(99999.0f));
  w.dl.put(kVp + 33, 0);
  w.build();
  EXPECT_EQ(w.scene.viewports[0].fog_d, 0.0f);
  EXPECT_EQ(w.scene.viewports[0].spot_range_scale, 0.0f);
  EXPECT_EQ(w.scene.viewports[0].spot_on_a, 0.0f);
}

TEST(SceneWalk, SwitchedOffNodeIsNeitherCountedNorDrawnButItsSiblingsAre) {
  World w;
  ViewportSpec v;
  v.scene = 0x1000;
  w.dl.viewport(kVp, v);
  NodeSpec off, on, stop;
  off.flags = 0x300;
  off.child = w.tri_model(0x10000);
  off.sibling = 0x1010;
  on.child = w.tri_model(0x10100, 5);
  on.sibling = 0x1020;
  stop.flags = 0x300 | 6;  // switched off and no sibling
  stop.child = w.tri_model(0x10200);
  stop.sibling = 0x1030;
  w.dl.node(0x1000, off);
  w.dl.node(0x1010, on);
  w.dl.node(0x1020, stop);
  w.dl.node(0x1030, NodeSpec{.child = w.tri_model(0x10300)});
  w.build();
  EXPECT_EQ(w.scene.nodes_walked, 1u);
  ASSERT_EQ(w.scene.instances.size(), 1u);
  EXPECT_EQ(model_of(w.scene.instances[0]), 0x10100u);
}

TEST(SceneWalk, LevelOfDetailSelection) {
  struct Case {
    uint32_t child_flag;  // bit 24 of the child pointer
    uint32_t e[4];
    uint32_t drawn;  // model address drawn, 0 none
  };
  // Entries 0-2 point at nodes 0x2000..0x2020 (models 0x11000..0x11200), entry 3 at 0x2030.
  const Case cases[] = {
      {0, {0x2000, 0x01002010, 0x01002020, 0x2030}, 0x11100},  // first entry with bit 24
      {0, {0x2000, 0x2010, 0x2020, 0x2030}, 0x11300},          // none: entry 3
      {0, {0x01002000, 0x01002010, 0, 0}, 0x11000},
      {0, {0x2000, 0x2010, 0x2020, 0}, 0},                     // entry 3 is null
      {0x01000000, {0x11200, 0x2010, 0x2020, 0x2030}, 0x11200},  // entry 0 is a model
  };
  for (const Case& c : cases) {
    World w;
    ViewportSpec v;
    v.scene = 0x1000;
    w.dl.viewport(kVp, v);
    for (uint32_t i = 0; i < 4; ++i) w.dl.node(0x2000 + 0x10 * i, NodeSpec{.child = w.tri_model(0x11000 + 0x100 * i)});
    w.dl.words(0x3000, {c.e[0], c.e[1], c.e[2], c.e[3]});
    w.dl.node(0x1000, NodeSpec{.flags = 0x08, .child = c.child_flag | 0x3000});
    w.build();
    if (c.drawn == 0) {
      EXPECT_TRUE(w.scene.instances.empty());
    } else {
      ASSERT_EQ(w.scene.instances.size(), 1u) << std::hex << c.drawn;
      EXPECT_EQ(model_of(w.scene.instances[0]), c.drawn);
    }
  }
}

TEST(SceneWalk, ListTermination) {
  struct Case {
    std::vector<uint32_t> list;
    std::vector<uint32_t> drawn;  // model addresses in walk order
  };
  // Entry k names node 0x2000 + 0x10 k whose model is 0x11000 + 0x100 k.
  const Case cases[] = {
      {{0x2000, 0x2010, 0x2020, 0}, {0x11200, 0x11100, 0x11000}},             // last to first; 0 ends
      {{0x2000, 0x02002010, 0x2020, 0}, {0x11100, 0x11000}},                  // bit 25: last one taken
      {{0x2000, 0, 0x02002010}, {0x11000}},                                   // zero word first
      {{0x2000, 0x01002010, 0x2020}, {0x11000}},                              // top byte ends it
      {{0x2000, 0x800800, 0x2020, 0}, {0x11200, 0x11000}},                    // null entry skipped
  };
  for (const Case& c : cases) {
    World w;
    ViewportSpec v;
    v.scene = list_ptr(0x3000);
    w.dl.viewport(kVp, v);
    for (uint32_t i = 0; i < 3; ++i) w.dl.node(0x2000 + 0x10 * i, NodeSpec{.flags = 6, .child = w.tri_model(0x11000 + 0x100 * i)});
    w.dl.words(0x3000, c.list);
    w.build();
    ASSERT_EQ(w.scene.instances.size(), c.drawn.size());
    for (size_t i = 0; i < c.drawn.size(); ++i) EXPECT_EQ(model_of(w.scene.instances[i]), c.drawn[i]);
  }
}

TEST(SceneWalk, ListsNestThreeDeep) {
  World w;
  ViewportSpec v;
  v.scene = list_ptr(0x3000);
  w.dl.viewport(kVp, v);
  // list 0x3000 -> node 0x2000 (child list 0x3010) -> node 0x2010 (child list 0x3020) ->
  // node 0x2020 (child list 0x3030) -> node 0x2030 with a model: the fourth list is ignored.
  for (uint32_t i = 0; i < 4; ++i) w.dl.words(0x3000 + 0x10 * i, {0x02000000u | (0x2000 + 0x10 * i)});
  w.dl.node(0x2000, NodeSpec{.flags = 6, .child = list_ptr(0x3010)});
  w.dl.node(0x2010, NodeSpec{.flags = 6, .child = list_ptr(0x3020)});
  w.dl.node(0x2020, NodeSpec{.flags = 6, .child = list_ptr(0x3030)});
  w.dl.node(0x2030, NodeSpec{.flags = 6, .child = w.tri_model(0x11300)});
  w.build();
  EXPECT_EQ(w.scene.nodes_walked, 3u);
  EXPECT_TRUE(w.scene.instances.empty());
  // With the third list replaced by the node itself the model is reached.
  w.dl.node(0x2020, NodeSpec{.flags = 6, .child = 0x2030});
  w.build();
  EXPECT_EQ(w.scene.instances.size(), 1u);
}

TEST(SceneWalk, MatricesComposeAndTranslationOnlyIgnoresTheIndex) {
  World w;
  ViewportSpec v;
  v.scene = 0x1000;
  w.dl.viewport(kVp, v);
  const float rot[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};  // 90 degrees about z
  w.dl.matrix(kTable, 1, rot, 1, 2, 3);
  w.dl.translation_matrix(kTable, 2, 100, 200, 300);
  // Node with matrix 1 -> translation-only child (words 4-6 = 10, 0, 0, index 2 ignored).
  NodeSpec child{.flags = 0x10, .matrix = 2, .t = {10, 0, 0}, .child = w.tri_model(0x10000)};
  w.dl.node(0x1010, child);
  w.dl.node(0x1000, NodeSpec{.matrix = 1, .child = 0x1010});
  w.build();
  ASSERT_EQ(w.scene.instances.size(), 1u);
  const float* m = w.scene.instances[0].matrix;
  // Columns: R's columns (0,1,0), (-1,0,0), (0,0,1); translation R (10,0,0) + (1,2,3).
  const float expect[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 1, 12, 3};
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(m[i], expect[i], 1e-6) << i;
  // The vertex (0, 0, 10) of the triangle lands at R (0, 0, 10) + T.
  EXPECT_NEAR(w.scene.opaque[0].x, 1.0f, 1e-5);
  EXPECT_NEAR(w.scene.opaque[0].y, 12.0f, 1e-5);
  EXPECT_NEAR(w.scene.opaque[0].z, 13.0f, 1e-5);

  // Rotation removed (bit 7) keeps each column's length on its own axis.
  const float scaled[9] = {0, -2, 0, 2, 0, 0, 0, 0, 3};
  w.dl.matrix(kTable, 1, scaled, 1, 2, 3);
  w.dl.node(0x1000, NodeSpec{.flags = 0x80, .matrix = 1, .child = model_ptr(0x10000)});
  w.build();
  const float* m2 = w.scene.instances[0].matrix;
  const float expect2[12] = {2, 0, 0, 0, 2, 0, 0, 0, 3, 1, 2, 3};
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(m2[i], expect2[i], 1e-6) << i;
}

TEST(SceneWalk, ViewBaseComesFromMatrixZero) {
  World w;
  ViewportSpec v;
  v.scene = 0x1000;
  w.dl.viewport(kVp, v);
  const float rows[9] = {0, 0, 4, 2, 0, 0, 0, 3, 0};  // diag(M[1][0], M[2][1], -M[0][2]) = (2, 3, -4)
  w.dl.matrix(kTable, 0, rows, 50, 60, 70);
  w.dl.node(0x1000, NodeSpec{.child = w.tri_model(0x10000)});
  w.build();
  ASSERT_EQ(w.scene.instances.size(), 1u);
  const float* m = w.scene.instances[0].matrix;
  EXPECT_FLOAT_EQ(m[0], 2);
  EXPECT_FLOAT_EQ(m[4], 3);
  EXPECT_FLOAT_EQ(m[8], -4);
  EXPECT_FLOAT_EQ(m[9] + m[10] + m[11], 0);  // the entry's translation is dropped
}

TEST(SceneWalk, HiddenSubtreeIsSkippedButItsSiblingWalked) {
  World w;
  ViewportSpec v;
  v.scene = 0x1000;
  w.dl.viewport(kVp, v);
  w.dl.node(0x1000, NodeSpec{.child = 0x1100, .sibling = 0x1010});
  w.dl.node(0x1100, NodeSpec{.child = w.tri_model(0x10000)});
  w.dl.node(0x1010, NodeSpec{.child = w.tri_model(0x10100)});
  w.scene.hidden.push_back({0x1000, 0x1001});
  w.build();
  ASSERT_EQ(w.scene.instances.size(), 1u);
  EXPECT_EQ(model_of(w.scene.instances[0]), 0x10100u);
  EXPECT_EQ(w.scene.nodes_walked, 2u);  // the hidden node itself is counted
  // Inside a subtree that passed the test, nodes are not tested again.
  w.scene.hidden = {{0x1100, 0x1101}};
  w.build();
  EXPECT_EQ(w.scene.instances.size(), 2u);
}

TEST(SceneWalk, NoSiblingFlagAndNodeZeroPointers) {
  World w;
  ViewportSpec v;
  v.scene = 0x1000;
  w.dl.viewport(kVp, v);
  w.dl.node(0x1000, NodeSpec{.flags = 6, .child = w.tri_model(0x10000), .sibling = 0x1010});
  w.dl.node(0x1010, NodeSpec{.child = w.tri_model(0x10100), .sibling = 0x0FFFFFFF});
  w.build();
  EXPECT_EQ(w.scene.instances.size(), 1u);
  w.dl.node(0x1000, NodeSpec{.child = model_ptr(0x10000), .sibling = 0x1010});
  w.build();
  EXPECT_EQ(w.scene.instances.size(), 2u);
  // A sibling that is a model pointer is drawn too.
  w.dl.node(0x1010, NodeSpec{.sibling = model_ptr(0x10100)});
  w.build();
  EXPECT_EQ(w.scene.instances.size(), 2u);
}

TEST(SceneWalk, LongAndSelfLoopingSiblingChains) {
  World w;
  ViewportSpec v;
  v.scene = 0x1000;
  w.dl.viewport(kVp, v);
  // 100,000 nodes in a row, each drawing nothing, the last one a model.
  const uint32_t n = 100000;
  for (uint32_t i = 0; i < n; ++i)
    w.dl.node(0x1000 + 10 * i, NodeSpec{.sibling = i + 1 < n ? 0x1000 + 10 * (i + 1) : 0});
  w.dl.node(0x1000 + 10 * (n - 1), NodeSpec{.child = w.tri_model(0x10000)});
  w.build();
  EXPECT_EQ(w.scene.nodes_walked, n);
  EXPECT_EQ(w.scene.instances.size(), 1u);

  // A node that is its own sibling: walked until the node limit.
  w.dl.node(0x1000, NodeSpec{.child = model_ptr(0x10000), .sibling = 0x1000});
  w.build();
  EXPECT_EQ(w.scene.nodes_walked, m3::kMaxNodesWalked + 1);
  EXPECT_EQ(w.scene.instances.size(), w.scene.nodes_walked);

  // A switched-off node that is its own sibling ends too.
  w.dl.node(0x1000, NodeSpec{.flags = 0x300, .sibling = 0x1000});
  w.build();
  EXPECT_EQ(w.scene.nodes_walked, 0u);

  // A node whose child is itself stops at the depth limit.
  w.dl.node(0x1000, NodeSpec{.child = 0x1000});
  w.build();
  EXPECT_EQ(w.scene.nodes_walked, uint32_t(m3::kMaxNodeDepth + 1));

  // A self-looping viewport chain stops at its depth limit.
  ViewportSpec loop;
  loop.next = kVp;
  loop.scene = 0x1010;
  w.dl.viewport(kVp, loop);
  w.dl.node(0x1010, NodeSpec{.child = w.tri_model(0x10000)});
  w.build();
  EXPECT_EQ(w.scene.viewports.size(), size_t(m3::kMaxChainDepth + 1));
}

TEST(SceneWalk, RecordsOutsideTheMemoryAreAbsent) {
  World w;
  ViewportSpec v;
  v.scene = 0x1000;
  w.dl.viewport(kVp, v);
  // A node whose ten words would pass the end of memory A, a child model beyond polygon
  // memory, a matrix index past memory B's end.
  w.dl.node(0x1000, NodeSpec{.matrix = 0xFFF, .child = 0xFFFFF8, .sibling = 0x1010});
  w.dl.node(0x1010, NodeSpec{.child = model_ptr(0xFFFFFF), .sibling = 0x0FFFF8});
  w.dl.put(kVp + 22, 0x83FFF0);
  w.build();
  EXPECT_EQ(w.scene.nodes_walked, 2u);
  EXPECT_TRUE(w.scene.viewports.empty());
  EXPECT_EQ(w.scene.models_walked, 1u);
}

TEST(SceneWalk, OldStepNodesSitTwoWordsLower) {
  World w;
  w.r->step = 0x10;
  ViewportSpec v;
  v.scene = 0x1000;
  w.dl.viewport(kVp, v);
  w.dl.model(0x10000, model_words({tri()}, true, 0x10));
  w.dl.translation_matrix(kTable, 1, 5, 6, 7);
  // Words 1, 3-6 of a step 1.0 node: matrix index, translation, child, sibling.
  w.dl.words(0x1000, {0, 1, 0, 0, 0, model_ptr(0x10000), 0, 0, 0, 0});
  w.build();
  ASSERT_EQ(w.scene.instances.size(), 1u);
  EXPECT_FLOAT_EQ(w.scene.instances[0].matrix[9], 5.0f);
  EXPECT_NEAR(w.scene.opaque[0].z, 7.0f + 10.0f, 1e-4);  // scaled by 2^-7 as written
}

TEST(SceneWalk, ReusedSceneLosesItsOldOutputsAndBuildsRepeat) {
  World w;
  ViewportSpec v;
  v.scene = 0x1000;
  w.dl.viewport(kVp, v);
  w.dl.node(0x1000, NodeSpec{.child = w.tri_model(0x10000)});
  w.scene.frame = 77;
  w.scene.hidden = {{0x5000, 0x5001}};
  w.build();
  const auto first = w.scene.opaque;
  const uint64_t key = w.scene.instances.at(0).key;
  w.build();
  EXPECT_EQ(w.scene.opaque.size(), first.size());
  EXPECT_EQ(w.scene.instances.size(), 1u);
  EXPECT_EQ(w.scene.instances[0].key, key);  // stable from picture to picture
  EXPECT_EQ(w.scene.frame, 77u);             // inputs stay
  EXPECT_EQ(w.scene.sky_column, -1);
  EXPECT_EQ(w.builder.picture, 2u);
}

TEST(SceneWalk, OnlyViewportZeroKeepsTheFirstWithVertices) {
  if (builds_in_process) GTEST_SKIP() << "reads M3_ONLY_VP once per process: run it in its own process";
  setenv("M3_ONLY_VP", "0", 1);
  World w;
  ViewportSpec a, b, c;
  a.next = kVp + 0x100;
  b.next = kVp + 0x200;
  a.x = 1, b.x = 2, c.x = 3;
  a.scene = 0x1000, b.scene = 0x1010, c.scene = 0x1000;
  b.table = kTable + 0x1000;
  c.table = kTable + 0x2000;
  w.dl.node(0x1000, NodeSpec{.child = w.tri_model(0x10000)});
  w.dl.node(0x1010, NodeSpec{});
  w.dl.viewport(kVp, a);
  w.dl.viewport(kVp + 0x100, b);
  w.dl.viewport(kVp + 0x200, c);
  w.build();
  ASSERT_EQ(w.scene.viewports.size(), 1u);
  EXPECT_EQ(w.scene.viewports[0].x, 3.0f);  // the chain's last viewport is walked first
  EXPECT_EQ(w.scene.opaque.size(), 3u);
  EXPECT_EQ(w.scene.instances.size(), 1u);
}

TEST(SceneWalk, CourseRootIsMarkedOnTheBoardImage) {
  World w;
  ViewportSpec v;
  v.scene = m3::kCourseRootNode;
  w.dl.viewport(kVp, v);
  w.dl.node(m3::kCourseRootNode, NodeSpec{.child = w.tri_model(0x10000)});
  w.build();
  ASSERT_EQ(w.scene.viewports.size(), 1u);
  EXPECT_EQ(w.scene.viewports[0].has_course_root, 1);
}

TEST(SceneWalk, BuildersKeepTheirOwnPictureCounters) {
  World w;
  m3::SceneBuilder other;
  w.build();
  w.build();
  m3::build_scene(w.scene, *w.r, &other);
  EXPECT_EQ(w.builder.picture, 2u);
  EXPECT_EQ(other.picture, 1u);
}

TEST(SceneWalk, PlayersCarShadowIsDrawnWhenTheGameStopsDrawingIt) {
  World w;
  ViewportSpec v;
  v.scene = 0x1000;
  w.dl.viewport(kVp, v);
  // Depth 1: a node holding the car's memory-B nodes at depth 2: the game's flattened
  // shadow (column 1 scaled by 0.1) and the body; both at the player's position.
  const float flat[9] = {1, 0, 0, 0, 0.1f, 0, 0, 0, 1};
  const float body[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  w.dl.matrix(kTable, 1, flat, 10, 0, 20);
  w.dl.matrix(kTable, 2, body, 10, 0, 20);
  std::vector<Polygon> quads;
  for (int i = 0; i < 100; ++i) quads.push_back(facing({{0, 0, 10}, {1, 0, 10}, {1, 1, 10}, {0, 1, 10}}));
  w.dl.model(0x20000, model_words(quads));  // 600 vertices
  w.dl.node(0x1100, NodeSpec{.child = w.tri_model(0x10000)});  // the shadow's own tree
  w.dl.node(0x1200, NodeSpec{.child = model_ptr(0x20000)});
  w.dl.node(0x802000, NodeSpec{.matrix = 1, .child = 0x1100, .sibling = 0x802010});
  w.dl.node(0x802010, NodeSpec{.matrix = 2, .child = 0x1200});
  w.dl.node(0x1000, NodeSpec{.child = 0x802000});
  w.scene.player_path = {{10, 0, 20, 10, 0, 20}};
  const uint8_t saved = m3::scene_car_shadow.exchange(1);

  w.build();  // the game draws its shadow: nothing extra
  EXPECT_EQ(w.scene.opaque.size(), 603u);
  w.dl.node(0x1000, NodeSpec{.child = 0x802010});
  w.build();  // shadow gone: the remembered one is drawn under the body, flattened
  ASSERT_EQ(w.scene.opaque.size(), 603u);
  ASSERT_EQ(w.scene.instances.size(), 2u);
  EXPECT_NEAR(w.scene.opaque[600 + 2].y, 0.1f, 1e-5);  // vertex (0, 1, 10) of the triangle
  w.scene.player_path[0].x = 50;  // another car's body: no shadow
  w.scene.player_path[0].last_x = 50;
  w.build();
  EXPECT_EQ(w.scene.opaque.size(), 600u);
  m3::scene_car_shadow.store(0);
  w.scene.player_path[0].x = w.scene.player_path[0].last_x = 10;
  w.build();
  EXPECT_EQ(w.scene.opaque.size(), 600u);
  m3::scene_car_shadow.store(saved);
}

TEST(SceneWalk, ConcurrentBuildsKeepTheirOwnState) {
  // Two threads build from one image at once, each with its calling thread's own builder.
  World w;
  ViewportSpec v;
  v.scene = 0x1000;
  w.dl.viewport(kVp, v);
  for (uint32_t i = 0; i < 50; ++i)
    w.dl.node(0x1000 + 10 * i, NodeSpec{.child = w.tri_model(0x10000 + 0x40 * i, float(i)), .sibling = i < 49 ? 0x1000 + 10 * (i + 1) : 0});
  w.build();
  const size_t expect = w.scene.opaque.size();
  bool same[2] = {true, true};
  auto run = [&](int k) {
    m3::Scene s;
    for (int i = 0; i < 50; ++i) {
      m3::build_scene(s, *w.r);
      same[k] = same[k] && s.opaque.size() == expect && s.instances.size() == 50;
    }
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  EXPECT_TRUE(same[0]);
  EXPECT_TRUE(same[1]);
}

}  // namespace
