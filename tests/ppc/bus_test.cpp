/*
 * Checks how a ppc::Bus access that crosses a 64 KB page is split between host memory and the slow
 * handlers, and when code_test reports a store that touches a marked line. CountingBus fills
 * mapped pages with a known pattern and logs slow calls, so a value shows where its bytes came
 * from. The code tests mark 64-byte lines in a bitmap and look at the ranges that reach
 * Invalidations. The last test runs its stores in a child process, because a read beyond the
 * bitmap would fault.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ppc/bus.h"
#include "ppc/native_code.h"
#include "support/guard_page.h"
#include "support/ppc_machine.h"

namespace {

// A bus that maps chosen pages to host memory and records every slow access.
struct CountingBus : ppc::Bus {
  struct Access {
    char kind;  // 'r' or 'w'
    int bits;
    uint32_t addr;
    bool operator==(const Access&) const = default;
  };
  std::vector<Access> log;
  std::vector<std::vector<uint8_t>> pages;

  // The raw pointers survive later calls: when pages grows, the inner vectors are moved and keep
  // their buffers. pages is indexed by order of mapping, so after map(1) page 1 is pages[0].
  void map(uint32_t page) {
    pages.emplace_back(65536);
    for (size_t i = 0; i < 65536; ++i) pages.back()[i] = uint8_t(i);  // byte = low bits of its offset
    read_pages[page] = write_pages[page] = pages.back().data();
  }
  // Each width returns its own value, so a combined result tells which handler supplied which
  // bytes.
  uint8_t slow_read8(uint32_t a) override {
    log.push_back({'r', 8, a});
    return 0xA8;
  }
  uint16_t slow_read16(uint32_t a) override {
    log.push_back({'r', 16, a});
    return 0xB16B;
  }
  uint32_t slow_read32(uint32_t a) override {
    log.push_back({'r', 32, a});
    return 0xC0003232;
  }
  uint64_t slow_read64(uint32_t a) override {
    log.push_back({'r', 64, a});
    return 0xD000000000006464ull;
  }
  void slow_write8(uint32_t a, uint8_t) override { log.push_back({'w', 8, a}); }
  void slow_write16(uint32_t a, uint16_t) override { log.push_back({'w', 16, a}); }
  void slow_write32(uint32_t a, uint32_t) override { log.push_back({'w', 32, a}); }
  void slow_write64(uint32_t a, uint64_t) override { log.push_back({'w', 64, a}); }
};

TEST(Bus, PageCrossingReads) {
  // slow lists the expected slow calls in order. A 32-bit read at 0x1FFFF takes FF from page 1,
  // then A8 from an 8-bit call at 0x20000 and B16B from a 16-bit call at 0x20001, giving FFA8B16B.
  struct Case {
    uint32_t addr;
    int bits;
    bool next_mapped;
    uint64_t want;
    std::vector<CountingBus::Access> slow;
    uint64_t slow_reads;
  } cases[] = {
      {0x1FFFC, 32, false, 0xFCFDFEFF, {}, 0},
      {0x1FFFD, 32, false, 0xFDFEFFA8, {{'r', 8, 0x20000}}, 1},
      {0x1FFFE, 32, false, 0xFEFFB16B, {{'r', 16, 0x20000}}, 1},
      {0x1FFFF, 32, false, 0xFFA8B16B, {{'r', 8, 0x20000}, {'r', 16, 0x20001}}, 2},
      {0x1FFFF, 32, true, 0xFF000102, {}, 0},
      {0x1FFFE, 16, false, 0xFEFF, {}, 0},
      {0x1FFFF, 16, false, 0xFFA8, {{'r', 8, 0x20000}}, 1},
      {0x1FFFD, 64, true, 0xFDFEFF0001020304ull, {}, 0},
      {0x1FFFC, 64, false, 0xFCFDFEFFC0003232ull, {{'r', 32, 0x20000}}, 1},
      {0x30000, 64, false, 0xD000000000006464ull, {{'r', 64, 0x30000}}, 1},
      {0x30001, 32, false, 0xC0003232, {{'r', 32, 0x30001}}, 1},
  };
  for (const auto& c : cases) {
    auto bus = std::make_unique<CountingBus>();
    bus->map(1);
    if (c.next_mapped) bus->map(2);
    uint64_t got = c.bits == 16 ? bus->read16(c.addr) : c.bits == 32 ? bus->read32(c.addr) : bus->read64(c.addr);
    EXPECT_EQ(got, c.want) << std::hex << c.addr << " w" << std::dec << c.bits;
    EXPECT_EQ(bus->log, c.slow) << std::hex << c.addr;
    EXPECT_EQ(bus->slow_reads, c.slow_reads) << std::hex << c.addr;
  }
}

TEST(Bus, PageCrossingWritesAreNotCounted) {
  auto bus = std::make_unique<CountingBus>();
  bus->map(1);
  // The top byte 0x11 lands in the last byte of page 1, and the other three go out as a byte and a
  // halfword.
  bus->write32(0x1FFFF, 0x11223344);
  EXPECT_EQ(bus->pages[0][0xFFFF], 0x11);
  std::vector<CountingBus::Access> want = {{'w', 8, 0x20000}, {'w', 16, 0x20001}};
  EXPECT_EQ(bus->log, want);
  EXPECT_EQ(bus->slow_reads, 0u);
  bus->map(2);
  // The two entries of the first store must go before the log can show that this one made none.
  bus->log.clear();
  bus->write64(0x1FFFE, 0x0102030405060708ull);
  EXPECT_TRUE(bus->log.empty());
  EXPECT_EQ(bus->read64(0x1FFFE), 0x0102030405060708ull);
}

using test_support::Invalidations;

void mark(std::vector<uint8_t>& bitmap, uint32_t line) { bitmap[line >> 3] |= uint8_t(1 << (line & 7)); }

TEST(CodeTest, MarkedLines) {
  struct Case {
    uint32_t addr, n;
    std::vector<uint32_t> marked;
    bool invalidated;
  } cases[] = {
      {0x3F, 2, {1}, true},  // touches lines 0 and 1
      {0x3F, 2, {0}, true},
      {0x3E, 2, {1}, false},  // stays in line 0
      {0x40, 4, {2}, false},
      {0x7FFFC0, 8, {0x1FFFF}, true},
      {0x7FFFFF, 8, {0x20000}, true},  // ends past 8 MB: tests the spare byte
      {0x800000, 4, {0x20000}, false},
      {0x8001000, 4, {}, false},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bitmap(ppc::kCodeBitmapBytes);
    for (uint32_t l : c.marked) mark(bitmap, l);
    Invalidations inv;
    ppc::code_test(bitmap.data(), &inv, c.addr, c.n);
    if (c.invalidated) {
      ASSERT_EQ(inv.calls.size(), 1u) << std::hex << c.addr;
      // The range reported is the store's own address and length, not rounded to lines.
      EXPECT_EQ(inv.calls[0], std::make_pair(c.addr, c.n));
    } else {
      EXPECT_TRUE(inv.calls.empty()) << std::hex << c.addr;
    }
  }
  Invalidations inv;
  ppc::code_test(nullptr, &inv, 0x40, 4);
  EXPECT_TRUE(inv.calls.empty());
}

TEST(CodeTest, TwoMarkedLinesInvalidateOnce) {
  std::vector<uint8_t> bitmap(ppc::kCodeBitmapBytes);
  mark(bitmap, 0);
  mark(bitmap, 1);
  Invalidations inv;
  ppc::code_test(bitmap.data(), &inv, 0x3C, 8);
  EXPECT_EQ(inv.calls.size(), 1u);
}

// CPU stores that start in the last line below 8 MB and end above it, with the bitmap ending
// at an inaccessible page: 0 when each found its byte inside the bitmap and none invalidated.
int stores_past_the_span() {
  test_support::GuardedBytes bitmap(ppc::kCodeBitmapBytes);
  if (!bitmap.data()) return 2;
  test_support::PpcMachine<CountingBus> m;
  auto& cpu = m.cpu;
  Invalidations inv;
  cpu->native = &inv;
  cpu->code_bitmap = bitmap.data();
  // 0x7FFFF9 is the first start from which 8 bytes reach 0x800000. Four bytes reach it from
  // 0x7FFFFD, and two from 0x7FFFFF alone.
  for (uint32_t a = 0x7FFFF9; a <= 0x7FFFFF; ++a) {
    cpu->write64(a, 0);
    if (a >= 0x7FFFFD) cpu->write32(a, 0);
    if (a == 0x7FFFFF) cpu->write16(a, 0);
  }
  return inv.calls.empty() ? 0 : 3;
}

TEST(CodeTest, StoresEndingPastTheSpanStayInsideTheBitmap) {
  // A read past the bitmap faults in the child in any build.
  EXPECT_EXIT(std::exit(stores_past_the_span()), testing::ExitedWithCode(0), "");
}

}  // namespace
