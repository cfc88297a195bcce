// The decoder: lookup tables of row numbers, built from the instruction table at compile time.
#include "ppc/opcodes.h"

namespace ppc {
namespace {

constexpr uint16_t kNoRow = 0xFFFF;

struct DecodeTables {
  uint16_t primary[64];
  uint16_t op19[1024];
  uint16_t op31[1024];
  uint16_t op59[32];
  uint16_t op63[1024];
};

constexpr void claim(uint16_t& slot, uint16_t row) {
  if (slot != kNoRow) throw "two rows share an encoding";  // a compile-time error
  slot = row;
}

constexpr DecodeTables build() {
  DecodeTables t{};
  for (auto& s : t.primary) s = kNoRow;
  for (auto& s : t.op19) s = kNoRow;
  for (auto& s : t.op31) s = kNoRow;
  for (auto& s : t.op59) s = kNoRow;
  for (auto& s : t.op63) s = kNoRow;
  for (uint16_t k = 0; k < kOpCount; ++k) {
    const Opcode& o = kOpcodes[k];
    switch (o.primary) {
      case 19: claim(t.op19[o.xo], k); break;
      case 31: claim(t.op31[o.xo], k); break;
      case 59: claim(t.op59[o.xo], k); break;
      case 63:
        if (o.flags & kAForm) {
          for (uint32_t i = uint32_t(o.xo); i < 1024; i += 32) claim(t.op63[i], k);
        } else {
          claim(t.op63[o.xo], k);
        }
        break;
      default: claim(t.primary[o.primary], k); break;
    }
  }
  return t;
}

constexpr DecodeTables kDecode = build();

}  // namespace

const Opcode* decode(uint32_t w) {
  uint16_t k;
  switch (w >> 26) {
    case 19: k = kDecode.op19[w >> 1 & 0x3FF]; break;
    case 31: k = kDecode.op31[w >> 1 & 0x3FF]; break;
    case 59: k = kDecode.op59[w >> 1 & 31]; break;
    case 63: k = kDecode.op63[w >> 1 & 0x3FF]; break;
    default: k = kDecode.primary[w >> 26]; break;
  }
  return k == kNoRow ? nullptr : &kOpcodes[k];
}

}  // namespace ppc
