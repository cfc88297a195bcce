// The decode tables: filled once from the instruction table; step dispatches through them.
#include "ppc/interp.h"

namespace ppc {
namespace interp {

// Routes an instruction word to its handler through function-pointer tables: groups 19, 31, 59 and
// 63 take a second lookup on the extended opcode. The tables are filled by a static object's
// constructor, so no word may be dispatched before that has run.
Tables g_tables;

void op_unknown(Cpu& c, uint32_t w) { c.unknown_instruction(w); }

namespace {

void group19(Cpu& c, uint32_t w) { g_tables.op19[w >> 1 & 0x3FF](c, w); }
void group31(Cpu& c, uint32_t w) { g_tables.op31[w >> 1 & 0x3FF](c, w); }
// The availability check stands ahead of the lookup, so the arithmetic handlers of groups 59 and
// 63 carry none of their own.
void group59(Cpu& c, uint32_t w) {
  if (fp_unavailable(c)) return;
  g_tables.op59[w >> 1 & 31](c, w);
}
void group63(Cpu& c, uint32_t w) {
  if (fp_unavailable(c)) return;
  g_tables.op63[w >> 1 & 0x3FF](c, w);
}

constexpr Op kHandlers[] = {
#define PPC_OP_HANDLER(id, mnemonic, primary, xo, form, handler, emitter, flags) handler,
    PPC_OPCODES(PPC_OP_HANDLER)
#undef PPC_OP_HANDLER
};
static_assert(sizeof kHandlers / sizeof kHandlers[0] == kOpCount);

struct Fill {
  Fill() {
    Tables& t = g_tables;
    // Defaults go in first; a slot that no row claims then still holds a callable handler.
    for (auto& o : t.primary) o = op_unknown;
    for (auto& o : t.op19) o = op_unknown;
    for (auto& o : t.op31) o = op_unknown;
    for (auto& o : t.op59) o = op_unknown;
    for (auto& o : t.op63) o = op_unknown;
    t.primary[19] = group19;
    t.primary[31] = group31;
    t.primary[59] = group59;
    t.primary[63] = group63;
    for (uint32_t k = 0; k < kOpCount; ++k) {
      const Opcode& o = kOpcodes[k];
      Op h = kHandlers[k];
      switch (o.primary) {
        case 19: t.op19[o.xo] = h; break;
        case 31: t.op31[o.xo] = h; break;
        case 59: t.op59[o.xo] = h; break;
        case 63:
          if (o.flags & kAForm) {
            // An A-form opcode is five bits and the five above it hold frC, so the handler fills
            // 32 slots: opcode 25 lands at 25, 57 and so on up to 1017.
            for (uint32_t i = uint32_t(o.xo); i < 1024; i += 32) t.op63[i] = h;
          } else {
            t.op63[o.xo] = h;
          }
          break;
        default: t.primary[o.primary] = h; break;
      }
    }
  }
} fill;

}  // namespace
}  // namespace interp

void Cpu::step(uint32_t word) { interp::execute(*this, word); }

}  // namespace ppc
