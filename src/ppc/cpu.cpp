// Construction, reset, exception entry, SPR table and the budgeted messages.
#include "ppc/cpu.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace ppc {

Cpu::Cpu() {
  std::memset(static_cast<State*>(this), 0, sizeof(State));
  // These constants lie outside State, so reset leaves them alone and setting them once is enough.
  ctx.k[0] = 0.0;
  ctx.k[1] = 1.0;
  ctx.k[2] = 2147483648.0;
  ctx.k[3] = -2147483649.0;
  reset();
}

void Cpu::reset() {
  std::memset(static_cast<State*>(this), 0, sizeof(State));
  pc = kResetPc;
  msr = kResetMsr;
  pvr = kResetPvr;
  cycles = 0;
  compiled_instructions = 0;
  tb_fraction = 0;
  irq_line = 0;
  dec_pending = 0;
}

void Cpu::exception(uint32_t vector, uint32_t flags, uint32_t return_address) {
  uint32_t old = msr;
  srr0 = return_address;
  srr1 = (old & 0x87C0FF73) | flags;
  // Clears EE and FP among others, so the handler starts with external interrupts off; IP is kept,
  // and bit 0x10000 is copied into bit 0.
  msr = (old & 0x00001040) | ((old & 0x00010000) ? 0x00010001 : 0);
  pc = (old & kMsrIP) ? (vector | 0xFFF00000) : vector;
}

void Cpu::add_cycles_wide(uint64_t n) {
  cycles += n;
  advance_time(n);
}

void Cpu::advance_time(uint64_t n) {
  // With a divider of 4, a fraction of 3 and n = 6, f is 9: two ticks, and 1 is carried over.
  uint64_t f = uint64_t(tb_fraction) + n;
  if (f >= tb_divider) {
    uint64_t ticks = f / tb_divider;
    f %= tb_divider;
    tb += ticks;
    // Tested before the subtraction: 1 less 2 ticks wraps to 0xFFFFFFFF, and that passage below
    // zero raises the interrupt.
    if (dec < ticks) dec_pending = 1;
    dec -= uint32_t(ticks);
  }
  tb_fraction = uint32_t(f);
}

void Cpu::message(const char* fmt, ...) {
  if (message_count++ >= kMessageBudget) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
}

void Cpu::unknown_instruction(uint32_t word) {
  // The word's own address goes into SRR0, so the handler sees the instruction itself and not the
  // next one.
  uint32_t at = pc - 4;
  message("ppc: unknown instruction %08x at %08x\n", word, at);
  exception(0x700, 0x00080000, at);
}

}  // namespace ppc
