// Runs the shared PowerPC workload recompiled and interpreted, and under qemu-ppc -cpu 603e
// (when the guest's ELF and qemu-ppc are there), and prints the times.
// and the same C compiled natively with gcc -O2, and prints the times and their ratios.
// Usage: bench_ppc_jit [GUEST_DIR] [--no-interp] [--no-qemu]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ppc/bare_program.h"
#include "rec/jit.h"

extern "C" uint32_t native_bench_main(void);

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

}  // namespace

int main(int argc, char** argv) {
  std::string dir = BENCH_GUEST_DIR;
  bool interp = true, qemu = true;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--no-interp")) interp = false;
    else if (!std::strcmp(argv[i], "--no-qemu")) qemu = false;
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
  cpu->bus = bus.get();
  double t0 = now();
  ppc::BareRun r;
  rec::Jit* jp = nullptr;
  {
    rec::Jit jit(*cpu, bus->ram.data(), uint32_t(bus->ram.size()), "");
    jp = &jit;
    if (!jit.attached()) return 1;
    r = ppc::run_bare_program(*cpu, *bus, prog, 1ull << 40);
    std::printf("recompiled: %llu instructions, %.3f s (%.1f guest MIPS), checksum %08x\n",
                (unsigned long long)r.instructions, now() - t0, r.instructions / (now() - t0) / 1e6, r.result);
    std::printf("  blocks ready %llu, asked %llu, dropped %llu, compile %.3f s\n", (unsigned long long)jit.ready,
                (unsigned long long)jit.asked, (unsigned long long)jit.dropped, jit.compile_seconds);
  }
  (void)jp;
  double jit_s = now() - t0;
  if (!r.finished) {
    std::fprintf(stderr, "bench: the recompiled program did not reach bench_exit\n");
    return 1;
  }
  if (interp) {
    auto bus2 = std::make_unique<ppc::RamBus>();
    auto cpu2 = std::make_unique<ppc::Cpu>();
    double t1 = now();
    ppc::BareRun ri = ppc::run_bare_program(*cpu2, *bus2, prog, 1ull << 40);
    double is = now() - t1;
    std::printf("interpreted: %llu instructions, %.3f s, checksum %08x\n", (unsigned long long)ri.instructions, is,
                ri.result);
    std::printf("same result: %s\n", ri.result == r.result && ri.instructions == r.instructions ? "yes" : "NO");
    std::printf("interpreter / recompiled time: %.2f\n", is / jit_s);
  }
  {
    double t3 = now();
    uint32_t sum = native_bench_main();
    double ns = now() - t3;
    std::printf("native gcc -O2: %.3f s, checksum %08x\n", ns, sum);
    std::printf("recompiled / native time: %.1f\n", jit_s / ns);
  }
  if (qemu) {
    std::string cmd = "qemu-ppc -cpu 603e " + dir + "/guest.elf >/dev/null 2>&1";
    double t2 = now();
    int rc = std::system(cmd.c_str());
    double qs = now() - t2;
    if (rc == -1) {
      std::printf("qemu-ppc: not run\n");
    } else {
      std::printf("qemu-ppc -cpu 603e: %.3f s\n", qs);
      std::printf("recompiled / qemu-ppc time: %.2f\n", jit_s / qs);
    }
  }
  return 0;
}
