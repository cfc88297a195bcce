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
#define SYNTH_FLAG_BUSY 1u        /* no idle loop: the CPU works until each vertical blank */
#define SYNTH_FLAG_SCUD 2u        /* the game's places are Scud Race's (a set named scud...), else Daytona USA 2's */
#define SYNTH_FLAG_CALLS 4u       /* with BUSY: the work is calls through a table of small functions (calls.c) */
#define SYNTH_CALL_FUNCTIONS 1024 /* distinct functions in calls.c's table */
#define SYNTH_CALL_TREE_DEPTH 6   /* levels of the call tree walked after each pass over the table */
#define SYNTH_VERSION 1u

#define SYNTH_STATE 0x00100000u      /* report block in RAM */
#define SYNTH_S_MAGIC 0x000          /* SYNTH_MAGIC once the program is up */
#define SYNTH_S_FRAMES 0x004         /* main-loop frames done */
#define SYNTH_S_VBLANKS 0x008        /* vertical-blank interrupts */
#define SYNTH_S_LINES 0x00C          /* scan-line and vertical-blank interrupts since boot */
#define SYNTH_S_TIMERS 0x010         /* 1 ms timer interrupts */
#define SYNTH_S_DECS 0x014           /* decrementer interrupts */
#define SYNTH_S_VBLANK_PENDING 0x018 /* pending register seen by the last vblank interrupt */
#define SYNTH_S_LINE_PENDING 0x01C   /* OR of the pending registers seen by line interrupts */
#define SYNTH_S_BOOTS 0x020          /* boot count kept in the EEPROM settings block */
#define SYNTH_S_EEPROM_VALID 0x024   /* 1: the settings block was valid at boot */
#define SYNTH_S_DMA_IRQS 0x028       /* DMA-done or SCRIPTS interrupts seen */
#define SYNTH_S_COMMANDS 0x02C       /* sound command bytes sent */
#define SYNTH_S_REPLIES 0x030        /* reply bytes read */
#define SYNTH_S_WORK 0x034           /* busy-mode work counter */
#define SYNTH_S_CALLS 0x038          /* calls made through calls.c's table */
#define SYNTH_S_INPUTS \
  0x040                            /* word: ports 1 (inputs[0]), 2, 3, 6 as read; +4: port 5 (0xFF);
                                      +8, +12: the 8 analog bytes (inputs[5..12]) */
#define SYNTH_S_TIMER_TB 0x080     /* 16 words: low time base at the last 16 timer interrupts (ring) */
#define SYNTH_S_COMMAND_RING 0x100 /* 64 pairs {line, byte}: commands sent, at index n % 64 */
#define SYNTH_S_REPLY_RING 0x300   /* 64 pairs {line, byte}: replies read, at index n % 64 */
#define SYNTH_RING 64
/* A "line" above is frame * 424 + scan line, counted by the interrupt handler from the first
   vertical blank on (it resynchronises at every vertical blank). */

/* What the program moves into the Real3D each frame (scene.c draws the picture). */
#define SYNTH_LIST_WORDS 256           /* memory-A display list words moved each frame */
#define SYNTH_LIST_DEST 0x8C000000u    /* culling memory A, by DMA or SCRIPTS */
#define SYNTH_A_STAMP 0xFF             /* memory-A word holding the frame number */
#define SYNTH_ROOT_DEST 0x8E000000u    /* culling memory B: viewports, a node, the matrix table (CPU) */
#define SYNTH_TEXTURE_TYPE 0x01800000u /* 32 x 32 16-bit checkerboard at (0, 0) of sheet 0 */
#define SYNTH_TEXTURE_EVERY 64         /* frames between texture uploads (and one at boot) */
/* A VROM texture load in frame 1: 64 x 64 16-bit texels at (64, 0) of sheet 0, from VROM word
   SYNTH_VROM_TEXTURE (the data-folder writer puts them in vrom.bin). */
#define SYNTH_VROM_TEXTURE 0x100000u
#define SYNTH_VROM_TEXTURE_TYPE 0x01824002u
/* The picture each frame: viewport 0 (priority 0, full screen) draws a spinning cube, a
   bobbing pyramid chosen through a level-of-detail table, and a textured ground quad;
   viewport 1 (priority 1, a mirror 160 x 60 at (168, 8)) draws the cube again. */
#define SYNTH_SCENE_VIEWPORTS 2
#define SYNTH_SCENE_INSTANCES 4
#define SYNTH_SCENE_OPAQUE 87     /* opaque vertices: 36 + 9 + 6 in viewport 0, 36 in viewport 1 */
#define SYNTH_SCENE_SEE_THROUGH 3 /* one see-through pyramid face */
#define SYNTH_SCENE_POLYGONS 17   /* polygons decoded: 6 + 4 + 1, then 6 */
#define SYNTH_DEC_PERIOD 50000u   /* decrementer reload (time-base ticks) */
#define SYNTH_SETTINGS_BOOT 0     /* settings byte holding the boot count */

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
#define SYNTH_PLACES_DAYTONA \
  { 0x105005u, 14, 0x501080u, 0x5010B4u, 0x501194u, 0x501198u, 0x105FACu, 8, 0x105FC0u, 0x510000u }
#define SYNTH_PLACES_SCUD \
  { 0x104005u, 19, 0x181200u, 0x181234u, 0x1812FCu, 0x1812F0u, 0x104F2Cu, 4, 0x104F40u, 0x190000u }
#define SYNTH_MODE_ATTRACT 2
#define SYNTH_ATTRACT_FRAME 60
#define SYNTH_START_BIT 0x10          /* input byte 0, active low */
#define SYNTH_START_SPEED 0x3F800000u /* 1.0: the speed float at the start of a race */
#define SYNTH_MAX_SPEED 16            /* units a frame; the speed float read back is held to 0..16 */
#define SYNTH_STEER_TURN \
  214748u /* heading change a frame per steering step off 0x80, in 2^-32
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
#define SYNTH_COURSES                                                                         \
  {                                                                                           \
    {21, {{0, 0},     {0, 190},   {4, 209},   {15, 225},  {31, 236},  {50, 240},  {130, 240}, \
          {149, 236}, {165, 225}, {176, 209}, {180, 190}, {180, -10}, {176, -29}, {165, -45}, \
          {149, -56}, {130, -60}, {50, -60},  {31, -56},  {15, -45},  {4, -29},   {0, -10}}}, \
  }
/* The program's own state of the car (words at SYNTH_DRIVE). */
#define SYNTH_DRIVE 0x00101000u
#define SYNTH_D_X 0x00       /* 16.16 */
#define SYNTH_D_Z 0x04       /* 16.16 */
#define SYNTH_D_HEADING 0x08 /* 2^-32 turns: 0 heads +z, a quarter turn +x */
#define SYNTH_D_POINT 0x0C   /* index of the nearest point ahead in course 0's line */
#define SYNTH_D_COUNT 0x10   /* course 0's points */
#define SYNTH_D_START 0x14   /* course 0's start heading */

/* ---- The music boards' short tunes. Both music programs (the DSB2's music_dsb2.s with
   music_tunes_dsb2.s, the DSB1's music_dsb1.asm) take a tune command, AE 10 n on the DSB2 and
   AF 6F n on the DSB1, stop what plays and play tune n mod SYNTH_TUNES once, then stay silent.
   Tune t is SYNTH_TUNE_FRAMES MPEG frames of the music stream from its frame
   t * SYNTH_TUNE_SPACING (0.29 s each). The DSB2 still loops the whole stream from its reset
   until the first tune command; the DSB1 is silent until then. */
#define SYNTH_TUNES 4
#define SYNTH_TUNE_SPACING 10
#define SYNTH_TUNE_FRAMES 8
#define SYNTH_TUNE_MARK 0x54554E31u /* "TUN1" in the music programs, before the tune count and table */

/* ---- The racing course (make_synthetic_set --course): a small racing game at Scud Race
   Plus's places that a scenery recording can drive from power-on (racing.c, racing_*.c).
   Flow: a coin (input byte 0 bit 0), then start (bit 4) opens the select; the course is the
   wheel byte of SYNTH_RACE_WHEELS nearest to the steering byte at the first accelerator press
   (byte 6 passing 0x80); on course 4, after the second press, the steering byte on the last
   frame start is held picks the special car (SYNTH_RACE_SPECIAL_WHEELS, kinds 0-3), else the
   player's car is kind 8. The race starts at the fourth press or SYNTH_RACE_SELECT_FRAMES
   after start; on scudplus it ends when the timer reaches 0, on daytona2 never. */
#define SYNTH_FLAG_COURSE 0x100u     /* the board block runs the racing course */
#define SYNTH_FLAG_NO_SPECIAL 0x200u /* fault: the car select never picks a special car */
#define SYNTH_FLAG_KIND_IN_A 0x400u  /* fault: the chosen car's kind is written into memory A */
#define SYNTH_RACE_WHEELS \
  { 0x80, 0xC0, 0xAC, 0xE8, 0x20 }
#define SYNTH_RACE_SPECIAL_WHEELS \
  { 0x60, 0xC0, 0xA0, 0xE0 }
#define SYNTH_RACE_PLAIN_KIND 8
#define SYNTH_RACE_SELECT_FRAMES 900
#define SYNTH_RACE_TIMER 0x00104010u /* word: 3000 at the start, -1 a frame */
#define SYNTH_RACE_TIMER_START 3000
#define SYNTH_RACE_CARS 40
#define SYNTH_RACE_CAR0 0x00181200u /* car record i at + SYNTH_RACE_CAR_STRIDE i */
#define SYNTH_RACE_CAR_STRIDE 0x300u
#define SYNTH_RACE_C_KIND 5          /* byte: 8 + i mod 6 for cars 1-39 */
#define SYNTH_RACE_C_X 28            /* floats x, y, z */
#define SYNTH_RACE_C_PATH 0xF0       /* word: the path the car drives */
#define SYNTH_RACE_C_POINT 0xFC      /* word: low 16 bits 28 x its point index */
#define SYNTH_RACE_PATHS 0x00104F2Cu /* word: address of the path table */
#define SYNTH_RACE_TABLE 0x00104F40u /* 4 entries {path address, point count} */
#define SYNTH_RACE_PATH0 0x00190000u /* path 0: SYNTH_RACE_POINTS points of 28 bytes */
#define SYNTH_RACE_PATH1 0x001A0000u /* path 1: the inner line, as many points */
#define SYNTH_RACE_POINTS 512
/* Path 0 is a closed road: a 200-unit straight up x = 0 from (0, 0) towards +z (100 points 2
   apart), a half circle of radius 100 about (-100, 200) (156 points), the straight back down
   x = -200 and a half circle about (-100, 0) to the start. Path 1 runs 4 units inside it. */
#define SYNTH_RACE_RADIUS 100
#define SYNTH_RACE_ITEM 0x001E127Cu /* word: the item node's address (course 4) */
/* The program's own state (words). */
#define SYNTH_RACE_STATE 0x00102000u
#define SYNTH_R_PHASE 0x00 /* 0 attract, 1 coined, 2 select, 3 race, 4 over */
#define SYNTH_R_COURSE 0x04
#define SYNTH_R_PRESSES 0x08
#define SYNTH_R_START_FRAME 0x0C
#define SYNTH_R_RACE_FRAME 0x10
#define SYNTH_R_KIND 0x14 /* the player's car kind */
#define SYNTH_R_LAST_ACCEL 0x18
#define SYNTH_R_SPECIAL_WHEEL 0x1C /* steering byte on the last frame start was held, or 0x100 */
#define SYNTH_R_HEADING 0x20       /* the player's heading, 2^-32 turns: 0 heads +z, a quarter +x */
#define SYNTH_R_SPEED 0x24         /* the player's speed, 16.16 units a frame */
#define SYNTH_R_HIT 0x28           /* frame of the hit (course 4), 0 none */
#define SYNTH_R_LAST_IN0 0x2C      /* input byte 0 of the previous frame */
/* 0x80-0x87: the program's scratch words (the Real3D script being written, the model writer). */
#define SYNTH_R_CARS 0x100 /* per car 16 bytes: x, z (16.16), progress (16.16 points), speed */
/* Memory A (word addresses). Posts by the road in the section ranges from SYNTH_RACE_POSTS_*,
   SYNTH_RACE_POST_COUNT of them, then the roof nodes and the sign's two nodes; a backdrop and a
   sea node; the parked object and the turning object's part outside every range; each car
   kind's parts (body, two parts) and their list; the course roots (one per course, the chosen
   one written at the choice). */
#define SYNTH_RACE_POSTS_SCUD 0x50000u
#define SYNTH_RACE_POSTS_DAYTONA 0xB7D5Eu
#define SYNTH_RACE_POST_COUNT 640
#define SYNTH_RACE_ROOFS 6
#define SYNTH_RACE_ROOF_Z0 48 /* roofs at y 6 over x = 0, z 48 + 16 k (16 x 16 each) */
#define SYNTH_RACE_BACKDROP 0x41620u
#define SYNTH_RACE_SEA 0x4C100u
#define SYNTH_RACE_PARKED 0x44000u        /* at (-30, 0, 150) */
#define SYNTH_RACE_TURNING 0x44010u       /* at (-100, 2, 100), turning about y */
#define SYNTH_RACE_STAMP 0x4FFF0u         /* the frame number */
#define SYNTH_RACE_KIND_WORD 0x4FFF4u     /* the player's kind under SYNTH_FLAG_KIND_IN_A */
#define SYNTH_RACE_PARTS 0x44100u         /* kind k's body, parts at + 0x40 (k - 8) for kinds 8-13 */
#define SYNTH_RACE_PARTS_SPECIAL 0x44400u /* kinds 0, 2, 3 at + 0x40 k */
#define SYNTH_RACE_PARTS_CAT 0x46F30u     /* kind 1's two parts: in the pose range (its body is not) */
/* Course 4: a float of three nodes driving round a loop (the track range), the hit (a start
   press in the race: the banner on layer 0 for SYNTH_RACE_BANNER_FRAMES, the item node 6 ahead
   of the car, its address at SYNTH_RACE_ITEM, and two new nodes 2.9 from it for 40 frames),
   the tile picture's trigger cell during the select and a sky on layer 2 (racing_tiles.c). */
#define SYNTH_RACE_FLOAT 0x46454u /* nodes at + 0, 12, 24; their list at 0x46400 */
#define SYNTH_RACE_ITEM_NODE 0x44020u
#define SYNTH_RACE_NEW_NODES 0x44030u /* two, 16 apart */
#define SYNTH_RACE_NEW_FRAMES 40
#define SYNTH_RACE_BANNER_FRAMES 200
#define SYNTH_RACE_PART_OFFSETS         \
  {                                     \
    {0, 0, 0}, {5, 2, 6}, { -5, 2, -6 } \
  } /* quarter units, in the car's frame */
#define SYNTH_RACE_ROOTS \
  { 0x413A4u, 0x4152Au, 0x41318u, 0x41458u, 0x483C6u }
#define SYNTH_RACE_SUN \
  { 36, 80, 48 } /* the sun in course space, hundredths (a unit vector) */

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

/* ---- Linked mode (link.c): a settings block valid at boot whose LINK ID (settings byte
   SYNTH_SETTINGS_LINK_ID) is 1 (host) or 2 (joined cabinet) makes the program a link cabinet;
   0 and every other value (the default block's among them) leave it alone and unchanged. At
   boot it sets the communication board's block size (68000 word 0x404) and sends mailbox
   command 7. Each frame it writes its block at SYNTH_LINK_OWN of shared-RAM bank 0 (words
   SYNTH_LB_*), reads register 0x8A into the report and, once that reads linked
   (0x2000 | count << 5 | number) or lost (0x4000, the slots as they were last), reports each
   slot 1..count and draws one layer-0 marker per slot holding a block: on tile row
   SYNTH_LINK_ROW(cabinet), column SYNTH_LINK_COLUMN(its steering), tile SYNTH_LINK_TILE
   while linked, SYNTH_LINK_LOST_TILE once lost. Slot count is this cabinet's own block. */
#define SYNTH_SETTINGS_LINK_ID 18    /* settings byte: 0 single, 1 host, 2 joined cabinet */
#define SYNTH_SETTINGS_CABINET 19    /* settings byte: the cabinet number - 1 */
#define SYNTH_LINK_BLOCK 64          /* bytes a slot, written into 68000 word 0x404 */
#define SYNTH_LINK_OWN 0x100u        /* bank offset of the own block; slot k at + k * SYNTH_LINK_BLOCK */
#define SYNTH_LINK_MAGIC 0x4C4E4B31u /* "LNK1" */
#define SYNTH_LB_MAGIC 0x0           /* block words */
#define SYNTH_LB_CABINET 0x4         /* the cabinet byte of its settings block */
#define SYNTH_LB_FRAMES 0x8          /* the main-loop frame that wrote it */
#define SYNTH_LB_STEER 0xC           /* its steering byte (input byte 5) */
#define SYNTH_LINK_STATUS_LINKED 0x2000u
#define SYNTH_LINK_STATUS_LOST 0x4000u
#define SYNTH_LINK_TILE 1984u      /* 4-bit tiles, solid: green while linked, */
#define SYNTH_LINK_LOST_TILE 2016u /* red once lost (palette banks 992 and 1008) */
#define SYNTH_LINK_ROW(cabinet) (24u + 2u * (cabinet))
#define SYNTH_LINK_COLUMN(steer) (1u + (steer)*59u / 255u)
#define SYNTH_LINK_GREEN 0x03E4u /* the markers' 15-bit colours */
#define SYNTH_LINK_RED 0x109Fu
/* The report (cleared at boot, written only by a link cabinet). */
#define SYNTH_S_LINK_ID 0x780      /* the LINK ID taken at boot (0: not a link cabinet) */
#define SYNTH_S_LINK_CABINET 0x784 /* the cabinet byte taken at boot */
#define SYNTH_S_LINK_STATUS 0x788  /* register 0x8A as read this frame */
#define SYNTH_S_LINK_SLOTS 0x78C   /* slots reported: the cabinet count once linked */
#define SYNTH_S_LINK_SLOT 0x790    /* slot k (1..8) at + SYNTH_LINK_SLOT_BYTES (k - 1): */
#define SYNTH_LS_CABINET 0x0       /*   its block's cabinet, 0xFFFFFFFF without the magic */
#define SYNTH_LS_FRAMES 0x4        /*   its frame */
#define SYNTH_LS_STEER 0x8         /*   its steering byte */
#define SYNTH_LINK_SLOT_BYTES 12
#define SYNTH_LINK_MAX_SLOTS 8
/* ---- The combined set (make_synthetic_set ROOT --combined): ROOT/dayto2pe and ROOT/scudplus
   over the made-up Daytona and Scud tables (scud_courses.h). The dayto2pe half's program, run
   by SYNTH_FLAG_COMBINED, copies the RAM image out of its ROM at boot and walks Daytona USA 2's
   modes at Daytona's places in place of the toy course's mode byte (combined.c):
   mode 1 for SYNTH_COMB_BOOT_FRAMES; mode 13 step 10 with the counter from SYNTH_COMB_COUNT
   down one a frame, an accelerator press (byte 6 rising past 0x80) or the counter at 0 giving
   step 11 (SYNTH_COMB_STEP11_FRAMES, counter SYNTH_COMB_STEP11_COUNT), then step 12 (phase 3,
   cursor 1) until start is let go after a press or the counter reaches 0; mode 14 (course
   record 1's word 1 into the AI table word, the laps byte into the race's laps, the upkeep
   byte 1, the player's slot, slots 0..SYNTH_COMB_CARS-1 on AI lines 0-3); mode 15, the race,
   every car SYNTH_COMB_STRIDE points a frame along its line (the points' raw x, y, z and speed
   words into the slot), slot 0's laps counted, the countdown byte toggling; after the race's
   laps modes 16, 17, 18, then 1 again. The byte at 0x105FC5 stays 1. Through mode 13 one
   cell of the select's header and caption areas on layer 2 (off) holds text, as the game's
   course-select screen shows it. */
#define SYNTH_FLAG_COMBINED 0x800u       /* board block: the combined set's dayto2pe flow */
#define SYNTH_COMB_IMAGE 0xFFEC0000u     /* the RAM image in ROM (crom.bin 0x6C0000) ... */
#define SYNTH_COMB_IMAGE_RAM 0x000C0000u /* ... copied at boot to RAM 0xC0000-0xE1FFF */
#define SYNTH_COMB_IMAGE_BYTES 0x22000u
#define SYNTH_COMB_STREAM 0x5177B0u /* the DSB2's looping stream in dsb_mpeg.bin */
/* The image's words the writer sets (RAM addresses); the rest is the made-up tables' pattern. */
#define SYNTH_COMB_DAMAGE_TABLES 0xC9098u /* 16 words: every car type's thresholds ... */
#define SYNTH_COMB_THRESHOLDS 0xC9200u    /* ... here, bytes 10 and 20 at +0x58, +0x59 */
#define SYNTH_COMB_GRID_POINTER 0xD9D30u  /* word: the start grid ... */
#define SYNTH_COMB_GRID 0xD9E00u          /* ... 40 records of 8 bytes, float 100 + j at +4 */
#define SYNTH_COMB_GAIN 0xDA4F0u          /* float: the computer cars' gain */
#define SYNTH_COMB_GAIN_BITS 0x3F400000u  /* 0.75 */
/* Daytona USA 2's places the flow keeps (RAM). */
#define SYNTH_COMB_MODE 0x105005u
#define SYNTH_COMB_STEP 0x105006u
#define SYNTH_COMB_COUNTER 0x105008u       /* word */
#define SYNTH_COMB_RACE_LAPS 0x105014u     /* word, low half: laps of the race */
#define SYNTH_COMB_AI_TABLE 0x105FACu      /* word: eight {line, point count} */
#define SYNTH_COMB_UPKEEP 0x105FC4u        /* byte: 1 from mode 14 */
#define SYNTH_COMB_CURSOR_COURSE 0x105FC5u /* byte, kept 1 */
#define SYNTH_COMB_LAPS_BYTE 0x105FCDu     /* byte: the laps setting, written by the host */
#define SYNTH_COMB_COUNTDOWNS 0x1062CDu    /* byte: toggles each race frame */
#define SYNTH_COMB_PHASE 0x500337u
#define SYNTH_COMB_CURSOR 0x500340u
#define SYNTH_COMB_SLOTS 0x501080u /* car slot i at + 0x1000 i */
#define SYNTH_COMB_SLOT_BYTES 0x1000u
#define SYNTH_COMB_S_X 0x1C /* slot words: x, y, z, speed */
#define SYNTH_COMB_S_SPEED 0x34
#define SYNTH_COMB_S_LAPS 0x98         /* halfword: slot 0's laps done, 0xFFFF before a race */
#define SYNTH_COMB_S_POINT 0x114       /* word: 28 x the point index */
#define SYNTH_COMB_S_LINE 0x118        /* word: the AI line's address */
#define SYNTH_COMB_PLAYER 0x737A7Cu    /* word: the player's slot */
#define SYNTH_COMB_RECORD1 0xFF800040u /* course record 1 in ROM */
#define SYNTH_COMB_BOOT_FRAMES 120
#define SYNTH_COMB_COUNT 600
#define SYNTH_COMB_STEP11_FRAMES 30
#define SYNTH_COMB_STEP11_COUNT 240
#define SYNTH_COMB_MODE14_FRAMES 60
#define SYNTH_COMB_MODE16_FRAMES 60
#define SYNTH_COMB_MODE17_FRAMES 60
#define SYNTH_COMB_MODE18_FRAMES 300
#define SYNTH_COMB_CARS 8
#define SYNTH_COMB_STRIDE 2
#define SYNTH_COMB_BACK 10 /* slots 4-7 start this many points behind 0-3 */
/* The course view: a third viewport (priority 2) onto Daytona's own beginner scenery, the
   memory-A node SYNTH_COMB_SCENERY_NODE in the region a scenery pack replaces (the dome on the
   beginner course), from a fixed camera at SYNTH_COMB_CAMERA with the racing course's view
   at its start (no turn; the picture looks along -z): where a recording's camera stands as its
   car crosses the start line. Without a pack the node draws one red upright quad
   (SYNTH_COMB_QUAD, course space, whole units) in the middle of the view. */
#define SYNTH_COMB_VIEW_X 0
#define SYNTH_COMB_VIEW_Y 192
#define SYNTH_COMB_VIEW_W 248
#define SYNTH_COMB_VIEW_H 192
#define SYNTH_COMB_SCENERY_NODE 0x90000u
#define SYNTH_COMB_CAMERA \
  { 0, 3, -8 }
#define SYNTH_COMB_QUAD \
  { -3, 0, -20, 3, 6, -20 } /* x0, y0, z .. x1, y1, z */
#define SYNTH_COMB_QUAD_RGB 0xFF2010u
/* What it reports (report block) and keeps (words). */
#define SYNTH_S_COMB_AI_TABLE 0x740 /* the AI table address read at mode 14 */
#define SYNTH_S_COMB_LAPS 0x744     /* the laps it read there */
#define SYNTH_S_COMB_RACES 0x748    /* races begun */
#define SYNTH_COMB_STATE 0x0010C000u
#define SYNTH_CS_FRAMES 0x00  /* frames in the mode or step */
#define SYNTH_CS_ACCEL 0x04   /* the accelerator byte of the previous frame */
#define SYNTH_CS_PRESSED 0x08 /* start was pressed at step 12 */
#define SYNTH_CS_POINTS 0x10  /* per car: point index, point count */

#endif
