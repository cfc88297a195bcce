#pragma once
// The sound, music and drive boards' switches, read once per process on first use.
#include <cstdint>
#include <optional>
#include <vector>

#include "plat/switch_table.h"

namespace m3 {

struct SoundSwitches {
  bool print_drive = false;               // M3_PRINT_DRIVE
  std::optional<int64_t> driveboard_log;  // M3_DRIVEBOARD_LOG: set (0 when not a number) or none
  bool log_dsb = false;                   // M3_LOG_DSB
  double dsb_ram_at = -1.0;               // M3_DSB_RAM_AT, seconds; below 0 none
  bool scsp_log = false;                  // M3_SCSP_LOG
};

const SoundSwitches& sound_switches();
std::vector<plat::Switch> sound_switch_table();

}  // namespace m3
