// The walk over random Real3D memories: it must end, stay inside the memories and leave a
// scene whose ranges hold the invariants. A short fixed-seed run here; M3_SCENE_FUZZ_RUNS
// asks for more (the sanitizer build runs a longer one).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "plat/env.h"
#include "video/real3d.h"
#include "video/scene.h"
#include "video/scene_walk.h"

namespace {

// Sizes in 32-bit words. The random links are reduced modulo these, so many of them land inside
// the filled memories.
constexpr uint32_t kAWords = 0x8000, kBWords = 0x2000, kPolyWords = 0x8000, kVromWords = 0x4000;

// Makes words that often look like links, since purely random bits would seldom lead the walk
// anywhere. Each numbered case has one chance in twelve, and the default takes the other three, so
// a quarter of the words are raw bits.
uint32_t random_word(std::mt19937& rng) {
  const uint32_t r = rng();
  switch (rng() % 12) {
    case 0: return 0;
    case 1: return r % kAWords;                             // memory-A node
    case 2: return 0x800000 | (r % kBWords);                // memory-B node
    case 3: return 0x01000000 | (r % kPolyWords);           // model
    case 4: return 0x01000000 | (0x100000 + r % kVromWords);  // VROM model
    case 5: return 0x04000000 | (r % kAWords);              // list
    case 6: return 0x02000000 | (r % kAWords);              // last list entry
    case 7: {
      // A float from -100.00 to 100.00 in steps of 0.01, stored by its bit pattern.
      const float f = float(int32_t(r % 20001) - 10000) / 100.0f;
      uint32_t w;
      std::memcpy(&w, &f, 4);
      return w;
    }
    case 8: return r & 0x3FF;                               // small flags and indices
    default: return r;
  }
}

// Returns void because the ASSERT macros need it. A failure leaves only this function, so the
// caller has to test for it.
void check_invariants(const m3::Scene& s) {
  uint32_t opaque = 0, see = 0;
  for (const m3::SceneViewport& v : s.viewports) {
    // Viewports must lie end to end in both vertex lists. If the first holds 6 opaque vertices,
    // the second has to start at 6, and the totals must match the list sizes. Counts are whole
    // triangles.
    ASSERT_EQ(v.opaque_first, opaque);
    ASSERT_EQ(v.see_first, see);
    ASSERT_EQ(v.opaque_count % 3, 0u);
    ASSERT_EQ(v.see_count % 3, 0u);
    ASSERT_GT(v.opaque_count + v.see_count, 0u);
    ASSERT_LE(size_t(v.light_first) + v.light_count, s.point_light_count());
    opaque += v.opaque_count;
    see += v.see_count;
  }
  ASSERT_EQ(opaque, s.opaque.size());
  ASSERT_EQ(see, s.see_through.size());
  for (const m3::SceneInstance& in : s.instances) {
    ASSERT_LT(in.viewport, s.viewports.size());
    const m3::SceneViewport& v = s.viewports[in.viewport];
    // An instance's triangles must stay within the ranges of its own viewport.
    ASSERT_GE(in.opaque_first, v.opaque_first);
    ASSERT_LE(in.opaque_first + in.opaque_count, v.opaque_first + v.opaque_count);
    ASSERT_GE(in.see_first, v.see_first);
    ASSERT_LE(in.see_first + in.see_count, v.see_first + v.see_count);
    ASSERT_EQ(in.opaque_count % 3, 0u);
    ASSERT_EQ(in.see_count % 3, 0u);
    ASSERT_GT(in.opaque_count + in.see_count, 0u);
    ASSERT_EQ(in.reserved, 0u);
  }
  // This bound must hold even when random links form a loop.
  ASSERT_LE(s.nodes_walked, m3::kMaxNodesWalked + 1);
}

TEST(SceneFuzz, RandomMemories) {
  const int64_t runs = plat::env_int("M3_SCENE_FUZZ_RUNS", 40);
  std::mt19937 rng(12345);
  auto r = std::make_unique<m3::Real3D>();
  // Only the last kVromWords words are filled with random bytes; everything below word 0x100000
  // stays zero. Real3D is given a bare pointer, so the vector must not be resized afterwards.
  std::vector<uint8_t> vrom(size_t(0x100000 + kVromWords) * 4);
  r->vrom_data = vrom.data();
  r->vrom_words = uint32_t(vrom.size() / 4);
  // The scenes and the builder are reused across runs, so state left over from one run is
  // exercised by the next.
  m3::Scene scene, previous;
  m3::SceneBuilder builder;
  const int steps[4] = {0x10, 0x15, 0x20, 0x21};
  size_t drawn = 0;
  for (int64_t run = 0; run < runs; ++run) {
    r->step = steps[run % 4];
    for (uint32_t i = 0; i < kAWords; ++i) r->culling_a[i] = random_word(rng);
    for (uint32_t i = 0; i < kBWords; ++i) r->culling_b[i] = random_word(rng);
    for (uint32_t i = 0; i < kPolyWords; ++i) r->polygon[i] = rng() % 3 ? rng() : random_word(rng);
    for (size_t i = 0x100000 * 4; i < vrom.size(); ++i) vrom[i] = uint8_t(rng());
    // Viewport at 0x800000 with a short chain, and real-looking starts in a few places.
    r->culling_b[0] = uint32_t(rng() % 4) << 3;
    r->culling_b[1] = rng() % 2 ? 0x01000000 : 0x800000 | (rng() % kBWords);
    scene.hidden.clear();
    // Every fifth run hides a range. As the steps repeat every four runs, 20 runs pair hiding with
    // each step.
    if (run % 5 == 0) scene.hidden.push_back({0, kAWords / 2});
    m3::build_scene(scene, *r, &builder);
    check_invariants(scene);
    // Stops at the first broken scene instead of repeating the failure in later runs.
    if (HasFatalFailure()) return;
    drawn += scene.instances.size();
    m3::Scene out;
    // Nothing is asserted about the result; the call only has to survive two unrelated scenes. On
    // the first run the previous one is empty.
    m3::smooth_scene(previous, scene, 0.5f, out);
    previous = scene;
  }
  RecordProperty("instances", int(drawn));
}

}  // namespace
