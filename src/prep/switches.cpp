/*
 * Describes the preparer's two environment switches in one table, which serves both the cached
 * reading and the printed list.
 */
#include "prep/switches.h"

namespace ui {

const char kTitleFrameSwitch[] = "M3_TITLE_FRAME";

namespace {

using S = PrepSwitches;
const plat::SwitchField<S> kTable[] = {
    {{kTitleFrameSwitch, "int", "the set's title frame",
      "the frame the title picture is taken at (not a number: 0; negative or too large: refused, said once)"},
     plat::read_text<&S::title_frame>},
    {{"M3_LOG_TITLE", "flag", "unset", "prints the frame the title picture was taken at"},
     plat::read_flag<&S::log_title>},
};

}  // namespace

const PrepSwitches& prep_switches() {
  // Allocated once and never freed, so the returned reference holds until the process ends.
  static auto* cache = new plat::SwitchCache<PrepSwitches>;
  return cache->get(kTable);
}

std::vector<plat::Switch> prep_switch_table() { return plat::switch_list(kTable); }

}  // namespace ui
