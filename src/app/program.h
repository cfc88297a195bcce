#pragma once
// What start-up builds for the program's threads and shutdown releases: the shared records
// and everything that owns a thread, a window or a board. The game thread, the picture loop and
// shutdown each take only the pieces they use.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/game/menu_music.h"
#include "app/picture/front_pictures.h"
#include "app/picture/rom_import.h"
#include "app/rig/dump_state.h"
#include "app/rig/slow_log.h"
#include "app/rig/ui_script.h"
#include "app/shared/audio.h"
#include "app/shared/clock.h"
#include "app/shared/combined_shared.h"
#include "app/shared/display.h"
#include "app/shared/front_end.h"
#include "app/shared/game_shared.h"
#include "app/shared/hand_overs.h"
#include "app/shared/handover.h"
#include "app/shared/run_settings.h"
#include "app/shared/shot_folder.h"
#include "net/lobby.h"
#include "scenery/scenery_packs.h"
#include "ui/menu.h"
#include "ui/state_dump.h"

namespace m3 {
class Model3;
}

struct Program {
  Options opt;
  std::string save_folder;  // never empty
  std::string data_root;    // the folder of the sets' folders
  RunSettings settings;
  ShotFolder shots{""};
  Display display;
  m3::Model3* board = nullptr;  // never destroyed
  std::string board_save;       // the board's save folder
  Audio audio;
  HandOvers hand;
  GameShared shared;
  bool scene_inline = false;  // M3_SCENE_INLINE: no scene thread, the game thread builds
  SceneHandOver scenes;
  Clock clock;
  SlowLog slow_log;
  ui::StateDump history;  // the picture loop's per-second samples
  GameDumpRequest game_dump;
  std::vector<UiScriptStep> ui_script;  // M3_UI_SCRIPT
  std::vector<UiShot> ui_shots;         // M3_UI_SHOTS
  ui::Menu menu;
  // The ROM import's side, made with the first-run screen; its threads are joined when it goes.
  std::unique_ptr<RomImportState> rom_import;
  std::thread dome_loader;  // detached at shutdown when still running
  // The menu music's boards (never destroyed) and the values the menus hand the game thread.
  MenuMusicBoards* menu_music = nullptr;
  MusicShared music;
  // The Scud course packs: made at start-up, destroyed at shutdown (which stops its makers)
  // before the process's static destructors run.
  std::unique_ptr<m3::SceneryPacks> scenery_packs;
  // The background jobs, made right after the packs and never destroyed: shutdown stops them
  // and waits before the packs go.
  ui::Preparer* preparer = nullptr;
  FrontEndShared front;        // the menus' requests to the game thread
  CourseSelectShared courses;  // the combined mode's course select and pictures
  SwitchShared switching;      // the game switch and the link start
  bool import_screen_ran = false;
  FrontPictures pictures;  // the title assets, the title still and the course pictures
  // The lobby of the Link play screens (picture thread); its link goes to the game thread
  // when a linked race starts.
  net::Lobby lobby;
};
