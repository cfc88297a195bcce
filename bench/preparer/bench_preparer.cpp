// Prints, on the synthetic set's title personas (recompiled, sound off):
//   "title run <set> <idle|busy>: N frames/s, X.Xx real time" (busy: the program works between
//   vertical blanks, the worst case), the course pictures' run alike, three title runs at once
//   against one alone, and three beside a board paced at real time with that board's late
//   frames against the same board alone;
// then the milliseconds and MB/s of encode_png (stored blocks) for a 1488 x 1152 RGBA logo and
// a 496 x 384 RGB course picture beside zlib's compress2 at level 6 on the same raw bytes, and
// the milliseconds of reading a title.scene back.
// BENCH_PREPARER_ROUNDS sets the rounds per picture (default 20); BENCH_PREPARER_RUNS=0 leaves
// the board runs out.
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "board/model3.h"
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
  for (int r = 0; r < rounds; ++r) {
    double t0 = now_ms();
    png_bytes = ui::encode_png(px.data(), w, h, alpha).size();
    double t1 = now_ms();
    z_bytes = uLongf(z.size());
    compress2(z.data(), &z_bytes, raw.data(), uLong(raw.size()), 6);
    double t2 = now_ms();
    best_png = std::min(best_png, t1 - t0);
    best_z = std::min(best_z, t2 - t1);
  }
  const double mb = double(raw.size()) / 1e6;
  std::printf("write_png %s %dx%d: %.2f ms (%.0f MB/s, %zu bytes); zlib level 6: %.2f ms (%lu bytes); %.1fx faster\n",
              name, w, h, best_png, mb / (best_png / 1000), png_bytes, best_z, (unsigned long)z_bytes,
              best_z / best_png);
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

// Frames a second of one title run (the settling frames counted).
double title_run(const std::string& folder, ui::LogoSource* keep = nullptr) {
  ui::LogoSource source;
  std::string error;
  uint64_t frames = 0;
  const double t0 = now_s();
  ui::run_to_title(folder, source, error, nullptr, [&](uint64_t, uint64_t) { ++frames; });
  const double t = now_s() - t0;
  if (keep) *keep = std::move(source);
  return double(frames + m3::Model3::kSettleFrames) / t;
}

void print_run(const char* what, const char* set, const char* load, double fps) {
  std::printf("%s %s %s: %.0f frames/s, %.1fx real time\n", what, set, load, fps, fps / m3::kFrameRate);
}

// A board paced at real time, as the player's game runs: frames started more than two frame
// times after they were due count as late, as the game thread counts them. Runs until stop, or
// for `frames` frames when stop is null.
struct Paced {
  uint64_t frames = 0, late = 0;
};
Paced paced_board(m3::Model3& board, const std::atomic<bool>* stop, uint64_t frames) {
  const double period = 1.0 / m3::kFrameRate;
  Paced p;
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
  return p;
}

// Three title runs at once beside a paced board: their pace against one alone, and the board's
// late frames against the same board paced alone for as long.
void beside_a_paced_board(const std::string& root, const std::string& folder, double alone) {
  const std::string game = root + "/paced/dayto2pe";
  std::string error;
  if (!synth::write_data_folder(game, synth::step21(), error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return;
  }
  auto board = std::make_unique<m3::Model3>();
  if (!board->load_roms(game, error) || !ui::start_single_cabinet(*board, game, error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return;
  }
  std::atomic<bool> stop{false};
  Paced beside;
  std::thread paced([&] { beside = paced_board(*board, &stop, 0); });
  double at_once[3] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) threads.emplace_back([&, i] { at_once[i] = title_run(folder); });
  for (auto& t : threads) t.join();
  stop.store(true);
  paced.join();
  const Paced by_itself = paced_board(*board, nullptr, beside.frames);
  const double slowest = std::min({at_once[0], at_once[1], at_once[2]});
  std::printf(
      "three title runs beside a board paced at real time, busy: slowest %.0f frames/s, %.2f of one alone; the "
      "board's late frames: %llu of %llu (alone: %llu of %llu)\n",
      slowest, slowest / alone, (unsigned long long)beside.late, (unsigned long long)beside.frames,
      (unsigned long long)by_itself.late, (unsigned long long)by_itself.frames);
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
    const double t0 = now_s();
    const bool ok = ui::capture_course_pictures(folder, pictures, error);
    print_run("course pictures", "scudplus", busy ? "busy" : "idle", 2200 / (now_s() - t0));
    if (!ok) std::printf("course pictures: %s\n", error.c_str());
  }
  const std::string folder = make_set(root, "dayto2pe", true);
  const double alone = title_run(folder);
  double at_once[3] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) threads.emplace_back([&, i] { at_once[i] = title_run(folder); });
  for (auto& t : threads) t.join();
  const double slowest = std::min({at_once[0], at_once[1], at_once[2]});
  std::printf("three title runs at once, busy: slowest %.0f frames/s, %.2f of one alone (%.0f)\n", slowest,
              slowest / alone, alone);
  beside_a_paced_board(root, folder, alone);
}

void title_scene_read(const std::string& root, const ui::LogoSource& title) {
  if (!title.title_scene) return;
  const std::string path = root + "/title.scene";
  std::string error;
  if (!ui::write_title_scene(path, *title.title_scene, title.title_sheet0, title.title_sheet1, error)) {
    std::printf("title.scene: %s\n", error.c_str());
    return;
  }
  double best = 1e30;
  for (int i = 0; i < 5; ++i) {
    m3::Scene scene;
    std::vector<uint16_t> s0, s1;
    const double t0 = now_ms();
    ui::read_title_scene(path, scene, s0, s1);
    best = std::min(best, now_ms() - t0);
  }
  std::printf("title.scene read: %.1f ms (%ju bytes)\n", best, std::uintmax_t(std::filesystem::file_size(path)));
}

}  // namespace

int main() {
  const char* env = std::getenv("BENCH_PREPARER_ROUNDS");
  const int rounds = env ? std::max(1, std::atoi(env)) : 20;
  const char* runs = std::getenv("BENCH_PREPARER_RUNS");
  const std::string root = std::filesystem::temp_directory_path().string() + "/bench_preparer." +
                           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  ui::LogoSource title;
  if (!runs || std::atoi(runs) != 0) board_runs(root, title);
  run("logo", 1488, 1152, true, rounds);
  run("course picture", 496, 384, false, rounds);
  title_scene_read(root, title);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
