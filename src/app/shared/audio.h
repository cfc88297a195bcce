#pragma once
// The audio stream (null when there is no sound), fed by the game thread, and the
// M3_AUDIO_WAV capture, the game thread's until it is joined.
#include <cstdint>
#include <vector>

#include "plat/sdl/sdl.h"

struct Audio {
  plat::sdl::AudioStream* stream = nullptr;
  const char* wav_path = nullptr;
  std::vector<int16_t> wav_capture;
};
