/*
 * Draws the lap board and the bowling status straight into a 32-bit pixel buffer of width by
 * kOverlayLines. draw_bowling_overlay() places the parts and hands them to blit() for pictures and
 * fill() for rectangles, while draw_overlay_text() builds its letters from small fills. Clipping
 * happens in fill() and blit() alone, so the layout code may pass positions outside the buffer.
 * Pictures are checked for their exact size before their pixels are indexed, and pins are drawn as
 * plain rectangles when the bowling picture does not pass.
 */
#include "graft/overlay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace m3 {

namespace {

// The position of a character here is its row in kFont, so both must change together. The space
// has to stay at index 29, which glyph() uses for characters it does not find.
constexpr char kFontChars[] = "0123456789ABCEFGIKLMNOPRSTUW! ";
// Seven rows from top to bottom; bit 0x10 is the leftmost of five columns.
constexpr uint8_t kFont[30][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x06, 0x08, 0x10, 0x1F},
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},  // A
    {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},  // B
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E},  // C
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F},  // E
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},  // F
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F},  // G
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E},  // I
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11},  // K
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},  // L
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11},  // M
    {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11},  // N
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // O
    {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},  // P
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},  // R
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E},  // S
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},  // T
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // U
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A},  // W
    {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04},  // !
    {0, 0, 0, 0, 0, 0, 0},                       // space
};
// Row r holds r + 1 pins at columns -r to r in steps of 2, so neighbours are two columns apart and
// each row sits in the gaps of the next. Negating the column mirrors the rack.
constexpr int kPinColumn[10] = {0, -1, 1, -2, 0, 2, -3, -1, 1, 3};
constexpr int kPinRow[10] = {0, 1, 1, 2, 2, 2, 3, 3, 3, 3};
constexpr uint32_t kWhite = 0xFFFFFFFF, kGold = 0xFF20D8FF, kShadow = 0xFF301010;

const uint8_t* glyph(char c) {
  const char* at = std::strchr(kFontChars, c);
  // strchr also finds the terminating zero, which would give index 30, past the table, so c is
  // tested as well.
  return kFont[c && at ? at - kFontChars : 29];
}

// Overwrites without blending. A rectangle wholly outside gives an empty loop, as its end falls at
// or before its start.
void fill(uint32_t* pixels, int width, int x, int y, int w, int h, uint32_t colour) {
  const int x0 = std::max(x, 0), x1 = std::min(x + w, width);
  const int y0 = std::max(y, 0), y1 = std::min(y + h, kOverlayLines);
  for (int row = y0; row < y1; row++)
    for (int col = x0; col < x1; col++) pixels[size_t(row) * width + col] = colour;
}

// Non-zero pixels of a w x h block, row-major (stride w unless given).
void blit(uint32_t* pixels, int width, int x, int y, const uint32_t* src, int w, int h, size_t stride = 0) {
  // A separate stride lets the caller draw only the left part of a wider picture.
  if (!stride) stride = size_t(w);
  for (int row = 0; row < h; row++) {
    if (y + row < 0 || y + row >= kOverlayLines) continue;
    for (int col = 0; col < w; col++) {
      const uint32_t v = src[size_t(row) * stride + col];
      if (v && x + col >= 0 && x + col < width) pixels[size_t(y + row) * width + x + col] = v;
    }
  }
}

}  // namespace

bool bowling_picture_valid(const Picture* p) {
  // The layout is width, height, the pixels, then an 8 x 8 icon: 2 + 64 = 66 extra words, so a 64
  // x 64 picture has 4162. The product is taken in 64 bits, so huge sizes cannot wrap round to a
  // match.
  return p && p->size() >= 2 && uint64_t((*p)[0]) * (*p)[1] + 66 == p->size();
}

// 224 x 32 board pixels (7168) plus ten digits of 16 x 24 (3840) make 11008.
bool lap_board_picture_valid(const Picture* p) { return p && p->size() == 11008; }

void draw_overlay_text(uint32_t* pixels, int width, int x, int y, const char* text, int scale, uint32_t colour) {
  const int shift = scale / 2 + 1;
  // The whole shadow goes down first; drawn letter by letter, it could cover part of the letter
  // before. It is shifted right and down by the same amount, 2 pixels at scale 2 and 3 at scale 5.
  for (int pass = 0; pass < 2; pass++) {
    const int dx = pass ? 0 : shift;
    const uint32_t c = pass ? colour : kShadow;
    for (int n = 0; text[n]; n++) {
      const uint8_t* rows = glyph(text[n]);
      for (int j = 0; j < 7; j++)
        for (int k = 0; k < 5; k++)
          if (rows[j] & (0x10 >> k))
            fill(pixels, width, x + 6 * scale * n + k * scale + dx, y + j * scale + dx, scale, scale, c);
    }
  }
}

void draw_bowling_overlay(const BowlingStatus& status, uint32_t* pixels, int width) {
  // The layout is 496 pixels wide and centred: a width of 640 gives 72. In a narrower buffer x0 is
  // negative and the edges are clipped.
  const int x0 = (width - 496) / 2;
  const Picture* board = status.board_picture.get();
  // Comes before the active test, so the lap board can show without the bowling status.
  if (status.board_shown && lap_board_picture_valid(board)) {
    const uint32_t* b = board->data();
    blit(pixels, width, x0 + 136, 344, b, 224, 32);
    for (int n = 0; n < 3; n++) {
      // There is room for two digits, hence the cap. For 47, digits 4 and 7 start 4 * 384 and 7 *
      // 384 words into the digit strip.
      const int v = std::min<int>(status.board_numbers[n], 99);
      blit(pixels, width, x0 + 168 + 80 * n, 344, b + 7168 + 384 * (v / 10), 16, 24);
      blit(pixels, width, x0 + 184 + 80 * n, 344, b + 7168 + 384 * (v % 10), 16, 24);
    }
  }
  if (!status.active) return;

  const Picture* picture = status.picture.get();
  int base;
  if (bowling_picture_valid(picture)) {
    const uint32_t w = (*picture)[0], h = (*picture)[1];
    const uint32_t* icon = picture->data() + 2 + size_t(w) * h;
    // Only what can show of a large picture is walked.
    blit(pixels, width, x0 + 8, 184, picture->data() + 2, int(std::min<uint32_t>(w, uint32_t(width))),
         int(std::min<uint32_t>(h, kOverlayLines)), w);
    for (int i = 0; i < 10; i++) {
      if (!(status.standing_mask >> i & 1)) continue;
      const int c = status.mirrored ? -kPinColumn[i] : kPinColumn[i];
      // Row 0 is drawn lowest, at y 224, and row 3 at 200. Fallen pins get no icon.
      blit(pixels, width, x0 + 40 + 8 * c, 8 * (28 - kPinRow[i]), icon, 8, 8);
    }
    base = 76;
  } else {
    fill(pixels, width, x0 + 8, 194, 52, 54, 0xC0200808);
    for (int i = 0; i < 10; i++) {
      const int c = status.mirrored ? -kPinColumn[i] : kPinColumn[i], r = kPinRow[i];
      const bool up = status.standing_mask >> i & 1;
      // The 3 taken off centres the 7-pixel pin on its column. Columns -3 to 3 cover x0 + 13 to x0
      // + 55, inside the panel.
      const int left = x0 + 34 + 6 * c - 3;
      fill(pixels, width, left, 234 - 12 * r, 7, 9, up ? kWhite : 0xFF605050);
      if (up) fill(pixels, width, left, 236 - 12 * r, 7, 2, 0xFF2020E0);
    }
    // When a picture exists but fails the check, the text stays where it would stand beside a
    // picture; with none it moves in to the narrower panel.
    base = picture ? 76 : 56;
  }
  char line[32];
  std::snprintf(line, sizeof line, "FRAME %d", std::min(status.frame, 10));
  draw_overlay_text(pixels, width, x0 + 10 + base, 200, line, 2, kWhite);
  std::snprintf(line, sizeof line, "SCORE %d", status.score);
  draw_overlay_text(pixels, width, x0 + 10 + base, 222, line, 2, kGold);

  // Blinks in steps of 8 while the count is below 58: 0 to 7 shown, 8 to 15 hidden, and so on.
  // From 58 the text stays on.
  const bool hidden = status.result_frames < 58 && (status.result_frames / 8) % 2 == 1;
  if (status.result < 1 || status.result > 5 || hidden) return;
  // The band height is the 7 * scale text plus 6 above and 6 below: 21 + 12 = 33 here, 35 + 12 =
  // 47 at scale 5.
  int scale = 3, rows = 33;
  uint32_t colour = kWhite;
  switch (status.result) {
    case 1:
      std::snprintf(line, sizeof line, "STRIKE!");
      scale = 5, rows = 47, colour = kGold;
      break;
    case 2:
      std::snprintf(line, sizeof line, "SPARE!");
      scale = 5, rows = 47;
      break;
    case 3:
      std::snprintf(line, sizeof line, status.pins_left == 1 ? "%d PIN LEFT" : "%d PINS LEFT", status.pins_left);
      break;
    case 4: std::snprintf(line, sizeof line, "GUTTER"); break;
    default: std::snprintf(line, sizeof line, "MISS"); break;
  }
  // Each character takes 6 * scale, less the gap after the last. "STRIKE!" at scale 5 is 7 * 30 -
  // 5 = 205 pixels, so x is 145 in a 496-pixel buffer.
  const int t = int(std::strlen(line)) * 6 * scale - scale, x = (width - t) / 2;
  fill(pixels, width, x - 8, 144, t + 16, rows, 0x90200808);
  draw_overlay_text(pixels, width, x, 150, line, scale, colour);
}

}  // namespace m3
