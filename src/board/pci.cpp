/*
 * Answers configuration accesses in two steps: address_write selects a target, then data_read or
 * data_write acts on it. Device 0 is the bridge, backed by table. Other devices give only an
 * identifier at register 0, and writes to them are dropped.
 */
#include "board/pci.h"

#include <cstring>

namespace m3 {

void Pci::reset(int32_t step) {
  std::memset(table, 0, sizeof table);
  address = 0;
  bus = device = function = reg = 0;
  bool late = step >= 0x20;
  table[0] = late ? 0x00021057 : 0x00011057;
  table[1] = 0x00800006;
  table[2] = 0x00060000;
  table[3] = late ? 0x00000800 : 0;
  table[28] = late ? 0x00CD0000 : 0;
  table[42] = 0x0010FF00;
  table[43] = 0x060C000C;
  table[46] = 0x04000000;
  table[48] = late ? 0x00000100 : 0;
  table[56] = late ? 0x00420FFF : 0;
  table[58] = late ? 0x00200000 : 0;
  table[60] = 0x0000FF02;
  table[61] = 0x00030000;
  table[63] = 0x00000010;
}

void Pci::address_write(uint64_t value, uint64_t mask) {
  // Only the upper half carries the address; a write confined to the lower lanes changes nothing.
  if (!(mask >> 32)) return;
  uint32_t high = uint32_t(value >> 32);
  uint32_t v = __builtin_bswap32(high);
  if (v >> 8 == 0x800000) {
    address = v & 0xFF;
    return;
  }
  address = high;
  // For example, v = 0x80006800 selects bus 0, device 13, function 0, register 0, which reads as
  // real3d_id.
  bus = int32_t(v >> 16 & 0xFF);
  device = int32_t(v >> 11 & 0x1F);
  function = int32_t(v >> 8 & 7);
  reg = int32_t(v >> 2 & 0x3F);
}

uint32_t Pci::device_read() const {
  if (reg != 0) return 0;
  switch (device) {
    case 11:
    case 13: return real3d_id;
    case 14: return 0x00011000;
    case 16: return 0x182711DB;
    default: return 0;
  }
}

uint64_t Pci::data_read(uint64_t mask) const {
  if (device == 0) {
    int k = reg / 2;
    return uint64_t(__builtin_bswap32(table[(k + 1) & 63])) << 32 | __builtin_bswap32(table[k & 63]);
  }
  uint32_t v = __builtin_bswap32(device_read());
  // The identifier goes into the half the mask asks for.
  return (mask >> 32) ? uint64_t(v) << 32 : v;
}

void Pci::data_write(uint64_t value, uint64_t) {
  if (device != 0) return;
  int k = reg / 2;
  table[(k + 1) & 63] = __builtin_bswap32(uint32_t(value >> 32));
  table[k & 63] = __builtin_bswap32(uint32_t(value));
}

}  // namespace m3
