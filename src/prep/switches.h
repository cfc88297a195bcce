#pragma once
// The front-end picture preparer's switches, read once per process on first use.
#include <vector>

#include "plat/switch_table.h"

namespace ui {

struct PrepSwitches {
  const char* title_frame = nullptr;  // M3_TITLE_FRAME
  bool log_title = false;             // M3_LOG_TITLE
};

const PrepSwitches& prep_switches();
std::vector<plat::Switch> prep_switch_table();

// The name the title frame's refusal starts with.
extern const char kTitleFrameSwitch[];

}  // namespace ui
