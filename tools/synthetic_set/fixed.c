/* Fixed-point helpers of the synthetic program (fixed.h). */
#include "fixed.h"

/* Takes sines from a quarter-turn table and converts between scaled integers and IEEE single bit
   patterns, all in integer arithmetic. Cosines are sines a quarter turn on, and the fine versions
   interpolate between two neighbouring sin14 steps. No function keeps state. */
typedef unsigned int u32;

/* sin(2 pi i / 256) x 16384 for a quarter turn. */
static const short kSin[65] = {0,     402,   804,   1205,  1606,  2006,  2404,  2801,  3196,  3590,  3981,
                               4370,  4756,  5139,  5520,  5897,  6270,  6639,  7005,  7366,  7723,  8076,
                               8423,  8765,  9102,  9434,  9760,  10080, 10394, 10702, 11003, 11297, 11585,
                               11866, 12140, 12406, 12665, 12916, 13160, 13395, 13623, 13842, 14053, 14256,
                               14449, 14635, 14811, 14978, 15137, 15286, 15426, 15557, 15679, 15791, 15893,
                               15986, 16069, 16143, 16207, 16261, 16305, 16340, 16364, 16379, 16384};

int sin14(u32 a) {
  a &= 255;
  /* Odd quarters read the table backwards: a = 96 gives kSin[64 - 32] = 11585. a = 64 needs the
     65th entry. */
  int s = (a & 64) ? kSin[64 - (a & 63)] : kSin[a & 63];
  return (a & 128) ? -s : s;
}
int cos14(u32 a) { return sin14(a + 64); }

int sin14_fine(u32 a) {
  u32 step = a >> 24;
  /* After step 255, sin14's mask wraps step + 1 to 0. */
  int s0 = sin14(step), s1 = sin14(step + 1);
  return s0 + ((s1 - s0) * (int)(a >> 8 & 0xFFFF) >> 16);
}
int cos14_fine(u32 a) { return sin14_fine(a + 0x40000000u); }

u32 fix2f(int v, int frac) {
  /* Zero has no leading one bit, and __builtin_clz(0) is undefined. */
  if (v == 0) return 0;
  u32 sign = 0, a = (u32)v;
  if (v < 0) {
    sign = 0x80000000u;
    a = (u32)-v;
  }
  int e = 31 - __builtin_clz(a);
  /* Moves the leading one to bit 23, dropping lower bits without rounding; 0x18000 with frac 16
     gives 0x3FC00000 (1.5). */
  u32 m = e > 23 ? a >> (e - 23) : a << (23 - e);
  return sign | (u32)(e - frac + 127) << 23 | (m & 0x7FFFFF);
}

int f2fix16(u32 f) {
  u32 e = f >> 23 & 0xFF;
  if (e == 0) return 0; /* zero and denormals */
  if (e == 0xFF && (f & 0x7FFFFF)) return 0;
  u32 m = (f & 0x7FFFFF) | 0x800000;
  int shift = (int)e - 127 - 23 + 16; /* value x 2^16 = m x 2^shift */
  u32 v;
  /* Infinities saturate here too; 1.0 has shift -7, giving 0x10000. */
  if (shift >= 8) v = 0x7FFFFFFFu; /* m << 8 would leave the int range */
  else if (shift >= 0) v = m << shift;
  else if (shift > -32) v = m >> -shift;
  else v = 0;
  return (f & 0x80000000u) ? -(int)v : (int)v;
}
