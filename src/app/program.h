#pragma once
// What the program's threads share, built by start-up and released by shutdown, with the
// helpers more than one of them uses. The game thread, the picture loop and shutdown each take
// only the pieces they use.
#include <atomic>
#include <memory>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/dump_state.h"
#include "app/combined_shared.h"
#include "app/front_end.h"
#include "app/front_pictures.h"
#include "app/game_loop.h"
#include "app/handover.h"
#include "app/menu_music.h"
#include "app/saves.h"
#include "app/rom_import.h"
#include "app/slow_log.h"
#include "app/ui_script.h"
#include "ui/menu.h"
#include "ui/overlay.h"
#include "ui/settings.h"
#include "ui/state_dump.h"
#include "app/shot_folder.h"
#include "net/lobby.h"
#include "plat/sdl/sdl.h"
#include "scenery/scenery_packs.h"
#include "sound/drive_board.h"
#include "render/vk_renderer.h"

namespace m3 {
class Model3;
}

// The one clock of the picture, game and scene threads.
struct Clock {
  uint64_t start = 0, frequency = 1;
};
double elapsed_seconds(const Clock& c);

// Set by the lifecycle watch on whatever thread SDL delivers its events on: the game thread
// reads in_background and went_away, the picture loop takes came_back and clears went_away.
struct AwayFlags {
  std::atomic<uint8_t> in_background{0}, went_away{0}, came_back{0};
};
AwayFlags& away_flags();
void on_app_lifecycle_event(plat::sdl::EventType t);

// The argument record of apply_video_settings: the drawn size, written back.
struct VideoRecord {
  int* width;
  int* height;
  ui::Settings* settings;
  bool* full_size;
  m3::VkRenderer* renderer;
};
// The renderer's settings for a window of width x height pixels; the drawn size is reduced
// to render_height only while the full-size flag is clear.
void apply_video_settings(VideoRecord& v, int width, int height);

// The running settings and what saving them needs: the picture loop changes them, start-up
// and shutdown save them.
struct RunSettings {
  std::string path;
  ui::Settings settings, file_settings;
  bool display_override = false, aspect_override = false;
  SaveSettings save_args{&settings, &display_override, &file_settings, &aspect_override, &path};
};

// The window and its renderer: the picture loop's alone once start-up is over.
struct Display {
  plat::sdl::Window* window = nullptr;
  m3::VkRenderer renderer;
  int pixel_w = 0, pixel_h = 0;
  int video_w = 0, video_h = 0;
  bool full_size = true;
  VideoRecord video{&video_w, &video_h, nullptr, &full_size, &renderer};
  ui::Overlay overlay;  // the picture loop's UI draw list and atlas
};

// Builds the UI atlas for the window's pixel size and hands it to the renderer when rebuilt;
// true when it was.
bool refresh_ui_atlas(Display& display);

// The audio stream (null when there is no sound), fed by the game thread, and the
// M3_AUDIO_WAV capture, the game thread's until it is joined.
struct Audio {
  plat::sdl::AudioStream* stream = nullptr;
  const char* wav_path = nullptr;
  std::vector<int16_t> wav_capture;
};

// The records between the game thread and the picture loop.
struct HandOvers {
  PictureRecord* records = nullptr;  // three, rotated by picture
  PictureHandOver picture;
  std::vector<uint16_t> sheet_copies[2];  // the texture sheets, 2097152 texels each
  std::mutex texture_mutex;
  std::atomic<uint64_t> sheet_changes{0};
  uint8_t cabinet[13] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x80, 0x80, 0x80, 0x80, 0x80};
  std::mutex input_mutex;  // cabinet and drive_copy
  m3::DriveOutput drive_copy{};
  std::atomic<bool> course_select_shown{false}, race_running{false};
  std::atomic<uint64_t> shot_frame_taken{0};  // the picture loop's last shot frame
};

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
  std::thread dome_loader;              // detached at shutdown when still running
  // The menu music's boards (never destroyed) and the values the menus hand the game thread.
  MenuMusicBoards* menu_music = nullptr;
  MusicShared music;
  // The Scud course packs: made at start-up, destroyed at shutdown (which stops its makers)
  // before the process's static destructors run.
  std::unique_ptr<m3::SceneryPacks> scenery_packs;
  // The background jobs, made right after the packs and never destroyed: shutdown stops them
  // and waits before the packs go.
  ui::Preparer* preparer = nullptr;
  FrontEndShared front;                 // the menus' requests to the game thread
  CourseSelectShared courses;           // the combined mode's course select and pictures
  SwitchShared switching;               // the game switch and the link start
  bool import_screen_ran = false;
  FrontPictures pictures;  // the title assets, the title still and the course pictures
  // The lobby of the Link play screens (picture thread); its link goes to the game thread
  // when a linked race starts.
  net::Lobby lobby;
};
