// Toy recording: which record wins, the pivot, confirmation of parts between two frames, the
// camera-distance and neighbour rules, and the pack's toy arrays with their z centring.
#include <gtest/gtest.h>

#include <memory>

#include "scenery/core/dome_pack.h"
#include "scenery/toys.h"
#include "scene/frame_record.h"

namespace {

m3::ToyRecord record(std::vector<uint32_t> nodes, float score) {
  m3::ToyRecord r;
  r.nodes = std::move(nodes);
  r.matrices.assign(12 * r.nodes.size(), 0.0f);
  r.score = score;
  return r;
}

struct Part {
  uint32_t node;
  float dx, dy, dz;      // offset from the car
  bool flat = false;     // a matrix that is no similarity
};

constexpr uint32_t kBody = 0xB000;
constexpr uint8_t kKind = 7;

// One frame: the camera at cam, each car's parts around its position.
m3::FrameRecord frame(const float* cam, const std::vector<std::pair<const float*, std::vector<Part>>>& cars) {
  m3::FrameRecord f;
  f.camera_found = true;
  for (int i = 0; i < 3; ++i) f.camera[i] = cam[i];
  for (const auto& [at, parts] : cars)
    for (const Part& p : parts) {
      const float x = at[0] + p.dx, y = at[1] + p.dy, z = at[2] + p.dz;
      const float m[12] = {1, 0, 0, 0, p.flat ? 0.1f : 1.0f, 0, 0, 0, 1, x, y, z};
      f.object_nodes.push_back(p.node);
      f.object_matrices.insert(f.object_matrices.end(), m, m + 12);
      f.object_positions.insert(f.object_positions.end(), {x, y, z});
    }
  return f;
}

std::vector<Part> car_parts(float a_dx = 1.0f, float b_dx = 2.0f) {
  return {{kBody, 0, 0, 0}, {0xB010, a_dx, 0, 0}, {0xB020, b_dx, 0, 0}};
}

struct Toys {
  std::unique_ptr<m3::ToyRecording> rec = std::make_unique<m3::ToyRecording>();
  float cars[6] = {-500, 0, 0, 100, 0, 0};  // slot 0 the player, slot 1 the watched car
  uint8_t kinds[2] = {3, kKind};
  uint64_t n = 3000;

  void see(const float* cam, std::vector<Part> parts, int count = 2) {
    m3::FrameRecord f = frame(cam, {{cars + 3, std::move(parts)}});
    m3::record_toy_sample(*rec, f, cars, kinds, count, 5.0f, n++);
  }
};

const float kCam[3] = {100, 0, 10};

}  // namespace

TEST(Toys, BetterThan) {
  struct Case {
    const char* what;
    m3::ToyRecord a, b;
    bool better;
  } cases[] = {
      {"stored empty", record({1}, 50), m3::ToyRecord{}, true},
      {"candidate empty", m3::ToyRecord{}, record({1}, 50), false},
      {"more parts from farther", record({1, 2, 3}, 90), record({1, 2}, 10), true},
      {"fewer parts from closer", record({1}, 1), record({1, 2}, 10), false},
      {"same parts from closer", record({2, 1}, 5), record({1, 2}, 10), true},
      {"same parts from as far", record({1, 2}, 10), record({1, 2}, 10), false},
      {"other parts from closer", record({1, 3}, 5), record({1, 2}, 10), true},
      {"other parts from farther", record({1, 3}, 15), record({1, 2}, 10), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.a.better_than(c.b), c.better) << c.what;
}

TEST(Toys, PartsAreConfirmedBySecondSightingAtTheSamePlace) {
  Toys t;
  t.see(kCam, car_parts());
  EXPECT_TRUE(t.rec->any_by_kind[kKind].nodes.empty());  // one sighting is a candidate only
  EXPECT_EQ(t.rec->candidates[1].nodes.size(), 3u);
  t.see(kCam, car_parts(1.1f, 2.2f));  // part A moved by 0.1, part B by 0.2
  const m3::ToyRecord& got = t.rec->by_kind[kKind];
  EXPECT_EQ(got.nodes, (std::vector<uint32_t>{kBody, 0xB010}));
  EXPECT_TRUE(got.isolated);
  EXPECT_FLOAT_EQ(got.score, 10.0f);
  // Matrices and the camera in the body's frame.
  EXPECT_FLOAT_EQ(got.matrices[12 + 9], 1.0f);
  EXPECT_FLOAT_EQ(got.point[2], 10.0f);
  EXPECT_EQ(t.rec->any_by_kind[kKind].nodes, got.nodes);
  EXPECT_EQ(t.rec->car_kinds[1], kKind);
}

TEST(Toys, APartListedTwiceIsDroppedAltogether) {
  Toys t;
  std::vector<Part> parts = car_parts();
  parts.push_back({0xB010, 1.05f, 0, 0});
  t.see(kCam, parts);
  t.see(kCam, parts);
  EXPECT_EQ(t.rec->by_kind[kKind].nodes, (std::vector<uint32_t>{kBody, 0xB020}));
}

TEST(Toys, PivotIsTheNearestSimilarityOutsideThePoseRange) {
  Toys t;
  t.rec->pose_first = 0xC000;
  t.rec->pose_end = 0xD000;
  // A flat node and a pose-range node nearer than the body; the body 0.2 off the car.
  std::vector<Part> parts = {{0xB030, 0.01f, 0, 0, true}, {0xC100, 0, 0, 0.05f}, {kBody, 0.2f, 0, 0}, {0xB010, 1.2f, 0, 0}};
  t.see(kCam, parts);
  t.see(kCam, parts);
  const m3::ToyRecord& got = t.rec->by_kind[kKind];
  ASSERT_EQ(got.nodes, (std::vector<uint32_t>{0xB030, kBody, 0xB010}));
  EXPECT_NEAR(got.matrices[12 + 9], 0.0f, 1e-6f);   // the body is its own frame
  EXPECT_NEAR(got.matrices[24 + 9], 1.0f, 1e-5f);
  ASSERT_EQ(t.rec->poses.count(0xC100), 1u);
  EXPECT_EQ(t.rec->poses[0xC100].size(), 24u);      // one matrix per frame
  EXPECT_NEAR(t.rec->poses[0xC100][9], -0.2f, 1e-5f);

  // The pivot is chosen by the entry's position: a part whose parent pose sits on the car but
  // which is drawn a unit away is not the body.
  Toys posed;
  m3::FrameRecord f = frame(kCam, {{posed.cars + 3, {{0xB040, 0, 0, 0}, {kBody, 0.1f, 0, 0}}}});
  f.object_positions[0] += 1.0f;
  m3::record_toy_sample(*posed.rec, f, posed.cars, posed.kinds, 2, 5.0f, 1);
  ASSERT_EQ(posed.rec->candidates[1].nodes.size(), 2u);
  EXPECT_NEAR(posed.rec->candidates[1].matrices[9], -0.1f, 1e-5f);  // 0xB040 in the body's frame

  // Without a similarity node within 0.3 the car records nothing.
  Toys far;
  far.see(kCam, {{kBody, 0.31f, 0, 0}, {0xB010, 1, 0, 0}});
  far.see(kCam, {{kBody, 0.31f, 0, 0}, {0xB010, 1, 0, 0}});
  EXPECT_TRUE(far.rec->any_by_kind[kKind].nodes.empty());
}

TEST(Toys, DistanceNeighboursAndSlots) {
  struct Case {
    const char* what;
    float cam_z;           // camera z (the car at z 0)
    float other[3];        // slot 0's position
    bool special;
    bool any, isolated;    // what kind 7 ends with
  } cases[] = {
      {"seen from 150", 150, {-500, 0, 0}, false, true, true},
      {"seen from 151", 151, {-500, 0, 0}, false, false, false},
      {"a car 7 away: loose only", 10, {107, 0, 0}, false, true, false},
      {"a car 5.4 away: nothing", 10, {105.4f, 0, 0}, false, false, false},
      {"special run: slot 1 never recorded", 10, {-500, 0, 0}, true, false, false},
  };
  for (const Case& c : cases) {
    Toys t;
    t.rec->special = c.special;
    for (int i = 0; i < 3; ++i) t.cars[i] = c.other[i];
    const float cam[3] = {100, 0, c.cam_z};
    t.see(cam, car_parts());
    t.see(cam, car_parts());
    EXPECT_EQ(!t.rec->any_by_kind[kKind].nodes.empty(), c.any) << c.what;
    EXPECT_EQ(!t.rec->by_kind[kKind].nodes.empty(), c.isolated) << c.what;
  }
}

TEST(Toys, CarsAtTheOriginAndThePlayerAreNeverRecorded) {
  Toys t;
  t.cars[3] = t.cars[4] = t.cars[5] = 0;  // slot 1 at the origin
  t.see(kCam, car_parts());
  t.see(kCam, car_parts());
  EXPECT_TRUE(t.rec->any_by_kind[kKind].nodes.empty());

  // Slot 0 is recorded only in a special run, where the camera place is averaged.
  Toys p;
  p.cars[0] = 100;  // the player's car where slot 1's parts are
  p.cars[3] = 900;
  p.kinds[0] = 1;
  p.rec->special = true;
  p.rec->camera_from = 3001;
  m3::FrameRecord f = frame(kCam, {{p.cars, car_parts()}});
  m3::record_toy_sample(*p.rec, f, p.cars, p.kinds, 2, 5.0f, 3000);
  m3::record_toy_sample(*p.rec, f, p.cars, p.kinds, 2, 5.0f, 3001);
  EXPECT_EQ(p.rec->by_kind[1].nodes.size(), 3u);
  EXPECT_EQ(p.rec->camera_count, 1);
  EXPECT_DOUBLE_EQ(p.rec->camera_sum[2], 10.0);
}

TEST(Toys, PackArraysAndZCentring) {
  auto rec = std::make_unique<m3::ToyRecording>();
  auto kind = [&](int k, std::vector<float> zs) {
    m3::ToyRecord& r = rec->by_kind[k];
    for (size_t i = 0; i < zs.size(); ++i) {
      r.nodes.push_back(0xB000 + uint32_t(i) * 0x10);
      const float m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, zs[i]};
      r.matrices.insert(r.matrices.end(), m, m + 12);
    }
    r.point[2] = 5;
  };
  kind(3, {0.1f, 1.1f});        // shifted by 0.6
  kind(5, {-0.2f, 0.3f});       // |zmin + zmax| = 0.1: not shifted
  rec->any_by_kind[6] = rec->by_kind[5];  // loose only
  rec->item_poses[0xE000] = std::vector<float>(24, 0.0f);  // kind 240, two frames
  rec->item = record({0xF000}, 0);
  rec->item.matrices[11] = 3.0f;  // kind 241 is never shifted
  rec->car_kinds[0] = 5;
  rec->car_kinds[1] = 3;
  m3::DomePack pack;
  m3::record_toys(*rec, pack, 2);

  ASSERT_EQ(pack.toy_starts.size(), 257u);
  EXPECT_EQ(pack.toy_starts.front(), 0u);
  EXPECT_EQ(pack.toy_starts.back(), pack.toy_nodes.size());
  EXPECT_EQ(pack.toy_matrices.size(), 12 * pack.toy_nodes.size());
  EXPECT_EQ(pack.toy_kind_of_car, (std::vector<uint8_t>{5, 3}));
  auto z_of = [&](int k, int i) { return pack.toy_matrices[12 * (pack.toy_starts[size_t(k)] + size_t(i)) + 11]; };
  EXPECT_FLOAT_EQ(z_of(3, 0), 0.1f - 0.6f);
  EXPECT_FLOAT_EQ(pack.toy_kind_points[3 * 3 + 2], 5.0f - 0.6f);
  EXPECT_FLOAT_EQ(z_of(5, 0), -0.2f);
  EXPECT_EQ(pack.toy_starts[7] - pack.toy_starts[6], 2u);  // from any_by_kind
  // Kind 240 takes kind 3's shift; its flag is its node count; 241 stays where it was.
  EXPECT_EQ(pack.toy_starts[241] - pack.toy_starts[240], 1u);
  EXPECT_FLOAT_EQ(z_of(240, 0), -0.6f);
  EXPECT_FLOAT_EQ(pack.toy_kind_points[3 * 240 + 2], -0.6f);
  EXPECT_EQ(pack.toy_kind_flags[240], 1u);
  EXPECT_FLOAT_EQ(z_of(241, 0), 3.0f);
  EXPECT_EQ(pack.content_fault(), "");
}

TEST(Toys, SpecialRunsAtOnce) {
  constexpr uint64_t GiB = uint64_t(1) << 30;
  struct Case {
    const char* env;
    uint64_t memory;
    int runs;
  } cases[] = {
      {nullptr, 0, 1},           {nullptr, GiB - 1, 1},     {nullptr, GiB, 1},       {nullptr, 6 * GiB - 1, 1},
      {nullptr, 6 * GiB, 2},     {nullptr, 8 * GiB, 3},     {nullptr, 10 * GiB, 4},  {nullptr, 64 * GiB, 4},
      {"3", 0, 3},               {"9", 0, 4},               {"0", 64 * GiB, 1},      {"-2", 0, 1},
      {"x", 0, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(m3::special_runs_at_once(c.env, c.memory), c.runs) << (c.env ? c.env : "-") << " " << c.memory;
}
