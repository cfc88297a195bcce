#include "app/picture/click.h"

#include <vector>

#include "ui/click.h"

namespace ui {
namespace {

plat::sdl::AudioStream* g_stream = nullptr;

}  // namespace

void play_click(float gain) {
  namespace sdl = plat::sdl;
  static bool made = false;
  static std::vector<int16_t> samples;
  if (!made) {
    made = true;
    std::string error;
    g_stream = sdl::open_audio_stream(kClickRate, 1, error);
    if (!g_stream) return;
    samples = click_samples();
    sdl::resume_audio_stream(g_stream);
  }
  if (!g_stream || !(gain > 0)) return;
  // SDL2 has no stream gain: the adapter scales the samples as they are queued.
  sdl::set_audio_stream_gain(g_stream, gain);
  sdl::put_audio_stream_data(g_stream, samples.data(), uint32_t(samples.size() * sizeof(int16_t)));
}

plat::sdl::AudioStream* click_stream() { return g_stream; }

}  // namespace ui
