#include "cpu/z80.h"

namespace m3 {

Z80::Z80(Z80Bus& bus) : bus_(bus) {}

void Z80::reset() {
    a = f = 0xFF;
    b = c = d = e = h = l = 0;
    af_ = bc_ = de_ = hl_ = 0;
    ix = iy = 0;
    sp = 0xFFFF;
    pc = 0;
    wz = 0;
    i = r = 0;
    iff1 = iff2 = false;
    im = 0;
    halted = false;
    nmi_pending = false;
    ei = p = false;
    q = 0;
}

int Z80::step() {
    // Skeleton: idles until the instruction set is in.
    cycles += 4;
    return 4;
}

}  // namespace m3
