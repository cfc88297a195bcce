#pragma once
// A state dump on F10 or the two-stick gesture, made on the picture thread: a new folder
// under dumps with history.csv, threads.txt (from a thread of its own), info.txt and copies of
// settings.ini and slow.log; then the game thread is asked for ram.bin and game.txt, the
// picture loop for picture.png, and the dump goes into the slow log.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "app/rig/slow_log.h"
#include "ui/state_dump.h"

// The request to the game thread: the folder is handed over under the mutex before the flag
// is raised, so the thread that sees the flag finds the folder complete.
struct GameDumpRequest {
  std::mutex mutex;
  std::string folder;
  std::atomic<bool> asked{false};

  // Picture thread.
  void ask(const std::string& dump_folder) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      folder = dump_folder;
    }
    asked.exchange(true);
  }
  // Game thread: true once per request, with its folder.
  bool take(std::string& dump_folder) {
    if (!asked.exchange(false)) return false;
    std::lock_guard<std::mutex> lock(mutex);
    dump_folder = folder;
    return true;
  }
};

// What info.txt reports, read by the picture loop at the key.
struct DumpInfo {
  std::string game_id;
  std::string window_title;  // the program's title for the game, before " - state saved: "
  int32_t window_mode = 0;
  double seconds_since_start = 0;
  uint64_t board_frame = 0, frames_run = 0, pictures_drawn = 0;
  std::string gpu;
  int32_t window_w = 0, window_h = 0, pixel_w = 0, pixel_h = 0, drawn_w = 0, drawn_h = 0, msaa = 1;
  bool bloom = false, widescreen = false, fullscreen = false, smooth = false, unthrottled = false;
  // Running totals.
  double board_seconds = 0, scene_seconds = 0, tile_seconds = 0, renderer_seconds = 0, seconds_dropped = 0;
  uint64_t frames_late = 0;
};

// What the picture loop takes from a dump that was made: the screenshot folder (picture.png),
// the window title and the on-screen message with its end (seconds since start).
struct DumpMade {
  std::string folder;  // empty: no dump was made
  std::string title;
  std::string message;
  double message_end = 0;
};

// The dump's on-screen message: shown until 8 s after the key, or, once the dump's picture is
// taken, until 4 s after that picture (so it is on picture.png and goes soon after).
struct DumpMessage {
  static constexpr double kAfterPicture = 4.0;
  std::string text;
  double end = 0;  // seconds since start

  void show(const DumpMade& made) {
    text = made.message;
    end = made.message_end;
  }
  void picture_taken(double now) { end = now + kAfterPicture; }
  bool shown(double now) const { return !text.empty() && now < end; }
};

// The five lines of info.txt.
std::string dump_info_text(const DumpInfo& info, const std::string& stamp);

// Makes one state dump. When no folder can be made it prints "state dump: could not make a
// folder in <save>/dumps" and does nothing else (the result's folder is empty).
DumpMade dump_state(const std::string& save_folder, ui::StateDump& history, SlowLog& log, GameDumpRequest& game,
                    const DumpInfo& info);
