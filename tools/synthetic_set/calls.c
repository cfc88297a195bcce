/* The busy game's call-heavy work (SYNTH_FLAG_CALLS): 1,024 small distinct functions called
   one after another through a table, as a game's object handlers are, and a short call tree
   of bl/blr with stack frames, until the vertical blank the main loop waits for. Each
   function has a test and two ways; its words differ from its neighbours' by the operations
   its number picks. */
#include "layout.h"

typedef unsigned int u32;

#define R32(a) (*(volatile u32*)(a))
#define ST(off) R32(SYNTH_STATE + (off))

/* Operation k of eight on a and b. */
#define OP(k, a, b)                                             \
  ((k) == 0   ? (a) ^ (b)                                       \
   : (k) == 1 ? (a) + (b)                                       \
   : (k) == 2 ? (a) - (b)                                       \
   : (k) == 3 ? ((a) << ((b)&31) | (a) >> (32 - ((b)&31)) % 32) \
   : (k) == 4 ? (a) | ((b) >> 3)                                \
   : (k) == 5 ? (a) & ((b) | 0x5A5Au)                           \
   : (k) == 6 ? (a)*3u + (b)                                    \
              : (a) + 0x9E37u)

/* Function n (n is written in base 4 after a leading 1, so every name and number differs). */
#define STEP(n)                                                  \
  static u32 step_##n(u32 x, u32 y) {                            \
    x = OP((n) % 8, x, y);                                       \
    if (x & (1u << ((n) % 29))) x = OP((n) / 8 % 8, x, y + (n)); \
    else y = OP((n) / 64 % 8, y, x ^ (n));                       \
    return OP((n) / 3 % 8, x, y) + (n);                          \
  }
#define STEP4(n) STEP(n##0) STEP(n##1) STEP(n##2) STEP(n##3)
#define STEP16(n) STEP4(n##0) STEP4(n##1) STEP4(n##2) STEP4(n##3)
#define STEP64(n) STEP16(n##0) STEP16(n##1) STEP16(n##2) STEP16(n##3)
#define STEP256(n) STEP64(n##0) STEP64(n##1) STEP64(n##2) STEP64(n##3)
/* clang-format off */
STEP256(10) STEP256(11) STEP256(12) STEP256(13)

#define NAME(n) step_##n,
#define NAME4(n) NAME(n##0) NAME(n##1) NAME(n##2) NAME(n##3)
#define NAME16(n) NAME4(n##0) NAME4(n##1) NAME4(n##2) NAME4(n##3)
#define NAME64(n) NAME16(n##0) NAME16(n##1) NAME16(n##2) NAME16(n##3)
#define NAME256(n) NAME64(n##0) NAME64(n##1) NAME64(n##2) NAME64(n##3)
static u32 (*const steps[SYNTH_CALL_FUNCTIONS])(u32, u32) = {NAME256(10) NAME256(11) NAME256(12) NAME256(13)};
/* clang-format on */

/* A call tree of depth d: each inner node calls its two children and keeps its frame. */
static u32 __attribute__((noinline)) tree(u32 d, u32 x) {
  if (!d) return steps[x % SYNTH_CALL_FUNCTIONS](x, d);
  u32 a = tree(d - 1, x + d);
  return a ^ tree(d - 1, a << 1 | d);
}

u32 calls_until_change(volatile u32* word, u32 seen, u32 x) {
  u32 i = ST(SYNTH_S_CALLS);
  while (*word == seen) {
    x = steps[i % SYNTH_CALL_FUNCTIONS](x, i);
    if (++i % SYNTH_CALL_FUNCTIONS == 0) x = tree(SYNTH_CALL_TREE_DEPTH, x);
  }
  ST(SYNTH_S_CALLS) = i;
  return x;
}
