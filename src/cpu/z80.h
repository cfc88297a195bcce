// NMOS Z80 core: the documented and undocumented instruction set with all prefixes,
// the undocumented flag bits 3 and 5, WZ (MEMPTR), R, IFF1/IFF2 with the EI delay,
// interrupt modes 0, 1 and 2, NMI and HALT. One object per board; no shared state.
#pragma once

#include <cstdint>
#include <string>

#include "cpu/z80_bus.h"

namespace m3 {

class Z80 {
 public:
  // Flag bits of F.
  static constexpr uint8_t kC = 0x01, kN = 0x02, kPV = 0x04, kX = 0x08, kH = 0x10, kY = 0x20, kZ = 0x40, kS = 0x80;

  explicit Z80(Z80Bus& bus);
  Z80(const Z80&) = delete;
  Z80& operator=(const Z80&) = delete;

  // Power-on state: PC, I, R, IM, IFF1/IFF2 and the other registers 0 but AF and SP
  // 0xFFFF; HALT, NMI and the EI delay cleared. The interrupt request line, its data
  // byte and the cycle counter are left alone.
  void reset();

  // Runs one instruction (a prefixed one whole; a halted CPU idles 4 T-states), then
  // takes a pending NMI, else a maskable interrupt when `irq` is set, IFF1 is set and
  // the instruction was not EI. Adds the T-states used to `cycles` and returns them;
  // never 0.
  int step();

  // Raises the NMI edge; it is taken at the end of the next step.
  void nmi() { nmi_pending = true; }
  // Sets the maskable interrupt request (level-triggered) and its data byte.
  void set_irq(bool active, uint8_t data = 0xFF) {
    irq = active;
    irq_data = data;
  }

  // Running T-state count; 32 bits, wraps. Boards take differences around step().
  uint32_t cycles = 0;

  // Interrupt inputs. `irq_data` is what the interrupting device puts on the bus: the
  // instruction executed in IM 0 (0xFF is RST 38h; only one-byte instructions are
  // meaningful), the low byte of the vector address in IM 2; IM 1 ignores it.
  bool irq = false;
  uint8_t irq_data = 0xFF;
  bool nmi_pending = false;

  // Registers. The shadow set is kept as pairs.
  uint8_t a = 0xFF, f = 0xFF, b = 0, c = 0, d = 0, e = 0, h = 0, l = 0;
  uint16_t af_ = 0, bc_ = 0, de_ = 0, hl_ = 0;
  uint16_t ix = 0, iy = 0, sp = 0xFFFF, pc = 0;
  uint16_t wz = 0;  // MEMPTR: internal address latch, visible through flag bits 3/5
  uint8_t i = 0, r = 0;
  bool iff1 = false, iff2 = false;
  uint8_t im = 0;
  bool halted = false;
  // Internals that decide behaviour at the next instruction boundary:
  // `ei` no maskable interrupt at this boundary: the last instruction was EI (or a
  //   DD/FD prefix that another prefix followed);
  // `p` it was LD A,I or LD A,R (an interrupt accepted now clears P/V, the NMOS quirk);
  // `q` the F it wrote, 0 when it left F alone (SCF and CCF take bits 3/5 from it).
  bool ei = false, p = false;
  uint8_t q = 0;

  uint16_t af() const { return uint16_t(a << 8 | f); }
  uint16_t bc() const { return uint16_t(b << 8 | c); }
  uint16_t de() const { return uint16_t(d << 8 | e); }
  uint16_t hl() const { return uint16_t(h << 8 | l); }
  void set_af(uint16_t v) {
    a = uint8_t(v >> 8);
    f = uint8_t(v);
  }
  void set_bc(uint16_t v) {
    b = uint8_t(v >> 8);
    c = uint8_t(v);
  }
  void set_de(uint16_t v) {
    d = uint8_t(v >> 8);
    e = uint8_t(v);
  }
  void set_hl(uint16_t v) {
    h = uint8_t(v >> 8);
    l = uint8_t(v);
  }

  // One instruction at `pc` in Zilog syntax (undocumented forms marked or named as
  // usual); `code` holds at least 4 bytes from `pc`. Sets *length to its byte count.
  static std::string disassemble(const uint8_t code[4], uint16_t pc, int* length = nullptr);

 private:
  Z80Bus& bus_;
  // 8-bit registers by their 3-bit instruction code (6 is memory and stays null), for
  // plain, DD and FD instructions: codes 4 and 5 are H/L, IXH/IXL or IYH/IYL.
  uint8_t* r8_[3][8];
  uint8_t prev_q_ = 0;  // q of the instruction before the current one

  // Memory access
  uint8_t rd(uint16_t a) { return bus_.mem_read(a); }
  void wr(uint16_t a, uint8_t v) { bus_.mem_write(a, v); }
  uint16_t rd16(uint16_t a);
  void wr16(uint16_t a, uint16_t v);
  uint8_t fetch() { return bus_.mem_read(pc++); }
  uint16_t fetch16();
  uint8_t fetch_opcode();  // an M1 cycle: also counts R
  void push(uint16_t v);
  uint16_t pop();
  void inc_r() { r = uint8_t((r & 0x80) | ((r + 1) & 0x7F)); }

  // Flags and arithmetic
  void set_flags(uint8_t v) {
    f = v;
    q = v;
  }
  bool cond(int cc) const;
  void add8(uint8_t v, int carry);
  void sub8(uint8_t v, int carry);
  void cp8(uint8_t v);
  void alu(int op, uint8_t v);
  uint8_t inc8(uint8_t v);
  uint8_t dec8(uint8_t v);
  uint16_t add16(uint16_t x, uint16_t y);
  void adc_hl(uint16_t v);
  void sbc_hl(uint16_t v);
  uint8_t rot(int op, uint8_t v);  // the CB rotate/shift group by its 3-bit code
  void bit(int n, uint8_t v, uint8_t xy);
  void daa();

  // Instructions
  int execute();
  template <int M>
  int exec_main(uint8_t op);  // M: 0 HL, 1 IX, 2 IY
  // exec_main's longer bodies.
  int rotated_a(uint8_t carry);
  int scf_ccf(bool complement);
  int exx();
  template <int M>
  int ex_sp_hlx();
  int djnz();
  int jr(uint8_t op, bool conditional);
  int out_n();
  int in_n();
  template <int M>
  int exec_regular(uint8_t op);
  // HL or the index register that H/L name on page M, and the memory operand's address.
  template <int M>
  uint16_t hlx() const;
  template <int M>
  void set_hlx(uint16_t v);
  template <int M>
  uint16_t mem_addr();
  int exec_cb();
  template <int M>
  int exec_index_cb();
  int exec_ed();
  int block(uint8_t op);
  int take_nmi();
  int take_irq();
};

}  // namespace m3
