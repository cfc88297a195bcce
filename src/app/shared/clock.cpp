// The threads' clock on SDL's performance counter.
#include "app/shared/clock.h"

#include "plat/sdl/sdl.h"

double elapsed_seconds(const Clock& c) {
  return double(plat::sdl::performance_counter() - c.start) / double(c.frequency);
}
