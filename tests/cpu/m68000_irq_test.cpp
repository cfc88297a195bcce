// 68000 core: interrupts, STOP, reset, the cycles execute returns, and the exceptions
// the single-instruction data leaves out (TAS, TRAPV, trace, interrupt acknowledge).
#include <gtest/gtest.h>

#include <initializer_list>

#include "cpu/m68000_test_bus.h"

namespace {

using m3::M68000;
using m3::M68kBus;
using m3::test::FlatBus;

constexpr uint32_t kStack = 0x10000;
constexpr uint32_t kStart = 0x400;
constexpr uint32_t kMark = 0x2000;  // each handler writes its vector number here

// Vector v's handler at 0x4000 + 16 v: move.w #v,(kMark).w; rte. The program at kStart
// is NOPs unless a test puts something there.
struct Machine {
  FlatBus bus;
  M68000 cpu{bus};

  Machine() {
    bus.poke32(0, kStack);
    bus.poke32(4, kStart);
    for (uint32_t v = 2; v < 256; ++v) {
      uint32_t h = 0x4000 + 16 * v;
      bus.poke32(4 * v, h);
      put(h, {0x31FC, static_cast<uint16_t>(v), kMark, 0x4E73});
    }
    for (uint32_t a = kStart; a < 0x2000; a += 2) bus.poke16(a, 0x4E71);
    bus.poke16(kMark, 0xFFFF);
    cpu.pulse_reset();
  }
  void put(uint32_t a, std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) {
      bus.poke16(a, w);
      a += 2;
    }
  }
  uint32_t mark() const { return bus.peek16(kMark); }
  // Runs instructions one at a time until the PC is at `pc` (at most n instructions).
  bool run_to(uint32_t pc, int n = 1000) {
    for (int i = 0; i < n; ++i) {
      if (cpu.pc() == pc) return true;
      cpu.execute(1);
    }
    return cpu.pc() == pc;
  }
};

TEST(M68000Irq, ResetLoadsStackAndPcThroughTheBus) {
  Machine m;
  EXPECT_EQ(m.cpu.a(7), kStack);
  EXPECT_EQ(m.cpu.ssp(), kStack);
  EXPECT_EQ(m.cpu.pc(), kStart);
  EXPECT_EQ(m.cpu.sr(), 0x2700);
  // Reset clears a pending level, STOP and trace.
  m.put(kStart, {0x4E72, 0x2000});  // stop #$2000
  m.cpu.execute(8);
  EXPECT_TRUE(m.cpu.stopped());
  m.cpu.set_irq(5);
  m.cpu.pulse_reset();
  EXPECT_EQ(m.cpu.irq_level(), 0);
  EXPECT_FALSE(m.cpu.stopped());
  m.cpu.set_sr(0x2000);
  m.put(kStart, {0x4E71, 0x4E71});
  m.cpu.execute(8);
  EXPECT_EQ(m.mark(), 0xFFFFu);  // nothing taken
  EXPECT_EQ(m.cpu.pc(), kStart + 4);
}

// Level-sensitive acceptance against the mask; level 7 on its rising edge only.
struct AcceptCase {
  uint16_t sr;  // status register before
  int level;    // level set
  bool taken;
};
class M68000Accept : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(M68000Accept, AgainstTheMask) {
  const AcceptCase& c = GetParam();
  Machine m;
  m.cpu.set_sr(c.sr);
  m.cpu.set_irq(c.level);
  int ran = m.cpu.execute(1);
  if (c.taken) {
    EXPECT_EQ(m.bus.acks.size(), 1u);
    EXPECT_EQ(ran, 44);  // interrupt processing alone
    EXPECT_EQ(m.cpu.pc(), 0x4000u + 16 * (24 + c.level));
    EXPECT_EQ(m.cpu.sr() & 0x0700, c.level << 8);
    EXPECT_TRUE(m.cpu.sr() & 0x2000);
    EXPECT_EQ(m.bus.peek16(m.cpu.a(7)), c.sr);        // stacked SR
    EXPECT_EQ(m.bus.peek32(m.cpu.a(7) + 2), kStart);  // stacked PC
  } else {
    EXPECT_TRUE(m.bus.acks.empty());
    EXPECT_EQ(ran, 4);
    EXPECT_EQ(m.cpu.pc(), kStart + 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, M68000Accept,
                         ::testing::Values(AcceptCase{0x2000, 1, true}, AcceptCase{0x2300, 3, false},
                                           AcceptCase{0x2300, 4, true}, AcceptCase{0x2600, 6, false},
                                           AcceptCase{0x2500, 6, true}, AcceptCase{0x2700, 6, false},
                                           AcceptCase{0x2700, 7, true}, AcceptCase{0x2000, 7, true},
                                           AcceptCase{0x2000, 0, false}, AcceptCase{0x0000, 2, true}));

TEST(M68000Irq, UserModeInterruptSwitchesToTheSupervisorStack) {
  Machine m;
  m.cpu.set_usp(0x8000);
  m.cpu.set_sr(0x0000);  // user mode: A7 is now USP
  EXPECT_EQ(m.cpu.a(7), 0x8000u);
  m.cpu.set_irq(3);
  m.cpu.execute(1);
  EXPECT_EQ(m.cpu.a(7), kStack - 6);
  EXPECT_EQ(m.cpu.usp(), 0x8000u);
  ASSERT_TRUE(m.run_to(kStart));  // handler's RTE goes back to user mode
  EXPECT_EQ(m.mark(), 27u);
  EXPECT_EQ(m.cpu.sr(), 0x0000);
  EXPECT_EQ(m.cpu.a(7), 0x8000u);
  EXPECT_EQ(m.cpu.ssp(), kStack);
}

TEST(M68000Irq, HeldLevelReturnsAfterRteUntilCleared) {
  Machine m;
  m.cpu.set_sr(0x2000);
  m.cpu.set_irq(2);
  m.cpu.execute(200);
  // Level-sensitive: the handler returns and the still-held level interrupts again.
  EXPECT_GE(m.bus.acks.size(), 2u);
  m.cpu.set_irq(0);
  m.bus.acks.clear();
  m.cpu.execute(200);
  EXPECT_TRUE(m.bus.acks.empty());
}

TEST(M68000Irq, LevelSevenIsTakenOncePerRisingEdge) {
  Machine m;
  m.cpu.set_sr(0x2000);
  m.cpu.set_irq(7);
  m.cpu.execute(300);  // handler runs and returns to mask 0 with the level still 7
  EXPECT_EQ(m.bus.acks.size(), 1u);
  m.cpu.set_irq(7);  // no new edge
  m.cpu.execute(100);
  EXPECT_EQ(m.bus.acks.size(), 1u);
  m.cpu.set_irq(3);
  m.cpu.set_irq(7);  // a new edge, through a lower level
  m.cpu.execute(100);
  EXPECT_EQ(m.bus.acks.size(), 2u);  // level 3 is never seen: 7 replaced it first
  EXPECT_EQ(m.bus.acks.back(), 7);
}

TEST(M68000Irq, AcknowledgeVectorsAndClearingFromTheCallback) {
  struct Row {
    int32_t ack;
    uint32_t vector;
  };
  for (Row r : {Row{M68kBus::kAutovector, 24 + 4}, Row{0x40, 0x40}, Row{M68kBus::kSpurious, 24}}) {
    Machine m;
    m.cpu.set_sr(0x2000);
    m.bus.on_ack = [&m, r](int) {
      m.cpu.set_irq(0);  // the device drops its request when acknowledged
      return r.ack;
    };
    m.cpu.set_irq(4);
    m.cpu.execute(300);
    EXPECT_EQ(m.bus.acks.size(), 1u) << r.vector;
    EXPECT_EQ(m.mark(), r.vector);
  }
}

TEST(M68000Irq, LevelRaisedByAMemoryWriteIsTakenBeforeTheNextInstruction) {
  Machine m;
  m.cpu.set_sr(0x2000);
  m.put(kStart, {0x11FC, 0x0001, 0x3000});  // move.b #1,($3000).w
  m.bus.on_write = [&m](uint32_t a, uint32_t v) {
    if (a == 0x3000) m.cpu.set_irq(static_cast<int>(v) + 4);
  };
  m.cpu.execute(1);
  EXPECT_EQ(m.cpu.pc(), kStart + 6);
  m.cpu.execute(1);
  EXPECT_EQ(m.cpu.pc(), 0x4000u + 16 * 29);
  EXPECT_EQ(m.bus.peek32(m.cpu.a(7) + 2), kStart + 6);
}

TEST(M68000Irq, LoweringTheMaskLetsAPendingLevelIn) {
  Machine m;
  m.put(kStart, {0x46FC, 0x2000, 0x4E71});  // move #$2000,sr; nop
  m.cpu.set_irq(3);
  m.cpu.execute(1);
  EXPECT_TRUE(m.bus.acks.empty());
  m.cpu.execute(1);
  EXPECT_EQ(m.bus.acks.size(), 1u);
  EXPECT_EQ(m.bus.peek32(m.cpu.a(7) + 2), kStart + 4);
}

TEST(M68000Stop, WaitsUsingTheWholeBudgetUntilALevelAboveTheMask) {
  Machine m;
  m.put(kStart, {0x4E72, 0x2500, 0x4E71});  // stop #$2500; nop
  EXPECT_EQ(m.cpu.execute(100), 100);
  EXPECT_TRUE(m.cpu.stopped());
  EXPECT_EQ(m.cpu.sr(), 0x2500);
  EXPECT_EQ(m.cpu.pc(), kStart + 4);
  m.cpu.set_irq(5);  // not above the mask
  EXPECT_EQ(m.cpu.execute(256), 256);
  EXPECT_TRUE(m.cpu.stopped());
  m.cpu.set_irq(6);
  m.cpu.execute(1);
  EXPECT_FALSE(m.cpu.stopped());
  EXPECT_EQ(m.cpu.pc(), 0x4000u + 16 * 30);
  EXPECT_EQ(m.bus.peek32(m.cpu.a(7) + 2), kStart + 4);  // returns after the STOP
  m.cpu.set_irq(0);
  ASSERT_TRUE(m.run_to(kStart + 4));
  EXPECT_EQ(m.cpu.sr(), 0x2500);
}

TEST(M68000Stop, LevelSevenWakesEvenWithMaskSeven) {
  Machine m;
  m.put(kStart, {0x4E72, 0x2700});
  m.cpu.execute(50);
  ASSERT_TRUE(m.cpu.stopped());
  m.cpu.set_irq(7);
  m.cpu.execute(1);
  EXPECT_FALSE(m.cpu.stopped());
  EXPECT_EQ(m.bus.acks.size(), 1u);
}

TEST(M68000Cycles, ExecuteReturnsTheCyclesRun) {
  // Row: program, budget, cycles returned.
  struct Row {
    std::initializer_list<uint16_t> code;
    int budget;
    int expect;
  };
  const Row rows[] = {
      {{0x4E71}, 0, 0},  // nothing run
      {{0x4E71}, -3, 0},
      {{0x4E71}, 1, 4},  // one NOP
      {{0x4E71}, 4, 4},
      {{0x4E71}, 5, 8},                           // overshoot by the second NOP
      {{0x4E71}, 256, 256},                       // NOPs fill it exactly
      {{0x2039, 0x0000, 0x0100}, 1, 20},          // move.l ($100).l,d0
      {{0x7000, 0x80FC, 0x0000}, 8, 4 + 38 + 4},  // moveq; divu #0 traps (then vector 5)
      {{0x4E72, 0x2000}, 181, 181},               // stop uses the whole budget
  };
  for (const Row& r : rows) {
    Machine m;
    m.put(kStart, r.code);
    uint64_t before = m.cpu.total_cycles();
    int ran = m.cpu.execute(r.budget);
    EXPECT_EQ(ran, r.expect) << "budget " << r.budget << " first word " << std::hex << *r.code.begin();
    EXPECT_EQ(m.cpu.total_cycles() - before, static_cast<uint64_t>(ran));
  }
}

TEST(M68000Cycles, EndTimesliceFromACallbackStopsAfterTheInstruction) {
  Machine m;
  m.put(kStart, {0x4E71, 0x11FC, 0x0001, 0x3000, 0x4E71});  // nop; move.b #1,($3000).w; nop
  m.bus.on_write = [&m](uint32_t a, uint32_t) {
    if (a == 0x3000) m.cpu.end_timeslice();
  };
  EXPECT_EQ(m.cpu.execute(1000), 4 + 16);
  EXPECT_EQ(m.cpu.pc(), kStart + 8);
  EXPECT_EQ(m.cpu.execute(4), 4);  // the next call runs normally
}

TEST(M68000Exceptions, NotInTheOutsideData) {
  // TAS sets bit 7 and the flags of the old byte.
  {
    Machine m;
    m.bus.mem[0x3000] = 0x00;
    m.put(kStart, {0x4AF8, 0x3000});  // tas ($3000).w
    int ran = m.cpu.execute(1);
    EXPECT_EQ(m.bus.mem[0x3000], 0x80);
    EXPECT_EQ(m.cpu.sr() & 0x1F, 0x04);  // Z
    EXPECT_EQ(ran, 18);
  }
  // TRAPV traps only with V set; the stacked PC is the next instruction.
  {
    Machine m;
    m.put(kStart, {0x4E76, 0x003C, 0x0002, 0x4E76});  // trapv; ori #2,ccr; trapv
    EXPECT_EQ(m.cpu.execute(1), 4);
    m.cpu.execute(1);
    EXPECT_EQ(m.cpu.execute(1), 34);
    EXPECT_EQ(m.cpu.pc(), 0x4000u + 16 * 7);
    EXPECT_EQ(m.bus.peek32(m.cpu.a(7) + 2), kStart + 8);
  }
  // Trace: after each instruction run with T set, vector 9.
  {
    Machine m;
    m.cpu.set_sr(0xA700);
    m.cpu.execute(1);  // the NOP
    EXPECT_EQ(m.cpu.pc(), kStart + 2);
    m.cpu.execute(1);  // the trace exception
    EXPECT_EQ(m.cpu.pc(), 0x4000u + 16 * 9);
    EXPECT_EQ(m.bus.peek32(m.cpu.a(7) + 2), kStart + 2);
    EXPECT_EQ(m.cpu.sr() & 0x8000, 0);
  }
  // Privileged instructions in user mode, illegal and line A/F opcodes.
  struct Row {
    uint16_t op;
    uint16_t sr;
    uint32_t vector;
  };
  for (Row r : {Row{0x4E72, 0x0000, 8}, Row{0x4E73, 0x0000, 8}, Row{0x46C0, 0x0000, 8}, Row{0x4E60, 0x0000, 8},
                Row{0x027C, 0x0000, 8}, Row{0x4AFC, 0x2000, 4}, Row{0x4E74, 0x2000, 4}, Row{0xA123, 0x2000, 10},
                Row{0xF000, 0x0000, 11}}) {
    Machine m;
    m.cpu.set_usp(0x8000);
    m.cpu.set_sr(r.sr);
    m.put(kStart, {r.op, 0x0000});
    EXPECT_EQ(m.cpu.execute(1), 34) << std::hex << r.op;
    EXPECT_EQ(m.cpu.pc(), 0x4000u + 16 * r.vector) << std::hex << r.op;
    EXPECT_EQ(m.bus.peek32(kStack - 4), kStart) << std::hex << r.op;  // the instruction itself
  }
}

TEST(M68000Bus, AddressesAreTwentyFourBits) {
  Machine m;
  m.bus.poke32(0x3000, 0xCAFEF00D);
  m.put(kStart, {0x2039, 0xFF00, 0x3000, 0x23C0, 0x7F00, 0x3010});  // move.l ($ff003000).l,d0; move.l d0,($7f003010).l
  m.cpu.execute(1);
  EXPECT_EQ(m.cpu.d(0), 0xCAFEF00Du);
  m.cpu.execute(1);
  EXPECT_EQ(m.bus.peek32(0x3010), 0xCAFEF00Du);
}

TEST(M68000State, SaveAndRestoreCarriesEverything) {
  Machine m;
  m.put(kStart, {0x4E72, 0x2300});
  m.cpu.set_d(3, 0x12345678);
  m.cpu.set_a(2, 0x00ABCDEF);
  m.cpu.set_usp(0x7777);
  m.cpu.execute(10);
  m.cpu.set_irq(2);
  M68000::State s = m.cpu.state();
  Machine other;
  other.cpu.set_state(s);
  EXPECT_EQ(other.cpu.d(3), 0x12345678u);
  EXPECT_EQ(other.cpu.a(2), 0x00ABCDEFu);
  EXPECT_EQ(other.cpu.usp(), 0x7777u);
  EXPECT_EQ(other.cpu.ssp(), kStack);
  EXPECT_EQ(other.cpu.sr(), 0x2300);
  EXPECT_TRUE(other.cpu.stopped());
  EXPECT_EQ(other.cpu.irq_level(), 2);
  other.cpu.set_irq(4);
  other.cpu.execute(1);
  EXPECT_FALSE(other.cpu.stopped());
  EXPECT_TRUE(m.cpu.stopped());  // the two objects share nothing
}

}  // namespace
