/* The synthetic program's fixed-point helpers: it has no floating point, so angles are
   integers, sines are scaled by 2^14 and IEEE singles are made and read bit by bit. */
#ifndef SYNTH_FIXED_H
#define SYNTH_FIXED_H

/* sin and cos of a 1/256-turn angle, x 16384. */
int sin14(unsigned a);
int cos14(unsigned a);
/* sin and cos of a 2^-32-turn angle, x 16384, interpolated between the 1/256-turn steps. */
int sin14_fine(unsigned a);
int cos14_fine(unsigned a);
/* IEEE single bits of v / 2^frac. */
unsigned fix2f(int v, int frac);
/* An IEEE single as 16.16 fixed point: saturated at the int range, 0 for a NaN. */
int f2fix16(unsigned f);

#endif
