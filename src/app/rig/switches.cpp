/*
 * Ties each of the rig's environment switches to its field in RigSwitches; the one table serves
 * both the reading and the listing.
 */
#include "app/rig/switches.h"

const char kUiScriptSwitch[] = "M3_UI_SCRIPT";

namespace {

using S = RigSwitches;
using plat::read_real;
using plat::read_text;
// The default given as text must agree with the field's initial value in RigSwitches, which is set
// apart from it.
const plat::SwitchField<S> kTable[] = {
    {{"M3_DRIVE_SIGN", "real", "1", "the automatic driver's steering direction"}, read_real<&S::drive_sign>},
    {{"M3_DRIVE_GAIN", "real", "160", "the automatic driver's steering gain"}, read_real<&S::drive_gain>},
    {{"M3_DRIVE_PUSH", "FROM-TO:AMOUNT", "unset",
      "the automatic driver pushes the car's speed by AMOUNT in those frames"},
     read_text<&S::drive_push>},
    {{"M3_DRIVE_VIA", "X,Z;X,Z...", "unset", "waypoints the automatic driver steers through"},
     read_text<&S::drive_via>},
    {{"M3_DRIVE_VIA_FROM", "int", "0", "the frame from which the automatic driver follows the waypoints"},
     plat::read_int<&S::drive_via_from>},
    {{"M3_DRIVE_LOG", "path", "unset", "the automatic driver writes its steering, frame by frame, to this file"},
     read_text<&S::drive_log>},
};

}  // namespace

const RigSwitches& rig_switches() {
  // Allocated once and never freed, so the returned reference holds even while static destructors
  // run.
  static auto* cache = new plat::SwitchCache<RigSwitches>;
  return cache->get(kTable);
}

std::vector<plat::Switch> rig_switch_table() { return plat::switch_list(kTable); }
