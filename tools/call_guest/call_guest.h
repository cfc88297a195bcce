#pragma once
// A call-heavy guest program of our own: N small distinct functions (three short blocks each)
// called round after round through a table with bctrl, and a binary call tree of bl/blr. Built
// in memory as a bare program (entry at 0x10000, exit through the sc after bench_exit).
#include <cstdint>

#include "ppc/bare_program.h"

namespace call_guest {

struct Shape {
  uint32_t functions = 4000;  // distinct table functions
  uint32_t rounds = 16;       // passes over the table (each function called once a pass)
  uint32_t tree_depth = 8;    // levels of the call tree walked once a pass (0: none)
  // The functions' integer words drawn per function from a few kinds (as distinct functions
  // differ), or (false) the same words in every function but for their constants: an
  // interpreter then predicts every dispatch of every call.
  bool varied = true;
};

ppc::BareProgram make(const Shape& shape);

}  // namespace call_guest
