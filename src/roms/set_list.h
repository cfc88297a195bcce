#pragma once
// The embedded set list: each arcade set's board settings, memory regions and, for every
// chip image, its byte size, CRC-32 and how its bytes are laid into a region.
#include <string>
#include <vector>

#include "plat/json.h"

namespace m3::roms {

// The embedded document's text, exactly as write_json lays it out plus one LF.
const std::string& set_list_text();
// The "sets" object of the embedded set list (parsed once, thread-safe).
const plat::Json& set_list();
// The set names in list order: dayto2pe, daytona2, scudplus.
std::vector<std::string> known_sets();
// The set's "description", or the name itself when the list has no such set.
std::string set_description(const std::string& name);

}  // namespace m3::roms
