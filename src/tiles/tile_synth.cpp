/*
 * Builds a complete, repeatable set of tile memories from nothing but a frame number. The small
 * setters each hold one piece of the memory layout, such as byte order, swapped halves or the
 * address of a row, and the frame builder writes patterns, entries and line tables through them.
 * It clears the memories first, then lays down patterns and palettes, tile entries, text, line
 * tables and scroll words. A glyph's index in the font table links patterns to text, being the
 * tile offset in both.
 */
#include "tiles/tile_synth.h"

#include <cstdio>
#include <cstring>

namespace m3 {

namespace {

// Stores the low byte first by shifting, so the result does not depend on the host's byte order or
// on p being aligned.
inline void put_le32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline void put_le16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
// Nothing is masked, so each component must stay within 0-31 or it spills into the next one.
constexpr uint16_t rgb(int r, int g, int b) { return uint16_t(r | g << 5 | b << 10); }

// 5 x 7 glyphs, rows top to bottom, '#' = ink.
struct Glyph {
  char c;
  const char* rows;
};
// Patterns and text both use an entry's index as its tile offset, so entries may be reordered.
// Each colour has room for 64 glyphs, the span of tiles that make_text_bank gives a palette.
const Glyph kFont[] = {
    {'A', ".###.#...##...#######...##...##...#"}, {'B', "####.#...##...#####.#...##...#####."},
    {'C', ".###.#...##....#....#....#...#.###."}, {'D', "####.#...##...##...##...##...#####."},
    {'E', "######....#....####.#....#....#####"}, {'F', "######....#....####.#....#....#...."},
    {'G', ".###.#...##....#.####...##...#.####"}, {'H', "#...##...##...#######...##...##...#"},
    {'I', ".###...#....#....#....#....#...###."}, {'J', "..###"  "...#."  "...#."  "...#."  "...#."  "#..#."  ".##.."},
    {'K', "#...##..#.#.#..##...#.#..#..#.#...#"}, {'L', "#....#....#....#....#....#....#####"},
    {'M', "#...###.###.#.##.#.##...##...##...#"}, {'N', "#...##...###..##.#.##..###...##...#"},
    {'O', ".###.#...##...##...##...##...#.###."}, {'P', "####.#...##...#####.#....#....#...."},
    {'Q', ".###.#...##...##...##.#.##..#..##.#"}, {'R', "####.#...##...#####.#.#..#..#.#...#"},
    {'S', ".#####....#.....###.....#....#####."}, {'T', "#####..#....#....#....#....#....#.."},
    {'U', "#...##...##...##...##...##...#.###."}, {'V', "#...##...##...##...##...#.#.#...#.."},
    {'W', "#...##...##...##.#.##.#.##.#.#.#.#."}, {'X', "#...##...#.#.#...#...#.#.#...##...#"},
    {'Y', "#...##...#.#.#...#....#....#....#.."}, {'Z', "#####....#...#...#...#...#....#####"},
    {'0', ".###.#...##..###.#.###..##...#.###."}, {'1', "..#...##....#....#....#....#...###."},
    {'2', ".###.#...#....#...#...#...#...#####"}, {'3', "####.....#....#.###.....#....#####."},
    {'4', "...#...##..#.#.#..#.#####...#....#."}, {'5', "######....####.....#....##...#.###."},
    {'6', ".###.#....#....####.#...##...#.###."}, {'7', "#####....#...#...#...#....#....#..."},
    {'8', ".###.#...##...#.###.#...##...#.###."}, {'9', ".###.#...##...#.####....#....#.###."},
    {'/', "....#....#...#...#...#...#....#...."}, {':', ".......#....#.........#....#......."},
    {'-', "..............." ".###." "..............."},
};
constexpr int kGlyphs = sizeof(kFont) / sizeof(kFont[0]);

// 4-bit tile numbers: white glyphs from 1536, yellow glyphs from 1664, HUD box tiles at 1792 (pattern
// bytes 49152-57631, clear of the games' font patterns that the title runs capture).
constexpr uint32_t kWhite = 1536, kYellow = 1664, kBox = 1792;
// 8-bit entries share their bits 8-13 between tile number and palette bank: the background
// uses bank 0x200 and so tiles 0x200-0x203.
constexpr int kBgBank = 0x200;

int glyph_index(char c) {
  for (int i = 0; i < kGlyphs; ++i)
    if (kFont[i].c == c) return i;
  return -1;
}

// Ink takes columns 1-5 and rows 0-6, and the shadow falls one pixel right and down, so columns 0
// and 7 stay clear and keep neighbouring letters apart. A string shorter than 35 characters reads
// as blank from its end.
void make_glyph_tile(uint8_t* vram, uint32_t tile, const char* rows) {
  uint8_t px[8][8] = {};
  const size_t len = std::strlen(rows);
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 5; ++c) {
      const size_t k = size_t(r) * 5 + c;
      if (k < len && rows[k] == '#') {
        px[r][c + 1] = 1;
        if (r + 1 < 8 && c + 2 < 8 && !px[r + 1][c + 2]) px[r + 1][c + 2] = 3;  // shadow
      }
    }
  // Ink wins over a shadow drawn before it.
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 5; ++c) {
      const size_t k = size_t(r) * 5 + c;
      if (k < len && rows[k] == '#') px[r][c + 1] = 1;
    }
  for (int r = 0; r < 8; ++r) set_tile4_row(vram, tile, r, px[r]);
}

// Text palette bank for 4-bit tiles: 0 clear, 1 ink, 3 shadow, 4 box fill, 5 box border.
void make_text_bank(uint8_t* palette, uint32_t first_tile, uint16_t ink) {
  // The bank number drops the low five bits of the tile number, so 32 neighbouring tiles share a
  // bank. Tiles from 1536 get banks 0x300 and 0x310, just above the background's entries
  // 0x200-0x2FF.
  for (uint32_t t = first_tile; t < first_tile + 64; t += 32) {
    const int bank = int((t >> 1) & 0x3FF0);
    set_palette_entry(palette, bank + 0, 0x8000);
    set_palette_entry(palette, bank + 1, ink);
    set_palette_entry(palette, bank + 2, rgb(31, 8, 4));
    set_palette_entry(palette, bank + 3, rgb(1, 1, 3));
    set_palette_entry(palette, bank + 4, rgb(2, 4, 12));
    set_palette_entry(palette, bank + 5, rgb(12, 28, 31));
    for (int k = 6; k < 16; ++k) set_palette_entry(palette, bank + k, 0x8000);
  }
}

void write_text(uint8_t* ram, int layer, int row, int column, const char* text, uint32_t base) {
  // Stops after column 63, because set_tile_entry would wrap a larger column to the start of the
  // same row.
  for (int k = 0; text[k] && column + k < 64; ++k) {
    const int g = glyph_index(text[k]);
    // A character without a glyph, such as a space, uses up its column but leaves the entry as it
    // was, so the HUD box fill stays visible there.
    if (g < 0) continue;
    set_tile_entry(ram, layer, row, column + k, tile4_entry(base + uint32_t(g)));
  }
}

}  // namespace

// Layers 0 and 1 share scroll[0], layers 2 and 3 share scroll[1]; the even layer has the upper 32
// bits, and each half is byte-swapped. The other layer's half is kept, so the words can be set in
// any order.
void set_tile_scroll_word(uint64_t scroll[2], int layer, uint32_t word) {
  const uint64_t half = __builtin_bswap32(word);
  uint64_t& reg = scroll[(layer >> 1) & 1];
  if (layer & 1)
    reg = (reg & 0xFFFFFFFF00000000ull) | half;
  else
    reg = (reg & 0xFFFFFFFFull) | half << 32;
}

void set_tile_entry(uint8_t* ram, int layer, int row, int column, uint16_t entry) {
  // Rows and columns wrap at 64. The xor below swaps the two entries of each 32-bit word: column 0
  // lands at byte 2, column 1 at byte 0.
  const int e = (row & 63) * 64 + (column & 63);
  put_le16(ram + 8192 * layer + 2 * (e ^ 1), entry);
}

void set_palette_entry(uint8_t* palette, int index, uint16_t value) {
  put_le32(palette + 4 * (index & 0x7FFF), value);
}

uint16_t tile4_entry(uint32_t tile) {
  // The lowest tile bit moves to bit 15 and the others shift down: tile 1536 gives 0x0300, tile
  // 1537 gives 0x8300.
  return uint16_t(((tile & 1) << 15) | ((tile >> 1) & 0x3FFF));
}

void set_tile4_row(uint8_t* vram, uint32_t tile, int row, const uint8_t pixels[8]) {
  uint32_t w = 0;
  // Pixel 0 takes the top nibble; with the low byte stored first, pixels 0 and 1 end up in the
  // row's fourth byte.
  for (int x = 0; x < 8; ++x) w |= uint32_t(pixels[x] & 15) << (28 - 4 * x);
  put_le32(vram + 32 * size_t(tile & 0x7FFF) + 4 * row, w);
}

void set_tile8_row(uint8_t* vram, uint32_t tile, int row, const uint8_t pixels[8]) {
  uint8_t* p = vram + 64 * size_t(tile & 0x3FFF) + 8 * row;
  // Each half row is one word with its leftmost pixel in the top byte, so pixels 0-3 stand in
  // memory as 3, 2, 1, 0.
  for (int half = 0; half < 2; ++half) {
    uint32_t w = 0;
    for (int x = 0; x < 4; ++x) w |= uint32_t(pixels[4 * half + x]) << (8 * (3 - x));
    put_le32(p + 4 * half, w);
  }
}

void set_line_scroll(uint8_t* vram, int layer, int line, uint16_t value) {
  // A layer has 1024 bytes, room for 512 lines, so layer 3's table ends at 0xF7000, where the line
  // masks begin. Unlike tile entries, these values are not swapped in pairs.
  put_le16(vram + 0xF6000 + 1024 * layer + 2 * line, value);
}

void set_line_mask(uint8_t* vram, int line, uint32_t mask) {
  put_le32(vram + 0xF7000 + 4 * line, mask);
}

void synth_tile_frame(uint8_t* vram, uint8_t* ram, uint8_t* palette, uint16_t& control,
                      uint64_t scroll[2], uint64_t frame) {
  std::memset(vram, 0, kTileVramBytes);
  std::memset(ram, 0, kTileRamBytes);
  std::memset(palette, 0, kTilePaletteBytes);

  // Empty entries (0) select palette bank 0: transparent.
  for (int i = 0; i < 256; ++i) set_palette_entry(palette, i, 0x8000);

  // Fonts and the HUD box tiles (4-bit).
  for (int g = 0; g < kGlyphs; ++g) {
    make_glyph_tile(vram, kWhite + g, kFont[g].rows);
    make_glyph_tile(vram, kYellow + g, kFont[g].rows);
  }
  make_text_bank(palette, kWhite, rgb(31, 31, 31));
  make_text_bank(palette, kYellow, rgb(31, 28, 4));
  // Box tiles: 0 fill, 1 top, 2 bottom, 3 left, 4 right, 5-8 corners.
  for (int k = 0; k < 9; ++k)
    for (int r = 0; r < 8; ++r) {
      uint8_t px[8];
      for (int c = 0; c < 8; ++c) {
        // The border runs one pixel inside the tile's outer edge, and outside wins over border: in
        // corner tile 5 the pixel r = 1, c = 0 is on the border row but stays clear.
        bool border = (k == 1 || k == 5 || k == 6) ? r == 1 : false;
        border |= (k == 2 || k == 7 || k == 8) && r == 6;
        border |= (k == 3 || k == 5 || k == 7) && c == 1;
        border |= (k == 4 || k == 6 || k == 8) && c == 6;
        const bool outside = ((k == 1 || k == 5 || k == 6) && r < 1) ||
                             ((k == 2 || k == 7 || k == 8) && r > 6) ||
                             ((k == 3 || k == 5 || k == 7) && c < 1) ||
                             ((k == 4 || k == 6 || k == 8) && c > 6);
        px[c] = outside ? 0 : border ? 5 : 4;
      }
      set_tile4_row(vram, kBox + k, r, px);
    }
  make_text_bank(palette, kBox, rgb(31, 31, 31));

  // Background tiles (8-bit): a diagonal ramp, its mirror, a checker and a ring.
  for (int t = 0; t < 4; ++t)
    for (int r = 0; r < 8; ++r) {
      uint8_t px[8];
      for (int c = 0; c < 8; ++c) {
        switch (t) {
          case 0: px[c] = uint8_t(16 * (r + c)); break;
          case 1: px[c] = uint8_t(16 * (14 - r - c) + 8); break;
          case 2: px[c] = ((r >> 2) ^ (c >> 2)) & 1 ? 60 : 200; break;
          default: {
            // Doubled coordinates put the centre between pixels 3 and 4 without fractions: r = c =
            // 3 gives d = 2 and value 250, a tile corner gives d = 98 and value 30.
            const int dx = 2 * c - 7, dy = 2 * r - 7, d = dx * dx + dy * dy;
            px[c] = d < 20 ? 250 : d < 40 ? 130 : 30;
          }
        }
      }
      set_tile8_row(vram, uint32_t(kBgBank | t), r, px);
    }
  const int bg_bank = kBgBank;
  for (int i = 0; i < 256; ++i)
    set_palette_entry(palette, bg_bank + i, rgb(i / 32, 4 + i / 24, 10 + i / 12));
  for (int row = 0; row < 64; ++row)
    for (int col = 0; col < 64; ++col) {
      // Blocks of 4 x 4 entries step through the four tiles in diagonal bands. They repeat every
      // 16 entries, which divides 64, so the map wraps without a seam.
      const int t = ((row / 4) + (col / 4)) % 4;
      set_tile_entry(ram, 3, row, col, uint16_t(bg_bank | t));
    }

  // HUD box on layer 1: tile rows 1-4, columns 2-21, with its text.
  const uint32_t fill = kBox, top = kBox + 1, bottom = kBox + 2, left = kBox + 3,
                 right = kBox + 4;
  // The box must be laid down before its text, because write_text replaces whole entries; around a
  // letter's ink and shadow the glyph tile is transparent, not box fill.
  for (int row = 1; row <= 4; ++row)
    for (int col = 2; col <= 21; ++col) {
      uint32_t t = fill;
      const bool t0 = row == 1, b0 = row == 4, l0 = col == 2, r0 = col == 21;
      if (t0) t = l0 ? kBox + 5 : r0 ? kBox + 6 : top;
      else if (b0) t = l0 ? kBox + 7 : r0 ? kBox + 8 : bottom;
      else if (l0) t = left;
      else if (r0) t = right;
      set_tile_entry(ram, 1, row, col, tile4_entry(t));
    }
  char text[64];
  // Counts from 60 down to 0, one step per 58 frames: frame 58 shows 59, frame 3480 shows 00 and
  // frame 3538 starts again at 60.
  std::snprintf(text, sizeof text, "TIME %02u", unsigned(60 - (frame / 58) % 61));
  write_text(ram, 1, 2, 4, text, kYellow);
  std::snprintf(text, sizeof text, "LAP %u/3", unsigned(1 + (frame / 600) % 3));
  write_text(ram, 1, 3, 4, text, kWhite);
  write_text(ram, 1, 2, 40, "SCORE", kWhite);
  std::snprintf(text, sizeof text, "%07u", unsigned(frame * 10 % 10000000));
  write_text(ram, 1, 3, 40, text, kYellow);

  // Text on layer 0.
  write_text(ram, 0, 12, 14, "OSTREL TILE TEST", kWhite);
  write_text(ram, 0, 16, 10, "THE QUICK BROWN FOX", kYellow);
  write_text(ram, 0, 18, 10, "JUMPS OVER 0123456789", kYellow);
  std::snprintf(text, sizeof text, "FRAME %06u", unsigned(frame % 1000000));
  write_text(ram, 0, 44, 2, text, kWhite);
  std::snprintf(text, sizeof text, "SPEED %03u KM/H", unsigned(120 + frame % 180));
  write_text(ram, 0, 44, 44, text, kWhite);

  // Line masks: lines 0-47 give every block to layer 1, the rest to layer 0; layers 2
  // and 3 share bits 0-15, all clear, so layer 3 shows everywhere and layer 2 nowhere.
  for (int y = 0; y < kTileLines; ++y) set_line_mask(vram, y, y < 48 ? 0x00000000u : 0xFFFF0000u);

  // Scroll: layers 0 and 1 fixed, layer 3 scrolling with a band on its own line scroll.
  const uint32_t bx = uint32_t(frame * 3) & 0x1FF, by = uint32_t(frame) & 0x1FF;
  const uint32_t band = uint32_t(frame * 7 + 100) & 0x1FF;
  scroll[0] = scroll[1] = 0;
  set_tile_scroll_word(scroll, 0, 0x80000000u);
  set_tile_scroll_word(scroll, 1, 0x80000000u);
  set_tile_scroll_word(scroll, 2, 0);
  set_tile_scroll_word(scroll, 3, 0x80000000u | by << 16 | 0x8000u | bx);
  // Lines before 320 repeat the bx of the scroll word, so they move with the layer and the band
  // alone departs from it.
  for (int y = 0; y < kTileLines; ++y)
    set_line_scroll(vram, 3, y, uint16_t(y >= 320 ? band : bx));

  // Layers 0 and 1 in front with 4-bit tiles; 2 and 3 behind with 8-bit tiles.
  control = 0x0033;
}

void synth_tile_frame(TileLayers& layers, uint64_t frame) {
  synth_tile_frame(layers.vram.data(), layers.ram.data(), layers.palette.data(), layers.control,
                   layers.scroll, frame);
}

}  // namespace m3
