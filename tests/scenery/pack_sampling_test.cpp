// Pack sampling: section identity by pose, object matching and its tolerances, the near rules,
// track frames, repeated light, and the moving flags of the assembly.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "scenery/core/dome_pack.h"
#include "scenery/pack_sampling.h"
#include "scenery/toys.h"
#include "scene/frame_record.h"

namespace {

// One drawn section or object of a made-up frame. Its pose is unrotated apart from axis, so a test
// can move it off a match by translation or by a single rotation term.
struct Entry {
  uint32_t node;
  float x, y, z;
  float axis = 1.0f;  // the first axis float (a rotation term)
};

// Appends 12 floats: three axis rows, then the translation at 9 to 11. The second matrix of a list
// therefore has its x at 12 + 9 = 21.
void put_matrix(std::vector<float>& out, const Entry& e) {
  const float m[12] = {e.axis, 0, 0, 0, 1, 0, 0, 0, 1, e.x, e.y, e.z};
  out.insert(out.end(), m, m + 12);
}

// A frame with a camera, the given sections and object entries.
m3::FrameRecord frame(std::vector<Entry> sections, std::vector<Entry> objects = {}) {
  m3::FrameRecord r;
  r.camera_found = true;
  r.camera[0] = 1;
  for (const Entry& e : sections) {
    r.section_nodes.push_back(e.node);
    put_matrix(r.section_matrices, e);
  }
  // Objects fill three parallel lists, 1 node, 12 matrix floats and 3 position floats per entry.
  // Position and matrix translation must agree here, or a distance rule and the pose match could
  // see different places.
  for (const Entry& e : objects) {
    r.object_nodes.push_back(e.node);
    put_matrix(r.object_matrices, e);
    r.object_positions.insert(r.object_positions.end(), {e.x, e.y, e.z});
  }
  return r;
}

// Carries the rules, the sampler and the pack from one frame to the next, since matching is
// against what earlier samples stored. A test sets rules and cars before its first take().
struct Sampling {
  m3::SampleRules rules;
  m3::PackSampler sampler;
  m3::DomePack pack;
  std::vector<float> cars;  // x, y, z each
  uint64_t frame_number = 0;

  // Returns whether the frame became a sample. The frame number advances even when it did not.
  // cars is passed as a bare pointer, so a test that raises rules.object_cars has to fill x, y, z
  // for that many cars.
  bool take(m3::FrameRecord r) {
    const uint8_t kinds[64] = {};
    return sampler.sample(rules, r, cars.data(), kinds, frame_number++, pack, nullptr);
  }
  // The lists of all samples lie end to end in object_lists, so sample s starts at the sum of the
  // counts before it: with counts {2, 1}, sample 1 is the single entry at index 2.
  std::vector<uint32_t> objects_of(size_t s) const {
    size_t at = 0;
    for (size_t i = 0; i < s; ++i) at += sampler.object_counts[i];
    return {sampler.object_lists.begin() + long(at), sampler.object_lists.begin() + long(at + sampler.object_counts[s])};
  }
};

// A frame without sections gives no sample, so the object tests put this one in their frames.
const Entry kSection{0x50000, 0, 0, 0};

}  // namespace

TEST(PackSampling, SectionsAreNodeAndPoseToAHundredth) {
  Sampling s;
  ASSERT_TRUE(s.take(frame({{0x50000, 1.0f, 2, 3}, {0x50000, 1.0f, 2, 3}, {0x50000, 1.004f, 2, 3},
                            {0x50000, 1.006f, 2, 3}, {0x50010, 1.0f, 2, 3}})));
  // The same pose twice is one section listed twice; 1.004 rounds as 1.00, 1.006 does not.
  EXPECT_EQ(s.sampler.section_lists[0], (std::vector<uint32_t>{0, 0, 0, 1, 2}));
  EXPECT_EQ(s.pack.nodes, (std::vector<uint32_t>{0x50000, 0x50000, 0x50010}));
  // The section keeps its first pose unrounded.
  EXPECT_EQ(s.pack.matrices[9], 1.0f);
  EXPECT_EQ(s.pack.matrices[21], 1.006f);
}

TEST(PackSampling, NoSampleWithoutCameraOrSections) {
  Sampling s;
  m3::FrameRecord r = frame({kSection});
  r.camera_found = false;
  EXPECT_FALSE(s.take(r));
  EXPECT_FALSE(s.take(frame({}, {{0x30000, 0, 0, 0}})));
  EXPECT_EQ(s.sampler.samples(), 0u);
  EXPECT_TRUE(s.pack.samples.empty());
  // A refused frame must not register its objects either, or the pack would hold objects that no
  // sample lists.
  EXPECT_TRUE(s.pack.moving_nodes.empty());
}

TEST(PackSampling, ObjectMatchTolerances) {
  struct Case {
    const char* what;
    Entry second;
    bool same;
  } cases[] = {
      {"translation 0.04 off", {0x30000, 10.04f, 0, 0}, true},
      {"translation 0.06 off", {0x30000, 10.06f, 0, 0}, false},
      {"rotation 0.005 off", {0x30000, 10, 0, 0, 1.005f}, true},
      {"rotation 0.02 off", {0x30000, 10, 0, 0, 1.02f}, false},
      {"other node", {0x30010, 10, 0, 0}, false},
      {"across a cell edge", {0x30000, 9.98f, 0, 0}, true},  // cell 4 against cell 5
  };
  // The first sample makes object 0. The second either lists 0 again or adds object 1. Cells are 2
  // units wide, so x = 10 is in cell 5 and 9.98 in cell 4: a search of the entry's own cell alone
  // would miss that match.
  for (const Case& c : cases) {
    Sampling s;
    ASSERT_TRUE(s.take(frame({kSection}, {{0x30000, 10, 0, 0}})));
    ASSERT_TRUE(s.take(frame({kSection}, {c.second})));
    EXPECT_EQ(s.pack.moving_nodes.size(), c.same ? 1u : 2u) << c.what;
    EXPECT_EQ(s.objects_of(1), std::vector<uint32_t>{c.same ? 0u : 1u}) << c.what;
  }
}

TEST(PackSampling, AnObjectIsListedOncePerSample) {
  Sampling s;
  // The entry at 10.01 matches object 0, made by the entry before it in the same frame, and adds
  // no second listing.
  ASSERT_TRUE(s.take(frame({kSection}, {{0x30000, 10, 0, 0}, {0x30000, 10.01f, 0, 0}, {0x30010, 10, 0, 0}})));
  EXPECT_EQ(s.sampler.object_counts, std::vector<uint32_t>{2});
  EXPECT_EQ(s.objects_of(0), (std::vector<uint32_t>{0, 1}));
}

TEST(PackSampling, CellsWrapEvery8192UnitsYetFarObjectsStayApart) {
  // Cell numbers count modulo 4096 in the key, so -1 and 4095 coincide, and nodes that differ only
  // in bit 24 share a key as well. A key therefore only proposes candidates; the pose has to
  // decide.
  EXPECT_EQ(m3::object_cell_key(0x30000, 4, 0, 0), m3::object_cell_key(0x30000, 4 + 4096, 0, 0));
  EXPECT_EQ(m3::object_cell_key(0x1030000, -1, 0, 0), m3::object_cell_key(0x30000, 4095, 0, 0));
  Sampling s;
  ASSERT_TRUE(s.take(frame({kSection}, {{0x30000, 10, 0, 0}, {0x30000, 10 + 8192, 0, 0}})));
  EXPECT_EQ(s.pack.moving_nodes.size(), 2u);
  // x = 8202 is cell 4101, which wraps to 5, the cell of x = 10. Both objects share the key, and
  // the lookup must get past object 0 to reach object 1.
  ASSERT_TRUE(s.take(frame({kSection}, {{0x30000, 10 + 8192, 0, 0}})));
  EXPECT_EQ(s.objects_of(1), std::vector<uint32_t>{1});
}

TEST(PackSampling, GameFloatsSaturateIntoKeys) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // Converting an out-of-range float or a NaN to an integer is undefined in C++, so the key
  // functions have to clamp first.
  EXPECT_EQ(m3::section_key_part(1e30f), INT32_MAX);
  EXPECT_EQ(m3::section_key_part(-inf), INT32_MIN);
  EXPECT_EQ(m3::section_key_part(nan), 0);
  EXPECT_EQ(m3::section_key_part(-0.125f), -13);  // halves away from zero
  EXPECT_EQ(m3::section_key_part(0.125f), 13);
  EXPECT_EQ(m3::object_cell(-1e30f), INT32_MIN);
  // Cells round down, not toward zero: -0.5 / 2 = -0.25 gives -1. Truncation would make cell 0
  // twice as wide as the others.
  EXPECT_EQ(m3::object_cell(-0.5f), -1);
  EXPECT_EQ(m3::object_cell(3.9f), 1);
  // Such poses are still sampled, each a section and an object of its own.
  Sampling s;
  ASSERT_TRUE(s.take(frame({{0x50000, 1e30f, -inf, nan}}, {{0x30000, 1e30f, -1e30f, inf}})));
  EXPECT_EQ(s.pack.nodes.size(), 1u);
  EXPECT_EQ(s.pack.moving_nodes.size(), 1u);
}

// The cases bracket a radius of about 8 units. Distance to a car uses x, y and z; the keep-out
// uses x and z only, so an entry 500 up but 7.9 away on the ground is still dropped.
TEST(PackSampling, NearRulesTrackNodesAndCars) {
  struct Case {
    const char* what;
    int cars;
    bool keep_out;
    Entry entry;
    bool dropped;
  } cases[] = {
      {"no cars, no keep-out", 0, false, {0x30000, 0.5f, 0, 0}, false},
      {"near car 0", 1, false, {0x30000, 0, 7.9f, 0}, true},
      {"car distance counts y", 1, false, {0x30000, 0, 8.1f, 0}, false},
      {"car 1 not read with one car", 1, false, {0x30000, 100, 0, 0.5f}, false},
      {"near car 1", 2, false, {0x30000, 100, 0, 0.5f}, true},
      {"keep-out on the ground plane", 0, true, {0x30000, 50, 500, 57.9f}, true},
      {"outside the keep-out", 0, true, {0x30000, 50, 0, 58.1f}, false},
      {"track node near a car", 2, true, {0x46500, 100, 0, 0}, false},
  };
  for (const Case& c : cases) {
    Sampling s;
    s.rules.object_cars = c.cars;
    s.rules.keep_out_on = c.keep_out;
    s.rules.keep_out_x = 50;
    s.rules.keep_out_z = 50;
    // Node 0x46500 falls in this range. It goes to the track list even when it sits exactly on car
    // 1, and does not count as a near drop.
    s.rules.track = {{0x46454, 0x46A13}};
    s.cars = {0, 0, 0, 100, 0, 0};
    ASSERT_TRUE(s.take(frame({kSection}, {c.entry})));
    EXPECT_EQ(s.sampler.near_drops, c.dropped ? 1u : 0u) << c.what;
    const bool track = c.entry.node == 0x46500;
    EXPECT_EQ(s.pack.moving_nodes.size(), c.dropped || track ? 0u : 1u) << c.what;
    EXPECT_EQ(s.pack.track_nodes.size(), track ? 1u : 0u) << c.what;
    // The sample records its start in the track list even when it has no track node, which keeps
    // the starts aligned with the samples.
    EXPECT_EQ(s.pack.track_starts, std::vector<uint32_t>{0}) << c.what;
  }
}

TEST(PackSampling, ASampleWithoutLightRepeatsThePreviousOne) {
  Sampling s;
  m3::FrameRecord a = frame({kSection});
  a.light_found = true;
  a.light[3] = 0.7f;
  ASSERT_TRUE(s.take(a));
  m3::FrameRecord b = frame({kSection});
  b.light[3] = 0.1f;  // stale: not found in this frame
  ASSERT_TRUE(s.take(b));
  // Light takes 11 floats per sample and the camera position 3. The repeated block keeps both
  // arrays in step, so sample 1's light starts at 11.
  ASSERT_EQ(s.pack.sample_light.size(), 22u);
  EXPECT_EQ(s.pack.sample_light[11 + 3], 0.7f);
  EXPECT_EQ(s.pack.samples.size(), 6u);
}

// An object counts as still from 8 samples on, unless a twin of the same node close by never
// shares a sample with it: such a pair looks like one thing seen at two places. In the third case
// object 0 fills samples 0 to 7 and the twin only 9, so the flag is 1; a twin in sample 3 leaves
// it 0.
TEST(PackSampling, MovingFlags) {
  // Object 0 in n samples alone; object 1 (same node, 1 unit away) in the samples listed.
  struct Case {
    const char* what;
    int samples_of_0;
    std::vector<int> samples_of_1;  // empty: no such object
    uint8_t flag;
  } cases[] = {
      {"7 samples", 7, {}, 1},
      {"8 samples, alone", 8, {}, 0},
      {"8 samples, a twin never drawn with it", 8, {9}, 1},
      {"8 samples, a twin drawn with it", 8, {3}, 0},
  };
  for (const Case& c : cases) {
    Sampling s;
    for (int i = 0; i < 10; ++i) {
      std::vector<Entry> objects;
      if (i < c.samples_of_0) objects.push_back({0x30000, 10, 0, 0});
      for (int j : c.samples_of_1)
        if (j == i) objects.push_back({0x30000, 11, 0, 0});
      ASSERT_TRUE(s.take(frame({kSection}, objects)));
    }
    s.sampler.assemble(s.pack);
    ASSERT_FALSE(s.pack.moving_flags.empty()) << c.what;
    EXPECT_EQ(s.pack.moving_flags[0], c.flag) << c.what;
    // Ten samples give eleven starts. The extra one equals the list length, so the list of sample
    // j runs from starts[j] to starts[j + 1], the last included.
    EXPECT_EQ(s.pack.moving_starts.size(), 11u);
    EXPECT_EQ(s.pack.moving_starts.back(), s.pack.moving_lists.size());
  }
}

TEST(PackSampling, DroppingToyNodesAndVisibility) {
  Sampling s;
  ASSERT_TRUE(s.take(frame({kSection, {0x50010, 0, 0, 0}}, {{0x30000, 10, 0, 0}, {0x31000, 10, 0, 0}})));
  ASSERT_TRUE(s.take(frame({{0x50010, 0, 0, 0}}, {{0x31000, 10, 0, 0}})));
  // The result counts listings, not objects: 0x31000 is one object listed in two samples. The
  // second sample stays, with a count of 0.
  EXPECT_EQ(s.sampler.drop_objects({0x31000}, s.pack), 2u);
  EXPECT_EQ(s.sampler.object_counts, (std::vector<uint32_t>{1, 0}));
  s.sampler.write_visibility(s.pack);
  EXPECT_EQ(s.pack.mask_words, 1u);
  // One word per sample, bit i for section i. Sample 0 sees sections 0 and 1, 1 + 2 = 3; sample 1
  // sees only section 1, hence 2.
  EXPECT_EQ(s.pack.visibility, (std::vector<uint64_t>{3, 2}));
}
