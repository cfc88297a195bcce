// MC68000 run loop, exceptions, instruction handlers and the opcode decode table.
//
// Handlers are templates on operand size and effective-address mode, so each opcode's
// table entry is code specialised for its addressing mode. The table is built once per
// process and is read-only afterwards; every processor object shares it.
#include <array>
#include <bit>
#include <cstdint>
#include <utility>

#include "cpu/m68000.h"

namespace m3 {

namespace {

// Effective-address modes, numbered as the table index: 0-6 from the mode field, 7-11
// for mode 7 with register 0-4.
enum : int { DR, AR, AI, PI, PD, DI, IX, AW, AL, PCD, PCX, IMM };

// Mode categories (bit per mode).
constexpr unsigned kAll = 0xFFF;
// Bit n stands for mode n: 0xFFD lacks bit 1, so it takes every mode but an address register.
constexpr unsigned kData = 0xFFD;
constexpr unsigned kMem = 0xFFC;
// Bits 2 and 5-10: AI, DI, IX, AW, AL, PCD and PCX, the modes that give an address without
// stepping a register.
constexpr unsigned kControl = 0x7E4;
// Bits 0-8. The PC-relative and immediate modes are left out because they cannot be written to.
constexpr unsigned kAlt = 0x1FF;
constexpr unsigned kDataAlt = 0x1FD;
constexpr unsigned kMemAlt = 0x1FC;
constexpr unsigned kControlAlt = 0x1E4;

template <int S>
constexpr uint32_t kMask = S == 1   ? 0xFFu
                           : S == 2 ? 0xFFFFu
                                    : 0xFFFFFFFFu;
template <int S>
constexpr int kBits = S * 8;

// Effective-address calculation time in clock cycles (byte/word, long).
constexpr int ea_cyc(int m, int s) {
  // The times include fetching the mode's extension words. A long operand needs one more bus
  // access of 4 cycles than a word: DI takes 8 for a word and 12 for a long.
  constexpr int bw[12] = {0, 0, 4, 4, 6, 8, 10, 8, 12, 8, 10, 4};
  constexpr int l[12] = {0, 0, 8, 8, 10, 12, 14, 12, 16, 12, 14, 8};
  return s == 4 ? l[m] : bw[m];
}

// Looks at the low S bytes and ignores the bits above, so callers may pass a whole opcode or
// extension word: sext<1>(0x70FF) gives 0xFFFFFFFF.
template <int S>
inline uint32_t sext(uint32_t v) {
  if constexpr (S == 1) return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v)));
  else if constexpr (S == 2) return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)));
  else return v;
}

// Folds the mode and register fields into one index. Low bits 0x39 are mode 7, register 1, hence 8
// (AL). Mode 7 with register 5-7 gives -1, which Fields::ok turns down.
int ea_mode(uint32_t op) {
  int m = (op >> 3) & 7;
  if (m < 7) return m;
  int r = op & 7;
  return r <= 4 ? 7 + r : -1;
}

enum Alu { kAdd, kSub, kAnd, kOr, kEor, kCmp };
enum Shift { kAs, kLs, kRox, kRo };
enum BitOp { kBtst, kBchg, kBclr, kBset };

}  // namespace

using Handler = void (*)(M68000&, uint32_t);

// Static functions working on the processor passed in; being nested in M68000 lets them reach its
// private state. A handler is entered with pc_ just past the opcode word and ipc_ at the opcode,
// fetches its own extension words, and must add its own cycles, since the run loop measures
// progress by cycles_ alone.
struct M68000::Impl {
  using C = M68000;

  // ---- bus -------------------------------------------------------------------
  static uint32_t rd8(C& c, uint32_t a) { return c.bus_.read8(a & 0xFFFFFF) & 0xFF; }
  // Clearing bit 0 sends an odd address to the even one below, and the top byte is dropped:
  // 0x01000003 reads the word at 0x000002.
  static uint32_t rd16(C& c, uint32_t a) { return c.bus_.read16(a & 0xFFFFFE) & 0xFFFF; }
  // The high word is read first, and both halves are masked on their own, so a long at 0xFFFFFE
  // takes its low word from address 0.
  static uint32_t rd32(C& c, uint32_t a) {
    uint32_t h = rd16(c, a);
    return (h << 16) | rd16(c, a + 2);
  }
  static void wr8(C& c, uint32_t a, uint32_t v) { c.bus_.write8(a & 0xFFFFFF, v & 0xFF); }
  static void wr16(C& c, uint32_t a, uint32_t v) { c.bus_.write16(a & 0xFFFFFE, v & 0xFFFF); }
  // Two word writes, high half first, which matters to devices on the bus; wr16 cuts v down to its
  // low half.
  static void wr32(C& c, uint32_t a, uint32_t v) {
    wr16(c, a, v >> 16);
    wr16(c, a + 2, v);
  }
  template <int S>
  static uint32_t rd(C& c, uint32_t a) {
    if constexpr (S == 1) return rd8(c, a);
    else if constexpr (S == 2) return rd16(c, a);
    else return rd32(c, a);
  }
  template <int S>
  static void wr(C& c, uint32_t a, uint32_t v) {
    if constexpr (S == 1) wr8(c, a, v);
    else if constexpr (S == 2) wr16(c, a, v);
    else wr32(c, a, v);
  }
  // Moves pc_ past what it reads, so the order of fetches in a handler has to be the order of the
  // words in the instruction.
  static uint32_t fetch16(C& c) {
    uint32_t v = rd16(c, c.pc_);
    c.pc_ += 2;
    return v;
  }
  static uint32_t fetch32(C& c) {
    // The first half goes into a variable because C++ leaves the order of evaluation around |
    // open; two fetches in one expression could swap the halves.
    uint32_t h = fetch16(c);
    return (h << 16) | fetch16(c);
  }
  static void push16(C& c, uint32_t v) {
    c.r_[15] -= 2;
    wr16(c, c.r_[15], v);
  }
  static void push32(C& c, uint32_t v) {
    c.r_[15] -= 4;
    wr32(c, c.r_[15], v);
  }
  static uint32_t pop16(C& c) {
    uint32_t v = rd16(c, c.r_[15]);
    c.r_[15] += 2;
    return v;
  }
  static uint32_t pop32(C& c) {
    uint32_t v = rd32(c, c.r_[15]);
    c.r_[15] += 4;
    return v;
  }
  static bool super(const C& c) { return (c.sr_high_ & 0x20) != 0; }
  static void add_cycles(C& c, int n) { c.cycles_ += static_cast<uint64_t>(n); }

  // ---- effective addresses ------------------------------------------------------
  static uint32_t index_ext(C& c, uint32_t base) {
    // Bits 12-15 index r_ directly, because it holds D0-D7 and then A0-A7. Bit 11 selects the full
    // register, else its sign-extended low word, and the low byte is a signed displacement. With
    // ext 0x1804, base 0x1000 and D1 = 0x20 the address is 0x1024.
    uint32_t ext = fetch16(c);
    uint32_t x = c.r_[(ext >> 12) & 15];
    if (!(ext & 0x800)) x = sext<2>(x);
    return base + sext<1>(ext) + x;
  }
  // Has side effects: it fetches extension words and steps the register for PI and PD. Call it
  // once per operand and reuse the address, or the instruction would read the wrong words or step
  // twice.
  template <int M, int S>
  static uint32_t ea_addr(C& c, uint32_t reg) {
    if constexpr (M == AI) {
      return c.r_[8 + reg];
    } else if constexpr (M == PI) {
      uint32_t a = c.r_[8 + reg];
      // A byte access through A7 steps by 2, which keeps the stack pointer even.
      c.r_[8 + reg] += (S == 1 && reg == 7) ? 2 : S;
      return a;
    } else if constexpr (M == PD) {
      c.r_[8 + reg] -= (S == 1 && reg == 7) ? 2 : S;
      return c.r_[8 + reg];
    } else if constexpr (M == DI) {
      uint32_t b = c.r_[8 + reg];
      return b + sext<2>(fetch16(c));
    } else if constexpr (M == IX) {
      return index_ext(c, c.r_[8 + reg]);
    } else if constexpr (M == AW) {
      return sext<2>(fetch16(c));
    } else if constexpr (M == AL) {
      return fetch32(c);
    } else if constexpr (M == PCD) {
      // The displacement counts from the address of the extension word, so pc_ is saved before the
      // fetch moves it.
      uint32_t b = c.pc_;
      return b + sext<2>(fetch16(c));
    } else if constexpr (M == PCX) {
      uint32_t b = c.pc_;
      return index_ext(c, b);
    } else {
      (void)c;
      (void)reg;
      return 0;  // register and immediate modes have no address
    }
  }
  // A byte immediate still occupies a whole word, of which the low byte counts.
  template <int S>
  static uint32_t imm(C& c) {
    if constexpr (S == 4) return fetch32(c);
    else return fetch16(c) & kMask<S>;
  }
  // Returns the operand in the low S bytes with zeros above. Callers that need a signed value
  // extend it themselves.
  template <int M, int S>
  static uint32_t read_ea(C& c, uint32_t reg) {
    if constexpr (M == DR) return c.r_[reg] & kMask<S>;
    else if constexpr (M == AR) return c.r_[8 + reg] & kMask<S>;
    else if constexpr (M == IMM) return imm<S>(c);
    else return rd<S>(c, ea_addr<M, S>(c, reg));
  }
  // Bytes and words leave the rest of the register alone: writing byte 0xFF to 0x12345678 gives
  // 0x123456FF.
  template <int S>
  static void set_dr(C& c, uint32_t reg, uint32_t v) {
    if constexpr (S == 4) c.r_[reg] = v;
    else c.r_[reg] = (c.r_[reg] & ~kMask<S>) | (v & kMask<S>);
  }
  template <int M, int S>
  static void write_ea(C& c, uint32_t reg, uint32_t v) {
    if constexpr (M == DR) set_dr<S>(c, reg, v);
    else if constexpr (M == AR) c.r_[8 + reg] = v;
    else if constexpr (M != IMM) wr<S>(c, ea_addr<M, S>(c, reg), v);
  }
  // Read-modify-write of an operand: f maps the old value to the new one.
  template <int M, int S, class F>
  static void rmw(C& c, uint32_t reg, F f) {
    // by_mode instantiates handlers for all twelve modes, so AR and IMM have to compile here even
    // though the decoders do not send them this way.
    if constexpr (M == DR) {
      set_dr<S>(c, reg, f(c.r_[reg] & kMask<S>));
    } else if constexpr (M == AR || M == IMM) {
      (void)c;
      (void)reg;
      (void)f;
    } else {
      // The address is worked out once and used for both the read and the write, so (An)+ and
      // -(An) step the register a single time.
      uint32_t a = ea_addr<M, S>(c, reg);
      uint32_t v = rd<S>(c, a);
      wr<S>(c, a, f(v) & kMask<S>);
    }
  }

  // ---- flags -------------------------------------------------------------------
  template <int S>
  static void nz(C& c, uint32_t r) {
    c.n_ = (r >> (kBits<S> - 1)) & 1;
    c.z_ = (r & kMask<S>) == 0;
  }
  // The flag rule for moves and logic: N and Z follow the low S bytes of r, V and C are cleared
  // and X is kept.
  template <int S>
  static void logic(C& c, uint32_t r) {
    nz<S>(c, r);
    c.v_ = 0;
    c.c_ = 0;
  }
  // s and d must already be masked to S bytes. The 64-bit sum leaves the carry in the bit just
  // above the operand. V is set when both operands have a sign the result lacks: bytes 0x7F + 0x01
  // give 0x80 with V and N set and C clear.
  template <int S>
  static uint32_t add(C& c, uint32_t s, uint32_t d, uint32_t x = 0) {
    uint64_t r64 = static_cast<uint64_t>(s) + d + x;
    uint32_t r = static_cast<uint32_t>(r64) & kMask<S>;
    c.c_ = c.x_ = static_cast<uint32_t>(r64 >> kBits<S>) & 1;
    c.v_ = (((s ^ r) & (d ^ r)) >> (kBits<S> - 1)) & 1;
    c.n_ = r >> (kBits<S> - 1);
    c.z_ = r == 0;
    return r;
  }
  // Computes d - s - x. A borrow wraps the 64-bit difference and so sets the bit above the
  // operand: bytes 0x00 - 0x01 give 0xFF with C and X set and V clear.
  template <int S>
  static uint32_t sub(C& c, uint32_t s, uint32_t d, uint32_t x = 0) {
    uint64_t r64 = static_cast<uint64_t>(d) - s - x;
    uint32_t r = static_cast<uint32_t>(r64) & kMask<S>;
    c.c_ = c.x_ = static_cast<uint32_t>(r64 >> kBits<S>) & 1;
    c.v_ = (((s ^ d) & (r ^ d)) >> (kBits<S> - 1)) & 1;
    c.n_ = r >> (kBits<S> - 1);
    c.z_ = r == 0;
    return r;
  }
  // Z can be cleared here but not set, so after a multi-word addition it tells whether the whole
  // number is zero. add overwrites z_, hence the saved copy.
  template <int S>
  static uint32_t addx(C& c, uint32_t s, uint32_t d) {
    uint32_t z = c.z_;
    uint32_t r = add<S>(c, s, d, c.x_);
    c.z_ = r ? 0 : z;
    return r;
  }
  // Treats Z as addx does, for chained subtraction.
  template <int S>
  static uint32_t subx(C& c, uint32_t s, uint32_t d) {
    uint32_t z = c.z_;
    uint32_t r = sub<S>(c, s, d, c.x_);
    c.z_ = r ? 0 : z;
    return r;
  }
  // Same flags as sub, except that X is left alone: a compare inside a multi-word sum must not
  // disturb the carry between its parts.
  template <int S>
  static void cmp(C& c, uint32_t s, uint32_t d) {
    uint64_t r64 = static_cast<uint64_t>(d) - s;
    uint32_t r = static_cast<uint32_t>(r64) & kMask<S>;
    c.c_ = static_cast<uint32_t>(r64 >> kBits<S>) & 1;
    c.v_ = (((s ^ d) & (r ^ d)) >> (kBits<S> - 1)) & 1;
    c.n_ = r >> (kBits<S> - 1);
    c.z_ = r == 0;
  }
  // Decimal add and subtract with the real chip's N, V and C for any input.
  static uint32_t abcd(C& c, uint32_t xx, uint32_t yy) {
    // Adds in binary, then corrects both digits. 0x19 + 0x28 gives ss = 0x41; the low digit
    // carried, so bc = 0x08, dc = 0, corf = 6 and the result is 0x47.
    uint32_t ss = xx + yy + c.x_;
    // Bits 3 and 7 are set where a digit carried out in the binary sum.
    uint32_t bc = ((xx & yy) | (~ss & xx) | (~ss & yy)) & 0x88;
    // Marks in the same two bits the digits that exceed 9 without a binary carry: adding 6 to such
    // a digit carries into the next one.
    uint32_t dc = (((ss + 0x66) ^ ss) & 0x110) >> 1;
    // Turns a marker of 8 into a correction of 6: 0x88 - 0x22 = 0x66.
    uint32_t corf = (bc | dc) - ((bc | dc) >> 2);
    uint32_t rr = ss + corf;
    c.c_ = c.x_ = ((bc | (ss & ~rr)) >> 7) & 1;
    c.v_ = ((~ss & rr) >> 7) & 1;
    rr &= 0xFF;
    c.n_ = rr >> 7;
    // As in addx, Z is cleared by a non-zero result and otherwise kept.
    if (rr) c.z_ = 0;
    return rr;
  }
  static uint32_t sbcd(C& c, uint32_t xx, uint32_t yy) {  // xx - yy - X
    // 0x42 - 0x15 gives dd = 0x2D. The low digit borrowed, so bc = 0x08, the correction is 6 and
    // the result is 0x27.
    uint32_t dd = xx - yy - c.x_;
    uint32_t bc = ((~xx & yy) | (dd & ~xx) | (dd & yy)) & 0x88;
    uint32_t corf = bc - (bc >> 2);
    uint32_t rr = dd - corf;
    c.c_ = c.x_ = ((bc | (~dd & rr)) >> 7) & 1;
    c.v_ = ((dd & ~rr) >> 7) & 1;
    rr &= 0xFF;
    c.n_ = rr >> 7;
    if (rr) c.z_ = 0;
    return rr;
  }
  // CC is the opcode's condition field, bits 8-11, and each even number is the opposite of the odd
  // one after it. The signed tests compare N with V: after comparing byte 0x7F with 0xFF both are
  // 1, so condition 12 holds, as 127 >= -1.
  template <int CC>
  static bool cond(const C& c) {
    if constexpr (CC == 0) return true;
    else if constexpr (CC == 1) return false;
    else if constexpr (CC == 2) return !c.c_ && !c.z_;
    else if constexpr (CC == 3) return c.c_ || c.z_;
    else if constexpr (CC == 4) return !c.c_;
    else if constexpr (CC == 5) return c.c_;
    else if constexpr (CC == 6) return !c.z_;
    else if constexpr (CC == 7) return c.z_;
    else if constexpr (CC == 8) return !c.v_;
    else if constexpr (CC == 9) return c.v_;
    else if constexpr (CC == 10) return !c.n_;
    else if constexpr (CC == 11) return c.n_;
    else if constexpr (CC == 12) return c.n_ == c.v_;
    else if constexpr (CC == 13) return c.n_ != c.v_;
    else if constexpr (CC == 14) return !c.z_ && c.n_ == c.v_;
    else return c.z_ || c.n_ != c.v_;
  }
  // Touches the five flags and not sr_high_, so neither the stacks nor attn_ need attention.
  static void set_ccr(C& c, uint32_t v) {
    c.x_ = (v >> 4) & 1;
    c.n_ = (v >> 3) & 1;
    c.z_ = (v >> 2) & 1;
    c.v_ = (v >> 1) & 1;
    c.c_ = v & 1;
  }

  // ---- exceptions ----------------------------------------------------------------
  static void exception(C& c, int vector, uint32_t pc, int cycles) {
    // SR is saved before it changes, since the frame must hold the old value. Setting S first
    // moves r_[15] to the supervisor stack, where the pushes belong, and 0x7FFF clears T so that
    // the exception's own code is not traced. The frame ends with SR on top and PC above it in
    // memory, the order op_rte pops. Vector 8 is the long word at 0x20.
    uint16_t old = c.sr();
    c.set_sr(static_cast<uint16_t>((old | 0x2000) & 0x7FFF));
    push32(c, pc);
    push16(c, old);
    c.pc_ = rd32(c, static_cast<uint32_t>(vector) * 4);
    add_cycles(c, cycles);
    // service compares this count before and after a traced instruction.
    ++c.exceptions_;
  }
  static void interrupt(C& c) {
    int level = c.nmi_pending_ ? 7 : c.irq_level_;
    // Uses up the edge, so level 7 is taken once until the input rises to 7 again.
    if (level == 7) c.nmi_pending_ = false;
    // Ends STOP. pc_ is already past STOP's operand, so the return address pushed below is the
    // instruction after it.
    c.stopped_ = false;
    uint16_t old = c.sr();
    // 0x78FF clears T and the old mask, and the accepted level becomes the new mask: 0x2000 with
    // level 4 gives 0x2400. While the input stays at that level it is then no longer above the
    // mask, so the handler is not interrupted by its own request.
    c.set_sr(static_cast<uint16_t>(((old | 0x2000) & 0x78FF) | (level << 8)));
    int32_t v = c.bus_.int_ack(level);
    int vector;
    // Level 4 gives vector 28, the long word at 0x70.
    if (v == M68kBus::kAutovector) vector = 24 + level;
    else if (v == M68kBus::kSpurious) vector = 24;
    else vector = v & 0xFF;
    push32(c, c.pc_);
    push16(c, old);
    c.pc_ = rd32(c, static_cast<uint32_t>(vector) * 4);
    add_cycles(c, 44);
    ++c.exceptions_;
    c.update_attn();
  }
  // Pushes ipc_, the address of the refused instruction itself, so a supervisor handler can look
  // at it or run it again.
  static void privilege(C& c) { exception(c, 8, c.ipc_, 34); }

  // The slow path of the run loop: interrupts, STOP, halt and trace. Returns false
  // when the time slice is over.
  static bool service(C& c, const Handler* table) {
    // The order of these tests matters: halt overrides everything, a pending trace goes ahead of
    // interrupts, and interrupts come before the STOP test because they are what ends STOP.
    if (c.halted_) {
      // Uses up the budget. The test keeps the counter from moving backwards when it has already
      // passed limit_.
      if (c.cycles_ < c.limit_) c.cycles_ = c.limit_;
      return false;
    }
    if (c.trace_pending_) {
      c.trace_pending_ = false;
      exception(c, 9, c.pc_, 34);
      return true;
    }
    // The instruction at pc_ has not started, so interrupt can push pc_ as the return address.
    if (c.int_due()) {
      interrupt(c);
      return true;
    }
    if (c.stopped_) {
      if (c.cycles_ < c.limit_) c.cycles_ = c.limit_;
      return false;
    }
    if (c.sr_high_ & 0x80) {
      // Trace: run one instruction; unless it took an exception, the trace
      // exception comes before the next one.
      uint32_t before = c.exceptions_;
      // While T is set attn_ stays set, so instructions run here instead of in the loop of
      // execute. ipc_ and the fetch must match that loop.
      c.ipc_ = c.pc_;
      uint32_t op = fetch16(c);
      table[op](c, op);
      if (c.exceptions_ == before && !c.halted_) {
        c.trace_pending_ = true;
        // Set directly because the instruction may have cleared T: its set_sr then lowered attn_
        // before the trace became pending, and the trace would be missed.
        c.attn_ = true;
      }
      return true;
    }
    // Nothing is due, so the flag is worked out again and execute can return to its fast path.
    c.update_attn();
    return true;
  }

  // ---- instructions ----------------------------------------------------------------
  static void op_illegal(C& c, uint32_t) { exception(c, 4, c.ipc_, 34); }
  // Pushes the opcode's own address, so the handler can read and interpret the instruction.
  // Opcodes starting with 0xA go to vector 10 and those starting with 0xF to vector 11.
  static void op_linea(C& c, uint32_t) { exception(c, 10, c.ipc_, 34); }
  static void op_linef(C& c, uint32_t) { exception(c, 11, c.ipc_, 34); }

  // Not for kCmp, which would end up in the exclusive-or branch; callers deal with compares before
  // they get here. s is the source and d the destination, so kSub gives d - s.
  template <int K, int S>
  static uint32_t alu(C& c, uint32_t s, uint32_t d) {
    if constexpr (K == kAdd) return add<S>(c, s, d);
    else if constexpr (K == kSub) return sub<S>(c, s, d);
    else {
      uint32_t r = K == kAnd ? (s & d) : K == kOr ? (s | d) : (s ^ d);
      logic<S>(c, r);
      return r;
    }
  }

  // ADD, SUB, AND, OR, CMP <ea>,Dn
  template <int K, int S, int M>
  static void op_ea_dn(C& c, uint32_t op) {
    uint32_t s = read_ea<M, S>(c, op & 7);
    uint32_t dn = (op >> 9) & 7;
    uint32_t d = c.r_[dn] & kMask<S>;
    // A compare writes no register, and its long form takes 6 cycles whatever the source.
    if constexpr (K == kCmp) {
      cmp<S>(c, s, d);
      add_cycles(c, (S == 4 ? 6 : 4) + ea_cyc(M, S));
    } else {
      set_dr<S>(c, dn, alu<K, S>(c, s, d));
      // A long operation costs 8 with a register or immediate source and 6 with memory: ADD.L
      // D1,D0 takes 8 cycles, ADD.L (A0),D0 takes 6 + 8 = 14.
      constexpr int base = S != 4 ? 4 : (M == DR || M == AR || M == IMM) ? 8 : 6;
      add_cycles(c, base + ea_cyc(M, S));
    }
  }
  // ADD, SUB, AND, OR, EOR Dn,<ea>
  template <int K, int S, int M>
  static void op_dn_ea(C& c, uint32_t op) {
    uint32_t s = c.r_[(op >> 9) & 7] & kMask<S>;
    // The lambda sets the flags from the old memory value; rmw then writes the result back. ADD.W
    // D0,(A0) takes 8 + 4 = 12 cycles.
    rmw<M, S>(c, op & 7, [&](uint32_t d) { return alu<K, S>(c, s, d); });
    if constexpr (M == DR) add_cycles(c, S == 4 ? 8 : 4);
    else add_cycles(c, (S == 4 ? 12 : 8) + ea_cyc(M, S));
  }
  // ORI, ANDI, SUBI, ADDI, EORI, CMPI #,<ea>
  template <int K, int S, int M>
  static void op_imm(C& c, uint32_t op) {
    // The immediate comes first in the instruction, ahead of the destination's extension words, so
    // it must be fetched before the operand is touched.
    uint32_t s = imm<S>(c);
    if constexpr (K == kCmp) {
      uint32_t d = read_ea<M, S>(c, op & 7);
      cmp<S>(c, s, d);
      if constexpr (M == DR) add_cycles(c, S == 4 ? 14 : 8);
      else add_cycles(c, (S == 4 ? 12 : 8) + ea_cyc(M, S));
    } else {
      rmw<M, S>(c, op & 7, [&](uint32_t d) { return alu<K, S>(c, s, d); });
      if constexpr (M == DR) add_cycles(c, S == 4 ? 16 : 8);
      else add_cycles(c, (S == 4 ? 20 : 12) + ea_cyc(M, S));
    }
  }
  // ADDA, SUBA, CMPA
  template <int K, int S, int M>
  static void op_addr(C& c, uint32_t op) {
    // A word source is sign-extended and the operation covers the whole register. The operand is
    // read before a is used, so ADDA.L (A0)+,A0 adds to the stepped A0.
    uint32_t s = sext<S>(read_ea<M, S>(c, op & 7));
    uint32_t& a = c.r_[8 + ((op >> 9) & 7)];
    if constexpr (K == kCmp) {
      cmp<4>(c, s, a);
      add_cycles(c, 6 + ea_cyc(M, S));
    } else {
      // Address arithmetic sets no flags.
      a = K == kAdd ? a + s : a - s;
      constexpr int base = S == 2 ? 8 : (M == DR || M == AR || M == IMM) ? 8 : 6;
      add_cycles(c, base + ea_cyc(M, S));
    }
  }
  // ADDQ, SUBQ
  template <int K, int S, int M>
  static void op_quick(C& c, uint32_t op) {
    // A field of 0 stands for 8: (0 - 1) & 7 = 7, plus 1 is 8. A field of 3 gives 2 + 1 = 3.
    uint32_t q = ((op >> 9) - 1) & 7;
    q += 1;
    // On an address register the whole 32 bits change and the flags stay, whatever the size field
    // says.
    if constexpr (M == AR) {
      uint32_t& a = c.r_[8 + (op & 7)];
      a = K == kAdd ? a + q : a - q;
      add_cycles(c, 8);
    } else {
      rmw<M, S>(c, op & 7, [&](uint32_t d) { return alu<K, S>(c, q, d); });
      if constexpr (M == DR) add_cycles(c, S == 4 ? 8 : 4);
      else add_cycles(c, (S == 4 ? 12 : 8) + ea_cyc(M, S));
    }
  }
  // ADDX, SUBX (register or predecrement)
  template <int K, int S, bool Mem>
  static void op_x(C& c, uint32_t op) {
    uint32_t ry = op & 7, rx = (op >> 9) & 7;
    if constexpr (Mem) {
      // The source register steps down first, then the destination, so with the same register in
      // both fields the operands come from neighbouring places. The destination address is kept
      // for the write.
      uint32_t s = rd<S>(c, ea_addr<PD, S>(c, ry));
      uint32_t a = ea_addr<PD, S>(c, rx);
      uint32_t d = rd<S>(c, a);
      wr<S>(c, a, K == kAdd ? addx<S>(c, s, d) : subx<S>(c, s, d));
      add_cycles(c, S == 4 ? 30 : 18);
    } else {
      uint32_t s = c.r_[ry] & kMask<S>, d = c.r_[rx] & kMask<S>;
      set_dr<S>(c, rx, K == kAdd ? addx<S>(c, s, d) : subx<S>(c, s, d));
      add_cycles(c, S == 4 ? 8 : 4);
    }
  }
  // ABCD, SBCD
  template <bool Add, bool Mem>
  static void op_bcd(C& c, uint32_t op) {
    uint32_t ry = op & 7, rx = (op >> 9) & 7;
    if constexpr (Mem) {
      uint32_t s = rd8(c, ea_addr<PD, 1>(c, ry));
      uint32_t a = ea_addr<PD, 1>(c, rx);
      uint32_t d = rd8(c, a);
      // abcd is symmetric, but sbcd takes the minuend first, so the destination is passed ahead of
      // the source.
      wr8(c, a, Add ? abcd(c, s, d) : sbcd(c, d, s));
      add_cycles(c, 18);
    } else {
      uint32_t s = c.r_[ry] & 0xFF, d = c.r_[rx] & 0xFF;
      set_dr<1>(c, rx, Add ? abcd(c, s, d) : sbcd(c, d, s));
      add_cycles(c, 6);
    }
  }
  template <int M>
  static void op_nbcd(C& c, uint32_t op) {
    // Subtracts the operand and X from 0 in decimal: 0x25 with X clear becomes 0x75, with C and X
    // set for the borrow.
    rmw<M, 1>(c, op & 7, [&](uint32_t d) { return sbcd(c, 0, d); });
    add_cycles(c, M == DR ? 6 : 8 + ea_cyc(M, 1));
  }
  template <int S>
  static void op_cmpm(C& c, uint32_t op) {
    // The source is read and its register stepped first. If both fields name the same register, it
    // steps twice and two neighbouring operands are compared.
    uint32_t s = rd<S>(c, ea_addr<PI, S>(c, op & 7));
    uint32_t d = rd<S>(c, ea_addr<PI, S>(c, (op >> 9) & 7));
    cmp<S>(c, s, d);
    add_cycles(c, S == 4 ? 20 : 12);
  }

  // MOVE, MOVEA
  template <int S, int SM, int DM>
  static void op_move(C& c, uint32_t op) {
    // The source is finished first, including its extension words and register step, because its
    // words precede the destination's and the destination may use the same register.
    uint32_t v = read_ea<SM, S>(c, op & 7);
    uint32_t dreg = (op >> 9) & 7;
    if constexpr (DM == AR) {
      // A word is extended to the full address register, and unlike the other moves this sets no
      // flags.
      c.r_[8 + dreg] = sext<S>(v);
    } else {
      write_ea<DM, S>(c, dreg, v);
      logic<S>(c, v);
    }
    // A predecrement destination is charged as plain (An): MOVE.W D0,-(A1) takes 4 + 0 + 4 = 8
    // cycles.
    add_cycles(c, 4 + ea_cyc(SM, S) + (DM == PD ? ea_cyc(AI, S) : ea_cyc(DM, S)));
  }
  static void op_moveq(C& c, uint32_t op) {
    // The low byte of the opcode is the value: 0x70FF puts 0xFFFFFFFF in D0 and sets N.
    uint32_t v = sext<1>(op);
    c.r_[(op >> 9) & 7] = v;
    logic<4>(c, v);
    add_cycles(c, 4);
  }

  // CLR, NEG, NEGX, NOT, TST
  template <int S, int M>
  static void op_clr(C& c, uint32_t op) {
    if constexpr (M == DR) {
      set_dr<S>(c, op & 7, 0);
      add_cycles(c, S == 4 ? 6 : 4);
    } else {
      uint32_t a = ea_addr<M, S>(c, op & 7);
      rd<S>(c, a);  // the 68000 reads before it clears
      wr<S>(c, a, 0);
      add_cycles(c, (S == 4 ? 12 : 8) + ea_cyc(M, S));
    }
    c.n_ = 0;
    c.z_ = 1;
    c.v_ = 0;
    c.c_ = 0;
  }
  template <int K, int S, int M>
  static void op_unary(C& c, uint32_t op) {
    // K: 0 NEGX, 1 NEG, 2 NOT
    rmw<M, S>(c, op & 7, [&](uint32_t d) -> uint32_t {
      // Both negations subtract d from 0. NEGX also takes off X and keeps the chained rule for Z.
      if constexpr (K == 0) return subx<S>(c, d, 0);
      else if constexpr (K == 1) return sub<S>(c, d, 0);
      else {
        uint32_t r = ~d & kMask<S>;
        logic<S>(c, r);
        return r;
      }
    });
    if constexpr (M == DR) add_cycles(c, S == 4 ? 6 : 4);
    else add_cycles(c, (S == 4 ? 12 : 8) + ea_cyc(M, S));
  }
  template <int S, int M>
  static void op_tst(C& c, uint32_t op) {
    logic<S>(c, read_ea<M, S>(c, op & 7));
    add_cycles(c, 4 + ea_cyc(M, S));
  }
  template <int M>
  static void op_tas(C& c, uint32_t op) {
    rmw<M, 1>(c, op & 7, [&](uint32_t d) {
      // The flags describe the byte as it was before bit 7 is set, which is how a program sees
      // whether the lock was free.
      logic<1>(c, d);
      return d | 0x80;
    });
    add_cycles(c, M == DR ? 4 : 10 + ea_cyc(M, 1));
  }
  template <int CC, int M>
  static void op_scc(C& c, uint32_t op) {
    bool t = cond<CC>(c);
    if constexpr (M == DR) {
      set_dr<1>(c, op & 7, t ? 0xFF : 0);
      add_cycles(c, t ? 6 : 4);
    } else {
      uint32_t a = ea_addr<M, 1>(c, op & 7);
      // The value is dropped, but the read still reaches the bus before the write, as in op_clr.
      rd8(c, a);
      wr8(c, a, t ? 0xFF : 0);
      add_cycles(c, 8 + ea_cyc(M, 1));
    }
  }

  // Branches
  template <int CC>
  static void op_bcc(C& c, uint32_t op) {
    uint32_t d8 = op & 0xFF;
    if (d8 == 0) {
      // A zero displacement byte means that a word follows. The base is the address of that word,
      // and the fetch happens even when the branch is not taken, to move pc_ past it. At 0x1000,
      // 0x6700 with the word 0x0010 goes to 0x1002 + 0x10 = 0x1012.
      uint32_t base = c.pc_;
      uint32_t disp = sext<2>(fetch16(c));
      if (cond<CC>(c)) {
        c.pc_ = base + disp;
        add_cycles(c, 10);
      } else {
        add_cycles(c, 12);
      }
    } else if (cond<CC>(c)) {
      c.pc_ += sext<1>(d8);
      add_cycles(c, 10);
    } else {
      add_cycles(c, 8);
    }
  }
  static void op_bsr(C& c, uint32_t op) {
    uint32_t d8 = op & 0xFF;
    uint32_t base = c.pc_;
    uint32_t disp;
    if (d8 == 0) disp = sext<2>(fetch16(c));
    else disp = sext<1>(d8);
    // The return address is taken after the displacement has been fetched, while the target counts
    // from base, ahead of it.
    push32(c, c.pc_);
    c.pc_ = base + disp;
    add_cycles(c, 18);
  }
  template <int CC>
  static void op_dbcc(C& c, uint32_t op) {
    uint32_t base = c.pc_;
    uint32_t disp = sext<2>(fetch16(c));
    // A true condition leaves the loop without touching the counter.
    if (cond<CC>(c)) {
      add_cycles(c, 12);
      return;
    }
    uint32_t reg = op & 7;
    // The counter is the low word alone, and set_dr<2> keeps the upper half. The loop ends on
    // reaching 0xFFFF, so a start value of 3 runs the body four times.
    uint32_t r = (c.r_[reg] - 1) & 0xFFFF;
    set_dr<2>(c, reg, r);
    if (r == 0xFFFF) {
      add_cycles(c, 14);
    } else {
      c.pc_ = base + disp;
      add_cycles(c, 10);
    }
  }
  // JMP, JSR, LEA, PEA (K: 0 JMP, 1 JSR, 2 LEA, 3 PEA)
  template <int K, int M>
  static void op_control(C& c, uint32_t op) {
    // Indexed by mode. The zeros belong to modes outside kControl, which decode_misc turns down.
    constexpr int jmp_cyc[12] = {0, 0, 8, 0, 0, 10, 14, 10, 12, 10, 14, 0};
    constexpr int lea_cyc[12] = {0, 0, 4, 0, 0, 8, 12, 8, 12, 8, 12, 0};
    // The size argument has no effect, since control modes do not step their register.
    uint32_t a = ea_addr<M, 4>(c, op & 7);
    if constexpr (K == 0) {
      c.pc_ = a;
      add_cycles(c, jmp_cyc[M]);
    } else if constexpr (K == 1) {
      // ea_addr has already fetched the extension words, so pc_ is the address of the next
      // instruction.
      push32(c, c.pc_);
      c.pc_ = a;
      add_cycles(c, jmp_cyc[M] + 8);
    } else if constexpr (K == 2) {
      c.r_[8 + ((op >> 9) & 7)] = a;
      add_cycles(c, lea_cyc[M]);
    } else {
      push32(c, a);
      add_cycles(c, lea_cyc[M] + 8);
    }
  }
  static void op_rts(C& c, uint32_t) {
    c.pc_ = pop32(c);
    add_cycles(c, 16);
  }
  static void op_rtr(C& c, uint32_t) {
    // Just the five flags are taken from the popped word, so this needs no privilege and cannot
    // switch stacks.
    set_ccr(c, pop16(c));
    c.pc_ = pop32(c);
    add_cycles(c, 20);
  }
  static void op_rte(C& c, uint32_t) {
    if (!super(c)) return privilege(c);
    // Both values are popped before set_sr, because a return to user mode makes r_[15] the user
    // stack pointer.
    uint32_t sr = pop16(c);
    c.pc_ = pop32(c);
    c.set_sr(static_cast<uint16_t>(sr));
    add_cycles(c, 20);
  }
  // Saves the frame register, points it at the saved value and moves the stack by a signed amount.
  // LINK A6,#-8 with A7 = 0x1000 stores A6 at 0xFFC, sets A6 to 0xFFC and leaves A7 at 0xFF4.
  static void op_link(C& c, uint32_t op) {
    uint32_t reg = 8 + (op & 7);
    uint32_t disp = sext<2>(fetch16(c));
    push32(c, c.r_[reg]);
    c.r_[reg] = c.r_[15];
    c.r_[15] += disp;
    add_cycles(c, 16);
  }
  static void op_unlk(C& c, uint32_t op) {
    uint32_t reg = 8 + (op & 7);
    c.r_[15] = c.r_[reg];
    // The value goes through v so that, when the register is A7, the popped value replaces the one
    // pop32 has just stepped.
    uint32_t v = pop32(c);
    c.r_[reg] = v;
    add_cycles(c, 12);
  }

  // MOVEM (ToMem: registers to memory)
  template <int S, int M, bool ToMem>
  static void op_movem(C& c, uint32_t op) {
    // The register mask comes before the address's extension words.
    uint32_t mask = fetch16(c);
    uint32_t reg = op & 7;
    int n = 0;
    if constexpr (ToMem) {
      constexpr int base[12] = {0, 0, 8, 0, 8, 12, 14, 12, 16, 0, 0, 0};
      if constexpr (M == PD) {
        // Predecrement mode uses the mask backwards: bit 0 is A7 and bit 15 is D0, so memory still
        // ends up with D0 lowest. The address register is updated after the loop, so if it is in
        // the list its starting value is stored.
        uint32_t a = c.r_[8 + reg];
        for (int i = 0; i < 16; ++i) {
          if (mask & (1u << i)) {
            a -= S;
            wr<S>(c, a, c.r_[15 - i]);
            ++n;
          }
        }
        c.r_[8 + reg] = a;
      } else {
        uint32_t a = ea_addr<M, S>(c, reg);
        // Here bit 0 is D0 and addresses rise, the same layout in memory as the predecrement form
        // leaves.
        for (int i = 0; i < 16; ++i) {
          if (mask & (1u << i)) {
            wr<S>(c, a, c.r_[i]);
            a += S;
            ++n;
          }
        }
      }
      // MOVEM.L of four registers to -(A7) takes 8 + 4 * 8 = 40 cycles.
      add_cycles(c, base[M] + n * (S == 4 ? 8 : 4));
    } else {
      constexpr int base[12] = {0, 0, 12, 12, 0, 16, 18, 16, 20, 16, 18, 0};
      // For PI the register is read directly, since ea_addr would step it by one operand instead
      // of by the length of the list.
      uint32_t a = M == PI ? c.r_[8 + reg] : ea_addr<M, S>(c, reg);
      for (int i = 0; i < 16; ++i) {
        if (mask & (1u << i)) {
          // Words are sign-extended into the full register, data registers included.
          c.r_[i] = sext<S>(rd<S>(c, a));
          a += S;
          ++n;
        }
      }
      rd16(c, a);  // the 68000 reads one word past the last
      // Written last, so the final address replaces a value loaded into the same register.
      if constexpr (M == PI) c.r_[8 + reg] = a;
      add_cycles(c, base[M] + n * (S == 4 ? 8 : 4));
    }
  }
  // MOVEP (K: 0 word to register, 1 long to register, 2 word to memory, 3 long to memory)
  template <int K>
  static void op_movep(C& c, uint32_t op) {
    // Uses every second byte address, high byte first, to suit 8-bit devices wired to one half of
    // the bus. Storing the word 0x1234 at 0x2001 puts 0x12 at 0x2001 and 0x34 at 0x2003.
    uint32_t a = c.r_[8 + (op & 7)];
    a += sext<2>(fetch16(c));
    uint32_t dn = (op >> 9) & 7;
    if constexpr (K == 0) {
      uint32_t v = rd8(c, a) << 8;
      v |= rd8(c, a + 2);
      set_dr<2>(c, dn, v);
      add_cycles(c, 16);
    } else if constexpr (K == 1) {
      uint32_t v = rd8(c, a) << 24;
      v |= rd8(c, a + 2) << 16;
      v |= rd8(c, a + 4) << 8;
      v |= rd8(c, a + 6);
      c.r_[dn] = v;
      add_cycles(c, 24);
    } else if constexpr (K == 2) {
      uint32_t v = c.r_[dn];
      wr8(c, a, v >> 8);
      wr8(c, a + 2, v);
      add_cycles(c, 16);
    } else {
      uint32_t v = c.r_[dn];
      wr8(c, a, v >> 24);
      wr8(c, a + 2, v >> 16);
      wr8(c, a + 4, v >> 8);
      wr8(c, a + 6, v);
      add_cycles(c, 24);
    }
  }

  // BTST, BCHG, BCLR, BSET with the bit number in a register (Dyn) or immediate.
  template <int K, bool Dyn, int M>
  static void op_bit(C& c, uint32_t op) {
    // An immediate bit number is fetched before the operand's own extension words.
    uint32_t bit = Dyn ? c.r_[(op >> 9) & 7] : fetch16(c);
    constexpr int S = M == DR ? 4 : 1;
    // Numbers wrap at the operand's width, which is a long for a data register and a byte
    // otherwise: bit 35 is bit 3 in both cases.
    bit &= M == DR ? 31 : 7;
    uint32_t m = 1u << bit;
    if constexpr (K == kBtst) {
      uint32_t v = read_ea<M, S>(c, op & 7);
      c.z_ = (v & m) == 0;
      if constexpr (M == DR) add_cycles(c, Dyn ? 6 : 10);
      else if constexpr (M == IMM) add_cycles(c, 10);
      else add_cycles(c, (Dyn ? 4 : 8) + ea_cyc(M, 1));
    } else {
      rmw<M, S>(c, op & 7, [&](uint32_t v) {
        // Z tells what the bit was before the change.
        c.z_ = (v & m) == 0;
        if constexpr (K == kBchg) return v ^ m;
        else if constexpr (K == kBclr) return v & ~m;
        else return v | m;
      });
      if constexpr (M == DR) {
        // Bits in the upper half of a register cost 2 more: BCLR #20,D0 takes 8 + 4 + 2 = 14
        // cycles.
        int t = (K == kBclr ? 8 : 6) + (Dyn ? 0 : 4) + (bit >= 16 ? 2 : 0);
        add_cycles(c, t);
      } else {
        add_cycles(c, (Dyn ? 8 : 12) + ea_cyc(M, 1));
      }
    }
  }

  // Shifts and rotates of a value v of S bytes by cnt; sets the flags.
  template <int K, bool Left, int S>
  static uint32_t shift(C& c, uint32_t v, uint32_t cnt) {
    // v must already be masked to S bytes, and cnt may be 0-63. Working in 64 bits keeps shifts by
    // the full width of 32 defined.
    constexpr int B = kBits<S>;
    constexpr uint64_t mask = kMask<S>;
    uint64_t x = v;
    uint32_t r;
    c.v_ = 0;
    if constexpr (K == kAs && Left) {
      if (cnt == 0) {
        r = v;
        // A zero count clears C and leaves X as it was; this holds for the other shifts and for
        // ROL and ROR too.
        c.c_ = 0;
      } else if (cnt < static_cast<uint32_t>(B)) {
        r = static_cast<uint32_t>((x << cnt) & mask);
        c.c_ = c.x_ = static_cast<uint32_t>(x >> (B - cnt)) & 1;
        // V is set if the sign changed at some point during the shift, which means the top cnt + 1
        // bits were not all alike. For byte 0x40 shifted by 1, top is 0xC0 and t is 0x40, neither
        // 0 nor top, so V is set.
        uint64_t top = (mask << (B - cnt - 1)) & mask;
        uint64_t t = x & top;
        c.v_ = (t != 0 && t != top);
      } else {
        r = 0;
        // With a count equal to the width, the last bit out is bit 0. Beyond that zeros come out.
        // A non-zero value lost its sign or moved a 1 through it, so V is set.
        c.c_ = c.x_ = cnt == static_cast<uint32_t>(B) ? (v & 1) : 0;
        c.v_ = v != 0;
      }
    } else if constexpr (K == kAs) {
      uint32_t sign = static_cast<uint32_t>(x >> (B - 1)) & 1;
      if (cnt == 0) {
        r = v;
        c.c_ = 0;
      } else if (cnt < static_cast<uint32_t>(B)) {
        // Extended from the operand's own sign bit, so the right shift brings in copies of it:
        // byte 0x80 shifted by 1 gives 0xC0.
        int64_t sx = static_cast<int32_t>(sext<S>(v));
        r = static_cast<uint32_t>(static_cast<uint64_t>(sx >> cnt) & mask);
        c.c_ = c.x_ = static_cast<uint32_t>(x >> (cnt - 1)) & 1;
      } else {
        // From the full width on, only copies of the sign are left, and the last bit out is the
        // sign as well.
        r = sign ? static_cast<uint32_t>(mask) : 0;
        c.c_ = c.x_ = sign;
      }
    } else if constexpr (K == kLs && Left) {
      if (cnt == 0) {
        r = v;
        c.c_ = 0;
      } else if (cnt <= static_cast<uint32_t>(B)) {
        r = static_cast<uint32_t>((x << cnt) & mask);
        c.c_ = c.x_ = static_cast<uint32_t>(x >> (B - cnt)) & 1;
      } else {
        r = 0;
        c.c_ = c.x_ = 0;
      }
    } else if constexpr (K == kLs) {
      if (cnt == 0) {
        r = v;
        c.c_ = 0;
      } else if (cnt <= static_cast<uint32_t>(B)) {
        r = static_cast<uint32_t>(x >> cnt);
        c.c_ = c.x_ = static_cast<uint32_t>(x >> (cnt - 1)) & 1;
      } else {
        r = 0;
        c.c_ = c.x_ = 0;
      }
    } else if constexpr (K == kRox) {
      // X takes part in the rotation, so the cycle is one bit longer than the operand: 9 steps
      // bring a byte back.
      uint32_t k = cnt % (B + 1);
      if (k == 0) {
        r = v;
        // Unlike the other shifts, a rotation through X that moves nothing copies X into C.
        c.c_ = c.x_;
      } else {
        constexpr uint64_t wmask = (uint64_t{1} << (B + 1)) - 1;
        // X sits just above the operand. Byte 0x80 with X = 1 gives w = 0x180; one step left makes
        // it 0x101, so the result is 0x01 and X and C are 1.
        uint64_t w = (static_cast<uint64_t>(c.x_) << B) | x;
        if constexpr (Left) w = ((w << k) | (w >> (B + 1 - k))) & wmask;
        else w = ((w >> k) | (w << (B + 1 - k))) & wmask;
        r = static_cast<uint32_t>(w & mask);
        c.c_ = c.x_ = static_cast<uint32_t>(w >> B) & 1;
      }
    } else {
      if (cnt == 0) {
        r = v;
        c.c_ = 0;
      } else {
        // A non-zero multiple of the width leaves the value as it is but still takes C from the
        // result. X is untouched by these rotates.
        uint32_t k = cnt & (B - 1);
        if constexpr (Left) {
          r = static_cast<uint32_t>(((x << k) | (x >> (B - k))) & mask);
          c.c_ = r & 1;
        } else {
          r = static_cast<uint32_t>(((x >> k) | (x << (B - k))) & mask);
          c.c_ = (r >> (B - 1)) & 1;
        }
      }
    }
    nz<S>(c, r);
    return r;
  }
  template <int K, bool Left, int S, bool RegCount>
  static void op_shift_reg(C& c, uint32_t op) {
    // As a register number the field counts modulo 64; as an immediate, 0 stands for 8.
    uint32_t cnt = (op >> 9) & 7;
    if constexpr (RegCount) cnt = c.r_[cnt] & 63;
    else cnt = cnt ? cnt : 8;
    uint32_t reg = op & 7;
    set_dr<S>(c, reg, shift<K, Left, S>(c, c.r_[reg] & kMask<S>, cnt));
    // The time follows the full count, even past the operand's width: 40 steps on a long take 8 +
    // 80 = 88 cycles.
    add_cycles(c, (S == 4 ? 8 : 6) + 2 * static_cast<int>(cnt));
  }
  template <int K, bool Left, int M>
  static void op_shift_mem(C& c, uint32_t op) {
    // Memory operands are words and move by one bit.
    rmw<M, 2>(c, op & 7, [&](uint32_t v) { return shift<K, Left, 2>(c, v, 1); });
    add_cycles(c, 8 + ea_cyc(M, 2));
  }

  // Multiply, divide, CHK
  template <bool Signed, int M>
  static void op_mul(C& c, uint32_t op) {
    uint32_t s = read_ea<M, 2>(c, op & 7);
    uint32_t dn = (op >> 9) & 7;
    uint32_t r;
    int n;
    if constexpr (Signed) {
      r = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(c.r_[dn])) *
                                static_cast<int32_t>(static_cast<int16_t>(s)));
      // The time grows with the places where neighbouring source bits differ, with a 0 added below
      // bit 0: 0x0003 gives 0x0005, so n = 2 and the base time is 42.
      n = std::popcount((s ^ (s << 1)) & 0xFFFF);
    } else {
      r = (c.r_[dn] & 0xFFFF) * s;
      // Unsigned, the time grows with the number of 1 bits in the source.
      n = std::popcount(s);
    }
    c.r_[dn] = r;
    logic<4>(c, r);
    add_cycles(c, 38 + 2 * n + ea_cyc(M, 2));
  }
  // Replays the chip's bit-by-bit division to count its time. A step adds 0 when a 1 is shifted
  // out of the dividend, 1 when the divisor is subtracted and 2 when it does not fit, so the
  // result lies between 76 and 136. Dividing 0 by 1 misses on all 15 steps: (38 + 30) * 2 = 136.
  // op_div calls it once the quotient is known to fit.
  static int divu_cycles(uint32_t dividend, uint32_t divisor) {
    int mc = 38;
    uint32_t hd = divisor << 16;
    for (int i = 0; i < 15; ++i) {
      uint32_t t = dividend;
      dividend <<= 1;
      if (t & 0x80000000u) {
        dividend -= hd;
      } else if (dividend >= hd) {
        dividend -= hd;
        mc += 1;
      } else {
        mc += 2;
      }
    }
    return mc * 2;
  }
  // Depends on the two signs and on the zeros in bits 15-1 of the absolute quotient, at 2 cycles
  // each. For 6 / 3 the quotient is 2: 61 - 1 + 14 = 74, so 148 cycles.
  static int divs_cycles(int32_t dividend, int16_t divisor, uint32_t aquot) {
    int mc = 6 + (dividend < 0 ? 1 : 0) + 55;
    if (divisor >= 0) mc += dividend >= 0 ? -1 : 1;
    for (int i = 0; i < 15; ++i) {
      if (!(aquot & 0x8000)) ++mc;
      aquot <<= 1;
    }
    return mc * 2;
  }
  template <bool Signed, int M>
  static void op_div(C& c, uint32_t op) {
    uint32_t s = read_ea<M, 2>(c, op & 7);
    uint32_t dn = (op >> 9) & 7;
    uint32_t d = c.r_[dn];
    // Caught before the C++ division, which is undefined for 0. The trap uses vector 5 and pushes
    // the address of the next instruction; the register is unchanged.
    if (s == 0) {
      c.n_ = 0;
      c.z_ = 0;
      c.v_ = 0;
      c.c_ = 0;
      exception(c, 5, c.pc_, 38 + ea_cyc(M, 2));
      return;
    }
    c.c_ = 0;
    if constexpr (!Signed) {
      uint32_t q = d / s;
      // The quotient has 16 bits. If it does not fit, the flags report it and the register keeps
      // the dividend.
      if (q > 0xFFFF) {
        c.v_ = 1;
        c.n_ = 1;
        c.z_ = 0;
        add_cycles(c, 10 + ea_cyc(M, 2));
        return;
      }
      uint32_t rem = d % s;
      // Remainder in the upper half, quotient in the lower: 7 / 2 gives 0x00010003.
      c.r_[dn] = (rem << 16) | q;
      c.v_ = 0;
      c.n_ = (q >> 15) & 1;
      c.z_ = q == 0;
      add_cycles(c, divu_cycles(d, s) + ea_cyc(M, 2));
    } else {
      int32_t sd = static_cast<int32_t>(d);
      int16_t ss = static_cast<int16_t>(s);
      // Negated as unsigned, which is defined for 0x80000000 too.
      uint32_t ad = sd < 0 ? 0u - d : d;
      uint32_t as = ss < 0 ? static_cast<uint32_t>(-static_cast<int32_t>(ss)) : static_cast<uint32_t>(ss);
      // When the upper half of the dividend's magnitude reaches the divisor's, the quotient needs
      // more than 16 bits. This is seen early and costs little time.
      if ((ad >> 16) >= as) {
        c.v_ = 1;
        c.n_ = 1;
        c.z_ = 0;
        add_cycles(c, (6 + (sd < 0 ? 1 : 0) + 2) * 2 + ea_cyc(M, 2));
        return;
      }
      uint32_t aq = ad / as;
      // C++ rounds towards zero and gives the remainder the dividend's sign, as the chip does: -7
      // / 2 is -3 with remainder -1, stored as 0xFFFFFFFD.
      int64_t q = static_cast<int64_t>(sd) / ss;
      int64_t rem = static_cast<int64_t>(sd) % ss;
      int cyc = divs_cycles(sd, ss, aq) + ea_cyc(M, 2);
      // A second kind of overflow: the magnitude fits in 16 bits but the signed value does not.
      // 0x10000 / 2 passes the early test and gives 32768. It is found after the division, so the
      // full time is charged.
      if (q > 32767 || q < -32768) {
        c.v_ = 1;
        c.n_ = 1;
        c.z_ = 0;
        add_cycles(c, cyc);
        return;
      }
      uint32_t uq = static_cast<uint32_t>(q) & 0xFFFF;
      c.r_[dn] = (static_cast<uint32_t>(rem) << 16) | uq;
      c.v_ = 0;
      c.n_ = (uq >> 15) & 1;
      c.z_ = uq == 0;
      add_cycles(c, cyc);
    }
  }
  template <int M>
  static void op_chk(C& c, uint32_t op) {
    int32_t bound = static_cast<int16_t>(read_ea<M, 2>(c, op & 7));
    int32_t v = static_cast<int16_t>(c.r_[(op >> 9) & 7]);
    // Z, V and C are undefined in the manual; these are the chip's.
    c.n_ = v < 0;
    c.z_ = v == 0;
    c.v_ = 0;
    c.c_ = 0;
    // The flags must be set by now, because exception pushes SR. A value above the bound or below
    // 0 traps through vector 6 with the address of the next instruction.
    if (v > bound) exception(c, 6, c.pc_, 38 + ea_cyc(M, 2));
    else if (v < 0) exception(c, 6, c.pc_, (bound - v > 32767 ? 38 : 40) + ea_cyc(M, 2));
    else add_cycles(c, 10 + ea_cyc(M, 2));
  }

  // Register operations
  static void op_swap(C& c, uint32_t op) {
    uint32_t& r = c.r_[op & 7];
    r = (r >> 16) | (r << 16);
    logic<4>(c, r);
    add_cycles(c, 4);
  }
  template <bool Long>
  static void op_ext(C& c, uint32_t op) {
    uint32_t reg = op & 7;
    if constexpr (Long) {
      // Word to long rewrites the whole register, whereas byte to word below keeps the upper half.
      c.r_[reg] = sext<2>(c.r_[reg]);
      logic<4>(c, c.r_[reg]);
    } else {
      set_dr<2>(c, reg, sext<1>(c.r_[reg]));
      logic<2>(c, c.r_[reg]);
    }
    add_cycles(c, 4);
  }
  template <int K>
  static void op_exg(C& c, uint32_t op) {
    // K: 0 data registers, 1 address registers, 2 data and address register
    uint32_t rx = (op >> 9) & 7, ry = op & 7;
    // Adding 8 moves an index from the data to the address registers in r_. For K = 2 bits 9-11
    // name the data register and bits 0-2 the address register.
    if constexpr (K == 1) rx += 8;
    if constexpr (K >= 1) ry += 8;
    uint32_t t = c.r_[rx];
    c.r_[rx] = c.r_[ry];
    c.r_[ry] = t;
    add_cycles(c, 6);
  }

  // System
  template <int M>
  static void op_move_from_sr(C& c, uint32_t op) {
    // Has no privilege test: user programs may read SR on the 68000.
    if constexpr (M == DR) {
      set_dr<2>(c, op & 7, c.sr());
      add_cycles(c, 6);
    } else {
      uint32_t a = ea_addr<M, 2>(c, op & 7);
      rd16(c, a);
      wr16(c, a, c.sr());
      add_cycles(c, 8 + ea_cyc(M, 2));
    }
  }
  template <int M>
  static void op_move_to_ccr(C& c, uint32_t op) {
    // The source is a whole word, of which the low five bits are used.
    set_ccr(c, read_ea<M, 2>(c, op & 7));
    add_cycles(c, 12 + ea_cyc(M, 2));
  }
  template <int M>
  static void op_move_to_sr(C& c, uint32_t op) {
    // Tested before the operand is read, so a refused instruction fetches nothing more and steps
    // no register.
    if (!super(c)) return privilege(c);
    c.set_sr(static_cast<uint16_t>(read_ea<M, 2>(c, op & 7)));
    add_cycles(c, 12 + ea_cyc(M, 2));
  }
  template <int K, bool Sr>
  static void op_imm_sr(C& c, uint32_t) {
    // K: kAnd, kOr, kEor on CCR or SR
    if (Sr && !super(c)) return privilege(c);
    uint32_t v = fetch16(c);
    uint32_t cur = c.sr();
    uint32_t r = K == kAnd ? (cur & v) : K == kOr ? (cur | v) : (cur ^ v);
    // set_sr may switch stacks or make an interrupt due. The CCR form goes through set_ccr, which
    // ignores the upper bits that cur contributes.
    if constexpr (Sr) c.set_sr(static_cast<uint16_t>(r));
    else set_ccr(c, r);
    add_cycles(c, 20);
  }
  static void op_move_usp(C& c, uint32_t op) {
    if (!super(c)) return privilege(c);
    uint32_t reg = 8 + (op & 7);
    // In supervisor mode the inactive pointer is the user one. Bit 3 of the opcode gives the
    // direction, set for USP to An.
    if (op & 8) c.r_[reg] = c.other_sp_;
    else c.other_sp_ = c.r_[reg];
    add_cycles(c, 4);
  }
  // The low four bits pick one of the vectors 32-47: TRAP #3 uses vector 35, the long word at
  // 0x8C.
  static void op_trap(C& c, uint32_t op) { exception(c, 32 + static_cast<int>(op & 15), c.pc_, 34); }
  static void op_trapv(C& c, uint32_t) {
    if (c.v_) exception(c, 7, c.pc_, 34);
    else add_cycles(c, 4);
  }
  static void op_nop(C& c, uint32_t) { add_cycles(c, 4); }
  static void op_reset(C& c, uint32_t) {
    if (!super(c)) return privilege(c);
    add_cycles(c, 132);
  }
  static void op_stop(C& c, uint32_t) {
    if (!super(c)) return privilege(c);
    uint32_t v = fetch16(c);
    c.set_sr(static_cast<uint16_t>(v));
    // Set after set_sr, which has already refreshed attn_, so update_attn has to run again;
    // without it the loop would go on to the next instruction. service then idles until an
    // interrupt is due under the new mask.
    c.stopped_ = true;
    c.update_attn();
    add_cycles(c, 4);
  }

  // ---- decode table -----------------------------------------------------------------
  // f.operator()<i>() for i in 0..N-1; anything else is illegal.
  template <int N, class F>
  static Handler by_index(int i, F f) {
    return [&]<int... I>(std::integer_sequence<int, I...>) {
      Handler h = &op_illegal;
      ((i == I ? (h = f.template operator()<I>(), true) : false) || ...);
      return h;
    }
    (std::make_integer_sequence<int, N>{});
  }
  template <class F>
  static Handler by_mode(int m, F f) {
    return by_index<12>(m, f);
  }
  // A size of 0, which Fields gives for the fourth value of the size field, ends in op_illegal.
  template <class F>
  static Handler by_size(int s, F f) {
    switch (s) {
      case 1: return f.template operator()<1>();
      case 2: return f.template operator()<2>();
      case 4: return f.template operator()<4>();
    }
    return &op_illegal;
  }
  template <class F>
  static Handler by_cc(int cc, F f) {
    return by_index<16>(cc, f);
  }
  // The helpers from here on choose the handler in two steps, size and then mode. They do not
  // check that the mode is allowed: the decoder must test its category first.
  template <int K>
  static Handler alu_ea_dn(int sz, int m) {
    return by_size(sz, [m]<int S>() { return by_mode(m, []<int M>() { return &op_ea_dn<K, S, M>; }); });
  }
  template <int K>
  static Handler alu_dn_ea(int sz, int m) {
    return by_size(sz, [m]<int S>() { return by_mode(m, []<int M>() { return &op_dn_ea<K, S, M>; }); });
  }
  template <int K>
  static Handler alu_imm(int sz, int m) {
    return by_size(sz, [m]<int S>() { return by_mode(m, []<int M>() { return &op_imm<K, S, M>; }); });
  }
  template <int K>
  static Handler alu_addr(int sz, int m) {
    return by_size(sz, [m]<int S>() { return by_mode(m, []<int M>() { return &op_addr<K, S, M>; }); });
  }
  template <int K>
  static Handler alu_quick(int sz, int m) {
    return by_size(sz, [m]<int S>() { return by_mode(m, []<int M>() { return &op_quick<K, S, M>; }); });
  }
  template <int K>
  static Handler alu_x(int sz, bool mem) {
    return by_size(sz, [mem]<int S>() -> Handler { return mem ? &op_x<K, S, true> : &op_x<K, S, false>; });
  }
  template <int K>
  static Handler unary(int sz, int m) {
    return by_size(sz, [m]<int S>() { return by_mode(m, []<int M>() { return &op_unary<K, S, M>; }); });
  }
  template <int K, bool Dyn>
  static Handler bit(int m) {
    return by_mode(m, []<int M>() { return &op_bit<K, Dyn, M>; });
  }
  template <int K, bool Left>
  static Handler shift_reg(int sz, bool regcount) {
    return by_size(sz, [regcount]<int S>() -> Handler {
      return regcount ? &op_shift_reg<K, Left, S, true> : &op_shift_reg<K, Left, S, false>;
    });
  }
  template <int K, bool Left>
  static Handler shift_mem(int m) {
    return by_mode(m, []<int M>() { return &op_shift_mem<K, Left, M>; });
  }

  // An opcode's common fields: the source mode (-1 for none), the size field and its
  // byte count (0 for the size field's fourth value) and bits 9-11.
  struct Fields {
    // For 0xD479, ss is 1 and sz 2, m is 8 (AL) and reg9 is 2: a word ADD from an absolute long
    // address to D2.
    uint32_t op;
    int m, ss, sz;
    uint32_t reg9;
    explicit Fields(uint32_t o)
        : op(o),
          m(ea_mode(o)),
          ss((o >> 6) & 3),
          sz(ss == 0   ? 1
             : ss == 1 ? 2
             : ss == 2 ? 4
                       : 0),
          reg9((o >> 9) & 7) {}
    // Whether the mode belongs to the category.
    bool ok(unsigned cat) const { return m >= 0 && ((cat >> m) & 1); }
  };

  // Line 0: bit operations, MOVEP, immediates to CCR/SR and the immediate ALU forms.
  static Handler decode_immediate(const Fields& f) {
    const uint32_t op = f.op;
    const int m = f.m, ss = f.ss;
    if (op & 0x100) {
      // Mode 1 would be a bit operation on an address register, which does not exist; MOVEP uses
      // those codes.
      if (((op >> 3) & 7) == 1) {
        switch (ss) {
          case 0: return &op_movep<0>;
          case 1: return &op_movep<1>;
          case 2: return &op_movep<2>;
          default: return &op_movep<3>;
        }
      }
      // BTST changes nothing, so it also accepts PC-relative and immediate operands. The other
      // three write back and need kDataAlt.
      if (ss == 0) return f.ok(kData) ? bit<kBtst, true>(m) : &op_illegal;
      if (!f.ok(kDataAlt)) return &op_illegal;
      if (ss == 1) return bit<kBchg, true>(m);
      if (ss == 2) return bit<kBclr, true>(m);
      return bit<kBset, true>(m);
    }
    // These six have the immediate mode as their destination, which the checks further down would
    // refuse, so they are matched first.
    switch (op) {
      case 0x003C: return &op_imm_sr<kOr, false>;
      case 0x007C: return &op_imm_sr<kOr, true>;
      case 0x023C: return &op_imm_sr<kAnd, false>;
      case 0x027C: return &op_imm_sr<kAnd, true>;
      case 0x0A3C: return &op_imm_sr<kEor, false>;
      case 0x0A7C: return &op_imm_sr<kEor, true>;
    }
    if (f.reg9 == 4) {
      // With an immediate bit number, an immediate operand is not allowed.
      if (ss == 0) return f.ok(kData) && m != IMM ? bit<kBtst, false>(m) : &op_illegal;
      if (!f.ok(kDataAlt)) return &op_illegal;
      if (ss == 1) return bit<kBchg, false>(m);
      if (ss == 2) return bit<kBclr, false>(m);
      return bit<kBset, false>(m);
    }
    // The size field's fourth value is not an instruction here, and a reg9 of 7 falls out of the
    // switch below as illegal.
    if (f.sz == 0 || !f.ok(kDataAlt)) return &op_illegal;
    switch (f.reg9) {
      case 0: return alu_imm<kOr>(f.sz, m);
      case 1: return alu_imm<kAnd>(f.sz, m);
      case 2: return alu_imm<kSub>(f.sz, m);
      case 3: return alu_imm<kAdd>(f.sz, m);
      case 5: return alu_imm<kEor>(f.sz, m);
      case 6: return alu_imm<kCmp>(f.sz, m);
    }
    return &op_illegal;
  }

  // Lines 1-3: MOVE and MOVEA of bytes, longs and words.
  static Handler decode_move(const Fields& f) {
    const uint32_t op = f.op, reg9 = f.reg9;
    const int m = f.m;
    // MOVE has its own size code in bits 12-13: 1 is byte, 2 long and 3 word.
    int s = (op >> 12) == 1 ? 1 : (op >> 12) == 2 ? 4 : 2;
    int dmode = (op >> 6) & 7;
    // The destination has its fields the other way round, mode in bits 6-8 and register in bits
    // 9-11. 0x23C0 has mode 7, register 1, so it stores D0 as a long at an absolute long address.
    // Register values above 1 are not writable places.
    int dm = dmode < 7 ? dmode : (reg9 <= 1 ? 7 + static_cast<int>(reg9) : -1);
    // Address registers have no byte access, neither as source here nor as destination in the next
    // test.
    if (!f.ok(kAll) || (s == 1 && m == AR) || dm < 0) return &op_illegal;
    if (dm == AR && s == 1) return &op_illegal;
    if (!((kDataAlt >> dm) & 1) && dm != AR) return &op_illegal;
    // Expands into a handler for each pair of modes at three sizes. The three destinations that
    // cannot be written are cut out below, which saves 36 handlers a size.
    return by_size(s, [m, dm]<int S>() {
      return by_mode(m, [dm]<int SM>() {
        return by_mode(dm, []<int DM>() -> Handler {
          if constexpr (DM == IMM || DM == PCD || DM == PCX) return &op_illegal;
          else return &op_move<S, SM, DM>;
        });
      });
    });
  }

  // Line 4, 0x4E40-0x4E7F: TRAP, LINK, UNLK, MOVE USP and the operandless ones.
  static Handler decode_4e(uint32_t op) {
    // The masks leave free the bits an instruction uses itself: the vector for TRAP, the register
    // for LINK and UNLK, and register plus direction for MOVE USP.
    if ((op & 0xF0) == 0x40) return &op_trap;
    if ((op & 0xF8) == 0x50) return &op_link;
    if ((op & 0xF8) == 0x58) return &op_unlk;
    if ((op & 0xF0) == 0x60) return &op_move_usp;
    switch (op & 0xFF) {
      case 0x70: return &op_reset;
      case 0x71: return &op_nop;
      case 0x72: return &op_stop;
      case 0x73: return &op_rte;
      case 0x75: return &op_rts;
      case 0x76: return &op_trapv;
      case 0x77: return &op_rtr;
    }
    return &op_illegal;
  }

  // Line 4: the miscellaneous group.
  static Handler decode_misc(const Fields& f) {
    const uint32_t op = f.op;
    const int m = f.m, ss = f.ss, sz = f.sz;
    // LEA and CHK use bits 9-11 for a register and so cut across the groups below. They are taken
    // out first; what is left with bit 8 set is illegal, and therefore the switch has even cases
    // only.
    if ((op & 0x1C0) == 0x1C0) {
      return f.ok(kControl) ? by_mode(m, []<int M>() { return &op_control<2, M>; }) : &op_illegal;
    }
    if ((op & 0x1C0) == 0x180) {
      return f.ok(kData) ? by_mode(m, []<int M>() { return &op_chk<M>; }) : &op_illegal;
    }
    if (op & 0x100) return &op_illegal;
    switch ((op >> 8) & 0xF) {
      case 0x0:
        // The third parameter of op_unary's family starts here: 0 is NEGX, and cases 4 and 6 use 1
        // for NEG and 2 for NOT.
        if (!f.ok(kDataAlt)) return &op_illegal;
        if (ss == 3) return by_mode(m, []<int M>() { return &op_move_from_sr<M>; });
        return unary<0>(sz, m);
      case 0x2:
        if (!f.ok(kDataAlt) || ss == 3) return &op_illegal;
        return by_size(sz, [m]<int S>() { return by_mode(m, []<int M>() { return &op_clr<S, M>; }); });
      case 0x4:
        if (ss == 3) {
          return f.ok(kData) ? by_mode(m, []<int M>() { return &op_move_to_ccr<M>; }) : &op_illegal;
        }
        return f.ok(kDataAlt) ? unary<1>(sz, m) : &op_illegal;
      case 0x6:
        if (ss == 3) {
          return f.ok(kData) ? by_mode(m, []<int M>() { return &op_move_to_sr<M>; }) : &op_illegal;
        }
        return f.ok(kDataAlt) ? unary<2>(sz, m) : &op_illegal;
      case 0x8:
        if (ss == 0) return f.ok(kDataAlt) ? by_mode(m, []<int M>() { return &op_nbcd<M>; }) : &op_illegal;
        if (ss == 1) {
          // SWAP uses the codes PEA would have with a data register, and EXT below does the same
          // with MOVEM.
          if (m == DR) return &op_swap;
          return f.ok(kControl) ? by_mode(m, []<int M>() { return &op_control<3, M>; }) : &op_illegal;
        }
        if (m == DR) return ss == 2 ? &op_ext<false> : &op_ext<true>;
        // Storing registers allows predecrement besides the control modes, but not postincrement.
        if (!f.ok(kControlAlt) && m != PD) return &op_illegal;
        if (ss == 2) return by_mode(m, []<int M>() { return &op_movem<2, M, true>; });
        return by_mode(m, []<int M>() { return &op_movem<4, M, true>; });
      case 0xA:
        if (ss == 3) {
          if (op == 0x4AFC) return &op_illegal;
          return f.ok(kDataAlt) ? by_mode(m, []<int M>() { return &op_tas<M>; }) : &op_illegal;
        }
        if (!f.ok(kDataAlt)) return &op_illegal;
        return by_size(sz, [m]<int S>() { return by_mode(m, []<int M>() { return &op_tst<S, M>; }); });
      case 0xC:
        if (ss < 2) return &op_illegal;
        // Loading is the mirror case: postincrement is allowed, predecrement is not, and
        // PC-relative sources are.
        if (!f.ok(kControl) && m != PI) return &op_illegal;
        if (ss == 2) return by_mode(m, []<int M>() { return &op_movem<2, M, false>; });
        return by_mode(m, []<int M>() { return &op_movem<4, M, false>; });
      case 0xE:
        if (ss == 1) return decode_4e(op);
        if (ss == 2) {
          return f.ok(kControl) ? by_mode(m, []<int M>() { return &op_control<1, M>; }) : &op_illegal;
        }
        if (ss == 3) {
          return f.ok(kControl) ? by_mode(m, []<int M>() { return &op_control<0, M>; }) : &op_illegal;
        }
        return &op_illegal;
    }
    return &op_illegal;
  }

  // Line 5: ADDQ, SUBQ, Scc and DBcc.
  static Handler decode_quick(const Fields& f) {
    const uint32_t op = f.op;
    const int m = f.m, sz = f.sz;
    int cc = (op >> 8) & 15;
    if (f.ss == 3) {
      // Mode 1 under size 3 is DBcc, because Scc cannot write to an address register.
      if (((op >> 3) & 7) == 1) return by_cc(cc, []<int CC>() { return &op_dbcc<CC>; });
      if (!f.ok(kDataAlt)) return &op_illegal;
      return by_cc(cc, [m]<int CC>() { return by_mode(m, []<int M>() { return &op_scc<CC, M>; }); });
    }
    // Address registers are allowed for words and longs but not for bytes.
    if (!f.ok(kAlt) || (m == AR && sz == 1)) return &op_illegal;
    return (op & 0x100) ? alu_quick<kSub>(sz, m) : alu_quick<kAdd>(sz, m);
  }

  // Lines 8 and C: OR and AND, with MUL, DIV, ABCD, SBCD and EXG.
  static Handler decode_or_and(const Fields& f) {
    const uint32_t op = f.op;
    const int m = f.m, sz = f.sz;
    bool is_and = (op >> 12) == 0xC;
    // Size 3 has no OR or AND; bit 8 then tells signed from unsigned multiplication or division.
    if (f.ss == 3) {
      if (!f.ok(kData)) return &op_illegal;
      bool sgn = op & 0x100;
      if (is_and) {
        return sgn ? by_mode(m, []<int M>() { return &op_mul<true, M>; })
                   : by_mode(m, []<int M>() { return &op_mul<false, M>; });
      }
      return sgn ? by_mode(m, []<int M>() { return &op_div<true, M>; })
                 : by_mode(m, []<int M>() { return &op_div<false, M>; });
    }
    // The byte form with mode 0 or 1. OR and AND into memory cannot use those modes, so their
    // codes serve SBCD and ABCD, with bit 3 choosing memory.
    if ((op & 0x1F0) == 0x100) {
      bool mem = op & 8;
      if (is_and) return mem ? &op_bcd<true, true> : &op_bcd<true, false>;
      return mem ? &op_bcd<false, true> : &op_bcd<false, false>;
    }
    if (is_and) {
      // EXG likewise fills register modes AND cannot use. This has to come before the kMemAlt
      // test, which would reject it.
      if ((op & 0x1F8) == 0x140) return &op_exg<0>;
      if ((op & 0x1F8) == 0x148) return &op_exg<1>;
      if ((op & 0x1F8) == 0x188) return &op_exg<2>;
    }
    if (op & 0x100) {
      if (!f.ok(kMemAlt)) return &op_illegal;
      return is_and ? alu_dn_ea<kAnd>(sz, m) : alu_dn_ea<kOr>(sz, m);
    }
    if (!f.ok(kData)) return &op_illegal;
    return is_and ? alu_ea_dn<kAnd>(sz, m) : alu_ea_dn<kOr>(sz, m);
  }

  // Lines 9 and D: SUB and ADD, with their address and extended forms.
  static Handler decode_sub_add(const Fields& f) {
    const uint32_t op = f.op;
    const int m = f.m, sz = f.sz;
    bool is_add = (op >> 12) == 0xD;
    if (f.ss == 3) {
      if (!f.ok(kAll)) return &op_illegal;
      // Bit 8 is the size of the address form, where sizes are word and long.
      int s = (op & 0x100) ? 4 : 2;
      return is_add ? alu_addr<kAdd>(s, m) : alu_addr<kSub>(s, m);
    }
    // Mode 0 or 1 with bit 8 set is ADDX or SUBX at any of the three sizes; size 3 has already
    // been dealt with.
    if ((op & 0x130) == 0x100) {
      bool mem = op & 8;
      return is_add ? alu_x<kAdd>(sz, mem) : alu_x<kSub>(sz, mem);
    }
    if (op & 0x100) {
      if (!f.ok(kMemAlt)) return &op_illegal;
      return is_add ? alu_dn_ea<kAdd>(sz, m) : alu_dn_ea<kSub>(sz, m);
    }
    if (!f.ok(kAll) || (m == AR && sz == 1)) return &op_illegal;
    return is_add ? alu_ea_dn<kAdd>(sz, m) : alu_ea_dn<kSub>(sz, m);
  }

  // Line B: CMP, CMPA, CMPM and EOR.
  static Handler decode_cmp_eor(const Fields& f) {
    const uint32_t op = f.op;
    const int m = f.m, sz = f.sz;
    if (f.ss == 3) {
      if (!f.ok(kAll)) return &op_illegal;
      return alu_addr<kCmp>((op & 0x100) ? 4 : 2, m);
    }
    if (!(op & 0x100)) {
      if (!f.ok(kAll) || (m == AR && sz == 1)) return &op_illegal;
      return alu_ea_dn<kCmp>(sz, m);
    }
    // EOR cannot write to an address register, so mode 1 is CMPM.
    if (((op >> 3) & 7) == 1) {
      return by_size(sz, []<int S>() { return &op_cmpm<S>; });
    }
    // Unlike ADD or AND in this direction, EOR may have a data register as destination, hence
    // kDataAlt and not kMemAlt.
    if (!f.ok(kDataAlt)) return &op_illegal;
    return alu_dn_ea<kEor>(sz, m);
  }

  // Line E: shifts and rotates of memory words and of data registers.
  static Handler decode_shift(const Fields& f) {
    const uint32_t op = f.op;
    const int m = f.m, sz = f.sz;
    bool left = op & 0x100;
    if (f.ss == 3) {
      // The memory form has its operation in bits 9-10, so bit 11 must be clear. The register form
      // below has it in bits 3-4, because bits 9-11 hold the count.
      if ((op & 0x800) || !f.ok(kMemAlt)) return &op_illegal;
      switch ((op >> 9) & 3) {
        case 0: return left ? shift_mem<kAs, true>(m) : shift_mem<kAs, false>(m);
        case 1: return left ? shift_mem<kLs, true>(m) : shift_mem<kLs, false>(m);
        case 2: return left ? shift_mem<kRox, true>(m) : shift_mem<kRox, false>(m);
        default: return left ? shift_mem<kRo, true>(m) : shift_mem<kRo, false>(m);
      }
    }
    // Set when bits 9-11 name a register holding the count, clear when they are the count.
    bool rc = op & 0x20;
    switch ((op >> 3) & 3) {
      case 0: return left ? shift_reg<kAs, true>(sz, rc) : shift_reg<kAs, false>(sz, rc);
      case 1: return left ? shift_reg<kLs, true>(sz, rc) : shift_reg<kLs, false>(sz, rc);
      case 2: return left ? shift_reg<kRox, true>(sz, rc) : shift_reg<kRox, false>(sz, rc);
      default: return left ? shift_reg<kRo, true>(sz, rc) : shift_reg<kRo, false>(sz, rc);
    }
  }

  static Handler decode(uint32_t op) {
    const Fields f(op);
    switch (op >> 12) {
      case 0x0: return decode_immediate(f);
      case 0x1:
      case 0x2:
      case 0x3: return decode_move(f);
      case 0x4: return decode_misc(f);
      case 0x5: return decode_quick(f);
      case 0x6: {
        int cc = (op >> 8) & 15;
        // Condition 1 would be a branch that is not taken; the code means BSR instead.
        if (cc == 1) return &op_bsr;
        return by_cc(cc, []<int CC>() { return &op_bcc<CC>; });
      }
      case 0x7: return (op & 0x100) ? &op_illegal : &op_moveq;
      case 0x8:
      case 0xC: return decode_or_and(f);
      case 0x9:
      case 0xD: return decode_sub_add(f);
      case 0xA: return &op_linea;
      case 0xB: return decode_cmp_eor(f);
      case 0xE: return decode_shift(f);
      case 0xF: return &op_linef;
    }
    return &op_illegal;
  }

  // Built on the first call, and C++ makes later or simultaneous callers wait for it to finish.
  // decode gives a handler for every opcode, falling back to op_illegal, so the loop can call an
  // entry without a null test.
  static const Handler* table() {
    static const std::array<Handler, 65536> t = [] {
      std::array<Handler, 65536> a{};
      for (uint32_t op = 0; op < 65536; ++op) a[op] = decode(op);
      return a;
    }();
    return t.data();
  }
};

int M68000::execute(int cycles) {
  if (cycles <= 0) return 0;
  const Handler* table = Impl::table();
  uint64_t start = cycles_;
  // Kept in the object so that end_timeslice can lower it from inside a bus callback.
  limit_ = start + static_cast<uint64_t>(cycles);
  while (cycles_ < limit_) {
    // One flag stands for interrupts, STOP, halt and trace, so an ordinary instruction pays for a
    // single test. After service the budget is checked again, as taking an exception uses cycles
    // too.
    if (attn_) {
      if (!Impl::service(*this, table)) break;
      continue;
    }
    // Saved before the fetch moves pc_; privilege, illegal, line A and line F exceptions push this
    // address.
    ipc_ = pc_;
    uint32_t op = Impl::fetch16(*this);
    table[op](*this, op);
  }
  // Includes the overshoot of the last instruction, which is not taken off the next call's budget;
  // a caller keeping exact time has to carry it over.
  return static_cast<int>(cycles_ - start);
}

}  // namespace m3
