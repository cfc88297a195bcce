#pragma once
// The link's switches, read once per process on first use.
#include <vector>

#include "plat/switch_table.h"

namespace net {

struct NetSwitches {
  const char* link_version = nullptr;  // M3_LINK_VERSION
  bool log_beacon = false;             // M3_LOG_BEACON
};

const NetSwitches& net_switches();
std::vector<plat::Switch> net_switch_table();

}  // namespace net
