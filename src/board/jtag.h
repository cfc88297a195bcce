#pragma once
// The board's JTAG port as the program sees it through the system control register: an
// IEEE 1149.1 TAP state machine with a 46-bit instruction register and a data register that
// holds the identifier words of the board's chips (by board step) or a short status chain.
#include <cstdint>

namespace m3 {

class Jtag {
 public:
  int32_t state = 0;
  uint64_t ir = 0;
  uint8_t dr[32] = {};
  int32_t dr_length = 0;
  int32_t tdo = 0;
  int32_t step = 0x21;  // the board step, which picks the identifier words

  // The port's reset: Test-Logic-Reset, the instruction register cleared, the IDs loaded.
  void reset();
  // The identifier chain into the data register.
  void preload();
  // A write of the control byte: bit 6 clocks TCK, bit 2 is TMS, bit 5 TDI.
  void write(uint8_t v);
};

}  // namespace m3
