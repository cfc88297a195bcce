/*
 * Routes register accesses to the port latches, the input and output callbacks or the analog ring,
 * with direction deciding where a port read gets its value.
 */
#include "board/sys_io.h"

#include <cstring>

namespace m3 {

void SysIo::reset() {
  std::memset(ports, 0xFF, sizeof ports);
  direction = 0xFF;
  std::memset(default_inputs, 0xFF, sizeof default_inputs);
  std::memset(default_analog, 0x80, sizeof default_analog);
}

uint8_t SysIo::read(int r) {
  if (r == 13) return 0x0C;
  if (r >= 0 && r <= 6) {
    if (!(direction >> r & 1)) return ports[r];
    return on_input ? on_input(context, r) : default_inputs[r];
  }
  if (r == 15) {
    uint8_t v = (analog ? analog : default_analog)[ring_index];
    // Reading steps to the next channel, 7 wrapping to 0; writing register 15 selects where the
    // sequence starts.
    ring_index = (ring_index + 1) & 7;
    return v;
  }
  return 0xFF;
}

void SysIo::write(int r, uint8_t v) {
  if (r >= 0 && r <= 6) {
    ports[r] = v;
    if (on_output) on_output(context, r, v);
  } else if (r == 8) {
    direction = v;
  } else if (r == 14) {
    reg14 = v;
  } else if (r == 15) {
    ring_index = v & 7;
  }
}

}  // namespace m3
