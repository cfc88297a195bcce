#include "app/rig/autopilot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "board/cabinet_inputs.h"

namespace {

void put32(std::vector<uint8_t>& m, uint32_t a, uint32_t v) {
  m[a] = uint8_t(v >> 24);
  m[a + 1] = uint8_t(v >> 16);
  m[a + 2] = uint8_t(v >> 8);
  m[a + 3] = uint8_t(v);
}

void putf(std::vector<uint8_t>& m, uint32_t a, float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  put32(m, a, w);
}

// Daytona's layout: a straight racing line along +z at x = 0, 100 points 10 units apart.
struct Course {
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x800000, 0);
  std::vector<uint8_t> crom = std::vector<uint8_t>(0x800000, 0);
  std::string set = "dayto2pe";
  uint8_t inputs[m3::kCabinetBytes];
  Course() {
    m3::set_neutral_cabinet(inputs);
    const uint32_t line = 0x200000;
    for (int i = 0; i < 100; ++i) {
      putf(ram, line + 28 * i, 0.0f);
      putf(ram, line + 28 * i + 8, float(i * 10));
    }
    put32(ram, 0x501198, line);
    put32(ram, 0x501194, 0);
    put32(ram, 0x105FAC, 0x300000);
    put32(ram, 0x300000, line);
    put32(ram, 0x300004, 100);
  }
  uint8_t drive(AutoDriver& d, float x, float z, uint64_t frame) {
    putf(ram, 0x501080 + 28, x);
    putf(ram, 0x501080 + 36, z);
    d.step(DriveBoardView{set, ram, crom, frame, inputs});
    return inputs[5];
  }
};

}  // namespace

TEST(AppAutopilot, SteersTowardsTheLine) {
  Course c;
  AutoDriver right_of_line;
  c.drive(right_of_line, 5, 0, 1);
  uint8_t s = c.drive(right_of_line, 5, 1, 2);  // heading +z, line to the left (x = 0)
  Course d;
  AutoDriver left_of_line;
  d.drive(left_of_line, -5, 0, 1);
  uint8_t t = d.drive(left_of_line, -5, 1, 2);
  EXPECT_NE(s, 128);
  EXPECT_NE(t, 128);
  EXPECT_TRUE((s > 128) != (t > 128));  // opposite sides steer opposite ways
  Course e;
  AutoDriver on_line;
  e.drive(on_line, 0, 0, 1);
  EXPECT_EQ(e.drive(on_line, 0, 1, 2), 128);
}

TEST(AppAutopilot, WaypointsArmAndLead) {
  Course c;
  AutoDriver d;
  d.via = parse_drive_via("10,100;30,120");
  ASSERT_EQ(d.via.size(), 2u);
  EXPECT_EQ(d.via[1].first, 30.0f);
  c.drive(d, 0, 0, 1);
  EXPECT_EQ(c.drive(d, 0, 1, 2), 128);  // far from (10, 100): the line, straight ahead
  c.drive(d, 10, 70, 3);
  EXPECT_EQ(c.drive(d, 10, 71, 4), 128);  // armed: straight at (10, 100), not back to the line
  c.drive(d, 10, 90, 5);
  EXPECT_NE(c.drive(d, 10, 91, 6), 128);  // (10, 100) passed: now (30, 120)
}

TEST(AppAutopilot, GuestReads) {
  Course c;
  put32(c.crom, 0x10, 0xDEADBEEF);
  DriveBoardView v{c.set, c.ram, c.crom, 0, c.inputs};
  EXPECT_EQ(read_guest_u32(v, 0xFF800010u), 0xDEADBEEFu);
  EXPECT_EQ(read_guest_u32(v, 0x300004), 100u);
  EXPECT_EQ(read_guest_u32(v, 0x7FFFFE), 0u);  // crosses the end of RAM
  EXPECT_EQ(read_guest_u32(v, 0x90000000u), 0u);
  EXPECT_TRUE(parse_drive_via("x").empty());
  EXPECT_EQ(parse_drive_via("1,2;3").size(), 1u);
}

// A car position that is not a number (or infinite: no direction to the target) steers
// straight that frame; the frames after it steer from a position again.
TEST(AppAutopilot, PositionNotANumberSteersStraight) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (float bad_x : {nan, inf, -inf}) {
    Course c;
    AutoDriver d;
    c.drive(d, 5, 0, 1);
    EXPECT_EQ(c.drive(d, bad_x, 1, 2), 0x80) << bad_x;
    c.drive(d, 5, 2, 3);
    EXPECT_NE(c.drive(d, 5, 3, 4), 0x80) << bad_x;  // right of the line again
    c.drive(d, 5, nan, 5);
    EXPECT_EQ(c.inputs[5], 0x80);
  }
}
