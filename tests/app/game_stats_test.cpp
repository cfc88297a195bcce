/*
 * Checks what GameStatistics makes of the frames it is told about: counters that other threads
 * read, slow game lines, and the game's part of a state dump. Most tests go through GameRun, whose
 * clock t moves only inside the loop's hooks, so a span of 30 s needs no real waiting. A test sets
 * the fields, steps the loop until a condition holds, then compares counters, printed lines or
 * files with figures worked out from the frame's cost. A dump request is taken by after_frame at
 * the next frame, and the span begun there ends by frame count, by time or through finish. The
 * last test uses two real threads in place of GameRun.
 */
#include "app/game_stats.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

#include "app/game_loop.h"
#include "board/model3.h"
#include "support/temp_dir.h"
#include "real3d/scene.h"

using test_support::read_bytes;
using test_support::lines_of;
using test_support::read_text;
using test_support::TempDir;

namespace {

// The game loop on a fake clock with the statistics wired into its frame hook as the game
// thread does it: the board's frame stands in for run_frame, taking `cost` seconds.
struct GameRun {
  // Declared first because log is built from its path, and destroyed last, after the members that
  // may still use the folder.
  TempDir d;
  GameShared shared;
  SlowLog log{d.path};
  GameDumpRequest dump;
  SceneHandOver scenes;
  std::unique_ptr<m3::Model3> board = std::make_unique<m3::Model3>();
  // Seconds on the fake clock. One frame adds cost + scene_cost + 0.0001, so 1.3 ms with the
  // defaults; the loop's own waits add the rest of the period.
  double t = 100.0;
  double cost = 0.001;
  double scene_cost = 0.0002;
  GameState state;
  std::function<void(m3::Model3&)> in_frame;  // what run_frame leaves (trace, profile, counters)
  // Declared after board so that it is destroyed before it: ending the statistics in mid-span
  // clears the board's trace and profile, which needs a living board.
  std::unique_ptr<GameStatistics> stats;
  std::unique_ptr<GameLoop> loop;

  explicit GameRun(const std::string& set = "dayto2pe", bool scene_thread = true) {
    board->set_name = set;
    // The byte the game mode is read from; it comes back as "mode 0e" in the lines and as 0x0E in
    // the counters.
    board->ram[0x105005] = 0x0E;
    shared.window_mode = 1;
    state.window_mode = 1;
    GameStatistics::Hooks sh;
    // Half of the clock, so any span reports a process CPU of 50%.
    sh.cpu_seconds = [this] { return t * 0.5; };
    sh.audio_queued = [] { return 1234; };
    // A null hand-over stands for a scene built on the game thread, and game.txt then words its
    // scene line differently.
    stats = std::make_unique<GameStatistics>(shared.stats, log, dump, scene_thread ? &scenes : nullptr,
                                             shared.frame_period, sh);
    GameHooks h;
    h.now = [this] { return t; };
    h.delay_precise = [this](uint64_t ns) { t += double(ns + 1) * 1e-9; };  // the sleep ends past the due time
    h.delay = [this](uint32_t ms) { t += ms * 1e-3; };
    h.mode_byte = [] { return 5; };
    h.frame = [this](int) {
      const double t0 = t;
      board->frame += 1;
      if (in_frame) in_frame(*board);
      // The board counts its profile only while a span has switched it on. Half of the cost goes
      // to the main CPU: with 1 ms a frame the report says 0.50.
      if (board->profile) {
        board->profile_frames += 1;
        board->profile_cpu_seconds += cost / 2;
      }
      t += cost;
      const double t1 = t;
      t += scene_cost;
      const double t2 = t;
      // Called after the clock has passed the board's and the scene's share, as the third value is
      // the time now. The loop is reached through the member because it is created after this
      // hook; no frame runs before the first step.
      stats->after_frame(*board, loop->timing(), {t1 - t0, t2 - t1, t2}, state);
      t += 0.0001;
      // The hand-over comes after after_frame, so a report written inside after_frame does not yet
      // hold this frame's 0.1 ms. The span's first frame adds its own instead, and the average
      // stays 0.10.
      stats->add_handover_seconds(t - t2);
    };
    loop = std::make_unique<GameLoop>(shared, std::move(h));
  }
  // The condition is looked at before each step, so one that already holds runs nothing.
  // Conditions such as frame == 60 rely on a step adding at most one frame; a jump past the number
  // would loop forever.
  template <typename Done>
  void run_until(Done done) {
    while (!done()) loop->step();
  }
  void run_for(double seconds) {
    const double end = t + seconds;
    run_until([&] { return t >= end; });
  }
  std::string folder(const std::string& name) {
    std::string f = d / name;
    std::filesystem::create_directories(f);
    return f;
  }
};

std::vector<std::string> slow_game_lines(const std::string& printed) {
  std::vector<std::string> out;
  for (const std::string& l : lines_of(printed))
    if (l.find(" slow game: ") != std::string::npos) out.push_back(l);
  return out;
}

// The frame number follows the 8 characters of "; frame ". A line without it gives 0, which fails
// the later check for a frame above 1200.
uint64_t frame_of(const std::string& line) {
  size_t at = line.find("; frame ");
  return at == std::string::npos ? 0 : std::stoull(line.substr(at + 8));
}

}  // namespace

TEST(AppGameStats, SlowGameLines) {
  const double period = 1.0 / m3::kFrameRate;
  struct Case {
    const char* name;
    double cost;
    bool unthrottled;
    int mode;
    uint64_t first_frame;
    double seconds;
    size_t min_lines, max_lines;
  };
  // Lines are written only past frame 1200, which sets the counts. At 3.5 periods an iteration
  // takes about 61 ms, so frame 1200 comes after some 73 s and the remaining 67 s hold about 13
  // windows of 5 s. The 3 fps cases start at 1201 to skip that wait: 31 s hold 5 or 6 windows.
  const Case cases[] = {
      {"full speed", 0.001, false, 1, 0, 60, 0, 0},
      // Each frame starts 3.5 periods after the previous one's due time: late, every one.
      {"three periods late", 3.5 * period, false, 1, 0, 140, 12, 14},
      // Each frame is more than a quarter second behind: its lag is dropped, yet it is late.
      {"3 fps", 1.0 / 3, false, 1, 1201, 31, 5, 6},
      {"3 fps unthrottled", 1.0 / 3, true, 1, 1201, 31, 0, 0},
      {"3 fps in the menu", 1.0 / 3, false, 0, 1201, 31, 0, 0},
  };
  for (const Case& c : cases) {
    GameRun r;
    r.cost = c.cost;
    r.shared.unthrottled = c.unthrottled;
    // Only the shared mode changes; state.window_mode stays 1, so the missing lines in the menu
    // case follow from the shared one.
    r.shared.window_mode = c.mode;
    r.board->frame = c.first_frame;
    testing::internal::CaptureStdout();
    r.run_for(c.seconds);
    std::vector<std::string> lines = slow_game_lines(testing::internal::GetCapturedStdout());
    EXPECT_GE(lines.size(), c.min_lines) << c.name;
    EXPECT_LE(lines.size(), c.max_lines) << c.name;
    EXPECT_EQ(r.log.count(), int32_t(lines.size())) << c.name;
    const uint64_t frames = r.shared.stats.frames_run.load();
    // Cases that print nothing end here. Only full speed also promises no late frames; the other
    // two are slow and merely silent.
    if (c.max_lines == 0) {
      if (c.cost < period) {
        EXPECT_EQ(r.shared.stats.late_frames.load(), 0u) << c.name;
      }
      continue;
    }
    // Every frame but the first is late, and every line says so.
    EXPECT_EQ(r.shared.stats.late_frames.load(), frames - 1) << c.name;
    EXPECT_EQ(r.shared.frames_run_late.load(), frames - 1) << c.name;
    // A window is the frames of 5 s: n frames span n - 1 iterations.
    const double per_window = 5.0 / (c.cost + r.scene_cost + 0.0001) + 1;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& l = lines[i];
      // The stamp takes 19 characters and " slow game: " another 12, which is why the numbers are
      // read from character 31 below.
      EXPECT_EQ(l.substr(19, 12), " slow game: ") << l;  // after the time stamp
      unsigned long long late = 0, n = 0;
      double seconds = 0;
      ASSERT_EQ(std::sscanf(l.c_str() + 31, "%llu of %llu frames late in %lf s", &late, &n, &seconds), 3) << l;
      const bool first_window = i == 0 && c.first_frame > 1200;  // holds the run's first frame, on time
      EXPECT_EQ(late + (first_window ? 1 : 0), n) << l;
      EXPECT_NEAR(double(n), per_window, 1.0) << l;
      // A window closes at the first frame at or past 5 s, so it may run over by up to one
      // iteration. At 3 fps, 15 iterations of 0.3336 s make 5.004 s and the window holds 16
      // frames.
      EXPECT_NEAR(seconds, 5.0, c.cost + 0.05) << l;
      EXPECT_GT(frame_of(l), 1200u) << l;
      if (i > 0) {
        // Windows follow each other without a gap or an overlap, so two lines lie one window's
        // frames apart.
        EXPECT_NEAR(double(frame_of(l) - frame_of(lines[i - 1])), double(per_window), 1.0) << l;
      }
      EXPECT_NE(l.find(", mode 0e, course -1, special 0 (its sound board off), Scud pack being made no"),
                std::string::npos)
          << l;
    }
    // The first window that may write ends within one window of frame 1200.
    EXPECT_LE(frame_of(lines[0]), std::max<uint64_t>(c.first_frame, 1200) + 2 * per_window) << c.name;
  }
}

TEST(AppGameStats, PublishedGameState) {
  struct Case {
    const char* set;
    int32_t game_mode, course, special;
  };
  // All three sets get the same course and special car, but only dayto2pe publishes them. daytona2
  // still has a game mode, and scudplus has none of the three.
  for (Case c : {Case{"dayto2pe", 0x0E, 3, 2}, Case{"daytona2", 0x0E, -1, -1}, Case{"scudplus", -1, -1, -1}}) {
    GameRun r(c.set);
    // A different value at another address: a mode read from here would show as 0x13 and fail the
    // check.
    r.board->ram[0x104005] = 0x13;
    r.state.course = 3;
    r.state.special_car = 2;
    r.state.pack_states[4] = GameStatistics::kPackMaking;
    r.run_until([&] { return r.board->frame == 59; });
    EXPECT_FALSE(r.shared.stats.pack_making.load()) << c.set;  // looked at every 60 frames
    r.run_until([&] { return r.board->frame == 60; });
    EXPECT_TRUE(r.shared.stats.pack_making.load()) << c.set;
    EXPECT_EQ(r.shared.stats.game_mode.load(), c.game_mode) << c.set;
    EXPECT_EQ(r.shared.stats.course.load(), c.course) << c.set;
    EXPECT_EQ(r.shared.stats.special.load(), c.special) << c.set;
    EXPECT_EQ(r.shared.stats.frame.load(), 60u);
    // The counter is in whole microseconds, so the tolerance allows one microsecond of rounding
    // for each of the 60 frames.
    EXPECT_NEAR(double(r.shared.stats.board_us.load()), 60 * 1000.0, 60.0);
    EXPECT_NEAR(double(r.shared.stats.scene_us.load()), 60 * 200.0, 60.0);
    EXPECT_NEAR(r.stats->board_seconds(), 0.060, 1e-9);
    EXPECT_NEAR(r.stats->scene_seconds(), 0.012, 1e-9);
    // 60 frames of 0.1 ms. Frame 60's own share is in it because the step has finished by the time
    // the condition is checked.
    EXPECT_NEAR(r.stats->handover_seconds(), 0.006, 1e-9);
  }
}

TEST(AppGameStats, DumpSpanEnds) {
  struct Case {
    const char* name;
    double cost;
    int end;  // 0: 288 frames, 1: 30 s, 2: the frame goes back, 3: a hold longer than 30 s
    const char* over;
  };
  // The request is made after frame 19 and taken at frame 20, so the counts start there. With
  // 0.2003 s a frame, 149 frames make 29.8 s and 150 make 30.05 s, the first to pass 30 s. The
  // hold stops at frame 30 and the next frame, 31, closes the span: 31 - 20 = 11.
  const Case cases[] = {{"288 frames", 0.001, 0, "over 288 frames from 20, "},
                        {"30 s", 0.2, 1, "over 150 frames from 20, "},
                        {"frame going back", 0.001, 2, "over 0 frames from 20, "},
                        {"hold", 0.001, 3, "over 11 frames from 20, "}};
  for (const Case& c : cases) {
    GameRun r;
    r.cost = c.cost;
    r.run_until([&] { return r.board->frame == 19; });
    // A mark that shows ram.bin holds this board's memory and not just a file of the right size.
    r.board->ram[0x1234] = 0xAB;
    const std::string folder = r.folder(c.name);
    r.dump.ask(folder);
    testing::internal::CaptureStdout();
    r.run_until([&] { return r.board->frame == 20; });
    std::vector<uint8_t> ram = read_bytes(folder + "/ram.bin");
    ASSERT_EQ(ram.size(), 8u << 20) << c.name;  // at once
    EXPECT_EQ(ram[0x1234], 0xAB);
    EXPECT_TRUE(r.stats->span_running());
    EXPECT_EQ(r.board->trace != nullptr, true);
    EXPECT_EQ(r.board->profile, 1);
    if (c.end == 2) {
      r.run_until([&] { return r.board->frame == 30; });
      // The next frame is numbered 4, below the span's start at 20. The span must end with 0
      // frames rather than with a difference that wraps round.
      r.board->frame = 3;  // the game switched or was reset
    }
    if (c.end == 3) {
      r.run_until([&] { return r.board->frame == 30; });
      // Paused, the loop moves the clock but runs no board frame. The 40 s pass the span's limit
      // of 30 s unseen until a frame runs again.
      r.shared.window_mode = 2;
      r.run_for(40);
      r.shared.window_mode = 1;
    }
    // Holds for the hold case too: the limit is looked at when a frame arrives, so even 40 s of
    // pause write nothing by themselves.
    EXPECT_FALSE(std::filesystem::exists(folder + "/game.txt")) << c.name;
    r.run_until([&] { return !r.stats->span_running(); });
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "state dump: the game's part written (" + folder + "/game.txt)\n") << c.name;
    std::string text = read_text(folder + "/game.txt");
    // rfind with position 0 tests only the start of the text, so a match means the text begins
    // with these words.
    EXPECT_EQ(text.rfind(std::string("the game thread ") + c.over, 0), 0u) << c.name << ": " << text;
    EXPECT_EQ(r.board->trace, nullptr);
    EXPECT_EQ(r.board->profile, 0);
  }
}

TEST(AppGameStats, GameTxtInOrderWithThePlacesSorted) {
  for (bool scene_thread : {true, false}) {
    GameRun r("dayto2pe", scene_thread);
    m3::Scene scene;
    scene.opaque.resize(87);
    scene.see_through.resize(3);
    scene.viewports.resize(2);
    scene.instances.resize(4);
    // The state keeps a pointer, so the scene has to live for as long as frames run.
    r.state.scene = &scene;
    r.state.pack_states[1] = 4;
    // Each frame: 0x2000 and 0x1000 three times, 0x500 twice and one of 50 others once.
    r.in_frame = [&](m3::Model3& b) {
      // These two grow from the first frame on, before the span as well. The report must give the
      // difference: 288 frames make 576 DMA runs and 288 unknown accesses.
      b.dma_starts += 2;
      b.unmapped_reads += 1;
      if (!b.trace) return;
      for (uint32_t pc : {0x1000u, 0x2000u, 0x1000u, 0x500u, 0x2000u, 0x1000u, 0x500u, 0x2000u})
        b.trace->push_back(pc);
      // The ninth sample of the frame, which gives 288 * 9 = 2592 samples and 3 + 50 = 53 places.
      // Three in nine is 33.33%, two in nine 22.22%.
      b.trace->push_back(0x100000u + uint32_t(b.frame % 50) * 4);
      r.scenes.snapshot_bytes += 2048;
      r.scenes.replaced += 1;
      std::lock_guard<std::mutex> lock(r.scenes.mutex);
      r.scenes.building_seconds += 0.004;
    };
    // A large amount from before the span. If it were counted, the copies would come to more than
    // the expected 2 KB a frame.
    r.scenes.snapshot_bytes = 1 << 20;
    // The request is taken at the end of frame 11, when that frame's samples could no longer be
    // recorded; the trace therefore covers frames 12 to 299.
    r.run_until([&] { return r.board->frame == 10; });
    const std::string folder = r.folder("dump");
    r.dump.ask(folder);
    testing::internal::CaptureStdout();
    r.run_until([&] { return r.board->frame == 11 + 288; });
    testing::internal::GetCapturedStdout();
    std::vector<std::string> l = lines_of(read_text(folder + "/game.txt"));
    // Twelve fixed lines and at least one row of places; the reads by index below depend on it.
    ASSERT_GE(l.size(), 13u);
    const std::vector<std::string> starts = {
        "the game thread over 288 frames from 11, ",
        "process CPU 50% (100 = one core)",
        "",
        "ms a frame: board 1.00 (main CPU 0.50, sound board 0.00, music boards 0.00, SB special's sound board 0.00), "
        "3D scene 0.20, hand-over 0.10; the arcade's frame 17.38",
        scene_thread ? "the scene thread: building 4.00 ms a frame, 288 scenes replaced before they were built; the "
                       "game thread's 3D scene time holds the copies: 2 KB a frame"
                     : "the 3D scene built on the game thread (M3_SCENE_INLINE)",
        "state: set dayto2pe, window mode 1 (0 menu 1 game 2 paused 3 courses), game mode 0e, course -1, mirrored 0, "
        "special 0 (its sound board off), Scud race music no, link phase 0, audio queued 1234 bytes",
        "Scud packs (0..4): 0 4 0 0 0 (states, MAKING = 2)",
        "the last 3D scene: 87 opaque and 3 see-through vertices, 2 viewports, 4 instances, 0 objects, 0 toy cars, 0 "
        "point lights",
        "board: DMA runs 576, SCSI runs 0, unknown accesses 288 (in the span)",
        "recompiler: off; blocks ready 0 (+0), asked 0 (+0), dropped 0 (+0), invalidations 0 (+0), from the cache 0, "
        "compiling 0.00 s (+0.00)",
        "",
        "the main CPU's places at the end of its run slices (2592 samples, 53 places), the busiest:",
    };
    for (size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(l[i].rfind(starts[i], 0), 0u) << i << ": " << l[i];
    EXPECT_NE(l[0].find(" s of wall time ("), std::string::npos) << l[0];
    EXPECT_NE(l[0].find("); 57.5 frames a second (the arcade's 57.52)"), std::string::npos) << l[0];
    // Counts highest first; equal counts by place, highest first; 40 places at most.
    std::vector<std::string> rows(l.begin() + long(starts.size()), l.end());
    // 53 places were met, so this shows the cut at 40.
    ASSERT_EQ(rows.size(), 40u);
    EXPECT_EQ(rows[0], "  00002000  33.33%");
    EXPECT_EQ(rows[1], "  00001000  33.33%");
    EXPECT_EQ(rows[2], "  00000500  22.22%");
    // Frames 12 to 299: the others 12 to 49 are met six times, 0 to 11 five times.
    EXPECT_EQ(rows[3], "  001000c4   0.23%");
    // The 37th of the others, counting down from 49: 49 - 36 = 13, and 13 * 4 is 0x34. It is still
    // one of those met six times, 6 / 2592 = 0.23%.
    EXPECT_EQ(rows[39], "  00100034   0.23%");
  }
}

TEST(AppGameStats, GameTxtThatCannotBeWrittenIsSaid) {
  GameRun r;
  const std::string folder = r.folder("gone");
  r.dump.ask(folder);
  r.run_until([&] { return r.stats->span_running(); });
  // Removed only once the span runs: ram.bin is written when the request is taken, and only
  // game.txt is left to fail. The span must still end, or the loop below would never return.
  std::filesystem::remove_all(folder);
  testing::internal::CaptureStdout();
  r.run_until([&] { return !r.stats->span_running(); });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "state dump: " + folder + "/game.txt could not be written\n");
}

TEST(AppGameStats, ASecondRequestRestartsTheSpan) {
  GameRun r;
  const std::string first = r.folder("first"), second = r.folder("second");
  r.dump.ask(first);
  // The first span began at frame 1 and would last until 289, so at frame 100 it is still under
  // way.
  r.run_until([&] { return r.board->frame == 100; });
  r.dump.ask(second);
  testing::internal::CaptureStdout();
  r.run_until([&] { return !r.stats->span_running(); });
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::filesystem::exists(first + "/ram.bin"));
  EXPECT_FALSE(std::filesystem::exists(first + "/game.txt"));
  // The second request is taken at frame 101 and gets its full 288 frames, ending at 389; nothing
  // of the first span's count is carried over.
  EXPECT_EQ(read_text(second + "/game.txt").rfind("the game thread over 288 frames from 101, ", 0), 0u);
  EXPECT_EQ(r.board->frame, 101u + 288);
}

// The game thread ending (a quit soon after F10) finishes the dump's game part: a span under
// way is reported over the frames it ran, a request no frame took gets its ram.bin and a
// game.txt over no frames; each says it was cut short. With neither, nothing is written.
TEST(AppGameStats, TheGameThreadsEndFinishesTheDumpsGamePart) {
  struct Case {
    const char* name;
    int frames_run;  // frames after the request; -1: no request
    const char* over;
  };
  // Asked at frame 20 and taken at 21, a run to frame 60 covers 39 frames. With no frame after the
  // request, finish itself has to take it, at frame 20.
  const Case cases[] = {{"mid-span", 40, "the game thread over 39 frames from 21, "},
                        {"never taken", 0, "the game thread over 0 frames from 20, 0.00 s"},
                        {"no request", -1, nullptr}};
  for (const Case& c : cases) {
    GameRun r;
    r.run_until([&] { return r.board->frame == 20; });
    const std::string folder = r.folder(c.name);
    if (c.frames_run >= 0) r.dump.ask(folder);
    // The max turns the -1 of "no request" into 0, so that case, like "never taken", runs no
    // further step.
    r.run_until([&] { return r.board->frame == 20u + uint64_t(std::max(c.frames_run, 0)); });
    testing::internal::CaptureStdout();
    r.stats->finish(*r.board, r.t, r.state);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(r.stats->span_running()) << c.name;
    EXPECT_EQ(r.board->trace, nullptr) << c.name;
    EXPECT_EQ(r.board->profile, 0) << c.name;
    if (!c.over) {
      EXPECT_EQ(printed, "") << c.name;
      EXPECT_FALSE(std::filesystem::exists(folder + "/game.txt")) << c.name;
      continue;
    }
    EXPECT_EQ(printed, "state dump: the game's part written (" + folder + "/game.txt)\n") << c.name;
    EXPECT_EQ(read_bytes(folder + "/ram.bin").size(), 8u << 20) << c.name;
    const std::string text = read_text(folder + "/game.txt");
    EXPECT_EQ(text.rfind(c.over, 0), 0u) << c.name << ": " << text;
    // A span over no frames has nothing to divide by, so the averages must not be worked out as 0
    // / 0.
    EXPECT_EQ(text.find("nan"), std::string::npos) << c.name << ": " << text;
    EXPECT_NE(text.find("\nthe span was cut short: the program ended\n"), std::string::npos) << c.name << ": " << text;
  }
}

// The statistics gone while a span runs leave no pointer into them in the board.
TEST(AppGameStats, EndingMidSpanUnhooksTheBoard) {
  GameRun r;
  r.dump.ask(r.folder("span"));
  r.run_until([&] { return r.stats->span_running(); });
  ASSERT_NE(r.board->trace, nullptr);
  // Destroys the statistics while the board lives on. The loop's frame hook still points at them,
  // so no step may follow.
  r.stats.reset();
  EXPECT_EQ(r.board->trace, nullptr);
  EXPECT_EQ(r.board->profile, 0);
}

// The picture thread asks for dumps and reads GameStats while the game thread runs its frames
// and writes the game's part (checked under ThreadSanitizer).
TEST(AppGameStats, DumpRequestsAcrossThreads) {
  TempDir d;
  GameShared shared;
  shared.window_mode = 1;
  // Ends loop.run() by itself, and with it the picture side's loop, which waits for game_done.
  shared.frame_limit = 3000;
  SlowLog log(d.path);
  GameDumpRequest request;
  SceneHandOver scenes;
  ui::StateDump history;
  history.set_thread_seconds(0);
  std::atomic<int> stamp{0};
  // Gives a new text at each call, so that dumps made within the same second do not share a name.
  history.set_stamp([&] { return "stamp" + std::to_string(stamp.fetch_add(1)); });
  auto board = std::make_unique<m3::Model3>();
  board->set_name = "dayto2pe";
  GameStatistics stats(shared.stats, log, request, &scenes, shared.frame_period);
  std::atomic<bool> game_done{false};
  testing::internal::CaptureStdout();
  std::thread game([&] {
    double t = 0;
    // The frame hook needs the loop's timing, but the loop is built from the hooks; the pointer is
    // filled in before run() starts.
    GameLoop* loop_ptr = nullptr;
    GameHooks h;
    h.now = [&] { return t; };
    h.delay_precise = [&](uint64_t ns) { t += double(ns + 1) * 1e-9; };
    h.delay = [&](uint32_t ms) { t += ms * 1e-3; };
    h.mode_byte = [] { return 5; };
    h.frame = [&](int) {
      const double t0 = t;
      board->frame += 1;
      if (board->trace) board->trace->push_back(uint32_t(board->frame));
      t += 0.0005;
      // Real time, unlike t: 3000 frames take at least 0.3 s, which leaves the other thread time
      // to ask for dumps while frames run.
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      stats.after_frame(*board, loop_ptr->timing(), {t - t0, 0, t}, GameState{});
    };
    GameLoop loop(shared, std::move(h));
    loop_ptr = &loop;
    loop.run();
    game_done.store(true);
  });
  std::vector<std::string> folders;
  for (int pass = 0; !game_done.load(); ++pass) {
    ui::StateDump::Sample s;
    s.frame = shared.stats.frame.load();
    s.late_frames = shared.stats.late_frames.load();
    s.game_mode = shared.stats.game_mode.load();
    history.add_sample(s);
    DumpInfo info;
    // Read here while the game thread adds to it in after_frame, one of the accesses this test
    // exists for.
    info.board_seconds = stats.board_seconds();
    // A few dumps early on, the last one with time for its span to end.
    if (pass < 25 && pass % 5 == 0) {
      // Asked for at passes 0, 5, 10, 15 and 20, at least 20 ms apart. A span needs 288 frames, at
      // least 29 ms, so a request may cut off the span before it.
      DumpMade made = dump_state(d.path, history, log, request, info);
      if (!made.folder.empty()) folders.push_back(made.folder);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  // Joined before the output is collected and the files are counted, so that nothing is still
  // being written by the game thread.
  game.join();
  std::string printed = testing::internal::GetCapturedStdout();
  // A request replaced before the game thread took it has no game part; the others do.
  ASSERT_FALSE(folders.empty());
  size_t written = 0;
  for (const std::string& f : folders) written += std::filesystem::exists(f + "/game.txt");
  // Only one is certain: how many requests are replaced or cut off depends on how the two threads
  // are scheduled.
  EXPECT_GE(written, 1u) << printed;
  // Let the detached samplers finish before the folder goes.
  for (const std::string& f : folders)
    for (int i = 0; i < 2000 && !std::filesystem::exists(f + "/threads.txt"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
}
