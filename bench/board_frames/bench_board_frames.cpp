// bench_board_frames [FRAMES] [FOLDER]
// Runs the synthetic set (tools/synthetic_set) headless and unthrottled with the interpreter:
//  1. idle game: the program waits for each vertical blank in a poll loop (skippers on);
//  2. the same frames with both loop skippers off, which shows what they save;
//  3. busy game: the program never idles, the worst case for the interpreter;
//  4. the idle game with sound on the sound thread.
// Real time is 57.524 frames a second. FOLDER (default: a temporary folder) receives the sets.
// Rates are on the game thread's CPU time (wall beside it); goal: the busy game at 5x real time
// or more.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_time.h"
#include "board/model3.h"
#include "synthetic_set/synthetic_set.h"

namespace {

struct Result {
  double seconds = 0, cpu = 0;
  uint64_t cycles = 0;
  double sound_busy = 0, sound_wait = 0;
};

Result run(const std::string& folder, int frames, bool skip, bool sound) {
  auto b = std::make_unique<m3::Model3>();
  std::string error;
  if (!b->load_roms(folder, error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    std::exit(1);
  }
  b->reset();
  b->sound_on = sound;
  b->cpu.delay_skip = b->cpu.poll_skip = skip;
  b->run_frame();  // boot frame, not timed
  uint64_t c0 = b->cpu.cycles;
  bench::Timer t;
  for (int i = 0; i < frames; ++i) {
    b->run_frame();
    b->audio.clear();
  }
  Result r;
  r.seconds = t.wall();
  r.cpu = t.cpu();
  r.cycles = b->cpu.cycles - c0;
  r.sound_busy = b->worker_busy_seconds;
  r.sound_wait = b->worker_wait_seconds;
  if (b->read32(SYNTH_STATE + SYNTH_S_FRAMES) < uint32_t(frames)) {
    std::fprintf(stderr, "bench: the synthetic program did not keep up\n");
    std::exit(1);
  }
  return r;
}

void print(const char* what, int frames, const Result& r) {
  std::printf("%-34s %8.1f frames/s (%6.1fx real time)  %8.1f guest MIPS  %7.3f s thread CPU, %7.3f s wall\n", what,
              frames / r.cpu, frames / r.cpu / m3::Model3::kFrameRate, double(r.cycles) / r.cpu / 1e6, r.cpu,
              r.seconds);
}

}  // namespace

int main(int argc, char** argv) {
  int frames = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (frames < 1) frames = 1;
  namespace fs = std::filesystem;
  std::string root = argc > 2 ? argv[2] : (fs::temp_directory_path() / "bench_board_frames").string();
  std::string idle = root + "/idle/dayto2pe", busy = root + "/busy/dayto2pe", error;
  synth::Variant v = synth::step21();
  bool ok = synth::write_data_folder(idle, v, error);
  v.busy = true;
  ok = ok && synth::write_data_folder(busy, v, error);
  if (!ok) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return 1;
  }
  std::printf("board frames: synthetic set, step 2.1 at 166 MHz, %d frames, interpreter\n", frames);
  Result on = run(idle, frames, true, false);
  print("idle game, skippers on", frames, on);
  int off_frames = frames / 4 > 0 ? frames / 4 : 1;
  Result off = run(idle, off_frames, false, false);
  print("idle game, skippers off", off_frames, off);
  double per_frame_on = on.cpu / frames, per_frame_off = off.cpu / off_frames;
  std::printf("loop skippers: %.1fx faster; about %.1f%% of the guest's cycles were skipped, not run\n",
              per_frame_off / per_frame_on, 100.0 * (1.0 - per_frame_on / per_frame_off));
  Result worst = run(busy, off_frames, true, false);
  print("busy game (no idle loop)", off_frames, worst);
  Result sound = run(idle, frames, true, true);
  print("idle game, sound thread", frames, sound);
  std::printf("sound thread: %.3f s mixing, %.3f s waited for by the board\n", sound.sound_busy, sound.sound_wait);
  fs::remove_all(root);
  return 0;
}
