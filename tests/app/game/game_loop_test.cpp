#include "app/game/game_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// A fake clock the sleeps move; the frame hook may also take time.
struct Fixture {
  GameShared shared;
  double t = 100.0;
  double frame_cost = 0.001;
  std::vector<double> frame_times;
  int mode_byte = 5;  // past the start: frames are paced

  GameHooks hooks() {
    GameHooks h;
    h.now = [this] { return t; };
    h.delay_precise = [this](uint64_t ns) { t += double(ns) * 1e-9; };
    h.delay = [this](uint32_t ms) { t += ms * 1e-3; };
    h.mode_byte = [this] { return mode_byte; };
    h.frame = [this](int) {
      frame_times.push_back(t);
      t += frame_cost;
    };
    return h;
  }
};

}  // namespace

TEST(AppGameLoop, PacedFramesRunOnePeriodApart) {
  Fixture f;
  f.shared.window_mode = 1;
  f.shared.frame_limit = 100;
  GameLoop loop(f.shared, f.hooks());
  loop.run();
  ASSERT_EQ(f.frame_times.size(), 100u);
  EXPECT_FALSE(f.shared.running.load());
  double period = f.shared.frame_period;
  for (size_t i = 2; i < f.frame_times.size(); ++i)
    EXPECT_NEAR(f.frame_times[i] - f.frame_times[i - 1], period, 1e-6) << i;
  EXPECT_EQ(f.shared.frames_run_late.load(), 0u);
  EXPECT_EQ(f.shared.seconds_dropped.load(), 0.0);
}

TEST(AppGameLoop, FrameLimitZeroStopsAfterTheFirstFrame) {
  Fixture f;
  f.shared.window_mode = 1;
  f.shared.frame_limit = 0;
  GameLoop loop(f.shared, f.hooks());
  loop.run();
  EXPECT_EQ(f.frame_times.size(), 1u);
  EXPECT_EQ(f.shared.stats.frames_run.load(), 1u);
}

TEST(AppGameLoop, LagOverAQuarterSecondIsDropped) {
  Fixture f;
  f.shared.window_mode = 1;
  f.shared.frame_limit = 20;
  GameHooks h = f.hooks();
  double behind_seen = 0;
  h.dropped = [&](double behind, double) { behind_seen = behind; };
  auto base = h.frame;
  int n = 0;
  h.frame = [&, base](int m) {
    base(m);
    if (++n == 5) f.t += 0.3;  // the thread stalls
  };
  GameLoop loop(f.shared, std::move(h));
  loop.run();
  ASSERT_EQ(f.frame_times.size(), 20u);
  double period = f.shared.frame_period;
  EXPECT_GT(behind_seen, 0.25);
  EXPECT_NEAR(f.shared.seconds_dropped.load(), behind_seen - period, 1e-9);
  EXPECT_NEAR(behind_seen, 0.3 + 0.001, 0.002);
  // The stalled frame runs at once, the next one a period later: the lag is not caught up.
  EXPECT_NEAR(f.frame_times[6] - f.frame_times[5], period, 1e-6);
  EXPECT_NEAR(f.frame_times[7] - f.frame_times[6], period, 1e-6);
  EXPECT_EQ(f.shared.frames_run_late.load(), 1u);
}

// Lateness for the statistics: a start more than three periods after the previous due time,
// measured before a lag drop; the exit's count of frames run late takes two periods.
TEST(AppGameLoop, FrameTimingOfTheStatistics) {
  const double period = 1.0 / 57.52416014726185;
  struct Case {
    double stall;  // added to the previous frame
    bool late;
    uint64_t run_late;
  };
  // The stalled frame took 1 ms plus the stall: the next one starts that long after its due time.
  // Below a quarter second the lag is caught up, so the frame after it may be behind too.
  for (Case c : {Case{0, false, 0}, Case{1.5 * period, false, 0}, Case{2.5 * period, false, 1},
                 Case{3.5 * period, true, 2}, Case{0.3, true, 1}, Case{2.0, true, 1}}) {
    Fixture f;
    f.shared.window_mode = 1;
    GameHooks h = f.hooks();
    h.delay_precise = [&f](uint64_t ns) { f.t += double(ns + 1) * 1e-9; };  // wakes past the due time
    std::vector<FrameTiming> seen;
    GameLoop* loop_ptr = nullptr;
    auto base = h.frame;
    int n = 0;
    h.frame = [&, base](int m) {
      seen.push_back(loop_ptr->timing());
      base(m);
      if (++n == 5) f.t += c.stall;
    };
    GameLoop loop(f.shared, std::move(h));
    loop_ptr = &loop;
    while (seen.size() < 8) loop.step();
    for (size_t i = 0; i < seen.size(); ++i) {
      EXPECT_TRUE(seen[i].counted) << c.stall;
      EXPECT_EQ(seen[i].late, i == 5 && c.late) << c.stall << " frame " << i;
    }
    EXPECT_NEAR(seen[5].behind, std::max(period, 0.001 + c.stall), 1e-6) << c.stall;
    EXPECT_EQ(f.shared.frames_run_late.load(), c.run_late) << c.stall;
  }
  // Unpaced frames are not counted.
  Fixture f;
  f.shared.window_mode = 1;
  f.shared.unthrottled = true;
  f.shared.frame_limit = 3;
  GameHooks h = f.hooks();
  GameLoop* loop_ptr = nullptr;
  bool counted = false;
  auto base = h.frame;
  h.frame = [&, base](int m) {
    counted = counted || loop_ptr->timing().counted;
    base(m);
  };
  GameLoop loop(f.shared, std::move(h));
  loop_ptr = &loop;
  loop.run();
  EXPECT_FALSE(counted);
}

TEST(AppGameLoop, UnthrottledAndFreshStartRunUnpaced) {
  Fixture f;
  f.shared.window_mode = 1;
  f.shared.frame_limit = 50;
  f.shared.unthrottled = true;
  GameLoop loop(f.shared, f.hooks());
  loop.run();
  ASSERT_EQ(f.frame_times.size(), 50u);
  EXPECT_NEAR(f.frame_times.back() - f.frame_times.front(), 49 * f.frame_cost, 1e-9);

  Fixture g;
  g.shared.window_mode = 1;
  g.shared.frame_limit = 30;
  g.mode_byte = 1;  // the game has not passed its start yet
  GameHooks h = g.hooks();
  int n = 0;
  auto base = h.frame;
  h.frame = [&, base](int m) {
    base(m);
    if (++n == 10) g.mode_byte = 2;
  };
  GameLoop loop2(g.shared, std::move(h));
  loop2.run();
  ASSERT_EQ(g.frame_times.size(), 30u);
  EXPECT_NEAR(g.frame_times[9] - g.frame_times[0], 9 * g.frame_cost, 1e-9);
  EXPECT_NEAR(g.frame_times[29] - g.frame_times[28], g.shared.frame_period, 1e-6);
}

TEST(AppGameLoop, HoldsAndModeChanges) {
  Fixture f;
  f.shared.window_mode = 1;
  GameHooks h = f.hooks();
  int away_calls = 0;
  h.held_away = [&](bool save) {
    ++away_calls;
    EXPECT_TRUE(save);
  };
  GameLoop loop(f.shared, std::move(h));
  for (int i = 0; i < 10; ++i) loop.step();
  size_t frames = f.frame_times.size();
  EXPECT_GT(frames, 0u);

  f.shared.in_background = true;
  for (int i = 0; i < 10; ++i) loop.step();
  EXPECT_EQ(f.frame_times.size(), frames);
  EXPECT_EQ(away_calls, 1);  // announced once per hold
  f.shared.in_background = false;

  // Paused, then back to the game: the next frame runs at once and is not late.
  f.shared.window_mode = 2;
  for (int i = 0; i < 10; ++i) loop.step();
  EXPECT_EQ(f.frame_times.size(), frames);
  f.t += 1.0;
  f.shared.window_mode = 1;
  double before = f.t;
  loop.step();
  ASSERT_EQ(f.frame_times.size(), frames + 1);
  EXPECT_EQ(f.frame_times.back(), before);
  EXPECT_EQ(f.shared.frames_run_late.load(), 0u);
  EXPECT_EQ(f.shared.seconds_dropped.load(), 0.0);

  // A linked board is never held.
  f.shared.link_phase = 2;
  f.shared.in_background = true;
  for (int i = 0; i < 10; ++i) loop.step();
  EXPECT_GT(f.frame_times.size(), frames + 1);
  EXPECT_EQ(away_calls, 1);
}

TEST(AppGameLoop, SavedMemoryAtExitUnlessLinked) {
  EXPECT_TRUE(nvram_saved_at_exit(0));
  EXPECT_TRUE(nvram_saved_at_exit(1));  // asked for a link, not yet linked: still our own game
  EXPECT_FALSE(nvram_saved_at_exit(2));
  EXPECT_FALSE(nvram_saved_at_exit(3));
}

// The course-select wait holds like the preparing screen: no frame while it holds, and the
// first frame after it runs at once without counting as late or dropping time.
TEST(AppGameLoop, CourseSelectHoldStopsTheBoardAndResetsTheClock) {
  Fixture f;
  f.shared.window_mode = 1;
  bool hold = false;
  int asked = 0;
  GameHooks h = f.hooks();
  h.course_select_hold = [&] {
    ++asked;
    return hold;
  };
  GameLoop loop(f.shared, std::move(h));
  for (int i = 0; i < 10; ++i) loop.step();
  const size_t frames = f.frame_times.size();
  ASSERT_GT(frames, 0u);
  hold = true;
  const double held_from = f.t;
  for (int i = 0; i < 400; ++i) loop.step();  // 2 s of 5 ms holds
  EXPECT_EQ(f.frame_times.size(), frames);
  EXPECT_NEAR(f.t - held_from, 2.0, 1e-9);
  hold = false;
  const double before = f.t;
  loop.step();
  ASSERT_EQ(f.frame_times.size(), frames + 1);
  EXPECT_EQ(f.frame_times.back(), before);
  EXPECT_EQ(f.shared.frames_run_late.load(), 0u);
  EXPECT_EQ(f.shared.seconds_dropped.load(), 0.0);
  EXPECT_GE(asked, 411);  // asked on every iteration that got past the other holds
}
