// The light bake over hand-made scenes: the tree against a brute-force loop, scenes with
// known light, the probe rules, smoothing, the vertex records and independence from the
// worker count.
#include "scenery/bake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>

#include "support/dome_pack_fixture.h"

namespace {

using m3::bake::Source;
using m3::bake::Tree;

struct Scene {
  std::vector<float> tris;
  std::vector<uint8_t> unlit;
  std::vector<float> samples;
  std::vector<float> light;               // 11 floats per sample
  std::vector<std::vector<float>> items;  // bake polygon records per item

  void triangle(const float* a, const float* b, const float* c, bool dark = false) {
    for (const float* p : {a, b, c}) tris.insert(tris.end(), p, p + 3);
    unlit.push_back(dark ? 1 : 0);
  }
  // Axis-aligned rectangle at y from (x0, z0) to (x1, z1).
  void floor(float y, float x0, float z0, float x1, float z1, bool dark = false) {
    const float a[3] = {x0, y, z0}, b[3] = {x1, y, z0}, c[3] = {x1, y, z1}, d[3] = {x0, y, z1};
    triangle(a, b, c, dark);
    triangle(a, c, d, dark);
  }
  // Vertical wall at z from x0 to x1 and y0 to y1.
  void wall_z(float z, float x0, float x1, float y0, float y1) {
    const float a[3] = {x0, y0, z}, b[3] = {x1, y0, z}, c[3] = {x1, y1, z}, d[3] = {x0, y1, z};
    triangle(a, b, c);
    triangle(a, c, d);
  }
  void sample(float x, float y, float z, float sx = 0.3f, float sy = 1.0f, float sz = 0.2f) {
    samples.insert(samples.end(), {x, y, z});
    light.insert(light.end(), {sx, sy, sz, 1, 0.5f, 0, 0, 0, 0, 0, 0});
  }
  // One bake polygon record: a quad at height y facing ny (+1 up, -1 down) around (x, z).
  void record_quad(size_t item, float x, float y, float z, float ny) {
    if (items.size() <= item) items.resize(item + 1);
    items[item].insert(items[item].end(),
                       {x - 1, y, z - 1, x + 1, y, z - 1, x + 1, y, z + 1, x - 1, y, z + 1, 0, ny, 0, 4});
  }

  Source source() const {
    Source s;
    s.triangles = tris;
    s.unlit = unlit;
    s.samples = &samples;
    s.sample_light = &light;
    s.items = items.size();
    s.item_records = [this](size_t k, std::vector<float>& out) {
      out = items[k];
      return !out.empty();
    };
    return s;
  }
};

struct Result {
  std::vector<float> probes;
  std::vector<uint8_t> records;
  std::vector<uint32_t> starts;
  const float* probe(size_t s, int m) const { return &probes[25 * s + 5 * size_t(m)]; }
};

Result bake(const Scene& scene, bool through = false, unsigned workers = 3) {
  Result r;
  m3::bake::run(scene.source(), r.probes, through, &r.records, &r.starts, workers);
  return r;
}

// Samples along +x every 2 units at 1 above y = 0 (side vector +z).
void straight_path(Scene& s, int count, float height = 1.0f) {
  for (int i = 0; i < count; ++i) s.sample(float(2 * i), height, 0.0f);
}

// Brute force over every triangle of the tree: the nearest hit, lowest index on ties.
int64_t brute_force(const Tree& t, const float* o, const float* d, float& reach) {
  int64_t best = -1;
  for (size_t i = 0; i < t.unlit.size(); ++i) {
    float hit;
    if (m3::bake::hit_triangle(&t.triangles[9 * i], o, d, hit) && hit > 0.001f && hit < reach) {
      reach = hit;
      best = int64_t(i);
    }
  }
  return best;
}

TEST(BakeTree, RaycastAgreesWithBruteForceOnRandomRays) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> pos(-50.0f, 50.0f), small(-3.0f, 3.0f), unit(-1.0f, 1.0f);
  Scene s;
  // Scattered triangles, a flat grid (many equal distances along vertical rays) and long slivers.
  for (int i = 0; i < 3000; ++i) {
    const float a[3] = {pos(rng), pos(rng), pos(rng)};
    const float b[3] = {a[0] + small(rng), a[1] + small(rng), a[2] + small(rng)};
    const float c[3] = {a[0] + small(rng), a[1] + small(rng), a[2] + small(rng)};
    s.triangle(a, b, c, i % 7 == 0);
  }
  for (int x = -10; x < 10; ++x)
    for (int z = -10; z < 10; ++z) s.floor(-20.0f, float(x), float(z), float(x + 1), float(z + 1));
  Tree t;
  t.build(s.tris, s.unlit);
  ASSERT_EQ(t.unlit.size(), s.unlit.size());
  int hits = 0, ties = 0;
  for (int i = 0; i < 100000; ++i) {
    const float o[3] = {pos(rng), pos(rng), pos(rng)};
    float d[3] = {unit(rng), unit(rng), unit(rng)};
    if (i % 10 == 0) d[0] = d[2] = 0.0f;  // straight down or up: zero components
    if (i % 10 == 1) d[1] = 0.0f;
    const float reach0 = i % 3 == 0 ? 1e6f : 40.0f;
    float r1 = reach0, r2 = reach0;
    const int64_t a = t.raycast(o, d, r1);
    const int64_t b = brute_force(t, o, d, r2);
    ASSERT_EQ(a < 0, b < 0) << "ray " << i;
    ASSERT_EQ(std::memcmp(&r1, &r2, 4), 0) << "ray " << i << ": " << r1 << " vs " << r2;
    if (a >= 0) {
      ++hits;
      if (a != b) {
        // Only an exact tie may pick another triangle.
        float t2;
        ASSERT_TRUE(m3::bake::hit_triangle(&t.triangles[9 * size_t(a)], o, d, t2));
        ASSERT_EQ(std::memcmp(&t2, &r2, 4), 0) << "ray " << i;
        ++ties;
      }
    }
  }
  EXPECT_GT(hits, 10000);
  (void)ties;
}

TEST(BakeTree, LeavesHoldAtMostFourTrianglesInPreOrder) {
  Scene s;
  for (int i = 0; i < 37; ++i) s.floor(float(i), 0, 0, 1, 1);
  Tree t;
  t.build(s.tris, s.unlit);
  size_t in_leaves = 0;
  for (size_t i = 0; i < t.nodes.size(); ++i) {
    const auto& n = t.nodes[i];
    if (n.count) {
      EXPECT_LE(n.count, 4u);
      in_leaves += n.count;
    } else {
      EXPECT_GT(n.right, i + 1);  // left child is next, right comes after the left subtree
    }
  }
  EXPECT_EQ(in_leaves, 74u);
}

TEST(BakeTree, NoTrianglesNoNodesEveryRayMisses) {
  Tree t;
  t.build({}, {});
  EXPECT_TRUE(t.nodes.empty());
  const float o[3] = {0, 0, 0}, d[3] = {0, -1, 0};
  float reach = 1e30f;
  EXPECT_EQ(t.raycast(o, d, reach), -1);
  EXPECT_EQ(reach, 1e30f);
}

TEST(BakeTree, EqualDistancesGoToTheFirstMetInTheWalk) {
  // Two copies of one triangle: the lower tree index wins.
  Scene s;
  s.floor(0, -1, -1, 1, 1);
  s.floor(0, -1, -1, 1, 1);
  Tree t;
  t.build(s.tris, s.unlit);
  const float o[3] = {0.5f, 5, -0.25f}, d[3] = {0, -1, 0};
  float reach = 100;
  const int64_t hit = t.raycast(o, d, reach);
  float r2 = 100;
  EXPECT_EQ(hit, brute_force(t, o, d, r2));
}

TEST(BakeSeries, MatchesTheLibraryOverATurn) {
  for (int i = -400; i <= 400; ++i) {
    const double th = m3::bake::wrap_angle(float(i) * 0.1f);
    EXPECT_LT(th, 3.1416);
    EXPECT_GE(th, -3.1416);
    EXPECT_NEAR(m3::bake::series_cos(th), std::cos(th), 2e-7);
    EXPECT_NEAR(m3::bake::series_sin(th), std::sin(th), 2e-7);
  }
}

TEST(BakeScene, OpenGroundHasFullSunAndSky) {
  Scene s;
  s.floor(0, -200, -200, 200, 200);
  straight_path(s, 5);
  s.record_quad(0, 4, 0, 0, 1);
  const Result r = bake(s);
  ASSERT_EQ(r.probes.size(), 5u * 25);
  for (size_t i = 0; i < 5; ++i)
    for (int m = 0; m < 5; ++m) {
      EXPECT_FLOAT_EQ(r.probe(i, m)[3], 1.0f) << i << " " << m;
      EXPECT_FLOAT_EQ(r.probe(i, m)[4], 1.0f) << i << " " << m;
      EXPECT_FLOAT_EQ(r.probe(i, m)[1], 1.0f);  // one unit above the ground
    }
  EXPECT_FLOAT_EQ(r.probe(2, 0)[2], -12.0f);
  EXPECT_FLOAT_EQ(r.probe(2, 4)[2], 12.0f);
  ASSERT_EQ(r.records.size(), 8u);
  for (uint8_t b : r.records) EXPECT_EQ(b, 255);
}

TEST(BakeScene, UnderARoofSunAndSkyAreZero) {
  Scene s;
  s.floor(0, -2000, -2000, 2000, 2000);
  s.floor(10, -2000, -2000, 2000, 2000);
  straight_path(s, 5);
  s.record_quad(0, 4, 0, 0, 1);
  const Result r = bake(s);
  for (size_t i = 0; i < 5; ++i)
    for (int m = 0; m < 5; ++m) {
      EXPECT_EQ(r.probe(i, m)[3], 0.0f);
      EXPECT_EQ(r.probe(i, m)[4], 0.0f);
    }
  for (uint8_t b : r.records) EXPECT_EQ(b, 0);
}

TEST(BakeScene, SkyThroughUnlitOpensOnlyTheSky) {
  // An unlit roof over lit ground, and a lit roof above that: sun rays stop at the unlit one,
  // sky rays count as open only when their nearest hit is unlit.
  for (const bool through : {false, true}) {
    Scene s;
    s.floor(0, -2000, -2000, 2000, 2000);
    s.floor(10, -2000, -2000, 2000, 2000, true);
    s.floor(20, -100, -100, 100, 100);  // lit geometry behind part of it
    straight_path(s, 3);
    s.record_quad(0, 2, 0, 0, 1);
    const Result r = bake(s, through);
    SCOPED_TRACE(through);
    EXPECT_EQ(r.probe(1, 2)[3], 0.0f);
    EXPECT_EQ(r.probe(1, 2)[4], through ? 1.0f : 0.0f);
    EXPECT_EQ(r.records[0], 0);                  // sun
    EXPECT_EQ(r.records[1], through ? 255 : 0);  // sky
  }
}

TEST(BakeScene, AWallDropsTheSideProbeButKeepsItsPlace) {
  Scene s;
  s.floor(0, -200, -200, 200, 200);
  s.wall_z(9, -200, 200, -5, 1.5f);  // low wall between +6 and +12; the sky stays mostly open
  straight_path(s, 5);
  const Result r = bake(s);
  const float* far = r.probe(2, 4);
  EXPECT_EQ(far[3], -1.0f);
  EXPECT_EQ(far[4], -1.0f);
  EXPECT_FLOAT_EQ(far[0], 4.0f);
  EXPECT_FLOAT_EQ(far[2], 12.0f);
  EXPECT_GE(r.probe(2, 3)[4], 0.0f);  // +6 is this side of it
  EXPECT_GE(r.probe(2, 0)[4], 0.0f);
}

TEST(BakeScene, SideProbesNeedGroundNearTheTrackHeight) {
  // Ground on the -z side only, and a step down of 6 on the +z side beyond z = 3.
  Scene s;
  s.floor(0, -200, -200, 200, 3);
  s.floor(-6, -200, 3, 200, 200);
  straight_path(s, 5);
  const Result r = bake(s);
  EXPECT_GE(r.probe(2, 0)[4], 0.0f);
  EXPECT_GE(r.probe(2, 1)[4], 0.0f);
  EXPECT_GE(r.probe(2, 2)[4], 0.0f);
  EXPECT_EQ(r.probe(2, 3)[4], -1.0f);  // 6 below: more than 4 away
  EXPECT_EQ(r.probe(2, 4)[4], -1.0f);

  // A camera 40 above the ground: the centre stays at the camera's height, the sides find no
  // ground within 30 below a point 3 above it.
  Scene high;
  high.floor(0, -200, -200, 200, 200);
  straight_path(high, 5, 40.0f);
  const Result h = bake(high);
  EXPECT_FLOAT_EQ(h.probe(2, 2)[1], 40.0f);
  EXPECT_GE(h.probe(2, 2)[4], 0.0f);
  EXPECT_EQ(h.probe(2, 0)[4], -1.0f);
}

TEST(BakeScene, ASingleSampleBakesOnlyTheCentreProbe) {
  Scene s;
  s.floor(0, -200, -200, 200, 200);
  s.sample(0, 1, 0);
  const Result r = bake(s);
  for (int m = 0; m < 5; ++m) EXPECT_EQ(r.probe(0, m)[4] >= 0.0f, m == 2) << m;
}

TEST(BakeScene, AFaceTurnedFromTheSunKeepsSunByte255) {
  Scene s;
  s.floor(0, -2000, -2000, 2000, 2000);
  s.floor(10, -2000, -2000, 2000, 2000);
  straight_path(s, 2);
  s.record_quad(0, 0, 5, 0, -1);  // faces down, away from the sun, under the roof
  s.record_quad(0, 0, 5, 0, 1);   // faces up into the roof
  const Result r = bake(s);
  ASSERT_EQ(r.records.size(), 16u);
  for (int v = 0; v < 4; ++v) {
    EXPECT_EQ(r.records[2 * v], 255);    // turned away: no sun cone cast
    EXPECT_EQ(r.records[8 + 2 * v], 0);  // facing the sun, roof in the way
    EXPECT_EQ(r.records[8 + 2 * v + 1], 0);
  }
}

TEST(BakeScene, NoTrianglesGiveFullLight) {
  Scene s;
  straight_path(s, 4);
  s.record_quad(0, 0, 0, 0, 1);
  const Result r = bake(s);
  for (size_t i = 0; i < 4; ++i) {
    // Without ground the side probes are not used; the centre sees everything.
    EXPECT_EQ(r.probe(i, 2)[3], 1.0f);
    EXPECT_EQ(r.probe(i, 2)[4], 1.0f);
    EXPECT_EQ(r.probe(i, 0)[4], -1.0f);
  }
  for (uint8_t b : r.records) EXPECT_EQ(b, 255);
}

TEST(BakeScene, SunFallsBackToFullWithoutUsableLight) {
  Scene s;
  s.floor(0, -2000, -2000, 2000, 2000);
  s.floor(10, -2000, -2000, 2000, 2000);
  straight_path(s, 3);
  s.record_quad(0, 2, 0, 0, 1);
  Scene zero = s;
  for (size_t i = 0; i < 3; ++i) zero.light[11 * i] = zero.light[11 * i + 1] = zero.light[11 * i + 2] = 0.0f;
  Scene odd = s;
  odd.light.pop_back();
  for (const Scene* v : {&zero, &odd}) {
    const Result r = bake(*v);
    EXPECT_EQ(r.probe(1, 2)[3], 1.0f);
    EXPECT_EQ(r.probe(1, 2)[4], 0.0f);
    EXPECT_EQ(r.records[0], 255);
    EXPECT_EQ(r.records[1], 0);
  }
}

TEST(BakeScene, UpSideDownDataBakesLikeUpright) {
  // The same scene mirrored in y with the sun below: the up sign follows the data.
  Scene up, down;
  up.floor(0, -200, -200, 200, 200);
  up.wall_z(9, -200, 200, -5, 1.5f);
  down.floor(0, -200, -200, 200, 200);
  down.wall_z(9, -200, 200, -1.5f, 5);
  for (int i = 0; i < 5; ++i) {
    up.sample(float(2 * i), 1, 0, 0.3f, 1, 0.2f);
    down.sample(float(2 * i), -1, 0, 0.3f, -1, 0.2f);
  }
  const Result a = bake(up), b = bake(down);
  for (size_t i = 0; i < 5 * 25; ++i) {
    if (i % 5 == 1) EXPECT_FLOAT_EQ(a.probes[i], -b.probes[i]) << i;
    else EXPECT_FLOAT_EQ(a.probes[i], b.probes[i]) << i;
  }
}

TEST(BakeScene, SmoothingAveragesNearbyUsedProbes) {
  // The centre probe's raw value depends on its own place only, so single-sample bakes give
  // each sample's raw value; the path's bake must give their means over the samples s - 4 ..
  // s + 4 that lie within 10 units (3 apart here: s - 3 .. s + 3).
  Scene s;
  s.floor(0, -200, -200, 200, 200);
  s.floor(8, 9, -200, 200, 200);  // a roof from x = 9 on: the light changes along the path
  for (int i = 0; i < 12; ++i) s.sample(float(3 * i), 1, 0);
  const Result r = bake(s);
  std::vector<float> sun(12), sky(12);
  for (int i = 0; i < 12; ++i) {
    Scene one;
    one.tris = s.tris;
    one.unlit = s.unlit;
    one.sample(float(3 * i), 1, 0);
    const Result o = bake(one);
    sun[i] = o.probe(0, 2)[3];
    sky[i] = o.probe(0, 2)[4];
  }
  bool changes = false;
  for (int i = 0; i < 12; ++i) {
    float es = 0, ek = 0;
    int n = 0;
    for (int j = std::max(0, i - 4); j <= std::min(11, i + 4); ++j)
      if (std::abs(3 * (j - i)) <= 10) {
        es += sun[j];
        ek += sky[j];
        ++n;
      }
    EXPECT_FLOAT_EQ(r.probe(size_t(i), 2)[3], es / float(n)) << i;
    EXPECT_FLOAT_EQ(r.probe(size_t(i), 2)[4], ek / float(n)) << i;
    changes |= sky[i] != sky[0];
  }
  EXPECT_TRUE(changes);
}

TEST(BakeRecords, StartsSkipLeftOutItemsAndOddRecordsKeep255) {
  Scene s;
  s.floor(0, -200, -200, 200, 200);
  s.floor(10, -200, -200, 200, 200);
  straight_path(s, 2);
  s.record_quad(0, 0, 5, 0, 1);
  s.items.resize(3);  // item 1 left out
  s.record_quad(2, 0, 5, 0, 1);
  s.items[2][12] = s.items[2][13] = s.items[2][14] = 0.0f;  // zero normal
  s.record_quad(2, 0, 5, 0, 1);
  s.items[2][16 + 15] = 0.5f;  // vertex count below 1
  s.record_quad(2, 0, 5, 0, 1);
  s.items[2][32 + 15] = 3.0f;  // a triangle: its fourth vertex stays 255
  const Result r = bake(s);
  EXPECT_EQ(r.starts, (std::vector<uint32_t>{0, 1, 1, 4}));
  ASSERT_EQ(r.records.size(), 32u);
  for (int i = 8; i < 24; ++i) EXPECT_EQ(r.records[size_t(i)], 255) << i;
  for (int i = 24; i < 30; ++i) EXPECT_EQ(r.records[size_t(i)], 0) << i;
  EXPECT_EQ(r.records[30], 255);
  EXPECT_EQ(r.records[31], 255);
}

TEST(BakeRecords, FourSkyRaysGiveOnlyQuarterBytes) {
  setenv("M3_BAKE_SKY", "4", 1);
  ASSERT_EQ(m3::bake::vertex_sky_rays(), 4);
  // Quads at many places under the edges of roofs: every sky count 0 to 4 shows up.
  Scene s;
  s.floor(0, -200, -200, 200, 200);
  for (int i = 0; i < 8; ++i) s.floor(3, float(10 * i), -5, float(10 * i + 4), 5);
  straight_path(s, 2);
  for (int i = 0; i < 200; ++i) s.record_quad(0, float(i) * 0.4f - 4, 0, float(i % 7) - 3, 1);
  const Result r = bake(s);
  std::set<int> seen;
  for (size_t i = 1; i < r.records.size(); i += 2) seen.insert(r.records[i]);
  for (int b : seen) EXPECT_TRUE(b == 0 || b == 64 || b == 128 || b == 191 || b == 255) << b;
  EXPECT_GE(seen.size(), 3u);
}

TEST(BakeRecords, SkyRayCountBelowOneBecomesOne) {
  setenv("M3_BAKE_SKY", "-3", 1);
  EXPECT_EQ(m3::bake::vertex_sky_rays(), 1);
  setenv("M3_BAKE_SKY", "8", 1);
  EXPECT_EQ(m3::bake::vertex_sky_rays(), 1);  // read once per process
}

TEST(BakeWorkers, OutputsAreTheSameForAnyWorkerCount) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  Scene s;
  s.floor(0, -300, -300, 300, 300);
  for (int i = 0; i < 400; ++i) {
    const float x = u(rng) * 400 - 200, z = u(rng) * 400 - 200, h = 1 + u(rng) * 10, w = 1 + u(rng) * 6;
    s.floor(h, x, z, x + w, z + w, i % 5 == 0);
    s.wall_z(z, x, x + w, 0, h);
  }
  for (int i = 0; i < 300; ++i) {
    const float a = float(i) * 0.02f;
    s.sample(150 * std::cos(a), 1, 150 * std::sin(a), 0.4f, 1, 0.3f + 0.001f * float(i));
  }
  for (size_t k = 0; k < 40; ++k)
    for (int j = 0; j < 40; ++j) s.record_quad(k, u(rng) * 300 - 150, j % 3 ? 0.0f : 5.0f, u(rng) * 300 - 150, 1);
  Result base;
  m3::bake::Figures f;
  m3::bake::run(s.source(), base.probes, true, &base.records, &base.starts, 1, &f);
  EXPECT_EQ(f.workers, 1u);
  for (unsigned workers : {2u, 7u, 32u}) {
    Result r;
    m3::bake::run(s.source(), r.probes, true, &r.records, &r.starts, workers);
    ASSERT_EQ(r.probes.size(), base.probes.size());
    EXPECT_EQ(std::memcmp(r.probes.data(), base.probes.data(), 4 * r.probes.size()), 0) << workers;
    EXPECT_EQ(r.records, base.records) << workers;
    EXPECT_EQ(r.starts, base.starts) << workers;
  }
}

TEST(BakeWorkers, NoSamplesGiveNoProbesAndNoSun) {
  Scene s;
  s.floor(0, -200, -200, 200, 200);
  s.floor(10, -200, -200, 200, 200);
  s.record_quad(0, 0, 5, 0, 1);
  Result r;
  r.probes.assign(7, 1.0f);
  r.records.assign(3, 9);
  m3::bake::run(s.source(), r.probes, false, &r.records, &r.starts, 4);
  EXPECT_TRUE(r.probes.empty());
  ASSERT_EQ(r.records.size(), 8u);
  EXPECT_EQ(r.records[0], 255);  // no sun
  EXPECT_EQ(r.records[1], 0);
  // Without the record outputs the vertex bake does not run.
  std::vector<float> probes;
  m3::bake::run(s.source(), probes, false, nullptr, &r.starts, 4);
  EXPECT_TRUE(r.starts.empty());
}

}  // namespace

namespace {

TEST(BakeRecords, StatisticsLinesWhenAsked) {
  setenv("M3_PRINT_BAKE", "1", 1);
  Scene s;
  s.floor(0, -2000, -2000, 2000, 2000);
  s.floor(10, -2000, -2000, 2000, 2000);
  straight_path(s, 1);
  s.record_quad(0, 0, 5, 0, -1);
  s.record_quad(1, 0, 5, 0, 1);
  testing::internal::CaptureStderr();
  Result r;
  m3::bake::run(s.source(), r.probes, false, &r.records, &r.starts, 2);
  const std::string err = testing::internal::GetCapturedStderr();
  unsetenv("M3_PRINT_BAKE");
  // Eight vertices: four sky 0, four sky 0; sun 255 for the face turned away, 0 under the roof.
  EXPECT_NE(err.find("bake: scenery 2 instances, 2 polygons, "), std::string::npos) << err;
  EXPECT_NE(err.find("M/s), sun (0.28 0.94 0.19)\nbake: vertex sky tenths 8 0 0 0 0 0 0 0 0 0 0; sun tenths 4 0 0 0 "
                     "0 0 0 0 0 0 4\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("\nbake: probes "), std::string::npos) << err;
  EXPECT_NE(err.find("\n\nbake: 4 triangles, 1 samples x 5 probes (4 not used), up +1, 2 threads, "), std::string::npos)
      << err;
  EXPECT_NE(err.find("bake: sky tenths 1 0 0 0 0 0 0 0 0 0 0; sun tenths 1 0 0 0 0 0 0 0 0 0 0\n"), std::string::npos)
      << err;
}

}  // namespace

namespace {

TEST(BakeWorkers, AFullPackBakesAlikeThroughItsWalksForAnyWorkerCount) {
  m3::DomePack pack;
  dome_test::full_pack(pack);
  pack.find_moving();
  const m3::bake::Source src = m3::bake::pack_source(pack);
  ASSERT_FALSE(src.unlit.empty());
  Result base;
  m3::bake::run(src, base.probes, true, &base.records, &base.starts, 1);
  ASSERT_EQ(base.starts.size(), pack.nodes.size() + 1);
  ASSERT_EQ(base.probes.size(), 25 * pack.sample_count());
  for (unsigned workers : {2u, 7u, 32u}) {
    Result r;
    m3::bake::run(src, r.probes, true, &r.records, &r.starts, workers);
    EXPECT_EQ(std::memcmp(r.probes.data(), base.probes.data(), 4 * r.probes.size()), 0) << workers;
    EXPECT_EQ(r.records, base.records) << workers;
    EXPECT_EQ(r.starts, base.starts) << workers;
  }
  Result entry;
  m3::bake_probes(pack, entry.probes, true, &entry.records, &entry.starts);
  EXPECT_EQ(entry.records, base.records);
  EXPECT_EQ(entry.starts, base.starts);
}

}  // namespace

namespace {

TEST(BakeTree, NaNCornersNeitherBreakTheBuildNorHideGoodTriangles) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(-20.0f, 20.0f), unit(-1.0f, 1.0f);
  Scene s;
  const float nan = std::nanf("");
  for (int i = 0; i < 400; ++i) {
    float a[3] = {pos(rng), pos(rng), pos(rng)};
    const float b[3] = {a[0] + 2, a[1], a[2] + 1}, c[3] = {a[0], a[1] + 2, a[2] - 1};
    if (i % 9 == 0) a[i % 3] = nan;
    s.triangle(a, b, c);
  }
  Tree t;
  t.build(s.tris, s.unlit);
  for (int i = 0; i < 5000; ++i) {
    const float o[3] = {pos(rng), pos(rng), pos(rng)}, d[3] = {unit(rng), unit(rng), unit(rng)};
    float r1 = 100, r2 = 100;
    const int64_t a = t.raycast(o, d, r1), b = brute_force(t, o, d, r2);
    ASSERT_EQ(a < 0, b < 0) << i;
    ASSERT_EQ(std::memcmp(&r1, &r2, 4), 0) << i;
  }
}

TEST(BakeScene, UpFromTheEnvironmentTurnsTheProbesOver) {
  Scene s;
  s.floor(0, -200, -200, 200, 200);
  straight_path(s, 5);
  setenv("M3_BAKE_UP", "-1", 1);
  const Result r = bake(s);
  unsetenv("M3_BAKE_UP");
  // Looking for ground above and sky below: the centre probe stays at the camera and sees only
  // the ground; a side probe, tested from 3 below, meets the ground's underside 2 above and
  // settles one under it, with open "sky" below.
  EXPECT_FLOAT_EQ(r.probe(2, 2)[1], 1.0f);
  EXPECT_EQ(r.probe(2, 2)[4], 0.0f);
  EXPECT_FLOAT_EQ(r.probe(2, 0)[1], -1.0f);
  EXPECT_EQ(r.probe(2, 0)[4], 1.0f);
  EXPECT_EQ(bake(s).probe(2, 2)[4], 1.0f);  // read at every bake
}

}  // namespace
