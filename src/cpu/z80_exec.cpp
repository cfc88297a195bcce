// Z80 instructions: memory helpers, flag arithmetic and the decoders of the plain,
// CB, ED, DD/FD and DDCB/FDCB opcode pages. Each decoder returns the T-states the
// instruction took (prefix bytes before the page are counted by the caller).
#include "cpu/z80.h"

#include <array>

namespace m3 {

namespace {

// Carries out opcodes against the registers and the bus and returns the T-states they took.
// exec_main is built once each for HL, IX and IY; its switch passes the regular load and ALU
// groups to exec_regular and the CB and ED prefixes to their own decoders. Operand bytes are
// pulled through pc as they are needed, so the order of fetches must match the instruction's byte
// order. Flag results go through set_flags, which also records them in q for a following SCF or
// CCF, and wz is kept up to date because BIT n,(HL) exposes its high byte.
constexpr uint8_t kC = Z80::kC, kN = Z80::kN, kPV = Z80::kPV, kX = Z80::kX, kH = Z80::kH, kY = Z80::kY, kZ = Z80::kZ,
                  kS = Z80::kS;
constexpr uint8_t kXY = kX | kY;

struct FlagTables {
  uint8_t sz[256];   // S, Z and the copies of bits 3/5 of a result
  uint8_t szp[256];  // the same plus even parity on P/V
};

// Runs at compile time. Result 00h gets Z and even parity, so szp[0] is 44h; FFh gets S, bits 3/5
// and even parity, ACh.
constexpr FlagTables make_flag_tables() {
  FlagTables t{};
  for (int v = 0; v < 256; ++v) {
    uint8_t fl = uint8_t(v & (kS | kXY));
    if (v == 0) fl |= kZ;
    t.sz[v] = fl;
    int bits = 0;
    for (int k = 0; k < 8; ++k) bits += (v >> k) & 1;
    t.szp[v] = uint8_t(fl | ((bits & 1) ? 0 : kPV));
  }
  return t;
}

constexpr FlagTables kFlags = make_flag_tables();

// Returns kPV for an even number of set bits, zero bits included, and 0 for an odd number.
inline uint8_t parity(uint8_t v) { return kFlags.szp[v] & kPV; }

}  // namespace

// ---- memory access ----

uint16_t Z80::rd16(uint16_t a) {
  // Reading the low byte in its own statement fixes the order the bus sees. The second address
  // wraps from FFFFh to 0000h.
  uint8_t lo = rd(a);
  return uint16_t(lo | rd(uint16_t(a + 1)) << 8);
}

void Z80::wr16(uint16_t a, uint16_t v) {
  wr(a, uint8_t(v));
  wr(uint16_t(a + 1), uint8_t(v >> 8));
}

uint16_t Z80::fetch16() {
  uint8_t lo = fetch();
  return uint16_t(lo | fetch() << 8);
}

uint8_t Z80::fetch_opcode() {
  // R advances for opcode bytes fetched here but not for operands read through fetch(). inc_r
  // counts in the low seven bits and preserves bit 7.
  inc_r();
  return bus_.mem_read(pc++);
}

void Z80::push(uint16_t v) {
  // The high byte goes first, to the higher address, leaving the word little-endian in memory for
  // pop. SP wraps: from 0000h the bytes land at FFFFh and FFFEh.
  wr(--sp, uint8_t(v >> 8));
  wr(--sp, uint8_t(v));
}

uint16_t Z80::pop() {
  uint8_t lo = rd(sp++);
  return uint16_t(lo | rd(sp++) << 8);
}

// ---- flags and arithmetic ----

bool Z80::cond(int cc) const {
  // The mask lets callers pass op >> 3 unchanged: C2h >> 3 is 18h, whose low three bits are 0, the
  // NZ test.
  switch (cc & 7) {
    case 0: return !(f & kZ);
    case 1: return f & kZ;
    case 2: return !(f & kC);
    case 3: return f & kC;
    case 4: return !(f & kPV);
    case 5: return f & kPV;
    case 6: return !(f & kS);
    default: return f & kS;
  }
}

void Z80::add8(uint8_t v, int carry) {
  int res = a + v + carry;
  uint8_t r8 = uint8_t(res);
  // Bit 4 of a ^ v ^ res is the carry into the high nibble. Overflow means both inputs share a
  // sign that the result lacks, and >> 5 moves bit 7 onto P/V. 7Fh + 01h gives 80h with F = 94h:
  // S, H and P/V.
  set_flags(uint8_t(kFlags.sz[r8] | ((a ^ v ^ res) & kH) | (((a ^ ~v) & (a ^ res) & 0x80) >> 5) | ((res >> 8) & kC)));
  a = r8;
}

void Z80::sub8(uint8_t v, int carry) {
  int res = a - v - carry;
  uint8_t r8 = uint8_t(res);
  // A borrow makes res negative, so its bit 8 is set and becomes C. 00h - 01h gives FFh with F =
  // BBh. Overflow needs operands of different signs and a result whose sign differs from A's.
  set_flags(
      uint8_t(kFlags.sz[r8] | kN | ((a ^ v ^ res) & kH) | (((a ^ v) & (a ^ res) & 0x80) >> 5) | ((res >> 8) & kC)));
  a = r8;
}

// CP takes bits 3/5 from the operand, not from the difference.
void Z80::cp8(uint8_t v) {
  // Performs the same subtraction as sub8 without a borrow input, but leaves A alone.
  int res = a - v;
  uint8_t r8 = uint8_t(res);
  set_flags(uint8_t((kFlags.sz[r8] & (kS | kZ)) | (v & kXY) | kN | ((a ^ v ^ res) & kH) |
                    (((a ^ v) & (a ^ res) & 0x80) >> 5) | ((res >> 8) & kC)));
}

void Z80::alu(int op, uint8_t v) {
  // Operation numbers are bits 3-5 of the opcode, and the mask drops the bits above them. AND sets
  // H, while XOR and OR clear it; all three clear C and N.
  switch (op & 7) {
    case 0: add8(v, 0); break;
    case 1: add8(v, f & kC); break;
    case 2: sub8(v, 0); break;
    case 3: sub8(v, f & kC); break;
    case 4:
      a &= v;
      set_flags(kFlags.szp[a] | kH);
      break;
    case 5:
      a ^= v;
      set_flags(kFlags.szp[a]);
      break;
    case 6:
      a |= v;
      set_flags(kFlags.szp[a]);
      break;
    default: cp8(v); break;
  }
}

uint8_t Z80::inc8(uint8_t v) {
  uint8_t res = uint8_t(v + 1);
  // C survives. H is set when the low nibble wraps to 0, and P/V marks the single signed overflow,
  // 7Fh to 80h.
  set_flags(uint8_t((f & kC) | kFlags.sz[res] | ((res & 0x0F) == 0 ? kH : 0) | (v == 0x7F ? kPV : 0)));
  return res;
}

uint8_t Z80::dec8(uint8_t v) {
  uint8_t res = uint8_t(v - 1);
  // Mirrors inc8: a low nibble of 0 has to borrow, which sets H, and the one signed overflow is
  // 80h to 7Fh.
  set_flags(uint8_t((f & kC) | kN | kFlags.sz[res] | ((v & 0x0F) == 0 ? kH : 0) | (v == 0x80 ? kPV : 0)));
  return res;
}

uint16_t Z80::add16(uint16_t x, uint16_t y) {
  int res = x + y;
  // The latch takes the first operand plus one, not the sum.
  wz = uint16_t(x + 1);
  // S, Z and P/V are kept; bits 3/5 come from the sum's high byte. H is the carry out of bit 11:
  // 0FFFh + 0001h has bit 12 set in the XOR, and >> 8 puts it on bit 4.
  set_flags(uint8_t((f & (kS | kZ | kPV)) | ((res >> 8) & kXY) | (((x ^ y ^ res) >> 8) & kH) | ((res >> 16) & kC)));
  return uint16_t(res);
}

void Z80::adc_hl(uint16_t v) {
  uint16_t x = hl();
  int res = x + v + (f & kC);
  wz = uint16_t(x + 1);
  // Unlike add16 this sets S, Z and P/V as well. Z looks at 16 bits only, so FFFFh + 0001h sets
  // both Z and C. The overflow test is on bit 15, and >> 13 moves it to P/V.
  set_flags(uint8_t(((res >> 8) & (kS | kXY)) | ((res & 0xFFFF) ? 0 : kZ) | (((x ^ v ^ res) >> 8) & kH) |
                    (((x ^ ~v) & (x ^ res) & 0x8000) >> 13) | ((res >> 16) & kC)));
  set_hl(uint16_t(res));
}

void Z80::sbc_hl(uint16_t v) {
  uint16_t x = hl();
  // The old carry must be taken before set_flags replaces F. A negative difference has bit 16 set,
  // which becomes the borrow in C.
  int res = x - v - (f & kC);
  wz = uint16_t(x + 1);
  set_flags(uint8_t(((res >> 8) & (kS | kXY)) | ((res & 0xFFFF) ? 0 : kZ) | kN | (((x ^ v ^ res) >> 8) & kH) |
                    (((x ^ v) & (x ^ res) & 0x8000) >> 13) | ((res >> 16) & kC)));
  set_hl(uint16_t(res));
}

uint8_t Z80::rot(int op, uint8_t v) {
  uint8_t res, carry;
  // RL and RR shift the old C in, so F is read before set_flags below. RR of 01h with C set gives
  // 80h and F = 81h: S from the new bit 7, C from the bit shifted out, and odd parity.
  switch (op & 7) {
    case 0:
      carry = v >> 7;
      res = uint8_t(v << 1 | carry);
      break;  // RLC
    case 1:
      carry = v & 1;
      res = uint8_t(v >> 1 | carry << 7);
      break;  // RRC
    case 2:
      carry = v >> 7;
      res = uint8_t(v << 1 | (f & kC));
      break;  // RL
    case 3:
      carry = v & 1;
      res = uint8_t(v >> 1 | (f & kC) << 7);
      break;  // RR
    case 4:
      carry = v >> 7;
      res = uint8_t(v << 1);
      break;  // SLA
    case 5:
      carry = v & 1;
      res = uint8_t((v >> 1) | (v & 0x80));
      break;  // SRA
    case 6:
      carry = v >> 7;
      res = uint8_t(v << 1 | 1);
      break;  // SLL
    default:
      carry = v & 1;
      res = uint8_t(v >> 1);
      break;  // SRL
  }
  set_flags(uint8_t(kFlags.szp[res] | carry));
  return res;
}

// BIT: bits 3/5 come from `xy` (the register, WZ's high byte, or the indexed address's).
void Z80::bit(int n, uint8_t v, uint8_t xy) {
  // A clear bit sets Z and P/V together. S can appear only for bit 7, when that bit is set.
  uint8_t t = uint8_t(v & (1 << n));
  set_flags(uint8_t((f & kC) | kH | (t ? (t & kS) : (kZ | kPV)) | (xy & kXY)));
}

void Z80::daa() {
  uint8_t adjust = 0;
  uint8_t carry = f & kC;
  // Both tests look at A before any correction. 15h + 27h leaves 3Ch, which gets 06h and becomes
  // 42h; 9Ah gets 66h and becomes 00h with C set.
  if ((f & kH) || (a & 0x0F) > 9) adjust = 0x06;
  if (carry || a > 0x99) {
    adjust |= 0x60;
    // Carry is only ever raised here: one set by the preceding operation stays set.
    carry = kC;
  }
  uint8_t half;
  uint8_t res;
  if (f & kN) {
    // After a subtraction H stays set only if taking 6 from the low nibble borrows again.
    half = ((f & kH) && (a & 0x0F) < 6) ? kH : 0;
    res = uint8_t(a - adjust);
  } else {
    half = (a & 0x0F) > 9 ? kH : 0;
    res = uint8_t(a + adjust);
  }
  a = res;
  set_flags(uint8_t(kFlags.szp[res] | (f & kN) | half | carry));
}

// ---- the plain page, and the DD/FD pages through M ----

// HL, or the index register that H/L name on page M.
template <int M>
inline uint16_t Z80::hlx() const {
  if constexpr (M == 0) return hl();
  else return M == 1 ? ix : iy;
}

template <int M>
inline void Z80::set_hlx(uint16_t v) {
  if constexpr (M == 0) set_hl(v);
  else (M == 1 ? ix : iy) = v;
}

// Address of the memory operand: (HL), or (IX+d)/(IY+d) with d fetched here.
template <int M>
inline uint16_t Z80::mem_addr() {
  // Call this exactly once per instruction: on an index page it consumes the displacement byte, so
  // a second call would swallow the next one. It must also precede the fetch of an immediate,
  // which is stored after the displacement.
  if constexpr (M == 0) {
    return hl();
  } else {
    uint16_t addr = uint16_t((M == 1 ? ix : iy) + int8_t(fetch()));
    wz = addr;
    return addr;
  }
}

// The rotates of A end here: S, Z and P/V stay, C is the bit rotated out.
__attribute__((always_inline)) inline int Z80::rotated_a(uint8_t carry) {
  // A must already hold the rotated value, because bits 3/5 are copied from it.
  set_flags(uint8_t((f & (kS | kZ | kPV)) | (a & kXY) | carry));
  return 4;
}

// SCF/CCF: bits 3/5 are A's, ORed with F's when the previous instruction left F alone.
__attribute__((always_inline)) inline int Z80::scf_ccf(bool complement) {
  // If the previous instruction wrote F, prev_q_ equals f and the XOR cancels, leaving A's bits
  // alone. If it did not, prev_q_ is 0 and F's own bits pass through.
  const uint8_t kept = uint8_t((f & (kS | kZ | kPV)) | (((prev_q_ ^ f) | a) & kXY));
  // CCF moves the old C into H while inverting it; SCF leaves H clear.
  set_flags(complement ? uint8_t(kept | ((f & kC) ? kH : 0) | ((f & kC) ^ kC)) : uint8_t(kept | kC));
  return 4;
}

// EXX, EX (SP),HL/IX/IY.
__attribute__((always_inline)) inline int Z80::exx() {
  uint16_t t = bc();
  set_bc(bc_);
  bc_ = t;
  t = de();
  set_de(de_);
  de_ = t;
  t = hl();
  set_hl(hl_);
  hl_ = t;
  return 4;
}

template <int M>
__attribute__((always_inline)) inline int Z80::ex_sp_hlx() {
  // The stack word must be read before the register overwrites it. SP itself does not move.
  uint16_t t = rd16(sp);
  wr16(sp, hlx<M>());
  set_hlx<M>(t);
  wz = t;
  return 19;
}

// DJNZ, JR and JR cc (cc of NZ, Z, NC, C when `conditional`).
__attribute__((always_inline)) inline int Z80::djnz() {
  // Fetching the displacement first leaves pc after the instruction whether or not it jumps. B is
  // decremented before the test, so starting at 0 it wraps to FFh and the loop runs 256 times. No
  // flags change.
  int8_t dd = int8_t(fetch());
  if (--b) {
    pc = uint16_t(pc + dd);
    wz = pc;
    return 13;
  }
  return 8;
}

__attribute__((always_inline)) inline int Z80::jr(uint8_t op, bool conditional) {
  int8_t dd = int8_t(fetch());
  // Masking with 3 drops the bit that sets these opcodes apart from JR: 20h >> 3 is 4, which
  // becomes condition 0, NZ.
  if (!conditional || cond((op >> 3) & 3)) {
    pc = uint16_t(pc + dd);
    wz = pc;
    return 12;
  }
  return 7;
}

// OUT (n),A and IN A,(n): A is the port's high byte.
__attribute__((always_inline)) inline int Z80::out_n() {
  uint8_t n = fetch();
  bus_.port_out(uint16_t(a << 8 | n), a);
  // Only the low byte is incremented, with no carry into the high one: A = 12h and n = FFh leave
  // 1200h. in_n does carry, giving 1300h for the same port.
  wz = uint16_t(((n + 1) & 0xFF) | a << 8);
  return 11;
}

__attribute__((always_inline)) inline int Z80::in_n() {
  // The port is saved because A, its high byte, is replaced by the value read.
  uint16_t port = uint16_t(a << 8 | fetch());
  a = bus_.port_in(port);
  wz = uint16_t(port + 1);
  return 11;
}

// The regular groups: LD r,r' (0x40-0x7F but HALT) and ALU A,r (0x80-0xBF). With a memory
// operand, LD's register is always the plain one.
template <int M>
__attribute__((always_inline)) inline int Z80::exec_regular(uint8_t op) {
  uint8_t* const* regs = r8_[M];
  int src = op & 7;
  if (op >= 0x40 && op < 0x80) {
    int dst = (op >> 3) & 7;
    // Slot 6 of the register table is null, so memory operands have to be taken out before any
    // table access.
    if (src == 6) {
      *r8_[0][dst] = rd(mem_addr<M>());
      return M ? 15 : 7;
    }
    if (dst == 6) {
      uint16_t addr = mem_addr<M>();
      wr(addr, *r8_[0][src]);
      return M ? 15 : 7;
    }
    *regs[dst] = *regs[src];
    return 4;
  }
  if (op >= 0x80 && op < 0xC0) {
    if (src == 6) {
      // Bits above the operation number are masked off by alu: 96h >> 3 is 12h, operation 2, SUB.
      alu(op >> 3, rd(mem_addr<M>()));
      return M ? 15 : 7;
    }
    alu(op >> 3, *regs[src]);
    return 4;
  }
  return 4;  // not reached: every other opcode is handled by exec_main's switch
}

// One switch over every opcode, so that each is one jump away; the longer bodies are the
// helpers above.
template <int M>
// The opcode table keeps each case group on one line.
// clang-format off
int Z80::exec_main(uint8_t op) {
    // On pages 1 and 2 slots 4 and 5 of this table point into IX or IY. The counts returned below
    // leave out the prefix's 4 T-states, which execute() adds: LD A,(IX+d) returns 15 here and
    // takes 19 in all.
    uint8_t* const* regs = r8_[M];

    switch (op) {
    case 0x00: return 4;                                                       // NOP
    case 0x01: set_bc(fetch16()); return 10;
    case 0x11: set_de(fetch16()); return 10;
    case 0x21: set_hlx<M>(fetch16()); return 10;
    case 0x31: sp = fetch16(); return 10;
    // Stores from A leave A in the latch's high byte and the address's low byte plus one, without
    // a carry, below it. The matching loads latch the full address plus one.
    case 0x02: wr(bc(), a); wz = uint16_t(((c + 1) & 0xFF) | a << 8); return 7;
    case 0x12: wr(de(), a); wz = uint16_t(((e + 1) & 0xFF) | a << 8); return 7;
    case 0x0A: a = rd(bc()); wz = uint16_t(bc() + 1); return 7;
    case 0x1A: a = rd(de()); wz = uint16_t(de() + 1); return 7;
    case 0x22: { uint16_t nn = fetch16(); wr16(nn, hlx<M>()); wz = uint16_t(nn + 1); return 16; }
    case 0x2A: { uint16_t nn = fetch16(); set_hlx<M>(rd16(nn)); wz = uint16_t(nn + 1); return 16; }
    case 0x32: { uint16_t nn = fetch16(); wr(nn, a); wz = uint16_t(((nn + 1) & 0xFF) | a << 8); return 13; }
    case 0x3A: { uint16_t nn = fetch16(); a = rd(nn); wz = uint16_t(nn + 1); return 13; }
    case 0x03: set_bc(uint16_t(bc() + 1)); return 6;
    case 0x13: set_de(uint16_t(de() + 1)); return 6;
    case 0x23: set_hlx<M>(uint16_t(hlx<M>() + 1)); return 6;
    case 0x33: ++sp; return 6;
    case 0x0B: set_bc(uint16_t(bc() - 1)); return 6;
    case 0x1B: set_de(uint16_t(de() - 1)); return 6;
    case 0x2B: set_hlx<M>(uint16_t(hlx<M>() - 1)); return 6;
    case 0x3B: --sp; return 6;
    case 0x09: set_hlx<M>(add16(hlx<M>(), bc())); return 11;
    case 0x19: set_hlx<M>(add16(hlx<M>(), de())); return 11;
    case 0x29: { uint16_t x = hlx<M>(); set_hlx<M>(add16(x, x)); return 11; }
    case 0x39: set_hlx<M>(add16(hlx<M>(), sp)); return 11;

    // INC r / DEC r / LD r,n
    case 0x04: case 0x0C: case 0x14: case 0x1C: case 0x24: case 0x2C: case 0x3C: {
        // Opcodes below 40h have nothing above the register code, so the shift needs no mask: 3Ch
        // >> 3 is 7, register A. Code 6 has its own cases, as its table slot is null.
        uint8_t& reg = *regs[op >> 3];
        reg = inc8(reg);
        return 4;
    }
    case 0x05: case 0x0D: case 0x15: case 0x1D: case 0x25: case 0x2D: case 0x3D: {
        uint8_t& reg = *regs[op >> 3];
        reg = dec8(reg);
        return 4;
    }
    // The address is kept for the write-back, because asking mem_addr again would fetch another
    // byte on an index page.
    case 0x34: { uint16_t addr = mem_addr<M>(); wr(addr, inc8(rd(addr))); return M ? 19 : 11; }
    case 0x35: { uint16_t addr = mem_addr<M>(); wr(addr, dec8(rd(addr))); return M ? 19 : 11; }
    case 0x06: case 0x0E: case 0x16: case 0x1E: case 0x26: case 0x2E: case 0x3E:
        *regs[op >> 3] = fetch();
        return 7;
    case 0x36: { uint16_t addr = mem_addr<M>(); wr(addr, fetch()); return M ? 15 : 10; }

    // Rotates of A and the flag instructions
    case 0x07: { uint8_t carry = a >> 7; a = uint8_t(a << 1 | carry); return rotated_a(carry); }
    case 0x0F: { uint8_t carry = a & 1; a = uint8_t(a >> 1 | carry << 7); return rotated_a(carry); }
    // The old carry enters bit 0 here, before rotated_a overwrites C with the bit that left.
    case 0x17: { uint8_t carry = a >> 7; a = uint8_t(a << 1 | (f & kC)); return rotated_a(carry); }
    case 0x1F: { uint8_t carry = a & 1; a = uint8_t(a >> 1 | (f & kC) << 7); return rotated_a(carry); }
    case 0x27: daa(); return 4;
    // A is inverted first, since bits 3/5 are taken from the new value.
    case 0x2F: a = uint8_t(~a); set_flags(uint8_t((f & (kS | kZ | kPV | kC)) | kH | kN | (a & kXY))); return 4;
    case 0x37: return scf_ccf(false);
    case 0x3F: return scf_ccf(true);

    // Exchanges
    case 0x08: { uint16_t t = af(); set_af(af_); af_ = t; return 4; }
    case 0xD9: return exx();
    // The real HL is swapped even on an index page, so a DD or FD prefix changes nothing but the
    // time taken.
    case 0xEB: { uint16_t t = de(); set_de(hl()); set_hl(t); return 4; }
    case 0xE3: return ex_sp_hlx<M>();
    case 0xF9: sp = hlx<M>(); return 6;
    // Despite the notation JP (HL), the register itself is the target; no memory is read and wz
    // keeps its value.
    case 0xE9: pc = hlx<M>(); return 4;

    // Jumps, calls and returns
    case 0x10: return djnz();
    case 0x18: return jr(op, false);
    case 0x20: case 0x28: case 0x30: case 0x38: return jr(op, true);
    case 0xC3: pc = wz = fetch16(); return 10;
    case 0xC2: case 0xCA: case 0xD2: case 0xDA: case 0xE2: case 0xEA: case 0xF2: case 0xFA:
        // Both address bytes are consumed and latched even if the jump is not taken, which leaves
        // pc at the next instruction.
        wz = fetch16();
        if (cond(op >> 3)) pc = wz;
        return 10;
    // The target waits in wz while pc, now past both operand bytes, is pushed as the return
    // address.
    case 0xCD: wz = fetch16(); push(pc); pc = wz; return 17;
    case 0xC4: case 0xCC: case 0xD4: case 0xDC: case 0xE4: case 0xEC: case 0xF4: case 0xFC:
        wz = fetch16();
        if (cond(op >> 3)) { push(pc); pc = wz; return 17; }
        return 10;
    case 0xC9: pc = wz = pop(); return 10;
    case 0xC0: case 0xC8: case 0xD0: case 0xD8: case 0xE0: case 0xE8: case 0xF0: case 0xF8:
        if (cond(op >> 3)) { pc = wz = pop(); return 11; }
        return 5;
    case 0xC7: case 0xCF: case 0xD7: case 0xDF: case 0xE7: case 0xEF: case 0xF7: case 0xFF:
        push(pc);
        // The vector is encoded in bits 3-5 of the opcode: EFh & 38h gives 0028h.
        pc = wz = uint16_t(op & 0x38);
        return 11;

    // Stack
    case 0xC5: push(bc()); return 11;
    case 0xD5: push(de()); return 11;
    case 0xE5: push(hlx<M>()); return 11;
    case 0xF5: push(af()); return 11;
    case 0xC1: set_bc(pop()); return 10;
    case 0xD1: set_de(pop()); return 10;
    case 0xE1: set_hlx<M>(pop()); return 10;
    // F is loaded without set_flags, so q stays 0 and a following SCF or CCF sees F as not
    // written.
    case 0xF1: set_af(pop()); return 10;

    // ALU with an immediate
    case 0xC6: case 0xCE: case 0xD6: case 0xDE: case 0xE6: case 0xEE: case 0xF6: case 0xFE:
        alu(op >> 3, fetch());
        return 7;

    // Ports and interrupts
    case 0xD3: return out_n();
    case 0xDB: return in_n();
    case 0xF3: iff1 = iff2 = false; return 4;
    // Raising ei makes step() skip a maskable interrupt at this boundary, so the instruction after
    // EI runs first. A pending NMI is still taken.
    case 0xFB: iff1 = iff2 = true; ei = true; return 4;
    // pc already points past HALT, so the interrupt that ends the idling in step() pushes the
    // address of the next instruction.
    case 0x76: halted = true; return 4;

    case 0xCB:
        if constexpr (M == 0) return exec_cb();
        else return exec_index_cb<M>();
    // The page M is not passed on: ED instructions work on the real HL even after a DD or FD
    // prefix.
    case 0xED: return exec_ed();

    default: return exec_regular<M>(op);
    }
}
// clang-format on

// ---- the CB page ----

int Z80::exec_cb() {
  uint8_t op = fetch_opcode();
  int n = (op >> 3) & 7;
  int z = op & 7;
  // Code 6 must be split off before the table lookup below, where its slot is null. BIT has
  // nothing to write back, hence 12 T-states instead of 15.
  if (z == 6) {
    uint16_t addr = hl();
    uint8_t v = rd(addr);
    switch (op >> 6) {
      case 0: wr(addr, rot(n, v)); return 15;
      case 1: bit(n, v, uint8_t(wz >> 8)); return 12;
      case 2: wr(addr, uint8_t(v & ~(1 << n))); return 15;
      default: wr(addr, uint8_t(v | (1 << n))); return 15;
    }
  }
  uint8_t& reg = *r8_[0][z];
  switch (op >> 6) {
    case 0: reg = rot(n, reg); break;
    case 1: bit(n, reg, reg); break;
    case 2: reg = uint8_t(reg & ~(1 << n)); break;
    default: reg = uint8_t(reg | (1 << n)); break;
  }
  return 8;
}

// ---- DDCB/FDCB: displacement, then the opcode (neither is an M1 cycle) ----

template <int M>
int Z80::exec_index_cb() {
  uint16_t base = M == 1 ? ix : iy;
  // The displacement is signed and the sum wraps at 64K. Using fetch() for this byte and the
  // opcode keeps R from counting them.
  uint16_t addr = uint16_t(base + int8_t(fetch()));
  uint8_t op = fetch();
  wz = addr;
  int n = (op >> 3) & 7;
  int z = op & 7;
  uint8_t v = rd(addr);
  uint8_t res;
  switch (op >> 6) {
    case 0: res = rot(n, v); break;
    // BIT leaves here, so neither memory nor a register is written on its path.
    case 1: bit(n, v, uint8_t(addr >> 8)); return 16;
    case 2: res = uint8_t(v & ~(1 << n)); break;
    default: res = uint8_t(v | (1 << n)); break;
  }
  // Memory receives the result whatever z is; a register copy is in addition to it.
  wr(addr, res);
  // The undocumented forms also leave the result in a plain register.
  if (z != 6) *r8_[0][z] = res;
  return 19;
}

// ---- the ED page ----

int Z80::exec_ed() {
  uint8_t op = fetch_opcode();
  // Codes such as A4h, inside the block range but with low bits of 4 or more, fall through to the
  // no-op below.
  if (op >= 0xA0 && op < 0xC0 && (op & 7) < 4) return block(op);
  if (op < 0x40 || op >= 0x80) return 8;  // unassigned: an 8 T-state no-op

  int y = (op >> 3) & 7;
  switch (op & 7) {
    case 0: {  // IN r,(C); 0x70 sets the flags only
      uint8_t v = bus_.port_in(bc());
      // BC is latched before the register is written, because the destination may be B or C
      // itself.
      wz = uint16_t(bc() + 1);
      if (y != 6) *r8_[0][y] = v;
      set_flags(uint8_t((f & kC) | kFlags.szp[v]));
      return 12;
    }
    case 1:  // OUT (C),r; 0x71 outputs 0 on NMOS parts
      bus_.port_out(bc(), y == 6 ? 0 : *r8_[0][y]);
      wz = uint16_t(bc() + 1);
      return 12;
    case 2: {
      uint16_t v;
      switch (y >> 1) {
        case 0: v = bc(); break;
        case 1: v = de(); break;
        case 2: v = hl(); break;
        default: v = sp; break;
      }
      // Odd y selects ADC: 4Ah has y = 1 and adds BC, while 42h has y = 0 and subtracts it.
      if (y & 1) adc_hl(v);
      else sbc_hl(v);
      return 15;
    }
    case 3: {
      uint16_t nn = fetch16();
      wz = uint16_t(nn + 1);
      // Bit 3 of the opcode gives the direction: 4Bh loads BC from memory and 43h stores it there.
      if (y & 1) {
        uint16_t v = rd16(nn);
        switch (y >> 1) {
          case 0: set_bc(v); break;
          case 1: set_de(v); break;
          case 2: set_hl(v); break;
          default: sp = v; break;
        }
      } else {
        uint16_t v;
        switch (y >> 1) {
          case 0: v = bc(); break;
          case 1: v = de(); break;
          case 2: v = hl(); break;
          default: v = sp; break;
        }
        wr16(nn, v);
      }
      return 20;
    }
    case 4: {  // NEG
      // Computed as 0 - A through sub8, so C is set unless A was 0, and P/V is set only for 80h,
      // which negates to itself.
      uint8_t v = a;
      a = 0;
      sub8(v, 0);
      return 8;
    }
    case 5:  // RETN, RETI (0x4D): both copy IFF2 into IFF1
      pc = wz = pop();
      // take_nmi clears IFF1 but leaves IFF2, so this copy brings back the interrupt state from
      // before the NMI.
      iff1 = iff2;
      return 14;
    case 6: {
      static constexpr uint8_t kModes[8] = {0, 0, 1, 2, 0, 0, 1, 2};
      im = kModes[y];
      return 8;
    }
    default:
      switch (y) {
        case 0: i = a; return 9;  // LD I,A
        case 1: r = a; return 9;  // LD R,A
        case 2:                   // LD A,I
        case 3:                   // LD A,R
          // R already includes this instruction's two opcode fetches.
          a = y == 2 ? i : r;
          // P/V reports IFF2. Setting p below lets take_irq clear that bit if an interrupt is
          // accepted at this very boundary.
          set_flags(uint8_t((f & kC) | kFlags.sz[a] | (iff2 ? kPV : 0)));
          p = true;
          return 9;
        case 4: {  // RRD
          uint16_t addr = hl();
          uint8_t v = rd(addr);
          // Memory is written first because it needs A's old low nibble. With A = 12h and 34h in
          // memory, memory becomes 23h and A becomes 14h.
          wr(addr, uint8_t(a << 4 | v >> 4));
          a = uint8_t((a & 0xF0) | (v & 0x0F));
          set_flags(uint8_t((f & kC) | kFlags.szp[a]));
          wz = uint16_t(addr + 1);
          return 18;
        }
        case 5: {  // RLD
          uint16_t addr = hl();
          uint8_t v = rd(addr);
          // The opposite rotation: A = 12h with 34h in memory leaves 42h there and 13h in A.
          wr(addr, uint8_t(v << 4 | (a & 0x0F)));
          a = uint8_t((a & 0xF0) | v >> 4);
          set_flags(uint8_t((f & kC) | kFlags.szp[a]));
          wz = uint16_t(addr + 1);
          return 18;
        }
        default: return 8;  // ED 77, ED 7F
      }
  }
}

// Block transfer, compare, input and output: ED A0-A3, A8-AB, B0-B3, B8-BB.
int Z80::block(uint8_t op) {
  // Each call performs one element. Bit 3 of the opcode selects the downward direction and bit 4
  // the repeating form, so B8h is LDDR.
  const bool down = op & 0x08;
  const bool repeat = op & 0x10;
  const int step = down ? -1 : 1;
  switch (op & 3) {
    case 0: {  // LDI / LDD / LDIR / LDDR
      uint8_t v = rd(hl());
      wr(de(), v);
      set_hl(uint16_t(hl() + step));
      set_de(uint16_t(de() + step));
      set_bc(uint16_t(bc() - 1));
      uint8_t n = uint8_t(v + a);
      // P/V tells whether BC is still nonzero after the decrement. Bits 3/5 come from the copied
      // byte plus A: its bit 3 stays in place and its bit 1 is shifted up to bit 5.
      uint8_t fl = uint8_t((f & (kS | kZ | kC)) | (bc() ? kPV : 0) | (n & kX) | ((n << 4) & kY));
      if (repeat && bc()) {
        // Repeating is done by moving pc back onto the ED byte, so the next step() runs the next
        // element and an interrupt can be taken in between. BC = 0 at the start wraps to FFFFh and
        // copies 64K bytes.
        pc = uint16_t(pc - 2);
        wz = uint16_t(pc + 1);
        set_flags(uint8_t((fl & ~kXY) | ((pc >> 8) & kXY)));
        return 21;
      }
      set_flags(fl);
      return 16;
    }
    case 1: {  // CPI / CPD / CPIR / CPDR
      uint8_t v = rd(hl());
      uint8_t res = uint8_t(a - v);
      uint8_t half = (a ^ v ^ res) & kH;
      set_hl(uint16_t(hl() + step));
      set_bc(uint16_t(bc() - 1));
      wz = uint16_t(wz + step);
      // Bits 3/5 come from the difference less the half borrow, not from the difference itself. S
      // and Z use the plain difference, and C is kept.
      uint8_t n = uint8_t(res - (half ? 1 : 0));
      uint8_t fl =
          uint8_t((f & kC) | kN | (kFlags.sz[res] & (kS | kZ)) | half | (bc() ? kPV : 0) | (n & kX) | ((n << 4) & kY));
      // The search ends on a match or when BC runs out. Z shows a match, and P/V whether bytes
      // were left.
      if (repeat && bc() && res) {
        pc = uint16_t(pc - 2);
        wz = uint16_t(pc + 1);
        set_flags(uint8_t((fl & ~kXY) | ((pc >> 8) & kXY)));
        return 21;
      }
      set_flags(fl);
      return 16;
    }
    default: {  // INI / IND / INIR / INDR (2), OUTI / OUTD / OTIR / OTDR (3)
      uint8_t v;
      unsigned k;
      if ((op & 3) == 2) {
        v = bus_.port_in(bc());
        // Input uses B before its decrement, both for the port and for wz. Output below decrements
        // B first, so its port carries the new count.
        wz = uint16_t(bc() + step);
        wr(hl(), v);
        --b;
        set_hl(uint16_t(hl() + step));
        // C plus or minus one is cut to 8 bits before the addition: C = FFh going up contributes
        // 0, not 256.
        k = v + uint8_t(c + step);
      } else {
        v = rd(hl());
        --b;
        bus_.port_out(bc(), v);
        wz = uint16_t(bc() + step);
        set_hl(uint16_t(hl() + step));
        // L has already been stepped here, so the sum uses its new value.
        k = v + l;
      }
      // S, Z and bits 3/5 describe the decremented B, and N is bit 7 of the byte transferred. H
      // and C both signal that k passed 255.
      uint8_t fl =
          uint8_t(kFlags.sz[b] | ((v & 0x80) ? kN : 0) | (k > 255 ? (kH | kC) : 0) | parity(uint8_t((k & 7) ^ b)));
      // B was decremented before this test, so a starting count of 0 wraps to FFh and gives 256
      // transfers.
      if (repeat && b) {
        pc = uint16_t(pc - 2);
        wz = uint16_t(pc + 1);
        // While repeating, the chip's internal B adjustment shows in H and P/V, and
        // bits 3/5 come from PC's high byte.
        fl = uint8_t((fl & ~kXY) | ((pc >> 8) & kXY));
        if (fl & kC) {
          if (v & 0x80) {
            // XORing the parity with kPV leaves a mask that flips P/V when the tested bits have
            // odd parity. With B = 04h here, B - 1 is 3, whose parity is even, so P/V stays.
            fl ^= uint8_t(parity(uint8_t((b - 1) & 7)) ^ kPV);
            // H is replaced by the borrow out of B's low nibble for B - 1; the other branch uses
            // the carry for B + 1, which occurs at a low nibble of Fh.
            fl = uint8_t((fl & ~kH) | ((b & 0x0F) == 0x00 ? kH : 0));
          } else {
            fl ^= uint8_t(parity(uint8_t((b + 1) & 7)) ^ kPV);
            fl = uint8_t((fl & ~kH) | ((b & 0x0F) == 0x0F ? kH : 0));
          }
        } else {
          // Without a carry B is tested as it is and H stays clear: B = 04h has odd parity in its
          // low three bits, so P/V flips.
          fl ^= uint8_t(parity(uint8_t(b & 7)) ^ kPV);
        }
        set_flags(fl);
        return 21;
      }
      set_flags(fl);
      return 16;
    }
  }
}

// Z80::execute and take_irq call these from z80.cpp, where the template's body is not visible.
// Without the explicit instantiations the program could fail to link.
template int Z80::exec_main<0>(uint8_t);
template int Z80::exec_main<1>(uint8_t);
template int Z80::exec_main<2>(uint8_t);

}  // namespace m3
