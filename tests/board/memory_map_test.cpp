// The board's decoders: I/O lanes and mirrors, CROM banks, Real3D status and memories,
// tile memories and registers, the communication board's window by step, unmapped counts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

#include "board/model3.h"
#include "board_fixture.h"
#include "plat/env.h"

namespace {

// Drives the board through its own bus reads and writes and compares the results with the arrays,
// counters and stderr text behind them. The Map tests use a board that is reset with no set
// loaded; the Banks tests first load a synthetic folder, because the bank windows need file
// contents to show which bank is in. Logging state is shared by the boards of a process, so the
// last tests count lines printed from several threads at once.
class Map : public testing::Test {
 protected:
  std::unique_ptr<m3::Model3> b = std::make_unique<m3::Model3>();
  void SetUp() override { b->reset(); }
};

TEST_F(Map, IoLanesAndMirrors) {
  // The input byte sits in the top lane of its word: 0x5A at 0xF0040008 makes the 32-bit read
  // 0x5A000000.
  b->inputs[2] = 0x5A;
  EXPECT_EQ(b->read8(0xF0040008), 0x5A);
  EXPECT_EQ(b->read32(0xF0040008), 0x5A000000u);
  EXPECT_EQ(b->read8(0xF2040008), 0x5A);  // any top byte 0xF0-0xFE with bit 24 clear
  EXPECT_EQ(b->read8(0xFE040008), 0x5A);
  EXPECT_EQ(b->read8(0xF0040005), 0);  // between the two lanes of a word
  uint64_t unmapped = b->unmapped_reads;
  EXPECT_EQ(b->read8(0xF3040008), 0);  // bit 24 set
  EXPECT_EQ(b->unmapped_reads, unmapped + 1);
  // The clock chip ignores bits 25-27 but not bit 24.
  EXPECT_EQ(b->read32(0xF2140008) >> 16 & 0xFF, 0x03u);
  // 0xF1 has bit 24 set, so this counts as the second unmapped read since the snapshot.
  EXPECT_EQ(b->read32(0xF1140008), 0u);
  EXPECT_EQ(b->unmapped_reads, unmapped + 2);
}

TEST_F(Map, UnmappedAccesses) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(b->read32(0x50000000), 0u);
  b->write32(0x50000004, 1);
  b->write32(0xFFF00000, 1);                // ROM writes are dropped and counted
  EXPECT_EQ(b->read64(0xFF7FFFF8), ~0ull);  // no bank file: all ones, not counted
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(b->unmapped_reads, 1u);
  EXPECT_EQ(b->unmapped_writes, 2u);
  // The mask shows the lanes of the 64-bit bus: a word at offset 0 uses the upper half, one at
  // offset 4 the lower. The pc is still the reset vector because no instruction has run.
  EXPECT_NE(log.find("read  50000000 mask ffffffff00000000 (pc fff00100) frame 0\n"), std::string::npos) << log;
  EXPECT_NE(log.find("write 50000000 = 0000000000000001 mask 00000000ffffffff (pc fff00100)\n"), std::string::npos);
}

TEST_F(Map, Real3DStatusToggles) {
  uint64_t a = b->read64(0x84000000), c = b->read64(0x84000000);
  // Two reads in a row differ in every bit but 33, which follows vblank instead of toggling.
  EXPECT_EQ(a ^ c, ~(1ull << 33));
  EXPECT_EQ(a >> 33 & 1, 0u);
  EXPECT_EQ(c >> 33 & 1, 0u);
  b->vblank = 1;
  EXPECT_EQ(b->read64(0x84000000) >> 33 & 1, 1u);
  uint64_t d = b->read64(0x84000008), e = b->read64(0x84000008);
  EXPECT_EQ(d, ~e);
}

TEST_F(Map, Real3DMemories) {
  b->real3d.version = 5;
  b->write16(0x8E000010, 0x1234);  // a half word writes the whole 32-bit word
  EXPECT_EQ(b->real3d.culling_b[4], 0x12340000u);
  b->write32(0x8E001004, 0xCAFEBABE);
  EXPECT_EQ(b->real3d.culling_b[0x401], 0xCAFEBABEu);
  // A write stamps its 4 KB page with the current version: offset 0x1004 is word 0x401, in page 1.
  EXPECT_EQ(b->real3d.page_versions[m3::Real3D::CullingB][1], 5u);
  b->write64(0x98000FF8, 0x0102030405060708ull);
  EXPECT_EQ(b->real3d.polygon[0x3FE], 0x01020304u);
  EXPECT_EQ(b->real3d.polygon[0x3FF], 0x05060708u);
  EXPECT_EQ(b->real3d.page_versions[m3::Real3D::Polygon][0], 5u);
  // The 64-bit write ends at offset 0xFFF, the last byte of page 0, so page 1 keeps its earlier
  // version 1.
  EXPECT_EQ(b->real3d.page_versions[m3::Real3D::Polygon][1], 1u);
  int flushes = 0;
  b->on_real3d_flush = [&] { ++flushes; };
  b->write32(0x88000000, 0);
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(b->real3d_frame_ready, 1);
  EXPECT_EQ(b->real3d.flushes, 1u);
}

TEST_F(Map, TileMemoriesAndRegisters) {
  b->write32(0xF10F7FFC, 0x11223344);
  EXPECT_EQ(b->tile_vram[0xF7FFC], 0x11);
  // tile_ram starts at 0xF10F8000, right after the word written above, so the two writes check
  // both sides of the border.
  b->write16(0xF10F8002, 0xBEEF);
  EXPECT_EQ(b->tile_ram[2], 0xBE);
  EXPECT_EQ(b->tile_ram[0], 0);
  b->write8(0xF111FFFF, 0x77);
  EXPECT_EQ(b->palette[0x1FFFF], 0x77);
  EXPECT_EQ(b->read32(0xF10F8000), 0x0000BEEFu);
  EXPECT_EQ(b->tile_vram.size(), 0x100000u);

  b->write32(0xF1180020, 0xABCD0000);
  EXPECT_EQ(b->tile_control, 0xABCD);
  EXPECT_EQ(b->read32(0xF1180020), 0xABCD0000u);
  EXPECT_EQ(b->read32(0xF1180008), 0xFFFFFFFFu);
  b->write64(0xF1180040, 0x1111222233334444ull);
  EXPECT_EQ(b->read64(0xF1180040), 0x1111222233334444ull);
  b->write16(0xF118006A, 0x5566);
  // Offset 0x6A is bytes 2 and 3 of the second 64-bit register, which starts at 0x68, so the value
  // lands in bits 47 to 32.
  EXPECT_EQ(b->tile_scroll[1], 0x0000556600000000ull);
  b->write32(0xF1180004, 0x99);
  EXPECT_EQ(b->tile_reg0, 0x99u);
  // Interrupt acknowledge: the top byte's bits leave the pending register.
  b->irq.pending = 0x4E;
  // 0x4E with the bits of 0x0C cleared is 0x42.
  b->write8(0xF1180010, 0x0C);
  EXPECT_EQ(b->irq.pending, 0x42);
}

TEST_F(Map, CommWindowByStep) {
  b->step = 0x10;
  uint64_t unmapped = b->unmapped_reads;
  b->read32(0xC0000000);
  EXPECT_EQ(b->unmapped_reads, unmapped + 1);
  b->step = 0x15;
  b->write32(0xC0000100, 0xA1B2C3D4);
  EXPECT_EQ(b->comm.shared_ram[0x100], 0xA1);
  EXPECT_EQ(b->read32(0xC0010000), 0x01000000u);  // register 0 reads 1, low byte first
  EXPECT_EQ(b->unmapped_reads, unmapped + 1);
}

// CROM banks need the bank file: markers at window offsets 0, 8 MB and 16 MB.
class Banks : public testing::Test {
 protected:
  test_support::TempDir root;
  std::string dir = root / "dayto2pe";
  std::unique_ptr<m3::Model3> b = std::make_unique<m3::Model3>();
  void SetUp() override {
    ASSERT_TRUE(board_test::make_data_folder(dir));
    int fd = ::open((dir + "/crom_bank.bin").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // The markers must be in the file before load_roms takes it in.
    for (auto [offset, value] : {std::pair{0, 0x33}, {8388608, 0x11}, {16777216, 0x22}}) {
      uint8_t v = uint8_t(value);
      ASSERT_EQ(::pwrite(fd, &v, 1, offset), 1);
    }
    ::close(fd);
    std::string error;
    ASSERT_TRUE(b->load_roms(dir, error)) << error;
    b->reset();
  }
};

TEST_F(Banks, RegisterOne) {
  EXPECT_EQ(b->read8(0xFF000000), 0x33);
  // The register value works inverted: 0xFF selects bank 0, 0xFE the bank at 8 MB, 0xFD the one at
  // 16 MB.
  b->write8(0xF0100008, 0xFE);
  EXPECT_EQ(b->read8(0xFF000000), 0x11);
  EXPECT_EQ(b->read8(0xF0100008), 0xFE);
  EXPECT_NE(b->read_pages[0xFF00], nullptr);  // served by the page table
}

TEST_F(Banks, RegisterTwoMovesBothWindows) {
  b->write8(0xC3800000, 0xFD);
  EXPECT_EQ(b->read8(0xC3000000), 0x22);
  EXPECT_EQ(b->read8(0xFF000000), 0x22);
  // Register one moves only the 0xFF000000 window; the one at 0xC3000000 stays on the bank set by
  // register two.
  b->write8(0xF0100008, 0xFF);
  EXPECT_EQ(b->read8(0xFF000000), 0x33);
  EXPECT_EQ(b->read8(0xC3000000), 0x22);
}

TEST_F(Banks, LoggedWindows) {
  plat::env_put("M3_CROM_LOG", "1");
  plat::env_put("M3_CROM_WHO", "0");
  b->reset();
  EXPECT_TRUE(b->crom_log);
  // A null page entry keeps these reads off the direct path, so that they can be logged.
  EXPECT_EQ(b->read_pages[0xFF00], nullptr);
  b->write8(0xF0100008, 0xFE);
  testing::internal::CaptureStderr();
  EXPECT_EQ(b->read8(0xFF000000), 0x11);
  EXPECT_EQ(b->read8(0xFF000001), 0x00);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "crom 0800000 f0 pc fff00100 lr 00000000\n");

  // A second board on another thread shares the record: each piece is printed once.
  auto other = std::make_unique<m3::Model3>();
  std::string error;
  ASSERT_TRUE(other->load_roms(dir, error)) << error;
  other->reset();
  testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (m3::Model3* board : {b.get(), other.get()})
    threads.emplace_back([board] {
      // Bank 0xFD has not been read yet, so none of its pieces is on record. The window is 128
      // pieces of 64 KB, and both boards read them all: a record kept per board would give 256
      // lines.
      board->write8(0xF0100008, 0xFD);
      for (uint32_t piece = 0; piece < 128; ++piece) board->read8(0xFF000000 + (piece << 16));
    });
  for (auto& t : threads) t.join();
  std::string log = testing::internal::GetCapturedStderr();
  int lines = 0;
  for (char c : log) lines += c == '\n';
  EXPECT_EQ(lines, 128);
}

}  // namespace

namespace {

// Boards on several threads share one budget of 400 message lines.
TEST(LogBudget, SharedByBoardsOnThreads) {
  // Earlier tests in the same process may have used part of the budget, so the expected line count
  // is what is left now. The 3 x 300 reads exceed even a full budget of 400.
  int before = m3::board_log_remaining();
  std::vector<std::unique_ptr<m3::Model3>> boards;
  for (int i = 0; i < 3; ++i) boards.push_back(std::make_unique<m3::Model3>());
  testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (auto& b : boards)
    threads.emplace_back([&b] {
      for (int i = 0; i < 300; ++i) b->read32(0x50000000 + 8 * i);
    });
  for (auto& t : threads) t.join();
  std::string log = testing::internal::GetCapturedStderr();
  int lines = 0;
  for (char c : log) lines += c == '\n';
  EXPECT_EQ(lines, before);
  EXPECT_EQ(m3::board_log_remaining(), 0);
  // The counters go on after the log has fallen silent, and each board keeps its own.
  for (auto& b : boards) EXPECT_EQ(b->unmapped_reads, 300u);
}

}  // namespace
