// The checked opener: a table of what stands at the path against each way of opening it.
#include "plat/open_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/hang_guard.h"
#include "support/temp_dir.h"

using plat::RomFile;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

namespace {

std::string read_all(std::FILE* f) {
  std::string s;
  char b[256];
  size_t n;
  while ((n = std::fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
  return s;
}

}  // namespace

// Each open returns at once: a FIFO with no writer (reading) or no reader (writing), with a
// reader waiting, a folder or a device is refused and left as it was; a regular file opens in
// every mode and a file read is bounded.
TEST(OpenFile, OnlyRegularFilesOpenAndNothingWaits) {
  test_support::HangGuard guard(60);  // an open that waits ends the test instead of hanging it
  TempDir t;
  const std::string file = t / "a.txt", fifo = t / "fifo", held = t / "held";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(held.c_str(), 0644), 0);
  // A reader on the second FIFO: opening it for writing would succeed, and must not.
  const int reader = ::open(held.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  struct Case {
    std::string path;
    const char* mode;
    uint64_t most;
    RomFile::Failure failure;
    const char* reason;  // open_reason
  } cases[] = {
      {file, "rb", UINT64_MAX, RomFile::kNone, ""},
      {file, "r", 5, RomFile::kNone, ""},
      {file, "rb", 4, RomFile::kWrongSize, "too large"},
      {file, "r+", 4, RomFile::kWrongSize, "too large"},
      {file, "a", 1, RomFile::kNone, ""},  // appending reads nothing: no bound
      {t / "none", "rb", UINT64_MAX, RomFile::kMissing, "No such file or directory"},
      {file + "/below", "rb", UINT64_MAX, RomFile::kMissing, "Not a directory"},
      {t / "no/folder", "a", UINT64_MAX, RomFile::kMissing, "No such file or directory"},
      {t.path, "rb", UINT64_MAX, RomFile::kNotRegular, "not a regular file"},
      {t.path, "a", UINT64_MAX, RomFile::kNotRegular, "not a regular file"},
      {fifo, "rb", UINT64_MAX, RomFile::kNotRegular, "not a regular file"},
      {fifo, "a", UINT64_MAX, RomFile::kNotRegular, "not a regular file"},
      {fifo, "wb", UINT64_MAX, RomFile::kNotRegular, "not a regular file"},
      {held, "rb", UINT64_MAX, RomFile::kNotRegular, "not a regular file"},
      {held, "a", UINT64_MAX, RomFile::kNotRegular, "not a regular file"},
      {held, "wb", UINT64_MAX, RomFile::kNotRegular, "not a regular file"},
      {"/dev/zero", "rb", UINT64_MAX, RomFile::kNotRegular, "not a regular file"},
      {"/dev/null", "a", UINT64_MAX, RomFile::kNotRegular, "not a regular file"},
      {"/dev/full", "wb", UINT64_MAX, RomFile::kNotRegular, "not a regular file"},
      {file, "x", UINT64_MAX, RomFile::kUnreadable, "Invalid argument"},
  };
  for (const Case& c : cases) {
    write_text(file, "hello");
    RomFile::Failure failure = RomFile::kUnreadable;
    std::FILE* f = plat::open_file(c.path, c.mode, &failure, c.most);
    const std::string reason = plat::open_reason(failure);
    EXPECT_EQ(f != nullptr, c.failure == RomFile::kNone) << c.path << " " << c.mode;
    EXPECT_EQ(failure, c.failure) << c.path << " " << c.mode;
    if (f) {
      std::fclose(f);
    } else {
      EXPECT_EQ(reason, c.reason) << c.path << " " << c.mode;
    }
    EXPECT_EQ(read_text(file), "hello") << c.path << " " << c.mode;
  }
  char byte;
  EXPECT_EQ(::read(reader, &byte, 1), 0) << "nothing reached the waiting reader";
  ::close(reader);
  EXPECT_EQ(plat::open_error(fifo, RomFile::kNotRegular), fifo + ": not a regular file");
}

// The stream behaves as fopen's in each mode: reads, truncates, appends, creates.
TEST(OpenFile, ModesReadTruncateAppendAndCreate) {
  TempDir t;
  const std::string p = t / "f.txt";
  write_text(p, "old");
  plat::FilePtr r(plat::open_file(p, "rb"));
  ASSERT_TRUE(r);
  EXPECT_EQ(read_all(r.get()), "old");
  EXPECT_FALSE(std::ferror(r.get()));
  std::FILE* a = plat::open_file(p, "a");
  ASSERT_TRUE(a);
  std::fputs("+more", a);
  ASSERT_EQ(std::fclose(a), 0);
  EXPECT_EQ(read_text(p), "old+more");
  std::FILE* w = plat::open_file(p, "wb");
  ASSERT_TRUE(w);
  std::fputs("new", w);
  ASSERT_EQ(std::fclose(w), 0);
  EXPECT_EQ(read_text(p), "new");
  std::FILE* c = plat::open_file(t / "made.txt", "a");
  ASSERT_TRUE(c);
  std::fputs("x", c);
  ASSERT_EQ(std::fclose(c), 0);
  EXPECT_EQ(read_text(t / "made.txt"), "x");
  std::FILE* rw = plat::open_file(p, "r+");
  ASSERT_TRUE(rw);
  std::fputs("N", rw);
  ASSERT_EQ(std::fclose(rw), 0);
  EXPECT_EQ(read_text(p), "New");
}
