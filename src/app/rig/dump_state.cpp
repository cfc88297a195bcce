/*
 * Writes the part of a state dump that the calling thread can make at once, and passes the rest
 * on. The folder comes first, since each later step writes into it or names it. The game thread
 * gets its path through the request, and the caller gets it in the returned DumpMade, along with
 * the texts to show. The figures in info.txt come from the DumpInfo the caller filled, so they are
 * those of the key press.
 */
#include "app/rig/dump_state.h"

#include <cstdio>

#include "plat/atomic_file.h"
#include "plat/concat.h"

std::string dump_info_text(const DumpInfo& i, const std::string& stamp) {
  std::string s;
  // __DATE__ and __TIME__ tell when this source file was compiled, which a partial rebuild can
  // leave older than the rest of the program.
  m3::appendf(s, "state dump %s; the program built %s %s\n", stamp.c_str(), __DATE__, __TIME__);
  m3::appendf(s,
              "set %s, window mode %d (0 menu 1 game 2 paused 3 courses), %.1f s since start, board frame %llu, "
              "%llu frames run, %llu pictures\n",
              i.game_id.c_str(), int(i.window_mode), i.seconds_since_start, (unsigned long long)i.board_frame,
              (unsigned long long)i.frames_run, (unsigned long long)i.pictures_drawn);
  m3::appendf(s,
              "GPU %s; window %dx%d (%dx%d pixels), drawn %dx%d, msaa %d, bloom %d, widescreen %d, fullscreen %d, "
              "smoothing %d, unthrottled %d\n",
              i.gpu.c_str(), int(i.window_w), int(i.window_h), int(i.pixel_w), int(i.pixel_h), int(i.drawn_w),
              int(i.drawn_h), int(i.msaa), int(i.bloom), int(i.widescreen), int(i.fullscreen), int(i.smooth),
              int(i.unthrottled));
  m3::appendf(s,
              "time so far: game thread board %.1f s, scene %.1f s; picture thread tile layers %.1f s, renderer %.1f "
              "s; dropped for running slow %.1f s, frames late %llu\n",
              i.board_seconds, i.scene_seconds, i.tile_seconds, i.renderer_seconds, i.seconds_dropped,
              (unsigned long long)i.frames_late);
  // Fixed text, written before the game thread is asked for its files, so a name here does not
  // prove that the file exists.
  s += "files: history.csv (the last 10 minutes, a row a second), threads.txt (3 s from the key), picture.png, "
       "game.txt and ram.bin (the game thread: 5 s of play from the key; not while paused), settings.ini, "
       "slow.log\n";
  return s;
}

DumpMade dump_state(const std::string& save_folder, ui::StateDump& history, SlowLog& log, GameDumpRequest& game,
                    const DumpInfo& info) {
  DumpMade made;
  const std::string folder = history.make_dump_folder(save_folder);
  if (folder.empty()) {
    std::printf("state dump: could not make a folder in %s/dumps\n", save_folder.c_str());
    std::fflush(stdout);
    return made;
  }
  // The files of the dump are each skipped when they cannot be written; the rest goes on.
  history.write_history(folder);
  ui::StateDump::sample_threads(folder, history.thread_seconds());
  std::string copy_error;
  plat::copy_file(save_folder + "/settings.ini", folder + "/settings.ini", copy_error);
  plat::copy_file(save_folder + "/slow.log", folder + "/slow.log", copy_error);  // before this dump's line
  const std::string stamp = ui::time_stamp_text();
  std::string error;
  const std::string info_text = dump_info_text(info, stamp);
  plat::write_file_atomic(folder + "/info.txt", info_text.data(), info_text.size(), error);
  // The request holds one folder: a second dump made before the game thread takes the first
  // replaces it, and only the later folder is served.
  game.ask(folder);
  log.add(stamp + " state dump (F10): " + folder);
  made.folder = folder;
  made.title = info.window_title + " - state saved: " + folder;
  made.message = "State dump: " + folder;
  // Counted from the key, not from the end of the writing: a key at 100 s gives 108.
  made.message_end = info.seconds_since_start + 8.0;
  return made;
}
