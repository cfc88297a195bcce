/* The synthetic program's game state: the mode byte and a toy course at a game's places
   (layout.h). At boot it lays the courses' racing lines out as points, fills the line table
   and puts slot 0's car on course 0's start; each frame it steps the mode byte and, in a
   race, turns the car by the steering byte, moves it by its speed float and follows its
   nearest point along the line. All arithmetic is fixed point; the places hold IEEE singles. */
#include "fixed.h"
#include "layout.h"

typedef unsigned int u32;
typedef unsigned char u8;

#define R8(a) (*(volatile u8*)(a))
#define R32(a) (*(volatile u32*)(a))
#define DR(off) R32(SYNTH_DRIVE + (off))

#define POINT_BYTES 28u
#define MAX_POINTS (SYNTH_LINE_BYTES / POINT_BYTES)
#define WORLD_EDGE (0x7000 << 16) /* the car stops at +-28672 units: 16.16 never wraps */

static const SynthPlaces kPlaces[2] = {SYNTH_PLACES_DAYTONA, SYNTH_PLACES_SCUD};
static const SynthCourse kCourses[SYNTH_COURSE_COUNT] = SYNTH_COURSES;

static const SynthPlaces* places(void) {
  return &kPlaces[(R32(SYNTH_CONFIG + SYNTH_C_FLAGS) & SYNTH_FLAG_SCUD) ? 1 : 0];
}

static u32 isqrt(u32 v) {
  u32 r = 0;
  for (u32 bit = 1u << 30; bit; bit >>= 2) {
    if (v >= r + bit) {
      v -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
  }
  return r;
}

static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

/* Lays course c out at line; returns its point count. */
static u32 lay_out(const SynthCourse* c, u32 line) {
  u32 n = 0;
  for (u32 i = 0; i < c->corners; ++i) {
    const short* a = c->corner[i];
    const short* b = c->corner[(i + 1) % c->corners];
    int dx = b[0] - a[0], dz = b[1] - a[1];
    u32 length = isqrt((u32)(dx * dx + dz * dz));
    u32 steps = (length + SYNTH_POINT_SPACING - 1) / SYNTH_POINT_SPACING;
    if (steps == 0) steps = 1;
    int sx = dx * 65536 / (int)steps, sz = dz * 65536 / (int)steps;
    for (u32 j = 0; j < steps && n < MAX_POINTS; ++j, ++n) {
      u32 at = line + POINT_BYTES * n;
      R32(at) = fix2f(a[0] * 65536 + sx * (int)j, 16);
      R32(at + 4) = 0;
      R32(at + 8) = fix2f(a[1] * 65536 + sz * (int)j, 16);
      for (u32 k = 12; k < POINT_BYTES; k += 4) R32(at + k) = 0;
    }
  }
  return n;
}

/* The heading from corner 0 to corner 1: the best of 256 steps, then halving refinements. */
static u32 start_heading(const SynthCourse* c) {
  int dx = c->corner[1][0] - c->corner[0][0], dz = c->corner[1][1] - c->corner[0][1];
  u32 best = 0;
  int best_dot = -0x7FFFFFFF;
  for (u32 a = 0; a < 256; ++a) {
    int dot = sin14(a) * dx + cos14(a) * dz;
    if (dot > best_dot) best_dot = dot, best = a << 24;
  }
  for (u32 delta = 1u << 23; delta >= 256; delta >>= 1) {
    u32 around[2] = {best + delta, best - delta};
    for (int k = 0; k < 2; ++k) {
      int dot = sin14_fine(around[k]) * dx + cos14_fine(around[k]) * dz;
      if (dot > best_dot) best_dot = dot, best = around[k];
    }
  }
  return best;
}

static void write_car(const SynthPlaces* p) {
  R32(p->car + 28) = fix2f((int)DR(SYNTH_D_X), 16);
  R32(p->car + 32) = 0;
  R32(p->car + 36) = fix2f((int)DR(SYNTH_D_Z), 16);
  R32(p->point) = DR(SYNTH_D_POINT) * POINT_BYTES;
}

static void start_car(const SynthPlaces* p) {
  DR(SYNTH_D_X) = (u32)(kCourses[0].corner[0][0] * 65536);
  DR(SYNTH_D_Z) = (u32)(kCourses[0].corner[0][1] * 65536);
  DR(SYNTH_D_HEADING) = DR(SYNTH_D_START);
  DR(SYNTH_D_POINT) = 0;
  write_car(p);
}

void course_boot(void) {
  const SynthPlaces* p = places();
  for (u32 e = 0; e < p->entries; ++e) {
    u32 line = 0, count = 0;
    if (e < SYNTH_COURSE_COUNT) {
      line = p->points + e * SYNTH_LINE_BYTES;
      count = lay_out(&kCourses[e], line);
    }
    R32(p->table + 8 * e) = line;
    R32(p->table + 8 * e + 4) = count;
  }
  R32(p->lines) = p->table;
  R32(p->line) = R32(p->table);
  DR(SYNTH_D_COUNT) = R32(p->table + 4);
  DR(SYNTH_D_START) = start_heading(&kCourses[0]);
  R8(p->mode) = 0;
  R32(p->speed) = 0;
  start_car(p);
}

/* Squared distance from (x, z) to point i of a line, in 1/16 units (each axis held to 15 bits). */
static u32 distance2(u32 line, u32 i, int x, int z) {
  u32 at = line + POINT_BYTES * i;
  int dx = clamp((f2fix16(R32(at)) - x) >> 12, -0x7FFF, 0x7FFF);
  int dz = clamp((f2fix16(R32(at + 8)) - z) >> 12, -0x7FFF, 0x7FFF);
  return (u32)(dx * dx) + (u32)(dz * dz);
}

void course_frame(u32 frame, u32 in0, u32 steer) {
  const SynthPlaces* p = places();
  u32 mode = R8(p->mode);
  if (mode == 0 && frame >= SYNTH_ATTRACT_FRAME) {
    mode = SYNTH_MODE_ATTRACT;
  } else if (mode == SYNTH_MODE_ATTRACT && !(in0 & SYNTH_START_BIT)) {
    mode = p->race;
    start_car(p);
    R32(p->speed) = SYNTH_START_SPEED;
  }
  R8(p->mode) = (u8)mode;
  if (mode != p->race) return;

  int speed = clamp(f2fix16(R32(p->speed)), 0, SYNTH_MAX_SPEED << 16);
  R32(p->speed) = fix2f(speed, 16);
  u32 heading = DR(SYNTH_D_HEADING) - (u32)(((int)steer - 0x80) * (int)SYNTH_STEER_TURN);
  DR(SYNTH_D_HEADING) = heading;
  int x = clamp((int)DR(SYNTH_D_X) + ((speed >> 4) * sin14_fine(heading) >> 10), -WORLD_EDGE, WORLD_EDGE);
  int z = clamp((int)DR(SYNTH_D_Z) + ((speed >> 4) * cos14_fine(heading) >> 10), -WORLD_EDGE, WORLD_EDGE);
  DR(SYNTH_D_X) = (u32)x;
  DR(SYNTH_D_Z) = (u32)z;

  /* The nearest point moves forward while the next one is no farther. */
  u32 count = DR(SYNTH_D_COUNT), line = R32(p->table), i = DR(SYNTH_D_POINT);
  if (count) {
    for (u32 k = 0; k < count; ++k) {
      u32 next = (i + 1) % count;
      if (distance2(line, next, x, z) > distance2(line, i, x, z)) break;
      i = next;
    }
  }
  DR(SYNTH_D_POINT) = i;
  write_car(p);
}
