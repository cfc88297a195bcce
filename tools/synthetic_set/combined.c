/* The combined set's dayto2pe flow (SYNTH_FLAG_COMBINED, layout.h): Daytona USA 2's modes at
   its places, for the special mode to work through. At boot it copies the RAM image out of
   the ROM; each frame it steps the course select, takes the race's settings at mode 14 and
   drives the cars along the AI lines it found there. Everything is copied as raw words: no
   arithmetic on floats. Beside the test picture it shows the course view (layout.h): Daytona's
   own beginner scenery node, which a scenery pack replaces, from a fixed camera. */
#include "fixed.h"
#include "layout.h"

typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

#define R8(a) (*(volatile u8*)(a))
#define R16(a) (*(volatile u16*)(a))
#define R32(a) (*(volatile u32*)(a))
#define ST(off) R32(SYNTH_STATE + (off))
#define CS(off) R32(SYNTH_COMB_STATE + (off))

#define POINT_BYTES 28u
#define SLOT(i) (SYNTH_COMB_SLOTS + SYNTH_COMB_SLOT_BYTES * (u32)(i))

#define TILE_RAM 0xF10F8000u
/* The select's header and caption text areas: one cell each at these tile-memory offsets,
   stored byte-reversed at the tile generator's place of the cell. */
static void select_text(u32 shown) {
  static const u32 kCells[2] = {0x4480u, 0x5400u};
  for (u32 i = 0; i < 2; ++i) R16(TILE_RAM + 2 * ((kCells[i] / 2) ^ 1)) = shown ? 0x4100 : 0;
}

static void enter(u32 mode, u32 step) {
  R8(SYNTH_COMB_MODE) = (u8)mode;
  R8(SYNTH_COMB_STEP) = (u8)step;
  CS(SYNTH_CS_FRAMES) = 0;
}

/* Copies point `index` of car i's line into its slot. */
static void place(u32 i, u32 index) {
  u32 slot = SLOT(i), at = R32(slot + SYNTH_COMB_S_LINE) + POINT_BYTES * index;
  R32(slot + SYNTH_COMB_S_X) = R32(at);
  R32(slot + SYNTH_COMB_S_X + 4) = R32(at + 4);
  R32(slot + SYNTH_COMB_S_X + 8) = R32(at + 8);
  R32(slot + SYNTH_COMB_S_SPEED) = R32(at + 12);
  R32(slot + SYNTH_COMB_S_POINT) = POINT_BYTES * index;
  CS(SYNTH_CS_POINTS + 8 * i) = index;
}

/* Mode 14's settings: the AI table from course record 1, the laps, the cars on their lines. */
static void take_settings(void) {
  u32 table = R32(SYNTH_COMB_RECORD1 + 4);
  R32(SYNTH_COMB_AI_TABLE) = table;
  u32 laps = R8(SYNTH_COMB_LAPS_BYTE);
  R32(SYNTH_COMB_RACE_LAPS) = (R32(SYNTH_COMB_RACE_LAPS) & 0xFFFF0000u) | laps;
  R8(SYNTH_COMB_UPKEEP) = 1;
  R32(SYNTH_COMB_PLAYER) = SYNTH_COMB_SLOTS;
  ST(SYNTH_S_COMB_AI_TABLE) = table;
  ST(SYNTH_S_COMB_LAPS) = laps;
  for (u32 i = 0; i < SYNTH_COMB_CARS; ++i) {
    u32 line = R32(table + 8 * (i & 3)), count = R32(table + 8 * (i & 3) + 4);
    u32 slot = SLOT(i);
    CS(SYNTH_CS_POINTS + 8 * i + 4) = count;
    R32(slot) = count ? 1 : 0; /* in use */
    R32(slot + SYNTH_COMB_S_LINE) = line;
    if (!count) continue;
    u32 back = (i >> 2) * SYNTH_COMB_BACK % count;
    place(i, back ? count - back : 0);
  }
  R16(SLOT(0) + SYNTH_COMB_S_LAPS) = 0xFFFF;
}

/* One race frame: every car moves on; true once slot 0 has done the race's laps. */
static int race(void) {
  int done = 0;
  for (u32 i = 0; i < SYNTH_COMB_CARS; ++i) {
    u32 count = CS(SYNTH_CS_POINTS + 8 * i + 4);
    if (!count) continue;
    u32 index = CS(SYNTH_CS_POINTS + 8 * i) + SYNTH_COMB_STRIDE;
    if (index >= count) {
      index %= count;
      if (i == 0) {
        u32 laps = R16(SLOT(0) + SYNTH_COMB_S_LAPS) + 1u;
        R16(SLOT(0) + SYNTH_COMB_S_LAPS) = (u16)laps;
        done = laps >= (R32(SYNTH_COMB_RACE_LAPS) & 0xFFFF);
      }
    }
    place(i, index);
  }
  R8(SYNTH_COMB_COUNTDOWNS) ^= 1;
  return done;
}

/* ---- The course view. */

#define CULL_B(i) R32(0x8E000000u + 4u * (i))
#define POLY(i) R32(0x98000000u + 4u * (i))
#define DMA_REG(r) (0xC2000000u + 8u * (r))
#define VIEW_VP 0x180u     /* memory B: the viewport, */
#define VIEW_NODE 0x1C0u   /* the camera node over the scenery node, */
#define VIEW_MATRIX 8u     /* its matrix-table entry (scene.c's table at 0x1000) */
#define QUAD_MODEL 0x1400u /* polygon memory, after scene.c's models */
#define STAGE 0x0020C000u  /* RAM: the scenery node's words for the move, byte-reversed */
#define F_ONE 0x3F800000u

void viewport(u32 at, u32 priority, u32 next, u32 scene, u32 x, u32 y, u32 w, u32 h, u32 tan_tb);

static inline u32 swap32(u32 v) { return v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24; }
static u32 fx11(int v) { return (u32)(v * 2048) << 8; } /* a model coordinate: 2^-11 units */

/* The red quad, two-sided, across the view. */
static void quad_model(void) {
  static const int q[6] = SYNTH_COMB_QUAD;
  static const int corner[4][2] = {{0, 1}, {3, 1}, {3, 4}, {0, 4}}; /* indices of x and y in q */
  u32 at = QUAD_MODEL;
  /* A quad; direct colour, the last polygon, two-sided; normal (0, 0, 1) in 2^-22; opaque. */
  const u32 head[7] = {0x40, 0x02u | 0x04u | 0x10u, 0, (u32)4194304 << 8, SYNTH_COMB_QUAD_RGB << 8, 0, 0x00800000u};
  for (u32 i = 0; i < 7; ++i) POLY(at++) = head[i];
  for (u32 k = 0; k < 4; ++k) {
    POLY(at++) = fx11(q[corner[k][0]]);
    POLY(at++) = fx11(q[corner[k][1]]);
    POLY(at++) = fx11(q[2]);
    POLY(at++) = 0;
  }
}

/* Memory-A node SYNTH_COMB_SCENERY_NODE: no matrix of its own, the quad as its child; moved
   once by DMA (memory A takes no CPU writes). */
static void scenery_node(void) {
  for (u32 i = 0; i < 10; ++i) R32(STAGE + 4 * i) = 0;
  R32(STAGE + 4 * 7) = swap32(0x01000000u | QUAD_MODEL);
  R32(DMA_REG(0)) = swap32(STAGE);
  R32(DMA_REG(0) + 4) = swap32(0x8C000000u + 4u * SYNTH_COMB_SCENERY_NODE);
  R8(DMA_REG(1) + 6) = 0x00;
  R32(DMA_REG(1)) = swap32(10);
  R32(DMA_REG(2)) = swap32(0x80000000u);
  while (R32(DMA_REG(1) + 4) & 0x80000000u) {}
}

/* Each frame after scene.c's memory B: viewport 1 goes on to the course view, whose camera
   node (matrix: course to view, the camera's place negated) holds the scenery node. */
void combined_scene(void) {
  static const int camera[3] = SYNTH_COMB_CAMERA;
  CULL_B(0x041) = 0x800000u | VIEW_VP;
  viewport(VIEW_VP, 2, 0x01000000u, 0x800000u | VIEW_NODE, SYNTH_COMB_VIEW_X, SYNTH_COMB_VIEW_Y, SYNTH_COMB_VIEW_W,
           SYNTH_COMB_VIEW_H, 0x3F400000u /* 0.75 */);
  for (u32 i = 0; i < 10; ++i) CULL_B(VIEW_NODE + i) = 0;
  CULL_B(VIEW_NODE + 3) = VIEW_MATRIX;
  CULL_B(VIEW_NODE + 7) = SYNTH_COMB_SCENERY_NODE;
  const u32 at = 0x1000u + 12u * VIEW_MATRIX;
  for (u32 i = 0; i < 3; ++i) CULL_B(at + i) = fix2f(-camera[i], 0);
  static const u32 id[9] = {F_ONE, 0, 0, 0, F_ONE, 0, 0, 0, F_ONE};
  for (u32 i = 0; i < 9; ++i) CULL_B(at + 3 + i) = id[i];
}

void combined_boot(void) {
  quad_model();
  scenery_node();
  for (u32 off = 0; off < SYNTH_COMB_IMAGE_BYTES; off += 4)
    R32(SYNTH_COMB_IMAGE_RAM + off) = R32(SYNTH_COMB_IMAGE + off);
  for (u32 off = 0; off < 0x100; off += 4) CS(off) = 0;
  R32(SYNTH_COMB_COUNTER) = 0;
  R8(SYNTH_COMB_UPKEEP) = 0;
  R8(SYNTH_COMB_CURSOR_COURSE) = 1;
  R16(SLOT(0) + SYNTH_COMB_S_LAPS) = 0xFFFF;
  enter(1, 0);
}

void combined_frame(u32 in0, u32 analog) {
  const u32 accel = analog >> 16 & 0xFF, last = CS(SYNTH_CS_ACCEL);
  const int held = !(in0 & SYNTH_START_BIT);
  const u32 frames = ++CS(SYNTH_CS_FRAMES);
  CS(SYNTH_CS_ACCEL) = accel;
  R8(SYNTH_COMB_CURSOR_COURSE) = 1;
  u32 counter = R32(SYNTH_COMB_COUNTER);
  switch (R8(SYNTH_COMB_MODE)) {
    case 1:
      if (frames >= SYNTH_COMB_BOOT_FRAMES) {
        enter(13, 10);
        R32(SYNTH_COMB_COUNTER) = SYNTH_COMB_COUNT;
        select_text(1);
      }
      break;
    case 13:
      if (counter) R32(SYNTH_COMB_COUNTER) = --counter;
      switch (R8(SYNTH_COMB_STEP)) {
        case 10:
          if ((last <= 0x80 && accel > 0x80) || !counter) {
            enter(13, 11);
            R32(SYNTH_COMB_COUNTER) = SYNTH_COMB_STEP11_COUNT;
          }
          break;
        case 11:
          if (frames >= SYNTH_COMB_STEP11_FRAMES) {
            enter(13, 12);
            R8(SYNTH_COMB_PHASE) = 3;
            R8(SYNTH_COMB_CURSOR) = 1;
            CS(SYNTH_CS_PRESSED) = 0;
          }
          break;
        default:
          if (held) CS(SYNTH_CS_PRESSED) = 1;
          if ((!held && CS(SYNTH_CS_PRESSED)) || !counter) {
            enter(14, 0);
            select_text(0);
            R8(SYNTH_COMB_PHASE) = 0;
            take_settings();
          }
          break;
      }
      break;
    case 14:
      if (frames >= SYNTH_COMB_MODE14_FRAMES) {
        enter(15, 0);
        R16(SLOT(0) + SYNTH_COMB_S_LAPS) = 0;
        ST(SYNTH_S_COMB_RACES) += 1;
      }
      break;
    case 15:
      if (race()) enter(16, 0);
      break;
    case 16:
      if (frames >= SYNTH_COMB_MODE16_FRAMES) enter(17, 0);
      break;
    case 17:
      if (frames >= SYNTH_COMB_MODE17_FRAMES) enter(18, 0);
      break;
    case 18:
      if (frames >= SYNTH_COMB_MODE18_FRAMES) {
        R8(SYNTH_COMB_UPKEEP) = 0;
        R16(SLOT(0) + SYNTH_COMB_S_LAPS) = 0xFFFF;
        enter(1, 0);
      }
      break;
    default: enter(1, 0); break;
  }
}
