// The whole program with a FIFO (that no one ever writes) at each file start-up reads: the
// saved EEPROM, the code cache and block list, the dome pack, the title scene and the slow log.
// It starts, names each file in one line, runs, and still ends on SIGTERM through its shutdown.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support/prepared_set.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/x_server.h"

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;
using test_support::TempDir;

TEST(AppFifoProgram, FifosAtTheStartUpFilesAreNamedAndTheRunStillEndsOnSigterm) {
  TempDir d;
  test_support::XServer x;
  std::string err;
  ASSERT_TRUE(x.start(err)) << err;
  ProgramResult made = test_support::run_program({SYNTHETIC_SET_TOOL, d / "data/dayto2pe", "--quiet"});
  ASSERT_TRUE(made.ok()) << made.describe();
  ASSERT_TRUE(test_support::seed_prepared_set(d / "data/dayto2pe"));
  for (const char* folder : {"save/dayto2pe", "cache/dayto2pe", "cache/daytona2"}) fs::create_directories(d / folder);
  const std::vector<std::string> fifos = {"save/dayto2pe/eeprom.bin",  "cache/dayto2pe/code-linux-x86_64.bin",
                                          "cache/dayto2pe/blocks.bin", "cache/daytona2/dome.bin",
                                          "data/dayto2pe/title.scene", "save/slow.log"};
  for (const std::string& f : fifos) ASSERT_EQ(mkfifo((d / f).c_str(), 0644), 0) << f;

  // One line for each, whichever stream it goes to.
  const std::vector<std::string> said = {
      "nvram: save/dayto2pe/eeprom.bin is not a regular file",
      "recompiler: cache/dayto2pe/code-linux-x86_64.bin: not a regular file, ignored",
      "recompiler: cache/dayto2pe/blocks.bin: not a regular file, ignored",
      "the dome: cache/daytona2/dome.bin: not a regular file",
      "title scene: data/dayto2pe/title.scene: not a regular file, not shown",
  };
  test_support::RunOptions o;
  o.dir = d.path;
  o.env = {x.display_env(), "SDL_AUDIODRIVER=dummy", "WAYLAND_DISPLAY="};
  o.timeout_seconds = 240;         // bounds a hang; the signal goes once every line has shown
  o.signal_on_text = said.back();  // said by the picture thread as it loads the title assets
  o.signal_also_on = said;
  o.signal_delay_seconds = 2;
  ProgramResult r = test_support::run_program({OSTREL_EXE, "--data", "data/dayto2pe", "--save", "save"}, o);
  ASSERT_FALSE(r.timed_out) << r.describe();
  ASSERT_EQ(r.status, 128 + SIGTERM) << r.describe();
  const std::string all = r.out + r.err;
  EXPECT_NE(all.find("stop: SIGTERM: saving and ending"), std::string::npos) << r.describe();
  for (const std::string& line : said) {
    const size_t at = all.find(line);
    ASSERT_NE(at, std::string::npos) << line << "\n" << r.describe();
    EXPECT_EQ(all.find(line, at + 1), std::string::npos) << "said once: " << line << "\n" << r.describe();
  }
  // The saves were written whole at shutdown in place of the FIFO, which was kept aside.
  EXPECT_TRUE(fs::is_regular_file(d / "save/dayto2pe/eeprom.bin")) << r.describe();
  EXPECT_EQ(fs::file_size(d / "save/dayto2pe/eeprom.bin"), 128u);
  EXPECT_TRUE(fs::is_fifo(d / "save/dayto2pe/eeprom.bin.bad"));
}

}  // namespace
