/* The title personas' art, one table for the guest program (persona.c) and the host's fixtures
   (synthetic_set.cpp), so tests compare captures exactly. C and C++ alike. */
#ifndef SYNTH_PERSONA_ART_H
#define SYNTH_PERSONA_ART_H

/* Nibble of pixel (x, y) of character k's 8 x 16 cell: 1 dark, 2 white, 0 clear. The space is
   blank; every other character has a dark frame at its sides and a pattern of white and dark
   inside (the "A" has 48 white pixels); no nibble is 3 or more. */
static inline unsigned synth_font_nibble(int k, int x, int y) {
  if (k == 32 || y < 2 || y > 13) return 0;
  if (x == 0 || x == 7) return 1;
  return (unsigned)(k * 7 + x * 3 + y * 5) % 3u == 0 ? 1u : 2u;
}

/* The 2D logo of the scudplus persona, drawn from frame SYNTH_LOGO_FRAME on: layer 2 on every
   line (the logo over a white band, tile rows 15-29, an orange stripe in row 30, a dark screen
   around them) and layer 1 only a badge. Tiles are uniform 8 x 8 4-bit tiles SYNTH_LOGO_TILE + k,
   every pixel nibble k + 1 of the colours below (5-bit RGB), but the clear one, nibble 0. */
#define SYNTH_LOGO_FRAME 4200
#define SYNTH_LOGO_TILE 2048u
#define SYNTH_LT_WHITE 0
#define SYNTH_LT_ORANGE 1
#define SYNTH_LT_BACK 2
#define SYNTH_LT_OUTLINE 3
#define SYNTH_LT_RED 4
#define SYNTH_LT_BLUE 5
#define SYNTH_LT_BADGE 6
#define SYNTH_LT_CLEAR 7
static const unsigned short synth_logo_colours[7] = {
    31 | 31 << 5 | 31 << 10, 31 | 16 << 5 | 2 << 10, 2 | 2 << 5 | 8 << 10, 1 | 1 << 5 | 1 << 10,
    28 | 4 << 5 | 4 << 10,   4 | 8 << 5 | 30 << 10,  4 | 30 << 5 | 4 << 10};

/* Three outlined shapes of 8 x 9 tiles at tile rows 18-26, columns 10, 20 and 30: 13,824 pixels. */
static inline int synth_logo_layer2(int row, int col) {
  if (row == 30) return SYNTH_LT_ORANGE;
  if (row < 15 || row > 29) return SYNTH_LT_BACK;
  if (row >= 18 && row <= 26 && col >= 10 && col < 38 && (col - 10) % 10 < 8) {
    int x = (col - 10) % 10;
    if (row == 18 || row == 26 || x == 0 || x == 7) return SYNTH_LT_OUTLINE;
    return col < 20 || col >= 30 ? SYNTH_LT_RED : SYNTH_LT_BLUE;
  }
  return SYNTH_LT_WHITE;
}
static inline int synth_logo_layer1(int row, int col) {
  return row >= 20 && row <= 21 && col >= 12 && col <= 13 ? SYNTH_LT_BADGE : SYNTH_LT_CLEAR;
}

/* The scudplus persona's course select, from a START after a coin until the logo: slot s (0-4)
   shows course synth_select_course[s]; the steering byte chooses the slot (how many of the
   thresholds it reaches) and the course goes to RAM SYNTH_SELECT_SHOWN. Layer 0: five opaque
   88 x 184 panels at x = 16 + 96 s on rows 72-255 (tile columns 2 + 12 s, tile rows 9-31), the
   chosen one with a white 64 x 64 patch; everything else clear. Layer 2: a full-screen photo of
   the chosen course. Uniform tiles SYNTH_SELECT_TILE + k, nibble k + 1 of the colours below. */
#define SYNTH_SELECT_TILE 2080u
#define SYNTH_SELECT_SHOWN 0x10FAA4u
#define SYNTH_ST_PANEL 0 /* + course: five panel colours */
#define SYNTH_ST_LIT 5
#define SYNTH_ST_PHOTO 6 /* + course: five photo colours */
#define SYNTH_ST_PHOTO_DARK 11
#define SYNTH_ST_CLEAR 12
static const unsigned char synth_select_course[5] = {4, 0, 2, 1, 3};
static const unsigned char synth_select_threshold[4] = {0x50, 0xA0, 0xB6, 0xD4};
static const unsigned short synth_select_colours[12] = {
    4 | 6 << 5 | 20 << 10,   8 | 6 << 5 | 17 << 10,   12 | 6 << 5 | 14 << 10,  16 | 6 << 5 | 11 << 10,
    20 | 6 << 5 | 8 << 10,   31 | 31 << 5 | 31 << 10, 8 | 20 << 5 | 10 << 10,  12 | 18 << 5 | 14 << 10,
    16 | 16 << 5 | 18 << 10, 20 | 14 << 5 | 22 << 10, 24 | 12 << 5 | 26 << 10, 2 | 3 << 5 | 4 << 10};

static inline int synth_select_slot(unsigned steering) {
  int s = 0;
  for (int i = 0; i < 4; ++i) s += steering >= synth_select_threshold[i];
  return s;
}
static inline int synth_select_layer0(int chosen, int row, int col) {
  if (row < 9 || row > 31 || col < 2 || (col - 2) % 12 >= 11 || col >= 2 + 12 * 5) return SYNTH_ST_CLEAR;
  int s = (col - 2) / 12, x = (col - 2) % 12;
  if (s == chosen && row >= 12 && row < 20 && x >= 1 && x < 9) return SYNTH_ST_LIT;
  return SYNTH_ST_PANEL + synth_select_course[s];
}
static inline int synth_select_layer2(int course, int row, int col) {
  return (row / 4 + col / 4 + course) % 3 == 0 ? SYNTH_ST_PHOTO_DARK : SYNTH_ST_PHOTO + course;
}

#endif
