// Branches, sc, CR logic and the rest of group 19.
#include "ppc/hot_ops.h"

namespace ppc::interp {
namespace {

using hot::crbit;

// kOp is the instruction's extended opcode, fixed at compile time, so each instance computes a
// single operation. Both source bits are read before CR is written, so the target may be one of
// them.
template <int kOp>
void crlogic(Cpu& c, uint32_t w) {
  uint32_t a = crbit(c, ra_(w)), bb = crbit(c, rb_(w)), v;
  switch (kOp) {
    case 33: v = !(a | bb); break;   // crnor
    case 129: v = a & !bb; break;    // crandc
    case 193: v = a ^ bb; break;     // crxor
    case 225: v = !(a & bb); break;  // crnand
    case 257: v = a & bb; break;     // crand
    case 289: v = !(a ^ bb); break;  // creqv
    case 417: v = a | !bb; break;    // crorc
    default: v = a | bb; break;      // cror
  }
  // CR bit 0 is the most significant: target 2 means a shift of 29. The other 31 bits are kept.
  uint32_t sh = 31 - rd_(w);
  c.cr = (c.cr & ~(1u << sh)) | (v & 1) << sh;
}

}  // namespace

// pc is already past the word being run, so pc - 4 is the branch's own address.
void bc(Cpu& c, uint32_t w) { c.pc = hot::bc_next(c, w, c.pc - 4); }
void b(Cpu& c, uint32_t w) { c.pc = hot::b_next(c, w, c.pc - 4); }
// The saved address is the next instruction, so rfi resumes after the sc.
void sc(Cpu& c, uint32_t) { c.exception(0xC00, 0, c.pc); }
// Field 0 is the top four bits, so source field 2 is shifted down by 20.
void mcrf(Cpu& c, uint32_t w) { set_crf(c, w >> 23 & 7, c.cr >> (28 - 4 * (w >> 18 & 7))); }
void bclr(Cpu& c, uint32_t w) { c.pc = hot::bclr_next(c, w, c.pc - 4); }
void bcctr(Cpu& c, uint32_t w) { c.pc = hot::bcctr_next(c, w, c.pc - 4); }
void rfi(Cpu& c, uint32_t) {
  // The same mask with which Cpu::exception saved MSR into SRR1.
  c.msr = c.srr1 & 0x87C0FF73;
  c.pc = c.srr0 & ~3u;
}
void isync(Cpu&, uint32_t) {}
void crnor(Cpu& c, uint32_t w) { crlogic<33>(c, w); }
void crandc(Cpu& c, uint32_t w) { crlogic<129>(c, w); }
void crxor(Cpu& c, uint32_t w) { crlogic<193>(c, w); }
void crnand(Cpu& c, uint32_t w) { crlogic<225>(c, w); }
void crand(Cpu& c, uint32_t w) { crlogic<257>(c, w); }
void creqv(Cpu& c, uint32_t w) { crlogic<289>(c, w); }
void crorc(Cpu& c, uint32_t w) { crlogic<417>(c, w); }
void cror(Cpu& c, uint32_t w) { crlogic<449>(c, w); }

}  // namespace ppc::interp
