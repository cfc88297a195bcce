#pragma once
// What the board's two DMA masters (the Real3D DMA controller of steps 2.x, the 53C810 of
// the earlier steps) reach on the board: its memory, the common transfer into the Real3D,
// and the PowerPC, whose interrupt input they raise and whose clock they read.
#include <cstdint>

#include "ppc/cpu.h"

namespace m3 {

class DmaHost {
 public:
  virtual ppc::Cpu& dma_cpu() = 0;
  // A 32-bit word of the board's address space, as the PowerPC would read it.
  virtual uint32_t dma_read32(uint32_t address) = 0;
  // bytes from source to the Real3D address dest; reverse swaps each word's bytes.
  virtual void dma_transfer(uint32_t source, uint32_t dest, uint32_t bytes, bool reverse) = 0;
  // The CPU's interrupt input set again from the interrupt controller.
  virtual void dma_refresh_irq() = 0;
  virtual uint32_t dma_clock_hz() const = 0;
  virtual uint32_t dma_real3d_id() const = 0;

 protected:
  ~DmaHost() = default;
};

}  // namespace m3
