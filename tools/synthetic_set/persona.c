/* The title personas (layout.h, persona_art.h): what the set shows when it plays one of the
   games' title sequences. At boot the persona's font goes into pattern memory; in the title
   frames a priority-3 viewport is chained after scene.c's two. */
#include "layout.h"
#include "persona_art.h"

typedef unsigned int u32;

#define R32(a) (*(volatile u32*)(a))
#define VRAM 0xF1000000u
#define CULL_B(i) R32(0x8E000000u + 4u * (i))

void viewport(u32 at, u32 priority, u32 next, u32 scene, u32 x, u32 y, u32 w, u32 h, u32 tan_tb);

static inline u32 swap32(u32 v) { return v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24; }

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
  if (persona == SYNTH_PERSONA_SCUDPLUS) font_boot(SYNTH_FONT_BASE_SCUD);
}

void persona_frame(u32 frame) {
  if (R32(SYNTH_CONFIG + SYNTH_C_PERSONA) == SYNTH_PERSONA_NONE) return;
  if (frame < SYNTH_TITLE_FIRST || frame > SYNTH_TITLE_LAST) return;
  /* Viewport 1 (memory B 0x040) goes on to 0x0C0, which shows scene.c's cube node 0x100. */
  CULL_B(0x041) = 0x800000u | 0x0C0u;
  viewport(0x0C0, 3, 0x01000000u, 0x800100u, 8, 300, 120, 60, 0x3EC00000u /* 0.375 */);
}
