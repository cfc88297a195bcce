// Z80 instruction timing, interrupt entry (IM 0/1/2, NMI), the EI delay, HALT, RETN and
// the step loop's cycle accounting.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "cpu/z80.h"

namespace {

// Runs the Z80 core step by step over hand-placed bytes and checks the cycles, registers and stack
// it leaves. Each Fixture starts at PC 0x1000 and SP 0x8000 over zeroed memory, so code bytes that
// are not set run as NOPs and a first push lands at 0x7FFE. Tests raise requests before calling
// step, which runs one instruction and then enters any interrupt due. Expected times are therefore
// often written as a sum, the instruction plus the entry.
class Ram : public m3::Z80Bus {
 public:
  uint8_t mem[65536] = {};
  std::vector<std::pair<uint16_t, uint8_t>> outs;
  uint8_t mem_read(uint16_t a) override { return mem[a]; }
  void mem_write(uint16_t a, uint8_t v) override { mem[a] = v; }
  uint8_t port_in(uint16_t) override { return 0x5A; }
  void port_out(uint16_t port, uint8_t v) override { outs.emplace_back(port, v); }
  // The address is 16 bits wide, so bytes placed past 0xFFFF continue at 0x0000.
  void put(uint16_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t v : bytes) mem[at++] = v;
  }
};

struct Fixture {
  // Must stay declared before z: members are built in order and the core is constructed from *ram.
  // Destruction runs the other way, so the memory outlives the core.
  std::unique_ptr<Ram> ram = std::make_unique<Ram>();
  m3::Z80 z{*ram};
  Fixture() {
    z.reset();
    // Has to follow reset(), which sets SP to 0xFFFF and PC to 0.
    z.sp = 0x8000;
    z.pc = 0x1000;
  }
};

// ---- instruction timing ----

struct Timing {
  const char* what;
  std::vector<uint8_t> code;
  uint8_t flags;  // F before the instruction
  uint8_t b;      // B (DJNZ, INIR, OTIR); C and the other pairs are 1
  int t;
};

TEST(Z80, InstructionTiming) {
  const uint8_t Z = m3::Z80::kZ, C = m3::Z80::kC;
  const std::vector<Timing> table = {
      {"NOP", {0x00}, 0, 1, 4},
      {"LD BC,nn", {0x01, 0x34, 0x12}, 0, 1, 10},
      {"LD A,(BC)", {0x0A}, 0, 1, 7},
      {"LD (nn),A", {0x32, 0x00, 0x90}, 0, 1, 13},
      {"LD HL,(nn)", {0x2A, 0x00, 0x90}, 0, 1, 16},
      {"INC BC", {0x03}, 0, 1, 6},
      {"ADD HL,BC", {0x09}, 0, 1, 11},
      {"LD (HL),n", {0x36, 0x12}, 0, 1, 10},
      {"INC (HL)", {0x34}, 0, 1, 11},
      {"LD B,(HL)", {0x46}, 0, 1, 7},
      {"ADD A,(HL)", {0x86}, 0, 1, 7},
      {"DAA", {0x27}, 0, 1, 4},
      {"JR e", {0x18, 0x10}, 0, 1, 12},
      {"JR NZ taken", {0x20, 0x10}, 0, 1, 12},
      {"JR NZ not taken", {0x20, 0x10}, Z, 1, 7},
      {"DJNZ taken", {0x10, 0x10}, 0, 2, 13},
      {"DJNZ not taken", {0x10, 0x10}, 0, 1, 8},
      {"JP nn", {0xC3, 0x00, 0x20}, 0, 1, 10},
      {"JP C not taken", {0xDA, 0x00, 0x20}, 0, 1, 10},
      {"CALL nn", {0xCD, 0x00, 0x20}, 0, 1, 17},
      {"CALL Z taken", {0xCC, 0x00, 0x20}, Z, 1, 17},
      {"CALL Z not taken", {0xCC, 0x00, 0x20}, 0, 1, 10},
      {"RET", {0xC9}, 0, 1, 10},
      {"RET C taken", {0xD8}, C, 1, 11},
      {"RET C not taken", {0xD8}, 0, 1, 5},
      {"RST 28h", {0xEF}, 0, 1, 11},
      {"PUSH BC", {0xC5}, 0, 1, 11},
      {"POP BC", {0xC1}, 0, 1, 10},
      {"EX (SP),HL", {0xE3}, 0, 1, 19},
      {"LD SP,HL", {0xF9}, 0, 1, 6},
      {"JP (HL)", {0xE9}, 0, 1, 4},
      {"OUT (n),A", {0xD3, 0x10}, 0, 1, 11},
      {"IN A,(n)", {0xDB, 0x10}, 0, 1, 11},
      {"HALT", {0x76}, 0, 1, 4},
      {"RLC B", {0xCB, 0x00}, 0, 1, 8},
      {"RLC (HL)", {0xCB, 0x06}, 0, 1, 15},
      {"BIT 0,(HL)", {0xCB, 0x46}, 0, 1, 12},
      {"SET 0,(HL)", {0xCB, 0xC6}, 0, 1, 15},
      {"DD NOP", {0xDD, 0x00}, 0, 1, 8},
      {"LD IX,nn", {0xDD, 0x21, 0x00, 0x90}, 0, 1, 14},
      {"LD (nn),IX", {0xDD, 0x22, 0x00, 0x90}, 0, 1, 20},
      {"INC IX", {0xDD, 0x23}, 0, 1, 10},
      {"INC IXH", {0xDD, 0x24}, 0, 1, 8},
      {"LD IXL,n", {0xDD, 0x2E, 0x12}, 0, 1, 11},
      {"ADD IX,BC", {0xDD, 0x09}, 0, 1, 15},
      {"LD B,(IX+d)", {0xDD, 0x46, 0x05}, 0, 1, 19},
      {"LD (IX+d),n", {0xFD, 0x36, 0x05, 0x12}, 0, 1, 19},
      {"INC (IY+d)", {0xFD, 0x34, 0x05}, 0, 1, 23},
      {"SUB (IX+d)", {0xDD, 0x96, 0x05}, 0, 1, 19},
      {"PUSH IX", {0xDD, 0xE5}, 0, 1, 15},
      {"POP IY", {0xFD, 0xE1}, 0, 1, 14},
      {"EX (SP),IX", {0xDD, 0xE3}, 0, 1, 23},
      {"JP (IX)", {0xDD, 0xE9}, 0, 1, 8},
      {"LD SP,IY", {0xFD, 0xF9}, 0, 1, 10},
      {"RLC (IX+d)", {0xDD, 0xCB, 0x05, 0x06}, 0, 1, 23},
      {"BIT 1,(IY+d)", {0xFD, 0xCB, 0x05, 0x4E}, 0, 1, 20},
      {"SET 7,(IX+d),A", {0xDD, 0xCB, 0x05, 0xFF}, 0, 1, 23},
      {"IN B,(C)", {0xED, 0x40}, 0, 1, 12},
      {"OUT (C),B", {0xED, 0x41}, 0, 1, 12},
      {"SBC HL,BC", {0xED, 0x42}, 0, 1, 15},
      {"LD (nn),BC", {0xED, 0x43, 0x00, 0x90}, 0, 1, 20},
      {"NEG", {0xED, 0x44}, 0, 1, 8},
      {"RETN", {0xED, 0x45}, 0, 1, 14},
      {"RETI", {0xED, 0x4D}, 0, 1, 14},
      {"IM 2", {0xED, 0x5E}, 0, 1, 8},
      {"LD I,A", {0xED, 0x47}, 0, 1, 9},
      {"LD A,R", {0xED, 0x5F}, 0, 1, 9},
      {"RRD", {0xED, 0x67}, 0, 1, 18},
      {"RLD", {0xED, 0x6F}, 0, 1, 18},
      {"ED 00 (unassigned)", {0xED, 0x00}, 0, 1, 8},
      {"ED 77 (unassigned)", {0xED, 0x77}, 0, 1, 8},
      {"LDI", {0xED, 0xA0}, 0, 1, 16},
      {"LDIR repeating", {0xED, 0xB0}, 0, 1, 21},  // BC = 0x0101
      {"CPDR repeating", {0xED, 0xB9}, 0, 1, 21},
      {"INIR last", {0xED, 0xB2}, 0, 1, 16},  // B = 1
      {"INIR repeating", {0xED, 0xB2}, 0, 2, 21},
      {"OTDR last", {0xED, 0xBB}, 0, 1, 16},
      {"OUTI", {0xED, 0xA3}, 0, 5, 16},
  };
  for (const Timing& row : table) {
    // A fresh machine for each row, so no flag, register or memory change reaches the next one.
    Fixture fx;
    m3::Z80& z = fx.z;
    for (size_t k = 0; k < row.code.size(); ++k) fx.ram->mem[0x1000 + k] = row.code[k];
    z.f = row.flags;
    z.a = 0x77;  // differs from memory, so CPDR repeats
    z.b = row.b;
    // With B = 1 this makes BC 0x0101, so LDIR and CPDR still have bytes to go and take the
    // repeating 21 cycles. INIR and OTDR count in B alone, so the same B = 1 is their last round,
    // at 16.
    z.c = 1;
    z.set_de(0x9100);
    z.set_hl(0x9000);
    // Keeps operands clear of the code: with a displacement of 5 the access lands at 0x9005, while
    // the instruction sits at 0x1000.
    z.ix = z.iy = 0x9000;
    const uint32_t before = z.cycles;
    EXPECT_EQ(z.step(), row.t) << row.what;
    EXPECT_EQ(z.cycles - before, uint32_t(row.t)) << row.what;
  }
}

// ---- interrupt entry ----

struct Entry {
  const char* what;
  uint8_t im;
  // The byte on the data bus during the acknowledge. IM 0 runs it as an instruction, IM 1 ignores
  // it, and IM 2 uses it as the low half of the table address.
  uint8_t data;
  uint16_t pc;  // handler address
  int t;        // cycles of the entry (after the 4 of the NOP before it)
};

TEST(Z80, MaskableInterruptEntry) {
  const std::vector<Entry> table = {
      {"IM 0 RST 38h", 0, 0xFF, 0x0038, 13},
      {"IM 0 RST 08h", 0, 0xCF, 0x0008, 13},
      {"IM 1 ignores the data byte", 1, 0xCF, 0x0038, 13},
      {"IM 2 vector", 2, 0x34, 0x5678, 19},
  };
  for (const Entry& row : table) {
    Fixture fx;
    m3::Z80& z = fx.z;
    // I = 0x12 and data 0x34 form address 0x1234. The low byte comes first there, so 78 56 reads
    // as handler 0x5678.
    fx.ram->put(0x1234, {0x78, 0x56});  // IM 2 table entry at I:data
    z.i = 0x12;
    z.im = row.im;
    z.iff1 = z.iff2 = true;
    z.set_irq(true, row.data);
    const uint8_t r_before = z.r;
    // The NOP at 0x1000 runs first and the entry follows in the same step, so the IM 2 row expects
    // 4 + 19 = 23.
    EXPECT_EQ(z.step(), 4 + row.t) << row.what;
    EXPECT_EQ(z.pc, row.pc) << row.what;
    EXPECT_EQ(z.wz, row.pc) << row.what;
    EXPECT_EQ(z.sp, 0x7FFE) << row.what;
    // The pushed return address is that of the instruction after the NOP, low byte at the lower
    // address: 0x01 at 0x7FFE and 0x10 at 0x7FFF.
    EXPECT_EQ(fx.ram->mem[0x7FFE] | fx.ram->mem[0x7FFF] << 8, 0x1001) << row.what;
    EXPECT_FALSE(z.iff1) << row.what;
    EXPECT_FALSE(z.iff2) << row.what;
    // One refresh count comes from the NOP's fetch and one from the acknowledge.
    EXPECT_EQ(z.r, uint8_t(r_before + 2)) << row.what << ": the acknowledge is an M1 cycle";
  }
}

TEST(Z80, Im0ExecutesOtherOneByteInstructions) {
  Fixture fx;
  m3::Z80& z = fx.z;
  z.iff1 = z.iff2 = true;
  z.set_irq(true, 0x3C);  // INC A on the data bus
  z.a = 1;
  // 4 for the NOP, 2 extra for the acknowledge and 4 for INC A itself.
  EXPECT_EQ(z.step(), 4 + 2 + 4);
  EXPECT_EQ(z.a, 2);
  // PC has moved past the NOP only: the INC A came from the bus, not from memory, and it pushes
  // nothing.
  EXPECT_EQ(z.pc, 0x1001);
}

TEST(Z80, InterruptNeedsIff1AndHonoursTheEiDelay) {
  Fixture fx;
  m3::Z80& z = fx.z;
  z.im = 1;
  // The request stays raised through the whole test, so each step below shows whether the core was
  // willing to take it.
  z.set_irq(true);
  fx.ram->put(0x1000, {0x00, 0xFB, 0x00, 0x00});  // NOP, EI, NOP
  EXPECT_EQ(z.step(), 4);                         // IFF1 clear: not taken
  EXPECT_EQ(z.pc, 0x1001);
  EXPECT_EQ(z.step(), 4);  // EI: not taken until after the next instruction
  EXPECT_TRUE(z.iff1);
  EXPECT_TRUE(z.ei);
  EXPECT_EQ(z.pc, 0x1002);
  EXPECT_EQ(z.step(), 4 + 13);  // the NOP after EI, then the interrupt
  EXPECT_EQ(z.pc, 0x0038);
  EXPECT_EQ(fx.ram->mem[0x7FFE] | fx.ram->mem[0x7FFF] << 8, 0x1003);
  // Level-triggered, but IFF1 is now clear: the handler runs undisturbed.
  EXPECT_EQ(z.step(), 4);
  EXPECT_EQ(z.pc, 0x0039);
}

TEST(Z80, EiDiSequenceLetsNoInterruptThrough) {
  Fixture fx;
  m3::Z80& z = fx.z;
  z.im = 1;
  z.set_irq(true);
  fx.ram->put(0x1000, {0xFB, 0xF3, 0x00});  // EI, DI, NOP
  // The delay after EI covers the DI, and by the end of the DI IFF1 is clear again. The waiting
  // request therefore finds no gap, and PC runs straight on to 0x1003.
  EXPECT_EQ(z.step(), 4);
  EXPECT_EQ(z.step(), 4);
  EXPECT_EQ(z.step(), 4);
  EXPECT_EQ(z.pc, 0x1003);
}

TEST(Z80, NmiIsTakenAtTheEndOfTheStepAndRetnRestoresIff1) {
  Fixture fx;
  m3::Z80& z = fx.z;
  z.iff1 = z.iff2 = true;
  fx.ram->put(0x0066, {0xED, 0x45});  // RETN
  z.nmi();
  EXPECT_EQ(z.step(), 4 + 11);
  EXPECT_EQ(z.pc, 0x0066);
  // The NMI clears IFF1 alone. IFF2 keeps the earlier setting, which RETN copies back into IFF1
  // below.
  EXPECT_FALSE(z.iff1);
  EXPECT_TRUE(z.iff2);
  // An NMI is used up when taken. Were it still pending, the RETN step would enter the handler
  // again.
  EXPECT_FALSE(z.nmi_pending);
  EXPECT_EQ(fx.ram->mem[0x7FFE] | fx.ram->mem[0x7FFF] << 8, 0x1001);
  EXPECT_EQ(z.step(), 14);
  EXPECT_EQ(z.pc, 0x1001);
  EXPECT_TRUE(z.iff1);
}

TEST(Z80, NmiIgnoresDiAndTheEiDelayAndWinsOverIrq) {
  Fixture fx;
  m3::Z80& z = fx.z;
  z.im = 1;
  z.set_irq(true);
  fx.ram->put(0x1000, {0xFB});  // EI
  z.nmi();
  // Both requests are waiting and EI has only just run. A total of 15 at 0x0066 means the NMI
  // alone was entered, since the IM 1 entry would cost 13 and lead to 0x0038.
  EXPECT_EQ(z.step(), 4 + 11);
  EXPECT_EQ(z.pc, 0x0066);
  EXPECT_FALSE(z.iff1);
  EXPECT_TRUE(z.iff2);  // EI set both; the NMI keeps IFF2 for RETN

  Fixture dis;
  dis.z.nmi();  // IFF1 clear after reset
  EXPECT_EQ(dis.z.step(), 4 + 11);
  EXPECT_EQ(dis.z.pc, 0x0066);
}

TEST(Z80, HaltIdlesFourCyclesPerStepUntilAnInterrupt) {
  Fixture fx;
  m3::Z80& z = fx.z;
  z.im = 1;
  z.iff1 = z.iff2 = true;
  fx.ram->put(0x1000, {0x76});
  EXPECT_EQ(z.step(), 4);
  EXPECT_TRUE(z.halted);
  EXPECT_EQ(z.pc, 0x1001);
  const uint8_t r = z.r;
  for (int k = 0; k < 5; ++k) EXPECT_EQ(z.step(), 4);
  EXPECT_EQ(z.pc, 0x1001);
  EXPECT_EQ(z.r, uint8_t(r + 5));  // halted NOPs are M1 cycles
  // The HALT and five idle steps at 4 cycles each.
  EXPECT_EQ(z.cycles, 24u);
  z.set_irq(true);
  // A halted core still spends one idle NOP before the entry.
  EXPECT_EQ(z.step(), 4 + 13);
  EXPECT_FALSE(z.halted);
  EXPECT_EQ(z.pc, 0x0038);
  // The return address is the byte after the HALT, so the program goes on from there instead of
  // halting again.
  EXPECT_EQ(fx.ram->mem[0x7FFE] | fx.ram->mem[0x7FFF] << 8, 0x1001);

  // With interrupts disabled only an NMI ends the halt.
  Fixture di;
  di.ram->put(0x1000, {0x76});
  di.z.set_irq(true);
  EXPECT_EQ(di.z.step(), 4);
  EXPECT_EQ(di.z.step(), 4);
  EXPECT_TRUE(di.z.halted);
  di.z.nmi();
  EXPECT_EQ(di.z.step(), 4 + 11);
  EXPECT_FALSE(di.z.halted);
  EXPECT_EQ(di.z.pc, 0x0066);
}

TEST(Z80, InterruptAfterLdAIClearsParityFlag) {
  Fixture fx;
  m3::Z80& z = fx.z;
  z.im = 1;
  z.iff1 = z.iff2 = true;
  fx.ram->put(0x1000, {0xED, 0x57});  // LD A,I: P/V = IFF2 = 1
  z.set_irq(true);
  z.step();
  EXPECT_EQ(z.pc, 0x0038);
  EXPECT_FALSE(z.f & m3::Z80::kPV);

  // The control case: the same instruction with no request waiting keeps P/V set.
  Fixture plain;
  plain.z.iff1 = plain.z.iff2 = true;
  plain.ram->put(0x1000, {0xED, 0x57});
  plain.z.step();
  EXPECT_TRUE(plain.z.f & m3::Z80::kPV);
}

TEST(Z80, PrefixChainRunsOnePrefixPerStep) {
  Fixture fx;
  m3::Z80& z = fx.z;
  fx.ram->put(0x1000, {0xDD, 0xFD, 0x21, 0x34, 0x12});  // DD (ignored), LD IY,1234h
  EXPECT_EQ(z.step(), 4);
  EXPECT_EQ(z.pc, 0x1001);
  // R counts opcode fetches. The ignored DD is one, and the next step adds two more, FD and 21, to
  // reach 3.
  EXPECT_EQ(z.r, 1);
  EXPECT_EQ(z.step(), 14);
  EXPECT_EQ(z.iy, 0x1234);
  // The leading DD was dropped, so only the last prefix chose the register.
  EXPECT_EQ(z.ix, 0);
  EXPECT_EQ(z.r, 3);
  EXPECT_EQ(z.pc, 0x1005);
}

TEST(Z80, CycleCounterWrapsAndStepsNeverTakeZero) {
  Fixture fx;
  m3::Z80& z = fx.z;
  // Two short of the wrap: adding 4 modulo 2^32 gives 2. Callers can thus time a step by unsigned
  // subtraction across the wrap.
  z.cycles = 0xFFFFFFFEu;
  EXPECT_EQ(z.step(), 4);
  EXPECT_EQ(z.cycles, 2u);
  // Whatever memory holds, a budget loop ends.
  for (int k = 0; k < 65536; ++k) fx.ram->mem[k] = uint8_t(k * 37 + 11);
  // The fill rises by 37 per byte, an odd step, so each run of 256 addresses starts out with every
  // byte value once, prefixes and HALT among them.
  int budget = 200000;
  while (budget > 0) {
    int t = z.step();
    // This must abort the test: a step of 0 would never lower the budget, and the loop would not
    // end.
    ASSERT_GT(t, 0);
    budget -= t;
  }
}

TEST(Z80, ResetState) {
  Fixture fx;
  m3::Z80& z = fx.z;
  z.pc = 0x1234;
  z.iff1 = z.iff2 = true;
  z.im = 2;
  z.halted = true;
  z.i = z.r = 5;
  // Leaves an NMI pending that reset must drop, or the first step afterwards would enter 0x0066.
  z.nmi();
  z.cycles = 77;
  z.reset();
  EXPECT_EQ(z.pc, 0);
  EXPECT_EQ(z.af(), 0xFFFF);
  EXPECT_EQ(z.sp, 0xFFFF);
  EXPECT_FALSE(z.iff1 || z.iff2 || z.halted || z.nmi_pending);
  EXPECT_EQ(z.im, 0);
  EXPECT_EQ(z.i, 0);
  EXPECT_EQ(z.r, 0);
  // Reset does not rewind the counter, so times measured across a reset still add up.
  EXPECT_EQ(z.cycles, 77u);
}

// Two cores on two boards share nothing.
TEST(Z80, CoresAreIndependent) {
  Fixture one, two;
  one.ram->put(0x1000, {0x3E, 0x11});  // LD A,11h
  two.ram->put(0x1000, {0x3E, 0x22});
  one.z.step();
  two.z.step();
  EXPECT_EQ(one.z.a, 0x11);
  EXPECT_EQ(two.z.a, 0x22);
}

TEST(Z80, Disassembler) {
  struct Row {
    std::vector<uint8_t> code;
    int length;
    const char* text;
  };
  // Displacements are signed, so 0xFB prints as -05h. Relative jumps print their target, counted
  // from the end of the instruction: at 1000h, 18 FE gives 1002h - 2 = 1000h. For DD DD the length
  // is 1, in step with the core running an overridden prefix on its own.
  const std::vector<Row> table = {
      {{0x00}, 1, "NOP"},
      {{0xDD, 0x7E, 0xFB}, 3, "LD A,(IX-05h)"},
      {{0xFD, 0x36, 0x05, 0x12}, 4, "LD (IY+05h),12h"},
      {{0xDD, 0x66, 0x01}, 3, "LD H,(IX+01h)"},
      {{0xDD, 0x24}, 2, "INC IXH"},
      {{0xDD, 0xCB, 0x05, 0xFF}, 4, "SET 7,(IX+05h),A"},
      {{0xFD, 0xCB, 0xFE, 0x46}, 4, "BIT 0,(IY-02h)"},
      {{0xCB, 0x36}, 2, "SLL (HL)"},
      {{0xED, 0xB0}, 2, "LDIR"},
      {{0xED, 0x71}, 2, "OUT (C),0"},
      {{0xED, 0x43, 0x00, 0x90}, 4, "LD (9000h),BC"},
      {{0x18, 0xFE}, 2, "JR 1000h"},
      {{0x10, 0x02}, 2, "DJNZ 1004h"},
      {{0xDD, 0xE9}, 2, "JP (IX)"},
      {{0xFF}, 1, "RST 38h"},
      {{0xDD, 0xDD}, 1, "NOP*"},
  };
  for (const Row& row : table) {
    // Short instructions are padded with zeros to four bytes, the longest a Z80 instruction gets,
    // so the decoder can look ahead within the array.
    uint8_t code[4] = {};
    for (size_t k = 0; k < row.code.size() && k < 4; ++k) code[k] = row.code[k];
    int length = 0;
    EXPECT_EQ(m3::Z80::disassemble(code, 0x1000, &length), row.text);
    EXPECT_EQ(length, row.length) << row.text;
  }
}

}  // namespace
