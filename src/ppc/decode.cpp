// The decode tables: filled once from each instruction family; step dispatches through them.
#include "ppc/interp.h"

namespace ppc {
namespace interp {

Tables g_tables;

void op_unknown(Cpu& c, uint32_t w) { c.unknown_instruction(w); }

namespace {

void group19(Cpu& c, uint32_t w) { g_tables.op19[w >> 1 & 0x3FF](c, w); }
void group31(Cpu& c, uint32_t w) { g_tables.op31[w >> 1 & 0x3FF](c, w); }

struct Fill {
  Fill() {
    Tables& t = g_tables;
    for (auto& o : t.primary) o = op_unknown;
    for (auto& o : t.op19) o = op_unknown;
    for (auto& o : t.op31) o = op_unknown;
    for (auto& o : t.op59) o = op_unknown;
    for (auto& o : t.op63) o = op_unknown;
    t.primary[19] = group19;
    t.primary[31] = group31;
    add_integer(t.primary, t.op31);
    add_branch(t.primary, t.op19);
    add_load_store(t.primary, t.op31);
    add_float(t.primary, t.op31, t.op59, t.op63);
    add_system(t.primary, t.op31);
  }
} fill;

}  // namespace
}  // namespace interp

void Cpu::step(uint32_t word) { interp::execute(*this, word); }

}  // namespace ppc
