// Integer arithmetic, compares, traps, rotates, logic and shifts.
#include "ppc/hot_ops.h"

namespace ppc::interp {
namespace {

inline void trap_if(Cpu& c, uint32_t to, int32_t a, int32_t b) {
  bool t = ((to & 16) && a < b) || ((to & 8) && a > b) || ((to & 4) && a == b) ||
           ((to & 2) && uint32_t(a) < uint32_t(b)) || ((to & 1) && uint32_t(a) > uint32_t(b));
  if (t) c.exception(0x700, 0x00020000, c.pc - 4);
}

using hot::cmp_bits;
using hot::cmpl_bits;
using hot::mask;
using hot::rotl;

// a + b + carry_in with CA out; OV from the signed sum when oe.
inline uint32_t add3(Cpu& c, uint32_t a, uint32_t b, uint32_t cin, bool oe) {
  uint64_t s = uint64_t(a) + b + cin;
  uint32_t r = uint32_t(s);
  c.ca = uint32_t(s >> 32);
  if (oe) {
    c.ov = ((a ^ r) & (b ^ r)) >> 31;
    c.so |= c.ov;
  }
  return r;
}
// a + b + carry_in without touching CA.
inline uint32_t add3_nc(Cpu& c, uint32_t a, uint32_t b, uint32_t cin, bool oe) {
  uint32_t r = a + b + cin;
  if (oe) {
    c.ov = ((a ^ r) & (b ^ r)) >> 31;
    c.so |= c.ov;
  }
  return r;
}

inline void finish(Cpu& c, uint32_t w, uint32_t d, uint32_t v) {
  c.r[d] = v;
  if (w & 1) set_cr0(c, v);
}
inline bool oe(uint32_t w) { return w & 0x400; }

}  // namespace

// --- D forms ---
void twi(Cpu& c, uint32_t w) { trap_if(c, rd_(w), int32_t(c.r[ra_(w)]), simm(w)); }
void mulli(Cpu& c, uint32_t w) { c.r[rd_(w)] = uint32_t(int32_t(c.r[ra_(w)]) * int64_t(simm(w))); }
void subfic(Cpu& c, uint32_t w) { c.r[rd_(w)] = add3(c, ~c.r[ra_(w)], uint32_t(simm(w)), 1, false); }
void addic(Cpu& c, uint32_t w) { c.r[rd_(w)] = add3(c, c.r[ra_(w)], uint32_t(simm(w)), 0, false); }
void addic_rc(Cpu& c, uint32_t w) {
  uint32_t v = add3(c, c.r[ra_(w)], uint32_t(simm(w)), 0, false);
  c.r[rd_(w)] = v;
  set_cr0(c, v);
}

void rlwimi(Cpu& c, uint32_t w) {
  uint32_t m = mask(w >> 6 & 31, w >> 1 & 31);
  uint32_t v = (rotl(c.r[rd_(w)], w >> 11 & 31) & m) | (c.r[ra_(w)] & ~m);
  finish(c, w, ra_(w), v);
}
void rlwnm(Cpu& c, uint32_t w) {
  finish(c, w, ra_(w), rotl(c.r[rd_(w)], c.r[rb_(w)] & 31) & mask(w >> 6 & 31, w >> 1 & 31));
}
void oris(Cpu& c, uint32_t w) { c.r[ra_(w)] = c.r[rd_(w)] | uimm(w) << 16; }
void xori(Cpu& c, uint32_t w) { c.r[ra_(w)] = c.r[rd_(w)] ^ uimm(w); }
void xoris(Cpu& c, uint32_t w) { c.r[ra_(w)] = c.r[rd_(w)] ^ uimm(w) << 16; }
void andi(Cpu& c, uint32_t w) {
  uint32_t v = c.r[rd_(w)] & uimm(w);
  c.r[ra_(w)] = v;
  set_cr0(c, v);
}
void andis(Cpu& c, uint32_t w) {
  uint32_t v = c.r[rd_(w)] & uimm(w) << 16;
  c.r[ra_(w)] = v;
  set_cr0(c, v);
}

// --- group 31 ---
void tw(Cpu& c, uint32_t w) { trap_if(c, rd_(w), int32_t(c.r[ra_(w)]), int32_t(c.r[rb_(w)])); }

void subfc(Cpu& c, uint32_t w) { finish(c, w, rd_(w), add3(c, ~c.r[ra_(w)], c.r[rb_(w)], 1, oe(w))); }
void addc(Cpu& c, uint32_t w) { finish(c, w, rd_(w), add3(c, c.r[ra_(w)], c.r[rb_(w)], 0, oe(w))); }
void neg(Cpu& c, uint32_t w) { finish(c, w, rd_(w), add3_nc(c, ~c.r[ra_(w)], 0, 1, oe(w))); }
void subfe(Cpu& c, uint32_t w) { finish(c, w, rd_(w), add3(c, ~c.r[ra_(w)], c.r[rb_(w)], c.ca, oe(w))); }
void adde(Cpu& c, uint32_t w) { finish(c, w, rd_(w), add3(c, c.r[ra_(w)], c.r[rb_(w)], c.ca, oe(w))); }
void subfze(Cpu& c, uint32_t w) { finish(c, w, rd_(w), add3(c, ~c.r[ra_(w)], 0, c.ca, oe(w))); }
void addze(Cpu& c, uint32_t w) { finish(c, w, rd_(w), add3(c, c.r[ra_(w)], 0, c.ca, oe(w))); }
void subfme(Cpu& c, uint32_t w) { finish(c, w, rd_(w), add3(c, ~c.r[ra_(w)], 0xFFFFFFFF, c.ca, oe(w))); }
void addme(Cpu& c, uint32_t w) { finish(c, w, rd_(w), add3(c, c.r[ra_(w)], 0xFFFFFFFF, c.ca, oe(w))); }

void mulhwu(Cpu& c, uint32_t w) { finish(c, w, rd_(w), uint32_t((uint64_t(c.r[ra_(w)]) * c.r[rb_(w)]) >> 32)); }
void mulhw(Cpu& c, uint32_t w) {
  finish(c, w, rd_(w), uint32_t(uint64_t(int64_t(int32_t(c.r[ra_(w)])) * int32_t(c.r[rb_(w)])) >> 32));
}
void mullw(Cpu& c, uint32_t w) {
  int64_t p = int64_t(int32_t(c.r[ra_(w)])) * int32_t(c.r[rb_(w)]);
  if (oe(w)) {
    c.ov = p != int64_t(int32_t(p));
    c.so |= c.ov;
  }
  finish(c, w, rd_(w), uint32_t(p));
}
void divwu(Cpu& c, uint32_t w) {
  uint32_t a = c.r[ra_(w)], b = c.r[rb_(w)];
  uint32_t v = b ? a / b : 0;
  if (oe(w)) {
    c.ov = b == 0;
    c.so |= c.ov;
  }
  finish(c, w, rd_(w), v);
}
void divw(Cpu& c, uint32_t w) {
  int32_t a = int32_t(c.r[ra_(w)]), b = int32_t(c.r[rb_(w)]);
  uint32_t v;
  bool bad = false;
  if (b == 0) {
    v = a < 0 ? 0xFFFFFFFF : 0;
    bad = true;
  } else if (a == INT32_MIN && b == -1) {
    v = 0x80000000;
    bad = true;
  } else {
    v = uint32_t(a / b);
  }
  if (oe(w)) {
    c.ov = bad;
    c.so |= c.ov;
  }
  finish(c, w, rd_(w), v);
}

// Logic and shifts: rS in the rD field, result in rA.
#define RS c.r[rd_(w)]
#define RB c.r[rb_(w)]
namespace {
inline void logic(Cpu& c, uint32_t w, uint32_t v) { finish(c, w, ra_(w), v); }
inline void sra(Cpu& c, uint32_t w, uint32_t n) {
  int32_t s = int32_t(RS);
  uint32_t v;
  if (n & 0x20) {
    v = s < 0 ? 0xFFFFFFFF : 0;
    c.ca = s < 0;
  } else {
    n &= 31;
    v = uint32_t(s >> n);
    c.ca = s < 0 && (uint32_t(s) & ((1u << n) - 1)) != 0;
  }
  logic(c, w, v);
}
}  // namespace
void slw(Cpu& c, uint32_t w) { logic(c, w, (RB & 0x20) ? 0 : RS << (RB & 31)); }
void srw(Cpu& c, uint32_t w) { logic(c, w, (RB & 0x20) ? 0 : RS >> (RB & 31)); }
void cntlzw(Cpu& c, uint32_t w) { logic(c, w, RS ? uint32_t(__builtin_clz(RS)) : 32); }
void andc(Cpu& c, uint32_t w) { logic(c, w, RS & ~RB); }
void nor(Cpu& c, uint32_t w) { logic(c, w, ~(RS | RB)); }
void eqv(Cpu& c, uint32_t w) { logic(c, w, ~(RS ^ RB)); }
void orc(Cpu& c, uint32_t w) { logic(c, w, RS | ~RB); }
void nand(Cpu& c, uint32_t w) { logic(c, w, ~(RS & RB)); }
void extsh(Cpu& c, uint32_t w) { logic(c, w, uint32_t(int32_t(int16_t(RS)))); }
void extsb(Cpu& c, uint32_t w) { logic(c, w, uint32_t(int32_t(int8_t(RS)))); }
void sraw(Cpu& c, uint32_t w) { sra(c, w, RB & 0x3F); }
void srawi(Cpu& c, uint32_t w) { sra(c, w, rb_(w)); }
#undef RS
#undef RB

// The frequent instructions, whose bodies the run loop also inlines.
void cmpli(Cpu& c, uint32_t w) { hot::cmpli(c, w); }
void cmpi(Cpu& c, uint32_t w) { hot::cmpi(c, w); }
void addi(Cpu& c, uint32_t w) { hot::addi(c, w); }
void addis(Cpu& c, uint32_t w) { hot::addis(c, w); }
void rlwinm(Cpu& c, uint32_t w) { hot::rlwinm(c, w); }
void ori(Cpu& c, uint32_t w) { hot::ori(c, w); }
void cmp(Cpu& c, uint32_t w) { hot::cmp(c, w); }
void cmpl(Cpu& c, uint32_t w) { hot::cmpl(c, w); }
void add(Cpu& c, uint32_t w) { hot::add(c, w); }
void subf(Cpu& c, uint32_t w) { hot::subf(c, w); }
void and_(Cpu& c, uint32_t w) { hot::and_(c, w); }
void or_(Cpu& c, uint32_t w) { hot::or_(c, w); }
void xor_(Cpu& c, uint32_t w) { hot::xor_(c, w); }

}  // namespace ppc::interp
