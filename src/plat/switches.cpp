/*
 * Binds the platform layer's switch table to one process-wide cache, so reading the values and
 * listing the switches use the same rows.
 */
#include "plat/switches.h"

namespace plat {
namespace {

using S = PlatSwitches;
const SwitchField<S> kTable[] = {
    {{"M3_NO_MMAP", "flag", "unset", "ROM images are read into memory instead of mapped"}, read_flag<&S::no_mmap>},
};

}  // namespace

const PlatSwitches& plat_switches() {
  static auto* cache = new SwitchCache<PlatSwitches>;
  return cache->get(kTable);
}

std::vector<Switch> plat_switch_table() { return switch_list(kTable); }

}  // namespace plat
