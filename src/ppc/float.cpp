// Floating point: loads and stores, the single (59) and double (63) groups, conversions,
// compares and the FPSCR instructions. Arithmetic is the host's double precision, round to
// nearest; only FPRF and FPCC are maintained, never exception or sticky bits.
#include <cmath>
#include <cstring>

#include "ppc/hot_ops.h"

namespace ppc::interp {
namespace {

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
inline float as_float(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
inline uint32_t float_bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
inline double to_single(double d) { return double(float(d)); }

// The FPRF class of a result.
uint32_t fp_class(double d) {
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

// Multiply-add, unfused; a NaN result becomes the first NaN of A, B, C made quiet, or the
// default NaN.
double madd(Cpu& c, uint32_t w, uint32_t kind, bool single) {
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

}  // namespace

uint64_t fctiw_bits(double b, uint32_t rn) {
  if (std::isnan(b)) return 0xFFF8000080000000ull;
  double r = b;
  if (std::fabs(b) < 4503599627370496.0) {
    switch (rn & 3) {
      case 0: r = std::nearbyint(b); break;
      case 1: r = std::trunc(b); break;
      case 2: r = std::ceil(b); break;
      default: r = std::floor(b); break;
    }
  }
  if (r > 2147483647.0) return 0xFFF800007FFFFFFFull;
  if (r < -2147483648.0) return 0xFFF8000080000000ull;
  return 0xFFF8000000000000ull | uint32_t(int32_t(r));
}

namespace {

// --- loads and stores ---
inline uint32_t ea_d(const Cpu& c, uint32_t w) { return base(c, w) + uint32_t(simm(w)); }
inline uint32_t ea_x(const Cpu& c, uint32_t w) { return base(c, w) + c.r[rb_(w)]; }
inline uint32_t ea_du(const Cpu& c, uint32_t w) { return c.r[ra_(w)] + uint32_t(simm(w)); }
inline uint32_t ea_xu(const Cpu& c, uint32_t w) { return c.r[ra_(w)] + c.r[rb_(w)]; }

}  // namespace

#define FLOAD(name, ea, update, dbl)                                                  \
  void name(Cpu& c, uint32_t w) {                                                     \
    if (fp_unavailable(c)) return;                                                    \
    uint32_t a = ea(c, w);                                                            \
    if (dbl) c.f[rd_(w)].u = c.bus->read64(a);                                        \
    else c.f[rd_(w)].d = double(as_float(c.bus->read32(a)));                          \
    if (update) c.r[ra_(w)] = a;                                                      \
  }
#define FSTORE(name, ea, update, dbl)                                                 \
  void name(Cpu& c, uint32_t w) {                                                     \
    if (fp_unavailable(c)) return;                                                    \
    uint32_t a = ea(c, w);                                                            \
    if (dbl) c.write64(a, c.f[rd_(w)].u);                                             \
    else c.write32(a, float_bits(float(c.f[rd_(w)].d)));                              \
    if (update) c.r[ra_(w)] = a;                                                      \
  }
FLOAD(lfsu, ea_du, true, false)
FLOAD(lfdu, ea_du, true, true)
FLOAD(lfsx, ea_x, false, false)
FLOAD(lfsux, ea_xu, true, false)
FLOAD(lfdx, ea_x, false, true)
FLOAD(lfdux, ea_xu, true, true)
FSTORE(stfsu, ea_du, true, false)
FSTORE(stfdu, ea_du, true, true)
FSTORE(stfsx, ea_x, false, false)
FSTORE(stfsux, ea_xu, true, false)
FSTORE(stfdx, ea_x, false, true)
FSTORE(stfdux, ea_xu, true, true)
#undef FLOAD
#undef FSTORE
void stfiwx(Cpu& c, uint32_t w) {
  if (fp_unavailable(c)) return;
  c.write32(ea_x(c, w), uint32_t(c.f[rd_(w)].u));
}

// --- group 59 ---
void fdivs(Cpu& c, uint32_t w) { arith(c, w, to_single(fa(c, w) / fb(c, w))); }
void fsubs(Cpu& c, uint32_t w) { arith(c, w, to_single(fa(c, w) - fb(c, w))); }
void fadds(Cpu& c, uint32_t w) { arith(c, w, to_single(fa(c, w) + fb(c, w))); }
void fsqrts(Cpu& c, uint32_t w) { arith(c, w, to_single(std::sqrt(fb(c, w)))); }
void fres(Cpu& c, uint32_t w) { arith(c, w, to_single(1.0 / fb(c, w))); }
void fmuls(Cpu& c, uint32_t w) { arith(c, w, to_single(fa(c, w) * fc(c, w))); }
void fmsubs(Cpu& c, uint32_t w) { arith(c, w, madd(c, w, 28, true)); }
void fmadds(Cpu& c, uint32_t w) { arith(c, w, madd(c, w, 29, true)); }
void fnmsubs(Cpu& c, uint32_t w) { arith(c, w, madd(c, w, 30, true)); }
void fnmadds(Cpu& c, uint32_t w) { arith(c, w, madd(c, w, 31, true)); }

// --- group 63, A form ---
void fdiv(Cpu& c, uint32_t w) { arith(c, w, fa(c, w) / fb(c, w)); }
void fsub(Cpu& c, uint32_t w) { arith(c, w, fa(c, w) - fb(c, w)); }
void fadd(Cpu& c, uint32_t w) { arith(c, w, fa(c, w) + fb(c, w)); }
void fsqrt(Cpu& c, uint32_t w) { arith(c, w, std::sqrt(fb(c, w))); }
void fsel(Cpu& c, uint32_t w) {
  c.f[rd_(w)].d = fa(c, w) >= 0.0 ? fc(c, w) : fb(c, w);
  rc1(c, w);
}
void fmul(Cpu& c, uint32_t w) { arith(c, w, fa(c, w) * fc(c, w)); }
void frsqrte(Cpu& c, uint32_t w) { arith(c, w, 1.0 / std::sqrt(fb(c, w))); }
void fmsub(Cpu& c, uint32_t w) { arith(c, w, madd(c, w, 28, false)); }
void fmadd(Cpu& c, uint32_t w) { arith(c, w, madd(c, w, 29, false)); }
void fnmsub(Cpu& c, uint32_t w) { arith(c, w, madd(c, w, 30, false)); }
void fnmadd(Cpu& c, uint32_t w) { arith(c, w, madd(c, w, 31, false)); }

// --- group 63, X form ---
void fcmp(Cpu& c, uint32_t w) {
  double a = fa(c, w), b = fb(c, w);
  uint32_t f = (std::isnan(a) || std::isnan(b)) ? 1 : a < b ? 8 : a > b ? 4 : 2;
  set_crf(c, w >> 23 & 7, f);
  c.fpscr = (c.fpscr & ~0x0000F000u) | f << 12;
}
void frsp(Cpu& c, uint32_t w) { arith(c, w, to_single(fb(c, w))); }
void fctiw(Cpu& c, uint32_t w) {
  c.f[rd_(w)].u = fctiw_bits(fb(c, w), c.fpscr & 3);
  rc1(c, w);
}
void fctiwz(Cpu& c, uint32_t w) {
  c.f[rd_(w)].u = fctiw_bits(fb(c, w), 1);
  rc1(c, w);
}
void mtfsb1(Cpu& c, uint32_t w) {
  c.fpscr |= 0x80000000u >> rd_(w);
  rc1(c, w);
}
void mtfsb0(Cpu& c, uint32_t w) {
  c.fpscr &= ~(0x80000000u >> rd_(w));
  rc1(c, w);
}
void fneg(Cpu& c, uint32_t w) {
  c.f[rd_(w)].u = c.f[rb_(w)].u ^ 0x8000000000000000ull;
  rc1(c, w);
}
void fmr(Cpu& c, uint32_t w) {
  c.f[rd_(w)].u = c.f[rb_(w)].u;
  rc1(c, w);
}
void fnabs(Cpu& c, uint32_t w) {
  c.f[rd_(w)].u = c.f[rb_(w)].u | 0x8000000000000000ull;
  rc1(c, w);
}
void fabs_(Cpu& c, uint32_t w) {
  c.f[rd_(w)].u = c.f[rb_(w)].u & ~0x8000000000000000ull;
  rc1(c, w);
}
void mcrfs(Cpu& c, uint32_t w) {
  uint32_t sh = 28 - 4 * (w >> 18 & 7);
  set_crf(c, w >> 23 & 7, c.fpscr >> sh);
  c.fpscr &= ~(0x9FF80700u & (0xFu << sh));
}
void mtfsfi(Cpu& c, uint32_t w) {
  uint32_t sh = 28 - 4 * (w >> 23 & 7);
  c.fpscr = (c.fpscr & ~(0xFu << sh)) | (w >> 12 & 0xF) << sh;
  rc1(c, w);
}
void mffs(Cpu& c, uint32_t w) {
  c.f[rd_(w)].u = 0xFFF8000000000000ull | c.fpscr;
  rc1(c, w);
}
void mtfsf(Cpu& c, uint32_t w) {
  uint32_t fm = w >> 17 & 0xFF, m = 0;
  for (int i = 0; i < 8; ++i)
    if (fm & (0x80 >> i)) m |= 0xF0000000u >> (4 * i);
  c.fpscr = (c.fpscr & ~m) | (uint32_t(c.f[rb_(w)].u) & m);
  rc1(c, w);
}

void lfs(Cpu& c, uint32_t w) { hot::lfs(c, w); }
void lfd(Cpu& c, uint32_t w) { hot::lfd(c, w); }
void stfs(Cpu& c, uint32_t w) { hot::stfs(c, w); }
void stfd(Cpu& c, uint32_t w) { hot::stfd(c, w); }

}  // namespace ppc::interp
