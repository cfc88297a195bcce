// Register state, reset, exception entry, the SPR table and the instruction points that
// qemu's user mode cannot check (supervisor instructions, traps, fsqrt, fres, budgets).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "support/ppc_asm.h"
#include "support/ppc_machine.h"

namespace {

using namespace ppc_asm;

struct Machine : test_support::PpcMachine<> {
  // With the FP bit clear, floating-point instructions would go to vector 0x800 instead of
  // running.
  Machine() { cpu->msr = ppc::Cpu::kMsrFP; }
  // Steps the words placed at 0x1000 until PC leaves them.
  void exec(const std::vector<uint32_t>& words) {
    put(0x1000, words);
    cpu->pc = 0x1000;
    // The limit of 100 steps ends a loop that stays inside the words. An exception also ends the
    // run, since its vector lies outside them.
    for (int n = 0; n < 100 && cpu->pc >= 0x1000 && cpu->pc < 0x1000 + 4 * words.size(); ++n) {
      uint32_t w = bus->peek32(cpu->pc);
      // step expects PC to be already past the word it is given; the instruction's own address is
      // PC minus 4.
      cpu->pc += 4;
      cpu->step(w);
    }
  }
  void setf(int i, double d) { std::memcpy(&cpu->f[i].u, &d, 8); }
  double getf(int i) const { return cpu->f[i].d; }
};

// The O_ constants count from the start of Cpu, not of State, so a member placed ahead of these
// fields breaks them. k[2] and k[3] are the nearest integers outside the signed 32-bit range, one
// on each side.
TEST(Cpu, LayoutInsideCpu) {
  auto cpu = std::make_unique<ppc::Cpu>();
  auto off = [&](const void* p) {
    return uint32_t(reinterpret_cast<const char*>(p) - reinterpret_cast<const char*>(cpu.get()));
  };
  EXPECT_EQ(off(&cpu->r[0]), ppc::O_R);
  EXPECT_EQ(off(&cpu->f[0]), ppc::O_F);
  EXPECT_EQ(off(&cpu->pc), ppc::O_PC);
  EXPECT_EQ(off(&cpu->tb), ppc::O_TB);
  EXPECT_EQ(off(&cpu->sr[0]), ppc::O_SR);
  EXPECT_EQ(cpu->tb_divider, 4u);
  EXPECT_EQ(cpu->hot_threshold, 8u);
  EXPECT_EQ(cpu->ctx.k[1], 1.0);
  EXPECT_EQ(cpu->ctx.k[2], 2147483648.0);
  EXPECT_EQ(cpu->ctx.k[3], -2147483649.0);
}

TEST(Cpu, Reset) {
  Machine m;
  ppc::Cpu& c = *m.cpu;
  // Dirties fields inside State and outside it, so that the checks below show which ones reset
  // clears.
  c.r[5] = 1;
  c.f[3].u = 7;
  c.sprg[2] = 9;
  c.tb = 44;
  c.cycles = 100;
  c.tb_fraction = 3;
  c.irq_line = 1;
  c.dec_pending = 1;
  c.tb_divider = 10;
  c.wake = 55;
  c.reset();
  EXPECT_EQ(c.pc, 0xFFF00100u);
  EXPECT_EQ(c.msr, 0x40u);
  EXPECT_EQ(c.pvr, 0x00060103u);
  // The whole State is compared as bytes: apart from pc, msr and pvr it must be zero, which also
  // covers fields not named here.
  ppc::State zero{};
  zero.pc = c.pc;
  zero.msr = c.msr;
  zero.pvr = c.pvr;
  EXPECT_EQ(std::memcmp(&zero, &c.state(), sizeof zero), 0);
  EXPECT_EQ(c.cycles, 0u);
  EXPECT_EQ(c.tb_fraction, 0u);
  EXPECT_EQ(c.irq_line, 0);
  EXPECT_EQ(c.dec_pending, 0);
  // The divider and the wake value are not part of what reset clears.
  EXPECT_EQ(c.tb_divider, 10u);
  EXPECT_EQ(c.wake, 55u);
}

TEST(Cpu, ExceptionEntry) {
  // SRR1 is the old MSR masked with 0x87C0FF73, with the flags added. The new MSR keeps the bits
  // of 0x00011040 and copies bit 0x10000 into bit 0: 0x0001B032 becomes 0x00011001. Bit 0x40 of
  // the old MSR chooses the vector base, 0xFFF00000 when set and 0 when clear.
  struct Case {
    uint32_t msr, vector, flags;
    uint32_t srr1, new_msr, pc;
  } cases[] = {
      {0x0000B032, 0x700, 0x00080000, 0x0008B032, 0x00001000, 0x700},
      {0x0000B072, 0x900, 0, 0x0000B072, 0x00001040, 0xFFF00900},
      {0x0001B032, 0x500, 0, 0x0000B032, 0x00011001, 0x500},
      {0xFFFFFFFF, 0xC00, 0, 0x87C0FF73, 0x00011041, 0xFFF00C00},
  };
  for (const auto& t : cases) {
    Machine m;
    m.cpu->msr = t.msr;
    m.cpu->exception(t.vector, t.flags, 0x1234);
    EXPECT_EQ(m.cpu->srr0, 0x1234u);
    EXPECT_EQ(m.cpu->srr1, t.srr1) << std::hex << t.msr;
    EXPECT_EQ(m.cpu->msr, t.new_msr) << std::hex << t.msr;
    EXPECT_EQ(m.cpu->pc, t.pc) << std::hex << t.msr;
  }
}

TEST(Cpu, ExceptionsRaisedByInstructions) {
  // srr0 is the address of the instruction itself, except for sc, which saves the address after
  // it.
  struct Case {
    const char* name;
    uint32_t word, msr;
    uint32_t vector, flags, srr0;
  } cases[] = {
      {"unknown", 0x04000000, 0x2000, 0x700, 0x00080000, 0x1000},
      {"tw true", X(4, 3, 3, 4), 0x2000, 0x700, 0x00020000, 0x1000},    // tweq r3,r3
      {"twi true", D(3, 31, 3, 0), 0x2000, 0x700, 0x00020000, 0x1000},  // trap always
      {"lfd, FP off", D(50, 1, 0, 0x100), 0, 0x800, 0, 0x1000},
      {"fadd, FP off", fa(63, 1, 2, 3, 0, 21), 0, 0x800, 0, 0x1000},
      {"stfsx, FP off", X(1, 0, 3, 663), 0, 0x800, 0, 0x1000},
      {"sc", sc(), 0x2000, 0xC00, 0, 0x1004},
  };
  for (const auto& t : cases) {
    Machine m;
    m.cpu->msr = t.msr;
    m.cpu->message_count = 100;  // silent
    m.bus->poke32(0x1000, t.word);
    m.cpu->pc = 0x1004;
    m.cpu->step(t.word);
    EXPECT_EQ(m.cpu->pc, t.vector) << t.name;
    EXPECT_EQ(m.cpu->srr0, t.srr0) << t.name;
    EXPECT_EQ(m.cpu->srr1, t.msr | t.flags) << t.name;
  }
  Machine m;  // a trap whose condition is false does nothing
  m.cpu->r[3] = 1;
  m.exec({
      X(4, 3, 3, 4) /* tweq r3,r3 is true */,
  });
  // The taken trap moved PC to the vector, which also stopped exec.
  EXPECT_EQ(m.cpu->pc, 0x700u);
  Machine n;
  n.cpu->r[3] = 1;
  n.cpu->r[4] = 2;
  n.exec({X(8, 3, 4, 4)});  // twgt r3,r4: false
  EXPECT_EQ(n.cpu->pc, 0x1004u);
}

// Unknown instructions and unknown SPR numbers share one message budget. The loop raises 50
// messages and the mfspr one more, so the counter reaches 51 while only 20 lines are printed.
TEST(Cpu, UnknownInstructionMessageBudget) {
  Machine m;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 25; ++i) {
    // PC has to be set before each step because the exception has moved it to 0x700. The message
    // names PC minus 4, here 0x2000.
    m.cpu->pc = 0x2004;
    m.cpu->step(0x04000000);  // primary opcode 1
    m.cpu->pc = 0x2004;
    m.cpu->step(X(0, 0, 0, 1));  // group 31, value 1
  }
  EXPECT_EQ(m.cpu->pc, 0x700u);
  EXPECT_EQ(m.cpu->srr1 & 0x00080000, 0x00080000u);
  m.cpu->pc = 0x2004;
  m.cpu->step(mfspr(3, 1000));
  std::string err = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (char ch : err) lines += ch == '\n';
  EXPECT_EQ(lines, 20u);
  EXPECT_NE(err.find("ppc: unknown instruction 04000000 at 00002000\n"), std::string::npos);
  EXPECT_NE(err.find("ppc: unknown instruction 7c000002 at 00002000\n"), std::string::npos);
  EXPECT_EQ(m.cpu->message_count, 51u);
}

TEST(Cpu, SprTable) {
  Machine m;
  ppc::Cpu& c = *m.cpu;
  c.tb = 0x1122334455667788ull;
  c.pvr = 0x00060103;
  struct Rw {
    uint32_t spr;
    uint32_t ppc::State::*field;
  } rw[] = {{8, &ppc::State::lr},      {9, &ppc::State::ctr},     {18, &ppc::State::dsisr},  {19, &ppc::State::dar},
            {22, &ppc::State::dec},    {25, &ppc::State::sdr1},   {26, &ppc::State::srr0},   {27, &ppc::State::srr1},
            {282, &ppc::State::ear},   {1008, &ppc::State::hid0}, {1009, &ppc::State::hid1}, {1010, &ppc::State::iabr},
            {976, &ppc::State::dmiss}, {982, &ppc::State::rpa}};
  for (const auto& t : rw) {
    // The SPR number is part of the value, so two numbers wired to each other's fields would show:
    // SPR 8 gets 0xA5000008.
    c.write_spr(t.spr, 0xA5000000 | t.spr);
    EXPECT_EQ(c.*t.field, 0xA5000000 | t.spr) << t.spr;
    EXPECT_EQ(c.read_spr(t.spr), 0xA5000000 | t.spr) << t.spr;
  }
  for (uint32_t n = 0; n < 4; ++n) {
    c.write_spr(272 + n, 0x100 + n);
    EXPECT_EQ(c.sprg[n], 0x100 + n);
  }
  for (uint32_t n = 0; n < 8; ++n) {
    // 528 to 535 and 536 to 543 are two separate runs of eight; the different bases 0x200 and
    // 0x300 catch a mix-up between them.
    c.write_spr(528 + n, 0x200 + n);
    c.write_spr(536 + n, 0x300 + n);
    EXPECT_EQ(c.read_spr(528 + n), 0x200 + n);
    EXPECT_EQ(c.dbat[n], 0x300 + n);
  }
  // Of the 32 bits written to XER, the top three go to so, ov and ca and the low seven to bc. The
  // rest are dropped, so all ones read back as 0xE000007F.
  c.write_spr(1, 0xFFFFFFFF);
  EXPECT_EQ(c.so + c.ov + c.ca, 3u);
  EXPECT_EQ(c.bc, 0x7Fu);
  EXPECT_EQ(c.read_spr(1), 0xE000007Fu);
  EXPECT_EQ(c.read_spr(268), 0x55667788u);
  EXPECT_EQ(c.read_spr(269), 0x11223344u);
  c.write_spr(268, 1);  // read numbers ignore writes
  // 284 replaces the low half of the time base and 285 the high half; reading goes through 268 and
  // 269 instead.
  c.write_spr(284, 0xCAFEBABE);
  c.write_spr(285, 0x01020304);
  EXPECT_EQ(c.tb, 0x01020304CAFEBABEull);
  // Loading a new decrementer value does not withdraw an interrupt that is already pending.
  c.dec_pending = 1;
  c.write_spr(22, 5);
  EXPECT_EQ(c.dec_pending, 1);
  EXPECT_EQ(c.read_spr(1013), 0u);
  EXPECT_EQ(c.read_spr(1023), 0u);
  c.write_spr(1013, 9);
  testing::internal::CaptureStderr();
  // The four accesses below each print a message and leave PC alone, so all of them name 0x3000.
  // The reads give 0, and the write to 287 does not change pvr.
  c.pc = 0x3004;
  EXPECT_EQ(c.read_spr(284), 0u);
  EXPECT_EQ(c.read_spr(777), 0u);
  c.write_spr(287, 0x12345678);
  c.write_spr(778, 0xABCD);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(c.pvr, 0x00060103u);
  EXPECT_EQ(err,
            "ppc: mfspr 284 at 00003000\nppc: mfspr 777 at 00003000\nppc: mtspr 287 <- 12345678 at 00003000\n"
            "ppc: mtspr 778 <- 0000abcd at 00003000\n");
}

TEST(Cpu, SupervisorAndSegmentRegisters) {
  Machine m;
  ppc::Cpu& c = *m.cpu;
  c.r[3] = 0xFFFFFFFF;
  c.r[4] = 0x12345678;
  // The indirect segment moves take the register number from the top four bits of rB, so
  // 0xA0000000 selects sr[10].
  c.r[5] = 0xA0000000;
  c.tb = 0x0000000500000007ull;
  // The time base number is encoded with its two 5-bit halves swapped, hence 269 & 31 in the first
  // field and 269 >> 5 in the second. The instructions from tlbie on have no result to check; they
  // are there to be executed.
  m.exec({mtmsr(3), mfmsr(6), X(4, 5, 0, 210) /* mtsr 5,r4 */, X(7, 5, 0, 595) /* mfsr r7,5 */,
          X(3, 0, 5, 242) /* mtsrin r3,r5 */, X(8, 0, 5, 659) /* mfsrin r8,r5 */, mftb(9),
          X(10, 269 & 31, 269 >> 5, 371) /* mftbu r10 */, X(0, 0, 4, 306) /* tlbie */, X(0, 0, 0, 598),
          19u << 26 | 150 << 1 /* isync */, X(0, 0, 4, 470) /* dcbi */, X(0, 0, 4, 982) /* icbi */});
  EXPECT_EQ(c.msr, 0xFFFFFFFFu);  // mtmsr is unmasked
  EXPECT_EQ(c.r[6], 0xFFFFFFFFu);
  EXPECT_EQ(c.sr[5], 0x12345678u);
  EXPECT_EQ(c.r[7], 0x12345678u);
  EXPECT_EQ(c.sr[10], 0xFFFFFFFFu);
  EXPECT_EQ(c.r[8], 0xFFFFFFFFu);
  EXPECT_EQ(c.r[9], 7u);
  EXPECT_EQ(c.r[10], 5u);
  c.srr0 = 0x2003;
  c.srr1 = 0xFFFFFFFF;
  m.exec({rfi()});
  // rfi applies the same mask as exception entry, so MSR bits outside it are cleared, not kept.
  // The low two bits of SRR0 are dropped as well.
  EXPECT_EQ(c.msr, 0x87C0FF73u);
  EXPECT_EQ(c.pc, 0x2000u);
}

TEST(Cpu, IntegerPoints) {
  Machine m;
  ppc::Cpu& c = *m.cpu;
  // divw of -5 by 0, divwu of 5 by 0 with Rc and OE.
  c.r[3] = uint32_t(-5);
  c.r[4] = 0;
  c.r[5] = 5;
  // The 512 added to 459 is the OE bit. A signed division by zero gives all ones for the negative
  // dividend, an unsigned one gives 0.
  m.exec({X(6, 3, 4, 491), X(7, 5, 4, 459 | 512, 1)});
  EXPECT_EQ(c.r[6], 0xFFFFFFFFu);
  EXPECT_EQ(c.r[7], 0u);
  EXPECT_EQ(c.cr >> 28, 0x2u | 1u);  // EQ, and SO from OV
  EXPECT_EQ(c.ov, 1u);
  // lswi r30, NB = 12 loads r30, r31, r0; rA = 0 means base 0.
  for (uint32_t i = 0; i < 12; ++i) m.bus->ram[0x40 + i] = uint8_t(0x10 + i);
  c.r[9] = 0x40;
  m.exec({X(30, 9, 12, 597)});
  EXPECT_EQ(c.r[30], 0x10111213u);
  EXPECT_EQ(c.r[31], 0x14151617u);
  EXPECT_EQ(c.r[0], 0x18191A1Bu);
  // lwarx, then stwcx. to another address still stores; a second stwcx. does not.
  m.bus->poke32(0x80, 1);
  c.r[10] = 0x80;
  c.r[11] = 0x90;
  c.r[12] = 0xABCD;
  // The divwu above left SO set, and stwcx. copies SO into CR0; without this line the field would
  // read 3, not 2.
  c.so = 0;
  m.exec({X(13, 0, 10, 20), X(12, 0, 11, 150, 1)});
  EXPECT_EQ(m.bus->peek32(0x90), 0xABCDu);
  EXPECT_EQ(c.cr >> 28, 2u);
  // Zeroed first, so that a store by the second stwcx. would be seen.
  m.bus->poke32(0x90, 0);
  m.exec({X(12, 0, 11, 150, 1)});
  EXPECT_EQ(m.bus->peek32(0x90), 0u);
  EXPECT_EQ(c.cr >> 28, 0u);
  // dcbz clears the 32-byte block; eciwx/ecowx are plain word transfers.
  for (uint32_t i = 0; i < 64; ++i) m.bus->ram[0x100 + i] = 0xEE;
  // The address is not aligned on purpose: 0x105 must clear 0x100 to 0x11F and leave 0x120 alone.
  c.r[14] = 0x105;
  c.r[15] = 0x140;
  c.r[16] = 0x5A5A5A5A;
  m.exec({X(0, 0, 14, 1014), X(16, 0, 15, 438), X(17, 0, 15, 310)});
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(m.bus->ram[0x100 + i], 0) << i;
  EXPECT_EQ(m.bus->ram[0x120], 0xEE);
  EXPECT_EQ(c.r[17], 0x5A5A5A5Au);
  // mcrxr moves SO, OV, CA into the field and clears them.
  c.so = 1, c.ov = 0, c.ca = 1;
  // The CR field number fills the upper three bits of the 5-bit slot, hence the shift by 2. SO and
  // CA set with OV clear give binary 1010.
  m.exec({X(3 << 2, 0, 0, 512)});
  EXPECT_EQ(c.cr >> 16 & 0xF, 0xAu);
  EXPECT_EQ(c.so + c.ov + c.ca, 0u);
}

uint64_t bits(double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  return u;
}

TEST(Cpu, FctiwRounding) {
  // rn is FPSCR[RN]: 0 nearest with ties to even, 1 toward zero, 2 up, 3 down. So 2.5 gives 2 and
  // 3.5 gives 4 under 0, and -2.5 gives -3 under 3. Values out of range stop at the nearest 32-bit
  // limit, and a NaN gives 0x80000000. The high word is the constant 0xFFF80000.
  struct Case {
    double v;
    uint32_t rn;
    uint64_t want;
  } cases[] = {
      {2.5, 0, 0xFFF8000000000002ull},      {3.5, 0, 0xFFF8000000000004ull},
      {-2.5, 3, 0xFFF80000FFFFFFFDull},     {-2.5, 1, 0xFFF80000FFFFFFFEull},
      {2.1, 2, 0xFFF8000000000003ull},      {3e9, 0, 0xFFF800007FFFFFFFull},
      {-3e9, 0, 0xFFF8000080000000ull},     {NAN, 0, 0xFFF8000080000000ull},
      {-0.0, 0, 0xFFF8000000000000ull},     {4503599627370497.0, 2, 0xFFF800007FFFFFFFull},
      {INFINITY, 1, 0xFFF800007FFFFFFFull},
  };
  for (const auto& t : cases) {
    Machine m;
    m.setf(1, t.v);
    m.cpu->fpscr = t.rn;
    m.exec({fx(2, 0, 1, 14)});
    EXPECT_EQ(m.cpu->f[2].u, t.want) << t.v << " rn " << t.rn;
  }
  Machine m;
  m.setf(1, -2.7);
  m.cpu->fpscr = 2;
  m.exec({fx(2, 0, 1, 15)});  // fctiwz ignores RN
  EXPECT_EQ(m.cpu->f[2].u, 0xFFF80000FFFFFFFEull);
}

TEST(Cpu, MultiplyAddNans) {
  const uint64_t snan = 0x7FF0000000000123ull, qnan_c = 0xFFF8000000000456ull;
  // The operation is a * c with b added or subtracted, but a NaN is looked for in the order a, b,
  // c: with NaNs in both b and c the result is b's, made quiet. Infinity times zero gives the
  // default NaN.
  struct Case {
    uint32_t op, xo;
    uint64_t a, b, c;
    uint64_t want;
  } cases[] = {
      {63, 29, snan, bits(1.0), bits(2.0), snan | 0x0008000000000000ull},
      {63, 29, bits(1.0), bits(2.0), qnan_c, qnan_c},
      {63, 31, bits(1.0), bits(2.0), qnan_c, qnan_c},  // negative forms keep the NaN as it is
      {63, 29, bits(INFINITY), bits(1.0), bits(0.0), 0x7FF8000000000000ull},
      {63, 28, bits(1.0), snan, 0x7FF8000000000789ull, snan | 0x0008000000000000ull},
      {59, 29, bits(INFINITY), bits(1.0), bits(0.0), 0x7FF8000000000000ull},
      {59, 29, bits(1.0), bits(2.0), 0x7FF8000012345678ull, 0x7FF8000000000000ull},  // rounded to single
  };
  for (const auto& t : cases) {
    Machine m;
    m.cpu->f[1].u = t.a;
    m.cpu->f[2].u = t.b;
    m.cpu->f[3].u = t.c;
    m.exec({fa(t.op, 4, 1, 2, 3, t.xo)});
    EXPECT_EQ(m.cpu->f[4].u, t.want) << t.op << "/" << t.xo;
    // 0x11000 is the FPRF code of a quiet NaN.
    EXPECT_EQ(m.cpu->fpscr & 0x1F000, 0x11000u);
  }
  // Not fused: the product is rounded before the add.
  Machine m;
  // The exact product is 1 - 2^-60, which rounds to 1.0 as a double, so the separate add gives 0.
  // A fused operation would give -2^-60.
  double a = 1.0 + std::ldexp(1.0, -30), c = 1.0 - std::ldexp(1.0, -30);
  m.setf(1, a);
  m.setf(3, c);
  m.setf(2, -1.0);
  m.exec({fa(63, 4, 1, 2, 3, 29)});
  EXPECT_EQ(m.getf(4), a * c - 1.0);
  EXPECT_NE(m.getf(4), std::fma(a, c, -1.0));
}

TEST(Cpu, FloatStatusOnlyFprf) {
  Machine m;
  ppc::Cpu& c = *m.cpu;
  m.setf(1, 1.0);
  m.setf(2, 3.0);
  m.setf(3, NAN);
  // Exception bits already set stay as they are and reach CR1; the other CR fields stay.
  c.fpscr = 0x90000000;
  c.cr = 0x5A5A5A5A;
  m.exec({fa(63, 4, 1, 2, 0, 18, 1) /* fdiv. */});
  EXPECT_EQ(c.fpscr, 0x90004000u);  // +normal, no XX or FI added
  // 1/3 is inexact, yet CR1 receives just the 9 that was in the top four FPSCR bits, turning 0x5A
  // into 0x59.
  EXPECT_EQ(c.cr, 0x595A5A5Au);
  c.fpscr = 0;
  m.exec({fa(63, 4, 1, 2, 0, 18, 0) /* fdiv */});
  EXPECT_EQ(c.fpscr, 0x4000u);
  c.cr = 0;
  m.exec({fx(2 << 2, 3, 1, 0) /* fcmpu cr2,f3,f1 */});
  EXPECT_EQ(c.cr >> 20 & 0xF, 1u);
  // The compare replaces the condition code 4 left by fdiv with 1, unordered.
  EXPECT_EQ(c.fpscr, 0x1000u);
  // fsel: -0 selects C, NaN selects B.
  m.setf(5, -0.0);
  m.exec({fa(63, 6, 5, 1, 2, 23), fa(63, 7, 3, 1, 2, 23)});
  EXPECT_EQ(m.getf(6), 3.0);
  EXPECT_EQ(m.getf(7), 1.0);
  // mtfsfi 7,3 then mffs; mcrfs copies a field and clears its exception bits.
  c.fpscr = 0;
  m.exec({63u << 26 | 7 << 23 | 3 << 12 | 134 << 1, fx(8, 0, 0, 583)});
  EXPECT_EQ(c.f[8].u, 0xFFF8000000000003ull);
  c.fpscr = 0xFFFFFFFF;
  m.exec({63u << 26 | 1 << 23 | 0 << 18 | 64 << 1 /* mcrfs cr1, 0 */});
  EXPECT_EQ(c.cr >> 24 & 0xF, 0xFu);
  // Field 0 holds FX, FEX, VX and OX. FX and OX are cleared while FEX and VX stay, so F becomes 6.
  EXPECT_EQ(c.fpscr, 0x6FFFFFFFu);
  // Classes of results.
  struct Cls {
    double v;
    uint32_t fprf;
  } cls[] = {{-INFINITY, 0x09}, {-1.0, 0x08}, {-1e-310, 0x18},  {-0.0, 0x12}, {0.0, 0x02},
             {1e-310, 0x14},    {1.0, 0x04},  {INFINITY, 0x05}, {NAN, 0x11}};
  for (const auto& t : cls) {
    m.setf(9, t.v);
    m.setf(10, 1.0);
    // Multiplying by 1 keeps the value, even a denormal such as 1e-310, so FPRF shows the class of
    // v itself.
    m.exec({fa(63, 11, 9, 0, 10, 25)});  // fmul by 1
    EXPECT_EQ(c.fpscr >> 12 & 0x1F, t.fprf) << t.v;
  }
}

// The FPSCR instructions write bits as they are: no FX set on the side, VX and FEX written
// like any other bit rather than kept as summaries. Rc = 1 copies the new bits 0-3 to CR1.
TEST(Cpu, FpscrWritesAndCr1) {
  const uint32_t cr = 0x5A5A5A5A;
  // Builds the expected CR: the top four FPSCR bits replace field 1, so 0x90000000 gives
  // 0x595A5A5A.
  auto cr1 = [&](uint32_t fpscr) { return (cr & 0xF0FFFFFFu) | (fpscr >> 28) << 24; };
  for (uint32_t bit = 0; bit < 32; ++bit) {
    Machine m;
    ppc::Cpu& c = *m.cpu;
    c.cr = cr;
    m.exec({fx(bit, 0, 0, 38, 1) /* mtfsb1. */});
    EXPECT_EQ(c.fpscr, 0x80000000u >> bit) << "mtfsb1 " << bit;
    EXPECT_EQ(c.cr, cr1(c.fpscr)) << "mtfsb1 " << bit;
    // Starting from all ones shows that mtfsb0 clears its one bit and leaves the others.
    c.fpscr = 0xFFFFFFFF;
    c.cr = cr;
    m.exec({fx(bit, 0, 0, 70, 1) /* mtfsb0. */});
    EXPECT_EQ(c.fpscr, ~(0x80000000u >> bit)) << "mtfsb0 " << bit;
    EXPECT_EQ(c.cr, cr1(c.fpscr)) << "mtfsb0 " << bit;
  }
  // want serves for both FPSCR and CR1, as Rc copies the bits after the instruction. In the mtfsf
  // rows each FM bit selects a 4-bit field: 0x01 takes the last one, D, from 0x6F00ABCD. Rows that
  // compute 1.5 or 3.75 add 0x4000, while moves, fctiw, fsel and mffs leave FPSCR as it was.
  struct Case {
    const char* what;
    uint32_t fpscr;
    std::vector<uint32_t> words;
    uint32_t want;
  } cases[] = {
      {"mtfsfi. 0,15", 0x00000003, {63u << 26 | 0 << 23 | 15 << 12 | 134 << 1 | 1}, 0xF0000003},
      {"mtfsfi. 1,1", 0x20000000, {63u << 26 | 1 << 23 | 1 << 12 | 134 << 1 | 1}, 0x21000000},
      {"mtfsfi. 0,0", 0xF1000000, {63u << 26 | 0 << 23 | 0 << 12 | 134 << 1 | 1}, 0x01000000},
      // f1's low word 0x6F00ABCD; FM 0xC0 selects bits 0-7
      {"mtfsf. 0xc0", 0x90000003, {fx(0, 0, 1, 711, 1) | 0xC0 << 17}, 0x6F000003},
      {"mtfsf. 0x01", 0x90000000, {fx(0, 0, 1, 711, 1) | 0x01 << 17}, 0x9000000D},
      {"fmr.", 0xB0000000, {fx(2, 0, 1, 72, 1)}, 0xB0000000},
      {"fneg.", 0x70000000, {fx(2, 0, 1, 40, 1)}, 0x70000000},
      {"fctiw.", 0x40000001, {fx(2, 0, 3, 14, 1)}, 0x40000001},
      {"frsp.", 0x80000000, {fx(2, 0, 3, 12, 1)}, 0x80004000},
      {"fmadds.", 0x10000000, {fa(59, 2, 3, 3, 3, 29, 1)}, 0x10004000},
      {"fsel.", 0xC0000000, {fa(63, 2, 3, 1, 3, 23, 1)}, 0xC0000000},
      {"mffs.", 0x30000000, {fx(2, 0, 0, 583, 1)}, 0x30000000},
  };
  for (const auto& t : cases) {
    Machine m;
    ppc::Cpu& c = *m.cpu;
    c.f[1].u = 0x123456786F00ABCDull;
    m.setf(3, 1.5);
    c.fpscr = t.fpscr;
    c.cr = cr;
    m.exec(t.words);
    EXPECT_EQ(c.fpscr, t.want) << t.what;
    EXPECT_EQ(c.cr, cr1(t.want)) << t.what;
  }
}

// The host's results, except that a NaN is the operand's made quiet or else the default NaN
// (positive, where the host's is negative).
TEST(Cpu, SqrtReciprocalsAgainstHost) {
  double snan;
  const uint64_t snan_bits = 0x7FF4000000000123ull;
  std::memcpy(&snan, &snan_bits, 8);
  const double vals[] = {2.0, 0.25, 1e300, 3e-310, 7.0, -1.0, 0.0, INFINITY, 123456.789, -INFINITY, snan};
  for (double v : vals) {
    Machine m;
    m.setf(1, v);
    // In order: fsqrt, fsqrts, fres and frsqrte. The two estimates are held to the host's full
    // result, not to a coarse approximation.
    m.exec({fa(63, 2, 0, 1, 0, 22), fa(59, 3, 0, 1, 0, 22), fa(59, 4, 0, 1, 0, 24), fa(63, 5, 0, 1, 0, 26)});
    // A NaN input keeps its payload and gains the quiet bit, so 0x7FF4000000000123 becomes
    // 0x7FFC000000000123. A NaN made from a number, such as the root of -1, becomes the default
    // one.
    auto ppc_nan = [&](double r) {
      if (r == r) return r;
      uint64_t u = v != v ? bits(v) | 0x0008000000000000ull : 0x7FF8000000000000ull;
      double d;
      std::memcpy(&d, &u, 8);
      return d;
    };
    double s = ppc_nan(std::sqrt(v));
    // Bit patterns are compared because a NaN is not equal to itself and -0 equals +0.
    EXPECT_EQ(bits(m.getf(2)), bits(s)) << v;
    EXPECT_EQ(bits(m.getf(3)), bits(double(float(s)))) << v;
    EXPECT_EQ(bits(m.getf(4)), bits(double(float(ppc_nan(1.0 / v))))) << v;
    EXPECT_EQ(bits(m.getf(5)), bits(ppc_nan(1.0 / std::sqrt(v)))) << v;
  }
}

// Two NaN operands give frA's, one gives its own (made quiet), an invalid operation the default
// NaN; single precision rounds the chosen NaN.
TEST(Cpu, ArithmeticNaNsFollowTheOperandOrder) {
  const uint64_t qa = 0xFFF8000000000AAAull, sb = 0x7FF00000000000BBull, qc = 0x7FF80000CCCC0000ull;
  const uint64_t dflt = 0x7FF8000000000000ull, inf = 0x7FF0000000000000ull, one = 0x3FF0000000000000ull;
  // fmul multiplies a by c, so the NaN in b of the "fmul num NaN" row must be ignored. Rounding to
  // single drops the low 29 bits, which turns 0xCCCC0000 into 0xC0000000 in the last row.
  struct Case {
    const char* what;
    uint32_t word;
    uint64_t a, b, c, want;
  };
  const Case cases[] = {
      {"fadd NaN NaN", fa(63, 4, 1, 2, 3, 21), qa, sb, one, qa},
      {"fsub num NaN", fa(63, 4, 1, 2, 3, 20), one, sb, one, sb | 0x0008000000000000ull},
      {"fdiv NaN NaN", fa(63, 4, 1, 2, 3, 18), sb, qa, one, sb | 0x0008000000000000ull},
      {"fmul num NaN", fa(63, 4, 1, 2, 3, 25), one, qa, qc, qc},
      {"fmul NaN NaN", fa(63, 4, 1, 2, 3, 25), qa, one, qc, qa},
      {"fadd inf -inf", fa(63, 4, 1, 2, 3, 21), inf, inf | 1ull << 63, one, dflt},
      {"fmuls 0 inf", fa(59, 4, 1, 2, 3, 25), 0, one, inf, dflt},
      {"fadds NaN NaN", fa(59, 4, 1, 2, 3, 21), qc, qa, one, 0x7FF80000C0000000ull},
  };
  for (const Case& t : cases) {
    Machine m;
    ppc::Cpu& c = *m.cpu;
    c.f[1].u = t.a;
    c.f[2].u = t.b;
    c.f[3].u = t.c;
    m.exec({t.word});
    EXPECT_EQ(c.f[4].u, t.want) << t.what;
  }
}

using test_support::Invalidations;

TEST(Cpu, StoresTestTheCodeBitmap) {
  Machine m;
  Invalidations inv;
  std::vector<uint8_t> bitmap(ppc::kCodeBitmapBytes);
  bitmap[0] = 0x02;  // line 1: 0x40-0x7F
  m.cpu->native = &inv;
  m.cpu->code_bitmap = bitmap.data();
  m.cpu->r[3] = 0x3F;
  m.cpu->r[4] = 0x11223344;
  m.cpu->r[5] = 0x7E;
  m.cpu->r[6] = 0x800040;
  m.exec({D(44, 4, 3, 0) /* sth r4,0(r3) */, D(38, 4, 5, 0) /* stb */, X(4, 5, 4 | 0, 725) /* stswi 4 */,
          X(0, 0, 5, 1014) /* dcbz */, D(36, 4, 6, 0) /* stw above 8 MB */});
  std::vector<std::pair<uint32_t, uint32_t>> want = {{0x3F, 2}, {0x7E, 1}, {0x7E, 1}, {0x7F, 1},
                                                     {0x60, 8}, {0x68, 8}, {0x70, 8}, {0x78, 8}};
  EXPECT_EQ(inv.calls, want);
}

}  // namespace
