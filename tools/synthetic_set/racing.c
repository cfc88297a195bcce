/* The racing course: a small racing game at Scud Race Plus's places that a scenery recording
   drives from power-on (layout.h, "The racing course"). A coin and start open the select,
   accelerator presses choose the course and start the race; forty cars run on a closed road.

   Memory A (moved once at boot, a few words later) holds what no choice of the player
   changes: posts, roof and sign nodes by the road in the section range, a backdrop and a sea
   node, a parked object, the turning object's part, each car kind's parts, the chosen
   course's root node and a frame stamp. Memory B (written by the CPU each frame) holds the
   viewport with its light, the root node with the view, its list, the holders of the
   scenery, the sign and the turning object, a pose node per car over its kind's parts, and
   the matrix table.

   Arithmetic is fixed point (positions 16.16, unit vectors x 16384); the places hold IEEE
   singles. */
#include "fixed.h"
#include "layout.h"
#include "racing.h"

typedef unsigned int u32;
typedef unsigned char u8;
typedef long long s64;

#define R8(a) (*(volatile u8*)(a))
#define R32(a) (*(volatile u32*)(a))
#define RS(off) R32(SYNTH_RACE_STATE + (off))
#define CAR(i) (SYNTH_RACE_CAR0 + SYNTH_RACE_CAR_STRIDE * (u32)(i))
#define CS(i, off) R32(SYNTH_RACE_STATE + SYNTH_R_CARS + 16u * (u32)(i) + (off))
#define CULL_B(i) R32(0x8E000000u + 4u * (i))

#define CONFIG_FLAGS R32(SYNTH_CONFIG + SYNTH_C_FLAGS)
#define CONFIG_SCSI R32(SYNTH_CONFIG + SYNTH_C_SCSI_BASE)

#define POINT_BYTES 28u
#define FIX_POINTS 0x001B0000u /* per point: x, z (16.16), tangent x, z (x 16384) */
#define FP(i, k) R32(FIX_POINTS + 16u * (u32)(i) + 4u * (k))
#define STAGE_A 0x00300000u /* memory A block 0x40000-0x4FFFF, byte-reversed */
#define STAGE_POSTS 0x00340000u
#define STAGE_SMALL 0x00350000u /* small moves: 16 words each */
#define SCRIPT 0x00358000u
#define BLOCK_A 0x40000u
#define BLOCK_A_WORDS 0x10000u
#define POST_WORDS 0x1C00u
#define A_DEST(w) (0x8C000000u + 4u * (w))

#define F_ONE 0x3F800000u
#define MODEL(a) (0x01000000u | (a))
#define LIST(a) (0x04000000u | (a))
#define LAST 0x02000000u

/* Memory B (words). */
#define B_ROOT 0x100u
#define B_LIST 0x200u
#define B_SCENERY 0x300u
#define B_SIGN 0x310u
#define B_TURNING 0x320u
#define B_FLOAT 0x330u
#define B_ITEM 0x340u
#define B_NEW 0x350u
#define B_CARS 0x400u
#define TABLE 0x1000u
#define M_VIEW 1u
#define M_TURNING 2u
#define M_FLOAT 3u
#define M_ITEM 4u
#define M_NEW 5u
#define M_CAR0 10u
#define FLOAT_LIST 0x46400u
#define NEW_LIST 0x44050u

#define PHASE_ATTRACT 0
#define PHASE_COINED 1
#define PHASE_SELECT 2
#define PHASE_RACE 3
#define PHASE_OVER 4

static inline u32 swap32(u32 v) { return v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24; }
static int scud(void) { return (CONFIG_FLAGS & SYNTH_FLAG_SCUD) != 0; }
static u32 post_base(void) { return scud() ? SYNTH_RACE_POSTS_SCUD : SYNTH_RACE_POSTS_DAYTONA; }

/* ---- Real3D moves: a 53C810 script below step 2.0, the DMA controller from it. */

#define DMA_REG(r) (0xC2000000u + 8u * (r))
#define script_at RS(0x80) /* the script being written (no .bss: state lives in RAM) */

static void move(u32 source, u32 dest, u32 bytes) {
  if (CONFIG_SCSI) {
    R32(script_at) = swap32(0xC0000000u | bytes);
    R32(script_at + 4) = swap32(source);
    R32(script_at + 8) = swap32(dest);
    script_at += 12;
    return;
  }
  R32(DMA_REG(0)) = swap32(source);
  R32(DMA_REG(0) + 4) = swap32(dest);
  R8(DMA_REG(1) + 6) = 0x00;
  R32(DMA_REG(1)) = swap32(bytes / 4);
  R32(DMA_REG(2)) = swap32(0x80000000u);
  while (R32(DMA_REG(1) + 4) & 0x80000000u) {}
}

static void moves_begin(void) { script_at = SCRIPT; }
static void moves_end(u32 frame) {
  u32 base = CONFIG_SCSI;
  if (!base || script_at == SCRIPT) return;
  R32(script_at) = swap32(0x98080000u); /* interrupt */
  R32(script_at + 4) = swap32(frame);
  for (u32 i = 0; i < 4; ++i) R8(base + 0x2C + i) = (u8)(SCRIPT >> (8 * i));
}

/* Words to memory A from small staging slot k (16 words at most). */
static u32 small_slot(u32 k) { return STAGE_SMALL + 64u * k; }
static void move_small(u32 k, u32 dest_word, u32 words) { move(small_slot(k), A_DEST(dest_word), 4 * words); }

/* ---- The road. */

#define HALF_TURN 0x80000000u
#define ARC_POINTS 156u
#define STRAIGHT_POINTS 100u

/* Point i of the road moved `inset` units towards the infield: 16.16 position, x 16384 tangent. */
static void road(u32 i, int inset, int* x, int* z, int* tx, int* tz) {
  const int r = SYNTH_RACE_RADIUS - inset;
  if (i < STRAIGHT_POINTS) {
    *x = -inset * 65536;
    *z = (int)(2 * i) << 16;
    *tx = 0, *tz = 16384;
    return;
  }
  if (i >= 256 && i < 256 + STRAIGHT_POINTS) {
    *x = (-200 + inset) * 65536;
    *z = (200 - 2 * (int)(i - 256)) * 65536;
    *tx = 0, *tz = -16384;
    return;
  }
  u32 step = HALF_TURN / ARC_POINTS;
  u32 a = i < 256 ? (i - STRAIGHT_POINTS) * step : HALF_TURN + (i - 256 - STRAIGHT_POINTS) * step;
  int c = cos14_fine(a), s = sin14_fine(a);
  *x = -100 * 65536 + r * c * 4;
  *z = ((i < 256 ? 200 : 0) << 16) + r * s * 4;
  *tx = -s, *tz = c;
}

static void lay_path(u32 at, int inset) {
  for (u32 i = 0; i < SYNTH_RACE_POINTS; ++i) {
    int x, z, tx, tz;
    road(i, inset, &x, &z, &tx, &tz);
    u32 p = at + POINT_BYTES * i;
    R32(p) = fix2f(x, 16);
    R32(p + 4) = 0;
    R32(p + 8) = fix2f(z, 16);
    for (u32 k = 12; k < POINT_BYTES; k += 4) R32(p + k) = 0;
    if (inset == 0) {
      FP(i, 0) = (u32)x;
      FP(i, 1) = (u32)z;
      FP(i, 2) = (u32)tx;
      FP(i, 3) = (u32)tz;
    }
  }
}

/* ---- Memory A. */

static void a_word(u32 stage, u32 base, u32 address, u32 value) { R32(stage + 4 * (address - base)) = swap32(value); }

/* A node: flags, matrix index, child, sibling; a translation (16.16) when flags bit 4 is set. */
static void a_node(u32 stage, u32 base, u32 at, u32 flags, u32 child, int tx, int ty, int tz) {
  for (u32 i = 0; i < 10; ++i) a_word(stage, base, at + i, 0);
  a_word(stage, base, at, flags);
  if (flags & 0x10) {
    a_word(stage, base, at + 4, fix2f(tx, 16));
    a_word(stage, base, at + 5, fix2f(ty, 16));
    a_word(stage, base, at + 6, fix2f(tz, 16));
  }
  a_word(stage, base, at + 7, child);
}

#define U(v) ((v)*65536)

/* Where kind k's body, parts and list (at + 0x30) lie; kind 1's two parts lie in the pose range. */
static u32 parts_of(u32 kind) {
  if (kind < 4) return SYNTH_RACE_PARTS_SPECIAL + 0x40u * kind;
  return SYNTH_RACE_PARTS + 0x40u * (kind - SYNTH_RACE_PLAIN_KIND);
}

static void a_parts(u32 kind) {
  static const int offsets[3][3] = SYNTH_RACE_PART_OFFSETS;
  const u32 at = parts_of(kind);
  for (u32 k = 0; k < 3; ++k) {
    u32 node = kind == 1 && k ? SYNTH_RACE_PARTS_CAT + 10 * (k - 1) : at + 10 * k;
    if (k == 0) a_node(STAGE_A, BLOCK_A, node, 0, MODEL(RACE_MODEL_BODY), 0, 0, 0);
    else
      a_node(STAGE_A, BLOCK_A, node, 0x10, MODEL(RACE_MODEL_PART), offsets[k][0] * 16384, offsets[k][1] * 16384,
             offsets[k][2] * 16384);
    a_word(STAGE_A, BLOCK_A, at + 0x30 + k, node | (k == 2 ? LAST : 0));
  }
}

/* Post i: 320 places along the road, left and right, 6 units off its middle. */
static void post_place(u32 i, int* x, int* z) {
  u32 point = (i / 2) * SYNTH_RACE_POINTS / (SYNTH_RACE_POST_COUNT / 2);
  int side = (i & 1) ? 6 : -6, px, pz, tx, tz;
  road(point, side, &px, &pz, &tx, &tz);
  *x = px;
  *z = pz;
}

#define SCENERY_LIST 0x45000u

static void build_memory_a(void) {
  for (u32 i = 0; i < BLOCK_A_WORDS; ++i) R32(STAGE_A + 4 * i) = 0;
  for (u32 i = 0; i < POST_WORDS; ++i) R32(STAGE_POSTS + 4 * i) = 0;
  const u32 posts = post_base();
  u32 n = 0;
  for (u32 i = 0; i < SYNTH_RACE_POST_COUNT; ++i) {
    int x, z;
    post_place(i, &x, &z);
    a_node(STAGE_POSTS, posts, posts + 10 * i, 0x10, MODEL(RACE_MODEL_POST), x, 0, z);
    a_word(STAGE_A, BLOCK_A, SCENERY_LIST + n++, posts + 10 * i);
  }
  const u32 roofs = posts + 10 * SYNTH_RACE_POST_COUNT;
  for (u32 k = 0; k < SYNTH_RACE_ROOFS; ++k) {
    a_node(STAGE_POSTS, posts, roofs + 10 * k, 0x10, MODEL(RACE_MODEL_ROOF), 0, U(6),
           U(SYNTH_RACE_ROOF_Z0 + 16 * (int)k));
    a_word(STAGE_A, BLOCK_A, SCENERY_LIST + n++, roofs + 10 * k);
  }
  const u32 sign = roofs + 10 * SYNTH_RACE_ROOFS;
  a_node(STAGE_POSTS, posts, sign, 0x10, MODEL(RACE_MODEL_SIGN_A), U(8), 0, U(20));
  a_node(STAGE_POSTS, posts, sign + 10, 0x10, MODEL(RACE_MODEL_SIGN_B), U(8), 0, U(20));

  a_node(STAGE_A, BLOCK_A, SYNTH_RACE_BACKDROP, 0x10, MODEL(RACE_MODEL_BACKDROP), U(-100), 0, U(600));
  a_word(STAGE_A, BLOCK_A, SCENERY_LIST + n++, SYNTH_RACE_BACKDROP);
  a_node(STAGE_A, BLOCK_A, SYNTH_RACE_SEA, 0x10, MODEL(RACE_MODEL_SEA), U(300), U(-1), U(100));
  a_word(STAGE_A, BLOCK_A, SCENERY_LIST + n++, SYNTH_RACE_SEA);
  a_node(STAGE_A, BLOCK_A, SYNTH_RACE_PARKED, 0x10, MODEL(RACE_MODEL_BOX), U(-30), 0, U(150));
  a_word(STAGE_A, BLOCK_A, SCENERY_LIST + n++, SYNTH_RACE_PARKED | LAST);
  a_node(STAGE_A, BLOCK_A, SYNTH_RACE_TURNING, 0, MODEL(RACE_MODEL_BOX), 0, 0, 0);

  for (u32 kind = 0; kind < SYNTH_RACE_PLAIN_KIND + 6; ++kind)
    if (kind < 4 || kind >= SYNTH_RACE_PLAIN_KIND) a_parts(kind);

  /* Course 4: the float, the item and the two new nodes. */
  a_node(STAGE_A, BLOCK_A, SYNTH_RACE_FLOAT, 0, MODEL(RACE_MODEL_BODY), 0, 0, 0);
  a_node(STAGE_A, BLOCK_A, SYNTH_RACE_FLOAT + 12, 0x10, MODEL(RACE_MODEL_BOX), 0, U(1), U(2));
  a_node(STAGE_A, BLOCK_A, SYNTH_RACE_FLOAT + 24, 0x10, MODEL(RACE_MODEL_BOX), 0, U(1), U(-2));
  for (u32 k = 0; k < 3; ++k)
    a_word(STAGE_A, BLOCK_A, FLOAT_LIST + k, (SYNTH_RACE_FLOAT + 12 * k) | (k == 2 ? LAST : 0));
  a_node(STAGE_A, BLOCK_A, SYNTH_RACE_ITEM_NODE, 0, MODEL(RACE_MODEL_BOX), 0, 0, 0);
  a_node(STAGE_A, BLOCK_A, SYNTH_RACE_NEW_NODES, 0x10, MODEL(RACE_MODEL_PART), 0, U(3) / 2, U(5) / 2);
  a_node(STAGE_A, BLOCK_A, SYNTH_RACE_NEW_NODES + 16, 0x10, MODEL(RACE_MODEL_PART), 0, U(3) / 2, -U(5) / 2);
  a_word(STAGE_A, BLOCK_A, NEW_LIST, SYNTH_RACE_NEW_NODES);
  a_word(STAGE_A, BLOCK_A, NEW_LIST + 1, (SYNTH_RACE_NEW_NODES + 16) | LAST);

  moves_begin();
  move(STAGE_A, A_DEST(BLOCK_A), 4 * BLOCK_A_WORDS);
  move(STAGE_POSTS, A_DEST(posts), 4 * POST_WORDS);
  moves_end(0);
}

static u32 sign_node(u32 frame) {
  return post_base() + 10 * (SYNTH_RACE_POST_COUNT + SYNTH_RACE_ROOFS) + ((frame & 1) ? 10 : 0);
}

/* The chosen course's root node: a far ring about the infield. */
static void write_root(u32 course) {
  static const u32 roots[5] = SYNTH_RACE_ROOTS;
  u32 slot = small_slot(0);
  for (u32 i = 0; i < 10; ++i) R32(slot + 4 * i) = 0;
  R32(slot) = swap32(0x10);
  R32(slot + 16) = swap32(fix2f(-100, 0));
  R32(slot + 24) = swap32(fix2f(100, 0));
  R32(slot + 28) = swap32(MODEL(RACE_MODEL_RING));
  move_small(0, roots[course], 10);
}

/* ---- Cars. */

static void write_car(u32 i, int x, int z, u32 point) {
  R32(CAR(i) + SYNTH_RACE_C_X) = fix2f(x, 16);
  R32(CAR(i) + SYNTH_RACE_C_X + 4) = 0;
  R32(CAR(i) + SYNTH_RACE_C_X + 8) = fix2f(z, 16);
  R32(CAR(i) + SYNTH_RACE_C_PATH) = SYNTH_RACE_PATH0;
  R32(CAR(i) + SYNTH_RACE_C_POINT) = point * POINT_BYTES;
}

static u32 grid_point(u32 i) { return (SYNTH_RACE_POINTS - 3 * i) % SYNTH_RACE_POINTS; }

/* Progress (16.16 points) to a position and tangent on path 0. */
static void on_path(u32 progress, int* x, int* z, int* tx, int* tz) {
  u32 k = (progress >> 16) % SYNTH_RACE_POINTS, next = (k + 1) % SYNTH_RACE_POINTS;
  int frac = (int)(progress & 0xFFFF) >> 4;
  int x0 = (int)FP(k, 0), z0 = (int)FP(k, 1);
  *x = x0 + (((int)FP(next, 0) - x0) >> 4) * frac / 256;
  *z = z0 + (((int)FP(next, 1) - z0) >> 4) * frac / 256;
  *tx = (int)FP(k, 2);
  *tz = (int)FP(k, 3);
}

static void place_grid(void) {
  for (u32 i = 0; i < SYNTH_RACE_CARS; ++i) {
    u32 p = grid_point(i);
    CS(i, 0) = FP(p, 0);
    CS(i, 4) = FP(p, 1);
    CS(i, 8) = p << 16;
    CS(i, 12) = 26214u + 983u * i; /* 0.4 + 0.015 i points a frame */
    write_car(i, (int)FP(p, 0), (int)FP(p, 1), p);
    R8(CAR(i) + SYNTH_RACE_C_KIND) = (u8)(SYNTH_RACE_PLAIN_KIND + (i ? i % 6 : 0));
  }
  RS(SYNTH_R_HEADING) = 0;
  RS(SYNTH_R_SPEED) = 0;
}

static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

/* Squared distance (1/16 units, axes held to 15 bits) from (x, z) to point i. */
static u32 distance2(u32 i, int x, int z) {
  int dx = clamp(((int)FP(i, 0) - x) >> 12, -0x7FFF, 0x7FFF);
  int dz = clamp(((int)FP(i, 1) - z) >> 12, -0x7FFF, 0x7FFF);
  return (u32)(dx * dx) + (u32)(dz * dz);
}

#define MAX_SPEED 98304 /* 1.5 units a frame */

static void drive_player(u32 accel, u32 steer) {
  int speed = (int)RS(SYNTH_R_SPEED);
  speed += (int)accel * 3 - speed / 128;
  speed = clamp(speed, 0, MAX_SPEED);
  RS(SYNTH_R_SPEED) = (u32)speed;
  if (scud()) {
    /* Free driving: the wheel turns it (above 0x80 from +z towards -x), nothing holds it on the road. */
    u32 heading = RS(SYNTH_R_HEADING) - (u32)(((int)steer - 0x80) * (int)SYNTH_STEER_TURN);
    RS(SYNTH_R_HEADING) = heading;
    int x = (int)CS(0, 0) + ((speed >> 4) * sin14_fine(heading) >> 10);
    int z = (int)CS(0, 4) + ((speed >> 4) * cos14_fine(heading) >> 10);
    x = clamp(x, -(0x7000 << 16), 0x7000 << 16);
    z = clamp(z, -(0x7000 << 16), 0x7000 << 16);
    CS(0, 0) = (u32)x;
    CS(0, 4) = (u32)z;
    u32 i = CS(0, 8) >> 16;
    for (u32 k = 0; k < SYNTH_RACE_POINTS; ++k) {
      u32 next = (i + 1) % SYNTH_RACE_POINTS;
      if (distance2(next, x, z) > distance2(i, x, z)) break;
      i = next;
    }
    CS(0, 8) = i << 16;
    write_car(0, x, z, i);
  } else {
    /* On daytona2 the player's car follows path 0 itself: 2 units a point. */
    CS(0, 12) = (u32)(speed / 2);
  }
}

static void drive_cars(u32 from) {
  for (u32 i = from; i < SYNTH_RACE_CARS; ++i) {
    u32 progress = (CS(i, 8) + CS(i, 12)) % ((u32)SYNTH_RACE_POINTS << 16);
    CS(i, 8) = progress;
    int x, z, tx, tz;
    on_path(progress, &x, &z, &tx, &tz);
    CS(i, 0) = (u32)x;
    CS(i, 4) = (u32)z;
    write_car(i, x, z, progress >> 16);
  }
}

/* The forward vector (x 16384) of car i. */
static void car_forward(u32 i, int* fx, int* fz) {
  if (i == 0 && scud()) {
    *fx = sin14_fine(RS(SYNTH_R_HEADING));
    *fz = cos14_fine(RS(SYNTH_R_HEADING));
    return;
  }
  int x, z;
  on_path(CS(i, 8), &x, &z, fx, fz);
}

/* ---- Flow. */

static u32 nearest(const u32* bytes, u32 count, u32 value) {
  u32 best = 0, best_d = 0x1000;
  for (u32 k = 0; k < count; ++k) {
    u32 d = bytes[k] > value ? bytes[k] - value : value - bytes[k];
    if (d < best_d) best_d = d, best = k;
  }
  return best;
}

static void start_race(u32 frame) {
  static const u32 specials[4] = SYNTH_RACE_SPECIAL_WHEELS;
  u32 kind = SYNTH_RACE_PLAIN_KIND;
  if (RS(SYNTH_R_COURSE) == 4 && RS(SYNTH_R_SPECIAL_WHEEL) < 0x100 && !(CONFIG_FLAGS & SYNTH_FLAG_NO_SPECIAL))
    kind = nearest(specials, 4, RS(SYNTH_R_SPECIAL_WHEEL));
  RS(SYNTH_R_KIND) = kind;
  R8(CAR(0) + SYNTH_RACE_C_KIND) = (u8)kind;
  RS(SYNTH_R_PHASE) = PHASE_RACE;
  RS(SYNTH_R_RACE_FRAME) = frame;
  R32(SYNTH_RACE_TIMER) = SYNTH_RACE_TIMER_START;
  if (CONFIG_FLAGS & SYNTH_FLAG_KIND_IN_A) {
    R32(small_slot(1)) = swap32(kind);
    move_small(1, SYNTH_RACE_KIND_WORD, 1);
  }
}

static void step_flow(u32 frame, u32 in0, u32 steer, u32 accel) {
  static const u32 wheels[5] = SYNTH_RACE_WHEELS;
  u32 phase = RS(SYNTH_R_PHASE);
  int press = accel >= 0x80 && RS(SYNTH_R_LAST_ACCEL) < 0x80;
  int start_press = !(in0 & SYNTH_START_BIT) && (RS(SYNTH_R_LAST_IN0) & SYNTH_START_BIT);
  RS(SYNTH_R_LAST_ACCEL) = accel;
  RS(SYNTH_R_LAST_IN0) = in0;
  if (phase == PHASE_RACE && start_press && RS(SYNTH_R_COURSE) == 4 && !RS(SYNTH_R_HIT)) {
    RS(SYNTH_R_HIT) = frame;
    R32(SYNTH_RACE_ITEM) = SYNTH_RACE_ITEM_NODE;
  }
  if (phase == PHASE_ATTRACT && !(in0 & 0x01)) {
    RS(SYNTH_R_PHASE) = PHASE_COINED;
  } else if (phase == PHASE_COINED && !(in0 & SYNTH_START_BIT)) {
    RS(SYNTH_R_PHASE) = PHASE_SELECT;
    RS(SYNTH_R_START_FRAME) = frame;
  } else if (phase == PHASE_SELECT) {
    if (press) {
      u32 n = RS(SYNTH_R_PRESSES) + 1;
      RS(SYNTH_R_PRESSES) = n;
      if (n == 1) {
        u32 course = nearest(wheels, 5, steer);
        RS(SYNTH_R_COURSE) = course;
        write_root(course);
      }
    }
    if (RS(SYNTH_R_PRESSES) >= 2 && !(in0 & SYNTH_START_BIT)) RS(SYNTH_R_SPECIAL_WHEEL) = steer;
    if (RS(SYNTH_R_PRESSES) >= 4 || frame - RS(SYNTH_R_START_FRAME) >= SYNTH_RACE_SELECT_FRAMES) start_race(frame);
  } else if (phase == PHASE_RACE && scud()) {
    u32 t = R32(SYNTH_RACE_TIMER);
    if (t == 0 || t > 0x7FFFFFFFu) RS(SYNTH_R_PHASE) = PHASE_OVER;
    else R32(SYNTH_RACE_TIMER) = t - 1;
  }
}

/* ---- Memory B. */

static void matrix(u32 index, const u32 rows[9], u32 tx, u32 ty, u32 tz) {
  u32 at = TABLE + 12 * index;
  CULL_B(at) = tx;
  CULL_B(at + 1) = ty;
  CULL_B(at + 2) = tz;
  for (u32 i = 0; i < 9; ++i) CULL_B(at + 3 + i) = rows[i];
}

/* A yaw pose: local x to (fz, 0, -fx), y up, z to (fx, 0, fz); translation 16.16. */
static void pose(u32 index, int fx, int fz, int x, int y, int z) {
  u32 a = fix2f(fx, 14), c = fix2f(fz, 14), na = fix2f(-fx, 14);
  u32 rows[9] = {c, 0, a, 0, F_ONE, 0, na, 0, c};
  matrix(index, rows, fix2f(x, 16), fix2f(y, 16), fix2f(z, 16));
}

static void b_node(u32 at, u32 matrix_index, u32 child) {
  for (u32 i = 0; i < 10; ++i) CULL_B(at + i) = 0;
  CULL_B(at + 3) = matrix_index;
  CULL_B(at + 7) = child;
}

static int dot_sun(int ax, int ay, int az) {
  static const int sun[3] = SYNTH_RACE_SUN;
  return (ax * (sun[0] * 16384 / 100) + ay * (sun[1] * 16384 / 100) + az * (sun[2] * 16384 / 100)) >> 14;
}

static void viewport(int fx, int fz) {
  for (u32 i = 0; i < 64; ++i) CULL_B(i) = 0;
  CULL_B(1) = 0x01000000u;
  CULL_B(2) = 0x800000u | B_ROOT;
  /* The course-space sun turned into view space: (r . s, -(up . s), f . s) is stored as
     words (5, 6, -4). */
  int lx = dot_sun(fz, 0, -fx), ly = -dot_sun(0, 16384, 0), lz = dot_sun(fx, 0, fz);
  CULL_B(4) = fix2f(-lz, 14);
  CULL_B(5) = fix2f(lx, 14);
  CULL_B(6) = fix2f(ly, 14);
  CULL_B(7) = 0x3F333333u; /* sun 0.7 */
  CULL_B(12) = F_ONE;
  CULL_B(13) = F_ONE;
  CULL_B(14) = 0x3F400000u;
  CULL_B(15) = F_ONE;
  CULL_B(16) = 0xBF800000u;
  CULL_B(17) = F_ONE;
  CULL_B(18) = 0xBF400000u;
  CULL_B(19) = F_ONE;
  CULL_B(20) = (384 * 4) << 16 | (496 * 4);
  CULL_B(22) = 0x800000u | TABLE;
  CULL_B(33) = F_ONE;
  CULL_B(34) = 0x203040;
  CULL_B(35) = 0x47C35000u; /* no fog */
  CULL_B(36) = 0x58u << 8;
}

static void write_memory_b(u32 frame) {
  int fx, fz;
  car_forward(0, &fx, &fz);
  viewport(fx, fz);
  /* Matrix 0: the coordinate change (the view base becomes diag(1, -1, 1)). */
  static const u32 base[9] = {0, 0, 0xBF800000u, F_ONE, 0, 0, 0, 0xBF800000u, 0};
  matrix(0, base, 0, 0, 0);
  /* The view: the camera 8 behind and 3 above the player's car, looking along its heading. */
  s64 cx = (s64)(int)CS(0, 0) - 8 * (s64)fx * 4, cz = (s64)(int)CS(0, 4) - 8 * (s64)fz * 4, cy = 3 << 16;
  u32 rows[9] = {fix2f(fz, 14), 0, fix2f(-fx, 14), 0, F_ONE, 0, fix2f(fx, 14), 0, fix2f(fz, 14)};
  int t0 = (int)(-((s64)fz * cx - (s64)fx * cz) >> 14), t2 = (int)(-((s64)fx * cx + (s64)fz * cz) >> 14);
  matrix(M_VIEW, rows, fix2f(t0, 16), fix2f((int)-cy, 16), fix2f(t2, 16));

  b_node(B_ROOT, M_VIEW, LIST(0x800000u | B_LIST));
  u32 n = 0;
  if (RS(SYNTH_R_PHASE) != PHASE_OVER) {
    b_node(B_SCENERY, 0, LIST(SCENERY_LIST));
    b_node(B_SIGN, 0, sign_node(frame));
    pose(M_TURNING, sin14(frame), cos14(frame), U(-100), U(2), U(100));
    b_node(B_TURNING, M_TURNING, SYNTH_RACE_TURNING);
    CULL_B(B_LIST + n++) = 0x800000u | B_SCENERY;
    CULL_B(B_LIST + n++) = 0x800000u | B_SIGN;
    CULL_B(B_LIST + n++) = 0x800000u | B_TURNING;
    if (RS(SYNTH_R_COURSE) == 4) {
      /* The float: 25 units about (-100, 160), 1/1024 turn a frame. */
      u32 a = frame << 22;
      int c = cos14_fine(a), sn = sin14_fine(a);
      pose(M_FLOAT, -sn, c, U(-100) + 25 * 4 * c, 0, U(160) + 25 * 4 * sn);
      b_node(B_FLOAT, M_FLOAT, LIST(FLOAT_LIST));
      CULL_B(B_LIST + n++) = 0x800000u | B_FLOAT;
    }
  }
  const u32 hit = RS(SYNTH_R_HIT);
  if (hit) {
    int x = (int)CS(0, 0), z = (int)CS(0, 4);
    pose(M_ITEM, fx, fz, x + 6 * 4 * fx, 0, z + 6 * 4 * fz);
    b_node(B_ITEM, M_ITEM, SYNTH_RACE_ITEM_NODE);
    CULL_B(B_LIST + n++) = 0x800000u | B_ITEM;
    if (frame - hit < SYNTH_RACE_NEW_FRAMES) {
      pose(M_NEW, fx, fz, x, 0, z);
      b_node(B_NEW, M_NEW, LIST(NEW_LIST));
      CULL_B(B_LIST + n++) = 0x800000u | B_NEW;
    }
  }
  for (u32 i = 0; i < SYNTH_RACE_CARS; ++i) {
    int cfx, cfz;
    car_forward(i, &cfx, &cfz);
    pose(M_CAR0 + i, cfx, cfz, (int)CS(i, 0), 0, (int)CS(i, 4));
    b_node(B_CARS + 16 * i, M_CAR0 + i, LIST(parts_of(R8(CAR(i) + SYNTH_RACE_C_KIND)) + 0x30));
    CULL_B(B_LIST + n++) = (0x800000u | (B_CARS + 16 * i)) | (i == SYNTH_RACE_CARS - 1 ? LAST : 0);
  }
}

/* ---- Boot and frame. */

void racing_boot(void) {
  for (u32 off = 0; off < 0x400; off += 4) RS(off) = 0;
  RS(SYNTH_R_SPECIAL_WHEEL) = 0x100;
  lay_path(SYNTH_RACE_PATH0, 0);
  lay_path(SYNTH_RACE_PATH1, 4);
  R32(SYNTH_RACE_TABLE) = SYNTH_RACE_PATH0;
  R32(SYNTH_RACE_TABLE + 4) = SYNTH_RACE_POINTS;
  R32(SYNTH_RACE_TABLE + 8) = SYNTH_RACE_PATH1;
  R32(SYNTH_RACE_TABLE + 12) = SYNTH_RACE_POINTS;
  for (u32 k = 16; k < 32; k += 4) R32(SYNTH_RACE_TABLE + k) = 0;
  R32(SYNTH_RACE_PATHS) = SYNTH_RACE_TABLE;
  R32(SYNTH_RACE_TIMER) = SYNTH_RACE_TIMER_START;
  R32(SYNTH_RACE_ITEM) = 0;
  place_grid();
  racing_models();
  racing_tiles_boot();
  build_memory_a();
}

void racing_frame(u32 frame, u32 in0, u32 analog) {
  u32 steer = analog >> 24, accel = analog >> 16 & 0xFF;
  moves_begin();
  step_flow(frame, in0, steer, accel);
  if (RS(SYNTH_R_PHASE) >= PHASE_RACE) {
    drive_player(accel, steer);
    drive_cars(scud() ? 1 : 0);
  }
  R32(small_slot(2)) = swap32(frame);
  move_small(2, SYNTH_RACE_STAMP, 1);
  moves_end(frame);
  const u32 hit = RS(SYNTH_R_HIT);
  racing_tiles_frame(RS(SYNTH_R_PHASE) == PHASE_SELECT, hit && frame - hit < SYNTH_RACE_BANNER_FRAMES);
  write_memory_b(frame);
  R32(0x88000000u) = 0; /* flush */
}
