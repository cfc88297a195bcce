/*
 * One table both fills the settings struct from the switches' text and supplies the printable
 * list, so a new switch needs a struct field and a row here.
 */
#include "sound/switches.h"

namespace m3 {
namespace {

using S = SoundSwitches;
const plat::SwitchField<S> kTable[] = {
    {{"M3_PRINT_DRIVE", "flag", "unset",
      "prints the drive board's force output (wheel, torque, gain, vibration) each frame"},
     plat::read_flag<&S::print_drive>},
    {{"M3_DRIVEBOARD_LOG", "int", "unset",
      "prints the drive board's commands and ports: 1 (or not a number) the changes, above 1 every write"},
     [](S& s, const char* t) {
       // Null text leaves the optional empty, while text that is no number gives 0, so "set" stays
       // distinct from "unset".
       if (t) s.driveboard_log = plat::parse_switch_int(t).value_or(0);
     }},
    {{"M3_LOG_DSB", "flag", "unset", "prints the music board's commands and streams"}, plat::read_flag<&S::log_dsb>},
    {{"M3_DSB_RAM_AT", "real", "unset",
      "at this many seconds of music the DSB2's RAM is written to out/dsb2_ram_ours.bin"},
     plat::read_real<&S::dsb_ram_at>},
    {{"M3_SCSP_LOG", "flag", "unset", "prints each sound-chip slot's registers as it keys on"},
     plat::read_flag<&S::scsp_log>},
};

}  // namespace

const SoundSwitches& sound_switches() {
  // Never deleted, so the returned reference stays usable while other statics are destroyed at
  // exit.
  static auto* cache = new plat::SwitchCache<SoundSwitches>;
  return cache->get(kTable);
}

std::vector<plat::Switch> sound_switch_table() { return plat::switch_list(kTable); }

}  // namespace m3
