// The program with a damaged code cache: it says so in one line, runs the game without it,
// ends normally and writes the cache again.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "rec/jit.h"
#include "support/prepared_set.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/x_server.h"

using test_support::ProgramResult;
using test_support::RunOptions;
using test_support::TempDir;

namespace {

uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}
void set32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

// The block records of a code cache file, and where its tables end.
struct Records {
  std::vector<size_t> at;
  size_t end = 0;
};
Records block_records(const std::vector<uint8_t>& b) {
  Records r;
  size_t p = 32;
  for (uint32_t c = get32(b, 16); c > 0; --c) p += 20 + 16 * size_t(get32(b, p + 16));
  for (uint32_t n = get32(b, 20); n > 0; --n) {
    r.at.push_back(p);
    p += 24 + 4 * size_t(get32(b, p + 4));
  }
  r.end = p;
  return r;
}

// Swaps the function offsets of two blocks of one chunk and makes the tables' checksum match again.
bool swap_offsets_resealed(std::vector<uint8_t>& b) {
  Records r = block_records(b);
  for (size_t i = 0; i < r.at.size(); ++i) {
    for (size_t j = i + 1; j < r.at.size(); ++j) {
      size_t x = r.at[i], y = r.at[j];
      if (get32(b, x + 8) != get32(b, y + 8) || get32(b, x + 12) == get32(b, y + 12)) continue;
      uint32_t ox = get32(b, x + 12);
      set32(b, x + 12, get32(b, y + 12));
      set32(b, y + 12, ox);
      uint64_t sum = rec::fnv1a(b.data(), 24);
      sum = rec::fnv1a(b.data() + 32, r.end - 32, sum);
      std::memcpy(&b[24], &sum, 8);
      return true;
    }
  }
  return false;
}

}  // namespace

TEST(AppProgramCache, DamagedBlockRecordsAreIgnoredAndRebuilt) {
  TempDir d;
  test_support::XServer x("640x480x24");
  std::string error;
  ASSERT_TRUE(x.start(error)) << error;
  ProgramResult made = test_support::run_program({SYNTHETIC_SET_TOOL, d / "data/dayto2pe", "--quiet"});
  ASSERT_TRUE(made.ok()) << made.describe();
  ASSERT_TRUE(test_support::seed_prepared_set(d / "data/dayto2pe"));
  RunOptions o;
  o.dir = d.path;
  o.env = {x.display_env(), "SDL_AUDIODRIVER=dummy", "WAYLAND_DISPLAY=", "M3_JIT_TIMES=1"};
  o.timeout_seconds = 240;
  const std::vector<std::string> args = {OSTREL_EXE, "--data", "data/dayto2pe", "--save", "save", "--frames", "30"};
  const std::string path = "cache/dayto2pe/code-linux-x86_64.bin";
  const std::string ignored = "recompiler: " + path + " unreadable or not for this build, ignored\n";

  ProgramResult first = test_support::run_program(args, o);
  ASSERT_TRUE(first.ok()) << first.describe();
  const std::vector<uint8_t> good = test_support::read_bytes(d / path);
  ASSERT_GT(good.size(), 32u) << first.describe();
  ASSERT_FALSE(block_records(good).at.empty());

  struct Case {
    const char* name;
    bool (*damage)(std::vector<uint8_t>&);
  };
  const Case cases[] = {
      // The last record's offset: before, that block entered its code mid-function.
      {"a byte of a block offset",
       [](std::vector<uint8_t>& b) {
         b[block_records(b).at.back() + 12] ^= 0x01;
         return true;
       }},
      // With the checksum made good again: before, a block ran another block's function.
      {"two blocks' offsets swapped", swap_offsets_resealed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    ASSERT_TRUE(c.damage(bad));
    test_support::write_bytes(d / path, bad);
    ProgramResult r = test_support::run_program(args, o);
    ASSERT_TRUE(r.ok()) << r.describe();
    EXPECT_NE(r.err.find(ignored), std::string::npos) << r.describe();
    EXPECT_NE(r.out.find("30 game frames in "), std::string::npos) << r.describe();
    // Written again at the end of that run: the next run takes its code from it.
    ProgramResult next = test_support::run_program(args, o);
    ASSERT_TRUE(next.ok()) << next.describe();
    EXPECT_EQ(next.err.find(ignored), std::string::npos) << next.describe();
    EXPECT_NE(next.err.find("kept code: "), std::string::npos) << next.describe();
    EXPECT_EQ(next.err.find("kept code: 0 blocks"), std::string::npos) << next.describe();
  }
}
