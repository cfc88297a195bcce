#include "plat/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/hang_guard.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

namespace {

bool exists_at(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

}  // namespace

TEST(AtomicFile, WritesWholeAndReplaces) {
  TempDir d;
  const std::string path = d / "f.bin";
  std::string error;
  write_text(path, "old contents");
  ASSERT_TRUE(plat::write_file_atomic(path, "new", 3, error, plat::Sync::kYes)) << error;
  EXPECT_EQ(read_text(path), "new");
  EXPECT_FALSE(exists_at(path + ".tmp"));

  ASSERT_TRUE(plat::write_file_atomic(path, nullptr, 0, error)) << error;
  EXPECT_EQ(read_text(path), "");

  // A writer's pieces land in order; an empty piece is no failure.
  ASSERT_TRUE(plat::write_file_atomic(
      path,
      [](plat::FileSink& out) {
        EXPECT_TRUE(out.write("ab"));
        EXPECT_TRUE(out.write(""));
        EXPECT_TRUE(out.write(std::string(100000, 'c')));
      },
      error))
      << error;
  EXPECT_EQ(read_text(path), "ab" + std::string(100000, 'c'));
  EXPECT_FALSE(exists_at(path + ".tmp"));

  // A writer of its own suffix leaves another writer's .tmp alone.
  write_text(path + ".tmp", "another writer's");
  ASSERT_TRUE(plat::write_file_atomic(path, "mine", 4, error, plat::Sync::kNo, ".tmp7.1")) << error;
  EXPECT_EQ(read_text(path), "mine");
  EXPECT_EQ(read_text(path + ".tmp"), "another writer's");
  EXPECT_FALSE(exists_at(path + ".tmp7.1"));
}

// Every failure leaves the old file as it was, names the file and the reason in one line, and
// leaves no .tmp behind, except something of the caller's standing where the .tmp goes.
TEST(AtomicFile, FailuresKeepTheOldFile) {
  test_support::HangGuard guard(60);  // a writer held by the FIFO ends the test instead of hanging it
  struct Case {
    const char* name;
    std::string file;  // below the folder
    std::function<void(const std::string& path)> make;
    std::function<void(plat::FileSink&)> fill;  // empty: the buffer form
    std::string error;                          // after the folder
    bool tmp_stays;
  } cases[] = {
      {"a folder at .tmp",
       "f",
       [](const std::string& p) { fs::create_directory(p + ".tmp"); },
       {},
       "/f.tmp: not a regular file",
       true},
      {"no parent folder",
       "absent/f",
       [](const std::string&) {},
       {},
       "/absent/f.tmp: No such file or directory",
       false},
      // Neither is written (a FIFO without a reader would hold the writer for ever); both go,
      // so the next write can make its file.
      {"a FIFO at .tmp",
       "f",
       [](const std::string& p) { ASSERT_EQ(mkfifo((p + ".tmp").c_str(), 0644), 0); },
       {},
       "/f.tmp: not a regular file",
       false},
      {"a link to a device at .tmp",
       "f",
       [](const std::string& p) { ASSERT_EQ(symlink("/dev/full", (p + ".tmp").c_str()), 0); },
       {},
       "/f.tmp: not a regular file",
       false},
      {"a folder at the target",
       "f",
       [](const std::string& p) { fs::create_directories(p + "/x"); },
       {},
       "/f: could not be replaced",
       false},
      {"the writer fails", "f", [](const std::string&) {},
       [](plat::FileSink& out) {
         out.write("part");
         out.fail("source unreadable");
         EXPECT_FALSE(out.write("more"));
       },
       "/f.tmp: source unreadable", false},
  };
  for (const Case& c : cases) {
    TempDir d;
    const std::string path = d / c.file;
    c.make(path);
    if (fs::is_directory(fs::path(path).parent_path()) && !fs::exists(path)) write_text(path, "old contents");
    const bool had_file = fs::is_regular_file(path);
    std::string error;
    const std::string big(1 << 16, 'n');
    bool ok = c.fill ? plat::write_file_atomic(path, c.fill, error)
                     : plat::write_file_atomic(path, big.data(), big.size(), error, plat::Sync::kYes);
    EXPECT_FALSE(ok) << c.name;
    EXPECT_EQ(error, d.path + c.error) << c.name;
    if (had_file) {
      EXPECT_EQ(read_text(path), "old contents") << c.name;
    }
    EXPECT_EQ(exists_at(path + ".tmp"), c.tmp_stays) << c.name;
  }
}

// Writes that fail part-way on a real disk: a child limited to 4 KB files.
TEST(AtomicFile, FileSizeLimitFailsTheWrite) {
  TempDir d;
  const std::string path = d / "f.bin";
  write_text(path, "old contents");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    std::string error;
    int pieces = 0;
    bool ok = plat::write_file_atomic(
        path,
        [&](plat::FileSink& out) {
          for (int k = 0; k < 16; ++k) pieces += out.write(std::string(1024, 'n'));
        },
        error);
    error = (ok ? "ok " : "failed ") + std::to_string(pieces) + " " + error;
    ssize_t n = write(fds[1], error.data(), error.size());
    _exit(n == ssize_t(error.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string said;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) said.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The stream's buffer takes the first 4 KB whole; the failure shows by the flush at the latest.
  EXPECT_EQ(said.rfind("failed ", 0), 0u) << said;
  EXPECT_NE(said.find(" " + path + ".tmp: File too large"), std::string::npos) << said;
  EXPECT_EQ(read_text(path), "old contents");
  EXPECT_FALSE(exists_at(path + ".tmp"));
}
