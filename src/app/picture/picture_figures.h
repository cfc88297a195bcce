#pragma once
// The picture loop's own measurements for the diagnostics: the per-second sample of the state
// dump's history, and the slow-pictures rule (fewer than half the arcade's frame rate of
// pictures over 5 s in game mode writes a line to the slow log). Both take the loop's clock
// reading, so they run with an injected clock.
#include <cstdint>
#include <functional>

#include "app/shared/game_shared.h"
#include "app/rig/slow_log.h"
#include "plat/system.h"
#include "ui/state_dump.h"

// The picture loop's running sums.
struct PictureSums {
  uint64_t pictures = 0;  // pictures drawn
  double tile_seconds = 0, renderer_seconds = 0;
};

class SampleClock {
 public:
  struct Hooks {
    std::function<double()> cpu_seconds;          // plat's when empty
    std::function<plat::MemoryFigures()> memory;  // plat's when empty
  };
  explicit SampleClock(Hooks hooks = {}) : hooks_(std::move(hooks)) {}

  // Each pass: once now reaches the next sample time, a sample over the time since the
  // previous one (the first from the clock's start) goes into history. True when one did.
  bool pass(double now, const GameStats& game, int32_t window_mode, const PictureSums& sums, ui::StateDump& history);

 private:
  Hooks hooks_;
  double next_ = 1.0;
  uint64_t frames_run_ = 0, board_us_ = 0, scene_us_ = 0, late_frames_ = 0, pictures_ = 0;
  double tile_seconds_ = 0, renderer_seconds_ = 0, cpu_seconds_ = 0;
};

class SlowPictures {
 public:
  static constexpr double kWindowSeconds = 5.0;
  static constexpr double kSlowRate = 28.762080073630926;  // half the arcade's frames a second
  static constexpr size_t kLineLength = 299;

  // A picture drawn in game mode (sums already counting it; GameStats' frames run).
  void picture(double now, const PictureSums& sums, uint64_t frames_run, bool unthrottled, SlowLog& log);
  // Any pass in another mode.
  void restart() { start_ = -1; }

 private:
  double start_ = -1;
  uint64_t pictures_ = 0, frames_run_ = 0;
  double tile_seconds_ = 0, renderer_seconds_ = 0;
};
