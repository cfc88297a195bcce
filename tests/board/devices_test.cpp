// The board's devices through the bus: I/O chip ports and the analog ring, the EEPROM bit
// on port 1, the interrupt controller, UART and timer, clock chip, PCI and JTAG.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>

#include "board/model3.h"

namespace {

class Dev : public testing::Test {
 protected:
  std::unique_ptr<m3::Model3> b = std::make_unique<m3::Model3>();
  void SetUp() override { b->reset(); }
  uint8_t io(int r) { return b->read8(0xF0040000 + 4 * r); }
  void io(int r, uint8_t v) { b->write8(0xF0040000 + 4 * r, v); }
};

TEST_F(Dev, IoChipPortsAndRing) {
  for (int i = 0; i < 13; ++i) b->inputs[i] = uint8_t(0x10 + i);
  EXPECT_EQ(io(2), 0x12);
  EXPECT_EQ(io(3), 0x13);
  EXPECT_EQ(io(6), 0x14);
  EXPECT_EQ(io(4), 0xFF);
  EXPECT_EQ(io(13), 0x0C);
  EXPECT_EQ(io(9), 0xFF);
  // The analog ring: inputs 5..12, then around again.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(io(15), uint8_t(0x15 + i % 8)) << i;
  io(15, 3);
  EXPECT_EQ(io(15), 0x18);
  // Register 8 is the direction register; register 7 is nothing.
  io(7, 0x00);
  EXPECT_EQ(b->io.direction, 0xFF);
  EXPECT_EQ(io(7), 0xFF);
  io(2, 0x66);
  EXPECT_EQ(io(2), 0x12);  // an input port reads its input
  io(8, 0xFB);
  EXPECT_EQ(io(2), 0x66);  // an output port reads its latch
}

TEST_F(Dev, EepromBitOnPortOne) {
  b->inputs[0] = 0x0F;
  b->inputs[1] = 0xFF;
  b->eeprom.data_out = 0;
  io(0, 0x01);
  EXPECT_EQ(io(1), 0xDF);
  b->eeprom.data_out = 1;
  EXPECT_EQ(io(1), 0xFF);
  io(0, 0x00);
  EXPECT_EQ(io(1), 0x0F);
}

TEST_F(Dev, DrivePorts) {
  io(4, 0x9A);
  EXPECT_EQ(b->drive.command_byte, 0x9A);
  b->inputs[3] = 0x31;
  b->drive.reply = 0x77;
  EXPECT_EQ(io(3), 0x31);
  b->drive_reply = true;
  EXPECT_EQ(io(3), 0x31);  // no drive program
  b->drive.program.assign(16, 0);
  EXPECT_EQ(io(3), 0x77);
}

TEST_F(Dev, InterruptController) {
  b->irq.pending = 0x0C;
  b->write8(0xF0100014, 0x02);
  EXPECT_EQ(b->irq.enable, 0x02);
  EXPECT_EQ(b->cpu.irq_line, 0);
  b->set_irq(0x02, true);  // the vertical blank
  EXPECT_EQ(b->cpu.irq_line, 1);
  EXPECT_EQ(b->read8(0xF0100018), 0x0E);
  EXPECT_EQ(b->read8(0xF010001C), 0xFF);
  EXPECT_EQ(b->read8(0xF0100014), 0x02);
  b->write8(0xF1180010, 0x02);
  EXPECT_EQ(b->cpu.irq_line, 0);
  // A write of 0xF010001C re-evaluates the line.
  b->cpu.irq_line = 1;
  b->write8(0xF010001C, 0);
  EXPECT_EQ(b->cpu.irq_line, 0);
  EXPECT_EQ(b->read32(0xF0100020), 0u);
}

TEST_F(Dev, UartAndTimer) {
  EXPECT_EQ(b->read8(0xF0080001), 0x85);
  b->sound_board.replies.push_back(0x42);
  EXPECT_EQ(b->read8(0xF0080003), 0x87);
  EXPECT_EQ(b->read8(0xF0080002), 0x42);
  EXPECT_EQ(b->read8(0xF0080000), 0x00);  // empty
  b->tune_override = 7;
  b->set_irq(0x40, true);
  for (uint8_t v : {0xA0, 0x14, 0x3B, 0xA0, 0x15, 0x3B}) b->write8(0xF0080000, v);
  std::vector<uint8_t> sent(b->sound_board.input.begin(), b->sound_board.input.end());
  EXPECT_EQ(sent, (std::vector<uint8_t>{0xA0, 0x14, 0x07, 0xA0, 0x15, 0x3B}));
  EXPECT_EQ(b->irq.pending & 0x40, 0);
  b->cpu.cycles = 1000;
  b->write8(0xF0080004, 0x20);
  EXPECT_EQ(b->timer_running, 1);
  EXPECT_EQ(b->timer_deadline, 1000u + 166000u);
  b->write8(0xF0080004, 0x20);  // already running: the deadline stays
  EXPECT_EQ(b->timer_deadline, 1000u + 166000u);
  b->set_irq(0x40, true);
  b->write8(0xF0080004, 0x00);
  EXPECT_EQ(b->timer_running, 0);
  EXPECT_EQ(b->irq.pending & 0x40, 0);
}

TEST_F(Dev, ClockChipFixedEpochIsUtc) {
  setenv("TZ", "America/New_York", 1);
  tzset();
  b->rtc.epoch = 946684800;  // 2000-01-01 00:00:00 UTC, a Saturday
  int want[13] = {0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 6};
  for (int n = 0; n < 13; ++n) {
    uint32_t v = b->read32(0xF0140000 + 4 * n);
    EXPECT_EQ(v, uint32_t(want[n]) << 24 | 0x30000) << n;
  }
  b->cpu.cycles = 166000000ull * 3725;  // one hour, two minutes and five seconds later
  EXPECT_EQ(b->read32(0xF0140000) >> 24, 5u);
  EXPECT_EQ(b->read32(0xF0140008) >> 24, 2u);
  EXPECT_EQ(b->read32(0xF0140010) >> 24, 1u);
  b->write32(0xF0140034, 0x0F000000);  // register 13 keeps the low nibble
  b->write32(0xF0140038, 0x29000000);
  EXPECT_EQ(b->read32(0xF0140034) >> 24, 0x0Fu);
  EXPECT_EQ(b->read32(0xF0140038) >> 24, 0x09u);
  // Host time is local time.
  b->rtc.epoch = 0;
  std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_r(&now, &local);
  EXPECT_EQ(b->read32(0xF0140018) >> 24, uint32_t(local.tm_mday % 10));
}

TEST_F(Dev, PciConfiguration) {
  auto address = [&](uint32_t little) { b->write32(0xF0800CF8, __builtin_bswap32(little)); };
  auto data = [&](uint32_t a) { return __builtin_bswap32(b->read32(a)); };
  address(0x80000000);
  EXPECT_EQ(data(0xF0C00CFC), 0x00021057u);  // entry 0, step 2.1 board
  EXPECT_EQ(data(0xF0C00CF8), 0x00800006u);  // entry 1
  address(0x80005800);                       // device 11
  EXPECT_EQ(data(0xF0C00CF8), 0x178611DBu);
  EXPECT_EQ(b->pci.device, 11);
  address(0x80007000);  // device 14
  EXPECT_EQ(data(0xFEE00000), 0x00011000u);
  address(0x80008000);  // device 16
  EXPECT_EQ(data(0xF0C00CF8), 0x182711DBu);
  address(0x80008004);  // another register
  EXPECT_EQ(data(0xF0C00CF8), 0u);
  int reg = b->pci.reg;
  address(0x80000008);  // enabled bus 0 device 0: only the address register changes
  EXPECT_EQ(b->pci.reg, reg);
  EXPECT_EQ(b->pci.address, 0x08u);
  EXPECT_EQ(b->read32(0xF0800CF8), 0x08u);
  // The bridge window shows the raw table.
  EXPECT_EQ(b->read64(0xF8FFF000), uint64_t(0x00021057) << 32 | 0x00800006);
  EXPECT_EQ(b->read32(0xF8FFF0FC), 0x00000010u);
}

TEST_F(Dev, JtagReachesShiftDrAndShiftsTheIdentifiers) {
  auto clock = [&](int tms, int tdi = 0) { b->write8(0xF010000C, uint8_t(0x40 | tms << 2 | tdi << 5)); };
  clock(1);
  clock(0);
  EXPECT_EQ(b->jtag.state, 1);
  clock(1);
  clock(0);
  clock(0);
  EXPECT_EQ(b->jtag.state, 4);
  b->write8(0xF010000C, 0x04);  // no TCK: nothing moves
  EXPECT_EQ(b->jtag.state, 4);
  // Shift out the 197 bits: the last position first, so word 5 comes least significant first.
  uint32_t word5 = 0;
  std::vector<int> bits{b->jtag.tdo};
  for (int i = 0; i < 196; ++i) {
    clock(0);
    bits.push_back(b->jtag.tdo);
  }
  for (int i = 0; i < 32; ++i) word5 |= uint32_t(bits[3 + i]) << i;  // positions 193 down to 162
  EXPECT_EQ(word5, 0x316C6057u);                                     // the step 2.x row
  EXPECT_EQ(bits[0] | bits[1] | bits[2], 0);                         // positions 196-194 are 0
  uint32_t word0 = 0;
  for (int i = 0; i < 32; ++i) word0 |= uint32_t(bits[164 + i]) << i;  // positions 32 down to 1
  EXPECT_EQ(word0, 0x416C7057u);

  // Load the 46-bit instruction 0x23FFFFFFFFFE through Shift-IR, least significant bit first.
  for (int tms : {1, 1, 1, 1, 0}) clock(tms);
  EXPECT_EQ(b->jtag.state, 10);
  EXPECT_EQ(b->jtag.ir, 1u);
  const uint64_t ir = 0x23FFFFFFFFFEull;
  for (int i = 0; i < 46; ++i) clock(0, int(ir >> i & 1));
  for (int tms : {1, 1}) clock(tms);
  EXPECT_EQ(b->jtag.state, 15);
  EXPECT_EQ(b->jtag.ir, ir);
  // Capture-DR then makes the 41-bit register with one bit set.
  clock(1);
  clock(0);
  EXPECT_EQ(b->jtag.dr_length, 41);
  std::vector<int> out;
  for (int i = 0; i < 41; ++i) {
    clock(0);
    out.push_back(b->jtag.tdo);
  }
  for (int i = 0; i < 41; ++i) EXPECT_EQ(out[i], i == 29 ? 1 : 0) << i;
}

}  // namespace
