// The sound board in whole board frames: the synthetic set with the test sound program, which
// keys a slot on for the game program's command bytes and answers each, inline and on the
// sound thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "board/model3.h"
#include "support/temp_dir.h"
#include "synthetic_set/layout.h"
#include "synthetic_set/synthetic_set.h"

namespace {

class SoundFrame : public testing::TestWithParam<bool> {
 protected:
  test_support::TempDir scratch;  // removed after the board, which is reset in TearDown
  std::unique_ptr<m3::Model3> b;
  std::vector<int16_t> audio;
  std::string dir;

  void TearDown() override {
    b.reset();
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
  void boot(bool threaded) {
    dir = scratch / "dayto2pe";
    std::filesystem::create_directories(dir);
    std::string error;
    ASSERT_TRUE(synth::write_data_folder(dir, synth::step21(), error)) << error;
    std::ifstream in(std::string(OSTREL_TEST_BIN) + "/sound_prog.bin", std::ios::binary);
    std::vector<char> prog((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(prog.size(), 16u);
    prog.resize(0x80000, 0);
    std::ofstream(dir + "/snd_prog.bin", std::ios::binary).write(prog.data(), std::streamsize(prog.size()));
    b = std::make_unique<m3::Model3>();
    ASSERT_TRUE(b->load_roms(dir, error)) << error;
    b->reset();
    b->sound_threaded = uint8_t(threaded);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      b->run_frame();
      audio.insert(audio.end(), b->audio.begin(), b->audio.end());
      b->audio.clear();
    }
  }
  uint32_t state(uint32_t off) { return b->read32(SYNTH_STATE + off); }
};

TEST_P(SoundFrame, CommandsPlayASlotAndAreAnswered) {
  const bool threaded = GetParam();
  boot(threaded);
  frames(30);
  ASSERT_GT(state(SYNTH_S_COMMANDS), 20u);
  // Sound from the first command on: the square wave of slot 0, halved by the board's mix.
  int peak = 0;
  size_t loud = 0;
  for (int16_t v : audio) {
    peak = std::max(peak, std::abs(int(v)));
    loud += std::abs(int(v)) > 1000;
  }
  EXPECT_GT(peak, 4000);
  EXPECT_GT(loud, audio.size() / 2);
  EXPECT_TRUE(b->sound_board.scsp[0].slots[0].active);
  // Every command came back as command + 1, later in the same frame inline, or two frames
  // later on the sound thread (mixed one frame behind, replies handed back after it).
  const uint32_t replies = state(SYNTH_S_REPLIES), commands = state(SYNTH_S_COMMANDS);
  ASSERT_EQ(replies + (threaded ? 2 : 0), commands);
  for (uint32_t n = replies > SYNTH_RING ? replies - SYNTH_RING : 0; n < replies; ++n) {
    const uint32_t c = SYNTH_S_COMMAND_RING + 8 * (n % SYNTH_RING);
    const uint32_t r = SYNTH_S_REPLY_RING + 8 * (n % SYNTH_RING);
    EXPECT_EQ(state(r + 4), (state(c + 4) + 1) & 0xFF) << n;
    const uint32_t sent = state(c), got = state(r) - (threaded ? 2 * 424 : 0);
    EXPECT_EQ(got / 424, sent / 424) << n;
    EXPECT_GT(got, sent) << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, SoundFrame, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Threaded" : "Inline"; });

}  // namespace
