// The recording presets, the automatic driver on a board whose RAM the test fills, the board
// word reader and the matrix helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "board/model3.h"
#include "scenery/source.h"

namespace {

void put32(m3::Model3& b, uint32_t a, uint32_t v) {
  b.ram[a] = uint8_t(v >> 24);
  b.ram[a + 1] = uint8_t(v >> 16);
  b.ram[a + 2] = uint8_t(v >> 8);
  b.ram[a + 3] = uint8_t(v);
}
void putf(m3::Model3& b, uint32_t a, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  put32(b, a, v);
}
uint32_t get32(const m3::Model3& b, uint32_t a) { return m3::read_board_word(b, a); }

// A game laid out the way the Scud Race Plus preset reads it: the player's car record, a path
// table of four entries and paths of 28-byte points.
struct Track {
  static constexpr uint32_t kCar = 0x181200, kTableWord = 0x104F2C, kTable = 0x104F40, kPath = 0x190000;
  std::unique_ptr<m3::Model3> board = std::make_unique<m3::Model3>();
  m3::ScenerySource source;
  m3::DriveState state;

  Track() {
    source.drive_from = 100;
    source.car_address = kCar;
    source.path_field = 0xF0;
    source.point_field = 0xFC;
    source.path_table = kTableWord;
    source.path_count = 4;
    source.last_frame = 1000;
    put32(*board, kTableWord, kTable);
  }
  // Path 1 of the table (entry 0 is another path) and the car on it at point p.
  void path(const std::vector<m3::PointXZ>& points, uint32_t p) {
    put32(*board, kTable, 0x1A0000);
    put32(*board, kTable + 4, 10);
    put32(*board, kTable + 8, kPath);
    put32(*board, kTable + 12, uint32_t(points.size()));
    for (size_t i = 0; i < points.size(); ++i) {
      putf(*board, kPath + 28 * uint32_t(i), points[i].x);
      putf(*board, kPath + 28 * uint32_t(i) + 8, points[i].z);
    }
    put32(*board, kCar + 0xF0, kPath);
    put32(*board, kCar + 0xFC, 0xABCD0000u | 28 * p);  // only the low 16 bits count
  }
  void car(float x, float z) {
    putf(*board, kCar + 28, x);
    putf(*board, kCar + 36, z);
  }
  uint8_t drive(uint64_t frame = 200) {
    m3::drive_source_game(*board, source, state, frame, source.last_frame);
    return board->inputs[5];
  }
};

TEST(ScenerySource, PresetsFollowTheirTables) {
  unsetenv("M3_OBJ_CARS");
  unsetenv("M3_NO_PIT_RUN");
  m3::ScenerySource dome = m3::dome_scenery_source();
  EXPECT_EQ(dome.name, "daytona2: the BEGINNER race");
  EXPECT_EQ(dome.step, 0x21u);
  EXPECT_EQ(dome.script.size(), 5u);
  EXPECT_EQ(dome.drive_from, 0u);
  EXPECT_FALSE(dome.record_moving);
  EXPECT_EQ(dome.min_samples, 1000u);

  const uint8_t wheels[5] = {0x80, 0xC0, 0xAC, 0xE8, 0x20};
  const uint32_t lasts[5] = {9000, 12100, 9000, 12200, 10800};
  for (int c = 0; c < 5; ++c) {
    SCOPED_TRACE(c);
    m3::ScenerySource s = m3::scud_course_source(c);
    EXPECT_EQ(s.name, "scudplus: the race on course " + std::to_string(c));
    EXPECT_EQ(s.step, 0x15u);
    EXPECT_EQ(s.last_frame, lasts[c]);
    EXPECT_EQ(s.script[2].value, wheels[c]);
    EXPECT_EQ(s.object_cars, 40);
    EXPECT_EQ(s.bake, c != 4);
    EXPECT_EQ(s.keep_out_on, c != 4);
    EXPECT_EQ(s.pit_path.empty(), c == 4);
    EXPECT_EQ(s.sections.size(), c == 4 ? 2u : 4u);
    EXPECT_EQ(s.special_runs, c == 4);
    if (c != 4) {
      EXPECT_EQ(s.script.back().first, 2500u);
      EXPECT_EQ(s.script.back().last, s.last_frame);
    }
  }
  m3::ScenerySource four = m3::scud_course_source(4);
  ASSERT_EQ(four.script.size(), 9u);
  EXPECT_EQ(four.script[7].first, 3000u);
  EXPECT_EQ(four.script[7].last, 9000u);
  EXPECT_EQ(four.script[8].channel, 2);
  EXPECT_EQ(four.min_sections, 400u);
  EXPECT_EQ(four.tile_first, 0x3000);
  EXPECT_EQ(four.track.size(), 2u);
  EXPECT_EQ(four.track[1].end, 0x482EBu);

  for (int c : {-3, 7}) {
    SCOPED_TRACE(c);
    m3::ScenerySource s = m3::scud_course_source(c);
    EXPECT_EQ(s.name, "scudplus: the race on course " + std::to_string(c));
    EXPECT_EQ(s.script[2].value, c < 0 ? 0x80 : 0x20);
    EXPECT_EQ(s.last_frame, 9000u);
    EXPECT_EQ(s.script.back().last, 9000u);
    EXPECT_TRUE(s.pit_path.empty());
    EXPECT_FALSE(s.keep_out_on);
    EXPECT_TRUE(s.bake);
    EXPECT_EQ(s.sections.size(), 4u);
  }
}

TEST(ScenerySource, EnvironmentIsReadAtEveryCall) {
  const struct {
    const char* value;
    int32_t cars;
  } cases[] = {{"12", 12}, {"0", 0}, {"cars", 0}, {"-5", 0}, {"99999999999", std::numeric_limits<int32_t>::max()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    setenv("M3_OBJ_CARS", c.value, 1);
    EXPECT_EQ(m3::scud_course_source(0).object_cars, c.cars);
  }
  unsetenv("M3_OBJ_CARS");
  EXPECT_EQ(m3::scud_course_source(0).object_cars, 40);
  setenv("M3_NO_PIT_RUN", "", 1);
  EXPECT_TRUE(m3::scud_course_source(1).pit_path.empty());
  unsetenv("M3_NO_PIT_RUN");
  EXPECT_EQ(m3::scud_course_source(1).pit_path.size(), 14u);
}

TEST(DriveSourceGame, ScriptSetsTheCabinetInputs) {
  auto board = std::make_unique<m3::Model3>();
  m3::ScenerySource s = m3::scud_course_source(0);
  s.drive_from = 0;  // the script alone
  s.timer_address = 0;
  const struct {
    uint64_t frame;
    uint32_t frames;
    uint8_t in0, wheel, accelerator;
  } cases[] = {
      {0, 9000, 0xFF, 0x80, 0},       {1302, 9000, 0xFE, 0x80, 0},    {1405, 9000, 0xEF, 0x80, 0},
      {1406, 9000, 0xFF, 0x80, 0},    {1600, 9000, 0xFF, 0x80, 0},    {1705, 9000, 0xFF, 0x80, 0xFF},
      {1800, 9000, 0xFF, 0x80, 0},    {8999, 9000, 0xFF, 0x80, 0xFF}, {9000, 9000, 0xFF, 0x80, 0xFF},
      {9001, 9500, 0xFF, 0x80, 0xFF}, {9400, 9500, 0xFF, 0x80, 0xFF}, {9001, 9000, 0xFF, 0x80, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    board->inputs[0] = 0x00;  // left over from the previous frame
    board->inputs[5] = 0x11;
    board->inputs[6] = 0x22;
    board->inputs[7] = 0x33;
    board->inputs[2] = 0x00;
    board->inputs[8] = 0x44;
    m3::DriveState state;
    m3::drive_source_game(*board, s, state, c.frame, c.frames);
    EXPECT_EQ(board->inputs[0], c.in0);
    EXPECT_EQ(board->inputs[2], 0xFF);
    EXPECT_EQ(board->inputs[6], c.accelerator);
    EXPECT_EQ(board->inputs[7], 0);
    EXPECT_EQ(board->inputs[8], 0x44);  // not the driver's
  }
  // The course's wheel byte, on course 2, while it is on; later events win on a channel.
  s = m3::scud_course_source(2);
  s.drive_from = 0;
  m3::DriveState state;
  m3::drive_source_game(*board, s, state, 1500, 9000);
  EXPECT_EQ(board->inputs[5], 0xAC);
  s.script.push_back({1500, 1500, 0, 0, 0x01});
  m3::drive_source_game(*board, s, state, 1500, 9000);
  EXPECT_EQ(board->inputs[5], 0x01);
}

TEST(DriveSourceGame, SteersTowardsTheLookAheadPoint) {
  // A straight path along +z; the car stands still on it, heading +z (the start heading).
  std::vector<m3::PointXZ> straight;
  for (int i = 0; i < 100; ++i) straight.push_back({0, float(i * 4)});
  {
    Track t;
    t.path(straight, 0);
    t.car(0, 0);
    t.state = {0, 0, 0, 1, -1};
    EXPECT_EQ(t.drive(), 128);
  }
  // A path bending to +x ahead: the wheel goes below 0x80 (towards +x from +z); to -x above.
  for (float side : {1.0f, -1.0f}) {
    SCOPED_TRACE(side);
    std::vector<m3::PointXZ> bend;
    for (int i = 0; i < 100; ++i) bend.push_back({side * float(i), float(i * 4)});
    Track t;
    t.path(bend, 0);
    t.car(0, 0);
    t.state = {0, 0, 0, 1, -1};
    uint8_t w = t.drive();
    // Target: the first point 20 or more away, (5 side, 20): err = atan2(-side 5, 20) / ...
    float v = 1.0f / std::sqrt(1.0f + 1.0f / 16.0f);
    float err = std::atan2(-side * v / 4.0f, v);
    EXPECT_EQ(w, uint8_t(int(160.0f * err + 128.0f)));
    EXPECT_EQ(side > 0, w < 128);
  }
  // The heading follows the car's step: moving along +x, a path ahead on +x needs no turn.
  {
    std::vector<m3::PointXZ> east;
    for (int i = 0; i < 100; ++i) east.push_back({float(i * 4), 0});
    Track t;
    t.path(east, 2);
    t.state = {0, 0, 0, 1, -1};
    t.car(8, 0);
    t.drive(200);
    EXPECT_FLOAT_EQ(t.state.heading_x, 1.0f);
    EXPECT_FLOAT_EQ(t.state.heading_z, 0.0f);
    EXPECT_EQ(t.board->inputs[5], 128);
    // A jump of 20 units or more is no step: the heading stays.
    t.car(40, 0);
    t.state.heading_x = 0, t.state.heading_z = 1;
    t.drive(201);
    EXPECT_EQ(t.state.heading_z, 1.0f);
    EXPECT_FLOAT_EQ(t.state.x, 40.0f);
  }
}

TEST(DriveSourceGame, LookAheadWrapsAroundShortPaths) {
  // Four points; the car at point 3: the next point is point 0 (index 4 mod 4), 30 away at
  // 45 degrees to +x, so err = -pi / 4 and the wheel byte 128 - 40 pi = 2.
  Track t;
  t.path({{30, 30}, {0, 1}, {0, 1}, {0, 1}}, 3);
  t.car(0, 0);
  EXPECT_EQ(t.drive(), 2);
  // None 20 or more away among the 39 points ahead: the target is point p + 39 (mod n).
  Track u;
  u.path({{0, 1}, {0, 2}, {-3, 3}, {0, 4}, {0, 5}}, 0);  // 39 mod 5 = 4: straight ahead
  u.car(0, 0);
  EXPECT_EQ(u.drive(), 128);
  u.path({{0, 1}, {0, 2}, {0, 3}, {0, 4}, {-3, 3}}, 0);  // point 4 to -x: above 0x80
  EXPECT_GT(u.drive(), 128);
}

TEST(DriveSourceGame, SteeringIsSkippedWhenThePathIsNotFound) {
  std::vector<m3::PointXZ> bend;
  for (int i = 0; i < 100; ++i) bend.push_back({float(i), float(i * 4)});
  const struct {
    const char* why;
    void (*spoil)(Track&);
  } cases[] = {
      {"no table", [](Track& t) { put32(*t.board, Track::kTableWord, 0); }},
      {"no entries", [](Track& t) { t.source.path_count = 0; }},
      {"path not in the table", [](Track& t) { put32(*t.board, Track::kCar + 0xF0, 0x1B0000); }},
      {"no points", [](Track& t) { put32(*t.board, Track::kTable + 12, 0); }},
      {"4097 points", [](Track& t) { put32(*t.board, Track::kTable + 12, 4097); }},
      {"path address 0",
       [](Track& t) {
         put32(*t.board, Track::kCar + 0xF0, 0);
         put32(*t.board, Track::kTable + 8, 0);
       }},
      {"entry past the count", [](Track& t) { t.source.path_count = 1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Track t;
    t.path(bend, 0);
    t.car(0, 0);
    t.source.script = {{0, 1000, 0, 0, 0x5A}};
    t.source.timer_address = 0x104010;
    t.source.timer_floor = 600;
    c.spoil(t);
    EXPECT_EQ(t.drive(), 0x5A);                  // the script's byte stays
    EXPECT_EQ(get32(*t.board, 0x104010), 600u);  // the timer still applies
  }
  // Unspoilt, the same setup steers, and not before drive_from.
  Track t;
  t.path(bend, 0);
  t.car(0, 0);
  t.source.script = {{0, 1000, 0, 0, 0x5A}};
  EXPECT_NE(t.drive(200), 0x5A);
  EXPECT_EQ(t.drive(99), 0x5A);
}

TEST(DriveSourceGame, PitRunTakesOverNearItsFirstPoint) {
  std::vector<m3::PointXZ> road;
  for (int i = 0; i < 200; ++i) road.push_back({0, float(i * 4)});
  const std::vector<m3::PointXZ> pit = {{30, 10}, {30, 60}, {30, 110}};
  {
    SCOPED_TRACE("point 0 farther than 40: the road");
    Track t;
    t.path(road, 0);
    t.source.pit_path = {{45, 10}, {45, 60}};
    t.source.pit_from = 100;
    t.car(0, 0);
    EXPECT_EQ(t.drive(), 128);
    EXPECT_EQ(t.state.pit_index, -1);
  }
  {
    SCOPED_TRACE("before pit_from: the road");
    Track t;
    t.path(road, 0);
    t.source.pit_path = pit;
    t.source.pit_from = 500;
    t.car(10, 0);
    t.drive(200);
    EXPECT_EQ(t.state.pit_index, -1);
  }
  Track t;
  t.path(road, 0);
  t.source.pit_path = pit;
  t.source.pit_from = 100;
  t.state = {10, 0, 0, 1, -1};
  t.car(10, 0);  // 22.4 from pit point 0, ahead of the car
  uint8_t w = t.drive(200);
  EXPECT_EQ(t.state.pit_index, 0);
  EXPECT_LT(w, 128);  // towards +x
  // Past point 0 (behind the car, within 40) and near point 1: point 2 next.
  t.state.x = 30, t.state.z = 52;
  t.car(30, 55);
  t.drive(201);
  EXPECT_EQ(t.state.pit_index, 2);
  EXPECT_EQ(t.board->inputs[5], 128);  // straight on to (30, 110)
  // Every point passed: the road again, and the run does not begin anew.
  t.state.x = 30, t.state.z = 103;
  t.car(30, 106);
  t.drive(202);
  EXPECT_EQ(t.state.pit_index, 3);
  t.car(30, 10);
  t.drive(203);
  EXPECT_EQ(t.state.pit_index, 3);
  EXPECT_GT(t.board->inputs[5], 128);  // back towards the road at x = 0
}

TEST(DriveSourceGame, WheelByteSaturates) {
  const struct {
    const char* why;
    float target_x, target_z;
    uint8_t wheel;
  } cases[] = {
      {"target behind, a little to +x", 0.5f, -30, 0},
      {"target behind, a little to -x", -0.5f, -30, 255},
      {"target at infinity", std::numeric_limits<float>::infinity(), 30, 0},
      {"target not a number", std::numeric_limits<float>::quiet_NaN(), 30, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Track t;
    t.path({{c.target_x, c.target_z}, {c.target_x, c.target_z}}, 1);
    t.car(0, 0);
    EXPECT_EQ(t.drive(), c.wheel);
  }
}

TEST(DriveSourceGame, TimerIsHeldFromTheFirstSample) {
  const struct {
    uint64_t frame;
    uint32_t before, after;
  } cases[] = {{2599, 10, 10}, {2600, 10, 600}, {2600, 599, 600}, {2600, 600, 600}, {3000, 3000, 3000}};
  auto board = std::make_unique<m3::Model3>();
  m3::ScenerySource s = m3::scud_course_source(0);
  s.drive_from = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    put32(*board, 0x104010, c.before);
    m3::DriveState state;
    m3::drive_source_game(*board, s, state, c.frame, s.last_frame);
    EXPECT_EQ(get32(*board, 0x104010), c.after);
  }
  // A timer word not wholly in RAM is never written.
  s.timer_address = m3::Model3::kRamSize - 2;
  board->ram[m3::Model3::kRamSize - 2] = 0;
  m3::DriveState state;
  m3::drive_source_game(*board, s, state, 3000, s.last_frame);
  EXPECT_EQ(board->ram[m3::Model3::kRamSize - 2], 0);
}

TEST(ReadBoardWord, RamThenProgramRom) {
  auto board = std::make_unique<m3::Model3>();
  board->crom.assign(m3::Model3::kCromSize, 0);
  put32(*board, 0x1000, 0x12345678);
  put32(*board, m3::Model3::kRamSize - 4, 0xCAFEF00D);
  const uint8_t first[4] = {0xDE, 0xAD, 0xBE, 0xEF}, last[4] = {1, 2, 3, 4};
  std::memcpy(board->crom.data(), first, 4);
  std::memcpy(board->crom.data() + m3::Model3::kCromSize - 4, last, 4);
  const struct {
    uint32_t address, word;
  } cases[] = {
      {0x1000, 0x12345678},
      {m3::Model3::kRamSize - 4, 0xCAFEF00D},
      {m3::Model3::kRamSize - 2, 0},
      {0x10000000, 0},
      {0xFF800000, 0xDEADBEEF},
      {0xFFFFFFFC, 0x01020304},
      {0xFFFFFFFE, 0},
      {0xFF7FFFFE, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(m3::read_board_word(*board, c.address), c.word);
  }
  board->crom.clear();  // no ROM loaded
  EXPECT_EQ(m3::read_board_word(*board, 0xFF800000), 0u);
}

TEST(AffineMatrices, InverseComposeAndSimilarity) {
  // A turn about y by 30 degrees, scaled by 2, moved.
  const float c = std::cos(0.5235988f) * 2, s = std::sin(0.5235988f) * 2;
  const float m[12] = {c, 0, -s, 0, 2, 0, s, 0, c, 5, -3, 7};
  float inv[12], id[12];
  ASSERT_TRUE(m3::invert_3x4(m, inv));
  m3::compose_affine(m, inv, id);
  const float expect[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(id[i], expect[i], 1e-5) << i;
  // out may alias an input; a point maps through a then b.
  const float shift[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3};
  float a[12];
  std::memcpy(a, m, sizeof a);
  m3::compose_affine(a, shift, a);
  EXPECT_FLOAT_EQ(a[9], 6);
  EXPECT_FLOAT_EQ(a[10], -1);
  EXPECT_FLOAT_EQ(a[11], 10);
  EXPECT_FLOAT_EQ(a[0], c);
  float b[12];
  std::memcpy(b, shift, sizeof b);
  m3::compose_affine(m, b, b);
  for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(b[i], a[i]) << i;

  const float flat[12] = {1, 0, 0, 2, 0, 0, 0, 0, 1, 4, 4, 4};
  float out[12] = {};
  out[0] = 42;
  EXPECT_FALSE(m3::invert_3x4(flat, out));
  EXPECT_EQ(out[0], 42);  // untouched

  const struct {
    const char* why;
    float m[12];
    bool similar;
  } cases[] = {
      {"scaled turn", {c, 0, -s, 0, 2, 0, s, 0, c, 9, 9, 9}, true},
      {"mirror", {-1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, true},
      {"4 percent longer row", {1, 0, 0, 0, 1.02f, 0, 0, 0, 1, 0, 0, 0}, true},
      {"stretched row", {1, 0, 0, 0, 1.1f, 0, 0, 0, 1, 0, 0, 0}, false},
      {"sheared", {1, 0, 0, 0.1f, 1, 0, 0, 0, 1, 0, 0, 0}, false},
      {"zero", {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}, false},
  };
  for (const auto& k : cases) EXPECT_EQ(m3::is_similarity(k.m), k.similar) << k.why;
}

}  // namespace
