#pragma once
// The board's interrupt controller: eight request bits, the mask the program writes, and the
// PowerPC's external interrupt input, which is up while any enabled request is pending.
#include <cstdint>

namespace m3 {

class InterruptController {
 public:
  uint8_t enable = 0, pending = 0;

  void reset() { enable = pending = 0; }
  void set(uint8_t bits, bool on) {
    if (on) pending |= bits;
    else pending &= uint8_t(~bits);
  }
  bool asserted() const { return (pending & enable) != 0; }
};

}  // namespace m3
