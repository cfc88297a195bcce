#pragma once
// The program's side of the ROM import: zips handed in (picked, dropped, typed or given by
// M3_ROMS_DROP) start import runs; zips that arrive as content URIs are copied into "roms"
// first; each frame the copier's and the import's state become the ROMs screen's rows and
// message line. Picture thread only, apart from the copier's and the picker's threads.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/picture/zip_picker.h"
#include "prep/preparer.h"
#include "roms/job.h"
#include "ui/menu.h"
#include "ui/settings.h"

// Copies zips through one 1 MB buffer on a thread of its own: each source to
// folder/picked-NAME through folder/picked-NAME.part, the folder made when missing. A run
// stops between blocks on its destructor (the program's exit) or a stop signal, removing the
// file it was copying.
class ZipCopy {
 public:
  std::thread thread;
  std::atomic<uint8_t> running{0};
  std::atomic<uint8_t> done{0};
  std::atomic<uint8_t> stop_asked{0};
  std::atomic<int32_t> mb_copied{0};  // of the file being copied
  std::mutex mutex;                   // guards the two fields below
  std::vector<std::string> copied;    // the last run's destinations
  std::string error;                  // the last run's last error, empty when none

  ZipCopy() = default;
  ZipCopy(const ZipCopy&) = delete;
  ZipCopy& operator=(const ZipCopy&) = delete;
  ~ZipCopy();

  // False while a run goes (the sources are dropped).
  bool start(std::vector<std::string> sources, const std::string& folder);

 private:
  void work(std::vector<std::string> sources, std::string folder);
};

struct RomImportState {
  std::mutex pending_mutex;
  std::vector<std::string> pending;  // paths handed in, not taken yet
  std::vector<std::string> zip_paths{"roms"};
  ZipCopy copier;
  std::string notice;
  bool rescan_pending = false;
  m3::roms::Job job;
  ui::Menu* menu = nullptr;
  std::string data_root;
  // The background jobs (not owned; null: none), and when the status line last tested files.
  ui::Preparer* preparer = nullptr;
  double status_refreshed = -1;
  // Last, so that an open dialog is ended and its thread joined before the pending list goes.
  ZipPicker picker;

  RomImportState(ui::Menu* m, std::string root, std::string picker_tool = "")
      : menu(m), data_root(std::move(root)), picker(std::move(picker_tool)) {}
};

// Starts an import run over zip_paths and the default search folders, and lists those folders
// (home written "~") for the screen; nothing changes while a run goes, unless restart (zips
// handed in: a new request) stops that run first.
void scan_for_zips(RomImportState& s, bool restart = false);
// The per-frame step: takes the paths handed in, the copier's and the import's results, and
// rebuilds the rows and the message line. True when it took the result of an import run that
// made at least one set.
bool rom_import_screen(RomImportState& s);
// Hands a path in as if it had been dropped on the window.
void hand_in(RomImportState& s, const std::string& path);
// A typed path: a leading "~/" is the home folder.
std::string typed_path(const std::string& text, const std::string& home);

// The game to play among the made sets, and the sets the background work is for.
struct GameChoice {
  std::vector<std::string> made;  // of dayto2pe, scudplus, daytona2, in this order
  std::string priority;           // the settings' game when made, else the first made; else empty
  bool course_pictures = false;
};
// forced_course: M3_SCUD_COURSE read at start (-1 when unset or not a number). With a preparer,
// its priority set becomes the choice's (under its mutex) and it is asked for the jobs.
GameChoice choose_game(const std::string& data_root, const ui::Settings& settings, int forced_course,
                       ui::Preparer* preparer = nullptr);
// M3_SCUD_COURSE: its number when its first character is a digit, else -1.
int forced_scud_course();
// The combined mode (the program's own course select in Daytona USA 2) is on: the setting asks
// for it, no course is forced and Scud Race Plus is made.
bool combined_mode_on(const std::string& data_root, const ui::Settings& settings, int forced_course);

// The menu's background-work fields from s.preparer (none: all made): rows, progress, the
// status line, the sets whose title assets are to come and the current game's title progress;
// once a second (now in seconds, any clock that does not run back) the Scud courses question
// and its minutes. M3_UI_ASK (read once) asks the question whenever Scud Race Plus is made.
void preparer_status_line(RomImportState& s, double now);
// "Preparing in the background: N of M made", or empty when every row is finished.
std::string preparer_status_text(const std::vector<ui::Preparer::Row>& rows);

// The games the menus offer among the made sets: dayto2pe, then scudplus.
std::vector<ui::Menu::Game> made_games(const std::string& data_root);
