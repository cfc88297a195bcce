// The memory and interrupt interface a board with a 68000 gives its processor core.
#pragma once

#include <cstdint>

namespace m3 {

// A board with a 68000 derives from this and hands itself to its m3::M68000.
// Addresses are 24 bits (the core masks them). Word accesses always get an even address.
class M68kBus {
 public:
  // int_ack result that selects the autovector (vector 24 + level).
  static constexpr int32_t kAutovector = -1;
  // int_ack result that selects the spurious-interrupt vector (24).
  static constexpr int32_t kSpurious = -2;

  virtual ~M68kBus() = default;

  // Byte in bits 0-7 of the result.
  virtual uint32_t read8(uint32_t address) = 0;
  // Big-endian word at an even address, in bits 0-15 of the result.
  virtual uint32_t read16(uint32_t address) = 0;
  // Byte in bits 0-7 of value.
  virtual void write8(uint32_t address, uint32_t value) = 0;
  // Word in bits 0-15 of value, at an even address.
  virtual void write16(uint32_t address, uint32_t value) = 0;
  // Interrupt acknowledge for the given level (1-7): the vector number (0-255) to use,
  // or kAutovector / kSpurious. The board may call M68000::set_irq from here.
  virtual int32_t int_ack(int level) {
    (void)level;
    return kAutovector;
  }
};

}  // namespace m3
