// The run loop: time base and decrementer, interrupt priority, compiled-block entry and
// chaining (with a mock NativeCode whose blocks are C++ functions), and loop skipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "support/ppc_asm.h"
#include "support/ppc_machine.h"

namespace {

using namespace ppc_asm;

// From 0x1000 with MSR clear, over a first page of nops.
struct Machine : test_support::PpcMachine<> {
  Machine() {
    cpu->msr = 0;
    cpu->pc = 0x1000;
    for (uint32_t a = 0; a < 0x10000; a += 4) bus->poke32(a, nop());
  }
};

TEST(RunLoop, AddCyclesRule) {
  Machine m;
  ppc::Cpu& c = *m.cpu;
  c.tb_divider = 10;
  c.tb_fraction = 7;
  c.dec = 1;
  c.add_cycles(25);  // 32 cycles of fraction: 3 ticks, 2 left
  EXPECT_EQ(c.cycles, 25u);
  EXPECT_EQ(c.tb_fraction, 2u);
  EXPECT_EQ(c.tb, 3u);
  EXPECT_EQ(c.dec, 0xFFFFFFFEu);
  EXPECT_EQ(c.dec_pending, 1);
  c.dec_pending = 0;
  c.dec = 5;
  c.add_cycles(9);
  EXPECT_EQ(c.dec, 4u);
  EXPECT_EQ(c.dec_pending, 0);
}

TEST(RunLoop, DecrementerInterrupt) {
  for (bool ee : {true, false}) {
    Machine m;
    ppc::Cpu& c = *m.cpu;
    c.tb_divider = 10;
    c.tb_fraction = 9;
    c.dec = 0;
    c.msr = ee ? ppc::Cpu::kMsrEE : 0;
    c.run(1);
    EXPECT_EQ(c.dec_pending, 1);
    EXPECT_EQ(c.dec, 0xFFFFFFFFu);
    EXPECT_EQ(c.tb, 1u);
    EXPECT_EQ(c.tb_fraction, 0u);
    c.run(2);
    if (ee) {
      EXPECT_EQ(c.dec_pending, 0);
      EXPECT_EQ(c.srr0, 0x1004u);
      EXPECT_EQ(c.pc, 0x904u);
    } else {
      EXPECT_EQ(c.dec_pending, 1);
      EXPECT_EQ(c.pc, 0x1008u);
    }
  }
}

TEST(RunLoop, DecrementerBeforeExternal) {
  Machine m;
  ppc::Cpu& c = *m.cpu;
  // The decrementer handler sets EE again; the line is still up, so 0x500 follows.
  m.put(0x900, {li(3, 0), ori(3, 3, 0x8000), mtmsr(3)});
  c.msr = ppc::Cpu::kMsrEE;
  c.dec_pending = 1;
  c.irq_line = 1;
  c.run(3);
  EXPECT_EQ(c.pc, 0x90Cu);
  EXPECT_EQ(c.srr0, 0x1000u);
  EXPECT_EQ(c.dec_pending, 0);
  c.run(4);
  EXPECT_EQ(c.srr0, 0x90Cu);
  EXPECT_EQ(c.pc, 0x504u);
  EXPECT_EQ(c.irq_line, 1);  // the line is the board's to lower
}

TEST(RunLoop, FloatingPointUnavailable) {
  for (uint32_t word : {fa(63, 1, 2, 3, 0, 21), fa(59, 1, 2, 0, 3, 25), D(48, 1, 0, 0x100)}) {
    Machine m;
    m.put(0x1000, {word});
    m.cpu->run(1);
    EXPECT_EQ(m.cpu->pc, 0x800u) << std::hex << word;
    EXPECT_EQ(m.cpu->srr0, 0x1000u);
  }
}

// --- compiled blocks: a mock recompiler whose blocks are C++ functions ---

struct Call {
  uint32_t pc, tbf, synced, left;
};
struct Mock : ppc::NativeCode {
  std::vector<uint32_t> requests;
  int installs = 0, checks = 0;
  void request(uint32_t pc, ppc::BlockEntry& e) override {
    requests.push_back(pc);
    e.state = ppc::BlockEntry::Queued;
  }
  void install_ready() override { ++installs; }
  void invalidate(uint32_t, uint32_t) override {}
  uint32_t check_block(ppc::Cpu& cpu, ppc::BlockEntry& e, uint32_t pc) override {
    ++checks;
    cpu.pc = pc + 4 * e.len;
    cpu.add_cycles(1);
    cpu.ctx.synced = 1;
    return e.len;
  }
};

// What the current test's blocks do: run `len` words from the block start, then go to `next`,
// returning `ret` (default len), optionally syncing after `sync_at` words, setting io or
// asking for the next word interpreted (stop).
struct Behaviour {
  uint32_t next = 0;
  uint32_t ret = 0;
  uint32_t sync_at = 0;
  bool io = false;
  bool stop = false;
  bool none = false;  // returns 0 instructions
};
// Calls after which a block gives up and leaves for a page without blocks, so that a run loop
// that keeps re-entering it still ends and the test can say so.
constexpr size_t kRunawayCalls = 10000;
std::vector<Call> g_calls;
std::vector<std::pair<uint32_t, Behaviour>> g_blocks;

uint32_t mock_block(ppc::Ctx* ctx) {
  auto* cpu = static_cast<ppc::Cpu*>(ctx->cpu);
  uint32_t pc = cpu->pc;
  g_calls.push_back({pc, ctx->tbf, ctx->synced, ctx->left});
  for (auto& [at, b] : g_blocks) {
    if (at != pc) continue;
    ppc::BlockEntry& e = cpu->blocks[pc >> 16][(pc & 0xFFFF) >> 2];
    uint32_t n = b.none ? 0 : b.ret ? b.ret : e.len;
    if (g_calls.size() > kRunawayCalls) {
      cpu->pc = 0x20000;
      return 1;
    }
    if (b.sync_at) {  // a slow access after sync_at words: its routine brings the clock up to date
      cpu->add_cycles(b.sync_at - ctx->synced);
      ctx->synced = b.sync_at;
    }
    if (b.io) ctx->io = 1;
    if (b.stop) ctx->redo = 1;
    cpu->pc = b.next;
    cpu->r[3] += n;
    return n;
  }
  ADD_FAILURE() << "no block at " << std::hex << pc;
  return 0;
}

struct NativeMachine : Machine {
  Mock mock;
  std::vector<std::unique_ptr<ppc::BlockEntry[]>> arrays;
  NativeMachine() {
    cpu->native = &mock;
    g_calls.clear();
    g_blocks.clear();
    map_page(0);
  }
  void map_page(uint32_t page) {
    arrays.emplace_back(new ppc::BlockEntry[ppc::kBlockPageEntries]);
    cpu->blocks[page] = arrays.back().get();
  }
  ppc::BlockEntry& entry(uint32_t a) { return cpu->blocks[a >> 16][(a & 0xFFFF) >> 2]; }
  void block(uint32_t at, uint16_t len, Behaviour b, uint8_t loop = 0) {
    ppc::BlockEntry& e = entry(at);
    e.fn = mock_block;
    e.len = len;
    e.state = ppc::BlockEntry::Native;
    e.loop = loop;
    g_blocks.emplace_back(at, b);
  }
};

// The run loops dispatch frequent instructions themselves; each word must do there exactly
// what step does.
TEST(RunLoop, LoopDispatchMatchesStep) {
  static const uint32_t hot_ops[] = {10, 11, 13, 14, 15, 16, 18, 19, 21, 24, 31, 32, 33, 34,
                                     35, 36, 37, 38, 39, 40, 44, 48, 50, 52, 54, 59, 63};
  static const uint32_t hot31[] = {0, 28, 32, 40, 266, 316, 444, 778, 552, 23, 151, 339, 467, 371};
  static const uint32_t hot19[] = {16, 528};
  static const uint32_t hot59[] = {18, 20, 21, 25, 28, 29};
  // SPR fields of mfspr and mtspr: LR, CTR, DEC and the time base halves.
  static const uint32_t sprs[] = {8, 9, 22, 268, 269, 284, 285};
  uint32_t x = 12345;
  auto rnd = [&] {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    return x;
  };
  for (int with_blocks = 0; with_blocks < 2; ++with_blocks) {
    Machine a, b;
    std::unique_ptr<ppc::BlockEntry[]> arr(new ppc::BlockEntry[ppc::kBlockPageEntries]);
    Mock mock;
    if (with_blocks) {
      b.cpu->native = &mock;
      b.cpu->blocks[0] = arr.get();
    }
    for (int i = 0; i < 20000; ++i) {
      uint32_t w = rnd();
      uint32_t k = rnd() % 4;
      if (k < 3) w = (w & 0x03FFFFFF) | hot_ops[rnd() % std::size(hot_ops)] << 26;
      if (k == 1) {
        uint32_t xo = hot31[rnd() % std::size(hot31)];
        w = (w & ~0x7FEu & 0x03FFFFFF) | 31u << 26 | xo << 1;
        if (xo == 339 || xo == 467 || xo == 371) {
          uint32_t n = sprs[rnd() % std::size(sprs)];
          w = (w & ~0x001FF800u) | (n & 31) << 16 | (n >> 5) << 11;
        }
      }
      if (k == 2 && (w >> 26) == 19) w = (w & ~0x7FEu) | hot19[rnd() % 2] << 1;
      if (k == 2 && (w >> 26) == 59) w = (w & ~0x3Eu) | hot59[rnd() % std::size(hot59)] << 1;
      for (Machine* m : {&a, &b}) {
        ppc::Cpu& c = *m->cpu;
        c.reset();
        c.delay_skip = c.poll_skip = 0;
        for (int r = 0; r < 32; ++r) c.r[r] = 0x10000000 | (uint32_t(r) * 0x01234567);
        for (int f = 0; f < 32; ++f) c.f[f].u = 0x3FF0000000000000ull + uint64_t(f) * 0x0000123456789ull;
        c.cr = 0x12345678;
        c.ctr = 3;
        c.lr = 0x2000;
        c.tb = 0x0000000700000005ull;
        c.dec = 0x40;
        c.msr = (i & 7) ? ppc::Cpu::kMsrFP : 0;
        c.pc = 0x1000;
        c.message_count = 100;
      }
      a.cpu->pc = 0x1004;
      a.cpu->step(w);
      b.bus->poke32(0x1000, w);
      b.cpu->run(1);
      ASSERT_EQ(std::memcmp(&a.cpu->state(), &b.cpu->state(), sizeof(ppc::State)), 0)
          << std::hex << "word " << w << (with_blocks ? " with blocks" : "");
    }
  }
}

// The time base and decrementer are brought up to date only where they are read: a program
// that reads and writes them and takes decrementer interrupts must leave the same state and
// memory run in one go, one instruction a call and in uneven slices.
TEST(RunLoop, TimeReadsMatchOneInstructionACall) {
  auto program = [](Machine& m) {
    ppc::Cpu& c = *m.cpu;
    m.put(0x1000, {mftb(3), mfspr(4, 22), stw(3, 0, 20), stw(4, 4, 20), addi(20, 20, 8), addi(7, 7, 1), cmpwi(0, 7, 40),
                   bne(-28), li(7, 0), li(8, 5), mtspr(22, 8), b(-44)});
    m.put(0x900, {addi(9, 9, 1), mfspr(10, 22), mftb(11), stw(10, 0, 21), stw(11, 4, 21), addi(21, 21, 8), rfi()});
    c.tb_divider = 3;  // not a power of two, and a fraction already under way
    c.tb_fraction = 1;
    c.dec = 100;
    c.r[20] = 0x20000;
    c.r[21] = 0x40000;
    c.msr = ppc::Cpu::kMsrEE;
  };
  const uint64_t end = 30011;
  std::vector<std::unique_ptr<Machine>> runs;
  for (int how = 0; how < 3; ++how) {
    runs.push_back(std::make_unique<Machine>());
    Machine& m = *runs.back();
    program(m);
    ppc::Cpu& c = *m.cpu;
    uint64_t slice = 1;
    while (c.cycles < end) {
      uint64_t next = how == 0 ? end : how == 1 ? c.cycles + 1 : std::min(end, c.cycles + slice);
      slice = slice * 7 % 97 + 1;
      c.run(next);
    }
  }
  ppc::Cpu& one = *runs[0]->cpu;
  EXPECT_GT(one.r[9], 50u) << "decrementer interrupts taken";
  for (int how = 1; how < 3; ++how) {
    ppc::Cpu& c = *runs[how]->cpu;
    EXPECT_EQ(std::memcmp(&one.state(), &c.state(), sizeof(ppc::State)), 0) << "run " << how;
    EXPECT_EQ(one.cycles, c.cycles);
    EXPECT_EQ(one.tb_fraction, c.tb_fraction);
    EXPECT_EQ(one.dec_pending, c.dec_pending);
    EXPECT_TRUE(runs[0]->bus->ram == runs[how]->bus->ram) << "run " << how;
  }
}

// A store that raises the interrupt line (a device's register) is followed by the interrupt
// before the next word.
TEST(RunLoop, InterruptRaisedByAStoreIsTakenNext) {
  struct IrqBus : ppc::RamBus {
    ppc::Cpu* cpu = nullptr;
    void slow_write32(uint32_t, uint32_t) override { cpu->irq_line = 1; }
  };
  for (uint32_t store : {stw(3, 0, 4), X(3, 4, 5, 151) /* stwx */}) {
    test_support::PpcMachine<IrqBus> m;
    m.bus->cpu = m.cpu.get();
    ppc::Cpu& c = *m.cpu;
    for (uint32_t a = 0; a < 0x2000; a += 4) m.bus->poke32(a, nop());
    m.put(0x1000, {addis(4, 0, 0xF000), li(5, 0), store, li(6, 1), li(6, 2)});
    c.pc = 0x1000;
    c.msr = ppc::Cpu::kMsrEE;
    c.run(4);
    EXPECT_EQ(c.srr0, 0x100Cu) << std::hex << store;
    EXPECT_EQ(c.pc, 0x504u);
    EXPECT_EQ(c.r[6], 0u);
  }
}

TEST(RunLoop, BlockEntryBudget) {
  {  // 39 cycles left: the 40-word block is not entered
    NativeMachine m;
    m.block(0x1000, 40, {0x10A0});
    m.cpu->run(39);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(m.cpu->pc, 0x1000u + 39 * 4);
    EXPECT_EQ(m.mock.installs, 1);
  }
  {  // 40 left: it runs
    NativeMachine m;
    m.block(0x1000, 40, {0x10A0});
    m.cpu->run(40);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(m.cpu->cycles, 40u);
    EXPECT_EQ(m.cpu->pc, 0x10A0u);
  }
  for (uint32_t dec : {3u, 4u}) {  // under EE: (DEC + 1) x divider - tb_fraction is 39, then 49
    NativeMachine m;
    m.cpu->tb_divider = 10;
    m.cpu->tb_fraction = 1;
    m.cpu->dec = dec;
    m.cpu->msr = ppc::Cpu::kMsrEE;
    m.block(0x1000, 40, {0x10A0});
    m.cpu->run(100);
    EXPECT_EQ(g_calls.size(), dec == 3 ? 0u : 1u) << dec;
  }
}

TEST(RunLoop, ChainAddsCyclesOnce) {
  NativeMachine m;
  ppc::Cpu& c = *m.cpu;
  c.tb_divider = 10;
  c.tb_fraction = 3;
  m.block(0x1000, 4, {0x1010});
  m.block(0x1010, 6, {0x1028});
  m.block(0x1028, 5, {0x3000});  // a page without blocks: the chain ends
  c.run(100);
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[0].tbf, 3u);
  EXPECT_EQ(g_calls[0].synced, 0u);
  EXPECT_EQ(g_calls[1].tbf, 7u);
  EXPECT_EQ(g_calls[1].synced, uint32_t(-4));
  EXPECT_EQ(g_calls[2].tbf, 13u);
  EXPECT_EQ(g_calls[2].synced, uint32_t(-10));
  EXPECT_EQ(c.r[3], 15u);
  EXPECT_EQ(c.cycles, 100u);  // 15 in blocks, 85 interpreted
  EXPECT_EQ(c.pc, 0x3000u + 85 * 4);
  EXPECT_EQ(c.tb, (3u + 100) / 10);
}

TEST(RunLoop, SlowPathSyncIsNotCountedTwice) {
  NativeMachine m;
  ppc::Cpu& c = *m.cpu;
  Behaviour first{0x1010};
  Behaviour second{0x2000};
  second.sync_at = 2;
  m.block(0x1000, 4, first);
  m.block(0x1010, 6, second);
  c.run(10);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(c.cycles, 10u);
  EXPECT_EQ(c.pc, 0x2000u);
}

TEST(RunLoop, EarlyExitInterpretsNextWord) {
  NativeMachine m;
  ppc::Cpu& c = *m.cpu;
  Behaviour early{0x1008};
  early.ret = 2;  // stopped before word 2 of 4
  early.stop = true;
  m.block(0x1000, 4, early);
  m.block(0x1008, 2, {0x2000});  // a block also starts there, but the word is interpreted first
  m.put(0x1008, {addi(4, 4, 1)});
  c.run(6);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].pc, 0x1000u);
  EXPECT_EQ(c.r[4], 1u);
  EXPECT_EQ(c.pc, 0x1018u);
  EXPECT_EQ(c.cycles, 6u);
}

TEST(RunLoop, SideExitChainsOn) {
  NativeMachine m;
  ppc::Cpu& c = *m.cpu;
  Behaviour side{0x1040};
  side.ret = 2;  // a branch taken at word 1 of 4
  m.block(0x1000, 4, side);
  m.block(0x1040, 4, {0x2000});
  c.run(6);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[1].pc, 0x1040u);
  EXPECT_EQ(c.pc, 0x2000u);
  EXPECT_EQ(c.cycles, 6u);
}

TEST(RunLoop, IoEndsTheChain) {
  NativeMachine m;
  ppc::Cpu& c = *m.cpu;
  Behaviour io{0x1010};
  io.io = true;
  m.block(0x1000, 4, io);
  m.block(0x1010, 4, {0x1020});
  c.run(4);
  EXPECT_EQ(g_calls.size(), 1u);
  c.run(8);
  EXPECT_EQ(g_calls.size(), 2u);
}

TEST(RunLoop, HitsAndRequests) {
  NativeMachine m;
  ppc::Cpu& c = *m.cpu;
  m.put(0x1000, {addi(3, 3, 1), b(-4)});
  c.run(40);
  // Counted each time the loop top is entered; requested once at the threshold.
  EXPECT_EQ(m.mock.requests, std::vector<uint32_t>{0x1000});
  EXPECT_EQ(m.entry(0x1000).hits, 8u);
  EXPECT_EQ(m.entry(0x1004).hits, 0u);  // fall-through words are not entries
  EXPECT_EQ(c.r[3], 20u);
  // A never entry is interpreted and makes the next PC an entry.
  NativeMachine n;
  n.entry(0x1000).state = ppc::BlockEntry::Never;
  n.cpu->run(1);
  n.cpu->run(2);
  EXPECT_EQ(n.entry(0x1004).hits, 1u);
  EXPECT_EQ(n.entry(0x1008).hits, 0u);
}

// Blocks are looked for only where one can start; straight-line words are not looked at, but
// every way of changing the flow other than falling through is a start.
TEST(RunLoop, BlockStartsAfterEveryChangeOfFlow) {
  struct Case {
    const char* name;
    std::vector<uint32_t> code;  // at 0x1000
    uint32_t msr;
    uint32_t vector;  // where a block must be entered
  } cases[] = {
      {"decrementer interrupt", {nop(), nop()}, ppc::Cpu::kMsrEE, 0x900},
      {"system call", {nop(), 0x44000002}, 0, 0xC00},
      {"floating point unavailable", {nop(), 0xC0230000 /* lfs f1,0(r3) */}, 0, 0x800},
      {"rfi", {nop(), 0x4C000064}, 0, 0x3000},
  };
  for (const Case& k : cases) {
    NativeMachine m;
    ppc::Cpu& c = *m.cpu;
    m.put(0x1000, k.code);
    c.msr = k.msr;
    c.srr0 = 0x3000;
    c.srr1 = 0;
    c.tb_divider = 2;
    c.dec = k.msr ? 0 : 100;  // fires after two words under EE
    m.block(k.vector, 2, {0x2000});
    c.run(20);
    ASSERT_EQ(g_calls.size(), 1u) << k.name;
    EXPECT_EQ(g_calls[0].pc, k.vector) << k.name;
  }
  // A block in the middle of straight-line code is not entered from the word before it.
  NativeMachine m;
  m.block(0x1008, 2, {0x2000});
  m.cpu->run(10);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(m.cpu->pc, 0x1000u + 10 * 4);
}

TEST(RunLoop, LoopBlockAddsItsCyclesOnce) {
  // A block ending in a backward bc (loop flag): the clock moves by its count once, then the
  // poll-loop check runs; a bc that changes CTR marks the loop as never skippable.
  NativeMachine m;
  ppc::Cpu& c = *m.cpu;
  m.put(0x1000, {nop(), nop(), nop(), bdnz(-12)});
  m.block(0x1000, 4, {0x1004}, true);
  c.run(4);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(c.cycles, 4u);
  EXPECT_EQ(m.entry(0x1000).loop, 0);
}

// A block may run as many instructions as are left before the next event; a possible poll
// loop (loop 2) gets one turn a call while the poll skipper watches it.
TEST(RunLoop, BudgetPassedToTheBlock) {
  struct Case {
    uint8_t loop;
    bool poll_skip;
    bool ee;  // the decrementer (10 ticks of 10 cycles away) is the next event
    uint32_t left;
  } cases[] = {
      {0, true, false, 100}, {1, true, false, 100}, {2, true, false, 3}, {2, false, false, 100}, {0, true, true, 110}};
  for (const Case& k : cases) {
    NativeMachine m;
    ppc::Cpu& c = *m.cpu;
    c.poll_skip = k.poll_skip;
    c.tb_divider = 10;
    c.dec = 10;
    c.msr = k.ee ? ppc::Cpu::kMsrEE : 0;
    m.block(0x1000, 3, {0x2000}, k.loop);
    c.run(k.ee ? 1000 : 100);
    ASSERT_FALSE(g_calls.empty());
    EXPECT_EQ(g_calls[0].left, k.left) << int(k.loop) << k.poll_skip << k.ee;
  }
}

TEST(RunLoop, CheckMode) {
  NativeMachine m;
  ppc::Cpu& c = *m.cpu;
  c.check_mode = 1;
  m.block(0x1000, 5, {0});
  c.run(5);
  EXPECT_EQ(m.mock.checks, 1);
  EXPECT_EQ(c.cycles, 5u);  // 1 from the check's own sync plus 5 - 1
  EXPECT_EQ(c.pc, 0x1014u);
}

// A block whose count cannot be right (a damaged or mismatched code cache) never stalls the
// run: one that ran nothing is followed by the interpreter, one that claims more than the
// budget left ends its chain.
TEST(RunLoop, BlockCountsThatCannotBeRightStillEndTheRun) {
  struct Case {
    const char* name;
    Behaviour b;
    uint64_t target;
    uint64_t cycles;  // after the run
    size_t calls;     // at most
  } cases[] = {
      {"nothing run, PC kept",
       [] {
         Behaviour b{0x1000};
         b.none = true;
         return b;
       }(),
       50, 50, 50},
      {"nothing run after a slow access",
       [] {
         Behaviour b{0x1000};
         b.none = b.io = true;
         return b;
       }(),
       50, 50, 50},
      {"nothing run, asks for the word",
       [] {
         Behaviour b{0x1000};
         b.none = b.stop = true;
         return b;
       }(),
       50, 50, 50},
      {"more than the budget, back to itself",
       [] {
         Behaviour b{0x1000};
         b.ret = 1000;
         return b;
       }(),
       100, 1000, 1},
  };
  for (const Case& k : cases) {
    NativeMachine m;
    m.block(0x1000, 4, k.b);
    m.cpu->run(k.target);
    EXPECT_LE(g_calls.size(), k.calls) << k.name;
    EXPECT_EQ(m.cpu->cycles, k.cycles) << k.name;
  }
}

// --- loop skipping ---

TEST(LoopSkip, DelayLoop) {
  Machine m;
  ppc::Cpu& c = *m.cpu;
  m.put(0x1000, {addic_rc(3, 3, -1), bne(-4)});
  c.r[3] = 1000;
  c.run(100);
  EXPECT_EQ(c.r[3], 950u);
  EXPECT_EQ(c.cycles, 100u);
  EXPECT_EQ(c.pc, 0x1000u);
  c.r[3] = 2;
  EXPECT_EQ(c.skip_delay_loop(0x1000, addic_rc(3, 3, -1), 1000), 0u);
  // Bounded by the decrementer under EE.
  Machine n;
  n.put(0x1000, {addic_rc(3, 3, -1), bne(-4)});
  n.cpu->r[3] = 1000;
  n.cpu->msr = ppc::Cpu::kMsrEE;
  n.cpu->tb_divider = 4;
  n.cpu->dec = 10;
  EXPECT_EQ(n.cpu->skip_delay_loop(0x1000, addic_rc(3, 3, -1), 1000), 20u);
  EXPECT_EQ(n.cpu->r[3], 980u);
}

TEST(LoopSkip, Classification) {
  Machine m;
  ppc::Cpu& c = *m.cpu;
  // lwz r4,0(r5); cmpwi r4,0; beq back
  m.put(0x1000, {lwz(4, 0, 5), cmpwi(0, 4, 0), beq(-8)});
  EXPECT_EQ(c.classify_loop(0x1000, 0x1008), 1);
  // addi r3,r3,1 in front carries r3
  m.put(0x2000, {addi(3, 3, 1), lwz(4, 0, 5), cmpwi(0, 4, 0), beq(-12)});
  EXPECT_EQ(c.classify_loop(0x2000, 0x200C), 2);
  // r6 read before mftb writes it: carried through the time
  m.put(0x3000, {cmplw(1, 6, 7), mftb(6), lwz(4, 0, 5), cmpwi(0, 4, 0), beq(-16)});
  EXPECT_EQ(c.classify_loop(0x3000, 0x3010), 0);
  // a store makes the loop impure
  m.put(0x4000, {stw(4, 0, 5), beq(-4)});
  EXPECT_EQ(c.classify_loop(0x4000, 0x4004), 0);
}

// Runs a poll loop waiting on memory that never changes; returns how many slow reads and
// whether the detector classified it.
TEST(LoopSkip, PollLoopSkippedOnSecondTurn) {
  Machine m;
  ppc::Cpu& c = *m.cpu;
  m.put(0x1000, {lwz(4, 0, 5), cmpwi(0, 4, 0), beq(-8)});
  c.r[5] = 0x20000;  // holds 0
  c.run(6);          // two turns: the second one confirms the loop and skips
  EXPECT_EQ(c.loop_verdicts.count(0x1000), 1u);
  c.run(1000000);
  EXPECT_EQ(c.cycles, 1000000u);
  EXPECT_GE(c.pc, 0x1000u);
  EXPECT_LE(c.pc, 0x1008u);
  // A loop that polls a device register (a slow read) is never skipped.
  Machine n;
  n.put(0x1000, {lwz(4, 0, 5), cmpwi(0, 4, 0), beq(-8)});
  n.cpu->r[5] = 0x10000000;  // unmapped: every read takes the slow path
  n.cpu->run(3000);
  EXPECT_TRUE(n.cpu->loop_verdicts.empty());
  EXPECT_EQ(n.bus->slow_reads, 1000u);
}

// A verdict holds for the words it was made for: a pure poll loop at 0x1000 is skipped freely;
// a loop written over it (as after loading another program) that counts each turn in r3 is
// only skipped at a fixed point, so every turn runs.
TEST(LoopSkip, CodeWrittenOverGetsAVerdictOfItsOwn) {
  Machine m;
  ppc::Cpu& c = *m.cpu;
  m.put(0x1000, {lwz(4, 0, 5), cmpwi(0, 4, 0), beq(-8)});
  c.r[5] = 0x20000;  // holds 0
  c.run(1000);
  ASSERT_EQ(c.loop_verdicts[0x1000].verdict, 1);
  m.put(0x1000, {addi(3, 3, 1), lwz(4, 0, 5), cmpwi(0, 4, 0), beq(-12)});
  c.reset();
  c.pc = 0x1000;
  c.r[5] = 0x20000;
  c.run(100000);
  EXPECT_EQ(c.loop_verdicts[0x1000].verdict, 2);
  EXPECT_EQ(c.r[3], 25000u);
}

TEST(LoopSkip, FixedPoint) {
  for (int step : {0, 1}) {
    Machine m;
    ppc::Cpu& c = *m.cpu;
    m.put(0x1000, {addi(3, 3, step), lwz(4, 0, 5), cmpwi(0, 4, 0), beq(-12)});
    c.r[5] = 0x20000;
    c.run(100000);
    EXPECT_EQ(c.loop_verdicts[0x1000].verdict, 2);
    // Skipped only when a turn changes nothing: otherwise every turn runs.
    EXPECT_EQ(c.r[3], step ? 25000u : 0u);
    c.pc = 0x1000;
    EXPECT_EQ(c.at_fixed_point(0x1000, 0x100C), step == 0);
  }
}

// A program with a countdown, a loop that waits for the time base, and a poll loop, run to the
// same cycle with loop skipping on and off.
void run_program(ppc::Cpu& c, ppc::RamBus& bus, bool skip) {
  (void)bus;
  c.delay_skip = c.poll_skip = skip;
  c.tb_divider = 10;
  c.run(2000000);
}

TEST(LoopSkip, SameStateWithAndWithoutSkipping) {
  std::unique_ptr<Machine> runs[2];
  for (int skip = 0; skip < 2; ++skip) {
    runs[skip] = std::make_unique<Machine>();
    Machine& m = *runs[skip];
    m.put(0x1000, {
                      li(3, 30000),  // countdown
                      addic_rc(3, 3, -1),
                      bne(-4),
                      li(5, 0),
                      ori(5, 5, 20000),  // wait until TBL >= 20000
                      mftb(4),
                      cmplw(0, 4, 5),
                      blt(-8),
                      addi(6, 6, 1),  // then a poll loop on memory that stays 0
                      lwz(7, 0, 8),
                      cmpwi(0, 7, 0),
                      beq(-8),
                  });
    m.cpu->r[8] = 0x20000;
    run_program(*m.cpu, *m.bus, skip);
  }
  const ppc::Cpu& a = *runs[0]->cpu;
  const ppc::Cpu& b = *runs[1]->cpu;
  EXPECT_EQ(a.cycles, b.cycles);
  EXPECT_GE(a.pc, 0x1024u);  // waiting in the poll loop
  EXPECT_LE(a.pc, 0x102Cu);
  EXPECT_EQ(a.r[6], 1u);
  EXPECT_EQ(std::memcmp(&a.state(), &b.state(), sizeof(ppc::State)), 0);
  EXPECT_EQ(a.r[4], b.r[4]);
  EXPECT_FALSE(b.loop_verdicts.empty());
}

TEST(LoopSkip, TimeBaseExitFoundByBinarySearch) {
  uint32_t r4[2];
  for (int skip = 0; skip < 2; ++skip) {
    Machine m;
    ppc::Cpu& c = *m.cpu;
    c.tb_divider = 10;
    c.poll_skip = skip;
    m.put(0x1000, {li(5, 1000), mftb(4), cmplw(0, 4, 5), blt(-8), li(6, 1), b(0)});
    c.run(1000000);
    // Leaves at the first turn that reads TBL >= 1000.
    EXPECT_EQ(c.r[6], 1u);
    EXPECT_EQ(c.loop_verdicts.empty(), !skip);
    r4[skip] = c.r[4];
  }
  EXPECT_EQ(r4[0], 1000u);
  EXPECT_EQ(r4[1], r4[0]);
}

TEST(LoopSkipDeathTest, PollOnlyVariable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("M3_POLL_ONLY", "1234", 1);
        bool ok = true;
        for (uint32_t start : {0x1234u, 0x2000u}) {
          Machine m;
          m.put(start, {lwz(4, 0, 5), cmpwi(0, 4, 0), beq(-8)});
          m.cpu->pc = start;
          m.cpu->r[5] = 0x20000;
          m.cpu->run(100000);
          ok = ok && m.cpu->loop_verdicts.at(start).verdict == (start == 0x1234 ? 1 : 0);
        }
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
