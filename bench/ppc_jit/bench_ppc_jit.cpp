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
  // The second tier: runs of the workload until its code for the hot blocks is ready, then one
  // timed run on the code as it stands.
  double tier2_s = 0;
  {
    auto bus3 = std::make_unique<ppc::RamBus>();
    auto cpu3 = std::make_unique<ppc::Cpu>();
    cpu3->bus = bus3.get();
    rec::Jit jit(*cpu3, bus3->ram.data(), uint32_t(bus3->ram.size()), "");
    if (jit.tier2_on()) {
      double tw = now();
      uint64_t before = ~0ull;
      for (int turn = 0; turn < 20; ++turn) {
        ppc::run_bare_program(*cpu3, *bus3, prog, 1ull << 40);
        jit.wait_idle();
        jit.tier2_settle();
        uint64_t made = jit.tier2_made();
        if (made == before || !jit.tier2_on()) break;
        before = made;
      }
      double warm = now() - tw;
      double t4 = now();
      ppc::BareRun r2 = ppc::run_bare_program(*cpu3, *bus3, prog, 1ull << 40);
      tier2_s = now() - t4;
      std::printf("recompiled, second tier ready: %.3f s, checksum %08x (%s); warm-up %.1f s\n", tier2_s, r2.result,
                  r2.result == r.result && r2.instructions == r.instructions ? "same result" : "RESULT DIFFERS", warm);
      std::printf("  %s\n", jit.summary().c_str());
      if (!jit.tier2_on()) tier2_s = 0;
    } else {
      std::printf("recompiled, second tier: off\n");
    }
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
    if (tier2_s > 0) std::printf("recompiled (second tier) / native time: %.1f\n", tier2_s / ns);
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
      if (tier2_s > 0) std::printf("recompiled (second tier) / qemu-ppc time: %.2f\n", tier2_s / qs);
    }
  }
  return 0;
}
