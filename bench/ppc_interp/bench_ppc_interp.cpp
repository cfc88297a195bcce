// Runs the shared PowerPC workload on the interpreter and prints guest instructions,
// seconds and guest MIPS.
#include <chrono>
#include <cstdio>
#include <memory>

#include "ppc/bare_program.h"

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : BENCH_GUEST_DIR;
  ppc::BareProgram prog;
  std::string err;
  if (!ppc::load_bare_program(dir, prog, err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  auto bus = std::make_unique<ppc::RamBus>();
  auto cpu = std::make_unique<ppc::Cpu>();
  auto t0 = std::chrono::steady_clock::now();
  ppc::BareRun r = ppc::run_bare_program(*cpu, *bus, prog, 1ull << 40);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!r.finished) {
    std::fprintf(stderr, "bench: the program did not reach bench_exit\n");
    return 1;
  }
  std::printf("guest instructions: %llu\n", (unsigned long long)r.instructions);
  std::printf("seconds: %.3f\n", s);
  std::printf("guest MIPS: %.1f\n", r.instructions / s / 1e6);
  std::printf("checksum: %08x (r3 %08x)\n", r.result, r.r3);
  return 0;
}
