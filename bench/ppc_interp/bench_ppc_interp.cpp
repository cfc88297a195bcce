// Runs the shared PowerPC workload on the interpreter and prints guest instructions,
// seconds and guest MIPS. With --native-idle a recompiler stand-in is attached that never
// compiles anything, which times the run loop's block bookkeeping on top of interpretation.
// --repeat N runs it N times and reports the fastest (the machine may be shared).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ppc/bare_program.h"

namespace {

struct IdleNative : ppc::NativeCode {
  void request(uint32_t, ppc::BlockEntry& e) override { e.state = ppc::BlockEntry::Queued; }
  void install_ready() override {}
  void invalidate(uint32_t, uint32_t) override {}
  uint32_t check_block(ppc::Cpu&, ppc::BlockEntry&, uint32_t) override { return 0; }
};

}  // namespace

int main(int argc, char** argv) {
  std::string dir = BENCH_GUEST_DIR;
  bool native_idle = false;
  int repeat = 1;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--native-idle")) native_idle = true;
    else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
    else dir = argv[i];
  }
  ppc::BareProgram prog;
  std::string err;
  if (!ppc::load_bare_program(dir, prog, err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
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
  ppc::BareRun r;
  double s = 0;
  for (int k = 0; k < repeat; ++k) {
    auto t0 = std::chrono::steady_clock::now();
    r = ppc::run_bare_program(*cpu, *bus, prog, 1ull << 40);
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!r.finished) {
      std::fprintf(stderr, "bench: the program did not reach bench_exit\n");
      return 1;
    }
    if (k == 0 || t < s) s = t;
  }
  std::printf("guest instructions: %llu\n", (unsigned long long)r.instructions);
  std::printf("seconds: %.3f\n", s);
  std::printf("guest MIPS: %.1f\n", r.instructions / s / 1e6);
  std::printf("checksum: %08x (r3 %08x)\n", r.result, r.r3);
  return 0;
}
