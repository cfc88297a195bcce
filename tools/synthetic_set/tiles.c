/* The synthetic set's tile layers, written like a game's HUD and background: the same frame
   as the host's synthetic tile frame (src/tiles/tile_synth.cpp), built through the board's
   tile memories. Everything that does not move is written once at boot (fonts, the HUD box,
   the background tiles and map, the palette, the line masks); each frame rewrites the
   changing text, the background's scroll register and its line scroll table.
     layer 3 (back, 8-bit tiles): background, X += 3 and Y += 1 a frame, lines 320-383 on
       their own line scroll (X += 7 a frame);
     layer 1 (front, 4-bit): the HUD box with TIME, LAP and SCORE on lines 0-47;
     layer 0 (front, 4-bit): text lines below, with the frame number and a speed;
     layer 2: off.
   The memories are bytes in guest order read little-endian by the tile generator, so every
   word is stored byte-reversed. */
typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

#define R16(a) (*(volatile u16*)(a))
#define R32(a) (*(volatile u32*)(a))
#define VRAM 0xF1000000u
#define TILE_RAM 0xF10F8000u
#define PALETTE 0xF1100000u
#define TILE_CONTROL 0xF1180020u
#define TILE_SCROLL 0xF1180060u /* layer n: the 32-bit half at + 4n, byte-reversed */

static inline u32 swap32(u32 v) { return v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24; }
static void le32(u32 at, u32 v) { R32(at) = swap32(v); }
static void le16(u32 at, u32 v) { R16(at) = (u16)((v >> 8 & 0xFF) | (v << 8 & 0xFF00)); }

static u32 rgb(u32 r, u32 g, u32 b) { return r | g << 5 | b << 10; }
static void palette(u32 i, u32 v) { le32(PALETTE + 4 * i, v); }
static void entry(u32 layer, u32 row, u32 column, u32 e) {
  u32 k = row * 64 + column;
  le16(TILE_RAM + 8192 * layer + 2 * (k ^ 1), e);
}
static u32 tile4_entry(u32 tile) { return (tile & 1) << 15 | (tile >> 1 & 0x3FFF); }
static void tile4_row(u32 tile, u32 row, const u8 px[8]) {
  u32 w = 0;
  for (int x = 0; x < 8; ++x) w |= (u32)(px[x] & 15) << (28 - 4 * x);
  le32(VRAM + 32 * tile + 4 * row, w);
}
static void tile8_row(u32 tile, u32 row, const u8 px[8]) {
  for (u32 half = 0; half < 2; ++half) {
    u32 w = 0;
    for (int x = 0; x < 4; ++x) w |= (u32)px[4 * half + x] << (8 * (3 - x));
    le32(VRAM + 64 * tile + 8 * row + 4 * half, w);
  }
}

/* 5 x 7 glyphs, rows top to bottom: A-Z, 0-9, '/', ':', '-'. */
static const char* const kFont[39] = {
    ".###.#...##...#######...##...##...#", "####.#...##...#####.#...##...#####.", ".###.#...##....#....#....#...#.###.",
    "####.#...##...##...##...##...#####.", "######....#....####.#....#....#####", "######....#....####.#....#....#....",
    ".###.#...##....#.####...##...#.####", "#...##...##...#######...##...##...#", ".###...#....#....#....#....#...###.",
    "..###...#....#....#....#.#..#..##..", "#...##..#.#.#..##...#.#..#..#.#...#", "#....#....#....#....#....#....#####",
    "#...###.###.#.##.#.##...##...##...#", "#...##...###..##.#.##..###...##...#", ".###.#...##...##...##...##...#.###.",
    "####.#...##...#####.#....#....#....", ".###.#...##...##...##.#.##..#..##.#", "####.#...##...#####.#.#..#..#.#...#",
    ".#####....#.....###.....#....#####.", "#####..#....#....#....#....#....#..", "#...##...##...##...##...##...#.###.",
    "#...##...##...##...##...#.#.#...#..", "#...##...##...##.#.##.#.##.#.#.#.#.", "#...##...#.#.#...#...#.#.#...##...#",
    "#...##...#.#.#...#....#....#....#..", "#####....#...#...#...#...#....#####", ".###.#...##..###.#.###..##...#.###.",
    "..#...##....#....#....#....#...###.", ".###.#...#....#...#...#...#...#####", "####.....#....#.###.....#....#####.",
    "...#...##..#.#.#..#.#####...#....#.", "######....####.....#....##...#.###.", ".###.#....#....####.#...##...#.###.",
    "#####....#...#...#...#....#....#...", ".###.#...##...#.###.#...##...#.###.", ".###.#...##...#.####....#....#.###.",
    "....#....#...#...#...#...#....#....", ".......#....#.........#....#.......", "................###................",
};
#define WHITE 1536u /* 4-bit tile numbers of the two fonts and the HUD box (pattern bytes 49152-57631, */
#define YELLOW 1664u /* clear of the personas' font patterns) */
#define BOX 1792u
#define BG_BANK 0x200u /* 8-bit background tiles 0x200-0x203, palette entries 0x200-0x2FF */

static int glyph(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '0' && c <= '9') return 26 + c - '0';
  return c == '/' ? 36 : c == ':' ? 37 : c == '-' ? 38 : -1;
}

static void glyph_tile(u32 tile, const char* rows) {
  u8 px[8][8];
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) px[r][c] = 0;
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 5; ++c)
      if (rows[r * 5 + c] == '#') {
        px[r][c + 1] = 1;
        if (c + 2 < 8 && !px[r + 1][c + 2]) px[r + 1][c + 2] = 3; /* shadow */
      }
  for (int r = 0; r < 7; ++r) /* ink wins over a shadow drawn before it */
    for (int c = 0; c < 5; ++c)
      if (rows[r * 5 + c] == '#') px[r][c + 1] = 1;
  for (u32 r = 0; r < 8; ++r) tile4_row(tile, r, px[r]);
}

/* Palette banks of a 64-tile font: 0 clear, 1 ink, 3 shadow, 4 box fill, 5 box border. */
static void text_bank(u32 first_tile, u32 ink) {
  for (u32 t = first_tile; t < first_tile + 64; t += 32) {
    u32 bank = (t >> 1) & 0x3FF0;
    static const u32 kFixed[6] = {0x8000, 0, 31 | 8 << 5 | 4 << 10, 1 | 1 << 5 | 3 << 10, 2 | 4 << 5 | 12 << 10,
                                  12 | 28 << 5 | 31 << 10};
    for (u32 k = 0; k < 16; ++k) palette(bank + k, k == 1 ? ink : k < 6 ? kFixed[k] : 0x8000);
  }
}

static void text(u32 layer, u32 row, u32 column, const char* s, u32 font) {
  for (u32 k = 0; s[k] && column + k < 64; ++k) {
    int g = glyph(s[k]);
    if (g >= 0) entry(layer, row, column + k, tile4_entry(font + (u32)g));
  }
}
/* value as exactly `digits` decimal digits. */
static void number(u32 layer, u32 row, u32 column, u32 value, u32 digits, u32 font) {
  for (u32 k = digits; k-- > 0; value /= 10) entry(layer, row, column + k, tile4_entry(font + 26 + value % 10));
}

void tiles_boot(void) {
  for (u32 i = 0; i < 256; ++i) palette(i, 0x8000); /* bank 0: empty entries are transparent */
  for (u32 g = 0; g < 39; ++g) {
    glyph_tile(WHITE + g, kFont[g]);
    glyph_tile(YELLOW + g, kFont[g]);
  }
  text_bank(WHITE, rgb(31, 31, 31));
  text_bank(YELLOW, rgb(31, 28, 4));
  /* Box tiles: 0 fill, 1 top, 2 bottom, 3 left, 4 right, 5-8 corners. */
  for (u32 k = 0; k < 9; ++k)
    for (u32 r = 0; r < 8; ++r) {
      u8 px[8];
      int top = k == 1 || k == 5 || k == 6, bottom = k == 2 || k == 7 || k == 8;
      int left = k == 3 || k == 5 || k == 7, right = k == 4 || k == 6 || k == 8;
      for (u32 c = 0; c < 8; ++c) {
        int border = (top && r == 1) || (bottom && r == 6) || (left && c == 1) || (right && c == 6);
        int outside = (top && r < 1) || (bottom && r > 6) || (left && c < 1) || (right && c > 6);
        px[c] = outside ? 0 : border ? 5 : 4;
      }
      tile4_row(BOX + k, r, px);
    }
  text_bank(BOX, rgb(31, 31, 31));

  /* Background tiles (8-bit): a diagonal ramp, its mirror, a checker and a ring. */
  for (u32 t = 0; t < 4; ++t)
    for (int r = 0; r < 8; ++r) {
      u8 px[8];
      for (int c = 0; c < 8; ++c) {
        int dx = 2 * c - 7, dy = 2 * r - 7, d = dx * dx + dy * dy;
        px[c] = t == 0   ? (u8)(16 * (r + c))
                : t == 1 ? (u8)(16 * (14 - r - c) + 8)
                : t == 2 ? (((r >> 2) ^ (c >> 2)) & 1 ? 60 : 200)
                         : (d < 20 ? 250 : d < 40 ? 130 : 30);
      }
      tile8_row(BG_BANK | t, (u32)r, px);
    }
  for (u32 i = 0; i < 256; ++i) palette(BG_BANK + i, rgb(i / 32, 4 + i / 24, 10 + i / 12));
  for (u32 row = 0; row < 64; ++row)
    for (u32 col = 0; col < 64; ++col) entry(3, row, col, BG_BANK | ((row / 4 + col / 4) % 4));

  /* The HUD box on layer 1: tile rows 1-4, columns 2-21. */
  for (u32 row = 1; row <= 4; ++row)
    for (u32 col = 2; col <= 21; ++col) {
      u32 t = BOX;
      int t0 = row == 1, b0 = row == 4, l0 = col == 2, r0 = col == 21;
      if (t0) t = l0 ? BOX + 5 : r0 ? BOX + 6 : BOX + 1;
      else if (b0) t = l0 ? BOX + 7 : r0 ? BOX + 8 : BOX + 2;
      else if (l0) t = BOX + 3;
      else if (r0) t = BOX + 4;
      entry(1, row, col, tile4_entry(t));
    }
  text(1, 2, 4, "TIME", YELLOW);
  text(1, 3, 4, "LAP", WHITE);
  text(1, 3, 9, "/3", WHITE);
  text(1, 2, 40, "SCORE", WHITE);
  text(0, 12, 14, "OSTREL TILE TEST", WHITE);
  text(0, 16, 10, "THE QUICK BROWN FOX", YELLOW);
  text(0, 18, 10, "JUMPS OVER 0123456789", YELLOW);
  text(0, 44, 2, "FRAME", WHITE);
  text(0, 44, 44, "SPEED", WHITE);
  text(0, 44, 54, "KM/H", WHITE);

  /* Line masks: lines 0-47 give every block to layer 1, the rest to layer 0; layers 2 and 3
     share bits 0-15, all clear, so layer 3 shows everywhere and layer 2 nowhere. */
  for (u32 y = 0; y < 384; ++y) le32(VRAM + 0xF7000 + 4 * y, y < 48 ? 0 : 0xFFFF0000u);
  R32(TILE_SCROLL) = swap32(0x80000000u); /* layers 0 and 1 on, fixed; layer 2 off */
  R32(TILE_SCROLL + 4) = swap32(0x80000000u);
  R32(TILE_SCROLL + 8) = 0;
  R16(TILE_CONTROL) = 0x0033; /* layers 0 and 1 in front with 4-bit tiles */
}

void tiles_frame(u32 frame) {
  number(1, 2, 9, 60 - (frame / 58) % 61, 2, YELLOW);
  number(1, 3, 8, 1 + (frame / 600) % 3, 1, WHITE);
  number(1, 3, 40, frame * 10 % 10000000, 7, YELLOW);
  number(0, 44, 8, frame % 1000000, 6, WHITE);
  number(0, 44, 50, 120 + frame % 180, 3, WHITE);
  u32 bx = frame * 3 & 0x1FF, by = frame & 0x1FF, band = (frame * 7 + 100) & 0x1FF;
  R32(TILE_SCROLL + 12) = swap32(0x80000000u | by << 16 | 0x8000u | bx);
  for (u32 y = 0; y < 384; ++y) le16(VRAM + 0xF6000 + 1024 * 3 + 2 * y, y >= 320 ? band : bx);
}
