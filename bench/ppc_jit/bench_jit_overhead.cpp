// bench_jit_overhead [GUEST_DIR]
// What having a recompiler costs where it does not compile: the shared PowerPC workload
// interpreted with a recompiler attached whose hot threshold is never reached, against the
// plain interpreter (goal on thread CPU time: at most 1.10); the time to make and destroy a rec::Jit for the board's memory; and the
// resident memory a recompiler adds to a headless board running the synthetic set (each board
// in its own child process, so that freed memory of one run cannot hide in the next).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_time.h"
#include "board/model3.h"
#include "board/switches.h"
#include "plat/env.h"
#include "plat/system.h"
#include "ppc/bare_program.h"
#include "rec/jit.h"
#include "synthetic_set/synthetic_set.h"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Range {
  double lo = 1e300, hi = 0;
  void add(double v) { lo = std::min(lo, v), hi = std::max(hi, v); }
};

// Wall and thread CPU seconds for the first `cycles` guest instructions of the workload.
bench::Span run_workload(const ppc::BareProgram& prog, uint64_t cycles, bool attach) {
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
  bench::Timer t;
  ppc::run_bare_program(*cpu, *bus, prog, cycles);
  bench::Span s = bench::Span::of(t);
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
  plat::env_put(m3::kNoJitCacheSwitch, "1");
  std::string dir = argc > 1 ? argv[1] : BENCH_GUEST_DIR;
  ppc::BareProgram prog;
  std::string err;
  if (!ppc::load_bare_program(dir, prog, err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }

  // Interpreted with and without an idle recompiler, in pairs; medians of the times and of
  // the pairs' ratios.
  const uint64_t cycles = 300000000;
  std::vector<double> plain_cpu, idle_cpu, plain_wall, idle_wall, ratio_cpu, ratio_wall;
  for (int k = 0; k < 7; ++k) {
    bench::Span p = run_workload(prog, cycles, false), i = run_workload(prog, cycles, true);
    plain_cpu.push_back(p.cpu), idle_cpu.push_back(i.cpu), plain_wall.push_back(p.wall), idle_wall.push_back(i.wall);
    ratio_cpu.push_back(i.cpu / p.cpu), ratio_wall.push_back(i.wall / p.wall);
  }
  std::printf(
      "PowerPC workload, %llu instructions: plain interpreter %.3f s thread CPU (%.3f s wall), with an "
      "idle recompiler %.3f s thread CPU (%.3f s wall)\n",
      (unsigned long long)cycles, median(plain_cpu), median(plain_wall), median(idle_cpu), median(idle_wall));
  std::printf(
      "interpreter with a recompiler that never compiles / plain interpreter: %.2f thread CPU (goal at most "
      "1.10), %.2f wall\n",
      median(ratio_cpu), median(ratio_wall));

  // Making and destroying a recompiler for the board's RAM.
  Range make, destroy, make_cpu, destroy_cpu;
  for (int k = 0; k < 5; ++k) {
    auto bus = std::make_unique<ppc::RamBus>(m3::Model3::kRamSize);
    auto cpu = std::make_unique<ppc::Cpu>();
    cpu->bus = bus.get();
    bench::Timer t;
    auto jit = std::make_unique<rec::Jit>(*cpu, bus->ram.data(), uint32_t(bus->ram.size()), "",
                                          rec::CodeWindow{m3::kProgramRomBase});
    make.add(t.wall() * 1000), make_cpu.add(t.cpu() * 1000);
    t.restart();
    jit.reset();
    destroy.add(t.wall() * 1000), destroy_cpu.add(t.cpu() * 1000);
  }
  std::printf(
      "making a rec::Jit: %.1f-%.1f ms wall (%.1f-%.1f ms thread CPU), destroying it: %.1f-%.1f ms wall "
      "(%.1f-%.1f ms thread CPU)\n",
      make.lo, make.hi, make_cpu.lo, make_cpu.hi, destroy.lo, destroy.hi, destroy_cpu.lo, destroy_cpu.hi);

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
    std::printf(
        "%s synthetic set, 200 frames: resident %.1f MiB interpreted, %.1f MiB recompiled: the recompiler "
        "adds %.1f MiB\n",
        kind, without / 1048576.0, with / 1048576.0, (with - without) / 1048576.0);
  }
  fs::remove_all(root);
  return 0;
}
