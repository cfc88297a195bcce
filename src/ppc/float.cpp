// Floating point: loads and stores, the single (59) and double (63) groups, conversions,
// compares and the FPSCR instructions. Arithmetic is the host's double precision, round to
// nearest; only FPRF and FPCC are maintained, never exception or sticky bits.
#include <cmath>
#include <cstring>

#include "ppc/hot_ops.h"

namespace ppc::interp {
namespace {

using hot::add_ab;
using hot::arith;
using hot::as_bits;
using hot::as_double;
using hot::div_ab;
using hot::fa;
using hot::fb;
using hot::fc;
using hot::madd;
using hot::mul_ac;
using hot::nan_of;
using hot::rc1;
using hot::sub_ab;
using hot::to_single;

// Implements the floating-point handlers on the host's doubles, with registers seen either as a
// value or as raw bits. Arithmetic handlers compute a value, repair its NaN and pass it to arith,
// which stores it, updates the result class and then copies CR1 if the record bit is set. Moves,
// sign changes and conversions to integer write raw bits and leave the class alone. Loads and
// stores check availability themselves, since they are not reached through the group 59 and 63
// dispatchers that check for the rest.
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

}  // namespace

// Converts to a 32-bit integer in the low word, under a fixed pattern in the high word. Rounding
// comes before the range checks, so 2147483647.4 rounded to nearest still fits, while larger
// results saturate. NaN gives the most negative integer.
uint64_t fctiw_bits(double b, uint32_t rn) {
  if (std::isnan(b)) return 0xFFF8000080000000ull;
  double r = b;
  // From 2^52 upward a double has no fraction bits, so rounding could not change it.
  if (std::fabs(b) < 4503599627370496.0) {
    switch (rn & 3) {
      // nearbyint follows the host's rounding mode; in the default mode ties go to even, so 2.5
      // gives 2 and 3.5 gives 4.
      case 0: r = std::nearbyint(b); break;
      case 1: r = std::trunc(b); break;
      case 2: r = std::ceil(b); break;
      default: r = std::floor(b); break;
    }
  }
  if (r > 2147483647.0) return 0xFFF800007FFFFFFFull;
  if (r < -2147483648.0) return 0xFFF8000080000000ull;
  // The range checks above make this cast defined; going through uint32_t keeps a negative result
  // from sign-extending over the high word.
  return 0xFFF8000000000000ull | uint32_t(int32_t(r));
}

namespace {

// --- loads and stores ---
inline uint32_t ea_d(const Cpu& c, uint32_t w) { return base(c, w) + uint32_t(simm(w)); }
inline uint32_t ea_x(const Cpu& c, uint32_t w) { return base(c, w) + c.r[rb_(w)]; }
// The update forms read rA directly instead of through base, because the same register receives
// the address afterwards.
inline uint32_t ea_du(const Cpu& c, uint32_t w) { return c.r[ra_(w)] + uint32_t(simm(w)); }
inline uint32_t ea_xu(const Cpu& c, uint32_t w) { return c.r[ra_(w)] + c.r[rb_(w)]; }

}  // namespace

// Single loads widen to double, as registers hold only doubles; double loads copy the bits
// untouched. The address is computed once, before the access, and rA is written last.
#define FLOAD(name, ea, update, dbl)                         \
  void name(Cpu& c, uint32_t w) {                            \
    if (fp_unavailable(c)) return;                           \
    uint32_t a = ea(c, w);                                   \
    if (dbl) c.f[rd_(w)].u = c.bus->read64(a);               \
    else c.f[rd_(w)].d = double(as_float(c.bus->read32(a))); \
    if (update) c.r[ra_(w)] = a;                             \
  }
#define FSTORE(name, ea, update, dbl)                    \
  void name(Cpu& c, uint32_t w) {                        \
    if (fp_unavailable(c)) return;                       \
    uint32_t a = ea(c, w);                               \
    if (dbl) c.write64(a, c.f[rd_(w)].u);                \
    else c.write32(a, float_bits(float(c.f[rd_(w)].d))); \
    if (update) c.r[ra_(w)] = a;                         \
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
  // Stores the low word as raw bits with no conversion, which is where fctiw and fctiwz leave
  // their integer.
  c.write32(ea_x(c, w), uint32_t(c.f[rd_(w)].u));
}

// --- group 59 ---
void fdivs(Cpu& c, uint32_t w) { hot::fdivs(c, w); }
void fsubs(Cpu& c, uint32_t w) { hot::fsubs(c, w); }
void fadds(Cpu& c, uint32_t w) { hot::fadds(c, w); }
// With one operand, the second NaN candidate is passed as 0 so that it is never picked: the root
// of -1 yields the default NaN, a NaN operand its own quieted bits.
void fsqrts(Cpu& c, uint32_t w) { arith(c, w, to_single(nan_of(std::sqrt(fb(c, w)), fb(c, w), 0))); }
void fres(Cpu& c, uint32_t w) { arith(c, w, to_single(nan_of(1.0 / fb(c, w), fb(c, w), 0))); }
void fmuls(Cpu& c, uint32_t w) { hot::fmuls(c, w); }
void fmsubs(Cpu& c, uint32_t w) { hot::fmsubs(c, w); }
void fmadds(Cpu& c, uint32_t w) { hot::fmadds(c, w); }
// The number passed to madd selects the operation: 28 and 30 subtract B, 29 and 31 add it, and 30
// and 31 also negate the result.
void fnmsubs(Cpu& c, uint32_t w) { arith(c, w, madd(c, w, 30, true)); }
void fnmadds(Cpu& c, uint32_t w) { arith(c, w, madd(c, w, 31, true)); }

// --- group 63, A form ---
void fdiv(Cpu& c, uint32_t w) { arith(c, w, div_ab(c, w)); }
void fsub(Cpu& c, uint32_t w) { arith(c, w, sub_ab(c, w)); }
void fadd(Cpu& c, uint32_t w) { arith(c, w, add_ab(c, w)); }
void fsqrt(Cpu& c, uint32_t w) { arith(c, w, nan_of(std::sqrt(fb(c, w)), fb(c, w), 0)); }
void fsel(Cpu& c, uint32_t w) {
  // A NaN in A fails the comparison and selects B, while -0.0 passes it and selects C.
  c.f[rd_(w)].d = fa(c, w) >= 0.0 ? fc(c, w) : fb(c, w);
  rc1(c, w);
}
void fmul(Cpu& c, uint32_t w) { arith(c, w, mul_ac(c, w)); }
void frsqrte(Cpu& c, uint32_t w) { arith(c, w, nan_of(1.0 / std::sqrt(fb(c, w)), fb(c, w), 0)); }
void fmsub(Cpu& c, uint32_t w) { arith(c, w, madd(c, w, 28, false)); }
void fmadd(Cpu& c, uint32_t w) { arith(c, w, madd(c, w, 29, false)); }
void fnmsub(Cpu& c, uint32_t w) { arith(c, w, madd(c, w, 30, false)); }
void fnmadd(Cpu& c, uint32_t w) { arith(c, w, madd(c, w, 31, false)); }

// --- group 63, X form ---
void fcmp(Cpu& c, uint32_t w) {
  double a = fa(c, w), b = fb(c, w);
  // One bit of the four is set: 8 less, 4 greater, 2 equal, 1 unordered. NaN is tested first
  // because it would otherwise fall through to equal.
  uint32_t f = (std::isnan(a) || std::isnan(b)) ? 1 : a < b ? 8 : a > b ? 4 : 2;
  set_crf(c, w >> 23 & 7, f);
  // Only the four compare bits are replaced; the class bit just above them, 0x00010000, survives.
  c.fpscr = (c.fpscr & ~0x0000F000u) | f << 12;
}
void frsp(Cpu& c, uint32_t w) { arith(c, w, to_single(fb(c, w))); }
void fctiw(Cpu& c, uint32_t w) {
  c.f[rd_(w)].u = fctiw_bits(fb(c, w), c.fpscr & 3);
  rc1(c, w);
}
void fctiwz(Cpu& c, uint32_t w) {
  // Mode 1 truncates whatever rounding mode FPSCR holds: -1.7 gives -1.
  c.f[rd_(w)].u = fctiw_bits(fb(c, w), 1);
  rc1(c, w);
}
void mtfsb1(Cpu& c, uint32_t w) {
  // The rD field is a bit number counted from the most significant end, so 0 is 0x80000000 and 31
  // is 1.
  c.fpscr |= 0x80000000u >> rd_(w);
  rc1(c, w);
}
void mtfsb0(Cpu& c, uint32_t w) {
  c.fpscr &= ~(0x80000000u >> rd_(w));
  rc1(c, w);
}
void fneg(Cpu& c, uint32_t w) {
  // Works on the bits, so a NaN keeps its payload and only its sign flips.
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
  // Only the bits in this mask are cleared by the copy. For field 3 the shift is 16, so 0x00080000
  // is cleared and 0x00070000 stays.
  c.fpscr &= ~(0x9FF80700u & (0xFu << sh));
}
void mtfsfi(Cpu& c, uint32_t w) {
  uint32_t sh = 28 - 4 * (w >> 23 & 7);
  c.fpscr = (c.fpscr & ~(0xFu << sh)) | (w >> 12 & 0xF) << sh;
  // Runs after the update, so CR1 receives the new top four bits of FPSCR.
  rc1(c, w);
}
void mffs(Cpu& c, uint32_t w) {
  c.f[rd_(w)].u = 0xFFF8000000000000ull | c.fpscr;
  rc1(c, w);
}
void mtfsf(Cpu& c, uint32_t w) {
  // Each mask bit widens to a four-bit field, highest first: 0x80 selects 0xF0000000 and 0x01
  // selects 0x0000000F. Unselected fields keep their value.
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
