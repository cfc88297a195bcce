#pragma once
// Shutdown: the threads joined, the statistics, the saves and the WAV capture, then the
// controls, the renderer and the window released.
#include <thread>

#include "app/game/game_thread.h"
#include "app/picture/picture_loop.h"
#include "app/program.h"

// Returns the exit status: 0, or 128 + the signal that ended the run.
int shut_down(Program& p, const GameThread& game, std::thread& game_thread, std::thread& scene_thread,
              PictureLoop& loop);
