// bench_state_dump [ROUNDS] [FOLDER]
//  1. dump_state on the picture thread with 600 samples, a settings.ini and a 200-line slow log:
//     its time as a share of the arcade's frame period (goal: at most 0.25);
//  2. the busy synthetic set (no idle loop), interpreter, headless: frames a second during a
//     dump span (ram.bin, trace, profile, game.txt) over those of the same frames without
//     (goal: at least 0.9).
// Both on the working thread's CPU time, wall time beside it. FOLDER (default: a temporary
// folder) receives the save folder and the set.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/rig/dump_state.h"
#include "bench_time.h"
#include "app/game/game_stats.h"
#include "board/model3.h"
#include "synthetic_set/synthetic_set.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Keeps the dumps' own stdout lines out of the figures.
struct QuietStdout {
  int saved = -1;
  QuietStdout() {
    std::fflush(stdout);
    saved = ::dup(1);
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, 1);
      ::close(null);
    }
  }
  ~QuietStdout() {
    std::fflush(stdout);
    if (saved >= 0) {
      ::dup2(saved, 1);
      ::close(saved);
    }
  }
};

void write_text(const std::string& path, const std::string& text) {
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

// The picture thread's part of one dump, median and largest over rounds.
void picture_part(const std::string& save, int rounds) {
  std::filesystem::create_directories(save);
  std::string settings, slow;
  for (int i = 0; i < 120; ++i) settings += "key_" + std::to_string(i) + " = some value of a setting\n";
  for (int i = 0; i < 200; ++i)
    slow += "2026-03-14 15:09:26 slow game: 300 of 300 frames late in 5.0 s; board 40.0 ms a frame (max 60.0)\n";
  write_text(save + "/settings.ini", settings);
  write_text(save + "/slow.log", slow);
  ui::StateDump history;
  int stamp = 0;
  history.set_stamp([&] { return "bench" + std::to_string(stamp++); });
  for (int i = 0; i < 700; ++i) {
    ui::StateDump::Sample s;
    s.t_s = i;
    s.board_fps = 57.5;
    s.pictures_fps = 60;
    s.frame = uint64_t(i) * 57;
    s.game_mode = 14;
    s.rss_mb = 812.4;
    s.heap_mb = 120.2;
    history.add_sample(s);
  }
  SlowLog log(save + "/log");  // its own folder: the copied slow.log stays the same size
  std::filesystem::create_directories(save + "/log");
  GameDumpRequest game;
  DumpInfo info;
  info.game_id = "dayto2pe";
  std::vector<double> times, cpu;
  {
    QuietStdout quiet;
    for (int i = 0; i < rounds; ++i) {
      bench::Timer t;
      DumpMade made = dump_state(save, history, log, game, info);
      times.push_back(t.wall());
      cpu.push_back(t.cpu());
      if (made.folder.empty()) break;
    }
  }
  std::sort(times.begin(), times.end());
  std::sort(cpu.begin(), cpu.end());
  const double period = 1.0 / m3::kFrameRate;
  std::printf(
      "dump_state, picture thread part (600 samples, %zu rounds): median %.3f ms thread CPU (largest %.3f "
      "ms), median %.3f ms wall (largest %.3f ms)\n",
      cpu.size(), cpu[cpu.size() / 2] * 1e3, cpu.back() * 1e3, times[times.size() / 2] * 1e3, times.back() * 1e3);
  std::printf(
      "  share of a frame period on thread CPU: median %.3f, largest %.3f (goal <= 0.25); wall: median %.3f, "
      "largest %.3f\n",
      cpu[cpu.size() / 2] / period, cpu.back() / period, times[times.size() / 2] / period, times.back() / period);
}

std::unique_ptr<m3::Model3> busy_board(const std::string& folder) {
  auto board = std::make_unique<m3::Model3>();
  std::string error;
  if (!board->load_roms(folder, error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    std::exit(1);
  }
  board->reset();
  board->sound_on = 0;
  for (int i = 0; i < 30; ++i) {  // past the boot
    board->run_frame();
    board->audio.clear();
  }
  return board;
}

// Two boards run the same frames of the busy set, one of them in dump spans of 288 frames, in
// alternating chunks so that the machine's load and the game's own phases fall on both alike.
void span_cost(const std::string& root, const std::string& save, int rounds) {
  synth::Variant v = synth::step21();
  v.busy = true;
  const std::string folder = root + "/busy/dayto2pe";
  std::string error;
  if (!synth::write_data_folder(folder, v, error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    std::exit(1);
  }
  auto plain = busy_board(folder), dumped = busy_board(folder);
  GameShared shared;
  SlowLog log(save);
  GameDumpRequest request;
  SceneHandOver scenes;
  GameStatistics stats(shared.stats, log, request, &scenes, shared.frame_period);
  Clock::time_point origin = Clock::now();
  double plain_seconds = 0, dumped_seconds = 0, plain_wall = 0, dumped_wall = 0;
  uint64_t frames = 0;
  constexpr int kChunk = 24;
  {
    QuietStdout quiet;  // the dumps' own lines
    for (int r = 0; r < rounds; ++r) {
      std::string f = save + "/span" + std::to_string(r);
      std::filesystem::create_directories(f);
      request.ask(f);
      for (uint64_t done = 0; done < GameStatistics::kSpanFrames; done += kChunk) {
        bench::Timer t;
        for (int i = 0; i < kChunk; ++i) {
          plain->run_frame();
          plain->audio.clear();
        }
        plain_seconds += t.cpu();
        plain_wall += t.wall();
        t.restart();
        for (int i = 0; i < kChunk; ++i) {
          double a = seconds_since(origin);
          dumped->run_frame();
          dumped->audio.clear();
          double b = seconds_since(origin);
          stats.after_frame(*dumped, FrameTiming{}, {b - a, 0, b}, GameState{});
        }
        dumped_seconds += t.cpu();
        dumped_wall += t.wall();
        frames += kChunk;
      }
    }
  }
  const double with = double(frames) / dumped_seconds, without = double(frames) / plain_seconds;
  std::printf(
      "busy synthetic set, interpreter: %.1f frames/s on thread CPU in dump spans, %.1f without (%llu frames "
      "each); wall: %.1f and %.1f\n",
      with, without, (unsigned long long)frames, double(frames) / dumped_wall, double(frames) / plain_wall);
  std::printf("  in a span over without: %.3f on thread CPU (goal >= 0.9), %.3f wall\n", with / without,
              plain_wall / dumped_wall);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  if (rounds < 1) rounds = 1;
  namespace fs = std::filesystem;
  std::string root = argc > 2 ? argv[2] : (fs::temp_directory_path() / "bench_state_dump").string();
  fs::remove_all(root);
  std::printf("state dump: the picture thread's part and the game's part (%d rounds)\n", rounds);
  picture_part(root + "/save", 10 * rounds);
  span_cost(root, root + "/spans", rounds);
  fs::remove_all(root);
  return 0;
}
