#pragma once
// The most frequent instructions, as inline functions shared by their family's table entry
// and the interpreter loop, which runs them without a call.
#include <array>
#include <cmath>
#include <cstring>

#include "ppc/interp.h"

namespace ppc::interp::hot {

inline uint32_t rotl(uint32_t v, uint32_t n) { return (v << (n & 31)) | (v >> ((32 - n) & 31)); }
constexpr uint32_t mask(uint32_t mb, uint32_t me) {
  uint32_t m1 = 0xFFFFFFFFu >> mb, m2 = 0xFFFFFFFFu << (31 - me);
  return mb <= me ? (m1 & m2) : (m1 | m2);
}
// The rotate masks by the MB and ME fields as they sit in the word: index (w >> 1) & 0x3FF.
inline constexpr std::array<uint32_t, 1024> kRotateMask = [] {
  std::array<uint32_t, 1024> m{};
  for (uint32_t i = 0; i < 1024; ++i) m[i] = mask(i >> 5, i & 31);
  return m;
}();
inline uint32_t rotate_mask(uint32_t w) { return kRotateMask[w >> 1 & 0x3FF]; }
inline uint32_t cmp_bits(int32_t a, int32_t b, uint32_t so) { return (a < b ? 8 : a > b ? 4 : 2) | so; }
inline uint32_t cmpl_bits(uint32_t a, uint32_t b, uint32_t so) { return (a < b ? 8 : a > b ? 4 : 2) | so; }

inline void cmpli(Cpu& c, uint32_t w) { set_crf(c, w >> 23 & 7, cmpl_bits(c.r[ra_(w)], uimm(w), c.so)); }
inline void cmpi(Cpu& c, uint32_t w) { set_crf(c, w >> 23 & 7, cmp_bits(int32_t(c.r[ra_(w)]), simm(w), c.so)); }
inline void addi(Cpu& c, uint32_t w) { c.r[rd_(w)] = base(c, w) + uint32_t(simm(w)); }
inline void addis(Cpu& c, uint32_t w) { c.r[rd_(w)] = base(c, w) + (w << 16); }
inline void ori(Cpu& c, uint32_t w) { c.r[ra_(w)] = c.r[rd_(w)] | uimm(w); }
inline void rlwinm(Cpu& c, uint32_t w) {
  uint32_t v = rotl(c.r[rd_(w)], w >> 11 & 31) & rotate_mask(w);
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
// The branches as the address that follows the branch at cia; the table's entries and the
// interpreter loop (which keeps the address in a register) share them.
inline uint32_t bc_next(Cpu& c, uint32_t w, uint32_t cia) {
  uint32_t bo = rd_(w);
  bool take = ctr_ok(c, bo) && cond_ok(c, bo, ra_(w));
  if (w & 1) c.lr = cia + 4;
  return take ? ((w & 2) ? 0 : cia) + uint32_t(int32_t(int16_t(w & 0xFFFC))) : cia + 4;
}
inline uint32_t b_next(Cpu& c, uint32_t w, uint32_t cia) {
  int32_t li = int32_t(w << 6) >> 6 & ~3;
  if (w & 1) c.lr = cia + 4;
  return ((w & 2) ? 0 : cia) + uint32_t(li);
}
inline uint32_t bclr_next(Cpu& c, uint32_t w, uint32_t cia) {
  uint32_t bo = rd_(w), target = c.lr & ~3u;
  bool take = ctr_ok(c, bo) && cond_ok(c, bo, ra_(w));
  if (w & 1) c.lr = cia + 4;
  return take ? target : cia + 4;
}
inline uint32_t bcctr_next(Cpu& c, uint32_t w, uint32_t cia) {
  bool take = cond_ok(c, rd_(w), ra_(w));
  if (w & 1) c.lr = cia + 4;
  return take ? c.ctr & ~3u : cia + 4;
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

// Floating-point arithmetic: the host's double precision, round to nearest, with FPRF kept.
constexpr uint64_t kQuiet = 0x0008000000000000ull;
constexpr uint64_t kDefaultNan = 0x7FF8000000000000ull;

inline double as_double(uint64_t u) {
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}
inline uint64_t as_bits(double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  return u;
}
inline double to_single(double d) { return double(float(d)); }

// The FPRF class of a result.
inline uint32_t fp_class(double d) {
  uint64_t u = as_bits(d);
  bool neg = u >> 63;
  uint64_t e = u >> 52 & 0x7FF, m = u & 0xFFFFFFFFFFFFFull;
  if (e == 0x7FF) return m ? 0x11 : neg ? 0x09 : 0x05;
  if (e == 0) return m ? (neg ? 0x18 : 0x14) : (neg ? 0x12 : 0x02);
  return neg ? 0x08 : 0x04;
}
inline void set_fprf(Cpu& c, double d) { c.fpscr = (c.fpscr & ~0x0001F000u) | fp_class(d) << 12; }
inline void rc1(Cpu& c, uint32_t w) {
  if (w & 1) set_crf(c, 1, c.fpscr >> 28);
}
inline double fa(const Cpu& c, uint32_t w) { return c.f[ra_(w)].d; }
inline double fb(const Cpu& c, uint32_t w) { return c.f[rb_(w)].d; }
inline double fc(const Cpu& c, uint32_t w) { return c.f[rc_(w)].d; }
inline void arith(Cpu& c, uint32_t w, double v) {
  c.f[rd_(w)].d = v;
  set_fprf(c, v);
  rc1(c, w);
}

// A NaN result: the first NaN of the operands x, y made quiet, else the default NaN (the
// host's own choice of operand and default NaN are not the architecture's).
inline double nan_of(double r, double x, double y) {
  if (r == r) [[likely]]
    return r;
  if (x != x) return as_double(as_bits(x) | kQuiet);
  if (y != y) return as_double(as_bits(y) | kQuiet);
  return as_double(kDefaultNan);
}

// Multiply-add, unfused; a NaN result becomes the first NaN of A, B, C made quiet, or the
// default NaN.
inline double madd(Cpu& c, uint32_t w, uint32_t kind, bool single) {
  double a = fa(c, w), b = fb(c, w), cc = fc(c, w);
  double p = a * cc;
  double r = (kind == 28 || kind == 30) ? p - b : p + b;
  if (kind >= 30) r = -r;
  if (std::isnan(r)) {
    uint64_t pick = kDefaultNan;
    if (std::isnan(a)) pick = as_bits(a) | kQuiet;
    else if (std::isnan(b)) pick = as_bits(b) | kQuiet;
    else if (std::isnan(cc)) pick = as_bits(cc) | kQuiet;
    r = as_double(pick);
  }
  return single ? to_single(r) : r;
}
// frA op frB (frC for a multiply) by the NaN rule above.
inline double add_ab(const Cpu& c, uint32_t w) { return nan_of(fa(c, w) + fb(c, w), fa(c, w), fb(c, w)); }
inline double sub_ab(const Cpu& c, uint32_t w) { return nan_of(fa(c, w) - fb(c, w), fa(c, w), fb(c, w)); }
inline double div_ab(const Cpu& c, uint32_t w) { return nan_of(fa(c, w) / fb(c, w), fa(c, w), fb(c, w)); }
inline double mul_ac(const Cpu& c, uint32_t w) { return nan_of(fa(c, w) * fc(c, w), fa(c, w), fc(c, w)); }
// The frequent single-precision group 59.
inline void fdivs(Cpu& c, uint32_t w) { arith(c, w, to_single(div_ab(c, w))); }
inline void fsubs(Cpu& c, uint32_t w) { arith(c, w, to_single(sub_ab(c, w))); }
inline void fadds(Cpu& c, uint32_t w) { arith(c, w, to_single(add_ab(c, w))); }
inline void fmuls(Cpu& c, uint32_t w) { arith(c, w, to_single(mul_ac(c, w))); }
inline void fmsubs(Cpu& c, uint32_t w) { arith(c, w, madd(c, w, 28, true)); }
inline void fmadds(Cpu& c, uint32_t w) { arith(c, w, madd(c, w, 29, true)); }

// Memory access with the page hit inline and everything else (a page end, no host page)
// through the bus's own accessors, so the interpreter loop keeps the common case in line.
template <typename T>
inline T load(const Cpu& c, uint32_t a) {
  const uint8_t* p = c.bus->read_pages[a >> 16];
  uint32_t o = a & 0xFFFF;
  if (p && o <= 0x10000 - sizeof(T)) {
    if constexpr (sizeof(T) == 1) return p[o];
    if constexpr (sizeof(T) == 2) return Bus::load16(p + o);
    if constexpr (sizeof(T) == 4) return Bus::load32(p + o);
    if constexpr (sizeof(T) == 8) return Bus::load64(p + o);
  }
  if constexpr (sizeof(T) == 1) return c.bus->read8(a);
  if constexpr (sizeof(T) == 2) return c.bus->read16(a);
  if constexpr (sizeof(T) == 4) return c.bus->read32(a);
  if constexpr (sizeof(T) == 8) return c.bus->read64(a);
}
template <typename T>
inline void store(Cpu& c, uint32_t a, T v) {
  uint8_t* p = c.bus->write_pages[a >> 16];
  uint32_t o = a & 0xFFFF;
  if (p && o <= 0x10000 - sizeof(T)) {
    if constexpr (sizeof(T) == 1) p[o] = v;
    if constexpr (sizeof(T) == 2) Bus::store16(p + o, v);
    if constexpr (sizeof(T) == 4) Bus::store32(p + o, v);
    if constexpr (sizeof(T) == 8) Bus::store64(p + o, v);
    if (c.code_bitmap) code_test(c.code_bitmap, c.native, a, sizeof(T));
    return;
  }
  if constexpr (sizeof(T) == 1) c.write8(a, v);
  if constexpr (sizeof(T) == 2) c.write16(a, v);
  if constexpr (sizeof(T) == 4) c.write32(a, v);
  if constexpr (sizeof(T) == 8) c.write64(a, v);
}

// Floating-point loads and stores of the D form.
inline void lfs(Cpu& c, uint32_t w) {
  if (fp_unavailable(c)) return;
  uint32_t v = load<uint32_t>(c, base(c, w) + uint32_t(simm(w)));
  float f;
  std::memcpy(&f, &v, 4);
  c.f[rd_(w)].d = double(f);
}
inline void lfd(Cpu& c, uint32_t w) {
  if (fp_unavailable(c)) return;
  c.f[rd_(w)].u = load<uint64_t>(c, base(c, w) + uint32_t(simm(w)));
}
inline void stfs(Cpu& c, uint32_t w) {
  if (fp_unavailable(c)) return;
  float f = float(c.f[rd_(w)].d);
  uint32_t v;
  std::memcpy(&v, &f, 4);
  store<uint32_t>(c, base(c, w) + uint32_t(simm(w)), v);
}
inline void stfd(Cpu& c, uint32_t w) {
  if (fp_unavailable(c)) return;
  store<uint64_t>(c, base(c, w) + uint32_t(simm(w)), c.f[rd_(w)].u);
}

// Integer loads and stores: D form, update forms (rA itself, written back after the access)
// and the indexed word pair.
inline uint32_t ea_d(const Cpu& c, uint32_t w) { return base(c, w) + uint32_t(simm(w)); }
inline uint32_t ea_du(const Cpu& c, uint32_t w) { return c.r[ra_(w)] + uint32_t(simm(w)); }
inline uint32_t ea_x(const Cpu& c, uint32_t w) { return base(c, w) + c.r[rb_(w)]; }
inline void lwz(Cpu& c, uint32_t w) { c.r[rd_(w)] = load<uint32_t>(c, ea_d(c, w)); }
inline void lbz(Cpu& c, uint32_t w) { c.r[rd_(w)] = load<uint8_t>(c, ea_d(c, w)); }
inline void lhz(Cpu& c, uint32_t w) { c.r[rd_(w)] = load<uint16_t>(c, ea_d(c, w)); }
inline void lwzx(Cpu& c, uint32_t w) { c.r[rd_(w)] = load<uint32_t>(c, ea_x(c, w)); }
inline void lwzu(Cpu& c, uint32_t w) {
  uint32_t a = ea_du(c, w);
  c.r[rd_(w)] = load<uint32_t>(c, a);
  c.r[ra_(w)] = a;
}
inline void lbzu(Cpu& c, uint32_t w) {
  uint32_t a = ea_du(c, w);
  c.r[rd_(w)] = load<uint8_t>(c, a);
  c.r[ra_(w)] = a;
}
inline void stw(Cpu& c, uint32_t w) { store<uint32_t>(c, ea_d(c, w), c.r[rd_(w)]); }
inline void stb(Cpu& c, uint32_t w) { store<uint8_t>(c, ea_d(c, w), uint8_t(c.r[rd_(w)])); }
inline void sth(Cpu& c, uint32_t w) { store<uint16_t>(c, ea_d(c, w), uint16_t(c.r[rd_(w)])); }
inline void stwx(Cpu& c, uint32_t w) { store<uint32_t>(c, ea_x(c, w), c.r[rd_(w)]); }
inline void stwu(Cpu& c, uint32_t w) {
  uint32_t a = ea_du(c, w);
  store<uint32_t>(c, a, c.r[rd_(w)]);
  c.r[ra_(w)] = a;
}
inline void stbu(Cpu& c, uint32_t w) {
  uint32_t a = ea_du(c, w);
  store<uint8_t>(c, a, uint8_t(c.r[rd_(w)]));
  c.r[ra_(w)] = a;
}

}  // namespace ppc::interp::hot
