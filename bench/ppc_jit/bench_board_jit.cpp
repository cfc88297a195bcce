// bench_board_jit [FRAMES] [FOLDER] [CASE] [MODE]   (CASE: idle, idle-noskip, busy, busy-sound or
// calls, all by default; MODE: interpreted or recompiled, both by default). Each figure is the best
// of three runs. The synthetic set (tools/synthetic_set) headless and unthrottled, interpreted and
// with the recompiler: frames a second, against real time (57.524 frames a second), idle (also
// with the loop skippers off), busy (also with sound on its thread, as the program runs it) and
// busy with call-heavy work (1,024 small functions called through a table, and a call tree). Figures
// are on the board thread's CPU time (wall beside them); goal: the busy game recompiled at 5x
// real time or more.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_switches.h"
#include "bench_time.h"
#include "board/model3.h"
#include "board/switches.h"
#include "plat/env.h"
#include "rec/jit.h"
#include "synthetic_set/synthetic_set.h"

namespace {

bench::Span run(const std::string& folder, int frames, bool jit, bool skippers, bool sound, uint64_t& cycles) {
  auto b = std::make_unique<m3::Model3>();
  std::string error;
  if (!b->load_roms(folder, error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    std::exit(1);
  }
  b->reset();
  b->sound_on = sound;
  if (!skippers) b->cpu.delay_skip = b->cpu.poll_skip = 0;
  if (jit) b->start_jit();
  // Boot and warm-up frames, not timed; with the recompiler, until 60 frames in a row ask for no
  // new block (code that runs only now and then is compiled late), so that the timed frames
  // show the running speed rather than the compiling.
  for (int i = 0, quiet = 0; i < 30 || (b->jit && quiet < 60 && i < 3000); ++i) {
    uint64_t asked = b->jit ? b->jit->asked : 0;
    b->run_frame();
    b->audio.clear();
    if (b->jit) {
      b->jit->wait_idle();
      quiet = b->jit->asked == asked ? quiet + 1 : 0;
    }
  }
  uint64_t c0 = b->cpu.cycles;
  uint64_t asked0 = b->jit ? b->jit->asked : 0;
  bench::Timer t;
  for (int i = 0; i < frames; ++i) {
    b->run_frame();
    b->audio.clear();
  }
  const bench::Span s = bench::Span::of(t);
  cycles = b->cpu.cycles - c0;
  if (b->jit && bench::bench_switches().jit_counts)
    std::fprintf(stderr, "  asked %llu (%llu in the timed frames), installed %llu, dropped %llu, invalidations %llu\n",
                 (unsigned long long)b->jit->asked, (unsigned long long)(b->jit->asked - asked0),
                 (unsigned long long)b->jit->ready, (unsigned long long)b->jit->dropped,
                 (unsigned long long)b->jit->invalidations);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  plat::env_put(m3::kNoJitCacheSwitch, "1");
  int frames = argc > 1 ? std::atoi(argv[1]) : 1000;
  if (frames < 1) frames = 1;
  namespace fs = std::filesystem;
  std::string root = argc > 2 && argv[2][0] ? argv[2] : (fs::temp_directory_path() / "bench_board_jit").string();
  std::string error;
  synth::Variant v = synth::step21();
  bool ok = synth::write_data_folder(root + "/idle/dayto2pe", v, error);
  v.busy = true;
  ok = ok && synth::write_data_folder(root + "/busy/dayto2pe", v, error);
  v.calls = true;
  ok = ok && synth::write_data_folder(root + "/calls/dayto2pe", v, error);
  if (!ok) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return 1;
  }
  std::printf("board frames: synthetic set, step 2.1 at 166 MHz, %d frames, sound off\n", frames);
  struct Case {
    const char* kind;
    bool skippers;
    bool sound = false;
  } cases[] = {{"idle", true}, {"idle", false}, {"busy", true}, {"busy", true, true}, {"calls", true}};
  const std::string only = argc > 3 ? argv[3] : "";
  const std::string mode = argc > 4 ? argv[4] : "";
  for (const Case& c : cases) {
    if (!only.empty() && only != std::string(c.kind) + (c.skippers ? "" : "-noskip") + (c.sound ? "-sound" : ""))
      continue;
    const char* what = c.sound ? " (sound on)" : c.skippers ? "" : " (loop skippers off)";
    if (!std::strcmp(c.kind, "calls")) what = " (busy, call-heavy)";
    // The two modes take turns, so that a change in the machine's load falls on both.
    bench::Span best[2] = {{1e300, 1e300}, {1e300, 1e300}};
    uint64_t cycles[2] = {};
    for (int k = 0; k < 3; ++k)
      for (bool jit : {false, true}) {
        if (mode == (jit ? "interpreted" : "recompiled")) continue;
        const bench::Span s = run(root + "/" + c.kind + "/dayto2pe", frames, jit, c.skippers, c.sound, cycles[jit]);
        best[jit].cpu = std::min(best[jit].cpu, s.cpu);
        best[jit].wall = std::min(best[jit].wall, s.wall);
      }
    for (bool jit : {false, true}) {
      if (mode == (jit ? "interpreted" : "recompiled")) continue;
      double s = best[jit].cpu;
      std::printf(
          "%s game%s, %-12s %8.1f frames/s on thread CPU (%6.1fx real time)  %8.1f guest MIPS  (%8.1f "
          "frames/s wall)\n",
          c.kind, what, jit ? "recompiled:" : "interpreted:", frames / s, frames / s / m3::Model3::kFrameRate,
          double(cycles[jit]) / s / 1e6, frames / best[jit].wall);
    }
    if (mode.empty())
      std::printf("%s game%s, recompiled / interpreted frames per second: %.2f on thread CPU, %.2f wall\n", c.kind,
                  what, best[0].cpu / best[1].cpu, best[0].wall / best[1].wall);
  }
  fs::remove_all(root);
  return 0;
}
