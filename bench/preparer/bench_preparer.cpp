// Prints, on the synthetic set's title personas (recompiled, sound off):
//   "title run <set> <idle|busy>: N frames/s on thread CPU (X.Xx real time), M frames/s wall"
//   (busy: the program works between vertical blanks, the worst case), the course pictures' run
//   alike, three title runs at once against one alone, three beside a board paced at real time
//   with that board's late frames against the same board alone, and on four processors the busy
//   board paced at real time beside eight title runs at the game's priority and as background
//   threads (late frames and the board thread's CPU time a frame);
// then the milliseconds and MB/s of encode_png (stored blocks) for a 1488 x 1152 RGBA logo and
// a 496 x 384 RGB course picture beside zlib's compress2 at level 6 on the same raw bytes, and
// the milliseconds of reading a title.scene back.
// BENCH_PREPARER_ROUNDS sets the rounds per picture (default 20); BENCH_PREPARER_RUNS=0 leaves
// the board runs out; --four-processors runs only the four-processor comparison.
#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_time.h"
#include "board/model3.h"
#include "plat/system.h"
#include "prep/course_pictures.h"
#include "prep/title_run.h"
#include "prep/title_scene.h"
#include "synthetic_set/synthetic_set.h"
#include "ui/png.h"

namespace {

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// A picture with flat areas and edges, like a logo or a course photo, not noise.
std::vector<uint32_t> picture(int w, int h) {
  std::vector<uint32_t> px(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t band = uint32_t((x / 37 + y / 23) % 5) * 50;
      px[size_t(y) * w + x] = 0xFF000000u | band | uint32_t(x * 255 / w) << 8 | uint32_t(y * 255 / h) << 16;
    }
  return px;
}

void run(const char* name, int w, int h, bool alpha, int rounds) {
  const std::vector<uint32_t> px = picture(w, h);
  const int ch = alpha ? 4 : 3;
  std::vector<uint8_t> raw;
  raw.reserve(size_t(h) * (size_t(w) * ch + 1));
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < ch; ++c) raw.push_back(uint8_t(px[size_t(y) * w + x] >> (8 * c)));
  }
  double best_png = 1e30, best_z = 1e30;
  size_t png_bytes = 0;
  uLongf z_bytes = 0;
  std::vector<uint8_t> z(compressBound(uLong(raw.size())));
  double cpu_png = 1e30, cpu_z = 1e30;
  for (int r = 0; r < rounds; ++r) {
    bench::Timer t;
    png_bytes = ui::encode_png(px.data(), w, h, alpha).size();
    best_png = std::min(best_png, t.wall() * 1000), cpu_png = std::min(cpu_png, t.cpu() * 1000);
    t.restart();
    z_bytes = uLongf(z.size());
    compress2(z.data(), &z_bytes, raw.data(), uLong(raw.size()), 6);
    best_z = std::min(best_z, t.wall() * 1000), cpu_z = std::min(cpu_z, t.cpu() * 1000);
  }
  const double mb = double(raw.size()) / 1e6;
  std::printf(
      "write_png %s %dx%d: %.2f ms thread CPU, %.2f ms wall (%.0f MB/s on thread CPU, %zu bytes); zlib "
      "level 6: %.2f ms thread CPU, %.2f ms wall (%lu bytes); %.1fx faster\n",
      name, w, h, cpu_png, best_png, mb / (cpu_png / 1000), png_bytes, cpu_z, best_z, (unsigned long)z_bytes,
      cpu_z / cpu_png);
}

double now_s() { return now_ms() / 1000; }

// A persona's data folder under a fresh temporary root.
std::string make_set(const std::string& root, const char* persona, bool busy) {
  synth::Variant v;
  synth::persona_variant(persona, v);
  v.busy = busy;
  const std::string folder = root + "/" + (busy ? "busy/" : "idle/") + v.set;
  std::string error;
  if (!synth::write_data_folder(folder, v, error)) std::fprintf(stderr, "bench: %s\n", error.c_str());
  return folder;
}

// Frames a second of one title run (the settling frames counted), on wall time and on the
// running thread's CPU time.
struct Rate {
  double wall = 0, cpu = 0;
};
Rate title_run(const std::string& folder, ui::LogoSource* keep = nullptr) {
  ui::LogoSource source;
  std::string error;
  uint64_t frames = 0;
  bench::Timer t;
  ui::run_to_title(folder, source, error, nullptr, [&](uint64_t, uint64_t) { ++frames; });
  const bench::Span s = bench::Span::of(t);
  if (keep) *keep = std::move(source);
  const double n = double(frames + m3::Model3::kSettleFrames);
  return {n / s.wall, n / s.cpu};
}

// Goal: the thread-CPU figure at 10x real time or more for a title run.
void print_run(const char* what, const char* set, const char* load, Rate r) {
  std::printf("%s %s %s: %.0f frames/s on thread CPU (%.1fx real time), %.0f frames/s wall\n", what, set, load, r.cpu,
              r.cpu / m3::kFrameRate, r.wall);
}

// A board paced at real time, as the player's game runs: frames started more than two frame
// times after they were due count as late, as the game thread counts them. Runs until stop, or
// for `frames` frames when stop is null; cpu is the pacing thread's CPU time.
struct Paced {
  uint64_t frames = 0, late = 0;
  double cpu = 0;
};
Paced paced_board(m3::Model3& board, const std::atomic<bool>* stop, uint64_t frames) {
  const double period = 1.0 / m3::kFrameRate;
  Paced p;
  bench::Timer t;
  double due = now_s() - period;
  while (stop ? !stop->load() : p.frames < frames) {
    double now = now_s();
    if (due + period > now) {
      std::this_thread::sleep_for(std::chrono::duration<double>(due + period - now));
      continue;
    }
    const double behind = now - due;
    if (behind > 2 * period) ++p.late;
    if (behind > 0.25) due = now - period;
    board.run_frame();
    due += period;
    ++p.frames;
  }
  p.cpu = t.cpu();
  return p;
}

// The synthetic set on a single cabinet, recompiled, or interpreted as a board is before its
// recompiler warms up.
std::unique_ptr<m3::Model3> start_board(const std::string& root, const char* name, bool busy,
                                        bool interpreted = false) {
  const std::string game = root + "/" + name + "/dayto2pe";
  synth::Variant v = synth::step21();
  v.busy = busy;
  std::string error;
  auto board = std::make_unique<m3::Model3>();
  if (!synth::write_data_folder(game, v, error) || !board->load_roms(game, error) ||
      !ui::start_single_cabinet(*board, game, error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return nullptr;
  }
  if (interpreted) {
    auto plain = std::make_unique<m3::Model3>();
    if (!plain->load_roms(game, error)) return nullptr;
    plain->sound_on = 0;
    std::memcpy(plain->eeprom.words, board->eeprom.words, sizeof plain->eeprom.words);
    plain->reset();
    return plain;
  }
  return board;
}

// n title runs at once, each on a thread of its own (a preparer job's, named and lowered as
// one when background is set), beside a board paced at real time on the calling side.
struct Beside {
  Paced paced;
  double slowest = 0;  // frames/s of the slowest run, on its thread's CPU time
};
Beside runs_beside_a_paced_board(m3::Model3& board, const std::string& folder, int n, bool background) {
  std::atomic<bool> stop{false};
  Beside b;
  std::thread paced([&] { b.paced = paced_board(board, &stop, 0); });
  std::vector<Rate> rates(static_cast<size_t>(n));
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i)
    threads.emplace_back([&, i] {
      if (background) plat::set_background_thread("logo maker");
      rates[size_t(i)] = title_run(folder);
    });
  for (auto& t : threads) t.join();
  stop.store(true);
  paced.join();
  b.slowest = 1e30;
  for (const Rate& r : rates) b.slowest = std::min(b.slowest, r.cpu);
  return b;
}

void print_paced(const char* what, const Paced& p) {
  std::printf("  %s: %llu late of %llu frames, %.2f ms of thread CPU a frame\n", what, (unsigned long long)p.late,
              (unsigned long long)p.frames, p.frames ? p.cpu * 1000 / double(p.frames) : 0.0);
}

// Three title runs at once beside a paced board: their pace against one alone, and the board's
// late frames against the same board paced alone for as long.
void beside_a_paced_board(const std::string& root, const std::string& folder, double alone) {
  auto board = start_board(root, "paced", false);
  if (!board) return;
  const Beside b = runs_beside_a_paced_board(*board, folder, 3, false);
  const Paced by_itself = paced_board(*board, nullptr, b.paced.frames);
  std::printf(
      "three title runs beside a board paced at real time, busy: slowest %.0f frames/s on thread CPU, %.2f "
      "of one alone\n",
      b.slowest, b.slowest / alone);
  print_paced("the paced board beside them", b.paced);
  print_paced("the paced board alone", by_itself);
}

// A machine of four processors: the whole process limited to four CPUs (sched_setaffinity),
// the busy board paced at real time as the game thread (interpreted, as before its recompiler
// warms up: about half a processor), and eight title runs at once as background work (the
// preparer's jobs, a pack maker's workers), first at the game's own priority, then as
// background threads. Goal: no more late frames beside background work than alone.
void on_four_processors(const std::string& root, const std::string& folder) {
  cpu_set_t all, four;
  if (sched_getaffinity(0, sizeof all, &all) != 0 || CPU_COUNT(&all) < 4) {
    std::printf("four processors: fewer than four here, not run\n");
    return;
  }
  CPU_ZERO(&four);
  for (int c = 0, n = 0; c < CPU_SETSIZE && n < 4; ++c)
    if (CPU_ISSET(c, &all)) CPU_SET(c, &four), ++n;
  sched_setaffinity(0, sizeof four, &four);
  auto board = start_board(root, "four", true, true);
  if (board) {
    const Beside same = runs_beside_a_paced_board(*board, folder, 8, false);
    const Beside below = runs_beside_a_paced_board(*board, folder, 8, true);
    const Paced alone = paced_board(*board, nullptr, below.paced.frames);
    std::printf("four processors, busy board interpreted and paced at real time beside eight title runs:\n");
    print_paced("jobs at the game's priority", same.paced);
    print_paced("jobs as background threads", below.paced);
    print_paced("the board alone", alone);
    std::printf("  slowest job: %.0f frames/s on thread CPU at the game's priority, %.0f as background\n", same.slowest,
                below.slowest);
  }
  sched_setaffinity(0, sizeof all, &all);
}

void board_runs(const std::string& root, ui::LogoSource& title) {
  for (bool busy : {false, true})
    for (const char* set : {"dayto2pe", "scudplus", "daytona2"})
      print_run("title run", set, busy ? "busy" : "idle",
                title_run(make_set(root, set, busy), !busy && std::string(set) == "dayto2pe" ? &title : nullptr));
  for (bool busy : {false, true}) {
    const std::string folder = make_set(root, "scudplus", busy);
    ui::CoursePicture pictures[ui::kCourses];
    std::string error;
    bench::Timer t;
    const bool ok = ui::capture_course_pictures(folder, pictures, error);
    const bench::Span sp = bench::Span::of(t);
    print_run("course pictures", "scudplus", busy ? "busy" : "idle", {2200 / sp.wall, 2200 / sp.cpu});
    if (!ok) std::printf("course pictures: %s\n", error.c_str());
  }
  const std::string folder = make_set(root, "dayto2pe", true);
  const double alone = title_run(folder).cpu;
  std::vector<Rate> at_once(3);
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) threads.emplace_back([&, i] { at_once[size_t(i)] = title_run(folder); });
  for (auto& t : threads) t.join();
  const double slowest = std::min({at_once[0].cpu, at_once[1].cpu, at_once[2].cpu});
  std::printf("three title runs at once, busy: slowest %.0f frames/s on thread CPU, %.2f of one alone (%.0f)\n",
              slowest, slowest / alone, alone);
  beside_a_paced_board(root, folder, alone);
  on_four_processors(root, folder);
}

void title_scene_read(const std::string& root, const ui::LogoSource& title) {
  if (!title.title_scene) return;
  const std::string path = root + "/title.scene";
  std::string error;
  if (!ui::write_title_scene(path, *title.title_scene, title.title_sheet0, title.title_sheet1, error)) {
    std::printf("title.scene: %s\n", error.c_str());
    return;
  }
  double best = 1e30, best_cpu = 1e30;
  for (int i = 0; i < 5; ++i) {
    m3::Scene scene;
    std::vector<uint16_t> s0, s1;
    bench::Timer t;
    ui::read_title_scene(path, scene, s0, s1);
    best = std::min(best, t.wall() * 1000), best_cpu = std::min(best_cpu, t.cpu() * 1000);
  }
  std::printf("title.scene read: %.1f ms thread CPU, %.1f ms wall (%ju bytes)\n", best_cpu, best,
              std::uintmax_t(std::filesystem::file_size(path)));
}

}  // namespace

int main(int argc, char** argv) {
  const char* env = std::getenv("BENCH_PREPARER_ROUNDS");
  const int rounds = env ? std::max(1, std::atoi(env)) : 20;
  const char* runs = std::getenv("BENCH_PREPARER_RUNS");
  const std::string root = std::filesystem::temp_directory_path().string() + "/bench_preparer." +
                           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  ui::LogoSource title;
  if (argc > 1 && !std::strcmp(argv[1], "--four-processors")) {  // that comparison alone
    on_four_processors(root, make_set(root, "dayto2pe", true));
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
  }
  if (!runs || std::atoi(runs) != 0) board_runs(root, title);
  run("logo", 1488, 1152, true, rounds);
  run("course picture", 496, 384, false, rounds);
  title_scene_read(root, title);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
