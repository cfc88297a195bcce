// Runs the shared PowerPC workload recompiled and interpreted, under qemu-ppc -cpu 603e (when
// the guest's ELF and qemu-ppc are there) and compiled natively with gcc -O2, then the
// call-heavy guest (4,000 small functions through a table and a call tree) interpreted and
// recompiled, and prints the times: the running thread's CPU time beside wall time, ratios on
// both.
// Usage: bench_ppc_jit [GUEST_DIR] [--no-interp] [--no-qemu]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bare_runs.h"
#include "bench_time.h"
#include "call_guest.h"
#include "ppc/bare_program.h"
#include "rec/jit.h"

// Each engine's run becomes a bench::Span, and print_ratio divides the spans pairwise. In main the
// first recompiled run sets the baseline: its result and instruction count are what the
// second-tier and interpreted runs are checked against, and its span feeds the ratios. Each guest
// run in main gets its own bus and processor, so no engine starts on memory another has touched.
// call_heavy comes last and stands apart, with its own guest, processors and recompiler. A
// differing result is printed but leaves the exit status at 0.
extern "C" uint32_t native_bench_main(void);

namespace {

// Divides a by b, so a figure below 1 means a was the faster: 1.0 s against 4.0 s prints 0.25. The
// order of the arguments has to match the order of the names in the label.
void print_ratio(const char* what, bench::Span a, bench::Span b) {
  std::printf("%s: %.2f thread CPU, %.2f wall\n", what, a.cpu / b.cpu, a.wall / b.wall);
}

// The call-heavy guest beside the shared workload: the interpreter's second run (the first
// touches the RAM's pages), the first tier's once every block is in, and the second tier's
// once its code stands; each the best of three runs.
void call_heavy() {
  call_guest::Shape shape;
  // The pass count bench_call_heavy arrives at for 4,000 functions: 16 * (16000 / 4000) = 64.
  shape.rounds = 64;
  const ppc::BareProgram prog = call_guest::make(shape);
  auto bus_i = std::make_unique<ppc::RamBus>();
  auto cpu_i = std::make_unique<ppc::Cpu>();
  bench::timed_bare(*cpu_i, *bus_i, prog);
  const bench::BareTimed ti = bench::best_bare(*cpu_i, *bus_i, prog);
  const ppc::BareRun& ri = ti.run;
  const bench::Span is = ti.span;
  auto bus_j = std::make_unique<ppc::RamBus>();
  auto cpu_j = std::make_unique<ppc::Cpu>();
  cpu_j->bus = bus_j.get();
  // Declared after the bus and processor it is given, so it is destroyed before them.
  rec::Jit jit(*cpu_j, bus_j->ram.data(), uint32_t(bus_j->ram.size()), "");
  if (!jit.attached()) return;
  const bench::Span cold = bench::warm_up(jit, *cpu_j, *bus_j, prog).span;
  const bench::BareTimed tj = bench::best_bare(*cpu_j, *bus_j, prog);
  const ppc::BareRun& rj = tj.run;
  const bench::Span js = tj.span;
  std::printf(
      "call-heavy guest (%u functions through a table, a call tree of depth %u, %u passes): %llu instructions\n",
      shape.functions, shape.tree_depth, shape.rounds, (unsigned long long)ri.instructions);
  std::printf("  interpreted %.3f s thread CPU (%.3f wall); recompiled %.3f s (%.3f wall), cold %.3f s; %s\n", is.cpu,
              is.wall, js.cpu, js.wall, cold.cpu,
              ri.result == rj.result && ri.instructions == rj.instructions ? "same result" : "RESULT DIFFERS");
  print_ratio("  call-heavy recompiled / interpreted time (goal at most 0.50 on thread CPU)", js, is);
  if (!jit.tier2_on()) return;
  // A value the count of made code won't equal, so the first turn cannot look settled. With counts
  // 5, 9, 9 the loop stops on the third turn, the first that adds nothing; 20 turns is the
  // ceiling.
  uint64_t before = ~0ull;
  for (int turn = 0; turn < 20 && jit.tier2_on(); ++turn) {
    bench::timed_bare(*cpu_j, *bus_j, prog);
    jit.wait_idle();
    jit.tier2_settle();
    if (jit.tier2_made() == before) break;
    before = jit.tier2_made();
  }
  // With nothing made, another timed run would only measure the first tier again under the second
  // tier's label.
  if (!jit.tier2_made()) {
    std::printf("  second tier: made no code for this guest\n");
    return;
  }
  const bench::BareTimed t2r = bench::best_bare(*cpu_j, *bus_j, prog);
  const ppc::BareRun& r2 = t2r.run;
  const bench::Span t2 = t2r.span;
  std::printf("  second tier ready: %.3f s thread CPU (%.3f wall), %s\n", t2.cpu, t2.wall,
              r2.result == ri.result && r2.instructions == ri.instructions ? "same result" : "RESULT DIFFERS");
  print_ratio("  call-heavy recompiled (second tier) / interpreted time", t2, is);
  std::printf("  %s\n", jit.summary().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = BENCH_GUEST_DIR;
  bool interp = true, qemu = true;
  // Anything that is not one of the two switches is taken as the guest folder, and the last one
  // given wins.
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
  // Started before the recompiler is made, so its construction and the compiling during a cold run
  // count in the time.
  bench::Timer t0;
  ppc::BareRun r;
  rec::Jit* jp = nullptr;
  {
    rec::Jit jit(*cpu, bus->ram.data(), uint32_t(bus->ram.size()), "");
    jp = &jit;
    if (!jit.attached()) return 1;
    // The limit, about 1.1 trillion, only ends a program that never finishes; r.finished tells the
    // two endings apart.
    r = ppc::run_bare_program(*cpu, *bus, prog, 1ull << 40);
    const bench::Span s = bench::Span::of(t0);
    std::printf(
        "recompiled: %llu instructions, %.3f s thread CPU, %.3f s wall (%.1f guest MIPS on thread CPU), "
        "checksum %08x\n",
        (unsigned long long)r.instructions, s.cpu, s.wall, r.instructions / s.cpu / 1e6, r.result);
    std::printf("  blocks ready %llu, asked %llu, dropped %llu, compile %.3f s\n", (unsigned long long)jit.ready,
                (unsigned long long)jit.asked, (unsigned long long)jit.dropped, jit.compile_seconds);
  }
  (void)jp;
  // Read after the block has closed, so unlike s above it also holds the recompiler's destruction.
  // The ratios below use this longer span.
  const bench::Span jit_s = bench::Span::of(t0);
  if (!r.finished) {
    std::fprintf(stderr, "bench: the recompiled program did not reach bench_exit\n");
    return 1;
  }
  // The second tier: runs of the workload until its code for the hot blocks is ready, then one
  // timed run on the code as it stands.
  bench::Span tier2_s;
  {
    auto bus3 = std::make_unique<ppc::RamBus>();
    auto cpu3 = std::make_unique<ppc::Cpu>();
    cpu3->bus = bus3.get();
    rec::Jit jit(*cpu3, bus3->ram.data(), uint32_t(bus3->ram.size()), "");
    if (jit.tier2_on()) {
      bench::Timer tw;
      uint64_t before = ~0ull;
      for (int turn = 0; turn < 20; ++turn) {
        ppc::run_bare_program(*cpu3, *bus3, prog, 1ull << 40);
        // The count is read only after both waits, so that work left over from this run is not
        // mistaken for a turn that made nothing.
        jit.wait_idle();
        jit.tier2_settle();
        uint64_t made = jit.tier2_made();
        if (made == before || !jit.tier2_on()) break;
        before = made;
      }
      // Wall time, because much of the warm-up can be spent waiting, which this thread's CPU time
      // would not show.
      double warm = tw.wall();
      bench::Timer t4;
      ppc::BareRun r2 = ppc::run_bare_program(*cpu3, *bus3, prog, 1ull << 40);
      tier2_s = bench::Span::of(t4);
      std::printf("recompiled, second tier ready: %.3f s thread CPU, %.3f s wall, checksum %08x (%s); warm-up %.1f s\n",
                  tier2_s.cpu, tier2_s.wall, r2.result,
                  r2.result == r.result && r2.instructions == r.instructions ? "same result" : "RESULT DIFFERS", warm);
      std::printf("  %s\n", jit.summary().c_str());
      // If the tier went off along the way, the run does not stand for it. Clearing the span makes
      // the cpu > 0 tests below leave out both second-tier ratios.
      if (!jit.tier2_on()) tier2_s = {};
    } else {
      std::printf("recompiled, second tier: off\n");
    }
  }
  if (interp) {
    auto bus2 = std::make_unique<ppc::RamBus>();
    auto cpu2 = std::make_unique<ppc::Cpu>();
    bench::Timer t1;
    ppc::BareRun ri = ppc::run_bare_program(*cpu2, *bus2, prog, 1ull << 40);
    const bench::Span is = bench::Span::of(t1);
    std::printf("interpreted: %llu instructions, %.3f s thread CPU, %.3f s wall, checksum %08x\n",
                (unsigned long long)ri.instructions, is.cpu, is.wall, ri.result);
    std::printf("same result: %s\n", ri.result == r.result && ri.instructions == r.instructions ? "yes" : "NO");
    // The interpreter comes first here, so above 1 means the recompiler won: 6 s against 1.5 s
    // prints 4.00.
    print_ratio("interpreter / recompiled time", is, jit_s);
  }
  {
    bench::Timer t3;
    uint32_t sum = native_bench_main();
    const bench::Span ns = bench::Span::of(t3);
    std::printf("native gcc -O2: %.3f s thread CPU, %.3f s wall, checksum %08x\n", ns.cpu, ns.wall, sum);
    print_ratio("recompiled / native time", jit_s, ns);
    if (tier2_s.cpu > 0) print_ratio("recompiled (second tier) / native time", tier2_s, ns);
  }
  if (qemu) {
    const std::string elf = dir + "/guest.elf";
    const bench::ChildRun q = bench::run_child({"qemu-ppc", "-cpu", "603e", elf.c_str()});
    // Tests that the child exited, not its status, since the guest's way of ending shows up as a
    // failing status under qemu-ppc. A missing qemu-ppc only skips this comparison.
    if (!q.exited) {
      std::printf("qemu-ppc: not run\n");
    } else {
      std::printf("qemu-ppc -cpu 603e: %.3f s CPU, %.3f s wall\n", q.span.cpu, q.span.wall);
      print_ratio("recompiled / qemu-ppc time (goal at most 0.40 on thread CPU)", jit_s, q.span);
      if (tier2_s.cpu > 0) print_ratio("recompiled (second tier) / qemu-ppc time (goal at most 0.25)", tier2_s, q.span);
    }
  }
  call_heavy();
  return 0;
}
