#pragma once
// docs/switches.md as the components' switch tables make it.
#include <string>
#include <vector>

#include "plat/switch_table.h"

namespace switches_doc {

struct Component {
  const char* title;  // the section's heading
  const char* where;  // the folder whose switches.h holds the struct
  std::vector<plat::Switch> table;
};

// Every component's table, in the order the document lists them.
std::vector<Component> components();
// The whole document.
std::string markdown();

}  // namespace switches_doc
