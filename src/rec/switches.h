#pragma once
// The recompiler's switches, read once per process on first use.
#include <cstdint>
#include <optional>
#include <vector>

#include "plat/switch_table.h"

namespace rec {

struct RecSwitches {
  bool jit_times = false;                // M3_JIT_TIMES
  int jit_opt = 2;                       // M3_JIT_OPT
  std::optional<int64_t> jit_hot;        // M3_JIT_HOT: set (8 when not a number) or none
  bool jit_check = false;                // M3_JIT_CHECK
  bool jit_no_io = false;                // M3_JIT_NO_IO
  std::optional<int64_t> jit_tier2_hot;  // M3_JIT_TIER2_HOT
  std::optional<int64_t> jit_tier2_max;  // M3_JIT_TIER2_MAX
  bool no_code_cache = false;            // M3_NO_CODE_CACHE
  bool jit_never = false;                // M3_JIT_NEVER
  const char* jit_dump = nullptr;        // M3_JIT_DUMP
  bool code_cache_log = false;           // M3_CODE_CACHE_LOG
  bool jit_perf_map = false;             // M3_JIT_PERF_MAP
  const char* jit_cpu = nullptr;         // M3_JIT_CPU
  bool jit_no_direct = false;            // M3_JIT_NO_DIRECT
};

const RecSwitches& rec_switches();
std::vector<plat::Switch> rec_switch_table();

// The name the check mode's lines start with.
extern const char kJitCheckSwitch[];

}  // namespace rec
