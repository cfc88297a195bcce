// The app-away flags, one set for the process.
#include "app/shared/away_flags.h"

namespace sdl = plat::sdl;

namespace {
AwayFlags g_away;
}  // namespace

AwayFlags& away_flags() { return g_away; }

void on_app_lifecycle_event(sdl::EventType t) {
  if (t == sdl::EventType::WillEnterBackground) {
    g_away.in_background.exchange(1);
    g_away.went_away.exchange(1);
  } else if (t == sdl::EventType::DidEnterForeground) {
    g_away.in_background.exchange(0);
    g_away.came_back.exchange(1);
  }
}
