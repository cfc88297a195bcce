// The call-heavy guest (N small functions called through a table, and a call tree of bl/blr)
// on the plain interpreter and recompiled with warm code, in paired runs (each side the best of
// three runs in a row): thread CPU time and wall time of each, the median compiled / interpreted
// ratio of thread CPU time (goal: 0.5 or less at every N), and the host code bytes a compiled
// guest instruction takes (goal: 25 or less). Then the same for functions whose words are all
// alike but for constants, which the interpreter runs with every dispatch predicted.
// Usage: bench_call_heavy [N...] [--pairs K] [--rounds R]
// Each function is called once a pass: 16 passes at N = 16000, as many more at smaller N as keep
// the instructions the same.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bare_runs.h"
#include "call_guest.h"
#include "rec/jit.h"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint32_t> sizes;
  int pairs = 3;
  uint32_t rounds = 0;  // 0: 16 passes at N = 16000, more at smaller N for a measurable time
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--pairs") && i + 1 < argc) pairs = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = uint32_t(std::atoi(argv[++i]));
    else sizes.push_back(uint32_t(std::atoi(argv[i])));
  }
  if (sizes.empty()) sizes = {250, 4000, 16000};
  bool ok = true;
  for (uint32_t n : sizes) {
    for (const bool varied : {true, false}) {
      call_guest::Shape shape;
      shape.varied = varied;
      shape.functions = n;
      shape.rounds = rounds ? rounds : 16 * std::max(1u, 16000 / n);
      const ppc::BareProgram prog = call_guest::make(shape);
      std::vector<double> ratios, interp_cpu, jit_cpu, interp_wall, jit_wall;
      double cold_cpu = 0, bytes_per_word = 0, hot_per_word = 0;
      uint64_t blocks = 0, instructions = 0;
      for (int pass = 0; pass < pairs; ++pass) {
        // The interpreter's timed runs come after one untimed, as the recompiled ones come after
        // warm runs: the first touches every page of the RAM.
        auto bus_i = std::make_unique<ppc::RamBus>();
        auto cpu_i = std::make_unique<ppc::Cpu>();
        bench::timed_bare(*cpu_i, *bus_i, prog);
        const bench::BareTimed ti = bench::best_bare(*cpu_i, *bus_i, prog);

        auto bus_j = std::make_unique<ppc::RamBus>();
        auto cpu_j = std::make_unique<ppc::Cpu>();
        cpu_j->bus = bus_j.get();
        rec::Jit jit(*cpu_j, bus_j->ram.data(), uint32_t(bus_j->ram.size()), "");
        if (!jit.attached()) return 1;
        const bench::BareTimed cold = bench::warm_up(jit, *cpu_j, *bus_j, prog);
        const bench::BareTimed tj = bench::best_bare(*cpu_j, *bus_j, prog);
        if (!ti.run.finished || !tj.run.finished || ti.run.result != tj.run.result ||
            ti.run.instructions != tj.run.instructions) {
          std::fprintf(stderr, "bench: N=%u: the recompiled run differs from the interpreted one\n", n);
          ok = false;
        }
        ratios.push_back(tj.span.cpu / ti.span.cpu);
        interp_cpu.push_back(ti.span.cpu);
        jit_cpu.push_back(tj.span.cpu);
        interp_wall.push_back(ti.span.wall);
        jit_wall.push_back(tj.span.wall);
        cold_cpu = cold.span.cpu;
        instructions = ti.run.instructions;
        blocks = jit.ready;
        bytes_per_word = jit.code_words ? double(jit.code_bytes) / double(jit.code_words) : 0;
        hot_per_word = jit.code_words ? double(jit.code_bytes - jit.direct_cold_bytes) / double(jit.code_words) : 0;
      }
      double r = median(ratios);
      if (!varied) {
        std::printf(
            "  the same words in every function but for constants (the interpreter predicts every dispatch): "
            "interpreted %.3f s CPU, recompiled %.3f s CPU, recompiled / interpreted %.2f\n",
            median(interp_cpu), median(jit_cpu), r);
        continue;
      }
      std::printf(
          "N=%u (%llu instructions): interpreted %.3f s CPU (%.3f wall), recompiled warm %.3f s CPU (%.3f "
          "wall), cold %.3f s CPU\n",
          n, (unsigned long long)instructions, median(interp_cpu), median(interp_wall), median(jit_cpu),
          median(jit_wall), cold_cpu);
      std::printf("  recompiled / interpreted thread CPU time: %.2f (median of %d pairs; goal 0.50) %s\n", r, pairs,
                  r <= 0.5 ? "met" : "NOT MET");
      std::printf(
          "  %llu blocks installed; host code %.1f bytes a compiled guest instruction (goal 25) %s, %.1f of them on "
          "the "
          "blocks' paths (the rest: entries from the run loop and exits to the C side)\n",
          (unsigned long long)blocks, bytes_per_word, bytes_per_word <= 25 ? "met" : "NOT MET", hot_per_word);
    }
  }
  return ok ? 0 : 1;
}
