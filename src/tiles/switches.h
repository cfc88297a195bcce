#pragma once
// The tile layers' switches, read once per process on first use.
#include <vector>

#include "plat/switch_table.h"

namespace m3 {

struct TileSwitches {
  bool mask_flip = false;     // M3_MASK_FLIP
  bool print_mask = false;    // M3_PRINT_MASK
  bool print_lines = false;   // M3_PRINT_LINES
  bool print_scroll = false;  // M3_PRINT_SCROLL
  bool print_wrap = false;    // M3_PRINT_WRAP
  bool print_sides = false;   // M3_PRINT_SIDES
  bool print_spread = false;  // M3_PRINT_SPREAD
};

const TileSwitches& tile_switches();
std::vector<plat::Switch> tile_switch_table();

}  // namespace m3
