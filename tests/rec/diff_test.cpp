// Random accepted blocks on random states, compiled (by libtcc, the system's C compiler or the
// direct x86-64 tier) and interpreted from the same start: identical registers, memory, device
// writes and exit protocol (n, io, redo).
// M3_REC_DIFF_BLOCKS sets the number of blocks (default 100000), M3_REC_DIFF_SEED the seed.
// Then whole programs of such blocks joined by branches, calls, returns and computed branches,
// run by a processor with the recompiler beside one without, slice by slice with interrupts
// and the decrementer arriving mid-chain (M3_REC_CHAIN_PROGRAMS programs, default 40).
#include <gtest/gtest.h>

// g++ 12 reports a false -Wrestrict inside std::string concatenation.
#pragma GCC diagnostic ignored "-Wrestrict"

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include "plat/env.h"
#include "ppc/disasm.h"
#include "rec_test_util.h"
#include "support/ppc_machine.h"
#include "support/temp_dir.h"

using namespace rectest;

namespace {

constexpr uint32_t kCodeBase = 0x00050000;  // unmapped: code is given to both sides as words

const uint32_t kOp19[] = {0, 33, 129, 150, 193, 225, 257, 289, 417, 449};
const uint32_t kOp31[] = {0,   4,   8,   10,  11,  19,  23,  24,  26,  28,  32,   40,   54,  55,  60,  75,  83,
                          86,  87,  104, 119, 124, 136, 138, 144, 151, 183, 200,  202,  215, 232, 234, 235, 246,
                          247, 266, 278, 279, 284, 306, 311, 316, 339, 343, 370,  371,  375, 407, 412, 439, 444,
                          459, 467, 470, 476, 491, 512, 520, 522, 534, 535, 536,  552,  566, 567, 595, 598, 599,
                          616, 631, 648, 650, 659, 662, 663, 695, 712, 714, 727,  744,  746, 747, 759, 778, 790,
                          792, 824, 854, 918, 922, 954, 971, 978, 982, 983, 1003, 1010, 1014};
const uint32_t kOp59[] = {18, 20, 21, 22, 24, 25, 28, 29, 30, 31};
const uint32_t kOp63a[] = {18, 20, 21, 22, 23, 25, 26, 28, 29, 30, 31};
const uint32_t kOp63x[] = {0, 12, 14, 15, 32, 38, 40, 64, 70, 72, 134, 136, 264, 583, 711};
const uint32_t kPrimary[] = {3,  7,  8,  10, 11, 12, 13, 14, 15, 20, 21, 23, 24, 25, 26, 27, 28, 29,
                             31, 31, 31, 31, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44,
                             45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 59, 59, 63, 63, 63};
const uint32_t kSprRead[] = {1, 8, 9, 18, 19, 22, 25, 26, 27, 268, 269, 272, 273, 274, 275, 282, 287, 1008, 1009, 1010};
const uint32_t kSprWrite[] = {1, 8, 9, 18, 19, 26, 27, 272, 273, 274, 275, 1008, 1009};

template <class T, size_t N>
T pick(std::mt19937& g, const T (&a)[N]) {
  return a[g() % N];
}

bool is_update_load(uint32_t w) {
  uint32_t op = w >> 26, x = w >> 1 & 0x3FF;
  return op == 33 || op == 35 || op == 41 || op == 43 || (op == 31 && (x == 55 || x == 119 || x == 311 || x == 375));
}
bool is_update(uint32_t w) {
  uint32_t op = w >> 26, x = w >> 1 & 0x3FF;
  if (op >= 32 && op <= 55 && op != 46 && op != 47) return op & 1;
  return op == 31 && (x == 55 || x == 119 || x == 311 || x == 375 || x == 183 || x == 247 || x == 439 || x == 567 ||
                      x == 631 || x == 695 || x == 759);
}

// One random word the recompiler accepts (architecturally invalid forms left out).
uint32_t random_word(std::mt19937& g) {
  for (;;) {
    uint32_t op = pick(g, kPrimary);
    uint32_t w = op << 26 | (g() & 0x03FFFFFF);
    if (op == 19) w = (w & ~0x7FEu) | pick(g, kOp19) << 1;
    if (op == 31) {
      uint32_t x = pick(g, kOp31);
      w = (w & ~0x7FEu) | x << 1;
      if (x == 339 || x == 467) {
        uint32_t spr = x == 339 ? pick(g, kSprRead) : pick(g, kSprWrite);
        w = (w & ~0x001FF800u) | (spr & 31) << 16 | (spr >> 5) << 11;
      }
    }
    if (op == 59) w = (w & ~0x3Eu) | pick(g, kOp59) << 1;
    if (op == 63) {
      if (g() & 1) w = (w & ~0x3Eu) | pick(g, kOp63a) << 1;
      else w = (w & ~0x7FEu) | pick(g, kOp63x) << 1;
    }
    // Memory instructions mostly use a base register that holds an address (r1-r6).
    bool mem =
        (op >= 32 && op <= 55) || (op == 31 && ((w >> 1 & 0x3FF) >= 20) &&
                                   ((w >> 1 & 0x3FF) % 4 == 3 || (w >> 1 & 0x3FF) == 1014 || (w >> 1 & 0x3FF) == 534 ||
                                    (w >> 1 & 0x3FF) == 790 || (w >> 1 & 0x3FF) == 662 || (w >> 1 & 0x3FF) == 918));
    if (mem && (g() % 4)) w = (w & ~0x001F0000u) | (1 + g() % 6) << 16;
    if (mem && op < 56 && (g() % 2)) w = (w & ~0xFFFFu) | (((g() % 512) - 256) & 0xFFFF);
    uint32_t d = w >> 21 & 31, a = w >> 16 & 31;
    if (is_update(w) && a == 0) continue;
    if (is_update_load(w) && a == d) continue;
    if (op == 46 && a >= d) continue;
    if (op == 46 || op == 47) w = (w & ~0x03E00000u) | (20 + g() % 12) << 21;  // short runs
    if (!rec::classify_insn(w, 0) || rec::ends_block(w)) continue;
    return w;
  }
}

uint32_t random_branch(std::mt19937& g, uint32_t at) {
  static const uint32_t kBo[] = {4, 12, 20, 0, 2, 8, 10, 16, 18};
  uint32_t bo = pick(g, kBo);
  uint32_t bi = g() % 32, lk = g() & 1;
  switch (g() % 4) {
    case 0: return 0x48000000u | (((g() % 4096) * 4 - 8192) & 0x03FFFFFCu) | lk;  // b, relative
    case 1: return 16u << 26 | bo << 21 | bi << 16 | (((g() % 1024) * 4 - 2048) & 0xFFFC) | lk;
    case 2: return 19u << 26 | bo << 21 | bi << 16 | 16 << 1 | lk;
    default: return 19u << 26 | (bo | 4) << 21 | bi << 16 | 528 << 1 | lk;
  }
  (void)at;
}

// One NaN pattern per state (quiet or signalling): which of two NaN operands wins is left to
// the host compiler's operand order in the interpreter, so two different NaNs never meet.
double random_double(std::mt19937& g, uint64_t nan) {
  static const uint64_t special[] = {0,
                                     0x8000000000000000ull,
                                     0x7FF0000000000000ull,
                                     0xFFF0000000000000ull,
                                     0x0000000000000001ull,
                                     0x800FFFFFFFFFFFFFull,
                                     0x3FF0000000000000ull,
                                     0xBFF8000000000000ull,
                                     0x41DFFFFFFFC00000ull};
  double d;
  uint64_t u;
  switch (g() % 7) {
    case 0:
      u = special[g() % 9];
      std::memcpy(&d, &u, 8);
      return d;
    case 1: return double(float(int32_t(g()) / 65536.0));
    case 2: return double(int32_t(g())) / 7.0;
    case 3:
      u = uint64_t(g()) << 32 | g();
      if ((u >> 52 & 0x7FF) == 0x7FF) u &= ~(1ull << 60);
      std::memcpy(&d, &u, 8);
      return d;
    case 4: std::memcpy(&d, &nan, 8); return d;
    default: return double(float((int32_t(g() % 2001) - 1000) / 8.0));
  }
}

uint32_t random_gpr(std::mt19937& g, int k) {
  if (k >= 1 && k <= 6 && g() % 8) {
    switch (g() % 8) {
      case 0: return 0x80000000u + (g() % 0x20000);  // device space
      case 1: return 0x0004FF00u + (g() % 0x100);    // read-only page end
      case 2: return 0x0000FFF0u + (g() % 0x20);     // RAM page end
      default: return 0x1000u + (g() % 0x3E000);     // RAM
    }
  }
  switch (g() % 6) {
    case 0: return 0;
    case 1: return 0xFFFFFFFFu;
    case 2: return 0x80000000u;
    case 3: return g() % 64;
    default: return g();
  }
}

void random_state(std::mt19937& g, ppc::State& s) {
  std::memset(&s, 0, sizeof s);
  for (int k = 0; k < 32; ++k) s.r[k] = random_gpr(g, k);
  uint64_t nan = g() & 1 ? 0x7FF8000000000000ull : 0x7FF4000000000001ull;
  for (int k = 0; k < 32; ++k) s.f[k].d = random_double(g, nan);
  s.lr = g();
  s.ctr = g() % 4 ? g() % 4 : g();
  s.cr = g();
  s.msr = g() % 8 ? 0x2000 : 0;
  s.fpscr = g() & 0xFFF7FFFF;
  s.so = g() & 1;
  s.ov = g() & 1;
  s.ca = g() & 1;
  s.bc = g() & 0x7F;
  s.srr0 = 0x12345678;
  s.srr1 = g();
  for (auto& x : s.sprg) x = g();
  s.dar = g();
  s.dsisr = g();
  s.dec = g();
  s.sdr1 = g();
  s.ear = g();
  s.tb = uint64_t(g()) << 32 | g();
  s.hid0 = g();
  s.hid1 = g();
  s.iabr = g();
  s.pvr = 0x00060103;
  for (auto& x : s.sr) x = g();
}

// Effective address and size of a memory instruction (size 0: not a memory access).
struct Access {
  uint32_t ea = 0, size = 0;
  bool store = false, special = false;  // special: lmw, stmw, dcbz (no slow path)
};

Access access_of(const ppc::State& s, uint32_t w) {
  Access a;
  uint32_t op = w >> 26, ra = w >> 16 & 31, rb = w >> 11 & 31, rd = w >> 21 & 31;
  uint32_t base = ra ? s.r[ra] : 0;
  uint32_t disp = uint32_t(int32_t(int16_t(w & 0xFFFF)));
  if (op >= 32 && op <= 55) {
    bool upd = op & 1 && op != 47 && op != 46;
    a.ea = (upd ? s.r[ra] : base) + disp;
    static const uint8_t sizes[] = {4, 4, 1, 1, 4, 4, 1, 1, 2, 2, 2, 2, 2, 2, 0, 0, 4, 4, 8, 8, 4, 4, 8, 8};
    a.size = sizes[op - 32];
    a.store = op == 36 || op == 37 || op == 38 || op == 39 || op == 44 || op == 45 || op == 47 || op >= 52;
    if (op == 46 || op == 47) {
      a.special = true;
      a.size = 4 * (32 - rd);
    }
    return a;
  }
  if (op != 31) return a;
  uint32_t x = w >> 1 & 0x3FF;
  bool upd = x == 55 || x == 119 || x == 311 || x == 375 || x == 183 || x == 247 || x == 439 || x == 567 || x == 631 ||
             x == 695 || x == 759;
  a.ea = (upd ? s.r[ra] : base) + s.r[rb];
  switch (x) {
    case 23:
    case 55:
    case 534:
    case 535:
    case 567: a.size = 4; break;
    case 87:
    case 119: a.size = 1; break;
    case 279:
    case 311:
    case 343:
    case 375:
    case 790: a.size = 2; break;
    case 599:
    case 631: a.size = 8; break;
    case 151:
    case 183:
    case 662:
    case 663:
    case 695:
    case 983:
      a.size = 4;
      a.store = true;
      break;
    case 215:
    case 247:
      a.size = 1;
      a.store = true;
      break;
    case 407:
    case 439:
    case 918:
      a.size = 2;
      a.store = true;
      break;
    case 727:
    case 759:
      a.size = 8;
      a.store = true;
      break;
    case 1014:
      a.size = 32;
      a.store = true;
      a.special = true;
      a.ea &= ~31u;
      break;
    default: break;
  }
  return a;
}

bool is_fp(uint32_t w) {
  uint32_t op = w >> 26, x = w >> 1 & 0x3FF;
  if ((op >= 48 && op <= 55) || op == 59 || op == 63) return true;
  return op == 31 &&
         (x == 535 || x == 567 || x == 599 || x == 631 || x == 663 || x == 695 || x == 727 || x == 759 || x == 983);
}

struct Outcome {
  uint32_t n = 0, io = 0;
  uint32_t redo = 0;        // the block stopped before a word the interpreter is to run
  uint32_t slow = 0;        // slow-path accesses the block went on after
  bool code_store = false;  // stopped before a store into a line of code
  uint32_t jumps = 0;       // forward b words taken inside the block
};

// The interpreter's run of the block with the compiled code's exit rules, for a call that may
// run up to limit instructions. A slow access ends the block only when an interrupt is then
// pending and enabled (the CPU's irq_line with MSR[EE]).
// back: the block's closing branch to its start runs another turn in the same call.
// bitmap: the lines that hold compiled code; a store into one stops the block before it.
// io: the block has slow paths (check mode gives none: a slow access stops it before).
Outcome reference(ppc::Cpu& cpu, const Block& b, uint32_t tbf, uint32_t limit, bool back, const uint8_t* bitmap,
                  bool io) {
  Outcome o;
  cpu.tb_fraction = tbf;
  cpu.pc = b.address;
  bool fp_ok = cpu.msr & 0x2000;
  const uint32_t count = uint32_t(b.words.size());
  // A block that jumps inside itself tests MSR[FP] before its first word.
  bool labels = false, any_fp = false;
  for (uint32_t i = 0; i < count; ++i) {
    labels = labels || rec::inner_target(b.address, b.words.data(), int32_t(count), int32_t(i)) >= 0;
    any_fp = any_fp || is_fp(b.words[i]);
  }
  o.redo = 1;  // until the first word has run: every stop before it is one
  if (labels && any_fp && !fp_ok) return o;
  for (size_t i = 0; i < count; ++i) {
    uint32_t w = b.words[i], at = b.address + 4 * uint32_t(i);
    o.redo = 1;
    if (is_fp(w) && !fp_ok) return o;
    Access a = access_of(cpu.state(), w);
    bool slow = false;
    if (a.size && a.store && a.ea < ppc::kCodeSpan) {
      for (uint32_t l = a.ea >> 6; l <= (a.ea + a.size - 1) >> 6; ++l)
        if (bitmap[l >> 3] >> (l & 7) & 1) {
          o.code_store = true;
          return o;
        }
    }
    if (a.size) {
      uint8_t* const* pages = a.store ? cpu.bus->write_pages : cpu.bus->read_pages;
      bool fast = pages[a.ea >> 16] && (a.ea & 0xFFFF) <= 0x10000 - a.size;
      if ((a.special || !io) && !fast) return o;
      slow = !fast;
    }
    ppc::State before = cpu.state();
    cpu.pc = at + 4;
    cpu.step(w);
    if ((cpu.pc == 0x700 || cpu.pc == 0x800) && cpu.srr0 == at) {
      cpu.state() = before;
      return o;
    }
    cpu.add_cycles(1);
    ++o.n;
    o.redo = 0;
    if (slow && (cpu.msr & ppc::Cpu::kMsrEE) && cpu.irq_line) {
      o.io = 1;
      return o;
    }
    o.slow += slow;
    if (i + 1 < count && (w >> 26) == 16 && cpu.pc != at + 4) {
      // Taken inside the block: on at the target (backward while the budget covers the rest
      // of a pass from there); else the block is left.
      int32_t t = rec::inner_target(b.address, b.words.data(), int32_t(count), int32_t(i));
      // A short way back out of the block may close a poll loop: the interpreter takes it.
      o.redo = t < 0 && cpu.pc < at && at - cpu.pc <= 32;
      if (t < 0 || (size_t(t) <= i && o.n + count - uint32_t(t) > limit)) return o;
      i = size_t(t) - 1;
      continue;
    }
    if (i + 1 < count && (w >> 26) == 18 && cpu.pc != at + 4) {
      // A b before the last word: forward inside the block, the words between not run.
      int32_t t = rec::inner_target(b.address, b.words.data(), int32_t(count), int32_t(i));
      if (t < 0) return o;
      ++o.jumps;
      i = size_t(t) - 1;
      continue;
    }
    // A block that branches back to itself runs another turn while its budget allows.
    if (back && i + 1 == count && cpu.pc == b.address && o.n + count <= limit) i = size_t(-1);
  }
  return o;
}

// How one tier makes the random blocks' words, compiles a batch and wires the context.
struct TierUnderTest {
  std::function<uint32_t(std::mt19937&)> word;
  std::function<std::vector<ppc::BlockFn>(const std::vector<Block>&, std::string& error)> compile;
  std::function<void(ppc::Ctx&)> wire = [](ppc::Ctx&) {};
  // Whether the block's closing branch to its start runs another turn within the call.
  std::function<bool(const Block&)> turns = [](const Block& b) {
    return rec::loops_back(b.address, b.words.data(), int32_t(b.words.size()));
  };
};

TierUnderTest c_tier(std::unique_ptr<rec::Compiler> compiler) {
  auto bc = std::make_shared<BlockCompiler>();
  bc->cc = std::move(compiler);
  TierUnderTest t;
  t.word = random_word;
  t.compile = [bc](const std::vector<Block>& blocks, std::string& error) {
    auto fns = bc->compile(blocks);
    error = bc->last_error;
    return fns;
  };
  return t;
}

// The words of the direct tier only; its blocks called one at a time, as check mode calls them.
TierUnderTest direct_tier() {
  auto tier = std::make_shared<rec::X64Tier>();
  TierUnderTest t;
  t.word = [](std::mt19937& g) -> uint32_t {
    // Now and then a conditional branch in the middle: a side exit, a jump inside the block,
    // or a short way back out of it.
    if (g() % 12 == 0) {
      static const uint32_t kBo[] = {4, 12, 0, 2, 8, 10, 16, 18};
      int32_t off = (int32_t(g() % 24) - 12) * 4;
      return 16u << 26 | pick(g, kBo) << 21 | (g() % 32) << 16 | (uint32_t(off) & 0xFFFC);
    }
    for (;;) {
      uint32_t w = random_word(g);
      if (!rec::X64Tier::accepts(&w, 1)) continue;
      // Mostly on r1-r6, so that a block reads and writes the same registers again and again
      // (the tier keeps some of them in host registers).
      if (g() % 4 && (w >> 26) != 46 && (w >> 26) != 47) {  // lmw and stmw keep their short runs
        uint32_t n = w;
        for (uint32_t shift : {21u, 16u, 11u}) n = (n & ~(31u << shift)) | (1 + (n >> shift & 31) % 6) << shift;
        if (rec::X64Tier::accepts(&n, 1) && !(is_update_load(n) && (n >> 21 & 31) == (n >> 16 & 31))) w = n;
      }
      return w;
    }
  };
  t.compile = [tier](const std::vector<Block>& blocks, std::string& error) {
    std::vector<rec::X64Tier::Job> jobs(blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) jobs[i] = {blocks[i].address, &blocks[i].words, nullptr};
    uint64_t bytes = 0;
    tier->compile(jobs, bytes);
    std::vector<ppc::BlockFn> fns;
    for (size_t i = 0; i < jobs.size(); ++i) {
      fns.push_back(jobs[i].fn);
      if (!jobs[i].fn && error.empty()) error = rec::format("block %zu not taken by the direct tier", i);
    }
    return fns;
  };
  t.wire = [tier](ppc::Ctx& c) { tier->wire(c); };
  // A short loop on a CR bit is left after each turn, so that the poll-loop skipper sees every
  // one; a single bc back to itself turns like any other loop.
  t.turns = [](const Block& b) {
    const uint32_t last = b.words.back(), count = uint32_t(b.words.size());
    const bool self =
        (last >> 26) == 16 && (last & 3) == 0 && rec::branch_target(b.address + 4 * (count - 1), last) == b.address;
    return self && !rec::watched_loop(b.address, b.words.data(), int32_t(count));
  };
  return t;
}

// The random blocks compiled by the given tier, each run natively and interpreted.
void diff_blocks(const TierUnderTest& tier, int64_t total) {
  std::mt19937 g(uint32_t(plat::env_int("M3_REC_DIFF_SEED", 20261221)));
  test_support::PpcMachine<TestBus> native, interp;
  auto &bus_n = native.bus, &bus_i = interp.bus;
  auto &cpu_n = native.cpu, &cpu_i = interp.cpu;
  // Lines of the RAM marked as code, anew for each batch.
  std::vector<uint8_t> bitmap(ppc::kCodeBitmapBytes, 0);
  int64_t code_stores = 0;
  std::vector<uint8_t> ram0(bus_n->ram.size()), rom0(bus_n->rom.size());
  for (auto& x : ram0) x = uint8_t(g());
  for (auto& x : rom0) x = uint8_t(g());
  int failures = 0;
  int64_t done = 0, slow_exits = 0, slow_on = 0, early_exits = 0, loops = 0, side_exits = 0, inner = 0, redos = 0;
  int64_t jumped = 0;  // blocks whose run took a forward b inside them
  const int kBatch = 500;
  while (done < total && failures < 5) {
    std::vector<Block> blocks(size_t(std::min<int64_t>(kBatch, total - done)));
    for (auto& b : blocks) {
      b.address = kCodeBase + 4 * (g() % 0x3000);
      size_t len = 1 + g() % 10;
      for (size_t k = 0; k < len; ++k) b.words.push_back(tier.word(g));
      if (g() % 8 == 0) {
        // A loop back to the block's start: bdnz, or bc on a CR bit (long bodies only).
        uint32_t back = uint32_t(-4 * int32_t(len)) & 0xFFFC;
        if (g() % 2) b.words.push_back(16u << 26 | 16u << 21 | back);
        else {
          while (b.words.size() < 10) b.words.push_back(tier.word(g));
          // Conditional exits inside the loop body (forward, backward, or to the next word).
          for (int x = int(g() % 3); x > 0; --x) {
            static const uint32_t kExitBo[] = {4, 12, 0, 2, 8, 10, 16, 18};
            int32_t off = int32_t(g() % 4 == 0 ? 4 : (int32_t(g() % 24) - 12) * 4);
            b.words[1 + g() % (b.words.size() - 1)] =
                16u << 26 | pick(g, kExitBo) << 21 | (g() % 32) << 16 | (uint32_t(off) & 0xFFFC);
          }
          back = uint32_t(-4 * int32_t(b.words.size())) & 0xFFFC;
          b.words.push_back(16u << 26 | (g() % 2 ? 4u : 12u) << 21 | (g() % 32) << 16 | back);
        }
      } else if (g() % 3 == 0) {
        b.words.push_back(random_branch(g, b.address + 4 * uint32_t(len)));
      }
      // Now and then a b from a word before the last to a later one (the last word at most,
      // or the next word): the block goes on past it, skipping the words between.
      if (b.words.size() >= 2 && g() % 6 == 0) {
        const size_t from = g() % (b.words.size() - 1), to = from + 1 + g() % (b.words.size() - 1 - from);
        b.words[from] = ppc_asm::b(int32_t(4 * (to - from)));
      }
      // Often the word before a bc sets the field of the CR bit it tests: a compare (equal
      // now and then), or for CR0 an andi. (zero about half the time).
      for (size_t j = 1; j < b.words.size(); ++j) {
        if ((b.words[j] >> 26) != 16 || g() % 2) continue;
        const uint32_t field = (b.words[j] >> 16 & 31) / 4, ra = 1 + g() % 6;
        const uint32_t rb = g() % 3 ? 1 + g() % 6 : ra;
        switch (g() % 5) {
          case 0: b.words[j - 1] = ppc_asm::cmpwi(field, ra, int32_t(g() % 16) - 8); break;
          case 1: b.words[j - 1] = ppc_asm::D(10, field << 2, ra, g() % 16); break;  // cmplwi
          case 2: b.words[j - 1] = ppc_asm::X(field << 2, ra, rb, 0); break;         // cmpw
          case 3: b.words[j - 1] = ppc_asm::cmplw(field, ra, rb); break;
          default:
            b.words[j - 1] = field ? ppc_asm::cmpwi(field, ra, 0) : ppc_asm::D(28, rb, ra, 1u << (g() % 16));
            break;
        }
      }
    }
    for (uint32_t i = 0; i < TestBus::kRamPages * 0x10000 / 512; ++i) bitmap[i] = uint8_t(g() & g() & g() & g());
    std::string error;
    std::vector<ppc::BlockFn> fns = tier.compile(blocks, error);
    ASSERT_TRUE(std::all_of(fns.begin(), fns.end(), [](ppc::BlockFn f) { return f != nullptr; })) << error;
    for (size_t k = 0; k < blocks.size() && failures < 5; ++k) {
      const Block& b = blocks[k];
      ppc::State s0;
      random_state(g, s0);
      uint32_t tbf = g() % 4;
      // Sparse memory changes between runs keep the images varied at little cost.
      for (int j = 0; j < 16; ++j) ram0[g() % ram0.size()] = uint8_t(g());
      bus_n->ram = ram0;
      bus_i->ram = ram0;
      bus_n->rom = rom0;
      bus_i->rom = rom0;
      bus_n->device.clear();
      bus_i->device.clear();
      cpu_n->state() = s0;
      cpu_i->state() = s0;
      cpu_n->tb_fraction = tbf;
      // An interrupt line that is up stops a block at its first slow access (under MSR[EE]).
      cpu_n->irq_line = cpu_i->irq_line = g() % 4 == 0;
      if (cpu_n->irq_line) {
        cpu_n->msr |= ppc::Cpu::kMsrEE;
        cpu_i->msr |= ppc::Cpu::kMsrEE;
      }
      const bool io = g() % 8 != 0;
      wire_ctx(*cpu_n, bitmap.data(), io);
      tier.wire(cpu_n->ctx);
      cpu_n->ctx.tbf = tbf;
      cpu_n->ctx.redo = 0;
      // The CPU's budget for the call: never below the block's words, often room for many turns.
      uint32_t limit = uint32_t(b.words.size()) + (g() % 2 ? g() % 8 : g() % 1000);
      cpu_n->ctx.left = limit;
      uint32_t n = fns[k](&cpu_n->ctx);
      Outcome want = reference(*cpu_i, b, tbf, limit, tier.turns(b), bitmap.data(), io);
      ppc::State sn = cpu_n->state(), si = cpu_i->state();
      sn.tb = si.tb = 0;
      sn.dec = si.dec = 0;
      bool same = n == want.n && cpu_n->ctx.io == want.io && cpu_n->ctx.redo == want.redo &&
                  std::memcmp(&sn, &si, sizeof sn) == 0 && bus_n->ram == bus_i->ram && bus_n->device == bus_i->device;
      slow_exits += want.io;
      slow_on += want.slow;
      loops += want.n > b.words.size();
      for (size_t j = 0; j + 1 < b.words.size(); ++j) {
        side_exits += (b.words[j] >> 26) == 16;
        inner += rec::inner_target(b.address, b.words.data(), int32_t(b.words.size()), int32_t(j)) >= 0;
      }
      early_exits += want.n < b.words.size() && !want.io;
      jumped += want.jumps > 0;
      redos += want.redo;
      code_stores += want.code_store;
      if (!same) {
        ++failures;
        std::string words;
        for (size_t j = 0; j < b.words.size(); ++j) {
          uint32_t at = b.address + 4 * uint32_t(j);
          words += rec::format("\n    %08x: %08x  ", at, b.words[j]) + ppc::disassemble(b.words[j], at);
        }
        std::string diff;
        const auto* a = reinterpret_cast<const uint32_t*>(&si);
        const auto* c = reinterpret_cast<const uint32_t*>(&sn);
        for (size_t j = 0; j < sizeof sn / 4; ++j)
          if (a[j] != c[j]) diff += rec::format(" [+%zu interp %08x native %08x]", j * 4, a[j], c[j]);
        ADD_FAILURE() << "block " << done + int64_t(k) << " at " << std::hex << b.address << ":" << words << std::dec
                      << "\n n " << n << " want " << want.n << ", io " << cpu_n->ctx.io << " want " << want.io
                      << ", redo " << cpu_n->ctx.redo << " want " << want.redo << ", ram " << (bus_n->ram == bus_i->ram)
                      << ", device " << (bus_n->device == bus_i->device) << diff;
      }
    }
    done += int64_t(blocks.size());
  }
  EXPECT_EQ(failures, 0);
  // The random blocks reach the slow paths and the early exits often enough to test them.
  EXPECT_GT(slow_exits, total / 100);
  EXPECT_GT(slow_on, total / 100);
  EXPECT_GT(early_exits, total / 100);
  EXPECT_GT(loops, total / 100);
  EXPECT_GT(side_exits, total / 100);
  EXPECT_GT(inner, total / 200);
  EXPECT_GT(jumped, total / 100);
  EXPECT_GT(redos, total / 1000);
  EXPECT_GT(code_stores, total / 1000);
  std::printf(
      "%lld blocks, %lld slow-path exits, %lld slow accesses gone on after, %lld early exits, %lld repeated "
      "turns, %lld side exits, %lld jumps inside blocks, %lld blocks that took a forward b inside them, %lld stops "
      "for the interpreter (%lld before stores into code)\n",
      (long long)done, (long long)slow_exits, (long long)slow_on, (long long)early_exits, (long long)loops,
      (long long)side_exits, (long long)inner, (long long)jumped, (long long)redos, (long long)code_stores);
}

}  // namespace

TEST(RecDiff, RandomBlocksMatchTheInterpreter) {
  diff_blocks(c_tier(rec::make_tcc_compiler()), plat::env_int("M3_REC_DIFF_BLOCKS", 100000));
}

// Blocks of integer, load/store and branch words only, translated by the direct tier.
TEST(RecDiff, RandomBlocksMatchTheInterpreterOnTheDirectTier) {
  diff_blocks(direct_tier(), plat::env_int("M3_REC_DIFF_BLOCKS", 100000));
}

// The same blocks through the system's C compiler, as the second tier compiles them; fewer by
// default, since each batch is a compiler process (M3_REC_DIFF_TIER2_BLOCKS for more).
TEST(RecDiff, RandomBlocksMatchTheInterpreterOnTheSecondTier) {
  test_support::TempDir scratch;
  std::string why;
  auto cc = rec::make_cc_compiler(scratch.path, why);
  if (!cc) GTEST_SKIP() << why;
  diff_blocks(c_tier(std::move(cc)), plat::env_int("M3_REC_DIFF_TIER2_BLOCKS", 1000));
}

namespace {

// Words of program bodies leave r25-r31 alone (the programs' own control registers and the
// handlers'), and LR, CTR, SRR0 and SRR1 to the branches and handlers.
// integer: only words the direct tier takes.
uint32_t body_word(std::mt19937& g, bool integer) {
  for (;;) {
    uint32_t w = random_word(g), op = w >> 26, x = w >> 1 & 0x3FF;
    if (integer && !rec::X64Tier::accepts(&w, 1)) continue;
    if ((w >> 21 & 31) >= 25 || (w >> 16 & 31) >= 25 || op == 46) continue;
    if (op == 31 && x == 467) continue;  // mtspr
    return w;
  }
}

using namespace ppc_asm;

constexpr uint32_t kMain = 0x10000, kLeaves = 0x12000;
constexpr int kTop = 24, kLeafCount = 8;

uint32_t rel_b(uint32_t from, uint32_t to, uint32_t lk = 0) { return b(int32_t(to - from)) | lk; }
uint32_t rel_bc(uint32_t bo, uint32_t bi, uint32_t from, uint32_t to) { return bc(bo, bi, int32_t(to - from)); }

// A program: top blocks laid end to end from kMain (each falls through into the next), ended
// by a branch, a conditional branch, a call, a call through CTR or a branch through CTR; leaf
// functions from kLeaves that return with blr (some to a changed LR, half of them calling
// another leaf first); and handlers at every vector that step over the failing word.
struct Program {
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> pieces;
};

// integer_blocks: most blocks are of words the direct tier takes (else any words).
Program make_program(std::mt19937& g, bool integer_blocks) {
  // Addresses first: the bodies' sizes decide where each block starts.
  std::vector<std::vector<uint32_t>> top_body(kTop), leaf_body(kLeafCount);
  std::vector<int> kind(kTop);
  std::vector<uint32_t> top_at(kTop + 1), leaf_at(kLeafCount);
  static const int kTail[] = {1, 1, 1, 3, 4, 4};  // words of the ending of each kind
  uint32_t a = kMain;
  for (int i = 0; i < kTop; ++i) {
    top_at[size_t(i)] = a;
    // Most blocks are integer ones (the direct tier's), the rest anything (libtcc's, mostly).
    const bool integer = integer_blocks && g() % 4 != 0;
    for (int k = int(g() % 6); k >= 0; --k) top_body[size_t(i)].push_back(body_word(g, integer));
    // Without integer blocks (the second tier's programs), half of them hold an mfxer, which
    // keeps them off the direct tier: most random words have a direct translation.
    if (!integer_blocks && g() % 2) top_body[size_t(i)][0] = mfspr(1 + g() % 24, 1);
    kind[size_t(i)] = int(g() % 6);
    // A store of a fresh word into the first word of a block now and then (a linked block).
    if (g() % 6 == 0) kind[size_t(i)] += 10;
    a += 4 * uint32_t(top_body[size_t(i)].size() + kTail[kind[size_t(i)] % 10] + (kind[size_t(i)] >= 10 ? 5 : 0));
  }
  top_at[kTop] = a;  // the closing branch back to the first block
  a = kLeaves;
  for (int j = 0; j < kLeafCount; ++j) {
    leaf_at[size_t(j)] = a;
    const bool integer = integer_blocks && g() % 4 != 0;
    for (int k = int(g() % 5); k >= 0; --k) leaf_body[size_t(j)].push_back(body_word(g, integer));
    a += 4 * uint32_t(leaf_body[size_t(j)].size()) + 64;
  }
  auto any_top = [&] { return top_at[g() % kTop]; };
  Program p;
  std::vector<uint32_t> main;
  for (int i = 0; i < kTop; ++i) {
    for (uint32_t w : top_body[size_t(i)]) main.push_back(w);
    uint32_t at = top_at[size_t(i)] + 4 * uint32_t(top_body[size_t(i)].size());
    if (kind[size_t(i)] >= 10) {
      // addi r5,r5,imm over the first word of a random top block.
      uint32_t target = any_top(), word = addi(5, 5, int32_t(g() % 64));
      main.insert(main.end(), {addis(27, 0, int32_t(target >> 16)), ori(27, 27, target & 0xFFFF),
                               addis(28, 0, int32_t(word >> 16)), ori(28, 28, word & 0xFFFF)});
      main.push_back(stw(28, 0, 27));
      at += 20;
    }
    uint32_t leaf = leaf_at[g() % kLeafCount];
    switch (kind[size_t(i)] % 10) {
      case 0: main.push_back(rel_b(at, any_top())); break;
      case 1: main.push_back(rel_bc(g() % 2 ? 12 : 4, g() % 32, at, any_top())); break;
      case 2: main.push_back(rel_b(at, leaf, 1)); break;
      case 3:
        main.push_back(rel_bc(20, 0, at, leaf) | 1);
        main.push_back(nop());
        main.push_back(nop());
        break;
      case 4:
        main.insert(main.end(),
                    {addis(27, 0, int32_t(leaf >> 16)), ori(27, 27, leaf & 0xFFFF), mtspr(9, 27), 0x4E800421});
        break;
      default: {
        uint32_t t = any_top();
        main.insert(main.end(), {addis(27, 0, int32_t(t >> 16)), ori(27, 27, t & 0xFFFF), mtspr(9, 27), 0x4E800420});
        break;
      }
    }
  }
  main.push_back(rel_b(top_at[kTop], top_at[0]));
  p.pieces.emplace_back(kMain, main);
  for (int j = 0; j < kLeafCount; ++j) {
    std::vector<uint32_t> w = leaf_body[size_t(j)];
    uint32_t at = leaf_at[size_t(j)] + 4 * uint32_t(w.size());
    if (j < kLeafCount / 2) {
      // A call of a leaf of the second half with LR kept in r25.
      uint32_t callee = leaf_at[size_t(kLeafCount / 2 + int(g() % (kLeafCount / 2)))];
      w.push_back(mfspr(25, 8));
      w.push_back(rel_b(at + 4, callee, 1));
      w.push_back(mtspr(8, 25));
      w.push_back(addi(3, 3, 1));
    }
    if (g() % 4 == 0) {
      // Back to somewhere else than the caller: the return's prediction misses.
      uint32_t t = any_top();
      w.insert(w.end(), {addis(26, 0, int32_t(t >> 16)), ori(26, 26, t & 0xFFFF), mtspr(8, 26)});
    }
    w.push_back(blr());
    p.pieces.emplace_back(leaf_at[size_t(j)], w);
  }
  const std::vector<uint32_t> step_over = {mfspr(31, 26), addi(31, 31, 4), mtspr(26, 31), rfi()};
  for (uint32_t v = 0x100; v < 0x2000; v += 0x100) {
    if (v == 0x500) p.pieces.push_back({v, {addi(30, 30, 1), rfi()}});
    else if (v == 0x900) p.pieces.push_back({v, {li(31, 700), mtspr(22, 31), rfi()}});
    else p.pieces.push_back({v, step_over});
  }
  return p;
}

// A device byte that raises the interrupt line when written (a device asking for service),
// so that blocks stop after a slow store as they must, in the middle of a chain.
struct IrqBus : TestBus {
  ppc::Cpu* cpu = nullptr;
  void slow_write8(uint32_t a, uint8_t v) override {
    TestBus::slow_write8(a, v);
    if ((a & 0xFF) == 0x40) cpu->irq_line = 1;
  }
};

// direct: the direct tier takes the integer blocks (else libtcc takes every block).
void run_programs(int64_t programs, bool tier2, bool direct) {
  if (tier2) {
    test_support::TempDir probe;
    std::string why;
    if (!rec::make_cc_compiler(probe.path, why)) GTEST_SKIP() << why;
  }
  std::mt19937 g(uint32_t(plat::env_int("M3_REC_DIFF_SEED", 20261227)));
  int failures = 0;
  int64_t slices = 0, compiled = 0, invalidations = 0, interrupts = 0, second = 0, raised = 0;
  int64_t direct_blocks = 0, links = 0, unlinked = 0;
  for (int64_t pi = 0; pi < programs && failures == 0; ++pi) {
    test_support::PpcMachine<IrqBus> native, interp;
    native.bus->cpu = native.cpu.get();
    interp.bus->cpu = interp.cpu.get();
    // The second tier takes the blocks that libtcc made.
    Program prog = make_program(g, !tier2);
    for (auto& x : native.bus->ram) x = uint8_t(g());
    for (auto& x : native.bus->rom) x = uint8_t(g());
    for (auto& [at, words] : prog.pieces) native.put(at, words);
    interp.bus->ram = native.bus->ram;
    interp.bus->rom = native.bus->rom;
    ppc::State s0;
    random_state(g, s0);
    for (int k = 25; k < 32; ++k) s0.r[k] = 0;
    s0.pc = kMain;
    s0.msr = (g() % 8 ? ppc::Cpu::kMsrFP : 0) | (g() % 4 ? ppc::Cpu::kMsrEE : 0);
    s0.dec = 500 + g() % 3000;
    native.cpu->state() = s0;
    interp.cpu->state() = s0;
    rec::Jit jit(*native.cpu, native.bus->ram.data(), uint32_t(native.bus->ram.size()), "");
    ASSERT_TRUE(jit.attached());
    ASSERT_EQ(jit.direct_tier() != nullptr, direct);
    for (ppc::Cpu* c : {native.cpu.get(), interp.cpu.get()}) {
      c->hot_threshold = 1;
      c->poll_skip = c->delay_skip = 0;
      c->message_count = ppc::Cpu::kMessageBudget;  // words made by stores are often undefined
    }
    uint64_t target = 0;
    for (int slice = 0; slice < 60 && failures == 0; ++slice, ++slices) {
      target += 1 + g() % (g() % 4 ? 3000 : 30);
      // The interrupt line goes up and down between slices: a chain sees it at its next block.
      if (g() % 6 == 0) native.cpu->irq_line = interp.cpu->irq_line = !native.cpu->irq_line;
      interrupts += native.cpu->irq_line && (native.cpu->msr & ppc::Cpu::kMsrEE);
      const bool was_up = native.cpu->irq_line;
      native.cpu->run(target);
      interp.cpu->run(target);
      raised += !was_up && native.cpu->irq_line;
      ppc::State sn = native.cpu->state(), si = interp.cpu->state();
      bool same = std::memcmp(&sn, &si, sizeof sn) == 0 && native.cpu->cycles == interp.cpu->cycles &&
                  native.cpu->tb_fraction == interp.cpu->tb_fraction &&
                  native.cpu->dec_pending == interp.cpu->dec_pending && native.bus->ram == interp.bus->ram &&
                  native.bus->device == interp.bus->device;
      if (!same) {
        ++failures;
        std::string diff;
        const auto* a = reinterpret_cast<const uint32_t*>(&si);
        const auto* c = reinterpret_cast<const uint32_t*>(&sn);
        for (size_t j = 0; j < sizeof sn / 4; ++j)
          if (a[j] != c[j]) diff += rec::format(" [+%zu interp %08x native %08x]", j * 4, a[j], c[j]);
        size_t ram_at = 0;
        while (ram_at < native.bus->ram.size() && native.bus->ram[ram_at] == interp.bus->ram[ram_at]) ++ram_at;
        ADD_FAILURE() << "program " << pi << " slice " << slice << " at cycle " << target << ": cycles "
                      << native.cpu->cycles << " / " << interp.cpu->cycles << ", first RAM difference at " << std::hex
                      << ram_at << std::dec << diff;
      }
      if (g() % 2) jit.wait_idle();
      if (tier2 && slice % 20 == 19) jit.tier2_settle();
    }
    compiled += int64_t(native.cpu->compiled_instructions);
    invalidations += int64_t(jit.invalidations);
    second += int64_t(jit.tier2_installed);
    jit.wait_idle();  // the compile thread counts the direct tier's blocks
    direct_blocks += int64_t(jit.direct_blocks);
    if (const rec::X64Tier* x = jit.direct_tier()) {
      links += int64_t(x->links_made);
      unlinked += int64_t(x->links_undone);
    }
  }
  EXPECT_EQ(failures, 0);
  std::printf(
      "%lld programs, %lld slices, %lld instructions ran compiled, %lld invalidations, %lld slices with an "
      "interrupt up, %lld raised by a store; %lld direct blocks, %lld links made, %lld undone\n",
      (long long)programs, (long long)slices, (long long)compiled, (long long)invalidations, (long long)interrupts,
      (long long)raised, (long long)direct_blocks, (long long)links, (long long)unlinked);
  // The programs run mostly compiled and change their own code.
  EXPECT_GT(compiled, programs * 20000);
  EXPECT_GT(invalidations, 0);
  EXPECT_GT(raised, 0);
  if (tier2) {
    EXPECT_GT(second, programs);
  }
  // The integer blocks ran on the direct tier, linked to each other, and stores into linked
  // blocks undid links to them.
  if (direct && !tier2) {
    EXPECT_GT(direct_blocks, programs * 10);
    EXPECT_GT(links, programs * 2);
    EXPECT_GT(unlinked, 0);
  } else if (!direct) {
    EXPECT_EQ(direct_blocks, 0);
  }
}

}  // namespace

TEST(RecDiff, ProgramsOfLinkedBlocksMatchTheInterpreter) {
  run_programs(plat::env_int("M3_REC_CHAIN_PROGRAMS", 40), false, true);
}

// Every block through libtcc, linked by the run loop's chain.
TEST(RecDiff, ProgramsOfLinkedBlocksMatchTheInterpreterOnTheCTier) {
  setenv("M3_JIT_NO_DIRECT", "1", 1);
  run_programs(plat::env_int("M3_REC_CHAIN_PROGRAMS", 40), false, false);
}

// The same with the second tier's code installed for the hottest blocks along the way.
TEST(RecDiff, ProgramsOfLinkedBlocksMatchTheInterpreterOnTheSecondTier) {
  setenv("M3_JIT_TIER2_HOT", "100", 1);
  run_programs(plat::env_int("M3_REC_CHAIN_PROGRAMS", 16), true, true);
}

namespace {

// A loop around a call (its closing branch within the poll-loop skipper's reach), and a poll
// loop across a 64 KB page end, so that its closing branch is a block of its own: the skipper
// skips it until the decrementer's handler sets the word it waits on. Both processors run with
// the loop skippers on.
TEST(RecDiff, LoopsAroundCallsAndPollLoopsOfTwoBlocksMatchTheInterpreter) {
  constexpr uint32_t kStart = 0x10000, kLoop = 0x10010, kPoll = 0x1FFF8, kLeaf = 0x11000, kFlag = 0x30000;
  const std::vector<uint32_t> main = {li(3, 0), li(11, 0), addis(10, 0, int32_t(kLeaf >> 16)),
                                      ori(10, 10, kLeaf & 0xFFFF),
                                      // kLoop: 120 calls through CTR, the loop's bc 16 bytes after its start.
                                      mtspr(9, 10), 0x4E800421, addi(11, 11, 1), cmpwi(0, 11, 120),
                                      rel_bc(12, 0, kLoop + 16, kLoop), rel_b(kLoop + 20, kPoll)};
  // kPoll: the word at kFlag is read and tested before the page end, the bc after it. Once seen,
  // the word is cleared and it all begins again.
  const std::vector<uint32_t> poll = {lwz(5, 0, 4), cmpwi(0, 5, 0), rel_bc(12, 2, kPoll + 8, kPoll), li(5, 0),
                                      stw(5, 0, 4), addi(3, 3, 7),  rel_b(kPoll + 24, kStart + 4)};
  const std::vector<uint32_t> leaf = {addi(3, 3, 3), X(3, 3, 11, 316), blr()};
  // The decrementer sets the word and starts the next count; other vectors step over the word.
  const std::vector<uint32_t> dec_handler = {li(31, 1), stw(31, 0, 4), li(31, 3000), mtspr(22, 31), rfi()};
  const std::vector<uint32_t> step_over = {mfspr(31, 26), addi(31, 31, 4), mtspr(26, 31), rfi()};

  std::mt19937 g(20261227);
  int64_t compiled = 0;
  uint64_t turns_seen = 0;
  for (int run = 0; run < 6; ++run) {
    test_support::PpcMachine<TestBus> native, interp;
    for (auto* m : {&native, &interp}) {
      m->put(kStart, main);
      m->put(kPoll, poll);
      m->put(kLeaf, leaf);
      for (uint32_t v = 0x100; v < 0x2000; v += 0x100) m->put(v, v == 0x900 ? dec_handler : step_over);
      ppc::State& s = m->cpu->state();
      s.pc = kStart;
      s.msr = ppc::Cpu::kMsrEE;
      s.r[4] = kFlag;
      s.dec = 2000 + 500 * uint32_t(run);
      m->cpu->hot_threshold = 1;
    }
    rec::Jit jit(*native.cpu, native.bus->ram.data(), uint32_t(native.bus->ram.size()), "");
    ASSERT_TRUE(jit.attached());
    uint64_t target = 0;
    for (int slice = 0; slice < 80; ++slice) {
      target += 1 + g() % (g() % 4 ? 5000 : 40);
      native.cpu->run(target);
      interp.cpu->run(target);
      ASSERT_EQ(std::memcmp(&native.cpu->state(), &interp.cpu->state(), sizeof(ppc::State)), 0)
          << "run " << run << " slice " << slice << ": pc " << std::hex << native.cpu->pc << " / " << interp.cpu->pc;
      ASSERT_EQ(native.cpu->cycles, interp.cpu->cycles) << "run " << run << " slice " << slice;
      ASSERT_EQ(native.cpu->tb_fraction, interp.cpu->tb_fraction);
      ASSERT_EQ(native.cpu->dec_pending, interp.cpu->dec_pending);
      ASSERT_TRUE(native.bus->ram == interp.bus->ram) << "run " << run << " slice " << slice;
      if (g() % 2) jit.wait_idle();
    }
    compiled += int64_t(native.cpu->compiled_instructions);
    turns_seen += native.cpu->r[3] != 0;
    // The poll loop was skipped: far more cycles went by than the instructions that ran.
    EXPECT_GT(native.cpu->cycles, 2 * (native.cpu->compiled_instructions + 20000)) << "run " << run;
  }
  EXPECT_GT(compiled, 6 * 8000);
  EXPECT_EQ(turns_seen, 6u);
}

}  // namespace
