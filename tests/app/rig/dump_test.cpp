#include "app/rig/dump_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "app/rig/slow_log.h"
#include "support/hang_guard.h"
#include "support/temp_dir.h"

using test_support::lines_of;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

namespace {

// The thread sampler is detached: wait for its file so the scratch folder outlives it.
void wait_for_threads_txt(const std::string& folder) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(folder + "/threads.txt") && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(std::filesystem::exists(folder + "/threads.txt")) << folder;
}

struct DumpFixture {
  TempDir d;
  ui::StateDump history;
  SlowLog log{d.path};
  GameDumpRequest game;
  DumpInfo info;
  DumpFixture() {
    history.set_stamp([] { return std::string("20260314-150926"); });
    history.set_thread_seconds(0);
    info.game_id = "dayto2pe";
    info.window_title = "Ostrel - Daytona USA 2";
    info.window_mode = 1;
    info.seconds_since_start = 42.5;
  }
  DumpMade dump() { return dump_state(d.path, history, log, game, info); }
};

}  // namespace

TEST(AppSlowLog, TwoHundredLinesARunAfterAnEarlierRunsLines) {
  TempDir d;
  write_text(d / "slow.log", "earlier run 1\nearlier run 2\n");
  SlowLog log(d.path);
  testing::internal::CaptureStdout();
  for (int i = 1; i <= 201; ++i) log.add("line " + std::to_string(i));
  std::vector<std::string> printed = lines_of(testing::internal::GetCapturedStdout());
  EXPECT_EQ(log.count(), 201);
  ASSERT_EQ(printed.size(), 200u);
  EXPECT_EQ(printed.back(), "line 200");
  std::vector<std::string> file = lines_of(read_text(d / "slow.log"));
  ASSERT_EQ(file.size(), 202u);
  EXPECT_EQ(file[0], "earlier run 1");
  EXPECT_EQ(file[2], "line 1");
  EXPECT_EQ(file.back(), "line 200");

  // The next run starts counting again and appends.
  SlowLog next(d.path);
  testing::internal::CaptureStdout();
  next.add("next run");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(lines_of(read_text(d / "slow.log")).back(), "next run");
}

TEST(AppSlowLog, AFileThatCannotBeOpenedStillPrintsAndCounts) {
  TempDir d;
  SlowLog log(d / "missing");
  testing::internal::CaptureStdout();
  log.add("a line");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "a line\n");
  EXPECT_EQ(log.count(), 1);
  EXPECT_FALSE(std::filesystem::exists(d / "missing"));
}

// A FIFO at slow.log (nobody reading) would hold the picture thread at its first slow line:
// it is refused at once, said once on stderr, and every line still printed and counted.
TEST(AppSlowLog, AFifoAtTheFileIsRefusedAtOnceAndSaidOnce) {
  test_support::HangGuard guard(60);  // an append that waits for a reader ends the test instead of hanging it
  TempDir d;
  ASSERT_EQ(mkfifo((d / "slow.log").c_str(), 0644), 0);
  SlowLog log(d.path);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  log.add("one");
  log.add("two");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "slow log: " + d / "slow.log" + ": not a regular file\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "one\ntwo\n");
  EXPECT_EQ(log.count(), 2);
}

// FIFOs at the two files a dump copies: the dump goes on without them, at once.
TEST(AppStateDump, FifosAtSettingsAndSlowLogAreNotCopied) {
  test_support::HangGuard guard(60);  // a copy that waits for a writer ends the test instead of hanging it
  DumpFixture f;
  for (const char* name : {"settings.ini", "slow.log"}) ASSERT_EQ(mkfifo((f.d / name).c_str(), 0644), 0) << name;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const DumpMade made = f.dump();
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(made.folder.empty());
  EXPECT_FALSE(std::filesystem::exists(made.folder + "/settings.ini"));
  EXPECT_FALSE(std::filesystem::exists(made.folder + "/slow.log"));
  EXPECT_EQ(lines_of(read_text(made.folder + "/info.txt")).size(), 5u);
  EXPECT_EQ(f.log.count(), 1);
  wait_for_threads_txt(made.folder);
}

TEST(AppStateDump, TenDumpsInOneSecondMakeNineFoldersThenTheMessage) {
  DumpFixture f;
  std::vector<DumpMade> made;
  testing::internal::CaptureStdout();
  for (int i = 0; i < 10; ++i) made.push_back(f.dump());
  std::vector<std::string> printed = lines_of(testing::internal::GetCapturedStdout());
  const std::string first = f.d.path + "/dumps/20260314-150926";
  EXPECT_EQ(made[0].folder, first);
  for (int k = 2; k <= 9; ++k) EXPECT_EQ(made[size_t(k - 1)].folder, first + "-" + std::to_string(k));
  EXPECT_EQ(made[9].folder, "");
  ASSERT_EQ(printed.size(), 10u);
  EXPECT_EQ(printed[9], "state dump: could not make a folder in " + f.d.path + "/dumps");
  EXPECT_NE(printed[8].find(" state dump (F10): " + first + "-9"), std::string::npos) << printed[8];
  EXPECT_EQ(f.log.count(), 9);
  std::string asked;
  ASSERT_TRUE(f.game.take(asked));
  EXPECT_EQ(asked, first + "-9");  // the newest request
  EXPECT_FALSE(f.game.take(asked));
  for (int i = 0; i < 9; ++i) wait_for_threads_txt(made[size_t(i)].folder);
}

TEST(AppStateDump, AFolderThatCannotBeMadeGivesOneLineAndNothingElse) {
  DumpFixture f;
  write_text(f.d / "dumps", "a file where the folder goes");
  testing::internal::CaptureStdout();
  DumpMade made = f.dump();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "state dump: could not make a folder in " + f.d.path + "/dumps\n");
  EXPECT_EQ(made.folder, "");
  EXPECT_EQ(made.title, "");
  EXPECT_EQ(made.message, "");
  EXPECT_EQ(f.log.count(), 0);
  EXPECT_FALSE(std::filesystem::exists(f.d / "slow.log"));
  EXPECT_FALSE(f.game.asked.load());
  EXPECT_EQ(read_text(f.d / "dumps"), "a file where the folder goes");
}

TEST(AppStateDump, FolderContents) {
  for (bool settings_saved : {true, false}) {
    DumpFixture f;
    if (settings_saved) write_text(f.d / "settings.ini", "[video]\nfullscreen = 0\n");
    write_text(f.d / "slow.log", "2026-03-14 15:00:00 slow game: earlier\n");
    for (int i = 0; i < 3; ++i) {
      ui::StateDump::Sample s;
      s.t_s = i + 1;
      f.history.add_sample(s);
    }
    f.info.board_frame = 600;
    f.info.frames_run = 610;
    f.info.pictures_drawn = 580;
    f.info.gpu = "llvmpipe";
    f.info.window_w = 1280;
    f.info.window_h = 720;
    f.info.pixel_w = 1280;
    f.info.pixel_h = 720;
    f.info.drawn_w = 1280;
    f.info.drawn_h = 720;
    f.info.msaa = 4;
    f.info.bloom = true;
    f.info.widescreen = true;
    f.info.smooth = true;
    f.info.board_seconds = 3.25;
    f.info.scene_seconds = 0.5;
    f.info.tile_seconds = 1.5;
    f.info.renderer_seconds = 2.0;
    f.info.seconds_dropped = 0.75;
    f.info.frames_late = 7;
    testing::internal::CaptureStdout();
    DumpMade made = f.dump();
    std::string printed = testing::internal::GetCapturedStdout();
    const std::string folder = f.d.path + "/dumps/20260314-150926";
    ASSERT_EQ(made.folder, folder);
    EXPECT_EQ(made.title, "Ostrel - Daytona USA 2 - state saved: " + folder);
    EXPECT_EQ(made.message, "State dump: " + folder);
    EXPECT_DOUBLE_EQ(made.message_end, 50.5);
    EXPECT_EQ(lines_of(read_text(folder + "/history.csv")).size(), 4u);
    EXPECT_EQ(std::filesystem::exists(folder + "/settings.ini"), settings_saved);
    if (settings_saved) {
      EXPECT_EQ(read_text(folder + "/settings.ini"), "[video]\nfullscreen = 0\n");
    }
    // The copy is the log before this dump's line; the log itself has the line.
    EXPECT_EQ(read_text(folder + "/slow.log"), "2026-03-14 15:00:00 slow game: earlier\n");
    std::vector<std::string> log = lines_of(read_text(f.d / "slow.log"));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].substr(19), " state dump (F10): " + folder);
    EXPECT_EQ(printed, log[1] + "\n");

    std::vector<std::string> info = lines_of(read_text(folder + "/info.txt"));
    ASSERT_EQ(info.size(), 5u);
    EXPECT_EQ(info[0].rfind("state dump " + log[1].substr(0, 19) + "; the program built ", 0), 0u) << info[0];
    EXPECT_EQ(info[1],
              "set dayto2pe, window mode 1 (0 menu 1 game 2 paused 3 courses), 42.5 s since start, board frame 600, "
              "610 frames run, 580 pictures");
    EXPECT_EQ(info[2],
              "GPU llvmpipe; window 1280x720 (1280x720 pixels), drawn 1280x720, msaa 4, bloom 1, widescreen 1, "
              "fullscreen 0, smoothing 1, unthrottled 0");
    EXPECT_EQ(info[3],
              "time so far: game thread board 3.2 s, scene 0.5 s; picture thread tile layers 1.5 s, renderer 2.0 s; "
              "dropped for running slow 0.8 s, frames late 7");
    EXPECT_EQ(info[4].rfind("files: history.csv (the last 10 minutes, a row a second), threads.txt", 0), 0u);

    std::string asked;
    ASSERT_TRUE(f.game.take(asked));
    EXPECT_EQ(asked, folder);
    wait_for_threads_txt(folder);
    for (const auto& e : std::filesystem::directory_iterator(folder))
      EXPECT_NE(e.path().extension(), ".tmp") << e.path();
  }
}

// A quit right after the key: shutdown cuts the thread measurement short, and threads.txt is
// written over the time measured instead of being lost with the process.
TEST(AppStateDump, ShutdownFinishesTheThreadMeasurementEarly) {
  DumpFixture f;
  f.history.set_thread_seconds(600);  // far past any test's time limit
  testing::internal::CaptureStdout();
  const DumpMade made = f.dump();
  testing::internal::GetCapturedStdout();
  ASSERT_FALSE(made.folder.empty());
  EXPECT_FALSE(std::filesystem::exists(made.folder + "/threads.txt"));
  ASSERT_TRUE(ui::StateDump::finish_thread_samples(60));
  const std::string text = read_text(made.folder + "/threads.txt");
  EXPECT_EQ(text.rfind("threads' CPU over ", 0), 0u) << text;
  EXPECT_EQ(text.find("over 600.0 s"), std::string::npos) << text;
  // A dump made after that measures nothing and is written at once.
  testing::internal::CaptureStdout();
  const DumpMade late = f.dump();
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ui::StateDump::finish_thread_samples(60));
  EXPECT_TRUE(std::filesystem::exists(late.folder + "/threads.txt"));
}

// What a dump could not finish is said at the end of its info.txt.
TEST(AppStateDump, AMissingPartIsNotedInInfoTxt) {
  DumpFixture f;
  testing::internal::CaptureStdout();
  const DumpMade made = f.dump();
  testing::internal::GetCapturedStdout();
  ui::StateDump::note_missing(made.folder, "picture.png (the program ended before the next game picture)");
  std::vector<std::string> info = lines_of(read_text(made.folder + "/info.txt"));
  ASSERT_EQ(info.size(), 6u);
  EXPECT_EQ(info[5], "missing: picture.png (the program ended before the next game picture)");
  wait_for_threads_txt(made.folder);
}

// The message shows until 8 s after the key; once the dump's picture is taken, until 4 s after
// that picture, earlier or later than the 8 s.
TEST(AppStateDump, TheMessageStaysFourSecondsAfterThePicture) {
  DumpMade made;
  made.message = "State dump: x";
  made.message_end = 18.0;  // the key at 10 s
  struct Case {
    double picture;  // < 0: none taken
    double at;
    bool shown;
  } cases[] = {{-1, 17.9, true},    {-1, 18.0, false},  {10.5, 14.4, true}, {10.5, 14.5, false},
               {10.5, 17.0, false}, {15.0, 18.5, true}, {15.0, 19.0, false}};
  for (const Case& c : cases) {
    DumpMessage m;
    EXPECT_FALSE(m.shown(0));
    m.show(made);
    if (c.picture >= 0) m.picture_taken(c.picture);
    EXPECT_EQ(m.shown(c.at), c.shown) << "picture " << c.picture << " at " << c.at;
    EXPECT_EQ(m.text, "State dump: x");
  }
}
