/*
 * Checks that each toolchain's output file begins directly with the expected machine code, so a
 * container header or another function placed first would fail.
 */
#include <gtest/gtest.h>

#include <string>

#include "plat/rom_file.h"

namespace {

std::string bin(const char* name) { return std::string(OSTREL_TEST_BIN) + "/" + name; }

TEST(GuestPrograms, EachToolchainBuildsAFlatImage) {
  struct Case {
    const char* file;
    std::vector<uint8_t> head;
  } cases[] = {
      {"hello_ppc.bin", {0x3C, 0x60, 0x12, 0x34}},   // lis r3,0x1234
      {"hello_m68k.bin", {0x20, 0x3C, 0x12, 0x34}},  // move.l #imm,d0
      {"hello_z80.bin", {0x3E, 0x42, 0x32, 0x00, 0x80, 0x76}},
  };
  for (const auto& c : cases) {
    plat::RomFile f;
    ASSERT_TRUE(f.open(bin(c.file))) << c.file;
    // A fatal assertion, because the loop below indexes f.data up to head.size() with no bound of
    // its own.
    ASSERT_GE(f.size, c.head.size()) << c.file;
    for (size_t i = 0; i < c.head.size(); ++i) EXPECT_EQ(f.data[i], c.head[i]) << c.file << " byte " << i;
  }
}

}  // namespace
