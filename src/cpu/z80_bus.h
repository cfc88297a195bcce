// The memory and port interface a board with a Z80 gives its processor core.
#pragma once

#include <cstdint>

namespace m3 {

// A board with a Z80 derives from this and hands itself to its m3::Z80.
class Z80Bus {
 public:
  virtual ~Z80Bus() = default;

  virtual uint8_t mem_read(uint16_t address) = 0;
  virtual void mem_write(uint16_t address, uint8_t value) = 0;
  // The full 16-bit port address as the chip drives it (A15-A8 are B or A, by the
  // instruction); boards that decode 8-bit ports use the low byte.
  virtual uint8_t port_in(uint16_t port) = 0;
  virtual void port_out(uint16_t port, uint8_t value) = 0;
};

}  // namespace m3
