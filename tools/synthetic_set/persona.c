/* The title personas (layout.h, persona_art.h): what the set shows when it plays one of the
   games' title sequences. At boot the persona's font goes into pattern memory; in the title
   frames a priority-3 viewport is chained after scene.c's two. */
#include "layout.h"
#include "persona_art.h"

typedef unsigned int u32;

#define R32(a) (*(volatile u32*)(a))
#define VRAM 0xF1000000u
#define CULL_B(i) R32(0x8E000000u + 4u * (i))
#define R16(a) (*(volatile unsigned short*)(a))
#define R8(a) (*(volatile unsigned char*)(a))
#define ST(off) R32(SYNTH_STATE + (off))
#define TILE_RAM 0xF10F8000u
#define PALETTE 0xF1100000u
#define TILE_CONTROL 0xF1180020u
#define TILE_SCROLL 0xF1180060u

#define POLY(i) R32(0x98000000u + 4u * (i))
#define LOGO3D 0x1400u /* polygon-memory word address of the logo model */

void viewport(u32 at, u32 priority, u32 next, u32 scene, u32 x, u32 y, u32 w, u32 h, u32 tan_tb);

/* The logo model: four two-sided opaque quads, three bars and an upright on the left, in a
   6.4 x 2.8 box; at 5 units it covers about 320 x 140 of the screen. */
static void logo3d_boot(void) {
  static const int bar[4][4] = {{-3200, 900, 3200, 1400},
                                {-3200, -250, 3200, 250},
                                {-3200, -1400, 3200, -900},
                                {-3200, -1400, -2700, 1400}}; /* x0, y0, x1, y1 in thousandths */
  u32 at = LOGO3D;
  for (int b = 0; b < 4; ++b) {
    /* Quad, direct, two-sided (last), normal +z, orange, opaque. */
    u32 h[7] = {0x40, 0x02u | 0x10u | (b == 3 ? 0x04u : 0), 0, 1u << 30, 0xFFB020u << 8, 0, 0x00800000u};
    for (int i = 0; i < 7; ++i) POLY(at + (u32)i) = h[i];
    at += 7;
    const int c[4][2] = {
        {bar[b][0], bar[b][1]}, {bar[b][2], bar[b][1]}, {bar[b][2], bar[b][3]}, {bar[b][0], bar[b][3]}};
    for (int k = 0; k < 4; ++k) {
      POLY(at) = (u32)(c[k][0] * 2048 / 1000) << 8;
      POLY(at + 1) = (u32)(c[k][1] * 2048 / 1000) << 8;
      POLY(at + 2) = 0;
      POLY(at + 3) = 0;
      at += 4;
    }
  }
}

/* Viewport 0 alone, showing memory-B node 0x140: matrix 6 (five units ahead), the logo model. */
static void logo3d_frame(void) {
  viewport(0x000, 0, 0x01000000u, 0x800140u, 0, 0, 496, 384, 0x3F400000u /* 0.75 */);
  for (u32 i = 0; i < 10; ++i) CULL_B(0x140 + i) = 0;
  CULL_B(0x143) = 6;
  CULL_B(0x147) = 0x01000000u | LOGO3D;
  static const u32 m[12] = {0, 0, 0xC0A00000u /* -5 */, 0x3F800000u, 0, 0, 0, 0x3F800000u, 0, 0, 0, 0x3F800000u};
  for (u32 i = 0; i < 12; ++i) CULL_B(0x1000 + 12 * 6 + i) = m[i];
}

static inline u32 swap32(u32 v) { return v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24; }

static void le16(u32 at, u32 v) { R16(at) = (unsigned short)((v >> 8 & 0xFF) | (v << 8 & 0xFF00)); }
static void entry(u32 layer, u32 row, u32 column, u32 tile) {
  u32 k = row * 64 + column, e = (tile & 1) << 15 | (tile >> 1 & 0x3FFF);
  le16(TILE_RAM + 8192 * layer + 2 * (k ^ 1), e);
}

/* Uniform tiles first_tile + k of nibble k + 1 (nibble 0 past count) and their palette bank
   (16 entries for each 32 tiles: 1024 for the logo's 2048, 1040 for the select's 2080). */
static void bank_boot(u32 first_tile, u32 tiles, const unsigned short* colours, u32 count) {
  for (u32 k = 0; k < tiles; ++k)
    for (u32 r = 0; r < 8; ++r) {
      u32 nibble = k < count ? k + 1 : 0, w = 0;
      for (int x = 0; x < 8; ++x) w |= nibble << (28 - 4 * x);
      R32(VRAM + 32 * (first_tile + k) + 4 * r) = swap32(w);
    }
  u32 bank = (first_tile >> 1) & 0x3FF0;
  for (u32 k = 0; k < 16; ++k) R32(PALETTE + 4 * (bank + k)) = swap32(k >= 1 && k <= count ? colours[k - 1] : 0x8000u);
}

static void logo_boot(void) { bank_boot(SYNTH_LOGO_TILE, 8, synth_logo_colours, 7); }

static void logo_frame(void) {
  for (u32 row = 0; row < 48; ++row)
    for (u32 col = 0; col < 64; ++col) {
      entry(2, row, col, SYNTH_LOGO_TILE + (u32)synth_logo_layer2((int)row, (int)col));
      entry(1, row, col, SYNTH_LOGO_TILE + (u32)synth_logo_layer1((int)row, (int)col));
    }
  /* Line masks: every block to layer 1 (over layer 0) and layer 2 (over layer 3), on every line. */
  for (u32 y = 0; y < 384; ++y) R32(VRAM + 0xF7000 + 4 * y) = swap32(0x0000FFFFu);
  R32(TILE_SCROLL + 8) = swap32(0x80000000u); /* layer 2 on, fixed */
  R16(TILE_CONTROL) = 0x0073;                 /* and drawn with 4-bit tiles */
}

static void font_boot(u32 base) {
  for (int k = 32; k < 128; ++k)
    for (int y = 0; y < 16; ++y) {
      u32 w = 0;
      for (int x = 0; x < 8; ++x) w |= synth_font_nibble(k, x, y) << (28 - 4 * x);
      /* Rows 8-15 are the second tile, 32 bytes on; the tile generator reads words little-endian. */
      R32(VRAM + 64 * (base + (u32)k) + (y < 8 ? 0 : 32) + 4 * (u32)(y & 7)) = swap32(w);
    }
}

void persona_boot(void) {
  u32 persona = R32(SYNTH_CONFIG + SYNTH_C_PERSONA);
  if (persona == SYNTH_PERSONA_DAYTO2PE) font_boot(SYNTH_FONT_BASE_DAYTONA);
  if (persona == SYNTH_PERSONA_DAYTO2PE || persona == SYNTH_PERSONA_DAYTONA2) logo3d_boot();
  if (persona == SYNTH_PERSONA_SCUDPLUS) {
    font_boot(SYNTH_FONT_BASE_SCUD);
    logo_boot();
    bank_boot(SYNTH_SELECT_TILE, 13, synth_select_colours, 12);
  }
}

static void select_frame(void) {
  u32 steering = ST(SYNTH_S_INPUTS + 8) >> 24;
  int slot = synth_select_slot(steering), course = synth_select_course[slot];
  for (u32 row = 0; row < 48; ++row)
    for (u32 col = 0; col < 64; ++col) {
      entry(0, row, col, SYNTH_SELECT_TILE + (u32)synth_select_layer0(slot, (int)row, (int)col));
      entry(2, row, col, SYNTH_SELECT_TILE + (u32)synth_select_layer2(course, (int)row, (int)col));
    }
  R8(SYNTH_SELECT_SHOWN) = (unsigned char)course;
  for (u32 y = 0; y < 384; ++y) R32(VRAM + 0xF7000 + 4 * y) = swap32(0xFFFFFFFFu); /* layers 0 and 2 */
  R32(TILE_SCROLL + 8) = swap32(0x80000000u);
  R16(TILE_CONTROL) = 0x0073;
}

/* After the frame's own tile writes, which the logo and the select cover. */
void persona_tiles(u32 frame) {
  if (R32(SYNTH_CONFIG + SYNTH_C_PERSONA) != SYNTH_PERSONA_SCUDPLUS) return;
  if (frame >= SYNTH_LOGO_FRAME) {
    logo_frame();
    return;
  }
  u32 in0 = ST(SYNTH_S_INPUTS) >> 24; /* active low: bit 0 coin, bit 4 start */
  if (!(in0 & 1)) ST(SYNTH_S_PERSONA_COIN) = 1;
  if (!(in0 & SYNTH_START_BIT) && ST(SYNTH_S_PERSONA_COIN)) ST(SYNTH_S_PERSONA_SELECT) = 1;
  if (ST(SYNTH_S_PERSONA_SELECT)) select_frame();
}

void persona_frame(u32 frame) {
  u32 persona = R32(SYNTH_CONFIG + SYNTH_C_PERSONA);
  if (persona == SYNTH_PERSONA_NONE) return;
  if ((persona == SYNTH_PERSONA_DAYTO2PE || persona == SYNTH_PERSONA_DAYTONA2) && frame >= SYNTH_LOGO3D_FRAME) {
    logo3d_frame();
    return;
  }
  if (frame < SYNTH_TITLE_FIRST || frame > SYNTH_TITLE_LAST) return;
  /* Viewport 1 (memory B 0x040) goes on to 0x0C0, which shows scene.c's cube node 0x100. */
  CULL_B(0x041) = 0x800000u | 0x0C0u;
  viewport(0x0C0, 3, 0x01000000u, 0x800100u, 8, 300, 120, 60, 0x3EC00000u /* 0.375 */);
}
