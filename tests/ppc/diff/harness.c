/* The differential harness's C side, freestanding under qemu-ppc: builds each case's initial
   state, records which state words the case changed, and writes the records to stdout. */
#include "case_state.h"

/* fix holds pairs of a state word index and the value to put there, nfix of them in use. addr is
   where the case's instructions lie. */
typedef struct Rec {
  uint32_t seed, rs, nwords, nfix, addr;
  uint32_t fix[2 * CASE_MAX_FIX];
} Rec;

CaseState cur_state __attribute__((aligned(8)));
static CaseState init_state;
uint32_t saved_sp;
uint32_t fps_tmp[2] __attribute__((aligned(8)));
uint32_t resv_dummy;
/* The data buffer and the bytes after it that a string transfer may reach. */
volatile uint32_t case_buf[1024] __attribute__((section(".casebuf"), aligned(4096)));

static uint32_t out[16384];
static uint32_t out_n;

void run_cases(void);

/* The compiler calls this for structure copies. */
void* memcpy(void* d, const void* s, unsigned long n) {
  unsigned char* dp = d;
  const unsigned char* sp = s;
  while (n--) *dp++ = *sp++;
  return d;
}

/* Linux system call 4 on descriptor 1. The argument registers are listed as read and written
   because the call may change them. */
static void sys_write(const void* p, uint32_t n) {
  register uint32_t r0 __asm__("r0") = 4;
  register uint32_t r3 __asm__("r3") = 1;
  register const void* r4 __asm__("r4") = p;
  register uint32_t r5 __asm__("r5") = n;
  __asm__ volatile("sc"
                   : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5)
                   :
                   : "memory", "cr0", "r6", "r7", "r8", "r9", "r10", "r11", "r12", "ctr");
}
static void sys_exit(uint32_t code) {
  register uint32_t r0 __asm__("r0") = 1;
  register uint32_t r3 __asm__("r3") = code;
  __asm__ volatile("sc" : : "r"(r0), "r"(r3));
  /* Exit does not come back; the loop keeps control from running on past the function. */
  for (;;) {}
}
static void flush(void) {
  const char* p = (const char*)out;
  uint32_t n = out_n * 4;
  while (n) {
    uint32_t k = n > 65536 ? 65536 : n;
    sys_write(p, k);
    p += k;
    n -= k;
  }
  out_n = 0;
}
/* Flushes before storing when the buffer is full, so the index stays in range. */
static void put(uint32_t v) {
  if (out_n == sizeof out / sizeof out[0]) flush();
  out[out_n++] = v;
}

CaseState* prepare(const Rec* rec) {
  uint32_t i;
  uint32_t* s = (uint32_t*)&cur_state;
  case_state(rec->seed, &cur_state);
  for (i = 0; i < rec->nfix; ++i) s[rec->fix[2 * i]] = rec->fix[2 * i + 1];
  /* The snapshot follows the fixes, so that they do not count as changes made by the case. */
  init_state = cur_state;
  /* Words after the state's own buffer are zeroed, or bytes left by an earlier case could be
     loaded by this one. */
  for (i = 0; i < 64; ++i) case_buf[i] = i < CASE_BUF_BYTES / 4 ? cur_state.buf[i] : 0;
  return &cur_state;
}

void finish(const Rec* rec) {
  uint32_t i, mask[4] = {0, 0, 0, 0};
  const uint32_t* a = (const uint32_t*)&init_state;
  const uint32_t* b = (const uint32_t*)&cur_state;
  const uint32_t* code = (const uint32_t*)rec->addr;
  /* Memory changes must be back in cur_state before the comparison below. */
  for (i = 0; i < CASE_BUF_BYTES / 4; ++i) cur_state.buf[i] = case_buf[i];
  put(rec->seed);
  put(rec->rs);
  put(rec->nwords);
  put(rec->nfix);
  put(rec->addr);
  for (i = 0; i < 4; ++i) put(i < rec->nwords ? code[i] : 0);
  for (i = 0; i < 2 * CASE_MAX_FIX; ++i) put(rec->fix[i]);
  /* Bit i & 31 of mask[i >> 5] stands for word i: word 40 is bit 8 of mask[1]. Changed words
     follow the masks in rising order, which is how the reader assigns them. */
  for (i = 0; i < CASE_WORDS; ++i)
    if (a[i] != b[i]) mask[i >> 5] |= 1u << (i & 31);
  for (i = 0; i < 4; ++i) put(mask[i]);
  for (i = 0; i < CASE_WORDS; ++i)
    if (a[i] != b[i]) put(b[i]);
}

void harness_end(void) {
  /* Without this the records still in the buffer would be lost. */
  flush();
  sys_exit(0);
}

void _start(void) {
  run_cases();
  harness_end();
}
