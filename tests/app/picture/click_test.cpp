// The menus' click: its samples, and what one call queues on SDL2's disk audio driver, which
// writes the device's output to a file of the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/picture/click.h"
#include "plat/sdl/sdl.h"
#include "support/temp_dir.h"
#include "ui/click.h"

namespace sdl = plat::sdl;
using test_support::TempDir;

namespace {

int peak_of(const int16_t* s, size_t n) {
  int p = 0;
  for (size_t i = 0; i < n; ++i) p = std::max(p, std::abs(int(s[i])));
  return p;
}

// The disk driver into the scratch folder; delay_ms between the device's buffers.
void open_disk_audio(const TempDir& t, const char* delay_ms) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (t / "audio.raw").c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", delay_ms, 1);
  std::string errors;
  ASSERT_EQ(sdl::init(sdl::kAudio, errors), uint32_t(sdl::kAudio)) << errors;
}

}  // namespace

TEST(AppClick, SamplesPeakThenSilence) {
  const std::vector<int16_t> s = ui::click_samples();
  ASSERT_EQ(s.size(), 4410u);
  EXPECT_EQ(peak_of(s.data(), 2205), 26214);
  EXPECT_EQ(peak_of(s.data() + 2205, 2205), 0);
  int loud = 0;
  for (size_t i = 0; i < 2205; ++i) loud += std::abs(s[i]) > 100;
  EXPECT_GT(loud, 1000);  // a sound, not a blip
  EXPECT_EQ(ui::click_samples(), s);
}

// Each call queues the whole buffer, 8820 bytes; a gain of 0 plays nothing. The device takes a
// buffer only every 2 s, and has taken its first before the clicks.
TEST(AppClick, EachCallQueuesTheWholeClick) {
  TempDir t;
  open_disk_audio(t, "2000");
  EXPECT_EQ(ui::click_stream(), nullptr);
  ui::play_click(0.0f);  // opens the stream
  ASSERT_NE(ui::click_stream(), nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(sdl::audio_stream_queued(ui::click_stream()), 0u);
  ui::play_click(1.0f);
  EXPECT_EQ(sdl::audio_stream_queued(ui::click_stream()), 8820u);
  ui::play_click(0.5f);
  EXPECT_EQ(sdl::audio_stream_queued(ui::click_stream()), 17640u);
  ui::play_click(0.0f);
  EXPECT_EQ(sdl::audio_stream_queued(ui::click_stream()), 17640u);
  sdl::quit();
}

// The gain is applied to the samples: a click at 0.5 peaks at half of 26214 in the output.
TEST(AppClick, GainScalesTheSamples) {
  TempDir t;
  open_disk_audio(t, "1");
  ui::play_click(0.5f);
  ASSERT_NE(ui::click_stream(), nullptr);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sdl::audio_stream_queued(ui::click_stream()) > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  sdl::quit();  // closes the device and its file
  const std::vector<uint8_t> raw = test_support::read_bytes(t / "audio.raw");
  ASSERT_GE(raw.size(), 8820u);
  std::vector<int16_t> out(raw.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = int16_t(raw[2 * i] | raw[2 * i + 1] << 8);
  EXPECT_EQ(peak_of(out.data(), out.size()), 13107);
}
