/*
 * Turns environment variables into the switches that pack analysis and queries consult. Each row
 * of one table pairs a variable's name, value form, default and help text with the function that
 * parses it into a SceneryCoreSwitches field. scenery_core_switches reads the values through that
 * table and a cache, and scenery_core_switch_table lists the same rows, so a new row reaches both.
 */
#include "scenery/core/switches.h"

#include <cstdio>
#include <cstdlib>

namespace m3 {
namespace {

// "%x-%x"; unset or unparsed is the empty range.
void read_range(const char* text, uint32_t& lo, uint32_t& hi) {
  // lo and hi change only when both numbers parse, so the empty range relies on the fields
  // starting at 0. "40-80" covers 0x40 to 0x7F.
  unsigned a = 0, b = 0;
  if (text && std::sscanf(text, "%x-%x", &a, &b) == 2) lo = a, hi = b;
}

using S = SceneryCoreSwitches;
const plat::SwitchField<S> kTable[] = {
    {{"M3_NO_FLIPBOOK", "flag", "unset", "a pack's analysis finds no flipbooks"}, plat::read_flag<&S::no_flipbook>},
    {{"M3_NO_BLINK", "flag", "unset", "a pack's analysis finds no blinking items"}, plat::read_flag<&S::no_blink>},
    {{"M3_NO_FLIPBOOK_FILL", "flag", "unset", "the holes in the dome's flipbooks are left unfilled"},
     plat::read_flag<&S::no_flipbook_fill>},
    {{"M3_PRINT_FLIPBOOK", "flag", "unset", "prints the flipbooks and blinking items a pack's analysis finds"},
     plat::read_flag<&S::print_flipbook>},
    {{"M3_PRINT_BOARD", "flag", "unset",
      "prints the lap board: its digit instances in a pack and the laps the graft counts"},
     plat::read_flag<&S::print_board>},
    {{"M3_PRINT_PINS", "flag", "unset", "prints the bowling pins' moving instances in a pack"},
     plat::read_flag<&S::print_pins>},
    {{"M3_PRINT_TRACK", "flag", "unset", "prints the track replay's loop and the objects it places"},
     plat::read_flag<&S::print_track>},
    {{"M3_DOME_ALL", "flag", "unset", "a pack draws every item, whatever the camera"}, plat::read_flag<&S::dome_all>},
    {{"M3_PRINT_DOME", "flag", "unset", "prints what a pack draws for each camera"}, plat::read_flag<&S::print_dome>},
    {{"M3_OBJ_HIDE", "hex-hex", "unset", "LO-HI: the pack's objects with nodes in this range are not drawn"},
     [](S& s, const char* t) { read_range(t, s.obj_hide_lo, s.obj_hide_hi); }},
    {{"M3_SEC_HIDE", "hex-hex", "unset", "LO-HI: the pack's sections with nodes in this range are not drawn"},
     [](S& s, const char* t) { read_range(t, s.sec_hide_lo, s.sec_hide_hi); }},
    {{"M3_PRINT_OBJ_NODE", "hex", "unset", "prints where this object node of a pack is drawn for each camera"},
     [](S& s, const char* t) {
       // Set but not hex still turns printing on, with node 0.
       s.print_obj_node = t != nullptr;
       if (t) s.obj_node = std::strtoul(t, nullptr, 16);
     }},
};

}  // namespace

const SceneryCoreSwitches& scenery_core_switches() {
  // The cache is never deleted, so the reference stays usable while other statics are destroyed at
  // exit.
  static auto* cache = new plat::SwitchCache<SceneryCoreSwitches>;
  return cache->get(kTable);
}

std::vector<plat::Switch> scenery_core_switch_table() { return plat::switch_list(kTable); }

}  // namespace m3
