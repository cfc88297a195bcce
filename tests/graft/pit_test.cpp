// The pit data of the made-up courses: the lane at the top of the eight heading -x, the pit
// area beside it and the box row beyond (tests/support/scud_courses.cpp lays them out).
#include <gtest/gtest.h>

#include <cmath>

#include "graft/pit.h"
#include "graft_fixture.h"

namespace {

using namespace graft_test;
using namespace m3::scud_graft;
using scud_courses::Damage;

struct Rec {
  float x, z, dx, dz;
  uint32_t length, last;
};
std::vector<Rec> records(const std::vector<uint8_t>& bytes) {
  std::vector<Rec> out;
  for (size_t i = 0; i + 24 <= bytes.size(); i += 24) {
    const uint8_t* p = bytes.data() + i;
    out.push_back(
        {get_be_float(p), get_be_float(p + 4), get_be_float(p + 8), get_be_float(p + 12), be32(p + 16), be32(p + 20)});
  }
  EXPECT_EQ(bytes.size() % 24, 0u);
  return out;
}

bool pit_of(const scud_courses::Images& im, unsigned c, PitData& pit) {
  const auto& k = im.courses[c];
  return build_pit_data(im.daytona, im.scud, std::vector<uint32_t>(k.record.begin(), k.record.end()), c, k.quads, pit);
}

void expect_gaps_at_most_16(const std::vector<Rec>& line) {
  for (size_t i = 1; i < line.size(); i++)
    EXPECT_LE(std::hypot(line[i].x - line[i - 1].x, line[i].z - line[i - 1].z), 16.0 + 1e-3) << "after point " << i - 1;
}

TEST(GraftPit, FixturePitOfEveryCourse) {
  const auto& im = images();
  for (unsigned c = 0; c < 5; c++) {
    SCOPED_TRACE("course " + std::to_string(c));
    const auto& k = im.courses[c];
    const double cx = k.cx, top = k.top_z;
    PitData pit;
    ASSERT_TRUE(pit_of(im, c, pit));

    // The pit area's hull, lower chain first, each corner 1.5 further from the middle.
    const double hx[4] = {cx + 20, cx + 110, cx + 110, cx + 20}, hz[4] = {top + 16, top + 16, top + 30, top + 30};
    ASSERT_EQ(pit.hull.size(), 32u);
    for (int i = 0; i < 4; i++) {
      double gx = hx[i] - (cx + 65), gz = hz[i] - (top + 23), l = std::hypot(gx, gz);
      EXPECT_FLOAT_EQ(get_be_float(pit.hull.data() + 8 * i), float(hx[i] + gx / l * 1.5));
      EXPECT_FLOAT_EQ(get_be_float(pit.hull.data() + 8 * i + 4), float(hz[i] + gz / l * 1.5));
    }
    ASSERT_EQ(pit.boxes.size(), 96u);
    for (int i = 0; i < 8; i++) {
      EXPECT_EQ(get_be_float(pit.boxes.data() + 12 * i), float(k.boxes[i].x));
      EXPECT_EQ(get_be_float(pit.boxes.data() + 12 * i + 4), float(k.boxes[i].z));
      EXPECT_EQ(be32(pit.boxes.data() + 12 * i + 8), 0xB0C50000u + i);
    }
    EXPECT_EQ(pit.side, -1);  // box 7 is not further in z than box 0

    // The pit line: the two entry points (the repeated one skipped), the lane walk from
    // 16 past box 7 in steps of 8 keeping every second point until past the limit, then
    // three AI line points 40 or more apart.
    auto path = records(pit.path);
    const double walk[] = {cx + 14, cx - 2, cx - 18, cx - 34};
    ASSERT_EQ(path.size(), 9u);
    for (int i = 0; i < 2; i++) EXPECT_EQ(path[i].x, float(k.entries[i].x));
    for (int i = 0; i < 4; i++) {
      EXPECT_NEAR(path[2 + i].x, walk[i], 1e-3);
      EXPECT_NEAR(path[2 + i].z, top + 10, 1e-3);
    }
    const auto& line = k.lines[0];
    for (int i = 6; i < 9; i++) {
      bool on_line = false;
      for (const auto& p : line) on_line |= float(p.x) == path[i].x && float(p.z) == path[i].z;
      EXPECT_TRUE(on_line) << i;
      EXPECT_GE(std::hypot(path[i].x - path[i - 1].x, path[i].z - path[i - 1].z), i > 6 ? 40.0 : 0.0);
    }
    EXPECT_LT(path[6].x, path[5].x);
    EXPECT_EQ(float_bits(path[8].dx), 0xFFC00000u);
    EXPECT_EQ(float_bits(path[8].dz), 0xFFC00000u);
    EXPECT_EQ(path[8].length, 0u);
    EXPECT_EQ(path[8].last, 0xFFFF0000u);
    for (int i = 0; i < 8; i++) {
      EXPECT_FLOAT_EQ(bits_float(path[i].length),
                      float(std::hypot(double(path[i + 1].x) - path[i].x, double(path[i + 1].z) - path[i].z)));
      EXPECT_EQ(path[i].last, 0u);
    }
    ASSERT_EQ(pit.exit_points.size(), 7u);
    for (int i = 0; i < 7; i++) EXPECT_EQ(pit.exit_points[i].x, path[i].x);
    ASSERT_EQ(pit.lane_flags.size(), k.quads);
    for (uint32_t q = 0; q < k.quads; q++) EXPECT_EQ(pit.lane_flags[q], k.kinds[q] == 10);

    // Exit lines: box 0 lies behind the lane start, so it starts 46 ahead of it, runs
    // through it and is cut at 70 units, then 16 more; box 7's is shorter than 70 and
    // keeps every point, the extension along its last step.
    for (int b : {0, 7}) {
      auto exit = records(pit.box_paths[b]);
      ASSERT_GE(exit.size(), 3u);
      expect_gaps_at_most_16(exit);
      EXPECT_NEAR(exit.front().x, b == 0 ? cx + 60 : cx - 10, 1e-3);
      EXPECT_NEAR(exit.back().x, b == 0 ? cx - 26 : cx - 50, 1e-3);
      EXPECT_EQ(exit.back().last, 0xFFFF0000u);
    }
    for (int b = 0; b < 8; b++) expect_gaps_at_most_16(records(pit.box_paths[b]));

    // Box-side lists: the box row is 8 wide (room 4 either side), so x scales by 4 / 13;
    // lists end at their first negative last word, or after 16 records.
    const double mx = -4.0 / 13, mz = -1;
    const uint32_t lists[2][3] = {{0xE3100, 0xE3300, 0xE3100}, {0xE3500, 0xE3700, 0xE3900}};
    const size_t lengths[2][3] = {{3, 1, 3}, {16, 2, 1}};
    for (int g = 0; g < 2; g++)
      for (int j = 0; j < 3; j++) {
        const auto& got = pit.sublists[g][j];
        ASSERT_EQ(got.size(), 24 * lengths[g][j]) << g << " " << j;
        for (size_t r = 0; r < lengths[g][j]; r++) {
          const uint32_t from = 0xFFE00000 + lists[g][j] + 24 * r;
          const double m[4] = {mx, mz, mx, mz};
          for (int f = 0; f < 4; f++)
            EXPECT_EQ(get_be_float(got.data() + 24 * r + 4 * f),
                      float(double(scud_courses::float_at(im.daytona, from + 4 * f)) * m[f]));
          EXPECT_EQ(be32(got.data() + 24 * r + 16), scud_courses::word_at(im.daytona, from + 16));
          EXPECT_EQ(be32(got.data() + 24 * r + 20), scud_courses::word_at(im.daytona, from + 20));
        }
      }
  }
}

TEST(GraftPit, AWalkThatStartsOnItsWayBackHasOnePoint) {
  // A limit that every point is past: the lane start itself rejoins the AI line.
  auto im = images();
  const uint32_t limit = uint32_t(0xFFF10000u + 0x64FB4 + 8 * 1 + 0x800000);
  for (int i = 0; i < 4; i++) im.scud[limit + i] = uint8_t(float_bits(1e9f) >> (24 - 8 * i));
  PitData pit;
  ASSERT_TRUE(pit_of(im, 1, pit));
  auto path = records(pit.path);
  ASSERT_EQ(path.size(), 2u + 1 + 3);
  EXPECT_NEAR(path[2].x, im.courses[1].cx + 14, 1e-3);
  // Box 0's exit line: 46 ahead of the start, the start, then the 16-unit extension.
  auto exit = records(pit.box_paths[0]);
  EXPECT_NEAR(exit.front().x, im.courses[1].cx + 60, 1e-3);
  EXPECT_NEAR(exit.back().x, im.courses[1].cx + 14 - 16, 1e-3);
  expect_gaps_at_most_16(exit);
}

// The records' lengths are those between the floats they hold, for the pit line and every
// exit line alike: the points are rounded before their lengths are taken.
TEST(GraftPit, LengthsAreBetweenTheStoredPoints) {
  const auto& im = images();
  for (unsigned c = 0; c < 5; c++) {
    PitData pit;
    ASSERT_TRUE(pit_of(im, c, pit));
    for (int line = -1; line < 8; line++) {
      SCOPED_TRACE("course " + std::to_string(c) + " line " + std::to_string(line));
      auto r = records(line < 0 ? pit.path : pit.box_paths[line]);
      for (size_t i = 0; i + 1 < r.size(); i++)
        EXPECT_EQ(bits_float(r[i].length), float(std::hypot(double(r[i + 1].x) - r[i].x, double(r[i + 1].z) - r[i].z)))
            << "record " << i;
    }
  }
}

TEST(GraftPit, PathRecords) {
  std::vector<uint8_t> out;
  path_records({}, out);
  EXPECT_TRUE(out.empty());
  path_records({{0, 0}, {3, 4}, {3, 10}}, out);
  auto r = records(out);
  ASSERT_EQ(r.size(), 3u);
  // Direction times the shorter of the two segments beside the point.
  EXPECT_FLOAT_EQ(r[0].dx, 3);
  EXPECT_FLOAT_EQ(r[0].dz, 4);
  EXPECT_EQ(bits_float(r[0].length), 5.0f);
  EXPECT_FLOAT_EQ(r[1].dx, 0);
  EXPECT_FLOAT_EQ(r[1].dz, 5);
  EXPECT_EQ(bits_float(r[1].length), 6.0f);
  EXPECT_EQ(r[2].x, 3.0f);
  EXPECT_EQ(r[2].z, 10.0f);
  EXPECT_EQ(float_bits(r[2].dx), 0xFFC00000u);
  EXPECT_EQ(float_bits(r[2].dz), 0xFFC00000u);
  EXPECT_EQ(r[2].length, 0u);
  EXPECT_EQ(r[2].last, 0xFFFF0000u);
}

TEST(GraftPit, FailuresBuildWithoutPitData) {
  const Damage cases[] = {Damage::PitDirection2, Damage::PitCollinear, Damage::PitPentagon,    Damage::PitNoEnd,
                          Damage::PitOneEntry,   Damage::PitEmptyLine, Damage::PitListOutside, Damage::PitNanBox};
  for (Damage d : cases) {
    SCOPED_TRACE(int(d));
    auto im = damaged(d);
    PitData pit;
    pit.side = 7;
    pit.hull = {1, 2, 3};
    EXPECT_FALSE(pit_of(im, 1, pit));
    EXPECT_EQ(pit.side, 7);
    EXPECT_EQ(pit.hull, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(pit.path.empty());
    // The rest of the course still builds; the other courses keep their pits.
    Graft g;
    std::string error;
    ASSERT_TRUE(build(im.daytona, im.scud, 1, g, error)) << error;
    EXPECT_EQ(g.has_pit_data, 0);
    EXPECT_TRUE(g.exit_points.empty());
    ASSERT_TRUE(pit_of(im, 2, pit));
  }
  // Without road records there is no pit.
  const auto& im = images();
  std::vector<uint32_t> record(im.courses[1].record.begin(), im.courses[1].record.end());
  PitData pit;
  EXPECT_FALSE(build_pit_data(im.daytona, im.scud, record, 1, 0, pit));
}

}  // namespace
