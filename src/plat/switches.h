#pragma once
// The platform layer's switches, read once per process on first use.
#include <vector>

#include "plat/switch_table.h"

namespace plat {

struct PlatSwitches {
  bool no_mmap = false;  // M3_NO_MMAP
};

const PlatSwitches& plat_switches();
std::vector<Switch> plat_switch_table();

}  // namespace plat
