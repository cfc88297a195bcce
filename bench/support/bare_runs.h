#pragma once
// Timed runs of a bare PowerPC program (ppc/bare_program.h) for the benches: one run's thread
// CPU and wall time, the least of three in a row, and a recompiler's warm-up.
#include "bench_time.h"
#include "ppc/bare_program.h"
#include "rec/jit.h"

namespace bench {

struct BareTimed {
  Span span;
  ppc::BareRun run;
};

inline BareTimed timed_bare(ppc::Cpu& cpu, ppc::RamBus& bus, const ppc::BareProgram& prog) {
  Timer t;
  BareTimed r;
  r.run = ppc::run_bare_program(cpu, bus, prog, 1ull << 40);
  r.span = Span::of(t);
  return r;
}

// The least thread CPU time of three runs in a row: a run the machine slowed counts for nothing.
inline BareTimed best_bare(ppc::Cpu& cpu, ppc::RamBus& bus, const ppc::BareProgram& prog) {
  BareTimed best = timed_bare(cpu, bus, prog);
  for (int k = 0; k < 2; ++k) {
    BareTimed t = timed_bare(cpu, bus, prog);
    if (t.span.cpu < best.span.cpu) best = t;
  }
  return best;
}

// The first run with the recompiler (compiling as it goes: the cold figure), then warm runs
// until every block it asked for is in.
inline BareTimed warm_up(rec::Jit& jit, ppc::Cpu& cpu, ppc::RamBus& bus, const ppc::BareProgram& prog) {
  const BareTimed cold = timed_bare(cpu, bus, prog);
  for (int warm = 0; warm < 3; ++warm) {
    jit.wait_idle();
    timed_bare(cpu, bus, prog);
  }
  jit.wait_idle();
  return cold;
}

}  // namespace bench
