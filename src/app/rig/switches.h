#pragma once
// The test rigs' switches (the automatic driver), read once per process on first use; --env
// sets them before anything reads them.
#include <cstdint>
#include <vector>

#include "plat/switch_table.h"

struct RigSwitches {
  double drive_sign = 1;             // M3_DRIVE_SIGN
  double drive_gain = 160;           // M3_DRIVE_GAIN
  const char* drive_push = nullptr;  // M3_DRIVE_PUSH, "FROM-TO:AMOUNT"
  const char* drive_via = nullptr;   // M3_DRIVE_VIA
  int64_t drive_via_from = 0;        // M3_DRIVE_VIA_FROM
  const char* drive_log = nullptr;   // M3_DRIVE_LOG
};

const RigSwitches& rig_switches();
std::vector<plat::Switch> rig_switch_table();

// The UI script's switch, named by its messages (its value is read with the program's).
extern const char kUiScriptSwitch[];
