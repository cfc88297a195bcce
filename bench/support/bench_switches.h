#pragma once
// The benches' own switches, read once per process on first use (header-only: every bench
// links what it needs and no more).
#include <vector>

#include "plat/switch_table.h"

namespace bench {

struct BenchSwitches {
  bool jit_counts = false;  // M3_BENCH_JIT_COUNTS
};

namespace detail {
using S = BenchSwitches;
inline const plat::SwitchField<S> kSwitchTable[] = {
    {{"M3_BENCH_JIT_COUNTS", "flag", "unset", "the board bench prints the recompiler's block counts"},
     plat::read_flag<&S::jit_counts>},
};
}  // namespace detail

inline const BenchSwitches& bench_switches() {
  static auto* cache = new plat::SwitchCache<BenchSwitches>;
  return cache->get(detail::kSwitchTable);
}

inline std::vector<plat::Switch> bench_switch_table() { return plat::switch_list(detail::kSwitchTable); }

}  // namespace bench
