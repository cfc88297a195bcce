/*
 * Turns two-tile glyphs from tile memory into a 16-column sheet of 8 x 16 cells, then judges the
 * sheet by its pixel counts. The board overload only forwards to the one taking raw memory, which
 * gets its starting tile from the set name.
 */
#include "prep/arcade_capture.h"

#include "board/model3.h"
#include "ui/arcade_font.h"

namespace ui {

int32_t arcade_font_base(const std::string& set) {
  if (set == "dayto2pe") return 7776;
  if (set == "scudplus") return 304;
  return -1;
}

bool capture_arcade_font(const std::string& set, const std::vector<uint8_t>& vram, std::vector<uint32_t>& pixels) {
  const int32_t base = arcade_font_base(set);
  if (base < 0) return false;
  pixels.assign(size_t(kArcadeCaptureWidth) * kArcadeCaptureHeight, 0);
  int white_a = 0, white_space = 0, stray = 0;
  for (int k = 32; k < 128; ++k) {
    const size_t tile = 64 * size_t(base + k);
    // "A" is 65, so its cell starts at x = 8, y = 32.
    const int cx = (k % 16) * 8, cy = (k - 32) / 16 * 16;
    for (int row = 0; row < 16; ++row) {
      // Rows 8-15 are the second tile, 32 bytes on.
      const size_t at = tile + (row < 8 ? 0 : 32) + 4 * size_t(row & 7);
      // Rows past the end of the memory stay transparent.
      if (at + 4 > vram.size()) continue;
      const uint32_t word = uint32_t(vram[at]) | uint32_t(vram[at + 1]) << 8 | uint32_t(vram[at + 2]) << 16 |
                            uint32_t(vram[at + 3]) << 24;
      for (int x = 0; x < 8; ++x) {
        // The word is little-endian and its top nibble is the leftmost pixel, so byte at + 3 holds
        // the first two.
        const uint32_t nibble = (word >> (28 - 4 * x)) & 15;
        uint32_t px = 0;
        if (nibble == 1) px = 0xFF080808u;
        else if (nibble == 2) px = 0xFFFFFFFFu;
        else if (nibble >= 3) ++stray;
        if (nibble == 2 && k == 'A') ++white_a;
        if (nibble == 2 && k == ' ') ++white_space;
        pixels[size_t(cy + row) * kArcadeCaptureWidth + size_t(cx + x)] = px;
      }
    }
  }
  return white_a > 11 && white_space == 0 && stray <= 15;
}

bool capture_arcade_font(const m3::Model3& board, std::vector<uint32_t>& pixels) {
  return capture_arcade_font(board.set_name, board.tile_vram, pixels);
}

}  // namespace ui
