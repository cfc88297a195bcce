#pragma once
// The board's PCI configuration: the host bridge's own configuration words (also seen
// directly in a window at 0xF8FFF000), the address register that selects a bus, device,
// function and register, and the identifiers of the devices behind it (the Real3D, the
// 53C810, the communication board).
#include <cstdint>

namespace m3 {

class Pci {
 public:
  uint32_t table[64] = {};                             // the bridge's configuration words, guest byte order
  uint32_t address = 0;                                // the address register as written
  int32_t bus = 0, device = 0, function = 0, reg = 0;  // reg: the configuration word index
  uint32_t real3d_id = 0x178611DB;                     // the Real3D's vendor and device word, by board step

  // The bridge's power-on words for this board step; the selection cleared.
  void reset(int32_t step);

  // The configuration address and data ports (aligned 64-bit words, guest byte order).
  uint64_t address_read(uint64_t mask) const { return (mask >> 32) ? uint64_t(address) << 32 : 0; }
  void address_write(uint64_t value, uint64_t mask);
  uint64_t data_read(uint64_t mask) const;
  void data_write(uint64_t value, uint64_t mask);
  // Register 0 of the selected device other than the bridge.
  uint32_t device_read() const;

  // The bridge's words seen directly: offset 0-0xFF of the window.
  uint64_t window_read(uint32_t offset) const {
    uint32_t i = offset / 8 * 2;
    return uint64_t(table[i]) << 32 | table[i + 1];
  }
  void window_write(uint32_t offset, uint64_t value) {
    uint32_t i = offset / 8 * 2;
    table[i] = uint32_t(value >> 32);
    table[i + 1] = uint32_t(value);
  }
};

}  // namespace m3
