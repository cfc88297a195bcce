#pragma once
// The input devices' switches, read once per process on first use.
#include <vector>

#include "plat/switch_table.h"

struct InputSwitches {
  bool log_pad = false;    // M3_LOG_PAD
  bool log_force = false;  // M3_LOG_FORCE
};

const InputSwitches& input_switches();
std::vector<plat::Switch> input_switch_table();

// The pad log's switch, named by the controller listing.
extern const char kLogPadSwitch[];
