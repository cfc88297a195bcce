/* The racing course's guest pieces (racing.c, racing_models.c): private to the program. */
#ifndef SYNTH_RACING_H
#define SYNTH_RACING_H

/* Model addresses in polygon memory (words). */
#define RACE_MODEL_POST 0x2000u
#define RACE_MODEL_ROOF 0x2200u
#define RACE_MODEL_SIGN_A 0x2400u
#define RACE_MODEL_SIGN_B 0x2600u
#define RACE_MODEL_BACKDROP 0x2800u
#define RACE_MODEL_SEA 0x2A00u
#define RACE_MODEL_BOX 0x2C00u
#define RACE_MODEL_BODY 0x2E00u
#define RACE_MODEL_PART 0x3000u
#define RACE_MODEL_RING 0x3200u

void racing_models(void);
void racing_tiles_boot(void);
void racing_tiles_frame(int select, int banner);
void racing_boot(void);
void racing_frame(unsigned frame, unsigned in0, unsigned analog);

#endif
