#pragma once
// The menus' click on an audio stream of its own.
#include "plat/sdl/sdl.h"

namespace ui {

// Plays one click at the given gain (nothing at 0 or below). The mono stream is opened at the
// first call, a failure never retried; clicks in quick succession queue one after another.
void play_click(float gain);
// The click's stream: null before the first click or when it did not open.
plat::sdl::AudioStream* click_stream();

}  // namespace ui
