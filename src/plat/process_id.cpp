/*
 * Narrows the system's process id to an unsigned 32-bit number.
 */
#include "plat/process_id.h"

#include <unistd.h>

namespace plat {

uint32_t process_id() { return uint32_t(getpid()); }

}  // namespace plat
