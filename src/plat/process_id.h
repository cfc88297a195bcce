#pragma once
// The calling process's id, for temporary file names that two processes must not share.
#include <cstdint>

namespace plat {

uint32_t process_id();

}  // namespace plat
