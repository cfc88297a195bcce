#pragma once
// The game thread's statistics after each frame run: GameStats for the menus, the sample
// history and the slow log; the slow-game rule over 5-second windows; and the game's part of a
// state dump: the board's RAM at once, then, over the next 288 frames (30 s at most, or until
// the board is reset), the board's profile and the main CPU's places, reported in game.txt.
// Times come from the game loop's clock through the frame's figures, so the unit runs with an
// injected clock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/rig/dump_state.h"
#include "app/game/game_loop.h"
#include "app/shared/handover.h"
#include "app/rig/slow_log.h"

namespace m3 {
class Model3;
struct Scene;
}  // namespace m3

// The times the game thread measured for one frame.
struct FrameTimes {
  double board_seconds = 0;  // around run_frame
  double scene_seconds = 0;  // the scene step
  double after_scene = 0;    // the clock at the end of the scene step
};

// The game thread's state beyond the board that the statistics read. The combined mode's
// fields keep their "none" values while that mode does not run.
struct GameState {
  int32_t window_mode = 0;
  int32_t link_phase = 0;
  int32_t course = -1;               // the combined mode's active course, -1 none
  int32_t special_car = 0;           // the combined mode's special car
  bool mirrored = false;             // a race on a mirrored course
  int32_t pack_states[5] = {};       // the Scud course packs' states
  const m3::Scene* scene = nullptr;  // the current scene, null when none
};

class GameStatistics {
 public:
  static constexpr double kWindowSeconds = 5.0;
  static constexpr uint64_t kQuietFrames = 1200;  // no slow-game line up to this board frame
  static constexpr uint64_t kSpanFrames = 288;
  static constexpr double kSpanSeconds = 30.0;
  static constexpr size_t kPlacesRoom = 300000;
  static constexpr int32_t kPackMaking = 2;

  struct Hooks {
    std::function<double()> cpu_seconds;    // the process's CPU seconds; plat's when empty
    std::function<int32_t()> audio_queued;  // bytes queued for the audio device; -1 when empty
  };

  // scenes: the scene thread's hand-over, null when the scenes are built on the game thread.
  GameStatistics(GameStats& stats, SlowLog& log, GameDumpRequest& dump, SceneHandOver* scenes, double frame_period,
                 Hooks hooks = {});
  ~GameStatistics();  // a span still running leaves the board untraced
  GameStatistics(const GameStatistics&) = delete;
  GameStatistics& operator=(const GameStatistics&) = delete;

  // After the scene step of every frame run (never during a hold).
  void after_frame(m3::Model3& board, const FrameTiming& timing, const FrameTimes& times, const GameState& state);
  // When the game thread ends: a span still running is reported over the frames it ran, and a
  // request no frame took gets its ram.bin and a game.txt over no frames, so a quit right after
  // F10 still leaves the dump whole; either report says the program ended the span.
  void finish(m3::Model3& board, double now, const GameState& state);
  // The hand-over time of a frame (from the end of the scene step to the end of the iteration).
  void add_handover_seconds(double s) { handover_seconds_.store(handover_seconds_.load() + s); }

  // Running totals; any thread may read them.
  double board_seconds() const { return board_seconds_.load(); }
  double scene_seconds() const { return scene_seconds_.load(); }
  double handover_seconds() const { return handover_seconds_.load(); }
  bool span_running() const { return !span_folder_.empty(); }

 private:
  struct Window {
    uint64_t n = 0, late = 0;
    double board_sum = 0, scene_sum = 0, largest = 0, start = 0, wait_at_start = 0, busy_at_start = 0;
  };
  struct JitCounts {
    uint64_t ready = 0, asked = 0, dropped = 0, invalidations = 0;
    double compile_seconds = 0;
  };
  struct SpanStart {
    uint64_t frame = 0;
    double time = 0, board = 0, scene = 0, handover = 0, building = 0, cpu = 0;
    uint64_t replaced = 0, snapshot_bytes = 0, dma = 0, scsi = 0, unknown = 0;
    JitCounts jit;
  };

  void count_frame(const m3::Model3& board, const FrameTiming& timing, const FrameTimes& times, const GameState& state);
  void slow_game_line(const m3::Model3& board, double seconds, const GameState& state);
  void start_span(m3::Model3& board, const std::string& folder, double now);
  void end_span(m3::Model3& board, uint64_t frames, double now, const GameState& state, bool cut_short = false);
  std::string report(const m3::Model3& board, uint64_t frames, double now, const GameState& state);
  uint64_t span_frames(const m3::Model3& board) const;
  double building_seconds() const;
  double cpu_seconds() const;

  GameStats& stats_;
  SlowLog& log_;
  GameDumpRequest& dump_;
  SceneHandOver* scenes_;
  const double frame_period_;
  Hooks hooks_;
  std::atomic<double> board_seconds_{0}, scene_seconds_{0}, handover_seconds_{0};
  Window window_;
  std::string span_folder_;
  SpanStart start_;
  std::vector<uint32_t> places_;
  m3::Model3* traced_ = nullptr;  // the board whose trace points at places_
};
