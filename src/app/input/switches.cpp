/*
 * Holds the input switches in one table that serves two readers: input_switches fills the cached
 * structure from it, and input_switch_table lists the same entries with their help text.
 */
#include "app/input/switches.h"

const char kLogPadSwitch[] = "M3_LOG_PAD";

namespace {

using S = InputSwitches;
using plat::read_flag;
const plat::SwitchField<S> kTable[] = {
    {{kLogPadSwitch, "flag", "unset", "prints each controller input as it moves"}, read_flag<&S::log_pad>},
    {{"M3_LOG_FORCE", "flag", "unset", "prints the force feedback's level, spring and shake as they change"},
     read_flag<&S::log_force>},
};

}  // namespace

const InputSwitches& input_switches() {
  static auto* cache = new plat::SwitchCache<InputSwitches>;
  return cache->get(kTable);
}

std::vector<plat::Switch> input_switch_table() { return plat::switch_list(kTable); }
