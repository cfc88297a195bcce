/*
 * Runs the platform helpers against the real system: regular files, FIFOs and devices, environment
 * variables, the clock, thread names and priorities, and process figures. The file tests make
 * their inputs with make_file in a TempDir of their own. Variables set with setenv are not put
 * back, so they hold for whatever runs later in the same process. Threads that change their own
 * name or priority are started for the purpose and joined before the results are checked.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "plat/concat.h"
#include "plat/env.h"
#include "plat/rom_file.h"
#include "plat/system.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using test_support::TempDir;

// A file of `bytes` bytes of `fill` in the folder; its path.
std::string make_file(const TempDir& t, const std::string& name, size_t bytes, char fill = 'x') {
  test_support::write_text(t / name, std::string(bytes, fill));
  return t / name;
}

// A backward range adds nothing but spoils nothing else: "5-2,8" gives 8. A malformed item empties
// the whole list, even after a good one, as in "1,x". Numbers above 1023 are dropped, so
// "1020-2000" keeps its first four, and a trailing comma is allowed.
TEST(ParseCpuList, Table) {
  struct Case {
    const char* text;
    std::vector<int> want;
  } cases[] = {
      {nullptr, {}},
      {"", {}},
      {"2,4-6", {2, 4, 5, 6}},
      {"1-3,7", {1, 2, 3, 7}},
      {"5-2", {}},
      {"5-2,8", {8}},
      {"1,x", {}},
      {"1;2", {}},
      {"1-", {}},
      {"1020-2000", {1020, 1021, 1022, 1023}},
      {"1024", {}},
      {"3,", {3}},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::parse_cpu_list(c.text), c.want) << (c.text ? c.text : "null");
}

// One RomFile is reused throughout, so a failed open must also drop what an earlier one left: data
// is null again after the missing file. A wanted size of 0 accepts a file of whatever length.
TEST(RomFile, ExactSizeAndEmptyFiles) {
  TempDir t;
  std::string p = make_file(t, "a.bin", 100);
  plat::RomFile f;
  EXPECT_FALSE(f.open(p, 128));
  EXPECT_EQ(f.data, nullptr);
  EXPECT_EQ(f.size, 0u);
  ASSERT_TRUE(f.open(p, 0));
  EXPECT_EQ(f.size, 100u);
  EXPECT_TRUE(f.mapped);
  EXPECT_EQ(f.data[99], 'x');
  EXPECT_FALSE(f.open(t / "missing"));
  EXPECT_EQ(f.data, nullptr);

  std::string empty = make_file(t, "empty.bin", 0);
  ASSERT_TRUE(f.open(empty));
  EXPECT_EQ(f.size, 0u);
  // mmap refuses a length of zero, so an empty file opens successfully without a mapping.
  EXPECT_FALSE(f.mapped);
  EXPECT_FALSE(f.open(t.path)) << "a folder is not a file image";
}

// Only regular files within the bounds open; a FIFO (no writer) or a device is refused at
// once, never read. Each failure says why. Run mapped and, with M3_NO_MMAP, read.
void bounds_and_kinds() {
  TempDir t;
  const std::string a = make_file(t, "a.bin", 100), fifo = t / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // Both bounds are inclusive: the 100-byte file opens for 100..100 but not for 101..200 or 1..99.
  // A path that goes below a regular file counts as missing, not as the wrong kind.
  struct Case {
    std::string path;
    uint64_t least, most;
    plat::RomFile::Failure failure;
  } cases[] = {
      {a, 100, 100, plat::RomFile::kNone},
      {a, 1, 100, plat::RomFile::kNone},
      {a, 100, UINT64_MAX, plat::RomFile::kNone},
      {a, 101, 200, plat::RomFile::kWrongSize},
      {a, 1, 99, plat::RomFile::kWrongSize},
      {t / "none", 0, UINT64_MAX, plat::RomFile::kMissing},
      {a + "/below", 0, UINT64_MAX, plat::RomFile::kMissing},
      {t.path, 0, UINT64_MAX, plat::RomFile::kNotRegular},
      {fifo, 0, UINT64_MAX, plat::RomFile::kNotRegular},
      {"/dev/full", 0, UINT64_MAX, plat::RomFile::kNotRegular},
      {"/dev/zero", 0, UINT64_MAX, plat::RomFile::kNotRegular},
  };
  for (const Case& c : cases) {
    plat::RomFile f;
    bool ok = f.open_between(c.path, c.least, c.most);
    EXPECT_EQ(ok, c.failure == plat::RomFile::kNone) << c.path << " " << c.least << ".." << c.most;
    EXPECT_EQ(f.failure, c.failure) << c.path;
    EXPECT_EQ(f.size, ok ? 100u : 0u) << c.path;
    if (ok) {
      EXPECT_EQ(f.data[99], 'x');
    } else {
      EXPECT_EQ(f.data, nullptr);
    }
  }
  EXPECT_STREQ(plat::failure_text(plat::RomFile::kNotRegular), "not a regular file");
}

TEST(RomFile, BoundsAndFileKinds) { bounds_and_kinds(); }

TEST(RomFile, NoMmapReadsIntoTheBuffer) {
  setenv("M3_NO_MMAP", "1", 1);
  TempDir t;
  plat::RomFile f;
  ASSERT_TRUE(f.open(make_file(t, "a.bin", 4096, 'q'), 4096));
  EXPECT_FALSE(f.mapped);
  // Without a mapping the bytes live in the object's own buffer, and data must point there.
  EXPECT_EQ(f.data, f.buffer.data());
  EXPECT_EQ(f.data[4095], 'q');
  // The variable is still set, so the same table now covers the reading path, which must refuse
  // the same files for the same reasons.
  bounds_and_kinds();
}

// The limit itself is allowed and one byte more is not. A failed read leaves the caller's text
// alone, which is why "keep" survives both the oversized file and the device; an empty file is a
// success and does clear it.
TEST(TextFile, ReadUpToTheLimit) {
  TempDir t;
  std::string text = "keep";
  plat::RomFile::Failure failure;
  EXPECT_TRUE(plat::read_text_file(make_file(t, "limit.txt", plat::kTextLimit, 'a'), text, failure));
  EXPECT_EQ(text.size(), plat::kTextLimit);
  EXPECT_EQ(failure, plat::RomFile::kNone);
  text = "keep";
  EXPECT_FALSE(plat::read_text_file(make_file(t, "over.txt", plat::kTextLimit + 1, 'a'), text, failure));
  EXPECT_EQ(failure, plat::RomFile::kWrongSize);
  EXPECT_FALSE(plat::read_text_file("/dev/full", text, failure));
  EXPECT_EQ(failure, plat::RomFile::kNotRegular);
  EXPECT_EQ(text, "keep");
  EXPECT_TRUE(plat::read_text_file(make_file(t, "empty.txt", 0), text, failure));
  EXPECT_EQ(text, "");
}

TEST(RomFile, MoveAssignmentReleasesTheOldImage) {
  TempDir t;
  plat::RomFile a, b;
  ASSERT_TRUE(a.open(make_file(t, "a.bin", 8192, 'a')));
  ASSERT_TRUE(b.open(make_file(t, "b.bin", 4096, 'b')));
  const uint8_t* old_b = b.data;
  b = std::move(a);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(b.size, 8192u);
  EXPECT_EQ(b.data[0], 'a');
  // Both images were open at once, so their addresses differ; b must now hold the one that came
  // from a.
  EXPECT_NE(b.data, old_b);
  // The old view of b.bin is gone: no mapping of it remains in this process.
  std::ifstream maps("/proc/self/maps");
  // Linux lists the path of each mapped file here, so a leaked mapping would show up by name.
  std::string all((std::istreambuf_iterator<char>(maps)), {});
  EXPECT_EQ(all.find(t / "b.bin"), std::string::npos);
  // Releasing the old image before taking the new one would lose it here, where both are the same
  // object.
  b = std::move(b);
  EXPECT_EQ(b.size, 8192u);
}

TEST(MoveFile, ReplacesTheTarget) {
  TempDir t;
  std::string from = make_file(t, "new.tmp", 3, 'n'), to = make_file(t, "old", 10, 'o');
  ASSERT_TRUE(plat::move_file(from, to));
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(fs::file_size(to), 3u);
  // The first move consumed the source, so repeating it has nothing to move and must fail.
  EXPECT_FALSE(plat::move_file(from, to));
}

TEST(MakeFolders, NestedExistingAndBlocked) {
  TempDir t;
  std::string error;
  EXPECT_TRUE(plat::make_folders(t / "a/b/c", &error)) << error;
  EXPECT_TRUE(plat::make_folders(t / "a/b"));  // already there
  std::string file = make_file(t, "f", 1);
  EXPECT_FALSE(plat::make_folders(file + "/sub", &error));  // a file in the way
  EXPECT_FALSE(error.empty());
  // An existing folder counts as success, but a regular file at the very path asked for does not.
  EXPECT_FALSE(plat::make_folders(file, &error));
  EXPECT_FALSE(plat::make_folders("", &error));
}

TEST(CalendarTime, UtcDoesNotFollowTheTimeZone) {
  setenv("TZ", "America/New_York", 1);
  // Makes the C library take up the new TZ; localtime_r is not required to look at it again by
  // itself.
  tzset();
  std::tm u = plat::calendar_time(951782400, false);  // 2000-02-29 00:00:00 UTC
  // tm_year counts from 1900 and tm_mon from 0, so 100 and 1 mean February 2000. New York is five
  // hours behind UTC in winter, which puts the same moment at 19:00 on the 28th.
  EXPECT_EQ(u.tm_year, 100);
  EXPECT_EQ(u.tm_mon, 1);
  EXPECT_EQ(u.tm_mday, 29);
  EXPECT_EQ(u.tm_hour, 0);
  std::tm l = plat::calendar_time(951782400, true);
  EXPECT_EQ(l.tm_mday, 28);
  EXPECT_EQ(l.tm_hour, 19);
  EXPECT_GT(plat::wall_seconds(), 1700000000);
}

// Linux keeps 16 bytes for a thread name, terminator included, and pthread_setname_np rejects a
// longer one outright. The 20-byte name therefore has to be cut before it is set.
TEST(ThreadName, LongNamesAreCutTo15Bytes) {
  std::string got;
  std::thread th([&] {
    plat::set_thread_name("scenery pack maker 3");
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    got = buf;
  });
  th.join();
  EXPECT_EQ(got, "scenery pack ma");
}

// A background thread says so in its name and runs below its starter, and so do the threads
// it starts in turn; the starter keeps its own priority.
TEST(ThreadName, BackgroundThreadsAreNamedAndLowered) {
  // On Linux the nice value belongs to a thread, so passing gettid() reads this thread's own
  // value.
  const int mine = getpriority(PRIO_PROCESS, id_t(gettid()));  // the test's main thread
  std::string name;
  int lowered = 0, inherited = 0;
  bool ok = false;
  std::thread th([&] {
    ok = plat::set_background_thread("pack maker");
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name = buf;
    lowered = getpriority(PRIO_PROCESS, id_t(gettid()));
    // A new thread starts with its creator's nice value, so the child is lowered without a call of
    // its own.
    std::thread child([&] { inherited = getpriority(PRIO_PROCESS, id_t(gettid())); });
    child.join();
  });
  th.join();
  EXPECT_TRUE(ok);
  // The ten letters and the five of " (bg)" fill the 15 bytes exactly.
  EXPECT_EQ(name, "pack maker (bg)");
  // A higher nice value means a lower priority, and 19 is the highest: a starter at 0 gives 10,
  // one at 12 gives 19.
  EXPECT_EQ(lowered, std::min(mine + 10, 19));
  EXPECT_EQ(inherited, lowered);
  EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(gettid())), mine);
}

TEST(ProcessFigures, AreFilled) {
  EXPECT_GT(plat::process_memory().resident, 0);
  EXPECT_GT(plat::total_memory(), 0u);
  std::string info = plat::system_info();
  EXPECT_NE(info.find("memory: "), std::string::npos);
  EXPECT_NE(info.find("logical processors: "), std::string::npos);
  auto threads = plat::thread_cpu_times();
  ASSERT_FALSE(threads.empty());
  // On Linux the main thread's id equals the process id, so this requires the main thread to come
  // first.
  EXPECT_EQ(threads[0].id, getpid());
}

TEST(Env, IsReadOncePerProcess) {
  setenv("M3_TEST_ONCE", "12", 1);
  EXPECT_EQ(plat::env_int("M3_TEST_ONCE", 0), 12);
  setenv("M3_TEST_ONCE", "99", 1);
  EXPECT_EQ(plat::env_int("M3_TEST_ONCE", 0), 12) << "the first reading is kept";
  EXPECT_FALSE(plat::env_set("M3_TEST_UNSET_NAME"));
  EXPECT_EQ(plat::env_double("M3_TEST_UNSET_NAME", 1.5), 1.5);
  // Unlike setenv, env_put replaces the value already held, so the next reading sees 7.
  plat::env_put("M3_TEST_ONCE", "7");
  EXPECT_EQ(plat::env_int("M3_TEST_ONCE", 0), 7);
  // A pointer followed by a count contributes only that many bytes, here "abc".
  EXPECT_EQ(m3::concat("abcdef", 3, ".tmp"), "abc.tmp");
  EXPECT_EQ(m3::concat(std::string("cache/"), "dayto2pe", "/blocks.bin"), "cache/dayto2pe/blocks.bin");
}

}  // namespace
