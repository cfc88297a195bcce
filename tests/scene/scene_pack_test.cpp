// A scenery pack in the scene: the range and course-root grafts with their list order,
// hidden node, light records and sample light, the sky column, flame lights and their cache,
// the probe light of the game's models, toy cars and the camera behind the player's toy, and
// the pack maker's walks of single items.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "pack_fixture.h"
#include "scenery/bake.h"
#include "scenery/pack_sampling.h"
#include "scene/frame_record.h"
#include "scene/pack_walks.h"

using namespace scene_test;

namespace {

constexpr uint32_t kA = 0x111111, kB = 0x222222, kC = 0x333333, kD = 0x444444, kE = 0x555555;
constexpr uint32_t kBoard = 0x999999;

// Pack nodes 0x1000 + 0x10 k drawing colour k.
void five_pack_nodes(PackWorld& w) {
  const uint32_t rgb[5] = {kA, kB, kC, kD, kE};
  for (uint32_t k = 0; k < 5; ++k) w.pack_triangle(0x1000 + 0x10 * k, 0x10000 + 0x100 * k, rgb[k]);
}

TEST(ScenePack, RangeGraftDrawsThePickedItemsInListOrder) {
  PackWorld w;
  five_pack_nodes(w);
  w.board_triangle(kGraftNode, 0x10000, kBoard);
  w.viewport(kGraftNode);
  // Sections A, B; objects C, D, E listed at the sample as E, C, D. Section B shares D's node
  // address, so hiding D's node leaves B alone.
  w.items({{0x1000}, {0x1030}}, {{0x1020}, {0x1030}, {0x1040}}, {2, 0, 1});
  w.build();
  EXPECT_EQ(w.colours(), (std::vector<uint32_t>{word_of(kA), word_of(kD), word_of(kE), word_of(kC), word_of(kD)}));
  EXPECT_EQ(w.scene.pack_drawn, 1);
  EXPECT_EQ(w.pack->light_sample, 0);

  w.scene.left_out_node = 0x1030;
  w.build();
  EXPECT_EQ(w.colours(), (std::vector<uint32_t>{word_of(kA), word_of(kD), word_of(kE), word_of(kC)}));

  // The scene's extra objects come after the items, placed by their own matrices.
  w.scene.objects = {{0x1000, {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 6, 0}}};
  w.build();
  ASSERT_EQ(w.colours().size(), 5u);
  EXPECT_EQ(w.colours().back(), word_of(kA));
  EXPECT_FLOAT_EQ(w.scene.opaque.back().x, 5.0f);
  EXPECT_FLOAT_EQ(w.scene.opaque.back().y, 7.0f);  // vertex (0, 1) of the triangle
}

TEST(ScenePack, PackTexturesUseSheetLayersTwoAndThree) {
  PackWorld w;
  Polygon t = tri(10.0f, 0.0f, kA);
  t.h[6] |= 1u << 10;  // textured
  t.h[4] |= 1u << 6;   // sheet 1
  w.pdl.model(0x10000, model_words({t}));
  w.pdl.node(0x1000, NodeSpec{.child = model_ptr(0x10000)});
  w.bdl.model(0x10000, model_words({t}));
  w.bdl.node(0x1100, NodeSpec{.child = model_ptr(0x10000)});
  w.bdl.node(kGraftNode, NodeSpec{.sibling = 0x1100});
  w.viewport(kGraftNode);
  w.items({{0x1000}}, {}, {});
  w.build();
  ASSERT_EQ(w.scene.opaque.size(), 6u);
  EXPECT_EQ((w.scene.opaque[0].texture >> 20) & 3, 3u);  // the pack's sheet 1
  EXPECT_EQ((w.scene.opaque[3].texture >> 20) & 3, 1u);  // the board's sheet 1
}

TEST(ScenePack, CourseRootGraftWalksThePackImageFromItsRoot) {
  PackWorld w;
  w.pack_triangle(0x2000, 0x10000, kA);
  w.pack->course_root = 0x2000;
  w.board_triangle(m3::kCourseRootNode, 0x10000, kBoard, 0x1100);
  w.board_triangle(0x1100, 0x10100, kB);  // the root's sibling is still the board's
  w.viewport(m3::kCourseRootNode);
  w.build();
  EXPECT_EQ(w.colours(), (std::vector<uint32_t>{word_of(kA), word_of(kB)}));
  w.pack->course_root = 0;
  w.build();
  EXPECT_EQ(w.colours(), (std::vector<uint32_t>{word_of(kBoard), word_of(kB)}));
}

TEST(ScenePack, LightRecordsGoToTheItemsPolygonsByNumber) {
  PackWorld w;
  // Item 0: three polygons, the middle one switched off (it still counts); item 1 at node
  // 0x36AF6 never takes records; item 2 one polygon.
  Polygon off = tri(10.0f, 0.0f, kB);
  off.h[0] |= 0x300;
  w.pdl.model(0x10000, model_words({tri(10.0f, 0.0f, kA), off, tri(10.0f, 0.0f, kC)}));
  w.pdl.node(0x1000, NodeSpec{.child = model_ptr(0x10000)});
  w.pack_triangle(0x36AF6, 0x10100, kD);
  w.pack_triangle(0x1020, 0x10200, kE);
  w.board_triangle(kGraftNode, 0x10000, kBoard);
  w.viewport(kGraftNode);
  w.items({{0x1000}, {0x36AF6}, {0x1020}}, {}, {});
  w.pack->light_starts = {0, 3, 4, 5};
  w.pack->light_records.assign(5 * 8, 255);
  for (int v = 0; v < 3; ++v) {
    w.pack->light_records[0 * 8 + 2 * v] = 0;     // record 0: sun 0, sky 255
    w.pack->light_records[2 * 8 + 2 * v + 1] = 0;  // record 2: sun 255, sky 0
    w.pack->light_records[3 * 8 + 2 * v] = 0;      // 0x36AF6's record: never used
    w.pack->light_records[4 * 8 + 2 * v + 1] = 51;
  }
  std::vector<float> records;
  m3::walk_pack_object(*w.pack, 0, records);
  EXPECT_EQ(records.size(), 3u * 16);  // the bake sees every polygon the drawing counts

  w.build();
  ASSERT_EQ(w.colours(), (std::vector<uint32_t>{word_of(kA), word_of(kC), word_of(kD), word_of(kE)}));
  float sun, sky;
  const auto expect = [&](size_t triangle, float s, float k) {
    m3::shape_probe_light(s, k, sun, sky);
    for (size_t v = 3 * triangle; v < 3 * triangle + 3; ++v) {
      EXPECT_FLOAT_EQ(w.scene.opaque[v].probe_sun, sun) << triangle;
      EXPECT_FLOAT_EQ(w.scene.opaque[v].probe_sky, sky) << triangle;
    }
  };
  expect(0, 0.0f, 1.0f);
  expect(1, 1.0f, 0.0f);
  for (size_t v = 6; v < 9; ++v) EXPECT_EQ(w.scene.opaque[v].probe_sun, 1.0f);  // 0x36AF6
  expect(3, 1.0f, 0.2f);

  // With the switch off, or starts of another length, no records are used.
  for (int variant = 0; variant < 2; ++variant) {
    uint8_t saved = m3::scene_baked_light.load();
    if (variant == 0) m3::scene_baked_light.store(0);
    if (variant == 1) w.pack->light_starts.pop_back();
    w.build();
    m3::scene_baked_light.store(saved);
    for (const auto& v : w.scene.opaque) EXPECT_EQ(v.probe_sun, 1.0f) << variant;
  }
}

TEST(ScenePack, SampleLightSetsTheViewportsLightAndSky) {
  PackWorld w;
  w.pack_triangle(0x1000, 0x10000, kA);
  w.items({{0x1000}}, {}, {});
  // The board's see-through unlit polygon beside the graft is dimmed by the sample's sky.
  Polygon glass = tri(10.0f, 0.0f, kB);
  glass.h[6] = (1u << 16) | (16u << 18);  // unlit, half transparent
  w.bdl.model(0x10100, model_words({glass}));
  w.bdl.node(0x1100, NodeSpec{.child = model_ptr(0x10100)});
  w.bdl.node(kGraftNode, NodeSpec{.sibling = 0x1100});
  w.viewport(kGraftNode, 0, kVp, kVp + 0x100);
  w.viewport(0x1100, 3, kVp + 0x100, 0x01000000, kTable + 0x1000);  // priority 3: no pack light
  w.pack_light({0, 0, -2, 0.6f, 0.25f, 0.1f, 0.2f, 0.3f, 500, 0.5f, 0.75f});
  w.pack->probes[13] = 0.5f;
  w.pack->probes[14] = 0.25f;
  w.build();
  ASSERT_EQ(w.scene.viewports.size(), 2u);
  const m3::SceneViewport& v = w.scene.viewports[0];
  EXPECT_FLOAT_EQ(v.sun_z, -1.0f);  // normalised, in view space (identity view base here)
  EXPECT_FLOAT_EQ(v.sun, 0.6f);
  EXPECT_FLOAT_EQ(v.ambient, 0.25f);
  EXPECT_FLOAT_EQ(v.fog_g, 0.2f);
  EXPECT_FLOAT_EQ(v.fog_d, 500.0f);
  EXPECT_FLOAT_EQ(v.fog_a, 0.75f);
  ASSERT_EQ(w.scene.see_through.size(), 6u);
  float sun, sky;
  m3::shape_probe_light(0.5f, 0.25f, sun, sky);
  EXPECT_FLOAT_EQ(w.scene.see_through[0].light, sky);
  EXPECT_FLOAT_EQ(w.scene.see_through[3].light, 1.0f);
  // The pack's own lit triangle faces the camera, the sun shines along -z into it: full sun.
  EXPECT_NEAR(w.scene.opaque[0].light, 0.25f + 0.6f, 1e-6);

  // Without the pack's light flag the viewport keeps the board's light and sky.
  w.pack->pack_light = 0;
  w.build();
  EXPECT_FLOAT_EQ(w.scene.viewports[0].sun, 0.5f);
  EXPECT_FLOAT_EQ(w.scene.see_through[0].light, 1.0f);
}

TEST(ScenePack, SkyColumnFollowsTheCameraHeading) {
  struct Case {
    float col0[3];
    int column;
  };
  // Column 0 of the current matrix gives the heading atan2(z, x); 768 / pi columns a radian
  // the other way round, modulo 512.
  const float nan = std::nanf("");
  const Case cases[] = {{{1, 0, 0}, 0}, {{0, 0, 1}, 128}, {{0, 0, -1}, 384}, {{-1, 0, 0}, 256}, {{nan, 0, nan}, 0}};
  for (const Case& c : cases) {
    PackWorld w;
    w.pack_triangle(0x1000, 0x10000, kA);
    w.items({{0x1000}}, {}, {});
    w.pack->sky.assign(512 * 384, 0);
    // Row-by-row 3 x 3 part whose first column is col0 (a turn about y).
    const float rows[9] = {c.col0[0], 0, -c.col0[2], 0, 1, 0, c.col0[2], 0, c.col0[0]};
    w.bdl.matrix(kTable, 1, rows);
    // A memory-B parent: it turns the graft without passing the range test itself.
    w.bdl.node(0x802100, NodeSpec{.matrix = 1, .child = kGraftNode});
    w.bdl.node(kGraftNode, NodeSpec{});
    w.viewport(0x802100);
    w.build();
    EXPECT_EQ(w.scene.sky_column, c.column) << c.col0[0] << " " << c.col0[2];
  }
  PackWorld w;  // no sky: no column
  w.items({{0x1000}}, {}, {});
  w.bdl.node(kGraftNode, NodeSpec{});
  w.viewport(kGraftNode);
  w.build();
  EXPECT_EQ(w.scene.sky_column, -1);
}

// Two viewports, each with a board node holding a memory-B node at depth 2.
void two_viewports_with_depth_two_nodes(PackWorld& w, uint32_t second_table) {
  const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (uint32_t t : {kTable, second_table}) w.bdl.matrix(t, 1, id, 0, 0, 0);
  w.bdl.model(0x10000, model_words({tri(10.0f, 0.0f, kB)}));
  w.bdl.node(0x802000, NodeSpec{.matrix = 1, .child = model_ptr(0x10000)});
  w.bdl.node(0x1100, NodeSpec{.child = 0x802000});
  w.viewport(0x1100, 0, kVp, kVp + 0x100, kTable);
  w.viewport(0x1100, 1, kVp + 0x100, 0x01000000, second_table);
}

TEST(ScenePack, FlameLightsNearestFirstAndCachedPerMatrix) {
  PackWorld w;
  w.pack_light();
  // Ten places in front of the camera, farther and farther, and one 150 away.
  for (int k = 0; k < 10; ++k) w.pack->flames.insert(w.pack->flames.end(), {0, 0, float(100 - 10 * k)});
  w.pack->flames.insert(w.pack->flames.end(), {0, 150, 0});
  two_viewports_with_depth_two_nodes(w, kTable);
  w.build();
  ASSERT_EQ(w.scene.viewports.size(), 2u);
  ASSERT_EQ(w.scene.point_light_count(), 8u);  // M3_FLAME_MAX's default
  EXPECT_FLOAT_EQ(w.scene.point_lights[2], 10.0f);  // the nearest, place 9, first
  EXPECT_FLOAT_EQ(w.scene.point_lights[8 + 2], 20.0f);
  const float* l = &w.scene.point_lights[0];
  EXPECT_EQ(l[3], 40.0f);
  EXPECT_FLOAT_EQ(l[5], 0.55f * l[4]);
  EXPECT_FLOAT_EQ(l[6], 0.22f * l[4]);
  EXPECT_GT(l[4], 2.5f * 0.6f);
  EXPECT_LT(l[4], 2.5f * 1.0f);
  // The second viewport has the same view matrix: it shares the first one's lights.
  for (const auto& v : w.scene.viewports) {
    EXPECT_EQ(v.light_first, 0u);
    EXPECT_EQ(v.light_count, 8u);
  }

  // Another view matrix for the second viewport: lights of its own.
  PackWorld o;
  o.pack_light();
  o.pack->flames = w.pack->flames;
  two_viewports_with_depth_two_nodes(o, kTable + 0x1000);
  const float rows[9] = {0, 0, -1, 2, 0, 0, 0, 1, 0};
  o.bdl.matrix(kTable + 0x1000, 0, rows);  // matrix 0 stretched: another view base
  o.build();
  ASSERT_EQ(o.scene.viewports.size(), 2u);
  EXPECT_EQ(o.scene.point_light_count(), 16u);
  EXPECT_EQ(o.scene.viewports[1].light_first, 8u);

  // No pack light: no flames.
  w.pack->pack_light = 0;
  w.build();
  EXPECT_EQ(w.scene.point_light_count(), 0u);
}

TEST(ScenePack, FlameMaxZeroGivesAnEmptyRange) {
  setenv("M3_FLAME_MAX", "0", 1);
  PackWorld w;
  w.pack_light();
  w.pack->flames = {0, 0, 10};
  two_viewports_with_depth_two_nodes(w, kTable);
  w.build();
  EXPECT_EQ(w.scene.point_light_count(), 0u);
  ASSERT_EQ(w.scene.viewports.size(), 2u);
  EXPECT_EQ(w.scene.viewports[0].light_count, 0u);
}

TEST(ScenePack, ProbeLightShadesTheGamesModelsNearProbes) {
  PackWorld w;
  w.pack_light();
  float* centre = &w.pack->probes[10];
  centre[0] = 10, centre[1] = 0, centre[2] = 20, centre[3] = 0.5f, centre[4] = 0.25f;
  w.pack->build_probe_grid();
  const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  w.bdl.matrix(kTable, 1, id, 10, 1, 20);   // near the probe
  w.bdl.matrix(kTable, 2, id, 60, 1, 20);   // far from every probe
  w.bdl.model(0x10000, model_words({tri(10.0f, 0.0f, kB)}));
  w.bdl.node(0x802000, NodeSpec{.matrix = 1, .child = model_ptr(0x10000), .sibling = 0x802010});
  w.bdl.node(0x802010, NodeSpec{.matrix = 2, .child = model_ptr(0x10000)});
  w.bdl.node(0x1100, NodeSpec{.child = 0x802000});
  w.viewport(0x1100);
  w.build();
  ASSERT_EQ(w.scene.opaque.size(), 6u);
  float sun, sky;
  m3::shape_probe_light(0.5f, 0.25f, sun, sky);
  EXPECT_FLOAT_EQ(w.scene.opaque[0].probe_sun, sun);
  EXPECT_FLOAT_EQ(w.scene.opaque[0].probe_sky, sky);
  EXPECT_EQ(w.scene.opaque[3].probe_sun, 1.0f);
  EXPECT_EQ(w.scene.opaque[3].probe_sky, 1.0f);
}

// A pack with toy kind 5 of two parts (colours A and C) and kind 240 with one (E).
void toy_parts(PackWorld& w) {
  m3::DomePack& p = *w.pack;
  w.pack_triangle(0x3000, 0x20000, kA);
  w.pack_triangle(0x3010, 0x20100, kC);
  w.pack_triangle(0x3020, 0x20200, kE);
  p.toy_starts.assign(257, 0);
  for (int k = 0; k < 257; ++k) p.toy_starts[size_t(k)] = k <= 5 ? 0 : (k <= 240 ? 2 : 3);
  p.toy_nodes = {0x3000, 0x3010, 0x3020};
  p.toy_matrices.clear();
  for (int i = 0; i < 3; ++i) p.toy_matrices.insert(p.toy_matrices.end(), {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
  p.toy_kind_of_car = {5, 5, 5, 5};
}

// Board car bodies at depth 2: node 0x802000 + 0x10 i at (x_i, 0.16, 20) with matrix i + 1.
void car_bodies(PackWorld& w, const std::vector<float>& xs) {
  const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  w.bdl.model(0x10000, model_words({tri(10.0f, 0.0f, kBoard)}));
  for (size_t i = 0; i < xs.size(); ++i) {
    w.bdl.matrix(kTable, uint32_t(i + 1), id, xs[i], 0.16f, 20);
    w.bdl.node(0x802000 + 0x10 * uint32_t(i),
               NodeSpec{.matrix = uint32_t(i + 1), .child = model_ptr(0x10000),
                        .sibling = i + 1 < xs.size() ? 0x802000 + 0x10 * uint32_t(i + 1) : 0u});
  }
  w.bdl.node(0x1100, NodeSpec{.child = 0x802000});
  w.viewport(0x1100);
}

TEST(ScenePack, ToyCarsReplaceTheGamesCars) {
  PackWorld w;
  toy_parts(w);
  // Slot 0 (the player) at x = 0, slot 1 at x = 5; a third node sits near slot 3's path but is
  // translation-only, so it is left out without a toy.
  car_bodies(w, {0, 5});
  w.bdl.node(0x802010, NodeSpec{.matrix = 2, .child = model_ptr(0x10000), .sibling = 0x802020});
  w.bdl.node(0x802020, NodeSpec{.flags = 0x10, .t = {30, 0.5f, 20}, .child = model_ptr(0x10000)});
  w.scene.toys = {{0, 0, 20, 0, 0, 20}, {5, 0, 20, 5, 0, 20}, {99, 0, 0, 99, 0, 0}, {30, 0, 20, 30, 0, 20}};
  w.build();
  // The player's own car as the board draws it, then car 1's two toy parts.
  EXPECT_EQ(w.colours(), (std::vector<uint32_t>{word_of(kBoard), word_of(kA), word_of(kC)}));
  ASSERT_EQ(w.scene.instances.size(), 3u);
  EXPECT_NE(w.scene.instances[1].key, w.scene.instances[2].key);
  EXPECT_FLOAT_EQ(w.scene.opaque[3].x, 5.0f);  // placed by the body's matrix
  EXPECT_FLOAT_EQ(w.scene.opaque[3].y, 0.16f);
  EXPECT_TRUE(w.builder.kept_toys[1].valid);
  EXPECT_FLOAT_EQ(w.builder.kept_toys[1].matrix[10], 0.16f);  // relative to the car

  // A flipbook kind shows one part a picture, chosen by the player's travel.
  w.pack->toy_kind_flags.assign(256, 0);
  w.pack->toy_kind_flags[5] = 1;
  w.scene.player_path = {{0.7f, 0, 20, 0, 0, 20}};
  w.build();
  EXPECT_EQ(w.colours(), (std::vector<uint32_t>{word_of(kBoard), word_of(kC)}));  // phase 0.7: frame 1
  w.build();
  EXPECT_EQ(w.colours(), (std::vector<uint32_t>{word_of(kBoard), word_of(kA)}));  // phase 1.4: frame 2 % 2
  w.build();
  EXPECT_EQ(w.colours(), (std::vector<uint32_t>{word_of(kBoard), word_of(kC)}));  // phase 2.1: frame 3 % 2
}

TEST(ScenePack, PlayersToyAndTheCameraBehindIt) {
  struct Case {
    bool past_race;
    float dy, dz;
  };
  // The player's toy 8.5 behind the camera (and 0.16 up): kind 5 is 3 high, 6 long.
  const Case cases[] = {{false, 5.84106f, -3.50212f}, {true, 0.092544f, -4.91640f}};
  for (const Case& c : cases) {
    PackWorld w;
    toy_parts(w);
    w.pack->toy_kind_points.assign(768, 0.0f);
    w.pack->toy_kind_points[15] = 1, w.pack->toy_kind_points[16] = 3, w.pack->toy_kind_points[17] = 6;
    car_bodies(w, {0});
    const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    w.bdl.matrix(kTable, 1, id, 0, 0.16f, -8.5f);
    w.bdl.model(0x10100, model_words({tri(10.0f, 0.0f, kD)}));  // a reference in the view
    w.bdl.node(0x1200, NodeSpec{.child = model_ptr(0x10100)});
    w.bdl.node(0x1100, NodeSpec{.child = 0x802000, .sibling = 0x1200});
    w.scene.toys = {{0, 0, -8.5f, 0, 0, -8.5f}};
    w.scene.player_toy_kind = 5;
    w.scene.past_race = c.past_race;
    w.build();
    // The board's car is replaced by the kind's parts; no shift yet.
    ASSERT_EQ(w.colours(), (std::vector<uint32_t>{word_of(kA), word_of(kC), word_of(kD)}));
    const m3::SceneVertex before = w.scene.opaque[6];
    w.build();
    const std::vector<uint32_t> drawn = w.colours();
    const size_t at = size_t(std::find(drawn.begin(), drawn.end(), word_of(kD)) - drawn.begin());
    ASSERT_LT(at, drawn.size());
    const m3::SceneVertex& after = w.scene.opaque[3 * at];
    SCOPED_TRACE(c.past_race);
    EXPECT_NEAR(after.x - before.x, 0.0f, 1e-5);
    EXPECT_NEAR(after.y - before.y, c.dy, 1e-4);
    EXPECT_NEAR(after.z - before.z, c.dz, 1e-4);
    EXPECT_EQ(w.builder.camera_shifted, c.past_race);
  }
}

TEST(ScenePack, WithoutAPlayerKindThePlayersCarIsTheBoards) {
  PackWorld w;
  toy_parts(w);
  car_bodies(w, {0});
  w.scene.toys = {{0, 0, 20, 0, 0, 20}};
  w.build();
  EXPECT_EQ(w.colours(), (std::vector<uint32_t>{word_of(kBoard)}));
  // A kind for the player: its toy, here the graft's racing kind 3 adds one part of kind 240.
  w.scene.player_toy_kind = 3;
  w.scene.graft = 1;
  w.pack->toy_starts.assign(257, 0);
  for (int k = 4; k < 257; ++k) w.pack->toy_starts[size_t(k)] = k <= 240 ? 2 : 3;
  const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  w.bdl.matrix(kTable, 1, id, 0, 0.16f, -8.5f);
  w.scene.toys = {{0, 0, -8.5f, 0, 0, -8.5f}};
  w.build();
  EXPECT_EQ(w.colours(), (std::vector<uint32_t>{word_of(kA), word_of(kC), word_of(kE)}));
}

// M3_PRINT_TOY_NEAR names every memory-B node by the player's car, deeper ones too; below
// depth 2 the node is drawn as the board draws it.
TEST(ScenePack, ToyNearPrintAtAnyDepth) {
  setenv("M3_PRINT_TOY_NEAR", "1", 1);  // read once per process: this test needs its own
  PackWorld w;
  toy_parts(w);
  car_bodies(w, {0});
  w.bdl.node(0x802100, NodeSpec{.child = 0x802000});  // no matrix: the body below is at depth 3
  w.bdl.node(0x1100, NodeSpec{.child = 0x802100});
  w.scene.toys = {{0, 0, 20, 0, 0, 20}};
  w.scene.player_toy_kind = 5;
  testing::internal::CaptureStderr();
  w.build();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("near player: dl 802000 depth 3 at +0.00 +0.16 +0.00 car 0"), std::string::npos) << err;
  EXPECT_EQ(w.colours(), (std::vector<uint32_t>{word_of(kBoard)}));
}

// Recorded, analysed and drawn: a still see-through node of the section range, met at ten
// samples, is a section only and comes out of the pack once per picture. Were it also an
// object entry, the pick would list it as a still object besides its section and the picture
// would blend the same polygon twice. The nodes outside the section ranges are the object
// entries: a loose node becomes the object, one in a track range a track frame (track ranges
// lie outside the section ranges).
TEST(PackRecording, AStillSectionIsDrawnOnceAndTheLooseNodeIsTheObject) {
  PackWorld w;
  m3::DomePack& p = *w.pack;
  p.samples.clear();
  p.visibility.clear();
  Polygon glass = tri(10.0f, 0.0f, kC);
  glass.h[6] = 16u << 18;  // see-through, level 16 of 32
  w.pdl.model(0x20000, model_words({glass}));
  w.pdl.model(0x20100, model_words({tri(12.0f, 0.0f, kD)}));
  w.pdl.node(0x50000, NodeSpec{.child = model_ptr(0x20000), .sibling = 0x30000});
  w.pdl.node(0x30000, NodeSpec{.child = model_ptr(0x20100), .sibling = 0x46454});
  w.pdl.node(0x46454, NodeSpec{.flags = 0x10, .t = {1, 2, 3}});
  const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  w.pdl.matrix(kTable, 1, id, 0, 0, 0);
  w.pdl.node(0x800100, NodeSpec{.matrix = 1, .child = 0x50000});
  ViewportSpec v;
  v.scene = 0x800100;
  w.pdl.viewport(0x800000, v);

  m3::FrameRecord rec;
  rec.sections = {{0x50000, 0x51000}};
  rec.record_moving = true;
  m3::PackSampler sampler;
  m3::SampleRules rules;
  rules.track = {{0x46454, 0x46A13}};
  for (uint64_t f = 0; f < 10; ++f) {
    m3::record_viewport_light(p.real3d, rec);
    ASSERT_TRUE(sampler.sample(rules, rec, nullptr, nullptr, f, p, nullptr));
  }
  sampler.assemble(p);
  sampler.write_visibility(p);
  EXPECT_EQ(p.nodes, (std::vector<uint32_t>{0x50000}));
  EXPECT_EQ(p.moving_nodes, (std::vector<uint32_t>{0x30000}));
  EXPECT_EQ(p.track_nodes, std::vector<uint32_t>(10, 0x46454));
  p.find_moving();

  w.board_triangle(kGraftNode, 0x10000, kBoard);
  w.viewport(kGraftNode);
  w.build();
  EXPECT_EQ(w.scene.see_through.size(), 3u);  // the glass once
  EXPECT_EQ(w.colours(), (std::vector<uint32_t>{word_of(kD)}));  // the loose node; the board's is replaced
}

TEST(PackWalks, ObjectRecordsAreWorldPolygonsWithUnitNormals) {
  PackWorld w;
  Polygon q = quad(10.0f);
  q.normal(0, 0, -0.5f);
  Polygon t = tri(10.0f);
  t.normal(0, 0, 0);
  w.pdl.model(0x10000, model_words({q, t}));
  w.pdl.node(0x1000, NodeSpec{.child = model_ptr(0x10000)});
  w.items({{0x1000, 3, 4, 5}}, {}, {});
  std::vector<float> r = {42};
  m3::walk_pack_object(*w.pack, 0, r);
  ASSERT_EQ(r.size(), 32u);
  const float first[16] = {3, 4, 15, 4, 4, 15, 4, 5, 15, 3, 5, 15, 0, 0, -1, 4};
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(r[size_t(i)], first[i]) << i;
  for (int i = 9; i < 15; ++i) EXPECT_EQ(r[16 + size_t(i)], 0.0f) << i;  // no fourth vertex, no normal
  EXPECT_EQ(r[31], 3.0f);
  m3::walk_pack_object(*w.pack, 7, r);  // no such item
  EXPECT_TRUE(r.empty());
}

TEST(PackWalks, BakeTrianglesLeaveOutMovingBackdropAndPlainSeeThrough) {
  PackWorld w;
  Polygon lit = quad(10.0f), dark = tri(10.0f), see = tri(10.0f), see3 = tri(10.0f);
  dark.h[6] |= 1u << 16;
  see.h[6] = 16u << 18;
  see3.h[6] = (16u << 18) | (1u << 31);
  lit.normal(0, 0, 1);  // facing away: still kept (no culling)
  w.pdl.model(0x10000, model_words({lit, dark, see, see3}));
  for (uint32_t node : {0x1000u, 0x1010u, 0x41700u, 0x4C100u})
    w.pdl.node(node, NodeSpec{.child = model_ptr(0x10000)});
  w.items({{0x1000}, {0x41700}, {0x4C100}}, {{0x1010}}, {0});
  w.pack->animated[3] = 1;
  std::vector<float> tris;
  std::vector<uint8_t> unlit;
  m3::collect_bake_triangles(*w.pack, tris, unlit);
  // Item 0 only: the quad's two triangles (facing away, kept), the unlit triangle, and of the
  // see-through ones only the one with mode bit 3.
  ASSERT_EQ(unlit.size(), 4u);
  EXPECT_EQ(unlit, (std::vector<uint8_t>{0, 0, 1, 0}));
  ASSERT_EQ(tris.size(), 36u);
  EXPECT_FLOAT_EQ(tris[2], 10.0f);
}

TEST(PackWalks, FlamePlacesAreMeansMergedWithinTwoUnits) {
  PackWorld w;
  w.pdl.model(0x10000, model_words({facing({{0, 0, 0}, {3, 0, 0}, {0, 3, 0}})}));
  for (uint32_t node : {0x34C3Eu, 0x34D74u, 0x35008u, 0x1000u})
    w.pdl.node(node, NodeSpec{.child = model_ptr(0x10000)});
  w.items({{0x34C3E, 10, 0, 0}, {0x34D74, 11, 0, 0}, {0x35008, 20, 0, 0}, {0x1000, 40, 0, 0}}, {}, {});
  std::vector<float> places;
  m3::find_flames(*w.pack, places);
  EXPECT_EQ(places, (std::vector<float>{11, 1, 0, 21, 1, 0}));
}

TEST(PackWalks, BakeOfAPackThroughItsWalks) {
  // Ground items under a roof item: the probes and the vertex records see the pack's own
  // geometry; the moving item gets no records but a start.
  PackWorld w;
  const auto flat = [](float half, float y, float ny) {
    Polygon p = facing({{-half, y, -half}, {half, y, -half}, {half, y, half}, {-half, y, half}});
    p.normal(0, ny, 0);
    return p;
  };
  w.pdl.model(0x10000, model_words({flat(500, 0, 1)}));
  w.pdl.model(0x10100, model_words({flat(2, 0, 1)}));
  w.pdl.model(0x10200, model_words({flat(500, 10, -1)}));
  for (uint32_t k = 0; k < 4; ++k) w.pdl.node(0x1000 + 0x10 * k, NodeSpec{.child = model_ptr(0x10000 + 0x100 * (k % 3))});
  w.items({{0x1000}, {0x1010}, {0x1020}}, {{0x1030}}, {0});
  w.pack->animated[3] = 1;
  w.pack->samples = {0, 1, 0, 2, 1, 0};
  w.pack->sample_light.assign(22, 0.0f);
  w.pack->sample_light[1] = w.pack->sample_light[12] = 1.0f;
  std::vector<float> probes;
  std::vector<uint8_t> records;
  std::vector<uint32_t> starts;
  m3::bake_probes(*w.pack, probes, false, &records, &starts);
  ASSERT_EQ(probes.size(), 50u);
  EXPECT_FLOAT_EQ(probes[11], 1.0f);  // centre probe of sample 0: one above the ground,
  EXPECT_EQ(probes[13], 0.0f);        // roofed
  EXPECT_EQ(probes[14], 0.0f);
  EXPECT_EQ(starts, (std::vector<uint32_t>{0, 1, 2, 3, 3}));
  ASSERT_EQ(records.size(), 24u);
  EXPECT_EQ(records[8], 0);     // the small ground quad: sun blocked by the roof
  EXPECT_EQ(records[9], 0);     // and the sky too
  EXPECT_EQ(records[16], 255);  // the roof faces away from the sun
}

}  // namespace
