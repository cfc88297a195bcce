#pragma once
// The 53C810 SCSI controller of the boards before step 2.0, as far as the games use it: the
// SCRIPTS processor running memory moves (into the Real3D), jumps, calls, returns and
// interrupts from the program the CPU starts by writing DSP's last byte.
#include <cstdint>

#include "board/dma_host.h"

namespace m3 {

class ScsiController {
 public:
  static constexpr int kRegisters = 0x60;
  static constexpr int kStepsPerStart = 10000;  // SCRIPTS instructions one start runs at most

  uint8_t regs[96] = {};
  uint32_t dsp = 0, dsps = 0, temp = 0, dsa = 0;
  uint8_t istat = 0, dstat = 0, dmode = 0, dcntl = 0, dien = 0, halted = 0;
  uint64_t starts = 0;  // SCRIPTS runs started

  void reset();
  uint8_t read(int reg, DmaHost& host);
  void write(int reg, uint8_t v, DmaHost& host);
  // One SCRIPTS instruction; false once the processor has halted.
  bool step(DmaHost& host);
};

}  // namespace m3
