/*
 * Maps environment-style switch names to the fields of GraftSwitches. Each table row joins a name,
 * a type, a default and a help text to a function that stores the switch's text in its field. The
 * same table serves both functions below: one reads the values through a cache, the other lists
 * the switches, so a new row reaches both.
 */
#include "graft/switches.h"

#include <cstdlib>

namespace m3 {
namespace {

// atoi and atof, as these were always read: text that is not a number is 0.
using S = GraftSwitches;
// A null text leaves the field at its initializer in GraftSwitches. The default shown in a row
// repeats that initializer (20 for ai_hold, 0.0026 for ai_coast), so the two must be changed
// together.
const plat::SwitchField<S> kTable[] = {
    {{"M3_AI_HOLD", "int", "20", "the frames a computer car's hold countdown is cut to (below 0: not cut)"},
     [](S& s, const char* t) {
       if (t) s.ai_hold = std::atoi(t);
     }},
    {{"M3_AI_TAIL", "int", "10", "the frames a computer car's tail countdown is cut to"},
     [](S& s, const char* t) {
       if (t) s.ai_tail = std::atoi(t);
     }},
    {{"M3_AI_DAMAGE", "int", "25", "the percentage of their damage the computer cars keep (100 and above: all)"},
     [](S& s, const char* t) {
       if (t) s.ai_damage = std::atoi(t);
     }},
    {{"M3_BOWLING_KNOCK", "flag", "unset", "the bowling pins are knocked over as soon as they are set up"},
     plat::read_flag<&S::bowling_knock>},
    {{"M3_PRINT_BOWLING", "int", "unset",
      "prints each bowling ball's result; a number of 2 or more also prints the pins every that many frames"},
     [](S& s, const char* t) {
       // Any text turns printing on, even one that is not a number, which leaves the interval at
       // 0.
       s.print_bowling = t != nullptr;
       s.print_bowling_every = t ? std::atoi(t) : 0;
     }},
    {{"M3_AI_TOP", "real", "the course's row", "the computer cars' top-speed factor on a grafted course"},
     [](S& s, const char* t) {
       // The optional stays empty without a text, so an explicit 0 can be told from a switch that
       // was not given.
       if (t) s.ai_top = std::atof(t);
     }},
    {{"M3_AI_SCALE", "real", "the course's row", "the computer cars' line-speed scale on a grafted course"},
     [](S& s, const char* t) {
       if (t) s.ai_scale = std::atof(t);
     }},
    {{"M3_AI_GAIN", "real", "the course's row", "the computer cars' steering gain on a grafted course"},
     [](S& s, const char* t) {
       if (t) s.ai_gain = std::atof(t);
     }},
    {{"M3_AI_LAT", "real", "0 (off)", "above 0, the AI lines' speeds are fitted to this lateral grip"},
     plat::read_real<&S::ai_lat>},
    {{"M3_AI_COAST", "real", "0.0026", "the speed lost per unit of distance in the AI lines' fit"},
     plat::read_real<&S::ai_coast>},
    {{"M3_PRINT_SHELL", "flag", "unset", "prints the special car's shell: fired, hits and gone"},
     plat::read_flag<&S::print_shell>},
    {{"M3_HIT_FLAT", "flag", "unset", "the shell hits every car at the same radius, whatever its toy's kind"},
     plat::read_flag<&S::hit_flat>},
    {{"M3_PRINT_SPECIAL", "flag", "unset", "prints the special-car select screen's state every 10 frames"},
     plat::read_flag<&S::print_special>},
    {{"M3_PRINT_AI_FIT", "flag", "unset", "prints how many points of each AI line the fit lowered"},
     plat::read_flag<&S::print_ai_fit>},
};

}  // namespace

const GraftSwitches& graft_switches() {
  // Never deleted, so the cache still exists for code that runs during static destruction.
  static auto* cache = new plat::SwitchCache<GraftSwitches>;
  return cache->get(kTable);
}

std::vector<plat::Switch> graft_switch_table() { return plat::switch_list(kTable); }

}  // namespace m3
