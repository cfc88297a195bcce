#include "ppc/switches.h"

#include <cstdlib>

namespace ppc {
namespace {

using S = PpcSwitches;
const plat::SwitchField<S> kTable[] = {
    {{"M3_POLL_ONLY", "hex", "unset", "only the poll loop starting at this address is skipped"},
     [](S& s, const char* t) {
       if (!t) return;
       s.poll_only_set = true;
       s.poll_only = uint32_t(std::strtoul(t, nullptr, 16));
     }},
    {{"M3_POLL_LOG", "flag", "unset", "prints each poll loop's verdict (not pure, skipped, skipped at a fixed point)"},
     plat::read_flag<&S::poll_log>},
    {{"M3_SKIP_LOG", "int", "unset", "prints each poll-loop skip from this cycle count on"},
     [](S& s, const char* t) {
       if (!t) return;
       s.skip_log_set = true;
       s.skip_log = std::strtoull(t, nullptr, 0);
     }},
};

}  // namespace

const PpcSwitches& ppc_switches() {
  static auto* cache = new plat::SwitchCache<PpcSwitches>;
  return cache->get(kTable);
}

std::vector<plat::Switch> ppc_switch_table() { return plat::switch_list(kTable); }

}  // namespace ppc
