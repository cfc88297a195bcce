/*
 * Steps a JTAG TAP controller one clock at a time. A control byte with the clock bit set first
 * moves the state by TMS, then does the work of the state just entered. What a data scan returns
 * depends on the instruction shifted in before it, and both registers give their bits out through
 * tdo.
 */
#include "board/jtag.h"

#include <cstring>

namespace m3 {
namespace {

// Identifier words the JTAG data register carries, by board step.
constexpr uint32_t kJtagIds[3][6] = {
    {0x116C7057, 0x216C3057, 0x116C4057, 0x216C5057, 0x116C6057, 0x116C6057},
    {0x316C7057, 0x316C3057, 0x216C4057, 0x316C5057, 0x216C6057, 0x216C6057},
    {0x416C7057, 0x416C3057, 0x316C4057, 0x416C5057, 0x316C6057, 0x316C6057},
};

// IEEE 1149.1 TAP transitions: [state][TMS].
constexpr int8_t kTapNext[16][2] = {
    {1, 0}, {1, 2},  {3, 9},   {4, 5},   {4, 5},   {6, 8},   {6, 7},   {4, 8},
    {1, 2}, {10, 0}, {11, 12}, {11, 12}, {13, 15}, {13, 14}, {11, 15}, {1, 2},
};

void dr_set(uint8_t* dr, int p, int bit) {
  if (bit) dr[p >> 3] |= uint8_t(0x80 >> (p & 7));
  else dr[p >> 3] &= uint8_t(~(0x80 >> (p & 7)));
}
int dr_get(const uint8_t* dr, int p) { return dr[p >> 3] >> (7 - (p & 7)) & 1; }

}  // namespace

void Jtag::reset() {
  state = 0;
  ir = 0;
  tdo = 0;
  preload();
}

void Jtag::preload() {
  std::memset(dr, 0, sizeof dr);
  dr_length = 197;
  const uint32_t* ids = kJtagIds[step <= 0x14 ? 0 : step < 0x20 ? 1 : 2];
  for (int j = 0; j < 6; ++j) {
    // The first four words start at positions 1, 33, 65 and 97, the last two at 130 and 162, so
    // positions 0 and 129 stay zero.
    int start = 32 * j + 1 + (j > 3 ? 1 : 0);
    for (int b = 0; b < 32; ++b) dr_set(dr, start + b, ids[j] >> (31 - b) & 1);
  }
}

void Jtag::write(uint8_t v) {
  if (!(v & 0x40)) return;
  int tms = v >> 2 & 1, tdi = v >> 5 & 1;
  state = kTapNext[state & 15][tms];
  switch (state) {
    case 3:  // Capture-DR
      if (ir == 0x23FFFFFFFFFEull) {
        std::memset(dr, 0, sizeof dr);
        dr_length = 41;
        dr_set(dr, 11, 1);
      } else if (ir == 0xC631F8C7FFEull) {
        preload();
      }
      break;
    case 4: {  // Shift-DR: the last position comes out, everything moves one position up
      int n = dr_length > 0 && dr_length <= 256 ? dr_length : 256;
      tdo = dr_get(dr, n - 1);
      uint8_t carry = 0;
      // The whole 256-bit array moves whatever dr_length is, and zeros enter at position 0; TDI
      // feeds only the instruction register.
      for (int i = 0; i < 32; ++i) {
        uint8_t next = dr[i] & 1;
        dr[i] = uint8_t(dr[i] >> 1 | carry << 7);
        carry = next;
      }
      break;
    }
    case 10: ir = 1; break;
    case 11:
      tdo = int32_t(ir & 1);
      // TDI enters at bit 45, the top of the 46 bits, while bit 0 leaves first.
      ir = uint64_t(tdi) << 45 | ir >> 1;
      break;
    case 15: ir &= 0x3FFFFFFFFFFFull; break;
    default: break;
  }
}

}  // namespace m3
