#include "case_state.h"

uint32_t case_rand(uint32_t* x) {
  /* xorshift32, then a multiply to spread the low bits */
  uint32_t v = *x;
  v ^= v << 13;
  v ^= v >> 17;
  v ^= v << 5;
  *x = v;
  return v * 0x9E3779B1u;
}

static const uint32_t kInt[] = {0,           1,           2,           3,      0xFFFFFFFFu, 0xFFFFFFFEu,
                                0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0xFFFF, 0x10000,     0x8000,
                                0xFFFF8000u, 0x7FFF,      31,          32,     33,          63,
                                64,          0x55555555u, 0xAAAAAAAAu, 5,      0xFFFFFFFBu};

/* Double bit patterns: signed zeros, denormals, extremes, infinities, NaNs, 2^31 +- 1, 2^52,
   small integers, halves, and values exact in single precision. */
static const uint32_t kDbl[][2] = {
    {0x00000000u, 0},           {0x80000000u, 0},           {0x00000000u, 1},           {0x800FFFFFu, 0xFFFFFFFFu},
    {0x7FEFFFFFu, 0xFFFFFFFFu}, {0xFFEFFFFFu, 0xFFFFFFFFu}, {0x7FF00000u, 0},           {0xFFF00000u, 0},
    {0x7FF80000u, 0},           {0xFFF80000u, 0x12345678u}, {0x7FF00000u, 1},           {0x7FF40000u, 0xABCu},
    {0x41E00000u, 0x00200000u}, {0x41DFFFFFu, 0xFFC00000u}, {0x41E00000u, 0},           {0xC1E00000u, 0},
    {0xC1E00000u, 0x00200000u}, {0x43300000u, 0},           {0xC3300000u, 0},           {0x3FF00000u, 0},
    {0xBFF00000u, 0},           {0x40040000u, 0},           {0xC0040000u, 0},           {0x3FE00000u, 0},
    {0x40000000u, 0},           {0x3FF80000u, 0},           {0x47EFFFFFu, 0xE0000000u}, {0x38100000u, 0},
    {0x36A00000u, 0},           {0x41EFFFFFu, 0xFFE00000u}, {0x4086F400u, 0},           {0x3E700000u, 0}};

static const uint32_t kSingle[] = {0,           0x80000000u, 1,           0x807FFFFFu, 0x7F7FFFFFu,
                                   0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x7FA00000u, 0x3F800000u,
                                   0xBF800000u, 0x00800000u, 0x4F000000u, 0x3EAAAAABu};

static uint32_t pick_int(uint32_t* x) {
  uint32_t k = case_rand(x) % 9;
  if (k < 3) return kInt[case_rand(x) % (sizeof kInt / sizeof kInt[0])];
  if (k == 3) return case_rand(x) & 0xFFFF;
  if (k == 8) return case_rand(x) % 64; /* shift counts */
  if (k == 4) return (uint32_t)(int32_t)(int16_t)case_rand(x);
  return case_rand(x);
}

static void pick_double(uint32_t* x, uint32_t* hi, uint32_t* lo) {
  uint32_t k = case_rand(x) % 8;
  if (k < 3) {
    uint32_t i = case_rand(x) % (sizeof kDbl / sizeof kDbl[0]);
    *hi = kDbl[i][0];
    *lo = kDbl[i][1];
  } else if (k < 5) {
    /* a random single, widened exactly */
    uint32_t s = case_rand(x);
    uint32_t e = (s >> 23) & 0xFF, m = s & 0x7FFFFF, sign = s & 0x80000000u;
    if (e == 0 || e == 0xFF) e = 127;
    *hi = sign | ((e - 127 + 1023) << 20) | (m >> 3);
    *lo = m << 29;
  } else if (k < 7) {
    /* moderate exponents so that sums and products stay in range */
    uint32_t s = case_rand(x);
    *hi = (s & 0x800FFFFFu) | ((1023 - 40 + (case_rand(x) % 80)) << 20);
    *lo = case_rand(x);
  } else {
    *hi = case_rand(x);
    *lo = case_rand(x);
  }
}

void case_state(uint32_t seed, CaseState* s) {
  uint32_t x = seed * 2654435761u + 0x6D2B79F5u;
  if (!x) x = 1;
  unsigned i;
  for (i = 0; i < 32; ++i) s->r[i] = pick_int(&x);
  for (i = 0; i < 32; ++i) pick_double(&x, &s->f[2 * i], &s->f[2 * i + 1]);
  s->cr = case_rand(&x);
  s->xer = (case_rand(&x) & 0xE0000000u) | (case_rand(&x) & 0x7F);
  s->lr = pick_int(&x);
  s->ctr = (case_rand(&x) & 1) ? case_rand(&x) % 4 : pick_int(&x);
  /* result flags and, now and then, a rounding mode other than to nearest; in half of the
     cases exception, sticky and FR/FI bits too, with VX the summary of its causes and FEX
     clear (the chip recomputes both when the harness loads the FPSCR); no enable, NI or
     reserved bits */
  s->fpscr = (case_rand(&x) % 4 == 0 ? case_rand(&x) & 3 : 0) | (case_rand(&x) & 0x1F000u);
  if (case_rand(&x) & 1) {
    uint32_t e = case_rand(&x) & (case_rand(&x) % 2 ? case_rand(&x) : 0xFFFFFFFFu) & 0x9FFE0700u;
    if (e & 0x01F80700u) e |= 0x20000000u;
    s->fpscr |= e;
  }
  s->pad = 0;
  for (i = 0; i < CASE_BUF_BYTES / 4; i += 2) {
    uint32_t k = case_rand(&x) % 4;
    if (k == 0) {
      pick_double(&x, &s->buf[i], &s->buf[i + 1]);
    } else if (k == 1) {
      s->buf[i] = kSingle[case_rand(&x) % (sizeof kSingle / sizeof kSingle[0])];
      s->buf[i + 1] = kSingle[case_rand(&x) % (sizeof kSingle / sizeof kSingle[0])];
    } else {
      s->buf[i] = pick_int(&x);
      s->buf[i + 1] = case_rand(&x);
    }
  }
}
