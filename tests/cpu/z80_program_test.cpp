// Runs an assembled board-like program (tests/cpu/z80_board_program.asm) the way the
// boards drive the core: steps against a cycle budget, a level-triggered request that
// the program acknowledges through a port (IM 2), and timer NMIs.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "cpu/z80.h"

namespace {

class Board : public m3::Z80Bus {
 public:
  uint8_t mem[65536] = {};
  m3::Z80* cpu = nullptr;
  std::vector<uint8_t> outs;
  int acks = 0;
  uint8_t mem_read(uint16_t a) override { return mem[a]; }
  void mem_write(uint16_t a, uint8_t v) override {
    if (a >= 0x8000) mem[a] = v;  // ROM below 0x8000
  }
  uint8_t port_in(uint16_t port) override {
    if ((port & 0xFF) == 0xF0) {
      cpu->irq = false;  // reading the data port drops the request
      ++acks;
      return 0x12;
    }
    return 0xFF;
  }
  void port_out(uint16_t port, uint8_t v) override {
    if ((port & 0xFF) == 0x10) outs.push_back(v);
  }
};

TEST(Z80Program, InterruptsNmisAndHaltInABudgetLoop) {
  const std::string path = std::string(OSTREL_TEST_BIN) + "/z80_board_program.bin";
  FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr) << path;
  auto board = std::make_unique<Board>();
  size_t size = std::fread(board->mem, 1, 0x8000, file);
  std::fclose(file);
  ASSERT_GT(size, 0x212u);

  m3::Z80 cpu(*board);
  board->cpu = &cpu;
  cpu.reset();

  // Requests every 1000 cycles (vector byte 0x10 -> table entry 0x0210), NMIs every 3500.
  int next_irq = 1000, next_nmi = 3500, nmis = 0;
  long budget = 400000, now = 0;
  while (budget > 0) {
    uint32_t before = cpu.cycles;
    cpu.step();
    int used = int(cpu.cycles - before);
    ASSERT_GT(used, 0);
    budget -= used;
    now += used;
    if (now >= next_irq) {
      cpu.set_irq(true, 0x10);
      next_irq += 1000;
    }
    if (now >= next_nmi) {
      cpu.nmi();
      ++nmis;
      next_nmi += 3500;
    }
  }
  if (cpu.nmi_pending) --nmis;  // raised after the last step

  ASSERT_EQ(board->outs, std::vector<uint8_t>{0xAA});
  EXPECT_EQ(board->mem[0x8000], 50);  // interrupts counted, then DI
  EXPECT_EQ(board->acks, 50);
  EXPECT_EQ(board->mem[0x8001], uint8_t(nmis));  // every NMI taken, DI or not
  int wakes = board->mem[0x8002] | board->mem[0x8003] << 8;
  EXPECT_GE(wakes, 50);  // interrupts and NMIs end HALT
  for (int k = 0; k < 0x40; ++k) ASSERT_EQ(board->mem[0x9000 + k], board->mem[0x100 + k]) << k;
  EXPECT_TRUE(cpu.halted);
  EXPECT_FALSE(cpu.iff1);
  EXPECT_EQ(cpu.sp, 0xFFF0);  // every handler returned
}

}  // namespace
