#pragma once
// The scene thread, building the scenes the game thread posts.
#include <thread>

#include "app/shared/clock.h"
#include "app/shared/handover.h"

// None (not joinable) when the game thread builds them itself.
std::thread start_scene_thread(SceneHandOver& scenes, bool scene_inline, const Clock& clock);
