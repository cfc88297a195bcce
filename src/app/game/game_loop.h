#pragma once
// The game thread's loop: pacing to the arcade's frame rate, holds, the lag drop and the
// frame limit. The board work of a frame comes in as hooks, the clock and the sleeps too, so
// the loop can run with an injected clock.
#include <atomic>
#include <cstdint>
#include <functional>

#include "app/shared/game_shared.h"

struct GameHooks {
  std::function<double()> now;  // elapsed_seconds
  std::function<void(uint64_t ns)> delay_precise;
  std::function<void(uint32_t ms)> delay;
  // Per-iteration work before the holds (game switch, menu music); may be empty.
  std::function<void(int mode)> before;
  // The app went away: saves the saved memory when asked (link phase 0) and says so; called
  // once per hold.
  std::function<void(bool save)> held_away;
  // The combined mode's course-select wait: true holds the board this iteration (its
  // countdown stands still while the player chooses). May be empty.
  std::function<bool()> course_select_hold;
  // The game's mode byte for the fresh-start rule (-1 unknown).
  std::function<int()> mode_byte;
  // Whether the combined mode's automatic start runs with a forced course (unpaced frames).
  std::function<bool()> forced_auto_start;
  // The frame itself: inputs, board, scene, audio, sheets, publication (mode given).
  std::function<void(int mode)> frame;
  // Called when the lag of a frame is dropped (behind, now).
  std::function<void(double behind, double now)> dropped;
};

// The loop's view of the frame it is running, for the statistics (valid inside the frame hook).
struct FrameTiming {
  bool counted = false;  // paced, in game mode
  // Started more than three periods after the previous frame's due time, measured before any
  // lag drop (a frame that far behind is late, however far).
  bool late = false;
  double behind = 0;  // the iteration's now minus the previous due time, before the drop
};

class GameLoop {
 public:
  GameLoop(GameShared& shared, GameHooks hooks);
  // Runs until running is cleared.
  void run();
  // One iteration; false once running is clear.
  bool step();
  // The frame being run (or the last one run).
  const FrameTiming& timing() const { return timing_; }
  // A game switch asks for unpaced frames until the mode byte passes 1.
  void set_fresh_start() { fresh_start_ = true; }

 private:
  GameShared& s_;
  GameHooks h_;
  double due_ = 0;
  int previous_mode_ = 0;
  bool held_ = false;
  bool fresh_start_ = true;
  FrameTiming timing_;
};
