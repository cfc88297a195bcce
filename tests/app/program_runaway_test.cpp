// The program on a set whose CROM is random bytes: start-up ends (settle_eeprom gives up
// with its line) and the run plays its frames; SIGTERM or SIGINT during start-up ends it
// through the normal shutdown, with its saves; a second signal ends it at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "support/prepared_set.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/x_server.h"

using test_support::TempDir;

namespace {

bool has_line(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0 || text.find("\n" + start) != std::string::npos;
}

// The synthetic set in d/set with its crom.bin replaced by random bytes of the same size.
void make_random_set(const TempDir& d, uint32_t seed) {
  ASSERT_EQ(std::system(("'" SYNTHETIC_SET_TOOL "' '" + (d / "dayto2pe") + "' >/dev/null").c_str()), 0);
  std::string crom(8388608, '\0');
  std::mt19937 random(seed);
  for (char& c : crom) c = char(random());
  test_support::write_text(d / "dayto2pe/crom.bin", crom);
  ASSERT_EQ(std::filesystem::file_size(d / "dayto2pe/crom.bin"), crom.size());
  ASSERT_TRUE(test_support::seed_prepared_set(d / "dayto2pe"));
}

test_support::RunOptions options(const TempDir& d, const test_support::XServer& x) {
  test_support::RunOptions o;
  o.env = {x.display_env(), "SDL_AUDIODRIVER=dummy"};
  o.dir = d.path;
  o.timeout_seconds = 240;
  return o;
}

}  // namespace

TEST(AppRunaway, RandomRomStartsAndEndsWithItsLine) {
  TempDir d;
  make_random_set(d, 2);
  test_support::XServer x("640x480x24");
  std::string err;
  ASSERT_TRUE(x.start(err)) << err;
  test_support::ProgramResult r =
      test_support::run_program({OSTREL_EXE, "--data", "dayto2pe", "--save", "save", "--frames", "20"}, options(d, x));
  ASSERT_TRUE(r.ok()) << r.describe();
  EXPECT_TRUE(has_line(r.err, "ppc: unknown instruction ")) << r.describe();
  EXPECT_TRUE(has_line(r.err, "dayto2pe: the game wrote no settings")) << r.describe();
  EXPECT_TRUE(has_line(r.out, "20 game frames in ")) << r.describe();
  EXPECT_EQ(std::filesystem::file_size(d / "save/dayto2pe/eeprom.bin"), 128u);
}

TEST(AppRunaway, SignalDuringStartUpEndsTheRunWithItsSaves) {
  struct Case {
    int signal;
    int times;
    int status;        // exit status, or -1: ended by the signal itself
    const char* line;  // on stderr
  } cases[] = {
      {SIGTERM, 1, 128 + SIGTERM, "stop: SIGTERM: saving and ending"},
      {SIGINT, 1, 128 + SIGINT, "stop: SIGINT: saving and ending"},
      {SIGTERM, 2, -1, "stop: second signal: ending now"},
  };
  test_support::XServer x("640x480x24");
  std::string err;
  ASSERT_TRUE(x.start(err)) << err;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(sigabbrev_np(k.signal)) + " x" + std::to_string(k.times));
    TempDir d;
    make_random_set(d, 2);
    test_support::RunOptions o = options(d, x);
    // The first frames of settle_eeprom run the random words: the program is in start-up.
    o.signal_on_text = "ppc: unknown instruction ";
    o.signal = k.signal;
    o.signal_times = k.times;
    test_support::ProgramResult r =
        test_support::run_program({OSTREL_EXE, "--data", "dayto2pe", "--save", "save", "--frames", "100000"}, o);
    ASSERT_TRUE(r.started) << r.describe();
    ASSERT_FALSE(r.timed_out) << r.describe();
    ASSERT_GE(r.signal_sent_at, 0) << r.describe();
    EXPECT_TRUE(has_line(r.err, k.line)) << r.describe();
    EXPECT_LT(r.seconds - r.signal_sent_at, 60) << r.describe();
    if (k.status < 0) {
      EXPECT_EQ(r.signal, k.signal) << r.describe();
      continue;
    }
    EXPECT_EQ(r.signal, 0) << r.describe();
    EXPECT_EQ(r.status, k.status) << r.describe();
    EXPECT_TRUE(has_line(r.err, "dayto2pe: the game wrote no settings (stopped after ")) << r.describe();
    EXPECT_TRUE(has_line(r.out, "0 game frames in ")) << r.describe();
    EXPECT_EQ(std::filesystem::file_size(d / "save/dayto2pe/eeprom.bin"), 128u);
    EXPECT_EQ(std::filesystem::file_size(d / "save/dayto2pe/backup.bin"), 131072u);
    EXPECT_TRUE(std::filesystem::exists(d / "save/settings.ini"));
  }
}
