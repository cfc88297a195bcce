// The synthetic set's board frames as the picture side sees them: the scene the builder
// makes of the display lists (viewports, instances, vertex counts, textures, stable keys,
// rigid motion between frames) and the tile layers the program writes, on both board
// generations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "board/model3.h"
#include "support/temp_dir.h"
#include "synthetic_set/synthetic_set.h"
#include "real3d/real3d.h"
#include "scene/build.h"
#include "tiles/tile_layers.h"
#include "tiles/tile_synth.h"

namespace {

class SyntheticFrame : public testing::TestWithParam<bool> {
 protected:
  test_support::TempDir dir;
  std::unique_ptr<m3::Model3> b;

  void SetUp() override {
    std::string error;
    const synth::Variant v = GetParam() ? synth::step15() : synth::step21();
    const std::string folder = dir / v.set;  // a set's folder carries its name
    ASSERT_TRUE(synth::write_data_folder(folder, v, error)) << error;
    b = std::make_unique<m3::Model3>();
    ASSERT_TRUE(b->load_roms(folder, error)) << error;
    b->reset();
    b->sound_on = 0;
  }
  void TearDown() override { b.reset(); }
  void run(int frames) {
    for (int i = 0; i < frames; ++i) {
      b->run_frame();
      b->audio.clear();
    }
  }
};

TEST_P(SyntheticFrame, SceneCounts) {
  m3::Scene s;
  // The same counts in every frame of a whole turn of the cube.
  for (int f = 0; f < 130; ++f) {
    run(1);
    m3::build_scene(s, b->real3d);
    ASSERT_EQ(s.opaque.size(), size_t(SYNTH_SCENE_OPAQUE)) << "frame " << f;
    ASSERT_EQ(s.see_through.size(), size_t(SYNTH_SCENE_SEE_THROUGH)) << "frame " << f;
    ASSERT_EQ(s.instances.size(), size_t(SYNTH_SCENE_INSTANCES)) << "frame " << f;
  }
  ASSERT_EQ(s.viewports.size(), size_t(SYNTH_SCENE_VIEWPORTS));
  EXPECT_EQ(s.instances.size(), size_t(SYNTH_SCENE_INSTANCES));
  EXPECT_EQ(s.opaque.size(), size_t(SYNTH_SCENE_OPAQUE));
  EXPECT_EQ(s.see_through.size(), size_t(SYNTH_SCENE_SEE_THROUGH));
  EXPECT_EQ(s.polygons, uint32_t(SYNTH_SCENE_POLYGONS));
  EXPECT_EQ(s.models_walked, 4u);
  // Root, list entries, the chosen detail, the ground (its switched-off sibling is not
  // counted) and the mirror's memory-B node.
  EXPECT_EQ(s.nodes_walked, 6u);

  const m3::SceneViewport& main = s.viewports[0];
  EXPECT_EQ(main.priority, 0);
  EXPECT_EQ(main.width, 496.0f);
  EXPECT_EQ(main.height, 384.0f);
  EXPECT_FLOAT_EQ(main.scale_x, 2.0f);
  EXPECT_FLOAT_EQ(main.scale_y, 4.0f / 1.5f);
  EXPECT_EQ(main.opaque_count, 51u);
  EXPECT_EQ(main.see_count, 3u);
  const m3::SceneViewport& mirror = s.viewports[1];
  EXPECT_EQ(mirror.priority, 1);
  EXPECT_EQ(mirror.x, 168.0f);
  EXPECT_EQ(mirror.y, 8.0f);
  EXPECT_EQ(mirror.width, 160.0f);
  EXPECT_EQ(mirror.height, 60.0f);
  EXPECT_EQ(mirror.opaque_first, 51u);
  EXPECT_EQ(mirror.opaque_count, 36u);
  EXPECT_EQ(mirror.see_count, 0u);

  // Walk order: the list is taken last to first (ground, pyramid, cube), then the mirror.
  const uint32_t opaque[4] = {6, 9, 36, 36}, see[4] = {0, 3, 0, 0}, vp[4] = {0, 0, 0, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s.instances[i].opaque_count, opaque[i]) << i;
    EXPECT_EQ(s.instances[i].see_count, see[i]) << i;
    EXPECT_EQ(s.instances[i].viewport, vp[i]) << i;
  }

  // Textures: the ground's VROM texture at (64, 0), 64 x 64, through the node's offset; the
  // cube's queued checkerboard at (0, 0), 32 x 32. No vertex of the model that must not be
  // drawn (red).
  const m3::SceneVertex& ground = s.opaque[0];
  EXPECT_EQ(ground.texture, 2u | 1u << 11 | 1u << 14);
  EXPECT_TRUE(ground.mode & m3::scene_mode::kTextured);
  EXPECT_EQ(ground.colour, 0xFFFFFFFFu);
  const m3::SceneVertex& cube = s.opaque[15];
  EXPECT_EQ(cube.texture, 0u);
  EXPECT_TRUE(cube.mode & m3::scene_mode::kTextured);
  EXPECT_FALSE(s.opaque[6].mode & m3::scene_mode::kTextured);  // the pyramid
  EXPECT_TRUE(s.see_through[0].mode & m3::scene_mode::kSeeThrough);
  EXPECT_EQ(s.see_through[0].colour >> 24, 127u);
  for (const m3::SceneVertex& v : s.opaque) {
    EXPECT_NE(v.colour & 0xFFFFFF, 0x0000FFu);  // 0xFF0000 as the vertex stores it
    EXPECT_LT(v.z, 0.0f);                        // everything in front of the camera
  }
}

// Consecutive frames: the same placements with the same keys, moved rigidly; smoothing
// between them pairs every instance and at t = 0 gives the earlier poses.
TEST_P(SyntheticFrame, FramesMoveRigidly) {
  run(20);
  m3::Scene a, c, mid;
  m3::build_scene(a, b->real3d);
  run(1);
  m3::build_scene(c, b->real3d);
  ASSERT_EQ(a.instances.size(), c.instances.size());
  int moved = 0;
  for (size_t i = 0; i < a.instances.size(); ++i) {
    EXPECT_EQ(a.instances[i].key, c.instances[i].key) << i;
    float d = 0;
    for (int k = 0; k < 12; ++k) d += std::fabs(a.instances[i].matrix[k] - c.instances[i].matrix[k]);
    moved += d > 1e-4f;
  }
  EXPECT_EQ(moved, 4);  // the camera sways, so every placement moves
  ASSERT_TRUE(m3::smooth_scene(a, c, 0.0f, mid));
  ASSERT_EQ(mid.opaque.size(), a.opaque.size());
  for (size_t i = 0; i < a.opaque.size(); ++i) {
    EXPECT_NEAR(mid.opaque[i].x, a.opaque[i].x, 1e-3f) << i;
    EXPECT_NEAR(mid.opaque[i].z, a.opaque[i].z, 1e-3f) << i;
  }
  ASSERT_TRUE(m3::smooth_scene(a, c, 0.5f, mid));
  EXPECT_EQ(mid.instances.size(), a.instances.size());
}

// The program writes the host's synthetic tile frame through the board's tile memories and
// registers: the snapshot equals that frame byte for byte, and both pictures have content.
TEST_P(SyntheticFrame, TileLayersAreTheSyntheticTileFrame) {
  for (int frames : {3, 61}) {
    run(frames);
    const uint32_t frame = b->read32(SYNTH_STATE + SYNTH_S_FRAMES);
    m3::TileLayers got, want;
    got.snapshot(*b);
    m3::synth_tile_frame(want, frame);
    EXPECT_EQ(got.control, want.control);
    EXPECT_EQ(got.scroll[0], want.scroll[0]);
    EXPECT_EQ(got.scroll[1], want.scroll[1]);
    EXPECT_TRUE(got.ram == want.ram) << "frame " << frame;
    EXPECT_TRUE(got.palette == want.palette) << "frame " << frame;
    ASSERT_TRUE(got.vram == want.vram) << "frame " << frame;

    std::vector<uint32_t> back(size_t(m3::kTileWindow) * m3::kTileLines), front(back.size());
    std::vector<uint8_t> lines(m3::kTileLines);
    m3::draw_tile_layers(got.view(), 0, back.data(), m3::kTileWindow, nullptr);
    m3::draw_tile_layers(got.view(), 1, front.data(), m3::kTileWindow, lines.data());
    const auto drawn = [](const std::vector<uint32_t>& p) { return std::count_if(p.begin(), p.end(), [](uint32_t v) { return v != 0; }); };
    EXPECT_EQ(drawn(back), std::ptrdiff_t(back.size()));  // the background fills the screen
    EXPECT_GT(drawn(front), 5000);                        // the HUD box and the text
    EXPECT_LT(drawn(front), std::ptrdiff_t(front.size()) / 4);
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, SyntheticFrame, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Step15" : "Step21"; });

}  // namespace
