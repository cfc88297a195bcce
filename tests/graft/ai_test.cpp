// The computer cars' upkeep on a board whose RAM the test writes: held countdowns, the share
// of damage, the box exit line, and the pit line the player's car is led along.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "race_board_fixture.h"

namespace {

using namespace special_test;
using m3::scud_graft::ExitPoint;

constexpr uint32_t kCar = 0x501080 + 0x1000 * 5;  // a computer car

TEST(AiCounters, HoldIsCutThenRunsOnlyOnCountdownFrames) {
  Rig r;
  r.put16(kCar + car::kHoldState, 4);
  r.put16(kCar + car::kHoldCount, 50);
  r.put16(car_slot(0) + car::kHoldState, 4);  // the player's slot is never touched
  r.put16(car_slot(0) + car::kHoldCount, 50);
  struct Frame {
    int run, count, state;
  };
  // Cut to 20 at once, down one only when the countdowns run; at 0 the hold ends.
  const Frame frames[] = {{0, 20, 4}, {1, 19, 4}, {0, 19, 4}, {1, 18, 4}};
  for (const Frame& f : frames) {
    r.put8(kCountdownsRun, uint8_t(f.run));
    m3::hold_ai_counters(r.board);
    EXPECT_EQ(r.get16(kCar + car::kHoldCount), f.count);
    EXPECT_EQ(r.get16(kCar + car::kHoldState), f.state);
  }
  r.put8(kCountdownsRun, 1);
  for (int i = 0; i < 18; i++) m3::hold_ai_counters(r.board);
  EXPECT_EQ(r.get16(kCar + car::kHoldCount), 0);
  EXPECT_EQ(r.get16(kCar + car::kHoldState), 4);
  m3::hold_ai_counters(r.board);
  EXPECT_EQ(r.get16(kCar + car::kHoldState), 0);
  EXPECT_EQ(r.get16(car_slot(0) + car::kHoldCount), 50);
}

TEST(AiCounters, TailIsCutToTenAndEndsAsThreeFF) {
  Rig r;
  r.put16(kCar + car::kTailState, 3);
  r.put16(kCar + car::kTailCount, 0x8000);  // negative: stays as it is
  m3::hold_ai_counters(r.board);
  EXPECT_EQ(r.get16(kCar + car::kTailCount), 0x8000);
  r.put16(kCar + car::kTailCount, 300);
  m3::hold_ai_counters(r.board);
  EXPECT_EQ(r.get16(kCar + car::kTailCount), 10);
  r.put8(kCountdownsRun, 1);
  for (int i = 0; i < 10; i++) m3::hold_ai_counters(r.board);
  EXPECT_EQ(r.get16(kCar + car::kTailState), 3);
  m3::hold_ai_counters(r.board);
  EXPECT_EQ(r.get8(kCar + car::kTailState), 0x03);
  EXPECT_EQ(r.get8(kCar + car::kTailState + 1), 0xFF);
}

TEST(AiCounters, NegativeHoldTurnsBothOff) {
  setenv("M3_AI_HOLD", "-1", 1);
  Rig r;
  r.put8(kCountdownsRun, 1);
  r.put16(kCar + car::kHoldState, 4);
  r.put16(kCar + car::kHoldCount, 50);
  r.put16(kCar + 0x1000 + car::kTailState, 3);
  r.put16(kCar + 0x1000 + car::kTailCount, 50);
  m3::hold_ai_counters(r.board);
  EXPECT_EQ(r.get16(kCar + car::kHoldCount), 50);
  EXPECT_EQ(r.get16(kCar + 0x1000 + car::kTailCount), 50);
}

struct DamageRig : Rig {
  static constexpr uint32_t kThresholds = 0x320000;
  DamageRig() {
    put32(kPlayerSlot, car_slot(3));  // the player sits in slot 3 here
    put8(kCar + 5, 9);                // a type whose damage state is recomputed
    put32(kDamageTables + 4 * 9, kThresholds);
    put8(kThresholds + 0x58, 2);
    put8(kThresholds + 0x59, 4);
  }
  void hit(uint32_t slot, int amount) { put16(slot + car::kDamage, uint16_t(get16(slot + car::kDamage) + amount)); }
};

TEST(AiDamage, AQuarterOfEachHitWithTheHundredthsCarried) {
  DamageRig r;
  r.hit(car_slot(3), 3);
  struct Hit {
    int damage, carry, state;
  };
  const Hit expected[] = {{0, 75, 0}, {1, 50, 0}, {2, 25, 1}, {3, 0, 1}, {3, 75, 1}};
  for (const Hit& e : expected) {
    r.hit(kCar, 3);
    r.special.soften_ai_damage(r.board);
    EXPECT_EQ(r.get16(kCar + car::kDamage), e.damage);
    EXPECT_EQ(r.special.damage_carry[5], e.carry);
    EXPECT_EQ(r.get8(kCar + car::kDamageState), e.state);
  }
  EXPECT_EQ(r.get16(car_slot(3) + car::kDamage), 3);  // the player takes it whole
  // A big hit lands state 2; bit 0x40 of byte 3 means state 3 whatever the damage.
  r.hit(kCar, 20);
  r.special.soften_ai_damage(r.board);
  EXPECT_EQ(r.get16(kCar + car::kDamage), 8);
  EXPECT_EQ(r.get8(kCar + car::kDamageState), 2);
  r.put8(kCar + 3, 0x40);
  r.hit(kCar, 4);
  r.special.soften_ai_damage(r.board);
  EXPECT_EQ(r.get8(kCar + car::kDamageState), 3);
  // A repair is followed at once and the carry dropped.
  r.put16(kCar + car::kDamage, 1);
  r.special.soften_ai_damage(r.board);
  EXPECT_EQ(r.special.damage_seen[5], 1);
  EXPECT_EQ(r.special.damage_carry[5], 0);
  EXPECT_EQ(r.get16(kCar + car::kDamage), 1);
}

TEST(AiDamage, ThresholdsOutsideRamOrDamageOffLeaveTheStateAlone) {
  for (uint32_t table : {0x7FFFD0u, 0xFFFFFFF0u}) {  // a + 90 past the end; wraps in 32 bits
    DamageRig r;
    r.put32(kDamageTables + 4 * 9, table);
    r.put8(kCar + car::kDamageState, 7);
    r.hit(kCar, 40);
    r.special.soften_ai_damage(r.board);
    EXPECT_EQ(r.get16(kCar + car::kDamage), 10);
    EXPECT_EQ(r.get8(kCar + car::kDamageState), 7);
  }
  DamageRig r;
  r.put8(kDamageOff, 1);
  r.hit(kCar, 40);
  r.special.soften_ai_damage(r.board);
  EXPECT_EQ(r.get16(kCar + car::kDamage), 40);
}

TEST(AiDamage, AHundredPercentLeavesDamageWhole) {
  setenv("M3_AI_DAMAGE", "100", 1);
  DamageRig r;
  r.hit(kCar, 7);
  r.special.soften_ai_damage(r.board);
  EXPECT_EQ(r.get16(kCar + car::kDamage), 7);
}

TEST(AiBoxExit, OnlyTheFirstCarLeavingItsBoxIsServed) {
  Rig r;
  for (int b = 0; b < 8; b++) r.special.graft.box_path_addresses[b] = 0xFF900000u + 0x100 * b;
  auto leaving = [&](int slot, uint8_t active, uint8_t pit, uint8_t box) {
    r.put8(car_slot(slot) + 1, active);
    r.put8(car_slot(slot) + car::kPitState, pit);
    r.put8(car_slot(slot) + car::kBox, box);
  };
  r.special.serve_box_exit(r.board);
  EXPECT_EQ(r.get32(kBoxExitLine), 0u);
  leaving(2, 0, 4, 1);   // not active
  leaving(4, 1, 3, 2);   // not leaving
  leaving(6, 1, 5, 8);   // no such box
  leaving(9, 1, 5, 6);   // served
  leaving(12, 1, 4, 3);  // also leaving: waits
  r.special.serve_box_exit(r.board);
  EXPECT_EQ(r.get32(kBoxExitLine), 0xFF900600u);
  EXPECT_EQ(r.get32(kBoxExitLine2), 0xFF900600u);
}

// The pit line: 40 along x, 30 up z, a zero-length step, 20 more along x (90 units).
struct LineRig : Rig {
  static constexpr uint32_t kTable = 0x300000, kLine = 0x310000;
  std::vector<ExitPoint> line = {{0, 0}, {40, 0}, {40, 30}, {40, 30}, {60, 30}};
  explicit LineRig(uint32_t table = kTable) {
    special.graft.has_pit_data = 1;
    special.graft.exit_points = line;
    special.graft.lane_flags = {0, 0, 1, 0};
    mode(18);
    put32(kPlayerSlot, car_slot(0));
    put32(kAiLines, table);
    // The AI line: 100 points along x at z = -5, listed third.
    put32(kTable + 16, kLine);
    put32(kTable + 20, 100);
    for (int i = 0; i < 100; i++) {
      putf(kLine + 28 * i, float(i - 10));
      putf(kLine + 28 * i + 8, -5.0f);
    }
    put32(car_slot(0) + car::kLine, kLine);
    put32(car_slot(0) + car::kLinePoint, 28 * 12);
  }
  void at(float x, float z, uint32_t quad = 0) {
    putf(car_slot(0) + car::kX, x);
    putf(car_slot(0) + car::kZ, z);
    put32(car_slot(0) + car::kQuad, quad);
    putf(car_slot(0) + car::kLateral, -999.0f);
  }
  float lateral() const { return getf(car_slot(0) + car::kLateral); }

  // Written apart: the line walked in steps of 1/1000 unit, the nearest step taken.
  static void along(const std::vector<ExitPoint>& l, double u, double& x, double& z) {
    for (size_t i = 0; i + 1 < l.size(); i++) {
      const double len = std::hypot(l[i + 1].x - l[i].x, l[i + 1].z - l[i].z);
      if (u <= len && len > 0) {
        x = l[i].x + (l[i + 1].x - l[i].x) * u / len;
        z = l[i].z + (l[i + 1].z - l[i].z) * u / len;
        return;
      }
      u -= len;
    }
    x = l.back().x;
    z = l.back().z;
  }
  double expected_lateral(double x, double z) const {
    double best = 1e30, s = 0;
    for (int n = 0; n <= 90000; n++) {
      double px, pz;
      along(line, n / 1000.0, px, pz);
      const double d = (px - x) * (px - x) + (pz - z) * (pz - z);
      if (d < best) best = d, s = n / 1000.0;
    }
    double tx, tz;
    along(line, s + 12, tx, tz);
    return tz + 5;  // the AI line runs along +x at z = -5
  }
};

TEST(PitLine, StartsOnALaneQuadFollowsAndStopsAtTheEnd) {
  LineRig r;
  r.at(10, 3, 1);  // not a lane quad: not started
  r.special.follow_course_line(r.board);
  EXPECT_FALSE(r.special.pit_follow);
  EXPECT_EQ(r.lateral(), -999.0f);
  r.at(10, 3, 2);
  r.special.follow_course_line(r.board);
  EXPECT_TRUE(r.special.pit_follow);
  EXPECT_NEAR(r.lateral(), 5.0f, 1e-4);
  // Once started, any quad will do; the target is always 12 further along.
  const struct { float x, z; } places[] = {{38, -2}, {45, -5}, {41, 12}, {39, 28}, {50, 33}, {58.5f, 31}};
  for (auto p : places) {
    SCOPED_TRACE(testing::Message() << p.x << ", " << p.z);
    r.at(p.x, p.z);
    r.special.follow_course_line(r.board);
    EXPECT_TRUE(r.special.pit_follow);
    EXPECT_NEAR(r.lateral(), r.expected_lateral(p.x, p.z), 0.01);
  }
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> px(-5, 65), pz(-8, 38);
  for (int i = 0; i < 200; i++) {
    const float x = px(rng), z = pz(rng);
    r.at(x, z);
    r.special.follow_course_line(r.board);
    if (!r.special.pit_follow) {  // within 1 unit of the end: start again for the next place
      r.at(10, 3, 2);
      r.special.follow_course_line(r.board);
      continue;
    }
    EXPECT_NEAR(r.lateral(), r.expected_lateral(x, z), 0.01) << x << ", " << z;
  }
  // Within 1 unit of the end it stops for good, until a lane quad starts it again.
  r.at(59.2f, 30);
  r.special.follow_course_line(r.board);
  EXPECT_FALSE(r.special.pit_follow);
  EXPECT_EQ(r.lateral(), -999.0f);
  r.at(10, 3);
  r.special.follow_course_line(r.board);
  EXPECT_FALSE(r.special.pit_follow);
  EXPECT_EQ(r.lateral(), -999.0f);
}

TEST(PitLine, WhatStopsOrSkipsIt) {
  {  // Modes up to 17 and lines of one point end it.
    LineRig r;
    r.special.pit_follow = true;
    r.mode(17);
    r.at(10, 3, 2);
    r.special.follow_course_line(r.board);
    EXPECT_FALSE(r.special.pit_follow);
    r.mode(18);
    r.special.pit_follow = true;
    r.special.graft.exit_points.resize(1);
    r.special.follow_course_line(r.board);
    EXPECT_FALSE(r.special.pit_follow);
  }
  // A player slot before the slots or whose end runs past RAM, an AI line not in the table,
  // a point count of 0 or above 4096: nothing is written.
  const std::function<void(LineRig&)> skips[] = {
      [](LineRig& r) { r.put32(kPlayerSlot, 0x50107F); },
      [](LineRig& r) { r.put32(kPlayerSlot, 0x7FF001); },
      [](LineRig& r) { r.put32(kPlayerSlot, 0xFFFFF800); },  // its end wraps into RAM in 32 bits
      [](LineRig& r) { r.put32(car_slot(0) + car::kLine, 0x310004); },
      [](LineRig& r) { r.put32(LineRig::kTable + 20, 0); },
      [](LineRig& r) { r.put32(LineRig::kTable + 20, 4097); },
      [](LineRig& r) { r.put32(kAiLines, 0xFFFFFFF8); },  // the table would wrap into RAM
  };
  for (size_t i = 0; i < std::size(skips); i++) {
    SCOPED_TRACE(i);
    LineRig r;
    r.at(10, 3, 2);
    skips[i](r);
    r.special.follow_course_line(r.board);
    EXPECT_EQ(r.lateral(), -999.0f);
  }
}

TEST(PitLine, TheAiTableMayLieInTheProgramRom) {
  LineRig r(0xFF900000);
  r.board.crom.assign(0x800000, 0);
  for (int b = 0; b < 8; b++) r.board.crom[0x100010 + b] = r.board.ram[LineRig::kTable + 16 + b];
  r.at(10, 3, 2);
  r.special.follow_course_line(r.board);
  EXPECT_NEAR(r.lateral(), 5.0f, 1e-4);
}

}  // namespace
