#pragma once
// The game thread: runs the board one frame at a time under the game loop's pacing, with the
// inputs going in and the scene, tile layers, texture sheets and audio coming out.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/rig/autopilot.h"
#include "app/combined/combined.h"
#include "app/game/game_switch.h"
#include "app/game/game_stats.h"
#include "app/game/menu_music.h"
#include "app/rig/dump_state.h"
#include "app/rig/slow_log.h"
#include "app/shared/audio.h"
#include "app/shared/clock.h"
#include "app/shared/game_shared.h"
#include "app/shared/hand_overs.h"
#include "app/shared/handover.h"
#include "app/shared/options.h"
#include "board/games.h"

class GameThread {
 public:
  // scenes is used only when scene_inline is clear (a scene thread builds the scenes).
  GameThread(m3::Model3& board, std::string& board_save, const Options& opt, Audio& audio, HandOvers& hand,
             GameShared& shared, SceneHandOver& scenes, bool scene_inline, const Clock& clock, SlowLog& slow_log,
             GameDumpRequest& game_dump, MenuMusicBoards& menu_music, const MusicShared& music);
  GameThread(const GameThread&) = delete;
  GameThread& operator=(const GameThread&) = delete;

  // The game switch's records; without them a switch asked for is never done. The switch takes
  // the combined mode's graft out itself (place.special is the thread's own controller).
  void set_switch(const SwitchPlace& place) { switch_ = std::make_unique<SwitchPlace>(place); }

  // The "game" thread, running the game loop until running is cleared.
  std::thread start();
  // The game loop's frame hook: one board frame with what goes in and out of it (mode given).
  void frame(int mode);

  // The combined mode (course select, Scud courses, the dome): made before the thread starts;
  // without it the scenes and records carry none of its fields.
  void attach_combined(CourseSelectShared& courses, m3::SceneryPacks* packs, FrontEndShared* front,
                       const std::string& data_root);
  // The game thread's combined-mode state (the game switch replaces its controller), or null.
  CombinedMode* combined() { return combined_.get(); }

  // The thread's time totals, read once it is joined.
  double board_seconds() const { return stats_.board_seconds(); }
  double scene_seconds() const { return stats_.scene_seconds(); }
  double handover_seconds() const { return stats_.handover_seconds(); }
  double cpu_seconds() const { return cpu_seconds_; }  // the thread's CPU time

 private:
  void run();
  double now() const { return elapsed_seconds(clock_); }
  void take_inputs(int mode);
  void hand_over_scene();
  // What the statistics read of this frame, in window mode mode: every frame's and at the end.
  GameState game_state(int mode);
  void feed_audio(int mode, bool carried);
  bool copy_sheets();  // true when the sheets were copied
  void publish_picture();
  void hold_for_shots();
  void switch_game();

  double cpu_seconds_ = 0;
  m3::Model3& board_;
  std::string& board_save_;
  const Options& opt_;
  Audio& audio_;
  HandOvers& hand_;
  GameShared& shared_;
  SceneHandOver& scenes_;
  const bool scene_inline_;
  const Clock& clock_;
  const m3::GameProfile* profile_;
  AutoDriver driver_;
  std::vector<std::shared_ptr<m3::Scene>> scene_pool_;
  std::vector<std::shared_ptr<m3::Real3D>> snapshot_pool_;
  std::shared_ptr<m3::Scene> current_;
  GameStatistics stats_;
  GameLoop* loop_ = nullptr;  // run's loop, while it runs
  std::unique_ptr<SwitchPlace> switch_;
  StreamOutput music_out_;
  MenuMusic music_;
  const MenuMusicBoards& menu_boards_;
  std::unique_ptr<CombinedMode> combined_;
  m3::SceneryPacks* packs_ = nullptr;  // the course packs, whose states the statistics read
};
