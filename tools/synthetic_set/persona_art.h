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

#endif
