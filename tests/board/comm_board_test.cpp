// The communication board with a fake link: window layout, registers and mailbox, the
// per-frame exchange in ring order, block sizes and a lost link.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "board/comm_board.h"
#include "plat/env.h"

namespace {

// A race of `count` cabinets seen from cabinet `number`; every other cabinet's block is
// filled with its own number and its byte says "linked".
class FakeLink : public m3::LinkPort {
 public:
  int number, count;
  int calls = 0;
  int fail_at = -1;
  uint32_t last_frame = 0;
  FakeLink(int n, int c) : number(n), count(c) {}
  int cabinet_number() override { return number; }
  int cabinet_count() override { return count; }
  bool exchange(uint32_t frame, uint8_t byte, const uint8_t block[1024], uint8_t out_bytes[],
                uint8_t out_blocks[][1024]) override {
    last_frame = frame;
    if (calls++ == fail_at) return false;
    for (int i = 0; i < count; ++i) {
      out_bytes[i] = i + 1 == number ? byte : 3;
      if (i + 1 == number) std::memcpy(out_blocks[i], block, 1024);
      else std::memset(out_blocks[i], i + 1, 1024);
    }
    return true;
  }
};

// A 16-bit device word in the first two bytes of its 4-byte group, low byte first.
void group_write(m3::CommBoard& c, uint32_t offset, uint16_t v, uint64_t byte_mask = 0xFFFF) {
  int shift = (offset & 4) ? 0 : 32;
  uint64_t value = uint64_t(uint32_t(v & 0xFF) << 24 | uint32_t(v >> 8) << 16) << shift;
  uint64_t mask = 0;
  if (byte_mask & 0x00FF) mask |= 0xFFull << (shift + 24);
  if (byte_mask & 0xFF00) mask |= 0xFFull << (shift + 16);
  c.write(offset & ~7u, value, mask);
}
uint16_t group_read(m3::CommBoard& c, uint32_t offset) {
  int shift = (offset & 4) ? 0 : 32;
  uint32_t g = uint32_t(c.read(offset & ~7u, 0xFFFFFFFFull << shift) >> shift);
  EXPECT_EQ(g & 0xFFFF, 0u) << "the group's last two bytes read 0";
  return uint16_t((g >> 24) | (g >> 16 & 0xFF) << 8);
}
void reg_write(m3::CommBoard& c, int r, uint16_t v) { group_write(c, 0x10000 + 2 * r, v); }
uint16_t reg_read(m3::CommBoard& c, int r) { return group_read(c, 0x10000 + 2 * r); }

std::unique_ptr<m3::CommBoard> board() {
  auto c = std::make_unique<m3::CommBoard>();
  c->reset();
  return c;
}

TEST(CommBoard, WindowLayout) {
  auto c = board();
  c->write(0x1230, 0x1122334455667788ull, 0x00FF0000FF000000ull);
  EXPECT_EQ(c->shared_ram[0x1231], 0x22);
  EXPECT_EQ(c->shared_ram[0x1234], 0x55);
  EXPECT_EQ(c->shared_ram[0x1230], 0);
  EXPECT_EQ(c->read(0x1230, ~0ull), 0x0022000055000000ull);

  // Registers: fixed values, and the unused range between registers and 68000 RAM.
  EXPECT_EQ(reg_read(*c, 0x00), 0x0001);
  EXPECT_EQ(reg_read(*c, 0x10), 0x0005);
  EXPECT_EQ(reg_read(*c, 0x18), 0x0005);
  EXPECT_EQ(reg_read(*c, 0x82), 0x00A0);
  EXPECT_EQ(reg_read(*c, 0x40), 0);
  EXPECT_EQ(c->read(0x10200, ~0ull), 0u);
  EXPECT_EQ(c->read(0x1FFF8, ~0ull), 0u);

  // 68000 RAM: address a at window offset 0x20000 + 2a, bytes merged under the mask.
  group_write(*c, 0x20000 + 2 * 0x404, 0xABCD);
  EXPECT_EQ(c->cpu_ram[0x202], 0xABCD);
  group_write(*c, 0x20000 + 2 * 0x404, 0x1200, 0xFF00);
  EXPECT_EQ(c->cpu_ram[0x202], 0x12CD);
  EXPECT_EQ(group_read(*c, 0x20000 + 2 * 0x404), 0x12CD);
  // A byte write into a register group writes the whole register.
  group_write(*c, 0x10000 + 2 * 0x8A, 0x3456, 0x00FF);
  EXPECT_EQ(c->status, 0x3456);
}

// Device words whose low byte has its top bit set once spread into the other group's bits.
TEST(CommBoard, DeviceWordsReadWithEveryLaneMask) {
  struct Word {
    uint16_t device;
    uint32_t group;  // the group's four bytes as the processor reads them
  } words[] = {{0x0000, 0x00000000}, {0x007F, 0x7F000000}, {0x0080, 0x80000000},
               {0x00FF, 0xFF000000}, {0x8000, 0x00800000}, {0xFFFF, 0xFFFF0000}};
  const uint16_t other = 0x1234;  // the other group of the same word reads 0x34120000
  std::vector<uint64_t> masks = {~0ull, 0xFFFFFFFF00000000ull, 0x00000000FFFFFFFFull};
  for (int lane = 0; lane < 4; ++lane) masks.push_back(0xFFFFull << (48 - 16 * lane));
  for (int lane = 0; lane < 8; ++lane) masks.push_back(0xFFull << (56 - 8 * lane));
  // The first two bytes of a group carry its word; a mask that touches neither skips it.
  auto expect = [](uint32_t upper, uint32_t lower, uint64_t mask) {
    uint64_t v = 0;
    if (mask & 0xFFFF000000000000ull) v |= uint64_t(upper) << 32;
    if (mask & 0x00000000FFFF0000ull) v |= lower;
    return v;
  };
  for (const Word& w : words) {
    for (int high = 0; high < 2; ++high) {
      auto c = board();
      // 68000 RAM words 0x100 and 0x101 share one 64-bit word; so do registers 0x88 and 0x8A.
      c->cpu_ram[0x100] = high ? w.device : other;
      c->cpu_ram[0x101] = high ? other : w.device;
      c->mailbox = high ? w.device : other;
      c->status = high ? other : w.device;
      uint32_t upper = high ? w.group : 0x34120000u, lower = high ? 0x34120000u : w.group;
      for (uint64_t mask : masks) {
        SCOPED_TRACE(::testing::Message()
                     << std::hex << "word " << w.device << (high ? " first" : " second") << " mask " << mask);
        EXPECT_EQ(c->read(0x20000 + 4 * 0x100, mask), expect(upper, lower, mask)) << "68000 RAM";
        EXPECT_EQ(c->read(0x10000 + 2 * 0x88, mask), expect(upper, lower, mask)) << "registers";
      }
    }
  }
}

TEST(CommBoard, MailboxAndStop) {
  auto c = board();
  reg_write(*c, 0x88, 0x1234);  // no bit 15: a plain value
  EXPECT_EQ(reg_read(*c, 0x88), 0x1234);
  reg_write(*c, 0x88, 0x8000 | 3 << 12 | 1);  // command 3: bank 1
  EXPECT_EQ(c->bank & 1, 1);
  EXPECT_EQ(reg_read(*c, 0x88), 0);
  c->write(0x0000, 0xAB00000000000000ull, 0xFF00000000000000ull);
  EXPECT_EQ(c->shared_ram[0x10000], 0xAB);

  reg_write(*c, 0x8A, 0x0777);
  reg_write(*c, 0x88, 0x8000 | 7 << 12);  // command 7 without link_on: nothing
  EXPECT_EQ(c->state, 0);
  EXPECT_EQ(c->status, 0x0777);
  reg_write(*c, 0xC0, 0);  // stop while off: status stays
  EXPECT_EQ(c->status, 0x0777);

  FakeLink link(1, 2);
  c->link = &link;
  c->link_on = 1;
  reg_write(*c, 0x88, 0x8000 | 7 << 12);
  EXPECT_EQ(c->state, 2);
  c->end_frame();
  EXPECT_EQ(c->state, 3);
  EXPECT_EQ(c->status, 0x2000 | 2 << 5 | 1);
  reg_write(*c, 0xC0, 0);
  EXPECT_EQ(c->state, 0);
  EXPECT_EQ(c->status, 0);
}

TEST(CommBoard, RingOrderForEveryRaceSize) {
  for (int count = 1; count <= 8; ++count) {
    for (int number = 1; number <= count; ++number) {
      auto c = board();
      FakeLink link(number, count);
      c->link = &link;
      c->link_on = 1;
      uint8_t* bank = c->shared_ram;
      for (int i = 0; i < 1024; ++i) bank[0x100 + i] = uint8_t(0xE0 + i % 7);
      c->cpu_ram[0x202] = 64;
      reg_write(*c, 0x88, 0x8000 | 7 << 12);
      c->end_frame();
      ASSERT_EQ(c->state, 3);
      EXPECT_EQ(c->status, 0x2000 | count << 5 | number);
      for (int k = 1; k <= count; ++k) {
        int from = ((number - 1 - k) % count + count) % count + 1;
        const uint8_t* slot = bank + 0x100 + k * 64;
        if (k == count) {
          // This cabinet's own block as it came back, cut to the block size.
          for (int i = 0; i < 64; ++i) EXPECT_EQ(slot[i], uint8_t(0xE0 + i % 7)) << count << " " << number;
        } else {
          for (int i = 0; i < 64; ++i) ASSERT_EQ(slot[i], from) << "count " << count << " number " << number;
        }
      }
      EXPECT_EQ(bank[4] << 8 | bank[5], 1);
      EXPECT_EQ(c->mailbox, 1);
    }
  }
}

TEST(CommBoard, BlockSizes) {
  struct Case {
    uint16_t word;
    uint32_t size;
  } cases[] = {{63, 848}, {0, 848}, {64, 64}, {1024, 1024}, {1025, 848}};
  for (const Case& k : cases) {
    m3::CommBoard c;
    c.cpu_ram[0x404 / 2] = k.word;
    EXPECT_EQ(c.block_size(), k.size) << k.word;
  }
  // Eight cabinets of 1024 bytes end at bank offset 0x2500.
  auto c = board();
  FakeLink link(3, 8);
  c->link = &link;
  c->link_on = 1;
  c->cpu_ram[0x202] = 1024;
  std::memset(c->shared_ram + 0x2500, 0x77, 16);
  c->shared_ram[0x100 + 1023] = 0x99;
  reg_write(*c, 0x88, 0x8000 | 7 << 12);
  c->end_frame();
  EXPECT_EQ(c->shared_ram[0x100 + 9 * 1024 - 1], 0x99);  // slot 8: the own block, whole
  EXPECT_EQ(c->shared_ram[0x2500], 0x77);
  EXPECT_EQ(c->shared_ram[0x100 + 1024], 2);  // slot 1: the previous cabinet
}

TEST(CommBoard, LostLink) {
  auto c = board();
  FakeLink link(2, 2);
  link.fail_at = 1;
  c->link = &link;
  c->link_on = 1;
  reg_write(*c, 0x88, 0x8000 | 7 << 12);
  c->end_frame();
  EXPECT_EQ(c->state, 3);
  EXPECT_EQ(c->exchange_frame, 1u);
  c->end_frame();  // this exchange fails
  EXPECT_EQ(c->lost, 1);
  EXPECT_EQ(c->status, 0x4000);
  EXPECT_EQ(c->exchange_frame, 2u);
  reg_write(*c, 0x8A, 0x2022);
  c->end_frame();
  EXPECT_EQ(c->status, 0x4000);
  EXPECT_EQ(link.calls, 2);  // no exchange after the loss
}

TEST(CommBoard, ExchangeRunsBeforeTheGameLinks) {
  auto c = board();
  FakeLink link(1, 3);
  c->link = &link;
  c->link_on = 1;
  c->end_frame();
  c->end_frame();
  EXPECT_EQ(link.calls, 2);
  EXPECT_EQ(link.last_frame, 1u);
  EXPECT_EQ(c->state, 0);
  EXPECT_EQ(c->shared_ram[5], 0);  // the frame counter only runs while linking or linked
}

TEST(CommBoard, LinkSimulationAlone) {
  plat::env_put("M3_LINK_SIM", "1");
  auto c = board();
  EXPECT_EQ(c->link_on, 1);
  std::memset(c->shared_ram + 0x100, 0x55, 2048);
  reg_write(*c, 0x88, 0x8000 | 7 << 12);
  c->end_frame();
  EXPECT_EQ(c->state, 3);
  EXPECT_EQ(c->status, 0x2021);
  c->end_frame();
  EXPECT_EQ(c->shared_ram[4] << 8 | c->shared_ram[5], 2);
  EXPECT_EQ(c->mailbox, 2);
  EXPECT_EQ(c->shared_ram[0x100 + 848], 0x55);  // no slot written
}

}  // namespace
