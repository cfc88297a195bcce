/*
 * Float reads and block copies built on the reader's checked access.
 */
#include "graft/rom_reader.h"

#include "graft/road.h"

namespace m3::scud_graft {

// Outside the image this is 0.0f, with the sticky flag set.
float RomReader::f32(uint32_t cpu) { return bits_float(word(cpu)); }

bool RomReader::copy(uint32_t cpu, uint64_t length, std::vector<uint8_t>& out) {
  const uint8_t* p = at(cpu, length);
  if (!p) {
    out.clear();
    return false;
  }
  out.assign(p, p + length);
  return true;
}

}  // namespace m3::scud_graft
