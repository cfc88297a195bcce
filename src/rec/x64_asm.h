/*
 * Turns calls into x86-64 machine code appended to one byte buffer. Most instruction methods pick
 * an opcode and hand it to rr for register operands or rm for memory ones, which add the REX
 * prefix, the ModRM byte and, for memory, the SIB byte and displacement; immediates follow after
 * that. Forward jumps are emitted with a zero offset and return its position, which bind or bind8
 * fills in once the target is known. Those offsets are relative, so the finished buffer can be
 * copied elsewhere as long as its jumps stay within it.
 */
#pragma once
// A small x86-64 assembler: the instruction forms the direct tier emits, 32-bit operations on
// registers and on memory at a base register plus displacement (and index), jumps with
// patchable 32-bit offsets.
#include <cstdint>
#include <cstring>
#include <vector>

namespace rec::x64 {

// The order is the hardware numbering: the low three bits go into the instruction and bit 3 into
// the REX prefix. NOREG is for a missing index only.
enum Reg : uint8_t { RAX, RCX, RDX, RBX, RSP, RBP, RSI, RDI, R8, R9, R10, R11, R12, R13, R14, R15, NOREG = 0xFF };
// The order is the processor's condition code, which is added to a base opcode: E is 4, so je is
// 0x74 short and 0F 84 long.
enum Cond : uint8_t { O, NO, B, AE, E, NE, BE, A, S, NS, P, NP, L, GE, LE, G };
// The group-1 operations, by their /digit.
enum Alu : uint8_t { ADD, OR, ADC, SBB, AND, SUB, XOR, CMP };
// The group-2 shifts, by their /digit.
enum Shift : uint8_t { ROL = 0, ROR = 1, SHL = 4, SHR = 5, SAR = 7 };

// A base register is required. RSP can't be an index, because its number without REX means "no
// index".
struct Mem {
  Reg base;
  int32_t disp = 0;
  Reg index = NOREG;
  uint8_t scale = 0;  // log2 of the index's factor
};

class Asm {
 public:
  // The buffer can move as it grows, so code positions are kept as indices, never as pointers.
  std::vector<uint8_t> b;

  size_t size() const { return b.size(); }
  void byte(uint8_t v) { b.push_back(v); }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) byte(uint8_t(v >> (8 * i)));
  }
  void u64(uint64_t v) {
    u32(uint32_t(v));
    u32(uint32_t(v >> 32));
  }

  // 32-bit group-1 operations.
  void alu_rr(Alu op, Reg dst, Reg src) { rr({uint8_t(0x01 + 8 * op)}, src, dst, false); }
  // The 0x03 forms load from memory into a register and the 0x01 forms store the other way; each
  // operation lies 8 opcodes after the last, so CMP (7) from memory is 0x3B.
  void alu_rm(Alu op, Reg dst, Mem m) { rm({uint8_t(0x03 + 8 * op)}, dst, m, false); }
  void alu_mr(Alu op, Mem m, Reg src) { rm({uint8_t(0x01 + 8 * op)}, src, m, false); }
  void alu_ri(Alu op, Reg dst, int32_t imm) {
    // The processor sign-extends the one-byte immediate, hence the signed range. 200 needs the
    // long form, as its byte 0xC8 would be read as -56. The operation itself goes in the reg
    // field.
    if (imm >= -128 && imm <= 127) {
      rr({0x83}, Reg(op), dst, false);
      byte(uint8_t(imm));
    } else {
      rr({0x81}, Reg(op), dst, false);
      u32(uint32_t(imm));
    }
  }
  void alu_mi(Alu op, Mem m, int32_t imm) {
    if (imm >= -128 && imm <= 127) {
      rm({0x83}, Reg(op), m, false);
      byte(uint8_t(imm));
    } else {
      rm({0x81}, Reg(op), m, false);
      u32(uint32_t(imm));
    }
  }
  void mov_rr(Reg dst, Reg src) { rr({0x89}, src, dst, false); }
  void mov_rm(Reg dst, Mem m) { rm({0x8B}, dst, m, false); }
  void mov_mr(Mem m, Reg src) { rm({0x89}, src, m, false); }
  void mov_mi(Mem m, uint32_t imm) {
    rm({0xC7}, RAX, m, false);
    u32(imm);
  }
  void mov_ri(Reg dst, uint32_t imm) {
    // The short xor form for zero changes the flags, so this must not stand between a compare and
    // the jump or setcc that uses it.
    if (imm == 0) return alu_rr(XOR, dst, dst);
    rex(false, 0, 0, dst);
    byte(uint8_t(0xB8 + (dst & 7)));
    u32(imm);
  }
  void mov64_rm(Reg dst, Mem m) { rm({0x8B}, dst, m, true); }
  void mov64_mr(Mem m, Reg src) { rm({0x89}, src, m, true); }
  void mov64_rr(Reg dst, Reg src) { rr({0x89}, src, dst, true); }
  // Always ten bytes with the full immediate, even for zero, and the flags are left alone.
  void mov64_ri(Reg dst, uint64_t imm) {
    rex(true, 0, 0, dst);
    byte(uint8_t(0xB8 + (dst & 7)));
    u64(imm);
  }
  void lea(Reg dst, Mem m) { rm({0x8D}, dst, m, false); }
  void lea64(Reg dst, Mem m) { rm({0x8D}, dst, m, true); }
  void shift_ri(Shift op, Reg r, uint8_t n, bool w = false) {
    // A shift by one has its own opcode without a count byte.
    if (n == 1) return rr({0xD1}, Reg(op), r, w);
    rr({0xC1}, Reg(op), r, w);
    byte(n);
  }
  // The count comes from CL, so the caller has to have it in RCX.
  void shift_cl(Shift op, Reg r, bool w = false) { rr({0xD3}, Reg(op), r, w); }
  void test_rr(Reg a, Reg c) { rr({0x85}, c, a, false); }
  void test_ri(Reg r, uint32_t imm) {
    // EAX has a form without a ModRM byte. Unlike the group-1 operations, test has no
    // sign-extended byte immediate.
    if (r == RAX) {
      byte(0xA9);
    } else {
      rr({0xF7}, RAX, r, false);
    }
    u32(imm);
  }
  void test_mi8(Mem m, uint8_t imm) {
    rm({0xF6}, RAX, m, false);
    byte(imm);
  }
  void imul_rr(Reg dst, Reg src) { rr({0x0F, 0xAF}, dst, src, false); }
  void imul_rm(Reg dst, Mem m) { rm({0x0F, 0xAF}, dst, m, false); }
  void imul_rmi(Reg dst, Mem m, int32_t imm) {
    if (imm >= -128 && imm <= 127) {
      rm({0x6B}, dst, m, false);
      byte(uint8_t(imm));
    } else {
      rm({0x69}, dst, m, false);
      u32(uint32_t(imm));
    }
  }
  void imul_rri(Reg dst, Reg src, int32_t imm) {
    if (imm >= -128 && imm <= 127) {
      rr({0x6B}, dst, src, false);
      byte(uint8_t(imm));
    } else {
      rr({0x69}, dst, src, false);
      u32(uint32_t(imm));
    }
  }
  // Group 3 on a register or memory: 2 not, 3 neg, 4 mul, 5 imul (edx:eax).
  void grp3_r(uint8_t digit, Reg r) { rr({0xF7}, Reg(digit), r, false); }
  void grp3_m(uint8_t digit, Mem m) { rm({0xF7}, Reg(digit), m, false); }
  // RCX stands for the opcode digit 1 here, not for a register. dec leaves the carry flag as it
  // was.
  void dec_m(Mem m) { rm({0xFF}, RCX, m, false); }
  void dec_r(Reg r) { rr({0xFF}, RCX, r, false); }
  // Without a REX prefix byte registers 4 to 7 mean AH, CH, DH and BH. Forcing an otherwise empty
  // prefix selects the low bytes of RSP, RBP, RSI and RDI.
  void movzx8_rr(Reg dst, Reg src) { rr({0x0F, 0xB6}, dst, src, false, src >= RSP && src <= RDI); }
  void movzx8_rm(Reg dst, Mem m) { rm({0x0F, 0xB6}, dst, m, false); }
  void movzx16_rr(Reg dst, Reg src) { rr({0x0F, 0xB7}, dst, src, false); }
  void movzx16_rm(Reg dst, Mem m) { rm({0x0F, 0xB7}, dst, m, false); }
  void movsx8_rm(Reg dst, Mem m) { rm({0x0F, 0xBE}, dst, m, false); }
  void movsx16_rm(Reg dst, Mem m) { rm({0x0F, 0xBF}, dst, m, false); }
  void movsx16_rr(Reg dst, Reg src) { rr({0x0F, 0xBF}, dst, src, false); }
  void movsx8_rr(Reg dst, Reg src) { rr({0x0F, 0xBE}, dst, src, false, src >= RSP && src <= RDI); }
  void mov8_mr(Mem m, Reg src) { rm({0x88}, src, m, false, src >= RSP && src <= RDI); }
  void mov16_mr(Mem m, Reg src) {
    // The operand-size prefix must come before REX, which rm writes; a REX not directly in front
    // of the opcode is ignored.
    byte(0x66);
    rm({0x89}, src, m, false);
  }
  void rol16_r8(Reg r) {  // rol r16, 8: swaps the halfword's bytes
    byte(0x66);
    rr({0xC1}, Reg(ROL), r, false);
    byte(8);
  }
  void bswap(Reg r, bool w = false) {
    rex(w, 0, 0, r);
    byte(0x0F);
    byte(uint8_t(0xC8 + (r & 7)));
  }
  // bt, bts, btr, btc (digit 4-7) of a 64-bit register's bit n.
  void bt64_ri(uint8_t digit, Reg r, uint8_t n) {
    rr({0x0F, 0xBA}, Reg(digit), r, true);
    byte(n);
  }

  // SSE2 scalars: the xmm register numbered like the general ones, in the reg field.
  enum : uint8_t { kSd = 0xF2, kSs = 0xF3, kPd = 0x66 };
  // Second opcode bytes after 0F, whose meaning depends on the prefix: 0x6F is an unaligned load
  // with kSs, but with kPd it is the form that needs 16-byte alignment.
  enum : uint8_t {
    MOVSD_LOAD = 0x10,
    MOVSD_STORE = 0x11,
    SQRT = 0x51,
    XORP = 0x57,
    ADDS = 0x58,
    MULS = 0x59,
    CVT = 0x5A,
    SUBS = 0x5C,
    DIVS = 0x5E,
    UCOMI = 0x2E,
    CVTT2SI = 0x2C,
    MOVD_TO = 0x6E,
    MOVD_FROM = 0x7E,
    MOVAP = 0x28,
    MOVDQU_LOAD = 0x6F,
    MOVDQU_STORE = 0x7F
  };
  void sse_rm(uint8_t prefix, uint8_t op, Reg x, Mem m, bool w = false) {
    byte(prefix);
    rm({0x0F, op}, x, m, w);
  }
  void sse_rr(uint8_t prefix, uint8_t op, Reg x, Reg r, bool w = false) {
    byte(prefix);
    rr({0x0F, op}, x, r, w);
  }
  void movsd_xm(Reg x, Mem m) { sse_rm(kSd, MOVSD_LOAD, x, m); }
  void movsd_mx(Mem m, Reg x) { sse_rm(kSd, MOVSD_STORE, x, m); }
  // movd/movq between an xmm and a general register (q: 64 bits).
  void movq_xr(Reg x, Reg r, bool q = true) { sse_rr(kPd, MOVD_TO, x, r, q); }
  // The xmm register stays in the reg field although it is the source here; the opcode sets the
  // direction.
  void movq_rx(Reg r, Reg x, bool q = true) { sse_rr(kPd, MOVD_FROM, x, r, q); }
  // For a zero source the zero flag is set and dst holds nothing usable, so callers must deal with
  // zero separately.
  void bsr(Reg dst, Reg src) { rr({0x0F, 0xBD}, dst, src, false); }
  void cmov(Cond c, Reg dst, Reg src) { rr({0x0F, uint8_t(0x40 + c)}, dst, src, false); }
  // Writes the low byte only. The rest of the register must be cleared before the compare, or the
  // byte widened afterwards.
  void setcc(Cond c, Reg r) { rr({0x0F, uint8_t(0x90 + c)}, RAX, r, false, r >= RSP && r <= RDI); }
  // Pushes 64 bits without REX.W; the prefix appears only for R8 to R15.
  void push(Reg r) {
    rex(false, 0, 0, r);
    byte(uint8_t(0x50 + (r & 7)));
  }
  void pop(Reg r) {
    rex(false, 0, 0, r);
    byte(uint8_t(0x58 + (r & 7)));
  }
  void ret() { byte(0xC3); }
  void jmp_m(Mem m) { rm({0xFF}, RSP, m, false); }   // FF /4
  void call_r(Reg r) { rr({0xFF}, RDX, r, false); }  // FF /2
  void jmp_r(Reg r) { rr({0xFF}, RSP, r, false); }
  // Jumps with a 32-bit offset: the position of the offset, for bind().
  size_t jcc(Cond c) {
    byte(0x0F);
    byte(uint8_t(0x80 + c));
    u32(0);
    return size() - 4;
  }
  size_t jmp() {
    byte(0xE9);
    u32(0);
    return size() - 4;
  }
  size_t call() {
    byte(0xE8);
    u32(0);
    return size() - 4;
  }
  // Short jumps: the position of the 8-bit offset.
  size_t jcc8(Cond c) {
    byte(uint8_t(0x70 + c));
    byte(0);
    return size() - 1;
  }
  size_t jmp8() {
    byte(0xEB);
    byte(0);
    return size() - 1;
  }
  // Points the offset at `at` (32-bit) to the position target of this buffer.
  void bind(size_t at, size_t target) { put32(at, uint32_t(int32_t(int64_t(target) - int64_t(at + 4)))); }
  // The offset counts from the byte after it: at 10 and target 20 store 9. The distance must lie
  // within -128 to 127, as the cast keeps only the low byte.
  void bind8(size_t at, size_t target) { b[at] = uint8_t(int8_t(int64_t(target) - int64_t(at + 1))); }
  void put32(size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

 private:
  void rex(bool w, uint8_t r, uint8_t x, uint8_t base, bool force = false) {
    // The bits are W, R, X and B from 8 down to 1. A bare 0x40 is dropped unless forced. For mov
    // r8d, eax only B is set, giving 41 89 C0.
    uint8_t v = uint8_t(0x40 | (w ? 8 : 0) | ((r >> 3) & 1) << 2 | ((x >> 3) & 1) << 1 | ((base >> 3) & 1));
    if (v != 0x40 || force) byte(v);
  }
  void ops(std::initializer_list<uint8_t> op) {
    for (uint8_t o : op) byte(o);
  }
  // Register-direct: reg field and r/m register.
  void rr(std::initializer_list<uint8_t> op, Reg reg, Reg r, bool w, bool force = false) {
    rex(w, reg, 0, r, force);
    ops(op);
    byte(uint8_t(0xC0 | (reg & 7) << 3 | (r & 7)));
  }
  void rm(std::initializer_list<uint8_t> op, Reg reg, Mem m, bool w, bool force = false) {
    rex(w, reg, m.index == NOREG ? 0 : m.index, m.base, force);
    ops(op);
    // A low base number of 4 (RSP, R12) in ModRM means that a SIB byte follows, so these bases
    // need one even without an index.
    const bool sib = m.index != NOREG || (m.base & 7) == 4;
    // Mode 0 with low base number 5 (RBP, R13) would mean a bare 32-bit displacement, so a zero
    // offset from them is written as a one-byte 0.
    const int mod = (m.disp == 0 && (m.base & 7) != 5) ? 0 : (m.disp >= -128 && m.disp <= 127) ? 1 : 2;
    byte(uint8_t(mod << 6 | (reg & 7) << 3 | (sib ? 4 : (m.base & 7))));
    // Index field 4 stands for no index: [rsp + 8] gets mode 1, SIB 0x24 and then 08.
    if (sib) byte(uint8_t(m.scale << 6 | ((m.index == NOREG ? 4 : m.index) & 7) << 3 | (m.base & 7)));
    if (mod == 1) byte(uint8_t(m.disp));
    if (mod == 2) u32(uint32_t(m.disp));
  }
};

}  // namespace rec::x64
