// The arcade font copied out of pattern memory.
#include "prep/arcade_capture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ui/arcade_font.h"

namespace {

constexpr uint32_t kDark = 0xFF080808u, kWhite = 0xFFFFFFFFu;

// Pattern memory with characters 32-127 at base: each row of a cell one word, little-endian as
// the tile decoder reads it, pixel x in bits 28 - 4x to 31 - 4x.
struct Patterns {
  std::vector<uint8_t> vram = std::vector<uint8_t>(0x100000, 0);
  void row(int base, int k, int y, uint32_t word) {
    const size_t at = 64 * size_t(base + k) + (y < 8 ? 0 : 32) + 4 * size_t(y & 7);
    for (int i = 0; i < 4; ++i) vram[at + i] = uint8_t(word >> (8 * i));
  }
  // "A" gets twelve or more white pixels, every other character a dark frame.
  void font(int base, int white_a = 16) {
    for (int k = 33; k < 128; ++k) row(base, k, 0, 0x11111111u);
    for (int y = 0; y < 16 && white_a > 0; ++y, white_a -= 8) {
      uint32_t w = 0;
      for (int x = 0; x < std::min(white_a, 8); ++x) w |= 2u << (28 - 4 * x);
      row(base, 'A', y, w);
    }
  }
};

uint32_t cell(const std::vector<uint32_t>& px, int k, int x, int y) {
  return px[size_t((k - 32) / 16 * 16 + y) * 128 + size_t((k % 16) * 8 + x)];
}

TEST(ArcadeCapture, BothBasesReadTheirOwnPatterns) {
  for (const char* set : {"dayto2pe", "scudplus"}) {
    SCOPED_TRACE(set);
    const int base = ui::arcade_font_base(set), other = ui::arcade_font_base(set[0] == 'd' ? "scudplus" : "dayto2pe");
    Patterns p;
    p.font(base);
    p.row(base, 'B', 9, 0x12000021u);  // the lower tile, nibbles 1 and 2 at both ends
    std::vector<uint32_t> px;
    ASSERT_TRUE(ui::capture_arcade_font(set, p.vram, px));
    ASSERT_EQ(px.size(), size_t(128) * 96);
    EXPECT_EQ(cell(px, 'A', 0, 0), kWhite);
    EXPECT_EQ(cell(px, 'A', 7, 1), kWhite);
    EXPECT_EQ(cell(px, 'A', 0, 2), 0u);
    EXPECT_EQ(cell(px, 'B', 0, 9), kDark);
    EXPECT_EQ(cell(px, 'B', 1, 9), kWhite);
    EXPECT_EQ(cell(px, 'B', 6, 9), kWhite);
    EXPECT_EQ(cell(px, 'B', 7, 9), kDark);
    EXPECT_EQ(cell(px, 127, 3, 0), kDark);
    EXPECT_EQ(std::count(px.begin(), px.begin() + 8, 0u), 8) << "the space";
    // The other set's base sees nothing here.
    Patterns q;
    q.font(other);
    EXPECT_FALSE(ui::capture_arcade_font(set, q.vram, px));
  }
}

TEST(ArcadeCapture, WhenTheFontCountsAsSeen) {
  const int base = ui::arcade_font_base("dayto2pe");
  struct Case {
    const char* name;
    int white_a, stray, white_space;
    bool seen;
  };
  const Case cases[] = {
      {"a font", 16, 0, 0, true},
      {"'A' with 12 white", 12, 0, 0, true},
      {"'A' with 11 white", 11, 0, 0, false},
      {"15 stray nibbles", 16, 15, 0, true},
      {"16 stray nibbles", 16, 16, 0, false},
      {"a white space", 16, 0, 1, false},
  };
  for (const Case& c : cases) {
    Patterns p;
    p.font(base, c.white_a);
    for (int i = 0; i < c.stray; ++i) p.row(base, 40 + i, 5, 0x30000000u | uint32_t(3 + i % 13) << 28);
    if (c.white_space) p.row(base, ' ', 4, 0x00200000u);
    std::vector<uint32_t> px;
    EXPECT_EQ(ui::capture_arcade_font("dayto2pe", p.vram, px), c.seen) << c.name;
    EXPECT_EQ(px.size(), size_t(128) * 96) << "filled either way";
    if (c.stray) {
      EXPECT_EQ(cell(px, 40, 0, 5), 0u) << "stray nibbles are transparent";
    }
  }
  Patterns zeros;
  std::vector<uint32_t> px(3, 7);
  EXPECT_FALSE(ui::capture_arcade_font("dayto2pe", zeros.vram, px));
  EXPECT_EQ(std::count(px.begin(), px.end(), 0u), 128 * 96);
  // Sets without the font leave the picture alone.
  px.assign(3, 7);
  EXPECT_FALSE(ui::capture_arcade_font("daytona2", zeros.vram, px));
  EXPECT_EQ(px, std::vector<uint32_t>(3, 7));
  // A capture is what the atlas is built from.
  Patterns p;
  p.font(base);
  ASSERT_TRUE(ui::capture_arcade_font("dayto2pe", p.vram, px));
  EXPECT_EQ(ui::arcade_font_atlas(px).size(), size_t(128) * 112);
}

}  // namespace
