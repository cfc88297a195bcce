// Transfers into the Real3D unit: destinations, page stamps, the queue limit, the DMA
// controller's registers and busy time, and the 53C810 script subset.
#include <gtest/gtest.h>

#include <memory>

#include "board/model3.h"

namespace {

class Dma : public testing::Test {
 protected:
  std::unique_ptr<m3::Model3> b = std::make_unique<m3::Model3>();
  void SetUp() override { b->reset(); }
  // A DMA controller register write as the guest does it: little-endian values.
  void reg(int r, uint32_t little, bool high = true) {
    uint32_t a = 0xC2000000 + 8 * r + (high ? 0 : 4);
    b->write32(a, __builtin_bswap32(little));
  }
};

TEST_F(Dma, DestinationsAndStamps) {
  b->real3d.version = 9;
  b->write32(0x100, 0x11111111);
  b->write32(0x104, 0x22222222);
  b->real3d_dma(0x100, 0x8C000FFC, 8, false);
  EXPECT_EQ(b->real3d.culling_a[0x3FF], 0x11111111u);
  EXPECT_EQ(b->real3d.culling_a[0x400], 0x22222222u);
  EXPECT_EQ(b->real3d.page_versions[m3::Real3D::CullingA][0], 9u);
  EXPECT_EQ(b->real3d.page_versions[m3::Real3D::CullingA][1], 9u);
  EXPECT_EQ(b->real3d.page_versions[m3::Real3D::CullingA][2], 1u);
  b->real3d_dma(0x100, 0x98000000, 4, true);  // byte-reversed
  EXPECT_EQ(b->real3d.polygon[0], 0x11111111u);
  b->write32(0x100, 0x01020304);
  b->real3d_dma(0x100, 0x8E000000, 4, true);
  EXPECT_EQ(b->real3d.culling_b[0], 0x04030201u);
  EXPECT_EQ(b->dma_words, 4u);

  b->real3d_dma(0x100, 0x90000010, 12, false);  // a VROM load off its base: nothing
  EXPECT_EQ(b->real3d.uploads, 0u);

  testing::internal::CaptureStderr();
  b->real3d_dma(0x100, 0x9C000000, 4, false);
  b->real3d_dma(0x100, 0xA0000000, 16, false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "real3d dma to a0000000 (16 bytes)\n");
}

TEST_F(Dma, QueueLimit) {
  b->real3d_dma(0, 0x94000000, 0x40001 * 4, false);
  EXPECT_EQ(b->real3d.fifo_words, 0x40000u);
}

TEST_F(Dma, HugeCountStopsAtTheMemory) {
  // A count from a byte-reversed register: 0x40000000 words; only culling memory B's
  // 0x40000 words from the index on are read.
  uint64_t slow = b->slow_reads;
  b->real3d_dma(0, 0x8E000000 + 4 * 0x3FFF0, 0xFFFFFFFC, false);
  EXPECT_EQ(b->real3d.page_versions[m3::Real3D::CullingB][0xFF], b->real3d.version);
  EXPECT_EQ(b->slow_reads, slow);  // RAM only: nothing beyond the memory's end was read
}

TEST_F(Dma, ControllerRegisters) {
  b->write32(0x200, 0xA1A2A3A4);
  reg(0, 0x200);              // source
  reg(0, 0x98000010, false);  // destination
  reg(1, 1);                  // one word, byte-reversed (control bit 7 clear)
  EXPECT_EQ(b->real3d.polygon[4], 0xA4A3A2A1u);
  EXPECT_EQ(b->dma.status & 1, 1);
  EXPECT_EQ(b->cpu.irq_line, 1);
  EXPECT_EQ(b->dma.starts, 1u);
  b->write8(0xC200000E, 0x80);  // lane 6: control 0x80, words as they are
  EXPECT_EQ(b->dma.control, 0x80);
  reg(1, 1);
  EXPECT_EQ(b->real3d.polygon[4], 0xA1A2A3A4u);
  b->write8(0xC200000D, 0x01);  // lane 5 bit 16: acknowledge
  EXPECT_EQ(b->dma.status & 1, 0);

  // Register 2: the toggle, the identifier and the busy time.
  reg(2, 0x80000000);
  EXPECT_EQ(b->dma.data, 0xFFFFFFFFu);
  reg(2, 0x80000000);
  EXPECT_EQ(b->dma.data, 0u);
  reg(2, 0x20000000);
  EXPECT_EQ(b->dma.data, __builtin_bswap32(0x178611DB));
  b->cpu.cycles = 1000;
  reg(2, 0);
  EXPECT_EQ(b->cpu.wake, 1000u + 8300u);
  uint64_t slow = b->slow_reads;
  EXPECT_NE(b->read32(0xC200000C) & 0x80000000u, 0u);
  EXPECT_EQ(b->slow_reads, slow);  // status polls are not counted
  b->cpu.cycles = 1000 + 8300;
  EXPECT_EQ(b->read32(0xC200000C) & 0x80000000u, 0u);
  EXPECT_EQ(b->read32(0xC2000014), b->dma.data);
}

class Scsi : public testing::Test {
 protected:
  std::unique_ptr<m3::Model3> b = std::make_unique<m3::Model3>();
  void SetUp() override {
    b->step = 0x15;
    b->scsi_base = 0xC1000000;
    b->reset();
  }
  // SCRIPTS words are little-endian in guest memory.
  void word(uint32_t a, uint32_t v) { b->write32(a, __builtin_bswap32(v)); }
  void start(uint32_t dsp) {
    for (int i = 0; i < 4; ++i) b->write8(0xC1000000 + 0x2C + i, uint8_t(dsp >> (8 * i)));
  }
};

TEST_F(Scsi, MoveThenInterrupt) {
  b->write32(0x3000, 0x55667788);
  word(0x2000, 0xC0000004);  // memory move of 4 bytes
  word(0x2004, 0x3000);
  word(0x2008, 0x98000020);
  word(0x200C, 0x98080000);  // interrupt
  word(0x2010, 0x12345678);
  start(0x2000);
  EXPECT_EQ(b->real3d.polygon[8], 0x88776655u);
  EXPECT_EQ(b->scsi.halted, 1);
  EXPECT_EQ(b->scsi.dsps, 0x12345678u);
  EXPECT_EQ(b->cpu.irq_line, 1);
  EXPECT_EQ(b->read8(0xC1000014) & 1, 1);  // ISTAT
  EXPECT_EQ(b->read8(0xC100000C), 0x04);   // DSTAT clears ISTAT bit 0
  EXPECT_EQ(b->read8(0xC1000014) & 1, 0);
  EXPECT_EQ(b->scsi.starts, 1u);
}

TEST_F(Scsi, UnsupportedOpHalts) {
  word(0x2000, 0x00000010);
  testing::internal::CaptureStderr();
  start(0x2000);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "53c810: unsupported SCRIPTS op 00000010 at 00002000\n");
  EXPECT_EQ(b->scsi.halted, 1);
}

TEST_F(Scsi, JumpLimitAndResume) {
  word(0x2000, 0x80800000);  // relative jump back to itself
  word(0x2004, 0x00FFFFF8);
  start(0x2000);
  EXPECT_EQ(b->scsi.halted, 0);
  EXPECT_EQ(b->scsi.dsp, 0x2000u);
  // Point the jump onward and resume by writing DSP's last byte again.
  word(0x2004, 0x00000000);
  word(0x2008, 0x98080000);
  b->write8(0xC100002F, 0x00);
  EXPECT_EQ(b->scsi.halted, 1);
  EXPECT_EQ(b->scsi.starts, 2u);
}

TEST_F(Scsi, StepLimitCountsInstructions) {
  // 10001 jumps in a row, each to the next: the start runs exactly 10000 of them.
  for (uint32_t i = 0; i <= 10000; ++i) {
    word(0x10000 + 8 * i, 0x80080000);
    word(0x10004 + 8 * i, 0x10000 + 8 * (i + 1));
  }
  word(0x10000 + 8 * 10001, 0x98080000);
  start(0x10000);
  EXPECT_EQ(b->scsi.dsp, 0x10000u + 8 * 10000);
  EXPECT_EQ(b->scsi.halted, 0);
  b->write8(0xC100002F, 0x00);  // DSP's last byte again (0 as it is): the last jump, then the interrupt
  EXPECT_EQ(b->scsi.halted, 1);
  EXPECT_EQ(b->scsi.dsp, 0x10000u + 8 * 10001 + 8);
}

}  // namespace
