// Guests that never behave like a game: random ROMs and small pathological programs. Every
// frame ends on its cycle budget, with the interpreter and with the recompiler, and
// settle_eeprom ends on its frame count, its time limit or a stop request.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <thread>

#include "board/model3.h"
#include "board_fixture.h"
#include "plat/env.h"
#include "rec/jit.h"
#include "support/ppc_asm.h"

namespace {

using namespace ppc_asm;

// A guest: the whole CROM from a seed, or a few words at given addresses of the top 1 MB
// (the reset vector is 0xFFF00100; vectors are at 0xFFF00000 + offset while MSR[IP] is set).
struct Guest {
  const char* name;
  uint32_t seed;  // non-zero: 8 MB of random words
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> words;
};

const Guest kGuests[] = {
    {"random ROM, seed 2", 2, {}},
    {"random ROM, seed 3", 3, {}},
    {"random ROM, seed 5", 5, {}},
    // An exception storm: an illegal word, whose program vector jumps back to it.
    {"illegal word in a loop", 0, {{0xFFF00100, {0x00000000}}, {0xFFF00700, {b(-0x600)}}}},
    // Interrupts stay off (MSR[EE] clear from reset) and nothing else ever happens.
    {"branch to self", 0, {{0xFFF00100, {b(0)}}}},
    // Floating point while MSR[FP] is clear: a compiled block stops before its first word
    // every time and the interpreter takes it (the FP-unavailable vector jumps back).
    {"block that stops before its first word",
     0,
     {{0xFFF00100, {fa(63, 1, 1, 1, 0, 21), nop()}}, {0xFFF00800, {b(-0x700)}}}},
};

std::vector<uint8_t> crom_of(const Guest& g) {
  std::vector<uint8_t> crom(8388608, 0);
  auto put = [&](size_t at, uint32_t w) {
    for (int k = 0; k < 4; ++k) crom[at + size_t(k)] = uint8_t(w >> (24 - 8 * k));
  };
  if (g.seed) {
    std::mt19937 random(g.seed);
    for (size_t at = 0; at < crom.size(); at += 4) put(at, uint32_t(random()));
  }
  for (const auto& [address, list] : g.words)
    for (size_t i = 0; i < list.size(); ++i) put(address - 0xFF800000u + 4 * i, list[i]);
  return crom;
}

// Runs body on a thread of its own; a body that has not returned after `seconds` ends the
// test process with a line naming it, so a hang fails instead of holding up the suite.
void within(double seconds, const std::string& what, const std::function<void()>& body) {
  std::packaged_task<void()> task(body);
  std::future<void> done = task.get_future();
  std::thread t(std::move(task));
  if (done.wait_for(std::chrono::duration<double>(seconds)) != std::future_status::ready) {
    std::fprintf(stderr, "runaway: %s has not returned after %.0f s\n", what.c_str(), seconds);
    std::fflush(stderr);
    std::_Exit(1);
  }
  t.join();
}

class Runaway : public testing::TestWithParam<std::tuple<int, bool>> {
 protected:
  test_support::TempDir dir;
  std::unique_ptr<m3::Model3> b;
  const Guest& guest() const { return kGuests[std::get<0>(GetParam())]; }
  bool with_jit() const { return std::get<1>(GetParam()); }

  void SetUp() override {
    plat::env_put("M3_NO_JIT_CACHE", "1");
    const std::string set = dir / "dayto2pe";  // the folder carries the set's name
    ASSERT_TRUE(board_test::make_data_folder(set, board_test::SetSpec(), {}));
    std::vector<uint8_t> crom = crom_of(guest());
    ASSERT_TRUE(test_support::write_bytes(set + "/crom.bin", crom));
    b = std::make_unique<m3::Model3>();
    std::string error;
    ASSERT_TRUE(b->load_roms(set, error)) << error;
    b->reset();
    b->sound_on = 0;
    if (with_jit()) {
      b->start_jit();
      if (!b->jit) GTEST_SKIP() << "no compiler library here";
    }
  }
  void TearDown() override { b.reset(); }
  std::string what(const char* step) const {
    return std::string(step) + " of \"" + guest().name + "\"" + (with_jit() ? " with the recompiler" : "");
  }
};

TEST_P(Runaway, EveryFrameEndsOnItsCycleBudget) {
  const uint64_t budget = uint64_t(m3::Model3::kLines) * b->cycles_per_line;
  within(240, what("run_frame"), [&] {
    for (int i = 0; i < 12; ++i) {
      uint64_t before = b->cpu.cycles;
      b->run_frame();
      ASSERT_EQ(b->cpu.cycles - before, budget) << what("frame") << " " << i;
    }
  });
  EXPECT_EQ(b->frame, 12u);
  // The compiled path was taken where a block could be made at all.
  if (with_jit() && !guest().seed) {
    EXPECT_GT(b->jit->ready, 0u) << what("blocks");
  }
}

TEST_P(Runaway, SettleEndsWithItsLine) {
  b->settle_seconds = 2;
  std::string error;
  bool settled = true;
  within(240, what("settle_eeprom"), [&] { settled = b->settle_eeprom(error); });
  EXPECT_FALSE(settled);
  EXPECT_EQ(error.rfind("dayto2pe: the game wrote no settings", 0), 0u) << error;
  EXPECT_LE(b->frame, uint64_t(m3::Model3::kSettleFrames));
  if (b->frame < uint64_t(m3::Model3::kSettleFrames)) {
    EXPECT_EQ(error, "dayto2pe: the game wrote no settings in 2 s (" + std::to_string(b->frame) + " of 400 frames)");
  }
  EXPECT_EQ(b->sound_on, 0);  // as it was before the call
}

INSTANTIATE_TEST_SUITE_P(Guests, Runaway, testing::Combine(testing::Range(0, int(std::size(kGuests))), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<int, bool>>& p) {
                           std::string n = kGuests[std::get<0>(p.param)].name;
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n + (std::get<1>(p.param) ? "_jit" : "_interpreted");
                         });

// A stop request ends settle_eeprom between two frames: one already made runs no frame, one
// made while it runs ends it at the next frame.
TEST(RunawaySettle, StopRequestEndsIt) {
  test_support::TempDir dir;
  const std::string set = dir / "dayto2pe";
  ASSERT_TRUE(board_test::make_data_folder(set, board_test::SetSpec(), {}));
  std::vector<uint8_t> crom = crom_of(kGuests[0]);
  ASSERT_TRUE(test_support::write_bytes(set + "/crom.bin", crom));
  auto b = std::make_unique<m3::Model3>();
  std::string error;
  ASSERT_TRUE(b->load_roms(set, error)) << error;
  b->reset();
  std::atomic<bool> stop{true};
  b->stop = &stop;
  EXPECT_FALSE(b->settle_eeprom(error));
  EXPECT_EQ(error, "dayto2pe: the game wrote no settings (stopped after 0 of 400 frames)");
  EXPECT_EQ(b->frame, 0u);
  EXPECT_EQ(b->sound_on, 1);

  stop = false;
  b->settle_seconds = 1e9;
  std::thread asker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
  });
  within(240, "settle_eeprom asked to stop", [&] { EXPECT_FALSE(b->settle_eeprom(error)); });
  asker.join();
  EXPECT_LT(b->frame, 400u);  // 400 frames of this guest take seconds
  EXPECT_EQ(error,
            "dayto2pe: the game wrote no settings (stopped after " + std::to_string(b->frame) + " of 400 frames)");
}

}  // namespace
