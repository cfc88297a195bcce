/* The initial state of one differential case, made from its seed. Shared C: compiled into the
   host tool and test and into the PowerPC harness, so both sides build identical states. */
#ifndef PPC_CASE_STATE_H
#define PPC_CASE_STATE_H

#ifdef __cplusplus
#include <cstdint>
extern "C" {
#else
#include <stdint.h>
#endif

/* The data buffer that the cases' loads and stores address, at the same guest address on
   both sides. */
#define CASE_BUF_ADDR 0x08000000u
#define CASE_BUF_BYTES 64u

/* All words, so that a state is compared and diffed word by word. Floating-point registers
   are two words each, high word first. */
typedef struct CaseState {
  uint32_t r[32];
  uint32_t f[64];
  uint32_t cr, xer, lr, ctr, fpscr, pad;
  uint32_t buf[CASE_BUF_BYTES / 4];
} CaseState;

#define CASE_WORDS 118u
#define CASE_W_F 32u
#define CASE_W_CR 96u
#define CASE_W_XER 97u
#define CASE_W_LR 98u
#define CASE_W_CTR 99u
#define CASE_W_FPSCR 100u
#define CASE_W_BUF 102u
#define CASE_MAX_FIX 6u

void case_state(uint32_t seed, CaseState* s);
uint32_t case_rand(uint32_t* x);

#ifdef __cplusplus
}
#endif
#endif
