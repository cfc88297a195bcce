// Differential test: random instruction blocks run both on qemu-m68k -cpu m68000 (through
// the freestanding runner guest/m68k_diff.S) and on our core; registers, condition codes and
// the 128 KB data window must agree. Fixed seed; M3_M68K_DIFF_BLOCKS runs more or fewer
// blocks (default 1000).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "cpu/m68000_test_bus.h"
#include "plat/env.h"
#include "support/temp_dir.h"

namespace {

constexpr uint32_t kCode = 0x100000;
constexpr uint32_t kData = 0x200000;
constexpr uint32_t kDataSize = 0x20000;
constexpr uint32_t kPtrBase = 0x210000;

// One operand: mode field (mode << 3 | reg) and its extension words.
struct Ea {
  int field;
  std::vector<uint16_t> ext;
};

class Gen {
 public:
  explicit Gen(uint32_t seed) : rng_(seed) {}

  std::vector<uint16_t> block(int n) {
    code_.clear();
    for (int d = 0; d < 8; ++d) {
      code_.push_back(static_cast<uint16_t>(0x203C | (d << 9)));
      long32(code_, r32());
    }
    for (int a = 0; a < 7; ++a) {
      uint32_t v = a < 2 ? kPtrBase + 2 * rnd(0x100) : a < 4 ? kPtrBase + rnd(0x200) : r32();
      code_.push_back(static_cast<uint16_t>(0x207C | (a << 9)));
      long32(code_, v);
    }
    code_.push_back(0x44FC);
    code_.push_back(static_cast<uint16_t>(rnd(32)));
    starts.clear();
    for (int i = 0; i < n; ++i) {
      starts.push_back(code_.size());
      instruction();
    }
    code_.push_back(0x4E75);  // rts
    return code_;
  }
  std::vector<size_t> starts;  // word index of each generated instruction of the last block

 private:
  uint32_t rnd(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
  uint32_t r32() {
    // Mostly random, sometimes small or extreme, to reach the flag edge cases.
    switch (rnd(8)) {
      case 0: return rnd(16);
      case 1: return 0x80000000u - rnd(4);
      case 2: return 0xFFFFFFFFu - rnd(4);
      case 3: return 0x00008000u - rnd(4) + (rnd(2) << 16);
      default: return static_cast<uint32_t>(rng_());
    }
  }
  static void long32(std::vector<uint16_t>& v, uint32_t x) {
    v.push_back(static_cast<uint16_t>(x >> 16));
    v.push_back(static_cast<uint16_t>(x));
  }
  static int szcode(int s) { return s == 1 ? 0 : s == 2 ? 1 : 2; }
  int pick_size() {
    int r = rnd(3);
    return r == 0 ? 1 : r == 1 ? 2 : 4;
  }

  // Memory operand of size s in the data window. Word and long accesses use only the
  // even pointers A0/A1 and even offsets; byte accesses may use A2/A3 as well.
  Ea mem(int s, bool allow_index = true) {
    for (;;) {
      int k = rnd(6);
      if (s == 1) {
        int a = rnd(4);
        switch (k) {
          case 0: return {(2 << 3) | a, {}};
          case 1: return {(3 << 3) | (2 + static_cast<int>(rnd(2))), {}};
          case 2: return {(4 << 3) | (2 + static_cast<int>(rnd(2))), {}};
          case 3: return {(5 << 3) | a, {static_cast<uint16_t>(rnd(0x800) - 0x400)}};
          case 4: {
            if (!allow_index) continue;
            int xr = rnd(2) ? static_cast<int>(rnd(8)) : 12 + static_cast<int>(rnd(3));
            return {(6 << 3) | a, {static_cast<uint16_t>((xr << 12) | (rnd(256)))}};
          }
          default: {
            Ea e{(7 << 3) | 1, {}};
            long32(e.ext, kData + 0x1000 + rnd(kDataSize - 0x2000));
            return e;
          }
        }
      }
      int a = rnd(2);
      switch (k) {
        case 0: return {(2 << 3) | a, {}};
        case 1: return {(3 << 3) | a, {}};
        case 2: return {(4 << 3) | a, {}};
        case 3:
        case 4: return {(5 << 3) | a, {static_cast<uint16_t>(2 * rnd(0x400) - 0x400)}};
        default: {
          Ea e{(7 << 3) | 1, {}};
          long32(e.ext, kData + 0x1000 + 2 * rnd((kDataSize - 0x2000) / 2));
          return e;
        }
      }
    }
  }
  Ea imm(int s) {
    Ea e{0x3C, {}};
    uint32_t v = r32();
    if (s == 4) long32(e.ext, v);
    else e.ext.push_back(static_cast<uint16_t>(s == 1 ? (v & 0xFF) : v));
    return e;
  }
  // PC-relative source: a word inside the code already emitted (known contents).
  // `pos` is the word index the extension word will have.
  Ea pcrel(int s, size_t pos) {
    size_t limit = code_.size() > 4 ? code_.size() - 3 : 1;
    int target = 2 * static_cast<int>(rnd(static_cast<uint32_t>(limit)));
    (void)s;
    int disp = target - 2 * static_cast<int>(pos);
    return {(7 << 3) | 2, {static_cast<uint16_t>(disp)}};
  }
  Ea dreg() { return {static_cast<int>(rnd(8)), {}}; }
  // Any readable source of size s; pos is where its first extension word lands.
  Ea src(int s, size_t pos, bool allow_areg = true) {
    switch (rnd(8)) {
      case 0:
      case 1: return dreg();
      case 2:
        if (s != 1 && allow_areg) return {(1 << 3) | static_cast<int>(rnd(7)), {}};
        return dreg();
      case 3: return imm(s);
      case 4: return pcrel(s, pos);
      default: return mem(s);
    }
  }
  Ea dst(int s) { return rnd(3) == 0 ? dreg() : mem(s); }

  // Emits opcode and extension words (source first, then destination).
  void emit(std::vector<uint16_t>& out, uint32_t op, const Ea* a = nullptr, const Ea* b = nullptr) {
    out.push_back(static_cast<uint16_t>(op));
    if (a) out.insert(out.end(), a->ext.begin(), a->ext.end());
    if (b) out.insert(out.end(), b->ext.begin(), b->ext.end());
  }

  // One instruction into `out`, placed at word index `base` of the block.
  void one(std::vector<uint16_t>& out, size_t base) {
    int s = pick_size();
    int sc = szcode(s);
    uint32_t dn = rnd(8);
    switch (rnd(30)) {
      case 0:
      case 1: {  // MOVE
        Ea a = src(s, base + 1);
        Ea d = dst(s);
        int dm = d.field >> 3, dr = d.field & 7;
        int mc = s == 1 ? 1 : s == 2 ? 3 : 2;
        emit(out, (mc << 12) | (dr << 9) | (dm << 6) | a.field, &a, &d);
        break;
      }
      case 2: {  // MOVEA to A4-A6
        if (s == 1) s = 2;
        Ea a = src(s, base + 1);
        emit(out, ((s == 2 ? 3 : 2) << 12) | ((4 + rnd(3)) << 9) | (1 << 6) | a.field, &a);
        break;
      }
      case 3: emit(out, 0x7000 | (dn << 9) | rnd(256)); break;  // MOVEQ
      case 4:
      case 5: {  // ADD SUB AND OR CMP <ea>,Dn
        static const uint32_t base_op[] = {0xD000, 0x9000, 0xC000, 0x8000, 0xB000};
        int k = rnd(5);
        Ea a = src(s, base + 1, k != 2 && k != 3);
        emit(out, base_op[k] | (dn << 9) | (sc << 6) | a.field, &a);
        break;
      }
      case 6: {  // ADD SUB AND OR EOR Dn,<ea>
        static const uint32_t base_op[] = {0xD000, 0x9000, 0xC000, 0x8000, 0xB000};
        int k = rnd(5);
        Ea d = k == 4 ? dst(s) : mem(s);
        emit(out, base_op[k] | (dn << 9) | ((4 + sc) << 6) | d.field, &d);
        break;
      }
      case 7: {  // ORI ANDI SUBI ADDI EORI CMPI
        static const uint32_t base_op[] = {0x0000, 0x0200, 0x0400, 0x0600, 0x0A00, 0x0C00};
        Ea i = imm(s);
        Ea d = dst(s);
        emit(out, base_op[rnd(6)] | (sc << 6) | d.field, &i, &d);
        break;
      }
      case 8: {  // ADDQ SUBQ
        Ea d = rnd(5) == 0 && s != 1 ? Ea{(1 << 3) | (4 + static_cast<int>(rnd(3))), {}} : dst(s);
        emit(out, 0x5000 | (rnd(8) << 9) | (rnd(2) << 8) | (sc << 6) | d.field, &d);
        break;
      }
      case 9: {  // ADDA SUBA CMPA
        if (s == 1) s = 2;
        Ea a = src(s, base + 1);
        int k = rnd(3);
        uint32_t an = k == 2 ? rnd(7) : 4 + rnd(3);
        static const uint32_t base_op[] = {0xD000, 0x9000, 0xB000};
        emit(out, base_op[k] | (an << 9) | (s == 2 ? 0x0C0 : 0x1C0) | a.field, &a);
        break;
      }
      case 10: {  // ADDX SUBX
        bool m = rnd(2);
        uint32_t rx = rnd(8), ry = rnd(8);
        if (m) {
          rx = s == 1 ? 2 + rnd(2) : rnd(2);
          ry = s == 1 ? 2 + rnd(2) : rnd(2);
        }
        emit(out, (rnd(2) ? 0xD100 : 0x9100) | (rx << 9) | (sc << 6) | (m ? 8 : 0) | ry);
        break;
      }
      case 11: {  // ABCD SBCD NBCD on decimal digits (qemu differs from the chip on
                  // other values; the single-instruction data covers those). N and V
                  // are undefined: cleared after.
        auto bcd = [this] { return static_cast<uint16_t>(rnd(10) << 4 | rnd(10)); };
        int k = rnd(3);
        if (k == 2) {
          emit(out, 0x103C | (dn << 9));  // move.b #v,dn
          out.push_back(bcd());
          emit(out, 0x4800 | dn);
        } else if (rnd(2)) {
          uint32_t rx = rnd(8), ry = rnd(8);
          emit(out, 0x103C | (rx << 9));
          out.push_back(bcd());
          emit(out, 0x103C | (ry << 9));
          out.push_back(bcd());
          emit(out, (k ? 0x8100 : 0xC100) | (rx << 9) | ry);
        } else {
          uint32_t rx = 2 + rnd(2), ry = 2 + rnd(2);
          for (uint32_t a : {rx, ry})
            for (int d = 1; d <= 2; ++d) {
              emit(out, 0x117C | (a << 9));  // move.b #v,-d(a)
              out.push_back(bcd());
              out.push_back(static_cast<uint16_t>(-d));
            }
          emit(out, (k ? 0x8100 : 0xC100) | (rx << 9) | 8 | ry);
        }
        emit(out, 0x023C);
        out.push_back(0x15);
        break;
      }
      case 12: {  // NEGX CLR NEG NOT TST
        static const uint32_t base_op[] = {0x4000, 0x4200, 0x4400, 0x4600, 0x4A00};
        Ea d = dst(s);
        emit(out, base_op[rnd(5)] | (sc << 6) | d.field, &d);
        break;
      }
      case 13:
      case 14: {  // shifts and rotates on a register
        bool ir = rnd(2);
        emit(out, 0xE000 | (rnd(8) << 9) | (rnd(2) << 8) | (sc << 6) | (ir << 5) | (rnd(4) << 3) | dn);
        break;
      }
      case 15: {  // shifts and rotates on memory
        // qemu 7.2 takes the arithmetic/logical choice of a memory shift from bit 3
        // (the register form's bit) rather than bit 9: generate AS and LS only with
        // modes on which the two agree. It also leaves V clear after a memory ASL,
        // so V is cleared after one. The single-instruction data covers the rest.
        int k = rnd(4);
        Ea d = mem(2);
        while (k < 2 && static_cast<int>((d.field >> 3) & 1) != k) d = mem(2);
        uint32_t left = rnd(2);
        emit(out, 0xE0C0 | (k << 9) | (left << 8) | d.field, &d);
        if (k == 0 && left) {
          emit(out, 0x023C);
          out.push_back(0x1D);
        }
        break;
      }
      case 16: {  // MULU MULS
        Ea a = src(2, base + 1, false);
        emit(out, (rnd(2) ? 0xC1C0 : 0xC0C0) | (dn << 9) | a.field, &a);
        break;
      }
      case 17: {  // DIVU DIVS by a non-zero immediate; N and Z are undefined on overflow
        uint16_t d = static_cast<uint16_t>(rng_());
        if (d == 0) d = 3;
        emit(out, (rnd(2) ? 0x81FC : 0x80FC) | (dn << 9));
        out.push_back(d);
        emit(out, 0x023C);
        out.push_back(0x13);
        break;
      }
      case 18: {  // BTST BCHG BCLR BSET, register or immediate bit number
        int k = rnd(4);
        Ea d = rnd(2) ? dreg() : mem(1);
        if (rnd(2)) {
          emit(out, 0x0100 | (dn << 9) | (k << 6) | d.field, &d);
        } else {
          Ea bit{0, {static_cast<uint16_t>(rnd(256))}};
          emit(out, 0x0800 | (k << 6) | d.field, &bit, &d);
        }
        break;
      }
      case 19: {  // Scc, TAS
        Ea d = dst(1);
        if (rnd(4) == 0) emit(out, 0x4AC0 | d.field, &d);
        else emit(out, 0x50C0 | (rnd(16) << 8) | d.field, &d);
        break;
      }
      case 20: {  // SWAP EXT EXG
        switch (rnd(6)) {
          case 0: emit(out, 0x4840 | dn); break;
          case 1: emit(out, 0x4880 | dn); break;
          case 2: emit(out, 0x48C0 | dn); break;
          case 3: emit(out, 0xC140 | (dn << 9) | rnd(8)); break;
          case 4: emit(out, 0xC148 | ((4 + rnd(3)) << 9) | (4 + rnd(3))); break;
          default: emit(out, 0xC188 | (dn << 9) | (4 + rnd(3))); break;
        }
        break;
      }
      case 21: {  // MOVEM
        bool lng = rnd(2);
        uint32_t an = rnd(2);
        int k = rnd(3);
        if (rnd(2)) {  // registers to memory: any but A7 and the base
          uint32_t mask = rnd(0x10000) & ~(1u << 15) & ~(1u << (8 + an));
          if (k == 0) {  // predecrement: mask reversed
            uint32_t rev = 0;
            for (int i = 0; i < 16; ++i)
              if (mask & (1u << i)) rev |= 1u << (15 - i);
            emit(out, 0x48A0 | (lng ? 0x40 : 0) | an);
            out.push_back(static_cast<uint16_t>(rev));
          } else if (k == 1) {
            emit(out, 0x4890 | (lng ? 0x40 : 0) | an);
            out.push_back(static_cast<uint16_t>(mask));
          } else {
            emit(out, 0x48A8 | (lng ? 0x40 : 0) | an);
            out.push_back(static_cast<uint16_t>(mask));
            out.push_back(static_cast<uint16_t>(2 * rnd(0x200) - 0x200));
          }
        } else {  // memory to data registers and A4-A6
          uint32_t mask = rnd(0x10000) & 0x70FF;
          static const uint32_t modes[] = {0x4C98, 0x4C90, 0x4CA8};
          emit(out, modes[k] | (lng ? 0x40 : 0) | an);
          out.push_back(static_cast<uint16_t>(mask));
          if (k == 2) out.push_back(static_cast<uint16_t>(2 * rnd(0x200) - 0x200));
        }
        break;
      }
      case 22: {  // MOVEP
        emit(out, 0x0108 | (dn << 9) | ((4 + rnd(4)) << 6) | rnd(4));
        out.push_back(static_cast<uint16_t>(rnd(0x400) - 0x200));
        break;
      }
      case 23: {  // condition codes
        static const uint32_t ops[] = {0x44FC, 0x023C, 0x003C, 0x0A3C};
        emit(out, ops[rnd(4)]);
        out.push_back(static_cast<uint16_t>(rnd(32)));
        break;
      }
      case 24: {  // LEA into A4-A6
        Ea a;
        switch (rnd(4)) {
          case 0: a = {(5 << 3) | static_cast<int>(rnd(4)), {static_cast<uint16_t>(rng_())}}; break;
          case 1:
            a = {(6 << 3) | static_cast<int>(rnd(4)),
                 {static_cast<uint16_t>((rnd(15) << 12) | (rnd(2) << 11) | rnd(256))}};
            break;
          case 2: a = pcrel(4, base + 1); break;
          default: a = {(2 << 3) | static_cast<int>(rnd(4)), {}}; break;
        }
        emit(out, 0x41C0 | ((4 + rnd(3)) << 9) | a.field, &a);
        break;
      }
      case 25: {  // CMPM
        uint32_t ax = s == 1 ? 2 + rnd(2) : rnd(2), ay = s == 1 ? 2 + rnd(2) : rnd(2);
        emit(out, 0xB108 | (ax << 9) | (sc << 6) | ay);
        break;
      }
      case 26: {                 // CHK that passes: Dn made 0..0x3FFF, bound 0x3FFF; Z, V, C undefined
        emit(out, 0x0240 | dn);  // andi.w #$3fff,dn
        out.push_back(0x3FFF);
        emit(out, 0x41BC | (dn << 9));
        out.push_back(0x3FFF);
        emit(out, 0x023C);
        out.push_back(0x18);
        break;
      }
      case 27: {  // TRAPV with V clear, NOP
        emit(out, 0x023C);
        out.push_back(0x1D);
        emit(out, 0x4E76);
        emit(out, 0x4E71);
        break;
      }
      default: {  // a branch over the next instruction, or a subroutine call
        int k = rnd(4);
        if (k == 3) {
          // bra.s L2; L1: <insn>; rts; L2: bsr.s L1 (or jsr d16(pc))
          std::vector<uint16_t> body;
          one(body, base + 1);
          body.push_back(0x4E75);
          out.push_back(static_cast<uint16_t>(0x6000 | (2 * body.size())));
          out.insert(out.end(), body.begin(), body.end());
          int back = -2 * static_cast<int>(body.size()) - 2;
          if (rnd(2)) {
            out.push_back(static_cast<uint16_t>(0x6100 | (back & 0xFF)));
          } else {
            out.push_back(0x4EBA);
            out.push_back(static_cast<uint16_t>(back));
          }
          break;
        }
        std::vector<uint16_t> body;
        size_t blen = k == 0 ? 1 : 2;
        one(body, base + blen);
        uint32_t cc = rnd(16);
        if (k == 0) {
          if (cc == 1) cc = 0;
          out.push_back(static_cast<uint16_t>(0x6000 | (cc << 8) | (2 * body.size())));
        } else if (k == 1) {
          if (cc == 1) cc = 0;
          out.push_back(static_cast<uint16_t>(0x6000 | (cc << 8)));
          out.push_back(static_cast<uint16_t>(2 * body.size() + 2));
        } else {
          out.push_back(static_cast<uint16_t>(0x50C8 | (cc << 8) | dn));
          out.push_back(static_cast<uint16_t>(2 * body.size() + 2));
        }
        out.insert(out.end(), body.begin(), body.end());
        break;
      }
    }
  }
  void instruction() {
    std::vector<uint16_t> ins;
    one(ins, code_.size());
    code_.insert(code_.end(), ins.begin(), ins.end());
  }

  std::mt19937 rng_;
  std::vector<uint16_t> code_;
};

void fill_window(std::vector<uint8_t>& mem, uint32_t seed) {
  uint32_t x = seed;
  for (uint32_t a = kData; a < kData + kDataSize; a += 4) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    mem[a] = static_cast<uint8_t>(x >> 24);
    mem[a + 1] = static_cast<uint8_t>(x >> 16);
    mem[a + 2] = static_cast<uint8_t>(x >> 8);
    mem[a + 3] = static_cast<uint8_t>(x);
  }
}

void put32(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s += static_cast<char>(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) { return (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

struct Block {
  std::vector<uint16_t> code;
  uint32_t seed;
};

constexpr size_t kRecord = 68 + kDataSize;

// Runs the blocks on qemu, its input and output files in `dir`; returns one record per block
// (empty on failure).
std::vector<uint8_t> run_qemu(const std::vector<Block>& blocks, const test_support::TempDir& dir, std::string& error) {
  const std::string guest = std::string(OSTREL_TEST_BIN) + "/m68k_diff.elf";
  const std::string in_path = dir / "m68k_diff.in";
  const std::string out_path = dir / "m68k_diff.out";
  std::string input;
  for (const Block& b : blocks) {
    put32(input, static_cast<uint32_t>(b.code.size() * 2));
    put32(input, b.seed);
    for (uint16_t w : b.code) {
      input += static_cast<char>(w >> 8);
      input += static_cast<char>(w);
    }
  }
  put32(input, 0);
  put32(input, 0);
  FILE* f = std::fopen(in_path.c_str(), "wb");
  if (!f) {
    error = "cannot write " + in_path;
    return {};
  }
  std::fwrite(input.data(), 1, input.size(), f);
  std::fclose(f);
  std::string cmd = "qemu-m68k -cpu m68000 '" + guest + "' < '" + in_path + "' > '" + out_path + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) {
    error = "failed: " + cmd;
    return {};
  }
  std::vector<uint8_t> out;
  f = std::fopen(out_path.c_str(), "rb");
  if (!f) {
    error = "no output from qemu";
    return {};
  }
  std::vector<uint8_t> buf(1 << 16);
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) out.insert(out.end(), buf.begin(), buf.begin() + n);
  std::fclose(f);
  if (out.size() != kRecord * blocks.size()) {
    error = "short output from qemu";
    return {};
  }
  return out;
}

// Runs one block on the core and compares with qemu's record; "" when they agree.
std::string compare(m3::test::FlatBus& bus, const Block& blk, const uint8_t* q) {
  std::fill(bus.mem.begin() + kCode, bus.mem.begin() + kCode + 0x10000, 0);
  const auto& code = blk.code;
  for (size_t i = 0; i < code.size(); ++i) bus.poke16(kCode + 2 * static_cast<uint32_t>(i), code[i]);
  fill_window(bus.mem, blk.seed);
  m3::M68000 cpu(bus);
  m3::M68000::State s{};
  s.sr = 0x0000;
  s.usp = 0x3F0000;
  s.ssp = 0x3F8000;
  s.pc = kCode;
  cpu.set_state(s);
  const uint32_t end = kCode + 2 * static_cast<uint32_t>(code.size() - 1);
  int steps = 0;
  while (cpu.pc() != end && steps < 100000) {
    cpu.execute(1);
    ++steps;
  }
  std::string diff;
  char line[128];
  if (cpu.pc() != end) diff += " did not reach the end";
  for (int r = 0; r < 15; ++r) {
    uint32_t mine = r < 8 ? cpu.d(r) : cpu.a(r - 8);
    uint32_t theirs = get32(q + 4 * r);
    if (mine != theirs) {
      std::snprintf(line, sizeof line, " %c%d=%08x qemu %08x", r < 8 ? 'd' : 'a', r & 7, mine, theirs);
      diff += line;
    }
  }
  uint32_t ccr = cpu.sr() & 0x1F;
  uint32_t qccr = 0;
  for (int i = 0; i < 5; ++i) qccr |= (q[60 + i] ? 1u : 0u) << (4 - i);
  if (ccr != qccr) {
    std::snprintf(line, sizeof line, " ccr=%02x qemu %02x", ccr, qccr);
    diff += line;
  }
  int shown = 0;
  for (uint32_t i = 0; i < kDataSize; ++i) {
    if (bus.mem[kData + i] != q[68 + i] && shown++ < 4) {
      std::snprintf(line, sizeof line, " [%06x]=%02x qemu %02x", kData + i, bus.mem[kData + i], q[68 + i]);
      diff += line;
    }
  }
  return diff;
}

std::string words(const std::vector<uint16_t>& code, size_t from, size_t to) {
  std::string s;
  char w[8];
  for (size_t i = from; i < to && i < code.size(); ++i) {
    std::snprintf(w, sizeof w, "%04x ", code[i]);
    s += w;
  }
  return s;
}

TEST(M68000Qemu, RandomBlocksMatch) {
  const int nblocks = static_cast<int>(plat::env_int("M3_M68K_DIFF_BLOCKS", 1000));
  const int block_len = 60;

  Gen gen(12345);
  std::vector<Block> blocks;
  std::vector<std::vector<size_t>> starts;
  for (int b = 0; b < nblocks; ++b) {
    blocks.push_back({gen.block(block_len), 0x9E3779B9u * static_cast<uint32_t>(b + 1) | 1});
    starts.push_back(gen.starts);
  }
  std::string error;
  test_support::TempDir dir;
  std::vector<uint8_t> out = run_qemu(blocks, dir, error);
  ASSERT_FALSE(out.empty()) << error;

  m3::test::FlatBus bus;
  int failures = 0;
  for (int b = 0; b < nblocks && failures < 5; ++b) {
    std::string diff = compare(bus, blocks[b], out.data() + kRecord * b);
    if (diff.empty()) continue;
    ++failures;
    // Find the first instruction after which the two disagree: run every prefix.
    std::vector<Block> prefixes;
    const auto& st = starts[b];
    for (size_t k = 0; k < st.size(); ++k) {
      size_t end = k + 1 < st.size() ? st[k + 1] : blocks[b].code.size() - 1;
      Block p{std::vector<uint16_t>(blocks[b].code.begin(), blocks[b].code.begin() + end), blocks[b].seed};
      p.code.push_back(0x4E75);
      prefixes.push_back(std::move(p));
    }
    std::vector<uint8_t> pout = run_qemu(prefixes, dir, error);
    std::string where = "(prefix run failed)";
    for (size_t k = 0; k < prefixes.size() && !pout.empty(); ++k) {
      std::string d = compare(bus, prefixes[k], pout.data() + kRecord * k);
      if (!d.empty()) {
        size_t e = k + 1 < st.size() ? st[k + 1] : blocks[b].code.size() - 1;
        where = "first after instruction " + std::to_string(k) + ": " + words(blocks[b].code, st[k], e) + "->" + d +
                "\n  before it: " + words(blocks[b].code, k ? st[k - 1] : 0, st[k]);
        break;
      }
    }
    ADD_FAILURE() << "block " << b << ":" << diff << "\n  " << where;
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
