// The ROM import in the whole program, on the test's own X server: a stop signal while the
// first-run screen is making sets ends the program at once, leaving no half-made set.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "support/forged_zips.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/x_server.h"

namespace fs = std::filesystem;

// Three complete sets to make, many seconds of work; SIGTERM goes once the first set's scratch
// folder holds a file. The import stops between writes: no later set is made, no scratch folder
// stays, and the program ends with 128 + 15 soon after.
TEST(AppImportProgram, StopSignalEndsTheImport) {
  test_support::XServer x;
  std::string error;
  ASSERT_TRUE(x.start(error)) << error;
  test_support::TempDir d;
  fs::create_directories(d / "zips");
  for (const char* set : {"dayto2pe", "daytona2", "scudplus"})
    ASSERT_TRUE(forge::write_set_zips(set, d / "zips", {}, error)) << error;

  test_support::RunOptions o;
  o.dir = d.path;
  o.env = {x.display_env(), "SDL_AUDIODRIVER=dummy", "HOME=" + d.path, "M3_ROMS_DROP=0:zips"};
  o.timeout_seconds = 240;
  double signalled = -1;
  const auto start = std::chrono::steady_clock::now();
  o.watch = [&](pid_t pid, const std::string&, const std::string&) {
    std::error_code ec;
    if (signalled < 0 && fs::exists(d / "data/dayto2pe.part/crom.bin", ec)) {
      signalled = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      kill(pid, SIGTERM);
    }
  };
  test_support::ProgramResult r = test_support::run_program({OSTREL_EXE, "--save", "save"}, o);
  ASSERT_TRUE(r.started) << r.describe();
  ASSERT_FALSE(r.timed_out) << r.describe();
  ASSERT_GE(signalled, 0) << "the import never wrote\n" << r.describe();
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.describe();
  EXPECT_LT(r.seconds - signalled, 10) << r.describe();
  for (const char* set : {"daytona2", "scudplus"}) {
    EXPECT_FALSE(fs::exists(d / ("data/" + std::string(set) + "/romset.json"))) << set << "\n" << r.describe();
  }
  for (const char* set : {"dayto2pe", "daytona2", "scudplus"})
    EXPECT_FALSE(fs::exists(d / ("data/" + std::string(set) + ".part"))) << set;
}
