#pragma once
// Checked access to Daytona USA 2's memory by guest address, for addresses that come out of
// the game's own RAM (table pointers, slot pointers, line addresses): RAM from 0 and the
// program ROM at 0xFF800000 and up. A read that does not lie wholly inside one of them gives
// 0; a write that does not lie wholly inside RAM is dropped. Ends are computed in 64 bits,
// so an address near 2^32 never wraps back into RAM.
#include <cstdint>
#include <cstring>
#include <vector>

#include "graft/rom_reader.h"

namespace m3::scud_graft {

class Guest {
 public:
  Guest(const std::vector<uint8_t>& ram, const std::vector<uint8_t>& rom) : ram_(ram), rom_(rom) {}

  bool in_ram(uint32_t address, uint64_t length) const { return uint64_t(address) + length <= ram_.size(); }
  // The bytes at a guest address (RAM, else the program ROM), or null.
  const uint8_t* at(uint32_t address, uint64_t length) const {
    if (in_ram(address, length)) return ram_.data() + address;
    if (address >= kProgramRomBase) {
      const uint64_t off = rom_offset(address);
      if (off + length <= rom_.size()) return rom_.data() + off;
    }
    return nullptr;
  }
  uint8_t byte(uint32_t address) const {
    const uint8_t* p = at(address, 1);
    return p ? *p : 0;
  }
  uint16_t half(uint32_t address) const {
    const uint8_t* p = at(address, 2);
    return p ? uint16_t(p[0] << 8 | p[1]) : 0;
  }
  uint32_t word(uint32_t address) const {
    const uint8_t* p = at(address, 4);
    return p ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3] : 0;
  }
  float f32(uint32_t address) const {
    const uint32_t u = word(address);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  }

 private:
  const std::vector<uint8_t>& ram_;
  const std::vector<uint8_t>& rom_;
};

// Direct RAM writes (not logged); dropped unless wholly inside RAM.
inline bool ram_put(std::vector<uint8_t>& ram, uint32_t address, const void* bytes, uint64_t length) {
  if (uint64_t(address) + length > ram.size()) return false;
  std::memcpy(ram.data() + address, bytes, length);
  return true;
}
inline void ram_put8(std::vector<uint8_t>& ram, uint32_t address, uint8_t v) { ram_put(ram, address, &v, 1); }
inline void ram_put16(std::vector<uint8_t>& ram, uint32_t address, uint16_t v) {
  const uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
  ram_put(ram, address, b, 2);
}
inline void ram_put32(std::vector<uint8_t>& ram, uint32_t address, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  ram_put(ram, address, b, 4);
}
inline void ram_put_float(std::vector<uint8_t>& ram, uint32_t address, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  ram_put32(ram, address, u);
}

}  // namespace m3::scud_graft
