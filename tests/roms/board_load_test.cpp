// The board's loader accepts every set folder the import makes from forged zips.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "board/model3.h"
#include "support/forged_zips.h"
#include "support/temp_dir.h"

using test_support::TempDir;

TEST(RomsBoardLoad, ImportedSetsLoad) {
  std::vector<uint8_t> program(4096);
  // Mixing in i >> 8 makes the 256-byte pages differ: byte 0 is 0xA5 but byte 256 is 0xA4, so
  // swapped or repeated pages fail the comparison below.
  for (size_t i = 0; i < program.size(); ++i) program[i] = uint8_t(0xA5 ^ i ^ (i >> 8));
  struct Case {
    const char* set;
    int32_t step;
    uint32_t hz;
    bool rombank2;
    const char* music;
  };
  const Case cases[] = {{"dayto2pe", 0x21, 166000000, true, "dsb2"},
                        {"daytona2", 0x21, 166000000, true, "dsb2"},
                        {"scudplus", 0x15, 100000000, false, "dsbz80"}};
  for (const Case& c : cases) {
    // A new folder per case keeps one set's files from helping the next one load.
    TempDir t;
    std::string error;
    ASSERT_TRUE(forge::make_set_folder(c.set, program, 0x700100, t / "zips", t / "data", error)) << error;
    auto board = std::make_unique<m3::Model3>();
    // The / binds before the +, so the set name is appended to "data/" and the trailing slash is
    // needed.
    ASSERT_TRUE(board->load_roms(t / "data/" + c.set, error)) << c.set << ": " << error;
    EXPECT_EQ(board->set_name, c.set);
    EXPECT_EQ(board->step, c.step) << c.set;
    EXPECT_EQ(board->cpu_hz, c.hz) << c.set;
    EXPECT_EQ(board->rombank2, c.rombank2) << c.set;
    EXPECT_EQ(board->music, c.music) << c.set;
    // Fatal on mismatch, since the memcmp reads up to 0x701100 and needs the full 0x800000 bytes.
    ASSERT_EQ(board->crom.size(), 8388608u);
    EXPECT_EQ(std::memcmp(board->crom.data() + 0x700100, program.data(), program.size()), 0) << c.set;
    EXPECT_EQ(board->vrom.size, 67108864u);
    EXPECT_EQ(board->crom_bank.size, 134217728u);
  }
}
