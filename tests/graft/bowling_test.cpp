// The bowling game: the score against a ten-pin scorer written apart, the phases of a ball
// with a car driven through the rack on a board whose RAM the test writes, and the car lists.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "graft/bowling.h"
#include "race_board_fixture.h"

namespace {

using namespace special_test;

TEST(BowlingScore, Table) {
  const struct {
    std::vector<int32_t> balls;
    int32_t score, frame;
    bool full;
  } cases[] = {
      {{}, 0, 1, true},
      {std::vector<int32_t>(12, 10), 300, 11, true},
      {{9, 1, 5}, 20, 2, false},
      {{3, 4}, 7, 2, true},
      {{10}, 10, 2, true},
      {{10, 3}, 16, 2, false},
      {{7, 3}, 10, 2, true},
      {std::vector<int32_t>(20, 0), 0, 11, true},
      {{10, 10, 10, 10, 10, 10, 10, 10, 10, 10}, 270, 10, true},
      {{10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 3}, 276, 10, false},  // the second bonus ball at the standing pins
      {{10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}, 290, 10, true},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 3}, 10, 10, true},     // a spare in frame 10
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 3, 4}, 14, 11, true},  // and its bonus ball
  };
  for (const auto& c : cases) {
    int32_t frame = 0;
    bool full = false;
    EXPECT_EQ(m3::bowling_score(c.balls, &frame, &full), c.score) << testing::PrintToString(c.balls);
    EXPECT_EQ(frame, c.frame) << testing::PrintToString(c.balls);
    EXPECT_EQ(full, c.full) << testing::PrintToString(c.balls);
  }
}

// Written apart: a game played pin by pin, knowing the frame and the rack before each ball,
// and a frame-by-frame scorer with the bonus balls thrown so far.
struct Game {
  std::vector<int32_t> balls;
  std::vector<int32_t> frame_before;  // per ball, and one more for after the last
  std::vector<bool> full_before;      // the ball is thrown at a fresh rack of ten
};

Game play(std::mt19937& rng) {
  Game g;
  auto roll = [&](int frame, int standing, bool fresh) {
    g.frame_before.push_back(frame);
    g.full_before.push_back(fresh);
    const int k = std::uniform_int_distribution<int>(0, standing)(rng);
    g.balls.push_back(k);
    return k;
  };
  for (int frame = 1; frame <= 9; frame++) {
    const int a = roll(frame, 10, true);
    if (a < 10) roll(frame, 10 - a, false);
  }
  const int a = roll(10, 10, true);
  if (a == 10) {
    const int b = roll(10, 10, true);
    roll(10, b == 10 ? 10 : 10 - b, b == 10);
  } else {
    const int b = roll(10, 10 - a, false);
    if (a + b == 10) roll(10, 10, true);
  }
  g.frame_before.push_back(11);
  g.full_before.push_back(true);
  return g;
}

int32_t score_apart(const std::vector<int32_t>& balls) {
  int32_t total = 0;
  size_t i = 0;
  auto at = [&](size_t k) { return k < balls.size() ? balls[k] : 0; };
  for (int frame = 1; frame <= 10 && i < balls.size(); frame++) {
    if (balls[i] == 10) {
      total += 10 + at(i + 1) + at(i + 2);
      i += 1;
    } else if (i + 1 < balls.size() && balls[i] + balls[i + 1] == 10) {
      total += 10 + at(i + 2);
      i += 2;
    } else {
      total += balls[i] + at(i + 1);
      i += 2;
    }
  }
  return total;
}

TEST(BowlingScore, RandomGamesAgreeWithAScorerWrittenApart) {
  std::mt19937 rng(30);
  for (int game = 0; game < 2000; game++) {
    const Game g = play(rng);
    for (size_t n = 0; n <= g.balls.size(); n++) {
      const std::vector<int32_t> prefix(g.balls.begin(), g.balls.begin() + n);
      int32_t frame;
      bool full;
      ASSERT_EQ(m3::bowling_score(prefix, &frame, &full), score_apart(prefix)) << testing::PrintToString(prefix);
      ASSERT_EQ(frame, g.frame_before[n]) << testing::PrintToString(prefix);
      if (n < g.balls.size()) {
        ASSERT_EQ(full, g.full_before[n]) << testing::PrintToString(prefix);
      }
    }
  }
}

struct Lane {
  Rig r;
  m3::Bowling bowling;
  float x = -132, y = 0.3f, z = 40;
  void car(float cx, float cy, float cz) {
    x = cx, y = cy, z = cz;
    r.putf(car_slot(0) + car::kX, x);
    r.putf(car_slot(0) + car::kY, y);
    r.putf(car_slot(0) + car::kZ, z);
  }
  void frame() {
    bowling.step(r.board);
    r.board.frame++;
  }
  // Drives along z at the speed (units per second) until the phase is reached.
  int drive_until(float speed, int phase, int limit = 2000) {
    for (int n = 0; n < limit; n++) {
      if (bowling.phase == phase) return n;
      car(x, y, z + speed / 57.5f);
      frame();
    }
    return -1;
  }
  // Down the middle of the lane into the lowered rack.
  void start_ball() {
    car(-132, 0.3f, 40);
    frame();
    ASSERT_GT(drive_until(150, 1), 0);
    ASSERT_GT(drive_until(150, 2), 0);
  }
};

TEST(Bowling, ACarThroughTheRackKnocksPinsAndTheBallIsCounted) {
  Lane l;
  l.car(-132, 0.3f, -20);  // 165 away: too far to start
  l.frame();
  l.car(-132, 0.3f, -19);
  l.frame();
  EXPECT_EQ(l.bowling.phase, 0);
  l.start_ball();
  for (const m3::BowlingPin& p : l.bowling.pins) EXPECT_NEAR(p.position[1], 0.3f, 1e-4);
  ASSERT_GT(l.drive_until(150, 3), 0);
  EXPECT_EQ(l.bowling.balls.size(), 1u);
  EXPECT_GT(l.bowling.last_down, 0);
  EXPECT_EQ(l.bowling.last_down + l.bowling.last_left, 10);
  for (const m3::BowlingPin& p : l.bowling.pins)
    for (float f : p.position) EXPECT_TRUE(std::isfinite(f));
  const m3::BowlingStatus s = l.bowling.status();
  EXPECT_TRUE(s.active);
  EXPECT_EQ(s.result, l.bowling.last_result);
  EXPECT_EQ(s.pins_left, l.bowling.last_left);
  EXPECT_EQ(s.score, l.bowling.last_down);
  EXPECT_EQ(__builtin_popcount(s.standing_mask), l.bowling.last_left);
  // Result for 116 steps, re-rack for 30; a strike's second ball is a new frame.
  for (int i = 0; i < 115; i++) l.frame();
  EXPECT_EQ(l.bowling.phase, 3);
  l.frame();
  EXPECT_EQ(l.bowling.phase, 4);
  for (int i = 0; i < 30; i++) l.frame();
  EXPECT_EQ(l.bowling.phase, 0);
  EXPECT_EQ(l.bowling.second_ball, l.bowling.last_down == 10 ? 0 : 1);
  int present = 0;
  for (const m3::BowlingPin& p : l.bowling.pins) present += p.present;
  EXPECT_EQ(present, l.bowling.last_down == 10 ? 10 : l.bowling.last_left);
}

TEST(Bowling, TheBallIsCountedOnThe61stStepAwayOrThe346thAmongThePins) {
  {  // Gone past, more than 60 away, the pins at rest (never touched).
    Lane l;
    l.car(-132, 0.3f, 40);
    l.frame();
    ASSERT_GT(l.drive_until(150, 2), 0);
    l.car(-300, 0.3f, 145);  // a jump: no movement this step
    l.frame();
    for (int s = 2; s <= 60; s++) l.frame();
    EXPECT_EQ(l.bowling.phase, 2);
    l.frame();
    EXPECT_EQ(l.bowling.phase, 3);
    EXPECT_EQ(l.bowling.last_result, 4);  // a gutter ball
  }
  {  // Standing still among the pins.
    Lane l;
    l.start_ball();
    l.car(-128, 0.3f, 170);
    for (int s = 1; s <= 345; s++) l.frame();
    EXPECT_EQ(l.bowling.phase, 2);
    l.frame();
    EXPECT_EQ(l.bowling.phase, 3);
  }
}

TEST(Bowling, ATeleportOrACarThatIsNotANumberTouchesNothing) {
  for (float bad : {1e6f, std::nanf("")}) {
    Lane l;
    l.start_ball();
    l.car(-300, 0.3f, 300);
    l.frame();
    const auto before = l.bowling.pins;
    l.car(-132, bad == 1e6f ? 0.3f : bad, 150);  // into pin 4
    l.frame();
    for (int i = 0; i < 10; i++) {
      EXPECT_EQ(l.bowling.pins[i].asleep, 1) << i;
      EXPECT_EQ(0, std::memcmp(l.bowling.pins[i].position, before[i].position, 12)) << i;
    }
    if (bad == 1e6f) {
      l.frame();  // standing there now: it counts
      EXPECT_EQ(l.bowling.pins[4].asleep, 0);
    } else {
      for (int n = 0; n < 400; n++) l.frame();
      EXPECT_EQ(l.bowling.balls, std::vector<int32_t>{0});
      for (const m3::BowlingPin& p : l.bowling.pins)
        for (float f : p.position) EXPECT_TRUE(std::isfinite(f));
    }
  }
}

TEST(Bowling, APinPastTheEdgeIsGoneUntilAFullRack) {
  Lane l;
  l.start_ball();
  l.car(-400, 0.3f, 145);
  l.frame();
  m3::BowlingPin& p = l.bowling.pins[3];
  p.asleep = 0;
  p.velocity[0] = 30000;
  l.frame();
  EXPECT_EQ(p.present, 0);
  for (int n = 0; n < 60 && l.bowling.phase == 2; n++) l.frame();
  ASSERT_EQ(l.bowling.phase, 3);
  EXPECT_EQ(l.bowling.last_down, 1);
  while (l.bowling.phase != 0) l.frame();
  EXPECT_EQ(p.present, 0);  // the second ball's rack leaves it out
  EXPECT_EQ(l.bowling.pins[4].present, 1);
  l.bowling.rack(true);
  EXPECT_EQ(p.present, 1);
  EXPECT_EQ(p.standing, 1);
}

TEST(Bowling, CelebrationOnlyAfterAStrike) {
  for (bool strike : {false, true}) {
    Lane l;
    l.start_ball();
    l.car(-400, 0.3f, 145);
    l.frame();
    for (int i = 0; i < (strike ? 10 : 9); i++) l.bowling.pins[i].present = 0;
    while (l.bowling.phase == 2) l.frame();
    EXPECT_EQ(l.bowling.last_result, strike ? 1 : 3);
    std::vector<m3::SceneObject> models;
    l.bowling.add_models(models);
    EXPECT_EQ(models.size(), strike ? 6u : 1u);
    if (strike) {
      EXPECT_EQ(models[0].node, 0x37A56u);
      EXPECT_EQ(models[5].node, 0x379B6u);
      EXPECT_FLOAT_EQ(models[5].matrix[9], -141.0f);
      EXPECT_FLOAT_EQ(models[0].matrix[4], 2.0f);
    } else {
      EXPECT_EQ(models[0].node, 0x4A518u);
    }
  }
  Lane l;
  l.bowling.celebration = 1430;
  l.frame();
  EXPECT_EQ(l.bowling.celebration, -1);
  l.bowling.celebration = 5;  // the next ball's lowering ends it
  l.start_ball();
  EXPECT_EQ(l.bowling.celebration, -1);
}

TEST(Bowling, ResetKeepsThePicture) {
  m3::Bowling b;
  b.picture = std::make_shared<m3::Picture>(3, 1);
  b.balls = {3, 4};
  b.phase = 3;
  b.reset();
  EXPECT_TRUE(b.picture);
  EXPECT_TRUE(b.balls.empty());
  EXPECT_EQ(b.phase, 0);
  const m3::BowlingStatus s = b.status();
  EXPECT_FALSE(s.active);
  EXPECT_EQ(s.standing_mask, 0x3FF);
  EXPECT_EQ(s.frame, 1);
  EXPECT_EQ(s.picture, b.picture);
}

TEST(CarLists, PositionsAndLiftsWithThePreviousReading) {
  Rig r;
  r.putf(car_slot(1) + car::kX, 5);
  r.putf(car_slot(1) + car::kLift, 2.5f);
  r.put16(car_slot(1) + car::kLiftOn, 1);
  r.putf(car_slot(2) + car::kLift, 9.0f);  // switched off
  std::vector<m3::ToyCar> cars;
  std::vector<float> previous, lifts, previous_lifts;
  m3::read_car_positions(r.board, cars, previous, 60);
  ASSERT_EQ(cars.size(), 40u);
  EXPECT_EQ(cars[1].x, 5);
  EXPECT_EQ(cars[1].last_x, 5);  // the first reading is its own previous
  r.putf(car_slot(1) + car::kX, 7);
  m3::read_car_positions(r.board, cars, previous, 40);
  EXPECT_EQ(cars[1].x, 7);
  EXPECT_EQ(cars[1].last_x, 5);
  std::vector<m3::ToyCar> player;
  std::vector<float> player_previous;
  m3::read_car_positions(r.board, player, player_previous, 1);
  EXPECT_EQ(player.size(), 1u);
  m3::read_car_lifts(r.board, lifts, previous_lifts, 40);
  ASSERT_EQ(lifts.size(), 80u);
  EXPECT_EQ(lifts[2], 2.5f);
  EXPECT_EQ(lifts[4], 0.0f);
  // Slots past a short RAM read 0.
  r.board.ram.resize(car_slot(3) + 0x20);
  m3::read_car_positions(r.board, cars, previous, 40);
  EXPECT_EQ(cars[3].x, 0);
  EXPECT_EQ(cars[3].y, 0);
  EXPECT_EQ(cars[1].x, 7);
}

}  // namespace
