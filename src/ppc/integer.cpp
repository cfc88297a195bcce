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

void mulhwu(Cpu& c, uint32_t w) {
  finish(c, w, rd_(w), uint32_t((uint64_t(c.r[ra_(w)]) * c.r[rb_(w)]) >> 32));
}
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
inline void logic(Cpu& c, uint32_t w, uint32_t v) { finish(c, w, ra_(w), v); }
#define RS c.r[rd_(w)]
#define RB c.r[rb_(w)]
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
void sraw(Cpu& c, uint32_t w) { sra(c, w, RB & 0x3F); }
void srawi(Cpu& c, uint32_t w) { sra(c, w, rb_(w)); }
#undef RS
#undef RB

}  // namespace

void add_integer(Op* p, Op* x) {
  p[3] = twi; p[7] = mulli; p[8] = subfic; p[10] = hot::cmpli; p[11] = hot::cmpi;
  p[12] = addic; p[13] = addic_rc; p[14] = hot::addi; p[15] = hot::addis;
  p[20] = rlwimi; p[21] = hot::rlwinm; p[23] = rlwnm;
  p[24] = hot::ori; p[25] = oris; p[26] = xori; p[27] = xoris; p[28] = andi; p[29] = andis;

  x[0] = hot::cmp; x[32] = hot::cmpl; x[4] = tw;
  // Add/subtract and multiply/divide with and without OE.
  const struct { uint32_t xo; Op op; } oe_forms[] = {
      {8, subfc}, {10, addc}, {40, hot::subf}, {104, neg}, {136, subfe}, {138, adde},
      {200, subfze}, {202, addze}, {232, subfme}, {234, addme}, {266, hot::add},
      {235, mullw}, {459, divwu}, {491, divw}};
  for (const auto& f : oe_forms) x[f.xo] = x[f.xo + 512] = f.op;
  x[11] = mulhwu; x[75] = mulhw;
  x[24] = slw; x[26] = cntlzw; x[28] = hot::and_; x[60] = andc; x[124] = nor; x[284] = eqv;
  x[316] = hot::xor_; x[412] = orc; x[444] = hot::or_; x[476] = nand; x[536] = srw; x[792] = sraw;
  x[824] = srawi; x[922] = extsh; x[954] = extsb;
}

}  // namespace ppc::interp
