/* The racing course's tile content for course 4 (layout.h): the tile picture's tiles
   (codes 0x3000-0x3050 and 0x3100 on layer 1, its trigger cell shown during the select), a
   sky of 8-bit tiles on layer 2, and the hit banner on layer 0 with its digit tiles
   (0x160-0x17D, both halves). Cells are written the way tiles.c writes them, so the tile
   drawer reads the codes given here. */
#include "layout.h"
#include "racing.h"

typedef unsigned int u32;
typedef unsigned short u16;

#define R16(a) (*(volatile u16*)(a))
#define R32(a) (*(volatile u32*)(a))
#define VRAM 0xF1000000u
#define TILE_RAM 0xF10F8000u
#define PALETTE 0xF1100000u
#define TILE_SCROLL 0xF1180060u /* layer n: the 32-bit half at + 4n, byte-reversed */

static inline u32 swap32(u32 v) { return v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24; }
static void le32(u32 at, u32 v) { R32(at) = swap32(v); }
static void le16(u32 at, u32 v) { R16(at) = (u16)((v >> 8 & 0xFF) | (v << 8 & 0xFF00)); }
static void palette(u32 i, u32 v) { le32(PALETTE + 4 * i, v); }
static void cell(u32 layer, u32 row, u32 column, u32 code) {
  u32 k = row * 64 + column;
  le16(TILE_RAM + 8192 * layer + 2 * (k ^ 1), code);
}

/* A 4-bit tile for code e: pixel (x, y) from the code's pattern function. */
static void tile4(u32 e, u32 style) {
  u32 t = ((e & 0x3FFF) << 1) | (e >> 15);
  for (u32 y = 0; y < 8; ++y) {
    u32 w = 0;
    for (u32 x = 0; x < 8; ++x) {
      u32 p = style == 0 ? 1 + (x + y + e) % 15 : style == 1 ? 1 + ((x ^ y ^ e) & 7) : 1 + ((x * y + e) & 14);
      w |= (p & 15) << (28 - 4 * x);
    }
    le32(VRAM + 32 * t + 4 * y, w);
  }
}

static void bank4(u32 base) {
  palette(base, 0x8000); /* pixel 0: transparent */
  for (u32 i = 1; i < 16; ++i) palette(base + i, (i * 2) | (31 - 2 * i) << 5 | ((base >> 4) & 31) << 10);
}

#define SKY_CODE 0x310u /* 8-bit tiles 0x310-0x317, palette bank 0x300 */
#define BANNER_ROW 43
#define BANNER_COLUMN 17

static u32 banner_code(u32 column) {
  u32 base = column < 10 ? 0x2350u : column < 20 ? 0x2360u : 0x2330u;
  return base + column % 10;
}

void racing_tiles_boot(void) {
  for (u32 n = 0; n <= 0x50; ++n) tile4(0x3000 + n, 0);
  tile4(0x3100, 0);
  for (u32 b = 0x3000; b <= 0x3050; b += 0x10) bank4(b);
  bank4(0x3100);
  for (u32 c = 0; c < 28; ++c) tile4(banner_code(c), 1);
  bank4(0x2330);
  bank4(0x2350);
  bank4(0x2360);
  for (u32 d = 0; d < 30; ++d) {
    tile4(0x160 + d, 2);
    tile4(0x8160 + d, 1);
  }
  bank4(0x160);
  bank4(0x170);
  /* The sky: eight bands of 8-bit tiles, 48 rows of 64 cells. */
  for (u32 b = 0; b < 8; ++b) {
    u32 t = SKY_CODE + b;
    for (u32 y = 0; y < 8; ++y)
      for (u32 half = 0; half < 2; ++half) {
        u32 w = 0;
        for (u32 x = 0; x < 4; ++x) w |= (0x10 + b * 2 + ((4 * half + x + y) & 1)) << (8 * (3 - x));
        le32(VRAM + 64 * t + 8 * y + 4 * half, w);
      }
    palette(0x300 + 0x10 + 2 * b, (8 + b) | (12 + b) << 5 | (31 - b) << 10);
    palette(0x300 + 0x11 + 2 * b, (9 + b) | (13 + b) << 5 | (30 - b) << 10);
  }
  for (u32 row = 0; row < 48; ++row)
    for (u32 column = 0; column < 64; ++column) cell(2, row, column, SKY_CODE + row / 6);
  R32(TILE_SCROLL + 8) = swap32(0x80000000u); /* layer 2 on, fixed (the line masks still hide it) */
}

void racing_tiles_frame(int select, int banner) {
  cell(1, 32, 1, select ? 0x3000u : 0u);
  for (u32 r = 0; r < 4; ++r)
    for (u32 c = 0; c < 28; ++c) cell(0, BANNER_ROW + r, BANNER_COLUMN + c, banner ? banner_code(c) : 0u);
}
