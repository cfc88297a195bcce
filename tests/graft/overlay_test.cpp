// The bowling overlay's pixels at the arcade width and a wide one: the lap board, the pin
// diagram with and without its picture, frame and score, and the result word with its blink.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "graft/overlay.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF, kGold = 0xFF20D8FF, kShadow = 0xFF301010;
constexpr uint32_t kBox = 0x90200808;

struct Canvas {
  int width;
  std::vector<uint32_t> pixels;
  explicit Canvas(int w) : width(w), pixels(size_t(w) * 384 + 64, 0xABABABAB) {
    std::fill(pixels.begin(), pixels.begin() + size_t(w) * 384, 0);
  }
  int x0() const { return (width - 496) / 2; }
  uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
  void draw(const m3::BowlingStatus& s) {
    m3::draw_bowling_overlay(s, pixels.data(), width);
    for (size_t i = size_t(width) * 384; i < pixels.size(); i++) ASSERT_EQ(pixels[i], 0xABABABABu);
  }
  size_t drawn() const {
    return size_t(
        std::count_if(pixels.begin(), pixels.begin() + size_t(width) * 384, [](uint32_t p) { return p != 0; }));
  }
};

std::shared_ptr<const m3::Picture> lap_board() {
  auto p = std::make_shared<m3::Picture>(11008, 0xB0000001);
  for (int d = 0; d < 10; d++)
    for (int i = 0; i < 384; i++) (*p)[7168 + 384 * d + i] = 0xD0000000u + d;
  return p;
}

m3::BowlingStatus bowling(int frame = 3, int score = 42) {
  m3::BowlingStatus s;
  s.active = true;
  s.standing_mask = 0x3FF;
  s.frame = frame;
  s.score = score;
  return s;
}

class Overlay : public testing::TestWithParam<int> {};

TEST_P(Overlay, LapBoardAloneWithItsNumbersCapped) {
  Canvas c(GetParam());
  m3::BowlingStatus s;
  s.board_shown = true;
  s.board_numbers = {150, 7, 0};
  s.board_picture = lap_board();
  c.draw(s);
  const int x0 = c.x0();
  EXPECT_EQ(c.at(x0 + 136, 344), 0xB0000001u);  // the banner's corner
  EXPECT_EQ(c.at(x0 + 359, 375), 0xB0000001u);
  EXPECT_EQ(c.at(x0 + 135, 344), 0u);
  const struct { int x, digit; } digits[] = {{168, 9}, {184, 9}, {248, 0}, {264, 7}, {328, 0}, {344, 0}};
  for (auto d : digits) {
    EXPECT_EQ(c.at(x0 + d.x, 344), 0xD0000000u + d.digit) << d.x;
    EXPECT_EQ(c.at(x0 + d.x + 15, 367), 0xD0000000u + d.digit) << d.x;
  }
  EXPECT_EQ(c.drawn(), size_t(224 * 32));  // nothing else: not active

  Canvas bad(GetParam());
  s.board_picture = std::make_shared<m3::Picture>(11007, 1);
  bad.draw(s);
  EXPECT_EQ(bad.drawn(), 0u);
}

TEST_P(Overlay, TheBoxDiagramForABadOrMissingPicture) {
  for (bool bad_picture : {false, true}) {
    Canvas c(GetParam());
    m3::BowlingStatus s = bowling();
    s.standing_mask = 0x3FF & ~(1u << 2);  // pin 2 down
    if (bad_picture) s.picture = std::make_shared<m3::Picture>(std::initializer_list<uint32_t>{2, 2, 1, 1, 1, 1, 7});
    c.draw(s);
    const int x0 = c.x0(), base = bad_picture ? 76 : 56;
    EXPECT_EQ(c.at(x0 + 8, 194), 0xC0200808u);
    EXPECT_EQ(c.at(x0 + 59, 247), 0xC0200808u);
    EXPECT_EQ(c.at(x0 + 60, 247), 0u);
    // Pin 0 (row 0, column 0): a white block at x0 + 31..37, rows 234..242, red rows 236-237.
    EXPECT_EQ(c.at(x0 + 31, 234), kWhite);
    EXPECT_EQ(c.at(x0 + 37, 242), kWhite);
    EXPECT_EQ(c.at(x0 + 34, 236), 0xFF2020E0u);
    EXPECT_EQ(c.at(x0 + 34, 237), 0xFF2020E0u);
    EXPECT_EQ(c.at(x0 + 38, 234), 0xC0200808u);
    // Pin 2 (row 1, column 1) is down: grey, no red.
    EXPECT_EQ(c.at(x0 + 37, 222), 0xFF605050u);
    EXPECT_EQ(c.at(x0 + 40, 224), 0xFF605050u);
    // "FRAME 3" from the text base: the F's first column is lit, the pixel before is not.
    EXPECT_EQ(c.at(x0 + 10 + base, 200), kWhite) << bad_picture;
    EXPECT_EQ(c.at(x0 + 9 + base, 200), 0u) << bad_picture;
    EXPECT_EQ(c.at(x0 + 10 + base, 222), 0u);  // S's first row starts one column in
    EXPECT_EQ(c.at(x0 + 12 + base, 222), kGold);
  }
}

TEST_P(Overlay, MirroredDiagramAndThePictureWithItsIcons) {
  Canvas c(GetParam());
  m3::BowlingStatus s = bowling();
  s.mirrored = true;
  s.standing_mask = 1u << 6;  // the back row's left pin, column -3
  auto p = std::make_shared<m3::Picture>(std::vector<uint32_t>{4, 3});
  for (int i = 0; i < 12; i++) p->push_back(i == 5 ? 0 : 0xC1000000u + i);  // one transparent pixel
  for (int i = 0; i < 64; i++) p->push_back(0xE1000000u + i);
  s.picture = p;
  c.draw(s);
  const int x0 = c.x0();
  EXPECT_EQ(c.at(x0 + 8, 184), 0xC1000000u);
  EXPECT_EQ(c.at(x0 + 11, 186), 0xC100000Bu);
  EXPECT_EQ(c.at(x0 + 9, 185), 0u);
  // Mirrored: column +3, row 3: the icon at (x0 + 64, 200).
  EXPECT_EQ(c.at(x0 + 64, 200), 0xE1000000u);
  EXPECT_EQ(c.at(x0 + 71, 207), 0xE100003Fu);
  EXPECT_EQ(c.at(x0 + 16, 200), 0u);
  EXPECT_EQ(c.at(x0 + 86, 200), kWhite);  // text base 76
  // A picture taller than the overlay is cut at its last line.
  Canvas tall(GetParam());
  auto big = std::make_shared<m3::Picture>(std::vector<uint32_t>{1, 300});
  big->resize(2 + 300 + 64, 0xC2000000u);
  s.picture = big;
  tall.draw(s);
  EXPECT_EQ(tall.at(x0 + 8, 383), 0xC2000000u);
}

TEST_P(Overlay, StrikeWordBoxAndBlink) {
  const int width = GetParam();
  m3::BowlingStatus s = bowling();
  s.result = 1;
  Canvas c(width);
  c.draw(s);
  const int x = (width - 205) / 2;
  if (width == 496) {
    EXPECT_EQ(x, 145);
  }
  EXPECT_EQ(c.at(x - 8, 144), kBox);
  EXPECT_EQ(c.at(x - 9, 144), 0u);
  EXPECT_EQ(c.at(x + 212, 190), kBox);  // 221 wide, 47 rows
  EXPECT_EQ(c.at(x + 213, 190), 0u);
  EXPECT_EQ(c.at(x + 212, 191), 0u);
  EXPECT_EQ(c.at(x, 150), kBox);  // S: its first row starts one dot in
  EXPECT_EQ(c.at(x + 5, 150), kGold);
  EXPECT_EQ(c.at(x + 204, 150), 0u + kBox);  // "!" is only its middle column
  EXPECT_EQ(c.at(x + 190, 150), kGold);
  EXPECT_EQ(c.at(x + 195, 153), kShadow);  // its shadow, 3 right and down, past the dot
  // Visible on steps 0-7, 16-23, 32-39, 48-55 and from 58 on.
  for (int f = 0; f < 70; f++) {
    Canvas b(width);
    s.result_frames = f;
    b.draw(s);
    const bool shown = f >= 58 || (f / 8) % 2 == 0;
    EXPECT_EQ(b.at(x + 5, 150), shown ? kGold : 0u) << f;
  }
}

TEST_P(Overlay, ResultWordsAndTheLastFrame) {
  const int width = GetParam();
  const struct {
    int result, left;
    const char* text;
    int scale;
    uint32_t colour;
  } words[] = {{2, 0, "SPARE!", 5, kWhite},
               {3, 1, "1 PIN LEFT", 3, kWhite},
               {3, 4, "4 PINS LEFT", 3, kWhite},
               {4, 10, "GUTTER", 3, kWhite},
               {5, 3, "MISS", 3, kWhite}};
  for (auto w : words) {
    SCOPED_TRACE(w.text);
    m3::BowlingStatus s = bowling();
    s.result = w.result;
    s.pins_left = w.left;
    Canvas c(width), expected(width);
    c.draw(s);
    s.result = 0;
    expected.draw(s);
    const int t = int(std::strlen(w.text)) * 6 * w.scale - w.scale, x = (width - t) / 2;
    for (int row = 144; row < 144 + (w.scale == 5 ? 47 : 33); row++)
      for (int col = x - 8; col < x + t + 8; col++) expected.pixels[size_t(row) * width + col] = kBox;
    m3::draw_overlay_text(expected.pixels.data(), width, x, 150, w.text, w.scale, w.colour);
    EXPECT_EQ(c.pixels, expected.pixels);
  }
  // After the tenth frame the frame shows 10, with the final score.
  Canvas ten(width), eleven(width), nine(width);
  ten.draw(bowling(10, 150));
  eleven.draw(bowling(11, 150));
  nine.draw(bowling(9, 150));
  EXPECT_EQ(ten.pixels, eleven.pixels);
  EXPECT_NE(nine.pixels, eleven.pixels);
}

INSTANTIATE_TEST_SUITE_P(Widths, Overlay, testing::Values(496, 662));

TEST(OverlayText, GlyphsShadowAndClipping) {
  // Dot by dot from the font's rows, written apart: "A" then an unknown character (blank).
  const uint8_t a[7] = {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11};
  Canvas c(496);
  m3::draw_overlay_text(c.pixels.data(), 496, 10, 20, "A?", 1, 0xFF0000FF);
  for (int j = 0; j < 7; j++)
    for (int k = 0; k < 5; k++)
      if (a[j] & (0x10 >> k)) {
        EXPECT_EQ(c.at(10 + k, 20 + j), 0xFF0000FFu) << j << " " << k;
      }
  EXPECT_EQ(c.at(10, 20), 0u);
  EXPECT_EQ(c.at(12, 21), kShadow);  // A's top-left dot (column 1) shadowed at +1, +1
  for (int y = 18; y < 30; y++)
    for (int x = 17; x < 30; x++) EXPECT_EQ(c.at(x, y), 0u);
  // Text past the edges draws nothing outside the picture.
  Canvas edge(496);
  m3::draw_overlay_text(edge.pixels.data(), 496, 480, 370, "WWW", 5, kWhite);
  m3::draw_overlay_text(edge.pixels.data(), 496, -50, -20, "8888", 5, kWhite);
  EXPECT_EQ(edge.at(480, 383), kWhite);
  for (size_t i = size_t(496) * 384; i < edge.pixels.size(); i++) ASSERT_EQ(edge.pixels[i], 0xABABABABu);
}

}  // namespace
