// bench_jit_overhead [GUEST_DIR]
// What having a recompiler costs where it does not compile: the shared PowerPC workload
// interpreted with a recompiler attached whose hot threshold is never reached, against the
// plain interpreter; the time to make and destroy a rec::Jit for the board's memory; and the
// resident memory a recompiler adds to a headless board running the synthetic set (each board
// in its own child process, so that freed memory of one run cannot hide in the next).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "board/model3.h"
#include "plat/env.h"
#include "plat/system.h"
#include "ppc/bare_program.h"
#include "rec/jit.h"
#include "synthetic_set/synthetic_set.h"

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

struct Range {
  double lo = 1e300, hi = 0;
  void add(double v) { lo = std::min(lo, v), hi = std::max(hi, v); }
};

// Seconds for the first `cycles` guest instructions of the workload.
double run_workload(const ppc::BareProgram& prog, uint64_t cycles, bool attach) {
  auto bus = std::make_unique<ppc::RamBus>();
  auto cpu = std::make_unique<ppc::Cpu>();
  cpu->bus = bus.get();
  std::unique_ptr<rec::Jit> jit;
  if (attach) {
    jit = std::make_unique<rec::Jit>(*cpu, bus->ram.data(), uint32_t(bus->ram.size()), "");
    if (!jit->attached()) {
      std::fprintf(stderr, "bench: the recompiler does not work here\n");
      std::exit(1);
    }
    cpu->hot_threshold = 0xFFFFFFFF;
  }
  auto t0 = Clock::now();
  ppc::run_bare_program(*cpu, *bus, prog, cycles);
  double s = since(t0);
  if (jit && jit->asked) {
    std::fprintf(stderr, "bench: the idle recompiler compiled\n");
    std::exit(1);
  }
  return s;
}

// Resident bytes of a board after `frames` frames of the synthetic set, measured in a child.
int64_t board_resident(const std::string& folder, int frames, bool jit) {
  int fd[2];
  if (pipe(fd) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    int64_t rss = -1;
    auto b = std::make_unique<m3::Model3>();
    std::string error;
    if (b->load_roms(folder, error)) {
      b->reset();
      b->sound_on = 0;
      if (jit) b->start_jit();
      for (int i = 0; i < frames; ++i) {
        b->run_frame();
        b->audio.clear();
        if (b->jit && i == frames / 2) b->jit->wait_idle();
      }
      rss = plat::process_memory().resident;
    }
    if (write(fd[1], &rss, sizeof rss) != sizeof rss) _exit(1);
    _exit(0);
  }
  close(fd[1]);
  int64_t rss = -1;
  if (pid < 0 || read(fd[0], &rss, sizeof rss) != sizeof rss) rss = -1;
  close(fd[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return rss;
}

}  // namespace

int main(int argc, char** argv) {
  plat::env_put("M3_NO_JIT_CACHE", "1");
  std::string dir = argc > 1 ? argv[1] : BENCH_GUEST_DIR;
  ppc::BareProgram prog;
  std::string err;
  if (!ppc::load_bare_program(dir, prog, err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }

  // Interpreted with and without an idle recompiler, alternating; the best of each.
  const uint64_t cycles = 300000000;
  double plain = 1e300, idle = 1e300;
  for (int k = 0; k < 5; ++k) {
    plain = std::min(plain, run_workload(prog, cycles, false));
    idle = std::min(idle, run_workload(prog, cycles, true));
  }
  std::printf("shared workload, %llu instructions: plain interpreter %.3f s, with an idle recompiler %.3f s\n",
              (unsigned long long)cycles, plain, idle);
  std::printf("interpreter with a recompiler that never compiles / plain interpreter: %.2f\n", idle / plain);

  // Making and destroying a recompiler for the board's RAM.
  Range make, destroy;
  for (int k = 0; k < 5; ++k) {
    auto bus = std::make_unique<ppc::RamBus>(m3::Model3::kRamSize);
    auto cpu = std::make_unique<ppc::Cpu>();
    cpu->bus = bus.get();
    auto t0 = Clock::now();
    auto jit = std::make_unique<rec::Jit>(*cpu, bus->ram.data(), uint32_t(bus->ram.size()), "");
    make.add(since(t0) * 1000);
    auto t1 = Clock::now();
    jit.reset();
    destroy.add(since(t1) * 1000);
  }
  std::printf("making a rec::Jit: %.1f-%.1f ms, destroying it: %.1f-%.1f ms\n", make.lo, make.hi, destroy.lo,
              destroy.hi);

  // Resident memory a recompiler adds to a board running the synthetic set.
  namespace fs = std::filesystem;
  std::string root = (fs::temp_directory_path() / ("bench_jit_overhead_" + std::to_string(getpid()))).string();
  synth::Variant v = synth::step21();
  bool ok = synth::write_data_folder(root + "/idle/dayto2pe", v, err);
  v.busy = true;
  ok = ok && synth::write_data_folder(root + "/busy/dayto2pe", v, err);
  if (!ok) {
    std::fprintf(stderr, "bench: %s\n", err.c_str());
    return 1;
  }
  for (const char* kind : {"idle", "busy"}) {
    int64_t without = board_resident(root + "/" + kind + "/dayto2pe", 200, false);
    int64_t with = board_resident(root + "/" + kind + "/dayto2pe", 200, true);
    std::printf("%s synthetic set, 200 frames: resident %.1f MiB interpreted, %.1f MiB recompiled: the recompiler "
                "adds %.1f MiB\n",
                kind, without / 1048576.0, with / 1048576.0, (with - without) / 1048576.0);
  }
  fs::remove_all(root);
  return 0;
}
