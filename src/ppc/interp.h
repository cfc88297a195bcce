#pragma once
// Internal to the interpreter: instruction fields, flag helpers, the handlers of the
// instruction table and the decode tables filled once from it.
#include <array>
#include <cstdint>

#include "ppc/cpu.h"
#include "ppc/opcodes.h"

namespace ppc::interp {

using Op = void (*)(Cpu&, uint32_t);

inline uint32_t rd_(uint32_t w) { return w >> 21 & 31; }
inline uint32_t ra_(uint32_t w) { return w >> 16 & 31; }
inline uint32_t rb_(uint32_t w) { return w >> 11 & 31; }
inline uint32_t rc_(uint32_t w) { return w >> 6 & 31; }
inline int32_t simm(uint32_t w) { return int16_t(w); }
inline uint32_t uimm(uint32_t w) { return w & 0xFFFF; }

// CR0 from a 32-bit result: LT, GT, EQ and a copy of SO.
inline void set_cr0(Cpu& c, uint32_t v) {
  uint32_t f = int32_t(v) < 0 ? 8 : v ? 4 : 2;
  c.cr = (c.cr & 0x0FFFFFFF) | (f | c.so) << 28;
}
inline void set_crf(Cpu& c, uint32_t field, uint32_t bits4) {
  uint32_t sh = 28 - 4 * field;
  c.cr = (c.cr & ~(0xFu << sh)) | (bits4 & 0xF) << sh;
}
// The effective address base of the D and X forms: rA, or 0 when the field is 0.
inline uint32_t base(const Cpu& c, uint32_t w) {
  uint32_t a = ra_(w);
  return a ? c.r[a] : 0;
}
inline bool fp_unavailable(Cpu& c) {
  if (c.msr & Cpu::kMsrFP) return false;
  c.exception(0x800, 0, c.pc - 4);
  return true;
}

void op_unknown(Cpu& c, uint32_t w);
// fctiw's result bits for rounding mode rn (0 nearest, 1 zero, 2 +inf, 3 -inf).
uint64_t fctiw_bits(double b, uint32_t rn);

// The handler column of the instruction table; each family's file defines its own.
#define PPC_OP_HANDLER(id, mnemonic, primary, xo, form, handler, emitter, flags) void handler(Cpu&, uint32_t);
PPC_OPCODES(PPC_OP_HANDLER)
#undef PPC_OP_HANDLER

struct Tables {
  Op primary[64];
  Op op19[1024];
  Op op31[1024];
  Op op59[32];
  Op op63[1024];
};
extern Tables g_tables;

inline void execute(Cpu& c, uint32_t w) { g_tables.primary[w >> 26](c, w); }

}  // namespace ppc::interp
