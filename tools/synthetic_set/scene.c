/* The synthetic set's 3D picture, written the way a game writes it: models in polygon memory
   (once at boot), a memory-A display list moved by DMA every frame, and in memory B the
   viewport chain, a scene node and the matrix table, written by the CPU every frame. The
   cube spins, the pyramid bobs and the camera sways, so consecutive pictures differ by rigid
   motions only.

   Memory A (word index; the list moved from RAM each frame):
     0x80 root: matrix 1 (camera sway), child -> list 0x40
     0x40 list: 0x10, 0x20, 0x30 (bit 25 ends it); taken last to first
     0x10 cube: matrix 2, child -> model CUBE
     0x20 level-of-detail node: matrix 3, child -> table 0x50
     0x50 table: 0x60, 0x70 | bit 24, 0x60, 0x60: entry 1 (node 0x70) is chosen
     0x60 far detail: model FAR (never drawn); 0x70 near detail: model PYRAMID
     0x30 ground: translation only (0, -2, -14), texture offset x + 64, child -> model
          GROUND; sibling 0xA0, a switched-off node (model FAR)
     0xFF the frame number
   Memory B: 0x000 viewport 0 (priority 0) -> scene 0x80, next 0x040; 0x040 viewport 1
   (priority 1) -> scene node 0x100 (matrix 4, model CUBE); 0x1000 the matrix table. */
#include "fixed.h"
#include "layout.h"

typedef unsigned int u32;

#define R32(a) (*(volatile u32*)(a))
#define CULL_B(i) R32(0x8E000000u + 4u * (i))
#define POLY(i) R32(0x98000000u + 4u * (i))

#define TABLE 0x1000u /* matrix table in memory B */
#define CUBE 0x1000u  /* models: polygon-memory word addresses */
#define PYRAMID 0x1100u
#define GROUND 0x1200u
#define FAR 0x1300u
#define MODEL(a) (0x01000000u | (a))
#define LIST(a) (0x04000000u | (a))

#define F14(v) fix2f((v), 14)
#define F_ONE 0x3F800000u

/* ---- Models. Vertices are 24-bit fixed point (2^-11) in bits 8-31; normals 2^-22. */

#define FX(v) ((u32)((int)((v)*2048)) << 8)
#define NX(v) ((u32)((int)((v)*4194304)) << 8)

static void header(u32* at, u32 h0, u32 h1, u32 h2, u32 h3, u32 h4, u32 h5, u32 h6) {
  POLY(*at) = h0;
  POLY(*at + 1) = h1;
  POLY(*at + 2) = h2;
  POLY(*at + 3) = h3;
  POLY(*at + 4) = h4;
  POLY(*at + 5) = h5;
  POLY(*at + 6) = h6;
  *at += 7;
}
static void vertex(u32* at, u32 x, u32 y, u32 z, u32 u, u32 v) {
  POLY(*at) = x;
  POLY(*at + 1) = y;
  POLY(*at + 2) = z;
  POLY(*at + 3) = u << 16 | v;
  *at += 4;
}

#define H1_DIRECT 0x02u
#define H1_LAST 0x04u
#define H1_TWO_SIDED 0x10u
#define H1_TEXELS 0x40u /* texture coordinates in whole texels */
#define H6_OPAQUE 0x00800000u
#define H6_TEXTURED 0x00000400u

/* The cube: six two-sided textured quads, the checkerboard tinted by a colour per face. */
static void cube_model(void) {
  static const signed char face[6][4][3] = {
      {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}, {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}},
      {{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}}, {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}},
      {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}}, {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}};
  static const signed char normal[6][3] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  static const u32 colour[6] = {0xFFFFFF, 0xFFD080, 0x80FFFF, 0xFF9090, 0xA0FFA0, 0xC0C0FF};
  static const u32 uv[4][2] = {{0, 32}, {32, 32}, {32, 0}, {0, 0}};
  u32 at = CUBE;
  for (int f = 0; f < 6; ++f) {
    u32 h1 = H1_DIRECT | H1_TWO_SIDED | H1_TEXELS | (f == 5 ? H1_LAST : 0);
    header(&at, 0x40, h1 | NX(normal[f][0]), NX(normal[f][1]), NX(normal[f][2]), colour[f] << 8, 0,
           H6_OPAQUE | H6_TEXTURED); /* texture (0, 0), 32 x 32, format 0 */
    for (int k = 0; k < 4; ++k)
      vertex(&at, FX(face[f][k][0]), FX(face[f][k][1]), FX(face[f][k][2]), uv[k][0], uv[k][1]);
  }
}

/* The pyramid: four two-sided triangles round the apex, colours from the colour table; each
   triangle after the first reuses the apex (vertex 0) and the previous base corner (vertex
   2); the last one is see-through. */
static void pyramid_model(void) {
  static const int corner[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
  /* Face normals (0, 0.447, 0.894) turned by quarter turns; base corners at 0.8 (1638 / 2048). */
  static const int nxz[4][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
  u32 at = PYRAMID;
  for (int f = 0; f < 4; ++f) {
    u32 h1 = H1_TWO_SIDED | (f == 3 ? H1_LAST : 0);
    u32 h6 = f == 3 ? 16u << 18 : H6_OPAQUE; /* transparency level 16 of 32 */
    header(&at, f ? 0x05 : 0, h1 | (u32)(nxz[f][0] * 3749708) << 8, NX(0.447), (u32)(nxz[f][1] * 3749708) << 8,
           (u32)(1 + f) << 8, 0, h6);
    if (f == 0) {
      vertex(&at, FX(0), FX(1), FX(0), 0, 0);
      vertex(&at, (u32)(corner[0][0] * 1638) << 8, FX(-0.6), (u32)(corner[0][1] * 1638) << 8, 0, 0);
    }
    int c = (f + 1) & 3;
    vertex(&at, (u32)(corner[c][0] * 1638) << 8, FX(-0.6), (u32)(corner[c][1] * 1638) << 8, 0, 0);
  }
}

/* The ground: one upward quad 12 x 12 with the VROM texture repeated twice each way (the
   node's texture offset moves texture x 0 to 64). */
static void ground_model(void) {
  u32 at = GROUND;
  header(&at, 0x40, H1_DIRECT | H1_LAST | H1_TEXELS, NX(1), (1u << 3 | 1u) /* 64 x 64 */, 0xFFFFFF << 8, 0,
         H6_OPAQUE | H6_TEXTURED);
  vertex(&at, FX(-6), FX(0), FX(6), 0, 128);
  vertex(&at, FX(6), FX(0), FX(6), 128, 128);
  vertex(&at, FX(6), FX(0), FX(-6), 128, 0);
  vertex(&at, FX(-6), FX(0), FX(-6), 0, 0);
}

/* A red triangle that must never be drawn. */
static void far_model(void) {
  u32 at = FAR;
  header(&at, 0, H1_DIRECT | H1_LAST | H1_TWO_SIDED, 0, NX(1), 0xFF0000 << 8, 0, H6_OPAQUE);
  vertex(&at, FX(0), FX(0), FX(0), 0, 0);
  vertex(&at, FX(1), FX(0), FX(0), 0, 0);
  vertex(&at, FX(0), FX(1), FX(0), 0, 0);
}

void scene_boot(void) {
  static const u32 table[4] = {0x30C0FF, 0xFFB020, 0x40E060, 0xFF40C0};
  for (u32 i = 0; i < 4; ++i) POLY(0x401 + i) = table[i]; /* colour table from index 1 */
  cube_model();
  pyramid_model();
  ground_model();
  far_model();
}

/* ---- Per frame. */

static void node(volatile u32* a, u32 at, u32 flags, u32 word2, u32 matrix, u32 child, u32 sibling) {
  for (u32 i = 0; i < 10; ++i) a[at + i] = 0;
  a[at] = flags;
  a[at + 2] = word2;
  a[at + 3] = matrix;
  a[at + 7] = child;
  a[at + 8] = sibling;
}

/* Matrix-table entry: translation, then the 3 x 3 part row by row (IEEE single bits). */
static void matrix(u32 index, const u32 rows[9], u32 tx, u32 ty, u32 tz) {
  u32 at = TABLE + 12 * index;
  CULL_B(at) = tx;
  CULL_B(at + 1) = ty;
  CULL_B(at + 2) = tz;
  for (u32 i = 0; i < 9; ++i) CULL_B(at + 3 + i) = rows[i];
}
static void turn_y(u32 index, u32 angle, u32 tx, u32 ty, u32 tz) {
  u32 c = F14(cos14(angle)), s = F14(sin14(angle));
  u32 rows[9] = {c, 0, s, 0, F_ONE, 0, s ^ 0x80000000u, 0, c};
  if (!s) rows[6] = 0;
  matrix(index, rows, tx, ty, tz);
}

void viewport(u32 at, u32 priority, u32 next, u32 scene, u32 x, u32 y, u32 w, u32 h, u32 tan_tb) {
  for (u32 i = 0; i < 64; ++i) CULL_B(at + i) = 0;
  CULL_B(at) = priority << 3;
  CULL_B(at + 1) = next;
  CULL_B(at + 2) = scene;
  CULL_B(at + 4) = 0xBF000000u; /* light vector (0.6, -0.64, 0.5) in view space (from above, */
  CULL_B(at + 5) = 0x3F19999Au; /* right and behind the camera): x, y, z = words 5, 6, -4 */
  CULL_B(at + 6) = 0xBF23D70Au;
  CULL_B(at + 7) = 0x3F333333u; /* sun 0.7 */
  CULL_B(at + 12) = F_ONE;      /* frustum tangents: left and right 1, top and bottom tan_tb */
  CULL_B(at + 13) = F_ONE;
  CULL_B(at + 14) = tan_tb;
  CULL_B(at + 15) = F_ONE;
  CULL_B(at + 16) = 0xBF800000u;
  CULL_B(at + 17) = F_ONE;
  CULL_B(at + 18) = tan_tb ^ 0x80000000u;
  CULL_B(at + 19) = F_ONE;
  CULL_B(at + 20) = (h * 4) << 16 | (w * 4);
  CULL_B(at + 22) = 0x800000u | TABLE;
  CULL_B(at + 26) = (y * 16) << 16 | (x * 16);
  CULL_B(at + 33) = F_ONE;
  CULL_B(at + 34) = 0x203040;    /* fog colour, unused: density 0 */
  CULL_B(at + 35) = 0x47C35000u; /* 100000: no fog */
  CULL_B(at + 36) = 0x58u << 8;  /* ambient */
}

/* The memory-A words for this frame into a (SYNTH_LIST_WORDS words, host order). */
void scene_list(volatile u32* a, u32 frame) {
  for (u32 i = 0; i < SYNTH_LIST_WORDS; ++i) a[i] = 0;
  node(a, 0x80, 0, 0, 1, LIST(0x40), 0);
  a[0x40] = 0x10;
  a[0x41] = 0x20;
  a[0x42] = 0x02000000u | 0x30;
  node(a, 0x10, 0, 0, 2, MODEL(CUBE), 0);
  node(a, 0x20, 0x08, 0, 3, 0x50, 0);
  a[0x50] = 0x60;
  a[0x51] = 0x01000000u | 0x70;
  a[0x52] = 0x60;
  a[0x53] = 0x60;
  node(a, 0x60, 0, 0, 0, MODEL(FAR), 0);
  node(a, 0x70, 0, 0, 0, MODEL(PYRAMID), 0);
  node(a, 0x30, 0x10, 0x8000u | 2u << 7, 5, MODEL(GROUND), 0xA0); /* matrix 5 ignored */
  a[0x34] = 0;
  a[0x35] = 0xC0000000u; /* -2 */
  a[0x36] = 0xC1600000u; /* -14 */
  node(a, 0xA0, 0x300, 0, 0, MODEL(FAR), 0);
  a[SYNTH_A_STAMP] = frame;
}

/* The memory-B words for this frame, written by the CPU. */
void scene_frame(u32 frame) {
  viewport(0x000, 0, 0x800040u, 0x80, 0, 0, 496, 384, 0x3F400000u /* 0.75 */);
  viewport(0x040, 1, 0x01000000u, 0x800100u, 168, 8, 160, 60, 0x3EC00000u /* 0.375 */);
  for (u32 i = 0; i < 10; ++i) CULL_B(0x100 + i) = 0;
  CULL_B(0x103) = 4;
  CULL_B(0x107) = MODEL(CUBE);

  /* Matrix 0: the coordinate change; the view base becomes diag(1, -1, 1), so the models'
     y axis points up on the screen (view-space y points down). */
  static const u32 base[9] = {0, 0, 0xBF800000u, F_ONE, 0, 0, 0, 0xBF800000u, 0};
  matrix(0, base, 0, 0, 0);
  static const u32 id[9] = {F_ONE, 0, 0, 0, F_ONE, 0, 0, 0, F_ONE};
  matrix(1, id, F14(sin14(frame) / 3), 0, 0); /* camera sway */
  turn_y(2, frame * 2, 0xC0266666u /* -2.6 */, 0x3E99999Au /* 0.3 */, 0xC1100000u /* -9 */);
  matrix(3, id, 0x40266666u /* 2.6 */, F14(sin14(frame * 3) * 2 / 5), 0xC1100000u);
  turn_y(4, 0u - frame * 3, 0, 0, 0xC0A00000u /* -5 */);
  matrix(5, id, F_ONE, F_ONE, F_ONE); /* what the ground node must not use */
}
