#pragma once
// A plain bus for running bare PowerPC programs: RAM mapped from address 0 for reads and
// writes, everything else unmapped (reads give 0, writes are dropped), with counters of the
// slow accesses. Used by the tests and benchmarks of the processor.
#include <cstdint>
#include <vector>

#include "ppc/bus.h"

namespace ppc {

class RamBus : public Bus {
 public:
  std::vector<uint8_t> ram;
  uint64_t slow_writes = 0;

  explicit RamBus(uint32_t bytes = 0x800000) : ram(bytes) {
    for (uint32_t p = 0; p < bytes / 0x10000; ++p) read_pages[p] = write_pages[p] = ram.data() + p * 0x10000;
  }
  // Copies an image into RAM; false when it does not fit.
  bool load(uint32_t address, const std::vector<uint8_t>& image) {
    if (address > ram.size() || image.size() > ram.size() - address) return false;
    std::copy(image.begin(), image.end(), ram.begin() + address);
    return true;
  }
  uint32_t peek32(uint32_t a) const { return Bus::load32(ram.data() + a); }
  void poke32(uint32_t a, uint32_t v) { Bus::store32(ram.data() + a, v); }

  uint8_t slow_read8(uint32_t) override { return 0; }
  uint16_t slow_read16(uint32_t) override { return 0; }
  uint32_t slow_read32(uint32_t) override { return 0; }
  uint64_t slow_read64(uint32_t) override { return 0; }
  void slow_write8(uint32_t, uint8_t) override { ++slow_writes; }
  void slow_write16(uint32_t, uint16_t) override { ++slow_writes; }
  void slow_write32(uint32_t, uint32_t) override { ++slow_writes; }
  void slow_write64(uint32_t, uint64_t) override { ++slow_writes; }
};

}  // namespace ppc
