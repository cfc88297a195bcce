#pragma once
// The most frequent instructions, as inline functions shared by their family's table entry
// and the interpreter loop, which runs them without a call.
#include <cstring>

#include "ppc/interp.h"

namespace ppc::interp::hot {

inline uint32_t rotl(uint32_t v, uint32_t n) { return (v << (n & 31)) | (v >> ((32 - n) & 31)); }
inline uint32_t mask(uint32_t mb, uint32_t me) {
  uint32_t m1 = 0xFFFFFFFFu >> mb, m2 = 0xFFFFFFFFu << (31 - me);
  return mb <= me ? (m1 & m2) : (m1 | m2);
}
inline uint32_t cmp_bits(int32_t a, int32_t b, uint32_t so) { return (a < b ? 8 : a > b ? 4 : 2) | so; }
inline uint32_t cmpl_bits(uint32_t a, uint32_t b, uint32_t so) { return (a < b ? 8 : a > b ? 4 : 2) | so; }

inline void cmpli(Cpu& c, uint32_t w) { set_crf(c, w >> 23 & 7, cmpl_bits(c.r[ra_(w)], uimm(w), c.so)); }
inline void cmpi(Cpu& c, uint32_t w) { set_crf(c, w >> 23 & 7, cmp_bits(int32_t(c.r[ra_(w)]), simm(w), c.so)); }
inline void addi(Cpu& c, uint32_t w) { c.r[rd_(w)] = base(c, w) + uint32_t(simm(w)); }
inline void addis(Cpu& c, uint32_t w) { c.r[rd_(w)] = base(c, w) + (w << 16); }
inline void ori(Cpu& c, uint32_t w) { c.r[ra_(w)] = c.r[rd_(w)] | uimm(w); }
inline void rlwinm(Cpu& c, uint32_t w) {
  uint32_t v = rotl(c.r[rd_(w)], w >> 11 & 31) & mask(w >> 6 & 31, w >> 1 & 31);
  c.r[ra_(w)] = v;
  if (w & 1) set_cr0(c, v);
}

inline uint32_t crbit(const Cpu& c, uint32_t n) { return c.cr >> (31 - n) & 1; }
inline bool cond_ok(const Cpu& c, uint32_t bo, uint32_t bi) { return (bo & 16) || crbit(c, bi) == (bo >> 3 & 1); }
// Decrements CTR unless BO says not to; true when the CTR condition holds.
inline bool ctr_ok(Cpu& c, uint32_t bo) {
  if (bo & 4) return true;
  --c.ctr;
  return (c.ctr != 0) != ((bo & 2) != 0);
}
inline void bc(Cpu& c, uint32_t w) {
  uint32_t bo = rd_(w), cia = c.pc - 4;
  bool take = ctr_ok(c, bo) && cond_ok(c, bo, ra_(w));
  if (w & 1) c.lr = c.pc;
  if (take) c.pc = ((w & 2) ? 0 : cia) + uint32_t(int32_t(int16_t(w & 0xFFFC)));
}
inline void b(Cpu& c, uint32_t w) {
  uint32_t cia = c.pc - 4;
  int32_t li = int32_t(w << 6) >> 6 & ~3;
  if (w & 1) c.lr = c.pc;
  c.pc = ((w & 2) ? 0 : cia) + uint32_t(li);
}

// Group 31: compares, add/subtract (with their OE forms) and the logic family (rS in the rD
// field, result in rA).
inline void cmp(Cpu& c, uint32_t w) {
  set_crf(c, w >> 23 & 7, cmp_bits(int32_t(c.r[ra_(w)]), int32_t(c.r[rb_(w)]), c.so));
}
inline void cmpl(Cpu& c, uint32_t w) { set_crf(c, w >> 23 & 7, cmpl_bits(c.r[ra_(w)], c.r[rb_(w)], c.so)); }
inline void add_sub(Cpu& c, uint32_t w, uint32_t a, uint32_t b, uint32_t cin) {
  uint32_t r = a + b + cin;
  if (w & 0x400) {
    c.ov = ((a ^ r) & (b ^ r)) >> 31;
    c.so |= c.ov;
  }
  c.r[rd_(w)] = r;
  if (w & 1) set_cr0(c, r);
}
inline void add(Cpu& c, uint32_t w) { add_sub(c, w, c.r[ra_(w)], c.r[rb_(w)], 0); }
inline void subf(Cpu& c, uint32_t w) { add_sub(c, w, ~c.r[ra_(w)], c.r[rb_(w)], 1); }
inline void logic_result(Cpu& c, uint32_t w, uint32_t v) {
  c.r[ra_(w)] = v;
  if (w & 1) set_cr0(c, v);
}
inline void and_(Cpu& c, uint32_t w) { logic_result(c, w, c.r[rd_(w)] & c.r[rb_(w)]); }
inline void or_(Cpu& c, uint32_t w) { logic_result(c, w, c.r[rd_(w)] | c.r[rb_(w)]); }
inline void xor_(Cpu& c, uint32_t w) { logic_result(c, w, c.r[rd_(w)] ^ c.r[rb_(w)]); }

// Floating-point loads and stores of the D form.
inline void lfs(Cpu& c, uint32_t w) {
  if (fp_unavailable(c)) return;
  uint32_t v = c.bus->read32(base(c, w) + uint32_t(simm(w)));
  float f;
  std::memcpy(&f, &v, 4);
  c.f[rd_(w)].d = double(f);
}
inline void lfd(Cpu& c, uint32_t w) {
  if (fp_unavailable(c)) return;
  c.f[rd_(w)].u = c.bus->read64(base(c, w) + uint32_t(simm(w)));
}
inline void stfs(Cpu& c, uint32_t w) {
  if (fp_unavailable(c)) return;
  float f = float(c.f[rd_(w)].d);
  uint32_t v;
  std::memcpy(&v, &f, 4);
  c.write32(base(c, w) + uint32_t(simm(w)), v);
}
inline void stfd(Cpu& c, uint32_t w) {
  if (fp_unavailable(c)) return;
  c.write64(base(c, w) + uint32_t(simm(w)), c.f[rd_(w)].u);
}

inline void lwz(Cpu& c, uint32_t w) { c.r[rd_(w)] = c.bus->read32(base(c, w) + uint32_t(simm(w))); }
inline void stw(Cpu& c, uint32_t w) { c.write32(base(c, w) + uint32_t(simm(w)), c.r[rd_(w)]); }

}  // namespace ppc::interp::hot
