// The walk over random Real3D memories: it must end, stay inside the memories and leave a
// scene whose ranges hold the invariants. A short fixed-seed run here; M3_SCENE_FUZZ_RUNS
// asks for more (the sanitizer build runs a longer one).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "plat/env.h"
#include "real3d/real3d.h"
#include "scene/build.h"
#include "scene/scene_walk.h"

namespace {

// Only these leading parts of the memories are filled, which keeps them small enough for random
// pointers to land on filled words often.
constexpr uint32_t kAWords = 0x8000, kBWords = 0x2000, kPolyWords = 0x8000, kVromWords = 0x4000;

// Nine of twelve draws give a word with a plausible form, so noise still forms links the walk can
// follow; the rest are raw bits.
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
      // Hundredths from -100 to 100: a remainder of 0 gives -100 and 20000 gives 100.
      const float f = float(int32_t(r % 20001) - 10000) / 100.0f;
      uint32_t w;
      std::memcpy(&w, &f, 4);
      return w;
    }
    case 8: return r & 0x3FF;                               // small flags and indices
    default: return r;
  }
}

// Viewports must tile both vertex arrays in order, without gaps or overlap, and instances must lie
// inside their viewport's ranges. A failed ASSERT leaves only this function, so the caller has to
// test for it.
void check_invariants(const m3::Scene& s) {
  uint32_t opaque = 0, see = 0;
  for (const m3::SceneViewport& v : s.viewports) {
    ASSERT_EQ(v.opaque_first, opaque);
    ASSERT_EQ(v.see_first, see);
    ASSERT_EQ(v.opaque_count % 3, 0u);
    ASSERT_EQ(v.see_count % 3, 0u);
    ASSERT_GT(v.opaque_count + v.see_count, 0u);
    // Light ranges are only bounded; unlike the vertex ranges they need not follow one another.
    ASSERT_LE(size_t(v.light_first) + v.light_count, s.point_light_count());
    opaque += v.opaque_count;
    see += v.see_count;
  }
  // With the running sums above, this proves that no vertex lies outside a viewport.
  ASSERT_EQ(opaque, s.opaque.size());
  ASSERT_EQ(see, s.see_through.size());
  for (const m3::SceneInstance& in : s.instances) {
    ASSERT_LT(in.viewport, s.viewports.size());
    const m3::SceneViewport& v = s.viewports[in.viewport];
    ASSERT_GE(in.opaque_first, v.opaque_first);
    ASSERT_LE(in.opaque_first + in.opaque_count, v.opaque_first + v.opaque_count);
    ASSERT_GE(in.see_first, v.see_first);
    ASSERT_LE(in.see_first + in.see_count, v.see_first + v.see_count);
    ASSERT_EQ(in.opaque_count % 3, 0u);
    ASSERT_EQ(in.see_count % 3, 0u);
    ASSERT_GT(in.opaque_count + in.see_count, 0u);
    ASSERT_EQ(in.reserved, 0u);
  }
  // The counter may end one past the limit.
  ASSERT_LE(s.nodes_walked, m3::kMaxNodesWalked + 1);
}

float rand_float(std::mt19937& rng, float lo, float hi) {
  return lo + (hi - lo) * float(rng() % 100001) / 100000.0f;
}

uint32_t fword(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

// Regions must not overlap: 1500 nodes of 10 words end at 0x4A98, below kLists; 100 lists of 16
// words end at 0x6640, below kLods; its 400 words end at 0x7190, inside kAWords.
constexpr uint32_t kNodes = 0x1000, kNodeCount = 1500, kLists = 0x6000, kListCount = 100, kLods = 0x7000;
constexpr uint32_t kModels = 0x1000, kModelCount = 150, kTable = 0x801000;

// Any node may link to any other, itself included, so loops occur and the walk must still end.
uint32_t random_node(std::mt19937& rng) { return kNodes + 10 * (rng() % kNodeCount); }
uint32_t random_model(std::mt19937& rng) { return 0x01000000 | (kModels + 64 * (rng() % kModelCount)); }

// Display lists that mostly hold together: viewport chains, trees of nodes with matrices,
// lists, level-of-detail tables and models with random header bits; then a share of the
// words is overwritten with random ones.
void fill_structured(m3::Real3D& r, std::mt19937& rng) {
  // Polygon memory is not cleared, so words of earlier runs stay between the new models.
  std::fill(r.culling_a.begin(), r.culling_a.begin() + kAWords, 0);
  std::fill(r.culling_b.begin(), r.culling_b.begin() + kBWords, 0);
  const uint32_t chain = 1 + rng() % 4;
  for (uint32_t v = 0; v < chain; ++v) {
    uint32_t* n = &r.culling_b[0x100 * v];
    n[0] = uint32_t(rng() % 4) << 3;
    // Viewports lie 0x100 words apart. In a chain of two, the first points to 0x800100 and the
    // second holds the end word.
    n[1] = v + 1 < chain ? 0x800000 | (0x100 * (v + 1)) : 0x01000000;
    n[2] = rng() % 4 ? random_node(rng) : 0x04000000 | (kLists + 16 * (rng() % kListCount));
    for (int k = 4; k < 8; ++k) n[k] = fword(rand_float(rng, -1, 1));
    for (int k = 12; k < 20; ++k) n[k] = fword(rand_float(rng, -2, 2));
    n[20] = rng();
    n[22] = kTable;
    n[26] = rng();
    for (int k = 29; k < 38; ++k) n[k] = rng() % 2 ? rng() : fword(rand_float(rng, -5, 5));
  }
  // Fills 64 matrices of 12 words, matching the index range 0 to 63 given to nodes; the mask drops
  // the memory-B bit to get an array index.
  for (uint32_t i = 0; i < 64 * 12; ++i) r.culling_b[(kTable & 0x7FFFFF) + i] = fword(rand_float(rng, -2, 2));
  for (uint32_t i = 0; i < kNodeCount; ++i) {
    uint32_t* n = &r.culling_a[kNodes + 10 * i];
    static const uint32_t flags[] = {0, 0, 0, 6, 0x08, 0x10, 0x80, 0x300, 0x306, 0x16};
    n[0] = flags[rng() % 10];
    n[2] = rng() % 4 ? 0 : rng();
    n[3] = rng() % 64;
    for (int k = 4; k < 7; ++k) n[k] = fword(rand_float(rng, -50, 50));
    const uint32_t pick = rng() % 6;
    // Nodes with this flag must point at a level-of-detail table instead of a node, model or list.
    if (n[0] & 0x08)
      n[7] = (rng() % 2 ? 0x01000000 : 0) | (kLods + 4 * (rng() % 100));
    else
      n[7] = pick < 2 ? random_node(rng) : pick < 4 ? random_model(rng) : pick == 4 ? 0x04000000 | (kLists + 16 * (rng() % kListCount)) : 0;
    n[8] = rng() % 3 ? random_node(rng) : rng() % 2 ? random_model(rng) : 0;
  }
  for (uint32_t i = 0; i < kListCount; ++i) {
    uint32_t* l = &r.culling_a[kLists + 16 * i];
    const uint32_t len = 1 + rng() % 8;
    for (uint32_t k = 0; k < len; ++k) l[k] = random_node(rng);
    // Half of the lists get no end mark and run on into the zero words after them, since at most 8
    // of the 16 slots are used.
    if (rng() % 2) l[len - 1] |= 0x02000000;
  }
  for (uint32_t i = 0; i < 400; ++i) {
    const uint32_t pick = rng() % 3;
    r.culling_a[kLods + i] = pick == 0 ? random_node(rng) | 0x01000000 : pick == 1 ? random_node(rng) : random_model(rng) & 0xFFFFFF;
  }
  for (uint32_t m = 0; m < kModelCount; ++m) {
    uint32_t* w = &r.polygon[kModels + 64 * m];
    uint32_t at = 0;
    const uint32_t polys = 1 + rng() % 4;
    // Reserves room for the largest polygon, 7 header words and 4 vertices of 4 words. Two full
    // quads take 46 words, so a third polygon is dropped; the end flag goes with the last planned
    // one, and such a model runs on past its slot.
    for (uint32_t p = 0; p < polys && at + 7 + 16 <= 64; ++p) {
      uint32_t h[7];
      const bool quad = rng() % 2;
      h[0] = (quad ? 0x40 : 0) | (p ? rng() % 16 : 0) | (rng() % 8 == 0 ? 0x200 : 0) | (rng() % 16 == 0 ? 0x300 : 0) |
             (rng() % 2 ? 0x80 : 0) | (rng() << 26);
      h[1] = (rng() & 0xFFFFFF00) | (rng() & 0x7A) | (p + 1 == polys ? 4 : 0);
      h[2] = (rng() & 0xFFFFFF00) | (rng() & 3);
      h[3] = (rng() & 0xFFFFFF00) | (rng() & 0xFF);
      h[4] = rng();
      h[5] = rng();
      h[6] = rng() | 0x800000;
      if (rng() % 3 == 0) h[6] &= ~0x800000u;
      for (int k = 0; k < 7; ++k) w[at++] = h[k];
      // The low four header bits each mark a reused vertex, and only the others are stored: a quad
      // with three bits set is followed by one vertex, a triangle with four by none.
      int reused = 0;
      for (int j = 0; j < 4; ++j) reused += (h[0] >> j) & 1;
      const int n = quad ? 4 : 3;
      for (int v = reused; v < n; ++v)
        for (int k = 0; k < 4; ++k) w[at++] = rng();
    }
  }
  // Damage: a share of the words overwritten.
  const uint32_t damage = rng() % 400;
  for (uint32_t i = 0; i < damage; ++i) {
    switch (rng() % 3) {
      case 0: r.culling_a[rng() % kAWords] = random_word(rng); break;
      case 1: r.culling_b[rng() % kBWords] = random_word(rng); break;
      default: r.polygon[rng() % kPolyWords] = random_word(rng); break;
    }
  }
}

TEST(SceneFuzz, RandomMemories) {
  const int64_t runs = plat::env_int("M3_SCENE_FUZZ_RUNS", 60);
  std::mt19937 rng(12345);
  auto r = std::make_unique<m3::Real3D>();
  // Covers word addresses from 0, so that VROM models, which start at 0x100000, index it directly;
  // only the words from there on get random bytes.
  std::vector<uint8_t> vrom(size_t(0x100000 + kVromWords) * 4);
  r->vrom_data = vrom.data();
  r->vrom_words = uint32_t(vrom.size() / 4);
  m3::Scene scene, previous;
  m3::SceneBuilder builder;
  const int steps[4] = {0x10, 0x15, 0x20, 0x21};
  size_t drawn = 0;
  for (int64_t run = 0; run < runs; ++run) {
    r->step = steps[run % 4];
    // Every fourth run is noise at step 0x21; the three between are structured, at steps 0x10,
    // 0x15 and 0x20.
    if (run % 4 == 3) {
      // Plain noise.
      for (uint32_t i = 0; i < kAWords; ++i) r->culling_a[i] = random_word(rng);
      for (uint32_t i = 0; i < kBWords; ++i) r->culling_b[i] = random_word(rng);
      for (uint32_t i = 0; i < kPolyWords; ++i) r->polygon[i] = rng() % 3 ? rng() : random_word(rng);
      // The first viewport gets a usable start and next word, or most noise runs would go astray
      // at once.
      r->culling_b[0] = uint32_t(rng() % 4) << 3;
      r->culling_b[1] = rng() % 2 ? 0x01000000 : 0x800000 | (rng() % kBWords);
    } else {
      fill_structured(*r, rng);
    }
    for (size_t i = 0x100000 * 4; i < vrom.size(); ++i) vrom[i] = uint8_t(rng());
    scene.hidden.clear();
    // Hides the first quarter of the nodes, 375 of 1500.
    if (run % 5 == 0) scene.hidden.push_back({kNodes, kNodes + 10 * kNodeCount / 4});
    // Scene and builder are reused between runs, so anything left over from the last memories
    // would show up in the checks.
    m3::build_scene(scene, *r, &builder);
    check_invariants(scene);
    if (HasFatalFailure()) return;
    drawn += scene.instances.size();
    m3::Scene out;
    // Blends unrelated scenes, with an empty previous one on the first run, and then a scene with
    // itself; the results are not inspected.
    m3::smooth_scene(previous, scene, 0.5f, out);
    m3::smooth_scene(scene, scene, 0.5f, out);
    previous = scene;
  }
  RecordProperty("instances", int(drawn));
  // The default 60 runs need more than 60 instances in total. A run count of 0 fails here, as
  // nothing is drawn.
  EXPECT_GT(drawn, size_t(runs));  // the structured memories do draw
}

}  // namespace
