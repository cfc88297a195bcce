// The frame loop and the sound side of the board: slices split at the 1 ms timer, the sound
// mode chosen per frame, sound command writes with the tune override, and Scud Race's
// music and sound boards.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "board/model3.h"
#include "board_fixture.h"
#include "synthetic_set/synthetic_set.h"

namespace {

class Frame : public testing::Test {
 protected:
  test_support::TempDir scratch;
  std::string dir = scratch.path;
  std::unique_ptr<m3::Model3> b;
  void boot(const synth::Variant& v = synth::step21()) {
    std::string error;
    ASSERT_TRUE(synth::write_data_folder(dir + "/" + v.set, v, error)) << error;
    b = std::make_unique<m3::Model3>();
    ASSERT_TRUE(b->load_roms(dir + "/" + v.set, error)) << error;
    b->reset();
  }
};

TEST_F(Frame, SlicesSplitAtTheTimer) {
  boot();
  b->sound_on = 0;
  b->run_frame();  // the program starts its timer during this frame
  ASSERT_TRUE(b->timer_running);
  std::vector<uint32_t> trace;
  b->trace = &trace;
  uint64_t deadline = b->timer_deadline, start = b->cpu.cycles;
  b->run_frame();
  b->trace = nullptr;
  const uint64_t period = b->clock_hz / 1000;
  EXPECT_EQ(period, 166000u);
  uint64_t crossed = (b->timer_deadline - deadline) / period;
  EXPECT_EQ((b->timer_deadline - deadline) % period, 0u);
  EXPECT_GE(crossed, 17u);  // a frame of 424 x 6806 cycles holds 17.38 periods of 166000
  EXPECT_LE(crossed, 18u);
  EXPECT_EQ(trace.size(), 424 + crossed);  // one extra slice for every deadline inside a line
  EXPECT_LE(b->cpu.cycles - start, 424ull * b->cycles_per_line + 424);
}

TEST_F(Frame, SoundOffMakesNoSamplesAndNoWorker) {
  boot();
  b->sound_on = 0;
  for (int i = 0; i < 3; ++i) b->run_frame();
  EXPECT_TRUE(b->audio.empty());
  EXPECT_EQ(b->worker, nullptr);
  EXPECT_EQ(b->worker_running, 0);
}

TEST_F(Frame, InlineSwitchIsReadAtConstruction) {
  setenv("M3_SOUND_INLINE", "1", 1);
  boot();
  EXPECT_EQ(b->sound_threaded, 0);
  b->run_frame();
  EXPECT_EQ(b->worker, nullptr);
  EXPECT_EQ(b->audio.size(), 2u * 766);  // 766.6344 stereo samples a frame
}

TEST_F(Frame, ProfileTotals) {
  boot();
  b->sound_threaded = 0;
  b->profile = 1;
  b->run_frame();
  b->run_frame();
  EXPECT_EQ(b->profile_frames, 2u);
  EXPECT_GT(b->profile_cpu_seconds, 0.0);
  EXPECT_GT(b->profile_sound_seconds, 0.0);
  EXPECT_GT(b->profile_music_seconds, 0.0);
  b->profile = 0;
  double cpu = b->profile_cpu_seconds;
  b->run_frame();
  EXPECT_EQ(b->profile_cpu_seconds, cpu);
  EXPECT_EQ(b->profile_frames, 2u);
}

TEST_F(Frame, ModeChangeDropsPendingBytes) {
  boot();
  b->run_frame();
  ASSERT_EQ(b->worker_running, 1);
  b->replies.push_back(9);
  b->replies_by_line.push_back({5, 9});
  b->sound_threaded = 0;
  b->sound_on = 0;
  b->run_frame();
  EXPECT_EQ(b->worker_running, 0);
  EXPECT_TRUE(b->replies.empty());
  EXPECT_TRUE(b->replies_by_line.empty());
}

TEST_F(Frame, TuneOverrideOnTheUart) {
  boot();
  b->tune_override = 7;
  b->sound_board.input.clear();
  for (uint8_t v : {0xA0, 0x14, 0x3B, 0xA0, 0x15, 0x3B, 0x14, 0x3B}) b->write8(0xF0080000, v);
  EXPECT_EQ(b->sound_board.input, (std::deque<uint8_t>{0xA0, 0x14, 0x07, 0xA0, 0x15, 0x3B, 0x14, 0x3B}));
  EXPECT_EQ(b->uart_history[0], 0x14);
  EXPECT_EQ(b->uart_history[1], 0x3B);

  // With the sound thread the bytes wait with their line for the next frame.
  b->worker_running = 1;
  b->line = 17;
  b->irq.pending = 0x40;
  for (uint8_t v : {0xA0, 0x14, 0x3B}) b->write8(0xF0080000, v);
  ASSERT_EQ(b->uart_bytes.size(), 3u);
  EXPECT_EQ(b->uart_bytes[2].line, 17);
  EXPECT_EQ(b->uart_bytes[2].byte, 0x07);
  EXPECT_EQ(b->irq.pending & 0x40, 0);  // a command write clears the timer's bit
}

// A command written between frames is stamped with line 424, after the last line the sound
// thread replays: it goes in at the last line, and the sound program's answer (command + 1)
// comes back within the next frames.
TEST_F(Frame, CommandStampedAfterTheLastLineIsDelivered) {
  boot();
  for (int i = 0; i < 3; ++i) b->run_frame();
  ASSERT_EQ(b->worker_running, 1);
  ASSERT_EQ(b->line, 424);
  b->write8(0xF0080000, 0xC0);  // the program's own commands are 0x10-0x4F
  ASSERT_EQ(b->uart_bytes.back().line, 424);
  int answered = 0;
  for (int i = 0; i < 6 && !answered; ++i) {
    b->run_frame();
    for (const m3::LineByte& r : b->replies_by_line)
      if (r.byte == 0xC1) ++answered;
  }
  EXPECT_EQ(answered, 1);
}

TEST_F(Frame, ScudSoundBoard) {
  boot();
  std::vector<uint32_t> commands = {0x123456};
  b->scud_sound(dir + "/dayto2pe", true, commands);
  EXPECT_TRUE(commands.empty());
  ASSERT_NE(b->scud_sound_board, nullptr);
  m3::SoundBoard& s = *b->scud_sound_board;
  EXPECT_TRUE(s.injected);
  // reset_and_send's FF and A0 00 02, then the command's bytes behind the last timed byte.
  ASSERT_EQ(s.timed.size(), 7u);
  EXPECT_EQ(s.timed[4].byte, 0x12);
  EXPECT_EQ(s.timed[6].byte, 0x56);
  EXPECT_EQ(s.timed[6].time, s.timed[3].time);
  EXPECT_EQ(b->scud_samples, 0u);
  b->run_frame();
  EXPECT_EQ(b->scud_samples, 766u);

  b->scud_sound(dir + "/dayto2pe", false, commands);
  EXPECT_FALSE(s.injected);
  uint64_t before = b->scud_samples;
  b->run_frame();
  EXPECT_EQ(b->scud_samples, before);  // out of the special mode it renders nothing

  auto other = std::make_unique<m3::Model3>();
  testing::internal::CaptureStderr();
  other->scud_sound(dir + "/missing", true, commands);
  other->scud_sound(dir + "/missing", true, commands);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Scud's sound board: " + dir + "/missing/snd_prog.bin or snd_samples.bin missing or the wrong size" +
                plat::kSetFolderHint + "\n");
  EXPECT_TRUE(other->scud_failed);
  EXPECT_EQ(other->scud_sound_board, nullptr);
}

TEST_F(Frame, ScudRaceTuneFollowsTheMarkedStream) {
  boot();
  b->sound_threaded = 0;
  std::string error;
  ASSERT_TRUE(synth::write_data_folder(dir + "/scud", synth::step15(), error)) << error;
  ASSERT_TRUE(b->scud_music.load(dir + "/scud"));
  b->scud_music.reset();
  b->dsb2.program.clear();  // the DSB2's stream state below is set by hand, as the course graft would
  b->scud_tune = 3;
  b->dsb2.gain = 0.75f;
  b->dsb2.mute_start[0] = 0x123456;
  b->dsb2.mute_start[1] = 0x654321;
  b->dsb2.muted_volume = 0.5f;
  b->dsb2.playing = true;
  b->dsb2.play_start = 0x654321;  // the second marked stream: mixed at its level, no tune
  testing::internal::CaptureStdout();
  b->run_frame();
  EXPECT_EQ(b->scud_tune_playing, 0);
  EXPECT_FLOAT_EQ(b->scud_music.gain, 0.75f);
  b->dsb2.play_start = 0x123456;
  b->run_frame();
  EXPECT_EQ(b->scud_tune_playing, 3);
  b->dsb2.playing = false;
  b->run_frame();
  EXPECT_EQ(b->scud_tune_playing, 0);
  EXPECT_FLOAT_EQ(b->scud_music.gain, 0.0f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "music: Scud race tune 3 (frame 1, line 0)\nmusic: Scud race tune 0 (frame 2, line 0)\n");
}

}  // namespace
