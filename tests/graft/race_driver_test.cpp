// The special mode's per-frame step on a board whose RAM the test writes: course choice,
// laps, starts and grid from the logged bytes, the select flags and the inputs around
// Daytona's own course select, and the lap board.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "race_board_fixture.h"

namespace {

using namespace special_test;

constexpr uint32_t kGrid = 0x340000;

std::vector<uint8_t> bytes_at(const Rig& r, uint32_t a, size_t n) {
  return std::vector<uint8_t>(r.board.ram.begin() + a, r.board.ram.begin() + a + n);
}

// Daytona's RAM before any graft: start configurations, a grid with floats, the gain.
void daytona(Rig& r) {
  for (int i = 0; i < 8; i++) {
    r.put8(kStartConfig + i, uint8_t(0x10 + i));
    r.put8(kStandingConfig + i, uint8_t(0x20 + i));
  }
  r.put32(kGridPointer, kGrid);
  for (int j = 0; j < 40; j++) {
    for (int b = 0; b < 4; b++) r.put8(kGrid + 8 * j + b, uint8_t(0x70 + b));
    r.putf(kGrid + 8 * j + 4, 0.5f + j);
  }
  r.putf(kGain, 1.25f);
}

TEST(SpecialStep, LapsAreClampedToOneToNinetyNine) {
  const struct { int laps, byte; } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {6, 6}, {99, 99}, {120, 99}};
  for (auto c : cases) {
    Rig r;
    r.special.laps[2] = c.laps;
    r.choose(2);
    ASSERT_TRUE(r.special.installed());
    r.step();
    EXPECT_EQ(r.get8(kLapsByte), c.byte) << c.laps;
  }
}

TEST(SpecialStep, StartsAndGridFromTheLoggedBytes) {
  const std::vector<uint8_t> original_config = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
  const std::vector<uint8_t> standing_config = {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27};
  {  // Course 3, standing: the standing configuration and its grid.
    Rig r;
    daytona(r);
    r.mode(13, 10, 600);
    const std::vector<uint8_t> before = r.board.ram;
    r.choose(3);
    r.step();
    EXPECT_EQ(bytes_at(r, kStartConfig, 8), standing_config);
    const struct {
      int record, byte1;
      int8_t byte3;
    } standing[] = {{0, 0, -5}, {1, 3, -4}, {5, 3, 0}, {6, 0, 2}, {39, 3, 68}};
    for (auto s : standing) {
      EXPECT_EQ(r.get8(kGrid + 8 * s.record + 1), s.byte1) << s.record;
      EXPECT_EQ(int8_t(r.get8(kGrid + 8 * s.record + 3)), s.byte3) << s.record;
      EXPECT_EQ(r.get8(kGrid + 8 * s.record + 2), 0x72);  // other bytes kept
    }
    // Rolling on course 3 rewrites from the logged bytes: the standing rows are gone.
    r.special.all_rolling = true;
    r.step();
    r.step();
    EXPECT_EQ(bytes_at(r, kStartConfig, 8), original_config);
    const struct {
      int record, byte1;
      int8_t byte3;
    } rolling[] = {{0, 0, -42}, {1, 3, -42}, {2, 0, -40}, {38, 0, -4}, {39, 3, -4}};
    for (auto s : rolling) {
      EXPECT_EQ(r.get8(kGrid + 8 * s.record + 1), s.byte1) << s.record;
      EXPECT_EQ(int8_t(r.get8(kGrid + 8 * s.record + 3)), s.byte3) << s.record;
    }
    m3::scud_graft::remove(r.board, r.special.install_record);
    EXPECT_EQ(r.board.ram, before);
  }
  {  // Rolling on course 0: the grid unchanged, the first configuration kept.
    Rig r;
    daytona(r);
    const std::vector<uint8_t> grid = bytes_at(r, kGrid, 320);
    r.choose(0);
    r.step();
    EXPECT_EQ(bytes_at(r, kStartConfig, 8), original_config);
    EXPECT_EQ(bytes_at(r, kGrid, 320), grid);
    EXPECT_EQ(r.getf(kGain), 1.25f);
    // Course 0's factors are 1: the gain is never written, so never logged.
    for (const auto& p : r.special.install_record.ram_log) EXPECT_NE(p.address, kGain);
  }
}

TEST(SpecialStep, TopAndGainAreAppliedOnceWhateverTheFrames) {
  Rig r;
  daytona(r);
  r.choose(1);
  for (int i = 0; i < 3; i++) r.step();
  for (int j : {0, 17, 39}) EXPECT_EQ(r.getf(kGrid + 8 * j + 4), float(double(0.5f + j) * 1.15)) << j;
  EXPECT_EQ(r.getf(kGain), 2.5f);
}

TEST(SpecialStep, TopOfOneLeavesTheGridFloats) {
  setenv("M3_AI_TOP", "1", 1);
  Rig r;
  daytona(r);
  r.choose(1);
  r.step();
  r.step();
  for (int j : {0, 39}) EXPECT_EQ(r.getf(kGrid + 8 * j + 4), 0.5f + j);
  EXPECT_EQ(r.getf(kGain), 2.5f);
  EXPECT_EQ(m3::ai_params_for_course(1).scale, 1.12);
}

TEST(SpecialStep, AGridTablePastRamIsSkipped) {
  for (uint32_t t : {0x7FFF00u, 0xFFFFFF00u}) {  // the second wraps to 0x40 in 32 bits
    Rig r;
    daytona(r);
    r.put32(kGridPointer, t);
    const std::vector<uint8_t> low = bytes_at(r, 0, 0x200);
    r.choose(1);
    r.step();
    EXPECT_EQ(r.get8(kLapsByte), 3);
    EXPECT_EQ(r.getf(kGain), 1.25f);
    EXPECT_EQ(bytes_at(r, 0, 0x200), low);
  }
}

TEST(SpecialStep, CourseChoice) {
  Rig r;
  r.special.enabled = true;
  r.mode(13, 10, 600);
  r.step();  // at the select with no choice: wait for one
  EXPECT_TRUE(r.special.waiting);
  EXPECT_EQ(r.builds, 0);

  r.special.waiting = false;
  r.special.course_wanted = 2;
  r.special.go = true;
  r.step();
  EXPECT_EQ(r.builds, 1);
  EXPECT_TRUE(r.special.installed());
  EXPECT_EQ(r.get8(0x200000), 0xA2);
  r.step();  // the same course: neither removed nor rebuilt
  EXPECT_EQ(r.builds, 1);
  EXPECT_EQ(r.special.install_record.ram_saved.size(), 1u);

  r.special.course_wanted = 4;  // another: the old one goes first
  r.step();
  EXPECT_EQ(r.built_courses, (std::vector<int>{2, 4}));
  EXPECT_FALSE(r.installed_during_build);
  EXPECT_EQ(r.get8(0x200000), 0xA4);

  r.mode(13, 11);  // leaving step 10 ends the handing over
  r.step();
  EXPECT_FALSE(r.special.go);
  EXPECT_TRUE(r.special.installed());

  r.mode(11);  // back before the select: removed
  r.step();
  EXPECT_FALSE(r.special.installed());
  EXPECT_EQ(r.get8(0x200000), 0);

  r.choose(4);  // built before and not installed: installed again without a build
  EXPECT_EQ(r.builds, 2);
  EXPECT_TRUE(r.special.installed());

  r.special.course_wanted = 1;
  r.build_ok = false;  // a failed build forgets the choice
  r.step();
  EXPECT_EQ(r.builds, 3);
  EXPECT_FALSE(r.special.installed());
  EXPECT_EQ(r.special.course_wanted, -1);
  EXPECT_EQ(r.special.graft.course, -1);
  EXPECT_EQ(r.get8(0x200000), 0);
  r.step();  // go with no course wanted: nothing
  EXPECT_EQ(r.builds, 3);
}

// A built graft that does not fit the board: install's one line, the choice forgotten, and no
// second try (nor line) on the frames after.
TEST(SpecialStep, AGraftThatFailsToInstallIsTriedOnce) {
  Rig r;
  r.special.enabled = true;
  r.mode(13, 10, 600);
  r.special.course_wanted = 3;
  r.special.go = true;
  int builds = 0;
  const m3::CourseBuilder outside = [&](int course, m3::scud_graft::Graft& g) {
    ++builds;
    g = m3::scud_graft::Graft();
    g.course = course;
    g.ram_patches = {{0x7FFFFF, {1, 2}}};  // one byte past the end of RAM
    return true;
  };
  testing::internal::CaptureStderr();
  for (int frame = 0; frame < 5; ++frame) r.special.step(r.board, outside);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("outside RAM"), std::string::npos) << err;
  EXPECT_EQ(builds, 1);
  EXPECT_FALSE(r.special.installed());
  EXPECT_EQ(r.special.course_wanted, -1);
  EXPECT_EQ(r.special.graft.course, -1);

  // The same with a graft kept from an earlier build that no longer fits (installed again
  // without a build).
  r.special.graft.course = 2;
  r.special.graft.ram_patches = {{0x7FFFFF, {1, 2}}};
  r.special.course_wanted = 2;
  testing::internal::CaptureStderr();
  for (int frame = 0; frame < 5; ++frame) r.special.step(r.board, outside);
  const std::string again = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(again.begin(), again.end(), '\n'), 1) << again;
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(r.special.course_wanted, -1);
}

TEST(SpecialEnabled, OnlyDaytonaPowerEditionWithCoursesAndNoLink) {
  const struct {
    const char* set;
    int forced;
    bool on;
    int link;
    bool enabled;
  } cases[] = {{"dayto2pe", -1, true, 0, true},  {"dayto2pe", 3, false, 0, true}, {"dayto2pe", -1, false, 0, false},
               {"daytona2", 1, true, 0, false},  {"scudplus", 1, true, 0, false}, {"dayto2pe", 1, true, 1, false},
               {"dayto2pe", -1, true, 2, false}, {"dayto2pe", 0, true, 3, false}};
  for (auto c : cases)
    EXPECT_EQ(m3::special_enabled(c.set, c.forced, c.on, c.link), c.enabled)
        << c.set << " " << c.forced << " " << c.link;
}

TEST(SpecialStep, LinkPlayForgetsTheChoiceAndRemovesAtTheSelect) {
  Rig r;
  r.choose(1);
  ASSERT_TRUE(r.special.installed());
  r.special.enabled = false;
  r.mode(15, 3);
  r.step();  // mid-race: kept, the choice forgotten
  EXPECT_TRUE(r.special.installed());
  EXPECT_EQ(r.special.course_wanted, -1);
  r.mode(13, 10);
  r.step();
  EXPECT_FALSE(r.special.installed());
  EXPECT_FALSE(r.special.waiting);
}

TEST(SpecialStep, ChosenAndTheTuneOverride) {
  const struct {
    int mode, step;
    uint32_t counter;
    int course;
    bool kept;
    int tune;
  } cases[] = {
      {13, 10, 600, 1, true, 60}, {13, 11, 600, 3, true, 61}, {13, 12, 255, 1, true, 60}, {13, 12, 256, 1, false, 0},
      {13, 11, 0, 2, true, 0},    {14, 10, 0, 1, false, 0},   {13, 13, 0, 3, false, 0},
  };
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.step << " " << c.counter << " " << c.course);
    Rig r;
    r.mode(c.mode, c.step, c.counter);
    r.special.course_wanted = c.course;
    r.special.chosen = true;
    r.board.tune_override = 99;
    r.step();
    EXPECT_EQ(r.special.chosen, c.kept);
    EXPECT_EQ(r.board.tune_override, c.tune);
  }
}

TEST(SpecialStep, TheSpecialCarFromTheCursor) {
  const struct {
    int course, cursor;
    bool start;
    int phase, kind;
  } cases[] = {
      {4, 0, true, 3, 0},  {4, 1, true, 3, 2},   {4, 2, true, 3, 1},  {4, 3, true, 3, 3},
      {4, 4, true, 3, -1}, {4, 1, false, 3, -1}, {1, 1, true, 3, -1}, {4, 1, true, 2, 7},
  };
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << c.course << " " << c.cursor << " " << c.start << " " << c.phase);
    Rig r;
    r.choose(c.course);
    r.special.special_car_kind = 7;
    r.mode(13, 12, 100);
    r.put8(kSelectPhase, uint8_t(c.phase));
    r.put8(kSelectCursor, uint8_t(c.cursor));
    r.board.inputs[0] = c.start ? 0xEF : 0xFF;
    r.step();
    EXPECT_EQ(r.special.special_car_kind, c.kind);
    EXPECT_EQ(r.special.at_course_select(r.board), c.kind >= 0 && c.phase == 3);
  }
  Rig r;
  r.special.special_car_kind = 2;
  r.mode(11);
  r.step();
  EXPECT_EQ(r.special.special_car_kind, -1);
}

TEST(SpecialInputs, MirrorWaitAndPump) {
  Rig r;
  r.choose(2);
  r.special.go = false;
  r.special.mirrored = true;
  r.mode(15);
  const struct { uint8_t in, out; } steer[] = {{1, 255}, {255, 1}, {0, 255}, {128, 128}, {100, 156}};
  for (auto s : steer) {
    r.board.inputs[5] = s.in;
    r.special.override_inputs(r.board);
    EXPECT_EQ(r.board.inputs[5], s.out) << int(s.in);
  }
  r.mode(13);  // not racing: not mirrored
  r.board.inputs[5] = 1;
  r.special.override_inputs(r.board);
  EXPECT_EQ(r.board.inputs[5], 1);

  r.special.waiting = true;
  r.board.inputs[0] = 0xE0;
  r.board.inputs[6] = r.board.inputs[7] = 0x99;
  r.special.override_inputs(r.board);
  EXPECT_EQ(r.board.inputs[0], 0xF0);
  EXPECT_EQ(r.board.inputs[5], 0x80);
  EXPECT_EQ(r.board.inputs[6], 0);
  EXPECT_EQ(r.board.inputs[7], 0);

  r.special.waiting = false;
  r.special.go = true;
  r.special.pump = 0;
  std::vector<int> accel;
  for (int i = 0; i < 9; i++) {
    r.board.inputs[0] = 0;
    r.board.inputs[7] = 0x99;
    r.special.override_inputs(r.board);
    accel.push_back(r.board.inputs[6]);
    EXPECT_EQ(r.board.inputs[0], 0x10);
    EXPECT_EQ(r.board.inputs[7], 0);
  }
  EXPECT_EQ(accel, (std::vector<int>{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0}));
}

TEST(SpecialStep, UpkeepRunsOnlyWhileTheByteIsOne) {
  Rig r;
  r.choose(1);
  r.mode(15);
  const uint32_t car = car_slot(1);
  r.put16(car + car::kHoldState, 4);
  r.put16(car + car::kHoldCount, 50);
  r.put8(kDebugFlags, 2);
  r.step();
  EXPECT_EQ(r.get16(car + car::kHoldCount), 50);
  EXPECT_EQ(r.get32(kViewWord), 0u);
  r.put8(kAiUpkeep, 1);
  r.step();
  EXPECT_EQ(r.get16(car + car::kHoldCount), 20);
  EXPECT_EQ(r.get32(kViewWord), 0x33330000u);
  r.put8(kDamageOff, 1);  // the fixed view
  r.step();
  EXPECT_EQ(r.get32(kViewWord), 0x22220000u);
}

TEST(SpecialStep, SoundCommandsKeepTheLast64) {
  Rig r;
  for (uint32_t i = 0; i < 70; i++) r.special.scud_sound.push_back(i);
  r.step();
  ASSERT_EQ(r.special.scud_sound.size(), 64u);
  EXPECT_EQ(r.special.scud_sound.front(), 6u);
  EXPECT_EQ(r.special.scud_sound.back(), 69u);
}

// The lap board: laps done plus one only past the middle of the AI line, 30 frames after
// the laps done last changed.
TEST(SpecialLapBoard, PlusOneOnlyPastTheMiddleAndThirtyFramesOn) {
  Rig r;
  r.choose(1);
  r.mode(15);
  r.put32(kRaceLaps, 0xABCD0004);
  constexpr uint32_t kTable = 0x300000, kLine = 0x310000;
  r.put32(kAiLines, kTable);
  r.put32(kTable + 8, kLine);
  r.put32(kTable + 12, 200);
  r.put32(car_slot(0) + car::kLine, kLine);
  auto board = [&](uint64_t frame, uint16_t laps, uint32_t point) {
    r.board.frame = frame;
    r.put16(car_slot(0) + car::kLapsDone, laps);
    r.put32(car_slot(0) + car::kLinePoint, 0xFFFF0000u | (28 * point));
    int done, total;
    r.special.lap_board(r.board, done, total);
    EXPECT_EQ(total, 4);
    return done;
  };
  EXPECT_EQ(board(1, 0xFFFF, 0), 0);
  EXPECT_EQ(board(2, 0, 150), 0);   // past the middle, but not armed yet
  EXPECT_EQ(board(3, 0, 99), 0);    // before the middle: armed
  EXPECT_EQ(board(40, 0, 100), 1);  // past it, long after the last change
  EXPECT_EQ(board(41, 1, 10), 1);   // a lap done
  EXPECT_EQ(board(71, 1, 120), 1);  // armed since the last lap, but only 30 frames since the change
  EXPECT_EQ(board(72, 1, 120), 2);
  r.special.board_armed = false;
  EXPECT_EQ(board(60, 2, 120), 2);  // a change at frame 60: not armed
  EXPECT_EQ(board(61, 2, 5), 2);
  EXPECT_EQ(board(90, 2, 150), 2);  // 29 frames on
  EXPECT_EQ(board(91, 2, 150), 3);
  r.board.step = 0x15;  // an older board step shows none
  int done, total;
  r.special.lap_board(r.board, done, total);
  EXPECT_EQ(done, -1);
  EXPECT_EQ(total, 0);
  EXPECT_FALSE(r.special.board_armed);
}

TEST(SpecialQueries, RacingSpecialCarAndRaceOver) {
  Rig r;
  r.choose(4);
  r.special.mirrored = true;
  r.special.special_car_kind = 2;
  const struct {
    int mode, step;
    bool racing;
    int car, toy;
    bool over;
  } cases[] = {{13, 0, false, -1, -1, false}, {14, 0, true, 2, 2, false}, {15, 5, true, 2, 2, false},
               {15, 6, true, 2, 2, true},     {17, 0, true, 2, 2, true},  {18, 0, false, -1, 2, false}};
  for (auto c : cases) {
    r.mode(c.mode, c.step);
    EXPECT_EQ(r.special.racing(r.board), c.racing) << c.mode;
    EXPECT_EQ(r.special.special_car(r.board), c.car) << c.mode;
    EXPECT_EQ(r.special.player_toy_kind(r.board), c.toy) << c.mode;
    EXPECT_EQ(m3::race_over(r.board), c.over) << c.mode;
  }
  r.put32(kCounter, 0x01020304);
  EXPECT_EQ(m3::game_counter(r.board), 0x01020304u);
}

}  // namespace
