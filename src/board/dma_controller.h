#pragma once
// The Real3D DMA controller of board steps 2.0 and later: source and destination registers,
// a start that copies that many words into the Real3D and raises the CPU's interrupt input,
// a status and control register, and a data register the program uses to read the Real3D's
// identifier and a toggling busy flag.
#include <cstdint>

#include "board/dma_host.h"

namespace m3 {

class DmaController {
 public:
  uint32_t source = 0, dest = 0, data = 0, toggle = 0;
  uint8_t status = 0, control = 0;
  uint64_t busy_until = 0;  // CPU cycle at which the data register stops reading busy
  uint64_t starts = 0;      // transfers started

  void reset();
  // Register r (0-31) of the controller's window, an aligned 64-bit word in guest byte order.
  uint64_t read(int r, uint64_t mask, DmaHost& host);
  void write(int r, uint64_t value, uint64_t mask, DmaHost& host);
};

}  // namespace m3
