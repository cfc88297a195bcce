#pragma once
// Set by the lifecycle watch on whatever thread SDL delivers its events on: the game thread
// reads in_background and went_away, the picture loop takes came_back and clears went_away.
#include <atomic>
#include <cstdint>

#include "plat/sdl/sdl.h"

struct AwayFlags {
  std::atomic<uint8_t> in_background{0}, went_away{0}, came_back{0};
};
AwayFlags& away_flags();
void on_app_lifecycle_event(plat::sdl::EventType t);
