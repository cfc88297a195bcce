// The music boards inside whole board frames: the synthetic set with a music program and an
// MPEG stream of our own plays the stream into the frame's audio, on the sound thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "board/model3.h"
#include "dsb_model.h"
#include "synthetic_set/synthetic_set.h"

namespace {

using namespace dsb_model;

struct Case {
  const char* name;
  bool dsb2;
};

class MusicFrame : public testing::TestWithParam<Case> {
 protected:
  std::unique_ptr<m3::Model3> b;
  std::vector<int16_t> audio;
  uint32_t stream_start = 0x100, stream_end = 0;

  void boot(const Case& c, const Stream& st) {
    synth::Variant v = c.dsb2 ? synth::step21() : synth::step15();
    const std::string dir = std::string(OSTREL_TEST_BIN) + "/dsb_work/frame_" + c.name + "/" + v.set;
    std::filesystem::create_directories(dir);
    std::string error;
    v.sound_plays = false;  // the sound program only answers: the stream alone is heard
    ASSERT_TRUE(synth::write_data_folder(dir, v, error)) << error;
    std::vector<uint8_t> prog =
        test_support::read_bytes(std::string(OSTREL_TEST_BIN) + (c.dsb2 ? "/dsb2_prog.bin" : "/dsbz80_prog.bin"));
    ASSERT_FALSE(prog.empty());
    prog.resize(std::max<size_t>(prog.size(), 0x8000), 0);
    test_support::write_bytes(dir + "/dsb_prog.bin", prog);
    std::vector<uint8_t> image(stream_start, 0);
    image.insert(image.end(), st.mp2.begin(), st.mp2.end());
    stream_end = uint32_t(image.size());
    image.resize(image.size() + 0x1000, 0);
    test_support::write_bytes(dir + "/dsb_mpeg.bin", image);
    b = std::make_unique<m3::Model3>();
    ASSERT_TRUE(b->load_roms(dir, error)) << error;
    b->reset();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      b->run_frame();
      audio.insert(audio.end(), b->audio.begin(), b->audio.end());
      b->audio.clear();
    }
  }
  uint32_t synth_frames() { return b->read32(SYNTH_STATE + SYNTH_S_FRAMES); }
};

TEST_P(MusicFrame, StreamPlaysIntoTheFrameAudio) {
  const Case c = GetParam();
  const Stream st = load_stream("a44", 44100, 2);
  boot(c, st);
  // The game program sends 0x10 + frame mod 64 each frame, which the DSB2 program passes to
  // its command port: start in a stretch without 0x14, 0x15, 0x24 or 0x25 (address commands).
  frames(2);
  while (synth_frames() % 64 != 26) frames(1);
  EXPECT_EQ(rms(audio, 0, audio.size() / 2), 0.0);  // the set's sound program keeps quiet
  Start from{audio.size() / 2, 0, 0};
  auto put = [&](std::initializer_list<uint8_t> bytes) {
    for (uint8_t x : bytes) (c.dsb2 ? b->dsb2.uart : b->dsbz80.uart).push_back(x);
  };
  const uint8_t s[3] = {uint8_t(stream_start >> 16), uint8_t(stream_start >> 8), uint8_t(stream_start)};
  const uint8_t e[3] = {uint8_t(stream_end >> 16), uint8_t(stream_end >> 8), uint8_t(stream_end)};
  double scale;
  if (c.dsb2) {
    from.phase = b->dsb2.stream.phase;
    from.rate = b->dsb2.stream.pcm_rate;
    put({0x15, s[0], s[1], s[2], 0x25, e[0], e[1], e[2], 0x75});
    scale = 0.5;
  } else {
    from.phase = b->dsbz80.stream.phase;
    from.rate = b->dsbz80.stream.pcm_rate;
    put({0xE2, s[0], 0xE3, s[1], 0xE4, s[2], 0xE5, e[0], 0xE6, e[1], 0xE7, e[2], 0xE0, 0x01});
    scale = 127.0 / 256;
  }
  frames(2);
  EXPECT_TRUE(c.dsb2 ? b->dsb2.playing : b->dsbz80.mode == 1);
  frames(30);
  EXPECT_FALSE(c.dsb2 ? b->dsb2.playing : b->dsbz80.mode != 0);
  Seq seq;
  seq.add(st.ref, 0);
  const Fit f = fit(audio, seq, from, 44100, scale, scale);
  EXPECT_LE(f.error, kTolerance) << "the play reached the player at sample " << f.p;
  EXPECT_GT(rms(audio, from.t, from.t + st.ref.size()), 1000.0);
  EXPECT_TRUE(b->sound_threaded);
  EXPECT_NE(b->worker, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Boards, MusicFrame, testing::Values(Case{"dsb2", true}, Case{"dsbz80", false}),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
