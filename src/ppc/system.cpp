// Condition and machine registers, special and segment registers, time base reads, and the
// cache, TLB and sync instructions that have no effect here.
#include "ppc/interp.h"

namespace ppc {
namespace {
// The order follows register numbers 976 to 982, since read_spr and write_spr index it with n -
// 976: number 978 gives index 2, hash1. Moving an entry changes both directions at once.
constexpr uint32_t State::*kTableWalk[7] = {&State::dmiss, &State::dcmp, &State::hash1, &State::hash2,
                                            &State::imiss, &State::icmp, &State::rpa};
}  // namespace

// Fixed numbers go through the switch and the banked ones through the range tests after it. A
// number that neither catches is logged and reads as 0, so the program being run carries on.
uint32_t Cpu::read_spr(uint32_t n) {
  switch (n) {
    case 1: return xer();
    case 8: return lr;
    case 9: return ctr;
    case 18: return dsisr;
    case 19: return dar;
    case 22: return dec;
    case 25: return sdr1;
    case 26: return srr0;
    case 27: return srr1;
    case 268: return uint32_t(tb);
    case 269: return uint32_t(tb >> 32);
    case 272:
    case 273:
    case 274:
    case 275: return sprg[n - 272];
    case 282: return ear;
    case 287: return pvr;
    case 1008: return hid0;
    case 1009: return hid1;
    case 1010: return iabr;
    case 1013:
    case 1023: return 0;
    default: break;
  }
  if (n >= 528 && n <= 535) return ibat[n - 528];
  if (n >= 536 && n <= 543) return dbat[n - 536];
  if (n >= 976 && n <= 982) return this->*kTableWalk[n - 976];
  message("ppc: mfspr %u at %08x\n", n, pc - 4);
  return 0;
}

void Cpu::write_spr(uint32_t n, uint32_t v) {
  switch (n) {
    case 1: set_xer(v); return;
    case 8: lr = v; return;
    case 9: ctr = v; return;
    case 18: dsisr = v; return;
    case 19: dar = v; return;
    case 22: dec = v; return;
    case 25: sdr1 = v; return;
    case 26: srr0 = v; return;
    case 27: srr1 = v; return;
    // Writes to the time base under its read numbers are dropped; 284 and 285 are the pair that
    // sets it.
    case 268:
    case 269: return;
    case 272:
    case 273:
    case 274:
    case 275: sprg[n - 272] = v; return;
    case 282: ear = v; return;
    // Replaces the low half without touching the high one: tb 0x1FFFFFFFF written with 5 becomes
    // 0x100000005.
    case 284: tb = (tb & 0xFFFFFFFF00000000ull) | v; return;
    case 285: tb = (tb & 0xFFFFFFFFull) | uint64_t(v) << 32; return;
    case 1008: hid0 = v; return;
    case 1009: hid1 = v; return;
    case 1010: iabr = v; return;
    case 1013:
    case 1023: return;
    default: break;
  }
  if (n >= 528 && n <= 535) {
    ibat[n - 528] = v;
    return;
  }
  if (n >= 536 && n <= 543) {
    dbat[n - 536] = v;
    return;
  }
  if (n >= 976 && n <= 982) {
    this->*kTableWalk[n - 976] = v;
    return;
  }
  message("ppc: mtspr %u <- %08x at %08x\n", n, v, pc - 4);
}

namespace interp {
namespace {

// The instruction stores the number with its two 5-bit halves swapped. For 268 (8 * 32 + 12), the
// field at bit 16 holds 12 and the one at bit 11 holds 8.
inline uint32_t spr_number(uint32_t w) { return (w >> 16 & 31) | (w >> 11 & 31) << 5; }

}  // namespace

void mfcr(Cpu& c, uint32_t w) { c.r[rd_(w)] = c.cr; }
void mtcrf(Cpu& c, uint32_t w) {
  // The highest mask bit stands for the highest nibble of cr: 0x80 gives m = 0xF0000000 and 0x01
  // gives 0x0000000F. Unselected nibbles keep their value.
  uint32_t crm = w >> 12 & 0xFF, m = 0;
  for (int i = 0; i < 8; ++i)
    if (crm & (0x80 >> i)) m |= 0xF0000000u >> (4 * i);
  c.cr = (c.cr & ~m) | (c.r[rd_(w)] & m);
}
void mcrxr(Cpu& c, uint32_t w) {
  // The flags must be copied before the next line clears them. With so and ca set, the field
  // becomes binary 1010.
  set_crf(c, w >> 23 & 7, c.so << 3 | c.ov << 2 | c.ca << 1);
  c.so = c.ov = c.ca = 0;
}
void mfmsr(Cpu& c, uint32_t w) { c.r[rd_(w)] = c.msr; }
void mtmsr(Cpu& c, uint32_t w) { c.msr = c.r[rd_(w)]; }
void mfspr(Cpu& c, uint32_t w) { c.r[rd_(w)] = c.read_spr(spr_number(w)); }
void mtspr(Cpu& c, uint32_t w) { c.write_spr(spr_number(w), c.r[rd_(w)]); }
void mftb(Cpu& c, uint32_t w) { c.r[rd_(w)] = spr_number(w) == 269 ? uint32_t(c.tb >> 32) : uint32_t(c.tb); }
void mtsr(Cpu& c, uint32_t w) { c.sr[w >> 16 & 15] = c.r[rd_(w)]; }
// The top four bits of the address in rb choose the segment: 0x80001234 selects sr[8].
void mtsrin(Cpu& c, uint32_t w) { c.sr[c.r[rb_(w)] >> 28] = c.r[rd_(w)]; }
void mfsr(Cpu& c, uint32_t w) { c.r[rd_(w)] = c.sr[w >> 16 & 15]; }
void mfsrin(Cpu& c, uint32_t w) { c.r[rd_(w)] = c.sr[c.r[rb_(w)] >> 28]; }
void nop(Cpu&, uint32_t) {}

}  // namespace interp
}  // namespace ppc
