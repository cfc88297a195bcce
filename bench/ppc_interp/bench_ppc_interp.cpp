// Runs the shared PowerPC workload on the interpreter and prints guest instructions, wall and
// thread CPU seconds and guest MIPS. --repeat N runs N rounds and reports medians.
// --native-idle: each round also runs it with a recompiler stand-in attached that never
// compiles, which times the run loop's block bookkeeping (goal: at most 1.10 the plain
// interpreter's thread CPU time). --qemu: each round also runs guest.elf under qemu-ppc
// (goal: the interpreter at most 1.0 qemu's CPU time). Ratios are medians of the rounds' pairs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_time.h"
#include "ppc/bare_program.h"

namespace {

struct IdleNative : ppc::NativeCode {
  void request(uint32_t, ppc::BlockEntry& e) override { e.state = ppc::BlockEntry::Queued; }
  void install_ready() override {}
  void invalidate(uint32_t, uint32_t) override {}
  uint32_t check_block(ppc::Cpu&, ppc::BlockEntry&, uint32_t) override { return 0; }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Series {
  std::vector<double> wall, cpu;
  void add(bench::Span s) {
    wall.push_back(s.wall);
    cpu.push_back(s.cpu);
  }
};

// One run of the program on a fresh processor; false when it did not reach bench_exit.
bool run_once(const ppc::BareProgram& prog, bool native_idle, ppc::BareRun& r, bench::Span& span) {
  auto bus = std::make_unique<ppc::RamBus>();
  auto cpu = std::make_unique<ppc::Cpu>();
  IdleNative idle;
  std::vector<std::unique_ptr<ppc::BlockEntry[]>> arrays;
  if (native_idle) {
    cpu->native = &idle;
    for (uint32_t page = 0; page < 0x80; ++page) {
      arrays.emplace_back(new ppc::BlockEntry[ppc::kBlockPageEntries]);
      cpu->blocks[page] = arrays.back().get();
    }
  }
  bench::Timer t;
  r = ppc::run_bare_program(*cpu, *bus, prog, 1ull << 40);
  span = bench::Span::of(t);
  return r.finished;
}

void print_series(const char* what, const Series& s, uint64_t instructions) {
  double w = median(s.wall), c = median(s.cpu);
  std::printf("%s: %.3f s wall, %.3f s thread CPU, %.1f guest MIPS on thread CPU\n", what, w, c,
              instructions / c / 1e6);
}

// Median over the rounds of a[i] / b[i].
double paired_ratio(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) r.push_back(a[i] / b[i]);
  return median(r);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = BENCH_GUEST_DIR;
  bool native_idle = false, qemu = false;
  int repeat = 1;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--native-idle")) native_idle = true;
    else if (!std::strcmp(argv[i], "--qemu")) qemu = true;
    else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
    else dir = argv[i];
  }
  ppc::BareProgram prog;
  std::string err;
  if (!ppc::load_bare_program(dir, prog, err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  std::string elf = dir + "/guest.elf";
  Series plain, idle, emu;
  ppc::BareRun r;
  for (int k = 0; k < repeat; ++k) {
    bench::Span s;
    if (!run_once(prog, false, r, s)) {
      std::fprintf(stderr, "bench: the program did not reach bench_exit\n");
      return 1;
    }
    plain.add(s);
    if (native_idle) {
      ppc::BareRun ri;
      if (!run_once(prog, true, ri, s) || ri.result != r.result) {
        std::fprintf(stderr, "bench: with the idle recompiler the program ran differently\n");
        return 1;
      }
      idle.add(s);
    }
    if (qemu) {
      // The guest exits through an sc that qemu-ppc reports as a failing status: only a
      // program that could not be started or was killed counts as not run.
      bench::ChildRun q = bench::run_child({"qemu-ppc", "-cpu", "603e", elf.c_str()});
      if (!q.exited) {
        std::fprintf(stderr, "bench: qemu-ppc did not run %s\n", elf.c_str());
        return 1;
      }
      emu.add(q.span);
    }
  }
  std::printf("guest instructions: %llu, checksum %08x (r3 %08x), %d round%s, medians\n",
              (unsigned long long)r.instructions, r.result, r.r3, repeat, repeat == 1 ? "" : "s");
  print_series("interpreter", plain, r.instructions);
  if (native_idle) {
    print_series("interpreter with an idle recompiler", idle, r.instructions);
    std::printf("idle recompiler / plain interpreter: %.2f thread CPU (goal at most 1.10), %.2f wall\n",
                paired_ratio(idle.cpu, plain.cpu), paired_ratio(idle.wall, plain.wall));
  }
  if (qemu) {
    std::printf("qemu-ppc -cpu 603e: %.3f s wall, %.3f s CPU\n", median(emu.wall), median(emu.cpu));
    std::printf("interpreter / qemu-ppc: %.2f thread CPU (goal at most 1.0), %.2f wall\n",
                paired_ratio(plain.cpu, emu.cpu), paired_ratio(plain.wall, emu.wall));
  }
  return 0;
}
