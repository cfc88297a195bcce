#pragma once
// What the menus ask of the game thread: the game switch (the game to load next and the flag
// that asks for it) and the arcade settings for the board's next start.
#include <atomic>
#include <mutex>
#include <string>

#include "app/shared/arcade_settings.h"

struct FrontEndShared {
  std::mutex settings_mutex;  // pending_game and working_arcade
  std::string pending_game;   // written only by the game switch request
  ArcadeSettings working_arcade{};
  std::atomic<bool> switch_asked{false};
};
