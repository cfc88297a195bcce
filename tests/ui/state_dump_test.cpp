/*
 * Checks the files and folders a state dump leaves behind. Samples go into a ui::StateDump, are
 * written as history.csv in a temporary folder and read back as lines, so the tests see exactly
 * the text a reader of the dump gets. The thread report is tested twice: as pure text made from
 * two hand-built readings, and as the threads.txt that the live sampler writes for this process.
 * The rest covers how dump folders are named when stamps collide, the shape of the time stamps,
 * and the plain file copy.
 */
#include "ui/state_dump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "plat/atomic_file.h"
#include "support/temp_dir.h"

using test_support::lines_of;
using test_support::read_text;
using test_support::TempDir;

namespace {

// Polls every 5 ms until the path exists or the time is up. Existence is tested before the
// deadline, so a file already there gives true even with zero seconds. The steady clock keeps the
// wait right if the system time is changed.
bool wait_for_file(const std::string& path, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The column order here is the order of the values in HistoryRowFormat, so a new column has to be
// added in both places.
const char* kHeader =
    "t_s,board_fps,pictures_fps,board_ms,scene_ms,tiles_ms,renderer_ms,process_cpu_pct,frame,late_frames,ui_mode,"
    "game_mode,course,special,pack_making,rss_mb,heap_mb";

}  // namespace

TEST(UiStateDump, HistoryHoldsTheLastSixHundredSamplesOldestFirst) {
  struct Case {
    int added;
    int first;  // t_s of the first row
  };
  // The three cases are below the limit, exactly at it and past it. With 700 samples the oldest
  // 100 are dropped, so the first row left is the one with t_s 100.
  for (Case c : {Case{5, 0}, Case{600, 0}, Case{700, 100}}) {
    TempDir d;
    ui::StateDump h;
    for (int i = 0; i < c.added; ++i) {
      ui::StateDump::Sample s;
      s.t_s = i;
      s.frame = uint64_t(i);
      h.add_sample(s);
    }
    ASSERT_TRUE(h.write_history(d.path));
    std::vector<std::string> rows = lines_of(read_text(d / "history.csv"));
    const int held = std::min(c.added, 600);
    // One line more than the samples held, for the header.
    ASSERT_EQ(rows.size(), size_t(held) + 1) << c.added;
    EXPECT_EQ(rows[0], kHeader);
    for (int i = 0; i < held; ++i) {
      char t[32];
      std::snprintf(t, sizeof t, "%d.0,", c.first + i);
      // rfind from position 0 is a starts-with test. The comma in the prefix keeps "10.0," from
      // matching a longer number.
      EXPECT_EQ(rows[size_t(i) + 1].rfind(t, 0), 0u) << c.added << " row " << i << ": " << rows[size_t(i) + 1];
    }
    // No temporary name may be left beside the finished file.
    EXPECT_FALSE(std::filesystem::exists(d / "history.csv.tmp"));
  }
}

TEST(UiStateDump, HistoryRowFormat) {
  TempDir d;
  ui::StateDump h;
  ui::StateDump::Sample s;
  s.t_s = 12.34;
  s.board_fps = 57.52;
  s.pictures_fps = 60;
  s.board_ms = 3.14159;
  s.scene_ms = 0.5;
  s.tiles_ms = 1.005;
  s.renderer_ms = 2;
  s.process_cpu_pct = 150.4;
  s.frame = 1234;
  s.late_frames = 3;
  s.ui_mode = 1;
  s.game_mode = -1;  // no game: ff
  s.course = -1;
  s.special = 2;
  s.pack_making = true;
  s.rss_mb = 512.25;
  s.heap_mb = -1;  // unknown
  h.add_sample(s);
  // The mode is written as two hex digits, so 14 becomes 0e. The other fields keep their values
  // from the first row.
  s.game_mode = 14;
  s.pack_making = false;
  s.heap_mb = 40.06;
  h.add_sample(s);
  ASSERT_TRUE(h.write_history(d.path));
  std::vector<std::string> rows = lines_of(read_text(d / "history.csv"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1], "12.3,57.5,60.0,3.14,0.50,1.00,2.00,150,1234,3,1,ff,-1,2,1,512.2,-1.0");
  EXPECT_EQ(rows[2], "12.3,57.5,60.0,3.14,0.50,1.00,2.00,150,1234,3,1,0e,-1,2,0,512.2,40.1");
}

TEST(UiStateDump, HistoryInAFolderThatIsMissingIsSkipped) {
  TempDir d;
  ui::StateDump h;
  // One sample is added so that the history is not empty when the write fails. The missing folder
  // must not be created either.
  h.add_sample({});
  EXPECT_FALSE(h.write_history(d / "missing"));
  EXPECT_FALSE(std::filesystem::exists(d / "missing"));
}

TEST(UiStateDump, ThreadsTextWithoutThreads) {
  ui::ThreadReading a, b;
  a.machine = "memory: 10 MB free of 20 MB (50% used)\nlogical processors: 4\n";
  b.machine = "memory: 9 MB free of 20 MB (55% used)\nlogical processors: 4\n";
  // The clocks are 3 s apart and the process used 3 s of CPU in between, which gives the 3.0 s and
  // 100% in the first line.
  a.clock_ns = 1000000000;
  b.clock_ns = 4000000000;
  a.cpu_seconds = 1.0;
  b.cpu_seconds = 4.0;
  EXPECT_EQ(ui::threads_text(a, b),
            "threads' CPU over 3.0 s from the key (100% = one core); process 100%\n"
            "\n"
            "(no thread times on this system)\n"
            "  cpu%       id  name             state core    total s  waits in\n"
            "\nthe machine at the key:\n"
            "memory: 10 MB free of 20 MB (50% used)\nlogical processors: 4\n"
            "\nthe machine 3.0 s later:\n"
            "memory: 9 MB free of 20 MB (55% used)\nlogical processors: 4\n");
}

TEST(UiStateDump, ThreadsTextRowsByCpuLargestFirst) {
  ui::ThreadReading a, b;
  a.clock_ns = 0;
  b.clock_ns = 2000000000;
  a.threads = {{100, "game", 'R', 3, 10.0, ""}, {101, "scene", 'S', 1, 4.0, "futex_wait_queue"}};
  // The game thread used 1.5 s of the 2; scene 0.2; a thread born after the key counts whole.
  b.threads = {{101, "scene", 'S', 1, 4.2, "futex_wait_queue"},
               {100, "game", 'R', 3, 11.5, ""},
               {2147483647, "state dump", 'S', 0, 0.6, "hrtimer_nanosleep"}};
  std::vector<std::string> rows = lines_of(ui::threads_text(a, b));
  ASSERT_GE(rows.size(), 7u);
  EXPECT_EQ(rows[2], "  cpu%       id  name             state core    total s  waits in");
  EXPECT_EQ(rows[3], "  75.0      100  game                 R    3       11.5  ");
  EXPECT_EQ(rows[4], "  30.0 2147483647  state dump           S    0        0.6  hrtimer_nanosleep");
  EXPECT_EQ(rows[5], "  10.0      101  scene                S    1        4.2  futex_wait_queue");
  EXPECT_EQ(rows[6], "");
}

// Linux lists the process's real threads: the sampler finds itself and the test's own thread.
TEST(UiStateDump, SamplerWritesTheProcessThreads) {
  TempDir d;
  ui::StateDump::sample_threads(d.path, 0.05);
  // The sampler's file may appear after the call has returned, hence the wait. The text is read as
  // soon as the name exists, so the test relies on the file showing up complete.
  ASSERT_TRUE(wait_for_file(d / "threads.txt", 10));
  std::string text = read_text(d / "threads.txt");
  // Times have one decimal, so a window of 0.05 s or slightly more prints as 0.1.
  EXPECT_EQ(text.rfind("threads' CPU over 0.1 s from the key", 0), 0u) << text;
  EXPECT_NE(text.find("  state dump  "), std::string::npos) << text;
  EXPECT_EQ(text.find("(no thread times"), std::string::npos) << text;
  EXPECT_NE(text.find("the machine 0.1 s later:\nmemory: "), std::string::npos) << text;
}

TEST(UiStateDump, DumpFoldersTakeTheStampThenNumbers) {
  TempDir d;
  ui::StateDump h;
  // A fixed stamp makes every call collide, which forces the numbered names.
  h.set_stamp([] { return std::string("20260314-150926"); });
  std::vector<std::string> made;
  for (int i = 0; i < 10; ++i) made.push_back(h.make_dump_folder(d.path));
  EXPECT_EQ(made[0], d.path + "/dumps/20260314-150926");
  // Call k gets the suffix -k, so the second folder ends in -2 and the ninth in -9. The tenth call
  // gives up and returns an empty string.
  for (int k = 2; k <= 9; ++k) EXPECT_EQ(made[size_t(k - 1)], made[0] + "-" + std::to_string(k));
  EXPECT_EQ(made[9], "");
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(std::filesystem::is_directory(made[size_t(i)]));
}

TEST(UiStateDump, StampIsLocalTime) {
  ui::StateDump h;
  TempDir d;
  std::string folder = h.make_dump_folder(d.path);
  std::string name = std::filesystem::path(folder).filename().string();
  // Eight date digits, a hyphen and six time digits, with no number after them.
  ASSERT_EQ(name.size(), 15u) << name;
  EXPECT_EQ(name[8], '-');
  std::string t = ui::time_stamp_text();
  ASSERT_EQ(t.size(), 19u) << t;
  EXPECT_EQ(t[4], '-');
  EXPECT_EQ(t[10], ' ');
  EXPECT_EQ(t[13], ':');
}

TEST(UiStateDump, CopyFile) {
  TempDir d;
  std::vector<uint8_t> bytes(200000);
  // The second term shifts the pattern by one every 512 bytes: byte 0 is 0 and byte 512 is 1. A
  // block that is repeated or dropped therefore shows up in the comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + (i >> 9));
  ASSERT_TRUE(test_support::write_bytes(d / "a", bytes));
  std::string error;
  EXPECT_TRUE(plat::copy_file(d / "a", d / "b", error));
  EXPECT_EQ(test_support::read_bytes(d / "b"), bytes);
  // A missing source must fail without leaving an empty target behind.
  EXPECT_FALSE(plat::copy_file(d / "none", d / "c", error));
  EXPECT_FALSE(std::filesystem::exists(d / "c"));
  EXPECT_FALSE(plat::copy_file(d / "a", d / "no/such/folder", error));
}
