#pragma once
// The PowerPC interpreter's switches, read once per process on first use.
#include <cstdint>
#include <vector>

#include "plat/switch_table.h"

namespace ppc {

struct PpcSwitches {
  bool poll_only_set = false;  // M3_POLL_ONLY: only the poll loop at poll_only is skipped
  uint32_t poll_only = 0;
  bool poll_log = false;      // M3_POLL_LOG
  bool skip_log_set = false;  // M3_SKIP_LOG: each skip from skip_log cycles on is printed
  uint64_t skip_log = 0;
};

const PpcSwitches& ppc_switches();
std::vector<plat::Switch> ppc_switch_table();

}  // namespace ppc
