/*
 * Checks two timed reporters against hand-fed clocks and counters. SampleClock is passed running
 * totals and, once its interval is up, adds a row of the growth since the previous sample to the
 * history, which the test reads back from history.csv. SlowPictures gets the time and the totals
 * at each picture and logs a line when a 5 s window ran too slowly. Both take the time as an
 * argument, so nothing here waits.
 */
#include "app/picture/picture_figures.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/temp_dir.h"

using test_support::read_text;
using test_support::TempDir;

namespace {

std::vector<std::string> history_rows(ui::StateDump& h, const TempDir& d) {
  EXPECT_TRUE(h.write_history(d.path));
  std::vector<std::string> out;
  std::istringstream in(read_text(d / "history.csv"));
  for (std::string l; std::getline(in, l);) out.push_back(l);
  // The header line goes, so rows[0] is the first sample.
  out.erase(out.begin());
  return out;
}

}  // namespace

TEST(AppPictureFigures, SampleOverTheTimeSinceThePreviousOne) {
  TempDir d;
  GameStats game;
  ui::StateDump history;
  double cpu = 0;
  SampleClock::Hooks hooks;
  hooks.cpu_seconds = [&] { return cpu; };
  hooks.memory = [] {
    plat::MemoryFigures m;
    m.resident = 100 << 20;
    // A negative heap stays -1.0 in the row, while the resident bytes are scaled: 100 << 20
    // becomes 100.0.
    m.heap = -1;
    return m;
  };
  SampleClock clock(hooks);
  PictureSums sums;
  EXPECT_FALSE(clock.pass(0.5, game, 0, sums, history));
  // The first interval starts at the clock's start: 1.25 s of it.
  game.frames_run = 50;
  game.board_us = 100000;
  game.scene_us = 25000;
  game.frame = 48;
  game.late_frames = 2;
  sums.pictures = 25;
  sums.tile_seconds = 0.05;
  sums.renderer_seconds = 0.1;
  cpu = 0.625;
  EXPECT_TRUE(clock.pass(1.25, game, 1, sums, history));
  EXPECT_FALSE(clock.pass(2.0, game, 1, sums, history));  // next at 2.25
  // Nothing grew over the next 2 s: what divides counts as 1.
  game.board_us = 100500;
  game.game_mode = 0x0E;
  EXPECT_TRUE(clock.pass(3.25, game, 2, sums, history));
  std::vector<std::string> rows = history_rows(history, d);
  ASSERT_EQ(rows.size(), 2u);
  // Over 1.25 s, 50 frames give 40.0 and 25 pictures 20.0; 100000 us over 50 frames is 2.00 ms,
  // 0.1 s over 25 pictures is 4.00 ms, and 0.625 s of CPU is 50 percent.
  EXPECT_EQ(rows[0], "1.2,40.0,20.0,2.00,0.50,2.00,4.00,50,48,2,1,ff,-1,-1,0,100.0,-1.0");
  // The board's 500 us over no new frames divides by 1: 0.50 ms. Late frames count growth (0), the
  // frame number stays a total (48).
  EXPECT_EQ(rows[1], "3.2,0.0,0.0,0.50,0.00,0.00,0.00,0,48,0,2,0e,-1,-1,0,100.0,-1.0");
}

TEST(AppPictureFigures, SlowPicturesLine) {
  struct Case {
    const char* name;
    double rate;
    bool unthrottled;
    bool line;
  };
  for (Case c :
       {Case{"slow", 20, false, true}, Case{"fast enough", 30, false, false}, Case{"unthrottled", 20, true, false}}) {
    TempDir d;
    SlowLog log(d.path);
    SlowPictures slow;
    PictureSums sums;
    uint64_t frames = 0;
    testing::internal::CaptureStdout();
    // 12 s of pictures at the rate: windows of 5 s from the first picture after each restart.
    for (double t = 10.0; t < 22.0; t += 1.0 / c.rate) {
      sums.pictures += 1;
      sums.tile_seconds += 0.002;
      sums.renderer_seconds += 0.004;
      frames += 3;
      slow.picture(t, sums, frames, c.unthrottled, log);
    }
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.count(), c.line ? 2 : 0) << c.name << ": " << printed;
    if (c.line) {
      EXPECT_NE(printed.find(" slow pictures: 20.0 a second over 5.0 s (the board 60.0 frames a second); tile "
                             "layers 2.0 ms, renderer 4.0 ms a picture\n"),
                std::string::npos)
          << printed;
    }
  }
  // Another mode restarts the window.
  TempDir d;
  SlowLog log(d.path);
  SlowPictures slow;
  PictureSums sums;
  slow.picture(0, sums, 0, false, log);
  slow.restart();
  slow.picture(6, sums, 0, false, log);  // a new window starts here
  // Only 4 s into the window begun at 6; counted from 0, the 5 s would be over.
  slow.picture(10, sums, 0, false, log);
  EXPECT_EQ(log.count(), 0);
}
