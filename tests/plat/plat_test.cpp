#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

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

namespace fs = std::filesystem;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/ostrel-plat-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string file(const std::string& name, size_t bytes, char fill = 'x') const {
    std::string p = (path / name).string();
    std::ofstream(p, std::ios::binary) << std::string(bytes, fill);
    return p;
  }
};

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

TEST(RomFile, ExactSizeAndEmptyFiles) {
  TempDir t;
  std::string p = t.file("a.bin", 100);
  plat::RomFile f;
  EXPECT_FALSE(f.open(p, 128));
  EXPECT_EQ(f.data, nullptr);
  EXPECT_EQ(f.size, 0u);
  ASSERT_TRUE(f.open(p, 0));
  EXPECT_EQ(f.size, 100u);
  EXPECT_TRUE(f.mapped);
  EXPECT_EQ(f.data[99], 'x');
  EXPECT_FALSE(f.open((t.path / "missing").string()));
  EXPECT_EQ(f.data, nullptr);

  std::string empty = t.file("empty.bin", 0);
  ASSERT_TRUE(f.open(empty));
  EXPECT_EQ(f.size, 0u);
  EXPECT_FALSE(f.mapped);
  EXPECT_FALSE(f.open(t.path.string())) << "a folder is not a file image";
}

TEST(RomFile, NoMmapReadsIntoTheBuffer) {
  setenv("M3_NO_MMAP", "1", 1);
  TempDir t;
  plat::RomFile f;
  ASSERT_TRUE(f.open(t.file("a.bin", 4096, 'q'), 4096));
  EXPECT_FALSE(f.mapped);
  EXPECT_EQ(f.data, f.buffer.data());
  EXPECT_EQ(f.data[4095], 'q');
}

TEST(RomFile, MoveAssignmentReleasesTheOldImage) {
  TempDir t;
  plat::RomFile a, b;
  ASSERT_TRUE(a.open(t.file("a.bin", 8192, 'a')));
  ASSERT_TRUE(b.open(t.file("b.bin", 4096, 'b')));
  const uint8_t* old_b = b.data;
  b = std::move(a);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(b.size, 8192u);
  EXPECT_EQ(b.data[0], 'a');
  EXPECT_NE(b.data, old_b);
  // The old view of b.bin is gone: no mapping of it remains in this process.
  std::ifstream maps("/proc/self/maps");
  std::string all((std::istreambuf_iterator<char>(maps)), {});
  EXPECT_EQ(all.find((t.path / "b.bin").string()), std::string::npos);
  b = std::move(b);
  EXPECT_EQ(b.size, 8192u);
}

TEST(MoveFile, ReplacesTheTarget) {
  TempDir t;
  std::string from = t.file("new.tmp", 3, 'n'), to = t.file("old", 10, 'o');
  ASSERT_TRUE(plat::move_file(from, to));
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(fs::file_size(to), 3u);
  EXPECT_FALSE(plat::move_file(from, to));
}

TEST(MakeFolders, NestedExistingAndBlocked) {
  TempDir t;
  std::string error;
  EXPECT_TRUE(plat::make_folders((t.path / "a/b/c").string(), &error)) << error;
  EXPECT_TRUE(plat::make_folders((t.path / "a/b").string()));  // already there
  std::string file = t.file("f", 1);
  EXPECT_FALSE(plat::make_folders(file + "/sub", &error));  // a file in the way
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(plat::make_folders(file, &error));
  EXPECT_FALSE(plat::make_folders("", &error));
}

TEST(CalendarTime, UtcDoesNotFollowTheTimeZone) {
  setenv("TZ", "America/New_York", 1);
  tzset();
  std::tm u = plat::calendar_time(951782400, false);  // 2000-02-29 00:00:00 UTC
  EXPECT_EQ(u.tm_year, 100);
  EXPECT_EQ(u.tm_mon, 1);
  EXPECT_EQ(u.tm_mday, 29);
  EXPECT_EQ(u.tm_hour, 0);
  std::tm l = plat::calendar_time(951782400, true);
  EXPECT_EQ(l.tm_mday, 28);
  EXPECT_EQ(l.tm_hour, 19);
  EXPECT_GT(plat::wall_seconds(), 1700000000);
}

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

TEST(ProcessFigures, AreFilled) {
  EXPECT_GT(plat::process_memory().resident, 0);
  EXPECT_GT(plat::total_memory(), 0u);
  std::string info = plat::system_info();
  EXPECT_NE(info.find("memory: "), std::string::npos);
  EXPECT_NE(info.find("logical processors: "), std::string::npos);
  auto threads = plat::thread_cpu_times();
  ASSERT_FALSE(threads.empty());
  EXPECT_EQ(threads[0].id, getpid());
}

TEST(Env, IsReadOncePerProcess) {
  setenv("M3_TEST_ONCE", "12", 1);
  EXPECT_EQ(plat::env_int("M3_TEST_ONCE", 0), 12);
  setenv("M3_TEST_ONCE", "99", 1);
  EXPECT_EQ(plat::env_int("M3_TEST_ONCE", 0), 12) << "the first reading is kept";
  EXPECT_FALSE(plat::env_set("M3_TEST_UNSET_NAME"));
  EXPECT_EQ(plat::env_double("M3_TEST_UNSET_NAME", 1.5), 1.5);
  plat::env_put("M3_TEST_ONCE", "7");
  EXPECT_EQ(plat::env_int("M3_TEST_ONCE", 0), 7);
  EXPECT_EQ(m3::concat("abcdef", 3, ".tmp"), "abc.tmp");
  EXPECT_EQ(m3::concat(std::string("cache/"), "dayto2pe", "/blocks.bin"), "cache/dayto2pe/blocks.bin");
}

}  // namespace
