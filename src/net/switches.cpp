/*
 * The reader and the printed list share one table, which ties each switch name to the struct field
 * it fills.
 */
#include "net/switches.h"

namespace net {
namespace {

using S = NetSwitches;
const plat::SwitchField<S> kTable[] = {
    {{"M3_LINK_VERSION", "text", "the program's version",
      "the version the link and the lobby announce (cut to 32 characters; empty is the program's)"},
     plat::read_text<&S::link_version>},
    {{"M3_LOG_BEACON", "flag", "unset", "prints the lobby beacons sent and heard"}, plat::read_flag<&S::log_beacon>},
};

}  // namespace

const NetSwitches& net_switches() {
  // Never deleted, so it can still be used while static objects are destroyed at exit.
  static auto* cache = new plat::SwitchCache<NetSwitches>;
  return cache->get(kTable);
}

std::vector<plat::Switch> net_switch_table() { return plat::switch_list(kTable); }

}  // namespace net
