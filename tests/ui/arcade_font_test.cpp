// The arcade font: its glyph map, the text fold and the atlas picture with the drawn glyphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/arcade_font.h"

namespace {

TEST(UiArcadeFont, GlyphMap) {
  struct Case {
    uint32_t code_point;
    int glyph;
  };
  const Case cases[] = {
      {' ', 32},     {0xA0, 32},    {'A', 65},     {'z', 122},    {'0', 48},     {'!', 33},     {'#', 134},
      {'$', 135},    {'%', 128},    {'&', 123},    {'-', 38},     {'@', 136},    {'^', 137},    {'_', 45},
      {'`', 138},    {'{', 140},    {'|', 139},    {'}', 141},    {'~', 133},    {0xB7, 131},   {0x2022, 131},
      {0xD7, 42},    {0x2039, 125}, {0x2190, 125}, {0x25C0, 125}, {0x25C4, 125}, {0x203A, 126}, {0x2192, 126},
      {0x25B6, 126}, {0x25BA, 126}, {0x2191, 129}, {0x25B2, 129}, {0x2193, 130}, {0x25BC, 130}, {0x25B3, 132},
      {'\n', 132},   {0x7F, 132},   {0xE9, 132},   {0x4E00, 132}, {0, 132},
  };
  for (const Case& c : cases) EXPECT_EQ(int(ui::arcade_glyph(c.code_point)), c.glyph) << std::hex << c.code_point;
}

TEST(UiArcadeFont, Fold) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"Caf\xC3\xA9", "Cafe"},
      {"a\xE2\x80\x93"
       "b\xE2\x80\x94"
       "c\xE2\x88\x92"
       "d",
       "a-b-c-d"},
      {"100%", "100%"},
      {"Wait\xE2\x80\xA6", "Wait..."},
      {"\xC2\xA9 1996", "(C) 1996"},
      {"\xE2\x80\x98"
       "x\xE2\x80\x99 \xE2\x80\x9Cy\xE2\x80\x9D",
       "'x' \"y\""},
      {"\xC3\x86\xC3\x9F\xC3\xBF\xC3\x80\xC3\x9D", "AsyAY"},
      {"2\xC3\x97"
       "3",
       "2\xC3\x97"
       "3"},  // multiplication sign kept
      {"6\xC3\xB7"
       "2",
       "6\xC3\xB7"
       "2"},  // division sign kept
      {"\x80"
       "A!",
       "\x80"
       "A!"},                                  // a lone continuation byte swallows the letter
      {"\xE2\x96\xB6 GO", "\xE2\x96\xB6 GO"},  // kept; the map draws it as an arrow
      {"end\xC3", "end\xC3"},                  // cut off: its bytes kept
  };
  for (const Case& c : cases) EXPECT_EQ(ui::fold_for_arcade_font(c.in), c.out) << c.in;
}

TEST(UiArcadeFont, AtlasPicture) {
  EXPECT_TRUE(ui::arcade_font_atlas(std::vector<uint32_t>(128 * 95)).empty());
  EXPECT_TRUE(ui::arcade_font_atlas(std::vector<uint32_t>(128 * 96 + 1)).empty());
  EXPECT_TRUE(ui::arcade_font_atlas({}).empty());

  std::vector<uint32_t> capture(128 * 96);
  for (size_t i = 0; i < capture.size(); ++i) capture[i] = uint32_t(i) * 7919u;
  const std::vector<uint32_t> a = ui::arcade_font_atlas(capture);
  ASSERT_EQ(a.size(), size_t(128) * 112);
  EXPECT_TRUE(std::equal(capture.begin(), capture.end(), a.begin()));  // rows 0-95 unchanged

  constexpr uint32_t W = 0xFFFFFFFFu, D = 0xFF080808u, T = 0;
  auto px = [&](int glyph, int x, int y) { return a[size_t(96 + y) * 128 + size_t((glyph - 128) * 8 + x)]; };
  struct Case {
    int glyph, x, y;
    uint32_t want;
  };
  const Case cases[] = {
      {131, 3, 7, W}, {131, 4, 8, W},                                     // the dot's ink
      {131, 2, 6, D}, {131, 5, 9, D},                                     // touching it diagonally: dark
      {131, 1, 6, T}, {131, 3, 10, T},                                    // two away: transparent
      {132, 2, 2, D}, {132, 3, 2, D},                                     // the box's 'o'
      {132, 0, 1, W}, {132, 7, 1, D},                                     // ink and its dark edge at the cell's border
      {132, 0, 0, D}, {132, 3, 14, T}, {139, 3, 14, W}, {139, 3, 15, D},  // the bar's last row of ink, then its edge
      {128, 0, 0, T}, {141, 2, 1, W},
  };
  for (const Case& c : cases) EXPECT_EQ(px(c.glyph, c.x, c.y), c.want) << c.glyph << " " << c.x << "," << c.y;
  // The cells of 142 and 143 stay transparent, and dark never leaks across a cell's edge.
  for (int y = 0; y < 16; ++y)
    for (int x = 112; x < 128; ++x) EXPECT_EQ(a[size_t(96 + y) * 128 + size_t(x)], T);
  EXPECT_EQ(px(139, 7, 5), T);
  EXPECT_EQ(px(132, 0, 5), W);  // the box's ink on its cell's first column...
  EXPECT_EQ(px(131, 7, 5), T);  // ...leaves the last column of the cell before it alone
}

}  // namespace
