// The special cars' items by frame on a board whose RAM the test writes: boosts, the shell
// and what it hits, the horn and the meow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "race_board_fixture.h"

namespace {

using namespace special_test;

// The first car slot, where these tests put the player unless they say otherwise.
constexpr uint32_t kPlayer = 0x501080;

struct ItemRig : Rig {
  // Sets up what the items need to run: course 4, the race at mode 15, a special car, the player's
  // slot in use and the accelerator fully down. A test then takes away the one thing it is about.
  explicit ItemRig(int kind) {
    choose(4);
    mode(15, 3);
    special.special_car_kind = kind;
    put32(kPlayerSlot, kPlayer);
    put8(kPlayer, 1);
    board.inputs[6] = 0xFF;
  }
  void frame(bool start) {
    // Start is active low: 0xEF has bit 0x10 clear, which means pressed.
    board.inputs[0] = start ? 0xEF : 0xFF;
    special.run_items(board);
    // The board itself does not run here, so its frame count is moved on by hand.
    board.frame++;
  }
  void car(int slot, float x, float y, float z, float speed = 1.0f) {
    const uint32_t c = car_slot(slot);
    put8(c + 2, 1);
    putf(c + car::kX, x);
    putf(c + car::kY, y);
    putf(c + car::kZ, z);
    putf(c + car::kSpeed, speed);
    // The velocity is a fixed fraction of the speed, so a test can tell whether both were scaled
    // by the same factor.
    putf(c + car::kVx, 0.5f * speed);
    putf(c + car::kVz, -0.25f * speed);
  }
  // A shell standing still at (0, 0, 0).
  void shell_here() {
    // Puts the shell in flight without a press, so no firing sound is queued and the hit sound
    // stands alone.
    special.shell_active = true;
    special.shell_position = {0, 0, 0};
    special.shell_velocity = {0, 0, 0};
    special.shell_age = 0;
  }
};

TEST(Items, BoostsAddAQuarterHundredthForTheirFrames) {
  ItemRig r(3);
  r.car(0, 0, 0, 0, 1.0f);
  r.frame(true);
  EXPECT_EQ(r.special.scud_sound, std::vector<uint32_t>{0xA01223});
  EXPECT_EQ(r.special.boosts_left, 2);
  EXPECT_FLOAT_EQ(r.getf(kPlayer + car::kSpeed), 1.0025f);
  EXPECT_FLOAT_EQ(r.getf(kPlayer + car::kVx), 0.5f * 1.0025f);  // the direction kept
  r.frame(true);                                                // still held: no press
  r.frame(false);
  r.frame(true);  // a press during the boost neither restarts it nor spends one
  EXPECT_EQ(r.special.boosts_left, 2);
  // With the four frames above this makes 171, the whole length of a boost. Each adds 0.0025, so
  // the speed ends at 1.4275, still below the top speed.
  for (int i = 0; i < 167; i++) r.frame(false);
  EXPECT_EQ(r.special.boost_frames, 0);
  EXPECT_NEAR(r.getf(kPlayer + car::kSpeed), 1.0 + 171 * 0.0025, 1e-4);
  const float after = r.getf(kPlayer + car::kSpeed);
  r.frame(false);
  EXPECT_EQ(r.getf(kPlayer + car::kSpeed), after);
  // Two boosts are left, so the third press here is the fourth in all and adds no sound. The 171
  // released frames let each boost run out before the next press.
  for (int b = 0; b < 3; b++) {  // two more, then a fourth press does nothing
    r.frame(true);
    for (int i = 0; i < 171; i++) r.frame(false);
  }
  EXPECT_EQ(r.special.boosts_left, 0);
  EXPECT_EQ(r.special.scud_sound.size(), 3u);
}

TEST(Items, ABoostOnlyWorksWithTheAcceleratorAndBelowTopSpeed) {
  const struct {
    uint8_t accel;
    // The accelerator must be at 32 or more and the speed above 0.05. The top is 1.62: 1.619 plus
    // 0.0025 would be 1.6215 and is cut to 1.62.
    float speed, after;
  } cases[] = {{32, 1.0f, 1.0025f},  {31, 1.0f, 1.0f},      {0xFF, 0.05f, 0.05f},
               {0xFF, 1.62f, 1.62f}, {0xFF, 1.619f, 1.62f}, {0xFF, 0.051f, 0.0535f}};
  for (auto c : cases) {
    ItemRig r(3);
    r.car(0, 0, 0, 0, c.speed);
    r.board.inputs[6] = c.accel;
    r.frame(true);
    EXPECT_FLOAT_EQ(r.getf(kPlayer + car::kSpeed), c.after) << int(c.accel) << " " << c.speed;
  }
}

TEST(Items, TheShellFliesTheClosedFormAndIsGoneAfter56Steps) {
  ItemRig r(2);
  r.car(0, 10, 2, 20, 1.0f);                 // velocity (0.5, 0, -0.25)
  r.put16(kPlayer + car::kHeading, 0x2000);  // an eighth of a turn
  r.frame(true);
  EXPECT_EQ(r.special.scud_sound, std::vector<uint32_t>{0xA01226});
  const double a = 3.14159265358979 / 4, s = std::sin(a), c = std::cos(a);
  // The shell starts half a unit from the car along its heading and takes the car's velocity plus
  // 2.41 that way. Here s and c are about 0.7071, so x starts near 9.646 and changes by about
  // -1.204 a step.
  const double x0 = 10 - 0.5 * s, z0 = 20 - 0.5 * c, vx = 0.5 - 2.41 * s, vz = -0.25 - 2.41 * c;
  for (int n = 1; n <= 56; n++) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(r.special.shell_active);
    EXPECT_NEAR(r.special.shell_position[0], x0 + n * vx, 1e-3);
    // It starts 1.2 above the car, and the fall begins with the second step: 3.2 at n = 1, 3.197
    // at n = 2, 3.191 at n = 3.
    EXPECT_NEAR(r.special.shell_position[1], 3.2 - 0.003 * n * (n - 1) / 2, 1e-4);
    EXPECT_NEAR(r.special.shell_position[2], z0 + n * vz, 1e-3);
    // The firing frame already moved the shell once, so n counts steps taken before this call, and
    // the 56th call ends the flight.
    r.frame(n == 20);  // a press while it flies fires nothing
  }
  EXPECT_FALSE(r.special.shell_active);
  EXPECT_EQ(r.special.scud_sound.size(), 1u);
  r.frame(true);  // cooldown of 57 frames: the 58th frame after firing is free
  EXPECT_TRUE(r.special.shell_active);
}

TEST(Items, HitRadiusByToyKindAndHeight) {
  const struct {
    int kind;  // -1: no toy kinds
    float distance, height;
    bool hit;
  } cases[] = {
      {-1, 1.99f, 0, true},  {-1, 2.01f, 0, false},  {0, 4.99f, 0, true},     {0, 5.01f, 0, false},
      {1, 0.99f, 0, true},   {1, 1.01f, 0, false},   {0x1A, 1.49f, 0, true},  {0x1A, 1.51f, 0, false},
      {9, 4.9f, 2.9f, true}, {9, 1.0f, 3.1f, false}, {9, 1.0f, -3.1f, false},
  };
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.distance << " " << c.height);
    ItemRig r(2);
    if (c.kind >= 0) r.special.toy_kinds.assign(40, uint8_t(c.kind));
    // The factors 0.6 and 0.8 make the distance on the ground exactly c.distance. Height is judged
    // apart from it, with a limit of 3: kind 9 at 4.9 and 2.9 up is hit although it is over 5 away
    // in a straight line.
    r.car(7, c.distance * 0.6f, c.height, c.distance * 0.8f);
    r.shell_here();
    r.frame(false);
    EXPECT_EQ(r.special.hit_car, c.hit ? 7 : -1);
    EXPECT_EQ(r.special.shell_active, !c.hit);
    // A hit also sets bit 0x08 in the car's first byte.
    EXPECT_EQ((r.get8(car_slot(7)) & 0x08) != 0, c.hit);
  }
}

TEST(Items, FlatRadiusForEveryCar) {
  setenv("M3_HIT_FLAT", "1", 1);
  ItemRig r(2);
  r.special.toy_kinds.assign(40, 0);  // radius 5 otherwise
  // 2.2 is well within kind 0's usual 5, so the miss shows that the kind is ignored. The same
  // shell, still active, then hits at 1.9.
  r.car(7, 2.2f, 0, 0);
  r.shell_here();
  r.frame(false);
  EXPECT_EQ(r.special.hit_car, -1);
  r.car(7, 1.9f, 0, 0);
  r.frame(false);
  EXPECT_EQ(r.special.hit_car, 7);
}

TEST(Items, TheHitCarIsHalvedAndCounted) {
  ItemRig r(2);
  r.special.toy_kinds = {1, 8};  // slot 7 is kind 8 (7 mod 2)
  r.car(3, 0.5f, 0, 0);          // the player's own slot is never hit
  r.put32(kPlayerSlot, car_slot(3));
  r.put8(kPlayer, 0);
  // This car and the player's are both nearer than slot 7, so if either were not passed over it
  // would be the one hit.
  r.car(5, 0.5f, 0, 0);
  r.put8(car_slot(5) + 2, 0);  // a slot not in use
  r.car(7, 0.9f, 0, 0, 1.2f);
  r.shell_here();
  r.frame(false);
  ASSERT_EQ(r.special.hit_car, 7);
  // The middle counter belongs to kind 8.
  EXPECT_EQ(r.special.hits, (std::array<uint8_t, 3>{0, 1, 0}));
  EXPECT_EQ(r.special.scud_sound, std::vector<uint32_t>{0xA01227});
  // The hit frame counts as the first of four.
  for (int i = 0; i < 2; i++) r.frame(false);
  EXPECT_FLOAT_EQ(r.getf(car_slot(7) + car::kSpeed), 1.2f);
  // The fourth frame halves the speed and the velocity alike, 1.2 to 0.6 and 0.6 to 0.3, and lets
  // go of the car.
  r.frame(false);
  EXPECT_FLOAT_EQ(r.getf(car_slot(7) + car::kSpeed), 0.6f);
  EXPECT_FLOAT_EQ(r.getf(car_slot(7) + car::kVx), 0.3f);
  EXPECT_EQ(r.special.hit_car, -1);
  // Empties the slot and clears its hit bit so that the next shells do not find this car.
  r.put8(car_slot(7) + 2, 0);
  r.put8(car_slot(7), 0);

  // Kinds 10, 8 and 9 count in that order, each up to 99; others are not counted.
  r.special.toy_kinds = {10, 9, 8, 4};
  r.special.hits = {98, 99, 5};
  const struct {
    int slot;
    std::array<uint8_t, 3> hits;
  } counts[] = {{4, {99, 99, 5}}, {8, {99, 99, 5}}, {6, {99, 99, 5}}, {9, {99, 99, 6}}, {11, {99, 99, 6}}};
  for (auto c : counts) {
    r.car(c.slot, 0.1f, 0, 0);
    r.shell_here();
    r.frame(false);
    EXPECT_EQ(r.special.hit_car, c.slot);
    EXPECT_EQ(r.special.hits, c.hits) << c.slot;
    r.put8(car_slot(c.slot) + 2, 0);
    r.put8(car_slot(c.slot), 0);
    // Lets the four frames after a hit run out before the next shell.
    for (int i = 0; i < 4; i++) r.frame(false);
  }
  // A car slower than 0.01 four frames on keeps its speed.
  r.car(12, 0.1f, 0, 0, 0.005f);
  r.shell_here();
  r.frame(false);
  for (int i = 0; i < 4; i++) r.frame(false);
  EXPECT_FLOAT_EQ(r.getf(car_slot(12) + car::kSpeed), 0.005f);
}

TEST(Items, HornAndMeowRepeatEvery57FramesWhileHeld) {
  for (int kind : {0, 1}) {
    const uint32_t sound = kind == 0 ? 0xA01218 : 0xA01170;
    ItemRig r(kind);
    std::vector<int> at;
    for (int f = 0; f < 200; f++) {
      const size_t before = r.special.scud_sound.size();
      r.frame(f < 120 || f >= 150);
      if (r.special.scud_sound.size() > before) at.push_back(f);
    }
    // Held from 0 to 119 it sounds at 0, 57 and 114. The press at 150 sounds at once, 36 frames
    // after the last, so letting go ends the wait. The next would come at 207, after the loop.
    EXPECT_EQ(at, (std::vector<int>{0, 57, 114, 150}));
    for (uint32_t c : r.special.scud_sound) EXPECT_EQ(c, sound);
  }
}

TEST(Items, ModeFourteenForgetsTheButtonAndModeThirteenResets) {
  ItemRig r(3);
  r.frame(true);
  EXPECT_EQ(r.special.boosts_left, 2);
  r.special.hits = {1, 2, 3};
  r.mode(14);
  // Mode 14 cuts the running boost short but does not give it back.
  r.frame(true);
  EXPECT_FALSE(r.special.start_held);
  EXPECT_EQ(r.special.boost_frames, 0);
  EXPECT_EQ(r.special.boosts_left, 2);
  r.mode(15, 3);
  r.frame(true);  // held since mode 14: a press now
  EXPECT_EQ(r.special.boosts_left, 1);
  r.special.special_car_kind = -1;  // no special car: nothing
  r.frame(false);
  r.frame(true);
  EXPECT_EQ(r.special.boosts_left, 1);
  // Mode 13 refills the boosts and clears the hits even with no special car chosen.
  r.mode(13, 10);
  r.frame(false);
  EXPECT_EQ(r.special.boosts_left, 3);
  EXPECT_EQ(r.special.hits, (std::array<uint8_t, 3>{}));
  EXPECT_EQ(r.special.hit_car, -1);
}

TEST(Items, OnlyOnAnInstalledCourseFourWithThePlayerInASlot) {
  // Each entry breaks one condition. The last two put the player's pointer just past the 40th slot
  // and one byte below the first.
  const std::function<void(ItemRig&)> off[] = {
      [](ItemRig& r) { m3::scud_graft::remove(r.board, r.special.install_record); },
      [](ItemRig& r) { r.special.graft.course = 3; },
      [](ItemRig& r) { r.put8(kDamageOff, 1); },
      [](ItemRig& r) { r.put32(kPlayerSlot, 0x501080 + 0x28000); },
      [](ItemRig& r) { r.put32(kPlayerSlot, 0x50107F); },
  };
  for (size_t i = 0; i < std::size(off); i++) {
    ItemRig r(3);
    // A car that moves and has the accelerator down, so the press would spend a boost if the
    // broken condition did not stop it.
    r.car(0, 0, 0, 0);
    off[i](r);
    r.frame(true);
    EXPECT_EQ(r.special.boosts_left, 3) << i;
    EXPECT_TRUE(r.special.scud_sound.empty()) << i;
  }
}

TEST(Items, TheStepKeepsAtMost64Commands) {
  ItemRig r(0);
  r.board.inputs[0] = 0xEF;
  // Start held this long sounds the horn 70 times, once every 57 frames, and nothing here empties
  // the queue, so the limit has to drop six.
  for (int f = 0; f < 70 * 57; f++) {
    r.step();
    r.board.frame++;
  }
  EXPECT_EQ(r.special.scud_sound.size(), 64u);
}

}  // namespace
