#pragma once
// What the game loop shares with the main function and the picture thread: running, the window
// mode, the link phase, the holds and the game's figures for the menus.
#include <atomic>
#include <cstdint>

#include "board/games.h"

struct GameStats {
  std::atomic<uint64_t> frames_run{0}, frame{0}, board_us{0}, scene_us{0}, late_frames{0};
  std::atomic<int32_t> game_mode{-1}, course{-1}, special{-1};
  std::atomic<bool> pack_making{false};
};

// The window's mode: written by the picture loop, read by the game thread; its number is what
// the state dumps and the slow log print.
enum WindowMode : int32_t { kWindowMenu = 0, kWindowGame = 1, kWindowPaused = 2, kWindowCourseSelect = 3 };
// The modes the game's own pictures are drawn in, so the game thread publishes them.
inline bool game_pictures_shown(int32_t mode) { return mode == kWindowGame || mode == kWindowCourseSelect; }

// What the game loop shares with the main function and the picture thread.
struct GameShared {
  std::atomic<bool> running{true};
  std::atomic<int32_t> window_mode{kWindowMenu};  // a WindowMode
  std::atomic<int32_t> link_phase{0};             // 0 single, 1 asked, 2 linked, 3 to close
  std::atomic<bool> hold_board{false};
  std::atomic<bool> board_live{false};
  std::atomic<bool> in_background{false}, went_away{false};
  bool unthrottled = false;
  int64_t frame_limit = -1;
  double frame_period = 1.0 / m3::kFrameRate;
  std::atomic<double> seconds_dropped{0};    // written by the game thread
  std::atomic<uint64_t> frames_run_late{0};  // counted frames more than two periods behind
  GameStats stats;
  // Added for the game switch: no set is loaded whole (a switch's load and the reload of the
  // old set both failed); the board holds, runs no frame and saves nothing.
  std::atomic<bool> no_game{false};
};

// The EEPROM and backup RAM are saved at exit unless the run ends linked: in phases 0 (single)
// and 1 (a link asked for, not yet made) the board still plays this PC's own game.
inline bool nvram_saved_at_exit(int32_t link_phase) { return link_phase < 2; }
