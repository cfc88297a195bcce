// Z80 construction, reset, the step loop and interrupt acceptance.
#include "cpu/z80.h"

#include <bit>

namespace m3 {

namespace {

// The high and low byte of a 16-bit register in host memory.
uint8_t* high_byte(uint16_t& v) {
  return reinterpret_cast<uint8_t*>(&v) + (std::endian::native == std::endian::little ? 1 : 0);
}
uint8_t* low_byte(uint16_t& v) {
  return reinterpret_cast<uint8_t*>(&v) + (std::endian::native == std::endian::little ? 0 : 1);
}

}  // namespace

Z80::Z80(Z80Bus& bus) : bus_(bus) {
  uint8_t* plain[8] = {&b, &c, &d, &e, &h, &l, nullptr, &a};
  for (int m = 0; m < 3; ++m)
    for (int k = 0; k < 8; ++k) r8_[m][k] = plain[k];
  r8_[1][4] = high_byte(ix);
  r8_[1][5] = low_byte(ix);
  r8_[2][4] = high_byte(iy);
  r8_[2][5] = low_byte(iy);
}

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
  q = prev_q_ = 0;
}

int Z80::execute() {
  prev_q_ = q;
  q = 0;
  ei = p = false;
  uint8_t op = fetch_opcode();
  if (op != 0xDD && op != 0xFD) return exec_main<0>(op);
  // DD/FD: the next opcode runs on the IX or IY page. When another prefix follows,
  // this one was a 4 T-state no-op and the next step starts at the new prefix.
  uint8_t next = fetch_opcode();
  if (next == 0xDD || next == 0xFD) {
    --pc;
    r = uint8_t((r & 0x80) | ((r - 1) & 0x7F));
    ei = true;  // no interrupt between a prefix and its instruction
    return 4;
  }
  return 4 + (op == 0xDD ? exec_main<1>(next) : exec_main<2>(next));
}

int Z80::step() {
  int t;
  if (halted) {
    // HALT idles with NOP cycles (which also count R) until an interrupt.
    prev_q_ = q;
    q = 0;
    ei = p = false;
    inc_r();
    t = 4;
  } else {
    t = execute();
  }
  if (nmi_pending) t += take_nmi();
  else if (irq && iff1 && !ei) t += take_irq();
  cycles += uint32_t(t);
  return t;
}

int Z80::take_nmi() {
  nmi_pending = false;
  halted = false;
  inc_r();
  iff1 = false;
  push(pc);
  pc = wz = 0x0066;
  return 11;
}

int Z80::take_irq() {
  halted = false;
  inc_r();
  // NMOS parts: an interrupt accepted right after LD A,I / LD A,R reads P/V as 0.
  if (p) f &= uint8_t(~kPV);
  iff1 = iff2 = false;
  switch (im) {
    case 1:
      push(pc);
      pc = wz = 0x0038;
      return 13;
    case 2: {
      push(pc);
      pc = wz = rd16(uint16_t(i << 8 | irq_data));
      return 19;
    }
    default:
      // IM 0 runs the byte on the data bus as an instruction, with two extra wait states.
      if ((irq_data & 0xC7) == 0xC7) {
        push(pc);
        pc = wz = uint16_t(irq_data & 0x38);
        return 13;
      }
      prev_q_ = q;
      q = 0;
      return 2 + exec_main<0>(irq_data);
  }
}

}  // namespace m3
