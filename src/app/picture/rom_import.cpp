/*
 * Takes ROM zips from a path handed in to a made set, and shows the progress in the menu.
 * rom_import_screen is the hub: each call empties the pending list, sends content URIs to ZipCopy
 * and other paths to the import job, collects both results and rebuilds the rows. Copied files
 * reach the import through a rescan, since they land in "roms", the first entry of zip_paths. The
 * remaining functions work from which sets are ready under data_root: the game to play, the jobs
 * asked of the preparer, the status line and the games offered.
 */
#include "app/picture/rom_import.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "board/games.h"
#include "plat/env.h"
#include "app/shared/switches.h"
#include "plat/sdl/sdl.h"
#include "plat/stop_signal.h"
#include "plat/system.h"
#include "scenery/scenery_packs.h"
#include "roms/import_screen.h"
#include "roms/scan.h"
#include "roms/set_list.h"

namespace sdl = plat::sdl;

// The flag goes up before the join: work tests it ahead of each block, so the wait is for a block
// in flight, not for the whole zip. Without the join, destroying a joinable std::thread would end
// the program.
ZipCopy::~ZipCopy() {
  stop_asked.exchange(1);
  if (thread.joinable()) thread.join();
}

// The test of running and its later set are separate steps, so calls must come from one thread.
bool ZipCopy::start(std::vector<std::string> sources, const std::string& folder) {
  if (running.load()) return false;
  // A finished run leaves its thread joinable, and assigning over a joinable std::thread ends the
  // program.
  if (thread.joinable()) thread.join();
  // done stays as it is: a finished run's result not yet taken is taken in the same pass.
  running.exchange(1);
  // Reset before the thread exists, so the screen does not show the last run's count and the new
  // run's own writes come after it.
  mb_copied.exchange(0);
  thread = std::thread(&ZipCopy::work, this, std::move(sources), folder);
  return true;
}

// Each source is written to a ".part" file and gets its final name only when complete, so a scan
// does not meet half a zip under that name. A source that fails does not end the run; a later
// failure replaces its message. Results stay in locals until the end, so the mutex is held only
// briefly.
void ZipCopy::work(std::vector<std::string> sources, std::string folder) {
  constexpr size_t kBlock = 1048576;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kBlock]);
  std::vector<std::string> run_copied;
  std::string run_error;
  // Left to us: without it every copy into a fresh install's "roms" would fail.
  plat::make_folders(folder);
  auto stopping = [this] { return stop_asked.load() != 0 || plat::stop_flag().load(); };
  bool stopped = false;
  for (size_t i = 0; i < sources.size() && !stopped; ++i) {
    const std::string& source = sources[i];
    const std::string name = m3::roms::zip_file_name(source, int(i));
    const std::string destination = folder + "/picked-" + name;
    const std::string scratch = destination + ".part";
    bool good = false;
    uint64_t total = 0;
    std::string why;
    if (sdl::File* in = sdl::open_file(source, "rb")) {
      if (sdl::File* out = sdl::open_file(scratch, "wb")) {
        for (;;) {
          if (stopping()) {
            stopped = true;
            break;
          }
          const size_t n = sdl::read_file(in, buffer.get(), kBlock);
          if (n == 0) {
            // A read of 0 bytes means either the end or a failure; only the file's state tells
            // them apart.
            good = sdl::file_state(in) == sdl::FileState::End;
            if (!good) why = sdl::get_error();
            break;
          }
          const size_t written = sdl::write_file(out, buffer.get(), n);
          total += written;
          // Whole megabytes of this source: 5767168 bytes (5.5 MB) shows as 5. total starts again
          // at 0 for the next source.
          mb_copied.exchange(int32_t(total >> 20));
          if (written < n) {
            why = sdl::get_error();
            break;
          }
        }
        // Closing can write out buffered data, so a full disk may show only here. It is called
        // first in the test so that the file is closed on failure and stop too; an earlier error
        // keeps its own text.
        if (!sdl::close_file(out) && good) {
          good = false;
          why = sdl::get_error();
        }
      } else {
        why = sdl::get_error();
      }
      sdl::close_file(in);
    } else {
      why = sdl::get_error();
    }
    // Only the unfinished file goes. Zips already moved into place stay and are still published
    // below.
    if (stopped) {
      std::remove(scratch.c_str());
      break;
    }
    // An empty source reads to its end without error, so good alone is not enough.
    if (good && total > 0) {
      if (plat::move_file(scratch, destination)) {
        std::printf("zips: copied %s to %s\n", source.c_str(), destination.c_str());
        std::fflush(stdout);
        run_copied.push_back(destination);
        // Skips the removal below: the scratch file now has its final name.
        continue;
      }
      run_error = "could not write " + destination;
    } else {
      if (good) why = "it is empty";
      run_error = "could not read " + name + " (" + why + ")";
    }
    std::remove(scratch.c_str());
  }
  {
    // Published before done is set, so whoever sees done finds this run's results.
    std::lock_guard<std::mutex> lock(mutex);
    copied = std::move(run_copied);
    error = std::move(run_error);
  }
  sdl::end_thread();
  // Not running before done: a pass that takes the result may start the next copy at once.
  running.exchange(0);
  done.exchange(1);
}

// Without restart, a refused start returns before the notice and the folder list are touched, so
// they go on describing the run in progress.
void scan_for_zips(RomImportState& s, bool restart) {
  const std::vector<std::string> folders = m3::roms::default_search_folders();
  if (restart) s.job.restart(s.zip_paths, s.data_root, folders);
  else if (!s.job.start(s.zip_paths, s.data_root, folders)) return;
  s.notice.clear();
  const std::string home = m3::roms::home_folder();
  std::vector<std::string>& shown = s.menu->roms.other_folders;
  shown.clear();
  for (const std::string& f : folders) shown.push_back(m3::roms::shorten_home(f, home));
}

void hand_in(RomImportState& s, const std::string& path) {
  std::lock_guard<std::mutex> lock(s.pending_mutex);
  s.pending.push_back(path);
}

// With home "/home/me/", "~/zips" becomes "/home/me/zips"; with home "/", it becomes "/zips"
// rather than "//zips". A bare "~" or "~name/x" is returned unchanged, as is everything when home
// is empty.
std::string typed_path(const std::string& text, const std::string& home) {
  if (text.compare(0, 2, "~/") == 0 && !home.empty()) {
    std::string h = home;
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    return (h == "/" ? "" : h) + text.substr(1);
  }
  return text;
}

bool rom_import_screen(RomImportState& s) {
  std::vector<std::string> taken;
  {
    // Swapping with an empty list holds the lock for a moment only, so a thread handing in paths
    // hardly waits.
    std::lock_guard<std::mutex> lock(s.pending_mutex);
    taken.swap(s.pending);
  }
  std::vector<std::string> to_copy;
  for (const std::string& p : taken) {
    if (p.size() > 9 && p.compare(0, 10, "content://") == 0) {
      to_copy.push_back(p);
    } else {
      bool known = false;
      // Compared as exact text. Paths stay in zip_paths after a run, so later scans read them
      // again.
      for (const std::string& z : s.zip_paths) known = known || z == p;
      if (!known) s.zip_paths.push_back(p);
    }
  }
  // The last copy's result first: a copy that just ended does not turn the next away.
  if (s.copier.done.exchange(0)) {
    std::vector<std::string> copied;
    std::string error;
    {
      std::lock_guard<std::mutex> lock(s.copier.mutex);
      copied = s.copier.copied;
      error = s.copier.error;
    }
    s.rescan_pending = !copied.empty();
    if (!error.empty()) s.notice = "Not copied: " + error;
  }
  if (!taken.empty()) {
    // In a mixed hand-in only the copy starts here; the other paths are already in zip_paths and
    // go with the next run that starts.
    if (to_copy.empty()) scan_for_zips(s, true);
    else if (!s.copier.start(std::move(to_copy), "roms"))
      s.notice = "Still copying: choose them again when it is done.";
  }
  bool made_sets = false;
  {
    m3::roms::JobResult run;
    if (s.job.take_result(run)) {
      s.notice = m3::roms::import_notice(run);
      made_sets = !run.made.empty();
    }
  }
  // The flag waits, over many frames if need be, until no import runs: a scan without restart is
  // refused during a run, and clearing the flag then would lose the request.
  if (s.rescan_pending && !s.job.running.load()) {
    s.rescan_pending = false;
    scan_for_zips(s);
  }
  ui::Menu::RomsState& roms = s.menu->roms;
  // Kept in a local for the whole loop because entry points into it.
  const std::vector<m3::roms::SetStatus> catalogue = s.job.sets();
  roms.rows.clear();
  for (const std::string& set : m3::roms::known_sets()) {
    const m3::roms::SetStatus* entry = nullptr;
    for (const m3::roms::SetStatus& c : catalogue)
      if (c.name == set) entry = &c;
    // Asked of data_root rather than of the job, so sets made in an earlier session count. entry
    // stays null for a set the job does not list.
    const bool made = m3::roms::set_ready(s.data_root, set);
    ui::Menu::Row row;
    row.title = m3::roms::row_title(set);
    row.status = m3::roms::row_status(set, made, entry);
    row.state = made ? 1 : 0;
    roms.rows.push_back(row);
  }
  const bool copying = s.copier.running.load() != 0;
  const bool importing = s.job.running.load() != 0;
  roms.busy = copying || importing;
  if (copying)
    roms.message = "Copying the zips from the phone\xE2\x80\xA6 " + std::to_string(s.copier.mb_copied.load()) + " MB";
  else if (importing) roms.message = s.job.status_line();
  else roms.message = s.notice;
  return made_sets;
}

GameChoice choose_game(const std::string& data_root, const ui::Settings& settings, int forced_course,
                       ui::Preparer* preparer) {
  GameChoice c;
  for (const char* set : {"dayto2pe", "scudplus", "daytona2"})
    if (m3::roms::set_ready(data_root, set)) c.made.push_back(set);
  bool game_made = false;
  for (const std::string& m : c.made) game_made = game_made || m == settings.game;
  // With dayto2pe and scudplus made and "daytona2" in the settings, the priority is "dayto2pe",
  // the first made.
  c.priority = game_made ? settings.game : c.made.empty() ? "" : c.made.front();
  bool scud_made = false;
  for (const std::string& m : c.made) scud_made = scud_made || m == "scudplus";
  c.course_pictures = forced_course < 0 && settings.scud_courses && scud_made;
  if (preparer) {
    {
      // The priority is in place before add asks for the jobs.
      std::lock_guard<std::mutex> lock(preparer->mutex);
      preparer->priority_set = c.priority;
    }
    preparer->add(c.made, c.course_pictures);
  }
  return c;
}

int forced_scud_course() {
  // The digit test comes first because atoi gives 0 for text without a number, and 0 counts as a
  // forced course.
  const char* v = app_switches().scud_course;
  return v && *v >= '0' && *v <= '9' ? std::atoi(v) : -1;
}

bool combined_mode_on(const std::string& data_root, const ui::Settings& settings, int forced_course) {
  // The same three conditions as course_pictures in choose_game; change them together.
  return forced_course < 0 && settings.scud_courses && m3::roms::set_ready(data_root, "scudplus");
}

std::string preparer_status_text(const std::vector<ui::Preparer::Row>& rows) {
  size_t finished = 0;
  for (const ui::Preparer::Row& r : rows) finished += r.finished;
  // No rows at all also counts as finished. With 1 of 3 finished the text ends in "1 of 3 made".
  if (finished == rows.size()) return "";
  return "Preparing in the background: " + std::to_string(finished) + " of " + std::to_string(rows.size()) + " made";
}

void preparer_status_line(RomImportState& s, double now) {
  static const bool ask = app_switches().ui_ask;
  ui::Menu& menu = *s.menu;
  ui::Preparer* p = s.preparer;
  std::vector<ui::Preparer::Row> rows;
  if (p) rows = p->jobs();
  menu.preparing.prepare_rows.clear();
  for (const ui::Preparer::Row& r : rows) {
    ui::Menu::Row row;
    row.title = r.title;
    row.status = r.status;
    row.state = r.finished ? 1 : 0;
    menu.preparing.prepare_rows.push_back(row);
  }
  menu.preparing.prepare_progress = p ? p->progress() : 1.0f;
  menu.preparing.first_run_sets = p ? p->pending_logo_sets() : std::vector<std::string>();
  menu.preparing.first_run_progress = p ? p->logo_state(menu.game) : 0.0f;
  menu.status_line = preparer_status_text(rows);
  // Derived from the text, so preparer_status_text must stay empty exactly when nothing is left to
  // make.
  menu.preparing.all_made = menu.status_line.empty();
  // A clock that ran back (another screen's) refreshes too.
  if (now - s.status_refreshed >= 1 || now < s.status_refreshed) {
    // set_ready tests files, hence the limit of once a second. status_refreshed starts at -1, so a
    // first call at time 0 already refreshes.
    s.status_refreshed = now;
    menu.scud_dialog.ask_scud =
        m3::roms::set_ready(s.data_root, "scudplus") && (ask || (p && p->scud_courses_pending()));
    menu.scud_dialog.scud_minutes = ui::scud_scenery_minutes(m3::SceneryPacks::maker_count());
  }
}

std::vector<ui::Menu::Game> made_games(const std::string& data_root) {
  std::vector<ui::Menu::Game> games;
  // Leaves out daytona2, which choose_game does accept as a made set.
  for (const char* set : {"dayto2pe", "scudplus"})
    if (m3::roms::set_ready(data_root, set)) {
      const m3::GameProfile* g = m3::find_game(set);
      games.push_back({set, std::string(g ? g->title : set)});
    }
  return games;
}
