#pragma once
// The Scud course graft's switches, read once per process on first use.
#include <optional>
#include <vector>

#include "plat/switch_table.h"

namespace m3 {

struct GraftSwitches {
  int ai_hold = 20;                // M3_AI_HOLD
  int ai_tail = 10;                // M3_AI_TAIL
  int ai_damage = 25;              // M3_AI_DAMAGE
  bool bowling_knock = false;      // M3_BOWLING_KNOCK
  bool print_bowling = false;      // M3_PRINT_BOWLING set
  int print_bowling_every = 0;     // M3_PRINT_BOWLING as a number of frames
  std::optional<double> ai_top;    // M3_AI_TOP
  std::optional<double> ai_scale;  // M3_AI_SCALE
  std::optional<double> ai_gain;   // M3_AI_GAIN
  double ai_lat = 0.0;             // M3_AI_LAT
  double ai_coast = 0.0026;        // M3_AI_COAST
  bool print_shell = false;        // M3_PRINT_SHELL
  bool hit_flat = false;           // M3_HIT_FLAT
  bool print_special = false;      // M3_PRINT_SPECIAL
  bool print_ai_fit = false;       // M3_PRINT_AI_FIT
};

const GraftSwitches& graft_switches();
std::vector<plat::Switch> graft_switch_table();

}  // namespace m3
