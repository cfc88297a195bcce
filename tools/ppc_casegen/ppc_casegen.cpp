// Writes differential test cases for the PowerPC interpreter as assembly for the harness that
// runs them under qemu-ppc: one CASE macro line per case (1-4 instruction words, the seed of
// its initial state, the scratch register the harness may use, and fixups that point base
// registers into the data buffer or branch registers at labels).
// Usage: ppc_casegen SEED COUNT OUT.S
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "case_state.h"
#include "plat/open_file.h"

namespace {

uint32_t g_x = 1;
uint32_t rnd() { return case_rand(&g_x); }
uint32_t rnd(uint32_t n) { return rnd() % n; }

struct Gen {
  uint32_t id;
  std::vector<std::string> words;
  std::vector<std::pair<uint32_t, std::string>> fix;
  uint32_t used = 0;     // every GPR a word names
  uint32_t pinned = 0;   // GPRs holding fixed-up addresses: never written
  uint32_t written = 0;  // GPRs written so far
  bool ok = true;
  bool xer_written = false;  // a mtxer ran: XER[BC] is no longer the fixed-up count
  uint32_t f_written = 0;    // FPRs written so far
  uint32_t nw = 0;       // words planned for the case
};

std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08x", v);
  return b;
}
void word(Gen& g, uint32_t w) { g.words.push_back(hex(w)); }
void fixup(Gen& g, uint32_t index, uint32_t v) { g.fix.emplace_back(index, hex(v)); }

// A register for reading.
uint32_t src(Gen& g) {
  uint32_t r = rnd(32);
  g.used |= 1u << r;
  return r;
}
// A register for writing (never a pinned one).
uint32_t dst(Gen& g) {
  for (int i = 0; i < 64; ++i) {
    uint32_t r = rnd(32);
    if (!(g.pinned >> r & 1)) {
      g.used |= 1u << r;
      g.written |= 1u << r;
      return r;
    }
  }
  g.ok = false;
  return 0;
}
// A base register: nonzero, not yet written or pinned; pinned to value v.
uint32_t pin(Gen& g, uint32_t v, uint32_t avoid = 0) {
  for (int i = 0; i < 64; ++i) {
    uint32_t r = 1 + rnd(31);
    uint32_t m = 1u << r;
    if (!((g.pinned | g.written | avoid) & m)) {
      g.pinned |= m;
      g.used |= m;
      fixup(g, r, v);
      return r;
    }
  }
  g.ok = false;
  return 1;
}

uint32_t D(uint32_t op, uint32_t d, uint32_t a, uint32_t imm) { return op << 26 | d << 21 | a << 16 | (imm & 0xFFFF); }
uint32_t X(uint32_t d, uint32_t a, uint32_t b, uint32_t xo, uint32_t rc = 0) {
  return 31u << 26 | d << 21 | a << 16 | b << 11 | xo << 1 | rc;
}
uint32_t imm16() {
  static const uint32_t e[] = {0, 1, 0xFFFF, 0x8000, 0x7FFF, 0xFFFE, 2, 31, 32};
  return rnd(3) == 0 ? e[rnd(9)] : rnd(0x10000);
}

// --- integer ---
void gen_int_d(Gen& g) {
  static const uint32_t ops[] = {7, 8, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29};
  uint32_t op = ops[rnd(14)];
  if (op == 10 || op == 11) return word(g, D(op, rnd(8) << 2, src(g), imm16()));
  if (op >= 24) {  // logical immediates: rS, rA
    uint32_t s = src(g);
    return word(g, D(op, s, dst(g), imm16()));
  }
  uint32_t a = src(g);
  word(g, D(op, dst(g), a, imm16()));
}
void gen_rotate(Gen& g) {
  static const uint32_t ops[] = {20, 21, 23};
  uint32_t op = ops[rnd(3)];
  uint32_t s = src(g), b = op == 23 ? src(g) : rnd(32);
  if (op == 20) s = src(g);
  uint32_t a = dst(g);
  if (op == 20) g.used |= 1u << a;
  word(g, op << 26 | s << 21 | a << 16 | b << 11 | rnd(32) << 6 | rnd(32) << 1 | rnd(2));
}
void gen_int_x(Gen& g, bool last) {
  // Arithmetic with OE forms, then the logic/shift family (rS in the rD field).
  static const uint32_t arith[] = {8, 10, 40, 104, 136, 138, 200, 202, 232, 234, 266, 11, 75, 235};
  static const uint32_t logic[] = {24, 26, 28, 60, 124, 284, 316, 412, 444, 476, 536, 792, 824, 922, 954};
  uint32_t k = rnd(last ? 4 : 3);
  if (k == 0) {
    uint32_t xo = arith[rnd(14)];
    uint32_t oe = (xo != 11 && xo != 75 && rnd(2)) ? 512 : 0;
    uint32_t a = src(g), b = (xo == 104 || (xo >= 200 && xo <= 234)) ? 0 : src(g);
    word(g, X(dst(g), a, b, xo | oe, rnd(2)));
  } else if (k == 1) {
    uint32_t xo = logic[rnd(15)];
    uint32_t s = src(g), b = xo == 824 ? rnd(32) : (xo == 26 || xo == 922 || xo == 954) ? 0 : src(g);
    word(g, X(s, dst(g), b, xo, rnd(2)));
  } else if (k == 2) {
    static const uint32_t cmps[] = {0, 32};
    uint32_t a = src(g), b = src(g);
    word(g, X(rnd(8) << 2, a, b, cmps[rnd(2)]));
  } else {  // divides: last word only (their undefined results are excluded)
    static const uint32_t divs[] = {459, 491};
    uint32_t a = src(g), b = src(g);
    if (rnd(3) == 0 && !(g.pinned >> b & 1)) fixup(g, b, rnd(2) ? 0 : 0xFFFFFFFF);
    if (rnd(6) == 0 && !(g.pinned >> a & 1) && a != b) fixup(g, a, 0x80000000);
    word(g, X(dst(g), a, b, divs[rnd(2)] | (rnd(2) ? 512 : 0), rnd(2)));
  }
}
// --- CR, XER, LR, CTR ---
void gen_cr(Gen& g) {
  static const uint32_t crl[] = {33, 129, 193, 225, 257, 289, 417, 449};
  switch (rnd(8)) {
    case 0: return word(g, 19u << 26 | rnd(8) << 23 | rnd(8) << 18);  // mcrf
    case 1: case 2: return word(g, 19u << 26 | rnd(32) << 21 | rnd(32) << 16 | rnd(32) << 11 | crl[rnd(8)] << 1);
    case 3: return word(g, X(dst(g), 0, 0, 19));                                // mfcr
    case 4: return word(g, 31u << 26 | src(g) << 21 | rnd(256) << 12 | 144 << 1);  // mtcrf
    case 5: return word(g, X(rnd(8) << 2, 0, 0, 512));                           // mcrxr
    case 6: {  // mfspr XER/LR/CTR
      static const uint32_t sprs[] = {1, 8, 9};
      uint32_t n = sprs[rnd(3)];
      return word(g, X(dst(g), n & 31, n >> 5, 339));
    }
    default: {  // mtspr XER/LR/CTR; XER takes only its defined bits
      static const uint32_t sprs[] = {1, 8, 9};
      uint32_t n = sprs[rnd(3)], s = src(g);
      if (n == 1) {
        if (g.written >> s & 1 || g.pinned >> s & 1) { g.ok = false; return; }
        g.xer_written = true;
        fixup(g, s, rnd() & 0xE000007F);
        g.pinned |= 1u << s;
      }
      return word(g, X(s, n & 31, n >> 5, 467));
    }
  }
}
// --- branches: forward only, landing inside the case or at its end ---
uint32_t gen_bo() {
  static const uint32_t bos[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  return bos[rnd(21)];
}
void gen_branch(Gen& g, uint32_t pos) {
  uint32_t room = g.nw - pos;  // words from this one to the end label
  uint32_t disp = 4 * (1 + rnd(room));
  uint32_t lk = rnd(4) == 0;
  uint32_t k = rnd(4);
  if (k == 0) return word(g, 18u << 26 | disp | lk);
  if (k == 1 && pos == 0) {  // ba / bla to a label
    g.words.push_back("0x48000002+" + std::string(lk ? "1+" : "") + "c" + std::to_string(g.id) + "+" +
                      std::to_string(disp));
    return;
  }
  word(g, 16u << 26 | gen_bo() << 21 | rnd(32) << 16 | disp | lk);
}
// bclr / bcctr as the first of two words, aimed past the second.
void gen_branch_reg(Gen& g) {
  uint32_t lk = rnd(3) == 0;
  std::string target = "c";
  target += std::to_string(g.id);
  target += "+8";
  if (rnd(2)) {
    std::string lr = target;
    if (rnd(2)) lr += "+1";
    g.fix.emplace_back(CASE_W_LR, lr);
    word(g, 19u << 26 | gen_bo() << 21 | rnd(32) << 16 | 16 << 1 | lk);
  } else {
    std::string ctr = target;
    if (rnd(2)) ctr += "+2";
    g.fix.emplace_back(CASE_W_CTR, ctr);
    word(g, 19u << 26 | (gen_bo() | 4) << 21 | rnd(32) << 16 | 528 << 1 | lk);
  }
  uint32_t r = dst(g);
  word(g, D(14, r, r == 0 ? 0 : r, 1));
}
// --- integer loads and stores ---
void gen_mem(Gen& g) {
  struct M { uint32_t op; uint32_t size; bool load, update, x; };
  static const M ms[] = {
      {32, 4, true, false, false}, {33, 4, true, true, false}, {34, 1, true, false, false},
      {35, 1, true, true, false}, {36, 4, false, false, false}, {37, 4, false, true, false},
      {38, 1, false, false, false}, {39, 1, false, true, false}, {40, 2, true, false, false},
      {41, 2, true, true, false}, {42, 2, true, false, false}, {43, 2, true, true, false},
      {44, 2, false, false, false}, {45, 2, false, true, false},
      {23, 4, true, false, true}, {55, 4, true, true, true}, {87, 1, true, false, true},
      {119, 1, true, true, true}, {279, 2, true, false, true}, {311, 2, true, true, true},
      {343, 2, true, false, true}, {375, 2, true, true, true}, {534, 4, true, false, true},
      {790, 2, true, false, true}, {151, 4, false, false, true}, {183, 4, false, true, true},
      {215, 1, false, false, true}, {247, 1, false, true, true}, {407, 2, false, false, true},
      {439, 2, false, true, true}, {662, 4, false, false, true}, {918, 2, false, false, true}};
  const M& m = ms[rnd(sizeof ms / sizeof ms[0])];
  uint32_t off = rnd(CASE_BUF_BYTES - m.size + 1);
  uint32_t ea = CASE_BUF_ADDR + off;
  uint32_t rd = m.load ? dst(g) : src(g);
  uint32_t avoid = 1u << rd;
  if (!m.x) {
    int32_t d = int32_t(rnd(129)) - 64;
    uint32_t a = pin(g, ea - uint32_t(d), avoid);
    return word(g, D(m.op, rd, a, uint32_t(d)));
  }
  if (!m.update && rnd(4) == 0) {  // rA = 0: the index register is the address
    uint32_t b = pin(g, ea, avoid);
    return word(g, X(rd, 0, b, m.op));
  }
  int32_t i = int32_t(rnd(33)) - 16;
  uint32_t a = pin(g, ea - uint32_t(i), avoid);
  uint32_t b = pin(g, uint32_t(i), avoid);
  word(g, X(rd, a, b, m.op));
}
// lmw/stmw, strings, the reservation pair, dcbz and the no-effect cache instructions.
void gen_mem_special(Gen& g) {
  switch (rnd(8)) {
    case 0: case 1: {  // lmw / stmw, word-aligned, at most 16 registers
      bool load = rnd(2);
      uint32_t rd = 16 + rnd(16), n = 32 - rd;
      uint32_t range = uint32_t(0xFFFFFFFFull << rd);
      if (load && (g.pinned & range)) { g.ok = false; return; }
      uint32_t off = 4 * rnd((CASE_BUF_BYTES - 4 * n) / 4 + 1);
      int32_t d = 4 * (int32_t(rnd(9)) - 4);
      uint32_t a = pin(g, CASE_BUF_ADDR + off - uint32_t(d), range);
      g.used |= range;
      if (load) g.written |= range;
      return word(g, D(load ? 46 : 47, rd, a, uint32_t(d)));
    }
    case 2: case 3: {  // lswi / lswx / stswi / stswx
      bool load = rnd(2), imm = rnd(2);
      uint32_t nb = imm ? 1 + rnd(32) : rnd(33);
      uint32_t rd = rnd(32), regs = (nb + 3) / 4, range = 0;
      for (uint32_t i = 0; i < regs; ++i) range |= 1u << ((rd + i) & 31);
      if (load && (g.pinned & range)) { g.ok = false; return; }
      g.used |= range;
      if (load) g.written |= range;
      uint32_t ea = CASE_BUF_ADDR + rnd(CASE_BUF_BYTES - nb + 1);
      if (imm) {
        uint32_t a = pin(g, ea, range);
        return word(g, X(rd, a, nb & 31, load ? 597 : 725));
      }
      if (g.xer_written) { g.ok = false; return; }
      fixup(g, CASE_W_XER, (rnd() & 0xE0000000u) | nb);
      g.xer_written = true;  // one XER fixup per case
      int32_t i = int32_t(rnd(17)) - 8;
      uint32_t a = pin(g, ea - uint32_t(i), range);
      uint32_t b = pin(g, uint32_t(i), range);
      return word(g, X(rd, a, b, load ? 533 : 661));
    }
    case 4: {  // lwarx then stwcx. to the same word, or a lone stwcx. (fails)
      uint32_t ea = CASE_BUF_ADDR + 4 * rnd(CASE_BUF_BYTES / 4);
      uint32_t b = pin(g, ea);
      if (g.nw - uint32_t(g.words.size()) >= 2 && rnd(3)) {
        word(g, X(dst(g), 0, b, 20));
      }
      return word(g, X(src(g), 0, b, 150, 1));
    }
    case 5: {  // dcbz
      uint32_t b = pin(g, CASE_BUF_ADDR + rnd(CASE_BUF_BYTES));
      return word(g, X(0, 0, b, 1014));
    }
    default: {  // dcbst, dcbf, dcbtst, dcbt, icbi, sync, eieio, isync
      static const uint32_t xos[] = {54, 86, 246, 278, 982, 598, 854};
      uint32_t k = rnd(8);
      if (k == 7) return word(g, 19u << 26 | 150 << 1);
      if (k >= 5) return word(g, X(0, 0, 0, xos[k]));
      uint32_t b = pin(g, CASE_BUF_ADDR + rnd(CASE_BUF_BYTES));
      return word(g, X(0, 0, b, xos[k]));
    }
  }
}
// --- floating point ---
// Single-precision loads and stores may hit the exclusions, so they end a case.
void gen_fp_mem(Gen& g, bool last) {
  struct M { uint32_t op; uint32_t size; bool load, update, x; };
  static const M ms[] = {{48, 4, true, false, false}, {49, 4, true, true, false}, {50, 8, true, false, false},
                         {51, 8, true, true, false}, {52, 4, false, false, false}, {53, 4, false, true, false},
                         {54, 8, false, false, false}, {55, 8, false, true, false}, {535, 4, true, false, true},
                         {567, 4, true, true, true}, {599, 8, true, false, true}, {631, 8, true, true, true},
                         {663, 4, false, false, true}, {695, 4, false, true, true}, {727, 8, false, false, true},
                         {759, 8, false, true, true}, {983, 4, false, false, true}};
  const M* mp;
  do mp = &ms[rnd(sizeof ms / sizeof ms[0])];
  while (!last && mp->size == 4 && mp->op != 983);
  const M& m = *mp;
  uint32_t off = m.size * rnd(CASE_BUF_BYTES / m.size);
  uint32_t ea = CASE_BUF_ADDR + off, fr = rnd(32);
  if (m.load) g.f_written |= 1u << fr;
  if (!m.x) {
    int32_t d = int32_t(m.size) * (int32_t(rnd(9)) - 4);
    uint32_t a = pin(g, ea - uint32_t(d));
    return word(g, D(m.op, fr, a, uint32_t(d)));
  }
  int32_t i = int32_t(m.size) * (int32_t(rnd(9)) - 4);
  uint32_t a = pin(g, ea - uint32_t(i));
  uint32_t b = pin(g, uint32_t(i));
  word(g, X(fr, a, b, m.op));
}
// FP moves and selects: exact bit operations, usable anywhere in a case (no FPSCR bit
// changes before the last word, so CR1 from Rc = 1 is the same on both sides).
void gen_fp_move(Gen& g) {
  static const uint32_t xos[] = {40, 72, 136, 264};
  uint32_t d = rnd(32), rc = rnd(2);
  g.f_written |= 1u << d;
  if (rnd(5) == 0) return word(g, 63u << 26 | d << 21 | rnd(32) << 16 | rnd(32) << 11 | rnd(32) << 6 | 23 << 1 | rc);
  word(g, 63u << 26 | d << 21 | rnd(32) << 11 | xos[rnd(4)] << 1 | rc);
}
// FP arithmetic, conversions and FPSCR instructions: the last word of a case, so that the
// FPSCR before it is the initial one on both sides.
void gen_fp(Gen& g) {
  static const uint32_t a59[] = {18, 20, 21, 25, 28, 29, 30, 31};
  static const uint32_t a63[] = {18, 20, 21, 23, 25, 26, 28, 29, 30, 31};
  uint32_t d = rnd(32), a = rnd(32), b = rnd(32), c = rnd(32);
  uint32_t rc = rnd(2);
  // Fields an A form does not use are zero (qemu rejects the word otherwise).
  auto aform = [&](uint32_t op, uint32_t xo) {
    uint32_t fa = a, fb = b, fc = c;
    if (xo == 18 || xo == 20 || xo == 21) fc = 0;
    if (xo == 25) fb = 0;
    if (xo == 22 || xo == 24 || xo == 26) fa = fc = 0;
    return op << 26 | d << 21 | fa << 16 | fb << 11 | fc << 6 | xo << 1 | rc;
  };
  // mtfsf's source must still hold its fixed-up low word; otherwise mtfsfi.
  static const uint8_t kinds[] = {0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 5, 6, 6, 6, 6};
  uint32_t kind = kinds[rnd(sizeof kinds)];
  if (kind == 6 && (g.f_written >> b & 1)) kind = 4;
  switch (kind) {
    case 0: return word(g, aform(59, a59[rnd(8)]));
    case 1: return word(g, aform(63, a63[rnd(10)]));
    case 2: {
      static const uint32_t xs[] = {0, 32, 12, 14, 15};
      uint32_t xo = xs[rnd(5)];
      if (xo == 0 || xo == 32) return word(g, 63u << 26 | rnd(8) << 23 | a << 16 | b << 11 | xo << 1);
      return word(g, 63u << 26 | d << 21 | b << 11 | xo << 1 | rc);
    }
    case 3: {  // mtfsb0 / mtfsb1 on bits other than the enables and NI
      uint32_t bit;
      do bit = rnd(32); while (bit >= 24 && bit <= 29);
      return word(g, 63u << 26 | bit << 21 | (rnd(2) ? 38 : 70) << 1 | rc);
    }
    case 4: {  // mtfsfi (enables and NI stay clear)
      uint32_t f = rnd(8), imm = rnd(16);
      if (f == 6) imm = 0;
      if (f == 7) imm &= 3;
      return word(g, 63u << 26 | f << 23 | imm << 12 | 134 << 1 | rc);
    }
    case 5:  // mcrfs, mffs
      if (rnd(2)) return word(g, 63u << 26 | rnd(8) << 23 | rnd(8) << 18 | 64 << 1);
      return word(g, 63u << 26 | d << 21 | 583 << 1 | rc);
    default: {  // mtfsf with the enable and NI bits of the source cleared
      fixup(g, CASE_W_F + 2 * b + 1, rnd() & ~0xFCu);
      return word(g, 63u << 26 | rnd(256) << 17 | b << 11 | 711 << 1 | rc);
    }
  }
}

// One word at position pos; last words may come from the families with exclusions.
void gen_word(Gen& g, uint32_t pos) {
  bool last = pos + 1 == g.nw;
  uint32_t k = rnd(100);
  if (k < 22) return gen_int_d(g);
  if (k < 30) return gen_rotate(g);
  if (k < 44) return gen_int_x(g, last);
  if (k < 50) return gen_cr(g);
  if (k < 56) return gen_branch(g, pos);
  if (k < 70) return gen_mem(g);
  if (k < 76) return gen_mem_special(g);
  if (k < 82) return gen_fp_mem(g, last);
  if (!last) return gen_fp_move(g);
  gen_fp(g);
}

bool make_case(Gen& g) {
  uint32_t k = rnd(10);
  if (k == 0) {
    g.nw = 2;
    gen_branch_reg(g);
  } else {
    g.nw = k < 5 ? 1 : 2 + rnd(3);
    for (uint32_t p = 0; p < g.nw && g.ok; ++p) gen_word(g, p);
  }
  return g.ok && g.words.size() == g.nw && g.fix.size() <= CASE_MAX_FIX;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: ppc_casegen SEED COUNT OUT.S\n");
    return 2;
  }
  uint32_t seed = uint32_t(std::strtoul(argv[1], nullptr, 0));
  uint32_t count = uint32_t(std::strtoul(argv[2], nullptr, 0));
  g_x = seed * 747796405u + 2891336453u;
  if (!g_x) g_x = 1;
  std::string tmp = std::string(argv[3]) + ".tmp";
  FILE* f = plat::open_file(tmp, "w");
  if (!f) {
    std::fprintf(stderr, "ppc_casegen: cannot write %s\n", tmp.c_str());
    return 1;
  }
  std::fprintf(f, "# %u cases from seed %u\n\t.include \"harness_macros.inc\"\n\t.text\n\t.globl run_cases\nrun_cases:\n",
               count, seed);
  for (uint32_t i = 0; i < count;) {
    Gen g;
    g.id = i;
    if (!make_case(g)) continue;
    // The scratch register: one the case never names.
    std::vector<uint32_t> free_regs;
    for (uint32_t r = 2; r < 32; ++r)
      if (!(g.used >> r & 1)) free_regs.push_back(r);
    if (free_regs.empty()) continue;
    uint32_t rs = free_regs[rnd(uint32_t(free_regs.size()))];
    std::fprintf(f, "\tCASE %u,%u,%u,%u", i, rnd(), rs, g.nw);
    for (uint32_t w = 0; w < 4; ++w) std::fprintf(f, ",%s", w < g.words.size() ? g.words[w].c_str() : "0");
    std::fprintf(f, ",%u", uint32_t(g.fix.size()));
    for (auto& [idx, v] : g.fix) std::fprintf(f, ",%u,%s", idx, v.c_str());
    std::fprintf(f, "\n");
    ++i;
  }
  std::fprintf(f, "\tbl harness_end\n");
  if (std::fclose(f) != 0 || std::rename(tmp.c_str(), argv[3]) != 0) {
    std::fprintf(stderr, "ppc_casegen: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
