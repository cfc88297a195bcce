/* The racing course's models in polygon memory: untextured two-sided quads with direct
   colours. Coordinates are whole 1/2048 units (the 24-bit vertex format), so no floating
   point is needed. */
#include "fixed.h"
#include "racing.h"

typedef unsigned int u32;

#define POLY(i) (*(volatile u32*)(0x98000000u + 4u * (i)))

#define H1_DIRECT 0x02u
#define H1_LAST 0x04u
#define H1_TWO_SIDED 0x10u
#define H6_OPAQUE 0x00800000u
#define UNIT 2048      /* vertex units a course unit */
#define NORMAL 4194304 /* normal units */

#define at_word R32(0x00102084u) /* the word being written (no .bss: state lives in RAM) */
#define R32(a) (*(volatile u32*)(a))

static void word(u32 v) {
  u32 at = at_word;
  POLY(at) = v;
  at_word = at + 1;
}

/* One quad of corners c[4][3] (1/2048 units) with a normal of -1, 0 or 1 per axis. */
static void quad(const int c[4][3], int nx, int ny, int nz, u32 colour, int last) {
  word(0x40);
  word(H1_DIRECT | H1_TWO_SIDED | (last ? H1_LAST : 0) | (u32)(nx * NORMAL) << 8);
  word((u32)(ny * NORMAL) << 8);
  word((u32)(nz * NORMAL) << 8);
  word(colour << 8);
  word(0);
  word(H6_OPAQUE);
  for (int k = 0; k < 4; ++k) {
    for (int a = 0; a < 3; ++a) word((u32)c[k][a] << 8);
    word(0);
  }
}

/* A box of half sizes hx, hy, hz (1/2048 units) about (0, cy, 0). */
static void box(int hx, int hy, int hz, int cy, u32 colour) {
  const int y0 = cy - hy, y1 = cy + hy;
  const int f[6][4][3] = {{{-hx, y0, hz}, {hx, y0, hz}, {hx, y1, hz}, {-hx, y1, hz}},
                          {{hx, y0, -hz}, {-hx, y0, -hz}, {-hx, y1, -hz}, {hx, y1, -hz}},
                          {{hx, y0, hz}, {hx, y0, -hz}, {hx, y1, -hz}, {hx, y1, hz}},
                          {{-hx, y0, -hz}, {-hx, y0, hz}, {-hx, y1, hz}, {-hx, y1, -hz}},
                          {{-hx, y1, hz}, {hx, y1, hz}, {hx, y1, -hz}, {-hx, y1, -hz}},
                          {{-hx, y0, -hz}, {hx, y0, -hz}, {hx, y0, hz}, {-hx, y0, hz}}};
  const int n[6][3] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (int i = 0; i < 6; ++i) quad(f[i], n[i][0], n[i][1], n[i][2], colour, i == 5);
}

static void flat(int hx, int hz, u32 colour) {
  const int c[4][3] = {{-hx, 0, -hz}, {hx, 0, -hz}, {hx, 0, hz}, {-hx, 0, hz}};
  quad(c, 0, 1, 0, colour, 1);
}

static void upright(int x0, int x1, int y0, int y1, u32 colour) {
  const int c[4][3] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
  quad(c, 0, 0, 1, colour, 1);
}

/* Sixteen upright panels round the origin at radius r, height h. */
static void ring(int r, int h, u32 colour) {
  for (u32 k = 0; k < 16; ++k) {
    int x0 = r / 16384 * cos14(16 * k), z0 = r / 16384 * sin14(16 * k);
    int x1 = r / 16384 * cos14(16 * k + 16), z1 = r / 16384 * sin14(16 * k + 16);
    const int c[4][3] = {{x0, 0, z0}, {x1, 0, z1}, {x1, h, z1}, {x0, h, z0}};
    quad(c, 0, 0, 0, colour, k == 15);
  }
}

void racing_models(void) {
  at_word = RACE_MODEL_POST;
  upright(-UNIT / 4, UNIT / 4, 0, 4 * UNIT, 0xF0F0F0);
  at_word = RACE_MODEL_ROOF;
  flat(8 * UNIT, 8 * UNIT, 0x806040);
  at_word = RACE_MODEL_SIGN_A;
  upright(-2 * UNIT, 2 * UNIT, 3 * UNIT, 5 * UNIT, 0xFF2020);
  at_word = RACE_MODEL_SIGN_B;
  upright(-2 * UNIT, 2 * UNIT, 3 * UNIT, 5 * UNIT, 0x2020FF);
  at_word = RACE_MODEL_BACKDROP;
  upright(-200 * UNIT, 200 * UNIT, 0, 100 * UNIT, 0x6080C0);
  at_word = RACE_MODEL_SEA;
  flat(100 * UNIT, 100 * UNIT, 0x2040A0);
  at_word = RACE_MODEL_BOX;
  box(UNIT / 2, UNIT / 2, UNIT / 2, UNIT / 2, 0xFFC000);
  at_word = RACE_MODEL_BODY;
  box(UNIT * 4 / 5, UNIT / 2, UNIT * 9 / 5, UNIT / 2, 0xC02020);
  at_word = RACE_MODEL_PART;
  box(UNIT * 3 / 10, UNIT * 3 / 10, UNIT * 3 / 10, 0, 0x202020);
  at_word = RACE_MODEL_RING;
  ring(900 * UNIT, 60 * UNIT, 0x909090);
}
