#pragma once
// Checked reads of an 8 MB program ROM image by CPU address. Every address or length that
// comes out of a ROM table goes through here: a read that does not lie wholly inside the
// image reports failure (and leaves a sticky flag) instead of reading past it.
#include <cstdint>
#include <vector>

#include "board/games.h"

namespace m3::scud_graft {

constexpr uint32_t kRomBytes = kProgramRomWindow;
// The image offset of a CPU address: the program ROM sits at kProgramRomBase (wraps modulo 2^32).
constexpr uint32_t rom_offset(uint32_t cpu) { return cpu - kProgramRomBase; }
// Game RAM seen through the program ROM: Scud Race's image holds RAM address A at CPU
// A + 0xFFF10000, Daytona's ROM copy of RAM address A is at CPU A + 0xFFE00000.
constexpr uint32_t scud_ram_cpu(uint32_t ram) { return ram + 0xFFF10000u; }
constexpr uint32_t daytona_ram_cpu(uint32_t ram) { return ram + 0xFFE00000u; }

class RomReader {
 public:
  explicit RomReader(const std::vector<uint8_t>& image) : data_(image.data()), size_(image.size()) {}

  // True when length bytes from the CPU address lie inside the image.
  bool inside(uint32_t cpu, uint64_t length) const {
    uint64_t off = rom_offset(cpu);
    return off <= size_ && length <= size_ - off;
  }
  // The bytes, or null (and the flag set) when they are not all inside.
  const uint8_t* at(uint32_t cpu, uint64_t length) {
    if (!inside(cpu, length)) {
      failed_ = true;
      return nullptr;
    }
    return data_ + rom_offset(cpu);
  }
  // Big-endian reads; outside, false with the value 0.
  bool word(uint32_t cpu, uint32_t& out) {
    const uint8_t* p = at(cpu, 4);
    out = p ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3] : 0;
    return p != nullptr;
  }
  uint32_t word(uint32_t cpu) {
    uint32_t v;
    word(cpu, v);
    return v;
  }
  float f32(uint32_t cpu);
  uint16_t half(uint32_t cpu) {
    const uint8_t* p = at(cpu, 2);
    return p ? uint16_t(p[0] << 8 | p[1]) : 0;
  }
  uint8_t byte(uint32_t cpu) {
    const uint8_t* p = at(cpu, 1);
    return p ? *p : 0;
  }
  // Copies length bytes; outside, false with out emptied.
  bool copy(uint32_t cpu, uint64_t length, std::vector<uint8_t>& out);

  // True once any read has fallen outside.
  bool failed() const { return failed_; }

 private:
  const uint8_t* data_;
  uint64_t size_;
  bool failed_ = false;
};

}  // namespace m3::scud_graft
