/* The synthetic test set's fixed places, shared by the guest program (C) and the host
   tools and tests (C++). Every value is a big-endian 32-bit word in guest memory.

   CROM 0xFFF00000 (crom.bin offset 0x700000): the board block the data-folder writer fills
   in for each variant, read by the program at boot. RAM 0x00100000: what the program
   reports, so a host test can see that it ran the way it should. */
#ifndef SYNTH_LAYOUT_H
#define SYNTH_LAYOUT_H

#define SYNTH_CONFIG 0xFFF00000u /* board block in CROM */
#define SYNTH_CROM_OFFSET 0x700000u
#define SYNTH_MAGIC 0x53594E54u /* "SYNT" */
/* Board block words (offsets from SYNTH_CONFIG). */
#define SYNTH_C_MAGIC 0x00
#define SYNTH_C_VERSION 0x04
#define SYNTH_C_SCSI_BASE 0x08 /* 0: the DMA controller of step 2.0+; else the 53C810 window */
#define SYNTH_C_FLAGS 0x0C
#define SYNTH_FLAG_BUSY 1u /* no idle loop: the CPU works until each vertical blank */
#define SYNTH_FLAG_SCUD 2u /* the game's places are Scud Race's (a set named scud...), else Daytona USA 2's */
#define SYNTH_VERSION 1u

#define SYNTH_STATE 0x00100000u /* report block in RAM */
#define SYNTH_S_MAGIC 0x000        /* SYNTH_MAGIC once the program is up */
#define SYNTH_S_FRAMES 0x004       /* main-loop frames done */
#define SYNTH_S_VBLANKS 0x008      /* vertical-blank interrupts */
#define SYNTH_S_LINES 0x00C        /* scan-line and vertical-blank interrupts since boot */
#define SYNTH_S_TIMERS 0x010       /* 1 ms timer interrupts */
#define SYNTH_S_DECS 0x014         /* decrementer interrupts */
#define SYNTH_S_VBLANK_PENDING 0x018 /* pending register seen by the last vblank interrupt */
#define SYNTH_S_LINE_PENDING 0x01C /* OR of the pending registers seen by line interrupts */
#define SYNTH_S_BOOTS 0x020        /* boot count kept in the EEPROM settings block */
#define SYNTH_S_EEPROM_VALID 0x024 /* 1: the settings block was valid at boot */
#define SYNTH_S_DMA_IRQS 0x028     /* DMA-done or SCRIPTS interrupts seen */
#define SYNTH_S_COMMANDS 0x02C     /* sound command bytes sent */
#define SYNTH_S_REPLIES 0x030      /* reply bytes read */
#define SYNTH_S_WORK 0x034         /* busy-mode work counter */
#define SYNTH_S_INPUTS 0x040       /* word: ports 1 (inputs[0]), 2, 3, 6 as read; +4: port 5 (0xFF);
                                      +8, +12: the 8 analog bytes (inputs[5..12]) */
#define SYNTH_S_TIMER_TB 0x080     /* 16 words: low time base at the last 16 timer interrupts (ring) */
#define SYNTH_S_COMMAND_RING 0x100 /* 64 pairs {line, byte}: commands sent, at index n % 64 */
#define SYNTH_S_REPLY_RING 0x300   /* 64 pairs {line, byte}: replies read, at index n % 64 */
#define SYNTH_RING 64
/* A "line" above is frame * 424 + scan line, counted by the interrupt handler from the first
   vertical blank on (it resynchronises at every vertical blank). */

/* What the program moves into the Real3D each frame (scene.c draws the picture). */
#define SYNTH_LIST_WORDS 256         /* memory-A display list words moved each frame */
#define SYNTH_LIST_DEST 0x8C000000u  /* culling memory A, by DMA or SCRIPTS */
#define SYNTH_A_STAMP 0xFF           /* memory-A word holding the frame number */
#define SYNTH_ROOT_DEST 0x8E000000u  /* culling memory B: viewports, a node, the matrix table (CPU) */
#define SYNTH_TEXTURE_TYPE 0x01800000u /* 32 x 32 16-bit checkerboard at (0, 0) of sheet 0 */
#define SYNTH_TEXTURE_EVERY 64       /* frames between texture uploads (and one at boot) */
/* A VROM texture load in frame 1: 64 x 64 16-bit texels at (64, 0) of sheet 0, from VROM word
   SYNTH_VROM_TEXTURE (the data-folder writer puts them in vrom.bin). */
#define SYNTH_VROM_TEXTURE 0x100000u
#define SYNTH_VROM_TEXTURE_TYPE 0x01824002u
/* The picture each frame: viewport 0 (priority 0, full screen) draws a spinning cube, a
   bobbing pyramid chosen through a level-of-detail table, and a textured ground quad;
   viewport 1 (priority 1, a mirror 160 x 60 at (168, 8)) draws the cube again. */
#define SYNTH_SCENE_VIEWPORTS 2
#define SYNTH_SCENE_INSTANCES 4
#define SYNTH_SCENE_OPAQUE 87        /* opaque vertices: 36 + 9 + 6 in viewport 0, 36 in viewport 1 */
#define SYNTH_SCENE_SEE_THROUGH 3    /* one see-through pyramid face */
#define SYNTH_SCENE_POLYGONS 17      /* polygons decoded: 6 + 4 + 1, then 6 */
#define SYNTH_DEC_PERIOD 50000u      /* decrementer reload (time-base ticks) */
#define SYNTH_SETTINGS_BOOT 0        /* settings byte holding the boot count */

/* ---- The game's places: a mode byte and a toy course where a game keeps them, for the
   program's readers of a game's RAM (the mode byte, the test autopilot; src/board/games.h
   holds the same addresses and a host test checks that they agree). The mode byte is 0 at
   boot, SYNTH_MODE_ATTRACT from frame SYNTH_ATTRACT_FRAME on, and the race value on START
   (input byte 0 bit 4 low) in the attract mode; it stays there. In the race slot 0's car
   drives course 0 at its speed float, turned by the steering byte (input byte 5). The
   program keeps the car in fixed point (SYNTH_DRIVE) and writes IEEE singles, big-endian,
   at these places; it reads the speed float back each frame, so a host may change it. */
typedef struct SynthPlaces {
  unsigned mode;    /* the mode byte */
  unsigned race;    /* its value in a race */
  unsigned car;     /* slot 0's car record: floats x, y, z at +28, +32, +36 */
  unsigned speed;   /* the car's speed float, units a frame (0 until the race) */
  unsigned point;   /* offset of the car's nearest point ahead in its line (28 bytes a point) */
  unsigned line;    /* pointer: the line the car drives */
  unsigned lines;   /* pointer: the line table, entries {line, point count} */
  unsigned entries; /* line table entries (those past the courses are {0, 0}) */
  unsigned table;   /* where the program keeps the line table */
  unsigned points;  /* where it lays the lines out, SYNTH_LINE_BYTES each */
} SynthPlaces;
#define SYNTH_PLACES_DAYTONA {0x105005u, 14, 0x501080u, 0x5010B4u, 0x501194u, 0x501198u, 0x105FACu, 8, 0x105FC0u, 0x510000u}
#define SYNTH_PLACES_SCUD {0x104005u, 19, 0x181200u, 0x181234u, 0x1812FCu, 0x1812F0u, 0x104F2Cu, 4, 0x104F40u, 0x190000u}
#define SYNTH_MODE_ATTRACT 2
#define SYNTH_ATTRACT_FRAME 60
#define SYNTH_START_BIT 0x10            /* input byte 0, active low */
#define SYNTH_START_SPEED 0x3F800000u   /* 1.0: the speed float at the start of a race */
#define SYNTH_MAX_SPEED 16              /* units a frame; the speed float read back is held to 0..16 */
#define SYNTH_STEER_TURN 214748u        /* heading change a frame per steering step off 0x80, in 2^-32
                                           turns (1/20000 turn); above 0x80 turns from +z towards -x */

/* A course: a closed racing line through its corners (x, z in whole units; edges shorter than
   1000 units and not empty), laid out as 28-byte points (floats x at +0, y = 0 at +4, z at +8)
   at most SYNTH_POINT_SPACING apart along each edge, corner 0 first. A race starts on corner 0
   heading for corner 1. Course c is line table entry c and lies at points + c * SYNTH_LINE_BYTES. */
#define SYNTH_MAX_CORNERS 32
typedef struct SynthCourse {
  unsigned corners;
  short corner[SYNTH_MAX_CORNERS][2];
} SynthCourse;
#define SYNTH_POINT_SPACING 4
#define SYNTH_LINE_BYTES 0x10000u /* 2340 points at most: the point offset fits in 16 bits */
#define SYNTH_COURSE_COUNT 1
/* Course 0: a 180 x 300 rounded rectangle (bends of radius 50), driven clockwise seen from
   +y: up x = 0 towards +z, across z = 240, down x = 180, back along z = -60. */
#define SYNTH_COURSES                                                                             \
  {                                                                                               \
    {21,                                                                                          \
     {{0, 0},     {0, 190},   {4, 209},   {15, 225},  {31, 236},  {50, 240},   {130, 240},         \
      {149, 236}, {165, 225}, {176, 209}, {180, 190}, {180, -10}, {176, -29},  {165, -45},         \
      {149, -56}, {130, -60}, {50, -60},  {31, -56},  {15, -45},  {4, -29},    {0, -10}}},         \
  }
/* The program's own state of the car (words at SYNTH_DRIVE). */
#define SYNTH_DRIVE 0x00101000u
#define SYNTH_D_X 0x00       /* 16.16 */
#define SYNTH_D_Z 0x04       /* 16.16 */
#define SYNTH_D_HEADING 0x08 /* 2^-32 turns: 0 heads +z, a quarter turn +x */
#define SYNTH_D_POINT 0x0C   /* index of the nearest point ahead in course 0's line */
#define SYNTH_D_COUNT 0x10   /* course 0's points */
#define SYNTH_D_START 0x14   /* course 0's start heading */


/* ---- Title personas: the set plays one of the games' title sequences far enough for the
   front end's title runs (make_synthetic_set --as). Persona 0 is the plain set. The board
   block carries the persona and its switches; the art is persona_art.h, shared with the host. */
#define SYNTH_C_PERSONA 0x10       /* board block word: SYNTH_PERSONA_* */
#define SYNTH_C_PERSONA_FLAGS 0x14 /* board block word: SYNTH_PF_* */
#define SYNTH_PERSONA_NONE 0
#define SYNTH_PERSONA_DAYTO2PE 1
#define SYNTH_PERSONA_SCUDPLUS 2
#define SYNTH_PERSONA_DAYTONA2 3
#define SYNTH_PF_BAD_CRC 1u /* the settings block is written "M3SEGA" with a wrong CRC */
/* The font: characters 32-127 as two 4-bit tiles at pattern byte 64 x (base + k), written at boot. */
#define SYNTH_FONT_BASE_DAYTONA 7776
#define SYNTH_FONT_BASE_SCUD 304
/* The title: in frames SYNTH_TITLE_FIRST to SYNTH_TITLE_LAST (counted from the boot) a third
   viewport, of priority 3, draws the cube once more, so a title frame has these counts. */
#define SYNTH_TITLE_FIRST 1900
#define SYNTH_TITLE_LAST 2099
#define SYNTH_TITLE_VIEWPORTS 3
#define SYNTH_TITLE_INSTANCES 5
#define SYNTH_TITLE_OPAQUE 123
#define SYNTH_TITLE_SEE_THROUGH 3
/* The Daytona personas' logo: from frame SYNTH_LOGO3D_FRAME on, viewport 0 alone draws only a
   logo model (four bars, about 320 x 140 arcade pixels, half of that box solid). */
#define SYNTH_LOGO3D_FRAME 4300
#define SYNTH_LOGO3D_OPAQUE 24 /* four quads */
/* The persona's own state in the report block (cleared at boot). */
#define SYNTH_S_PERSONA_COIN 0x700   /* 1 once the coin switch was pressed */
#define SYNTH_S_PERSONA_SELECT 0x704 /* 1 once START followed it: the course select is up */

#endif
