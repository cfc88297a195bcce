#pragma once
// The pack analysis and queries' switches, read once per process on first use.
#include <cstdint>
#include <vector>

#include "plat/switch_table.h"

namespace m3 {

struct SceneryCoreSwitches {
  bool no_flipbook = false;                   // M3_NO_FLIPBOOK
  bool no_blink = false;                      // M3_NO_BLINK
  bool no_flipbook_fill = false;              // M3_NO_FLIPBOOK_FILL
  bool print_flipbook = false;                // M3_PRINT_FLIPBOOK
  bool print_board = false;                   // M3_PRINT_BOARD
  bool print_pins = false;                    // M3_PRINT_PINS
  bool print_track = false;                   // M3_PRINT_TRACK
  bool dome_all = false;                      // M3_DOME_ALL
  bool print_dome = false;                    // M3_PRINT_DOME
  uint32_t obj_hide_lo = 0, obj_hide_hi = 0;  // M3_OBJ_HIDE, lo included, hi excluded
  uint32_t sec_hide_lo = 0, sec_hide_hi = 0;  // M3_SEC_HIDE
  bool print_obj_node = false;                // M3_PRINT_OBJ_NODE
  unsigned long obj_node = 0;
};

const SceneryCoreSwitches& scenery_core_switches();
std::vector<plat::Switch> scenery_core_switch_table();

}  // namespace m3
