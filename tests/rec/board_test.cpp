// The synthetic set runs to the same state with the recompiler as without it, idle, busy and
// busy with call-heavy work.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "board/model3.h"
#include "plat/env.h"
#include "rec/jit.h"
#include "support/temp_dir.h"
#include "synthetic_set/synthetic_set.h"

namespace {

struct Final {
  std::vector<uint8_t> ram;
  ppc::State state{};
  uint64_t cycles = 0, ready = 0;
};

Final run(const std::string& folder, int frames, bool with_jit) {
  auto b = std::make_unique<m3::Model3>();
  std::string error;
  EXPECT_TRUE(b->load_roms(folder, error)) << error;
  b->reset();
  b->sound_on = 0;
  if (with_jit) {
    b->start_jit();
    EXPECT_TRUE(b->jit);
  }
  for (int i = 0; i < frames; ++i) {
    b->run_frame();
    // The first blocks asked for are compiled before the run goes on, however loaded the
    // machine: the later frames run them.
    if (b->jit && i == 10) b->jit->wait_idle();
  }
  Final f;
  f.ram = b->ram;
  f.state = b->cpu.state();
  f.cycles = b->cpu.cycles;
  if (b->jit) f.ready = b->jit->ready;
  return f;
}

uint32_t state_word(const Final& f, uint32_t off) {
  const uint8_t* p = f.ram.data() + SYNTH_STATE + off;
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void same_with_and_without(bool busy, bool calls = false) {
  plat::env_put("M3_NO_JIT_CACHE", "1");
  test_support::TempDir scratch;
  std::string dir = scratch / "dayto2pe";
  synth::Variant v = synth::step21();
  v.busy = busy;
  v.calls = calls;
  std::string error;
  ASSERT_TRUE(synth::write_data_folder(dir, v, error)) << error;
  Final a = run(dir, 120, false), b = run(dir, 120, true);
  EXPECT_GT(b.ready, 0u);
  EXPECT_EQ(a.cycles, b.cycles);
  EXPECT_EQ(std::memcmp(&a.state, &b.state, sizeof a.state), 0);
  EXPECT_TRUE(a.ram == b.ram);
  // Each frame's work passed through the whole table at least once.
  if (calls) EXPECT_GT(state_word(b, SYNTH_S_CALLS), 110u * SYNTH_CALL_FUNCTIONS);
  else EXPECT_EQ(state_word(b, SYNTH_S_CALLS), 0u);
  std::filesystem::remove_all(dir);
}

}  // namespace

TEST(RecBoard, IdleSyntheticSetSameStateWithRecompiler) { same_with_and_without(false); }
TEST(RecBoard, BusySyntheticSetSameStateWithRecompiler) { same_with_and_without(true); }
TEST(RecBoard, CallHeavySyntheticSetSameStateWithRecompiler) { same_with_and_without(true, true); }
