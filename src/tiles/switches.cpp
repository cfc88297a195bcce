/*
 * Ties each switch's name and description to the TileSwitches member it fills, so a single table
 * serves both the reading of the values and the list of switches. A new switch needs a member in
 * the struct and a row in this table.
 */
#include "tiles/switches.h"

namespace m3 {
namespace {

using S = TileSwitches;
const plat::SwitchField<S> kTable[] = {
    {{"M3_MASK_FLIP", "flag", "unset", "the layers' line masks are read with their bits in the other order"},
     plat::read_flag<&S::mask_flip>},
    {{"M3_PRINT_MASK", "flag", "unset", "prints the layers' line masks"}, plat::read_flag<&S::print_mask>},
    {{"M3_PRINT_LINES", "flag", "unset", "prints every fourth line's scroll of each layer"},
     plat::read_flag<&S::print_lines>},
    {{"M3_PRINT_SCROLL", "flag", "unset", "prints each layer's scroll as it is drawn"},
     plat::read_flag<&S::print_scroll>},
    {{"M3_PRINT_WRAP", "flag", "unset", "prints the colours of a wide layer's hidden and drawn margins"},
     plat::read_flag<&S::print_wrap>},
    {{"M3_PRINT_SIDES", "flag", "unset", "prints how a wide layer's margins are refilled"},
     plat::read_flag<&S::print_sides>},
    {{"M3_PRINT_SPREAD", "flag", "unset", "prints the widescreen spreading of the scene and its edges"},
     plat::read_flag<&S::print_spread>},
};

}  // namespace

const TileSwitches& tile_switches() {
  // The cache is never deleted, so it still exists while other static objects are destroyed at
  // exit.
  static auto* cache = new plat::SwitchCache<TileSwitches>;
  return cache->get(kTable);
}

std::vector<plat::Switch> tile_switch_table() { return plat::switch_list(kTable); }

}  // namespace m3
