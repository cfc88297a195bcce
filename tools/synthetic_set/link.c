/* The linked mode (layout.h): a cabinet of a linked race on the communication board. At
   boot a settings block with LINK ID 1 or 2 sets the block size and asks the board to link;
   each frame the program publishes its block, reads the link status and reports and draws
   what the slots hold. Without such a LINK ID nothing here runs after the boot check.

   The board's registers and its 68000's RAM are 16-bit device words in the first two bytes
   of each 4-byte group of the window, low byte first; shared RAM is plain memory. */
#include "layout.h"

typedef unsigned int u32;
typedef unsigned short u16;

#define R16(a) (*(volatile u16*)(a))
#define R32(a) (*(volatile u32*)(a))
#define ST(off) R32(SYNTH_STATE + (off))
#define SLOT(k, off) ST(SYNTH_S_LINK_SLOT + SYNTH_LINK_SLOT_BYTES * ((k)-1) + (off))

#define COMM 0xC0000000u
#define COMM_REG(r) (COMM + 0x10000u + 2u * (r))
#define COMM_CPU_RAM(a) (COMM + 0x20000u + 2u * (a)) /* 68000 address a */
#define TILE_RAM 0xF10F8000u
#define VRAM 0xF1000000u
#define PALETTE 0xF1100000u

static inline u32 swap32(u32 v) { return v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24; }
static inline u16 swap16(u32 v) { return (u16)((v >> 8 & 0xFF) | (v << 8 & 0xFF00)); }
static void device_write(u32 at, u32 v) { R16(at) = swap16(v); }
static u32 device_read(u32 at) { return swap16(R16(at)); }

static void layer0_entry(u32 row, u32 column, u32 e) {
  u32 k = row * 64 + column;
  R16(TILE_RAM + 2 * (k ^ 1)) = swap16(e);
}
static u32 tile4_entry(u32 tile) { return (tile & 1) << 15 | (tile >> 1 & 0x3FFF); }

static void solid_tile(u32 tile, u32 colour) {
  for (u32 r = 0; r < 8; ++r) R32(VRAM + 32 * tile + 4 * r) = 0x11111111u; /* every pixel 1 */
  u32 bank = (tile >> 1) & 0x3FF0;
  R32(PALETTE + 4 * bank) = swap32(0x8000);
  R32(PALETTE + 4 * (bank + 1)) = swap32(colour);
}

/* From the settings block as the boot found it (valid): takes the LINK ID and cabinet. */
void link_settings(u32 link_id, u32 cabinet) {
  if (link_id != 1 && link_id != 2) return;
  ST(SYNTH_S_LINK_ID) = link_id;
  ST(SYNTH_S_LINK_CABINET) = cabinet;
}

/* 1 when the program runs as a link cabinet; then the board has been asked to link. */
int link_boot(void) {
  if (!ST(SYNTH_S_LINK_ID)) return 0;
  device_write(COMM_CPU_RAM(0x404), SYNTH_LINK_BLOCK);
  device_write(COMM_REG(0x88), 0x8000u | 7u << 12);
  solid_tile(SYNTH_LINK_TILE, SYNTH_LINK_GREEN);
  solid_tile(SYNTH_LINK_LOST_TILE, SYNTH_LINK_RED);
  return 1;
}

void link_frame(u32 frame, u32 steer) {
  u32 own = COMM + SYNTH_LINK_OWN;
  R32(own + SYNTH_LB_MAGIC) = SYNTH_LINK_MAGIC;
  R32(own + SYNTH_LB_CABINET) = ST(SYNTH_S_LINK_CABINET);
  R32(own + SYNTH_LB_FRAMES) = frame;
  R32(own + SYNTH_LB_STEER) = steer;

  u32 status = device_read(COMM_REG(0x8A));
  ST(SYNTH_S_LINK_STATUS) = status;
  u32 slots;
  if ((status & 0xE000u) == SYNTH_LINK_STATUS_LINKED) {
    slots = status >> 5 & 0xF;
    if (slots > SYNTH_LINK_MAX_SLOTS) slots = SYNTH_LINK_MAX_SLOTS;
    ST(SYNTH_S_LINK_SLOTS) = slots;
  } else if (status == SYNTH_LINK_STATUS_LOST) {
    slots = ST(SYNTH_S_LINK_SLOTS);
  } else {
    return;
  }
  u32 tile = status == SYNTH_LINK_STATUS_LOST ? SYNTH_LINK_LOST_TILE : SYNTH_LINK_TILE;
  for (u32 c = 0; c < SYNTH_LINK_MAX_SLOTS; ++c)
    for (u32 col = 0; col < 64; ++col) layer0_entry(SYNTH_LINK_ROW(c), col, 0);
  for (u32 k = 1; k <= slots; ++k) {
    u32 block = own + k * SYNTH_LINK_BLOCK;
    int ok = R32(block + SYNTH_LB_MAGIC) == SYNTH_LINK_MAGIC;
    u32 cabinet = R32(block + SYNTH_LB_CABINET), steer = R32(block + SYNTH_LB_STEER) & 0xFF;
    SLOT(k, SYNTH_LS_CABINET) = ok ? cabinet : 0xFFFFFFFFu;
    SLOT(k, SYNTH_LS_FRAMES) = R32(block + SYNTH_LB_FRAMES);
    SLOT(k, SYNTH_LS_STEER) = steer;
    if (ok && cabinet < SYNTH_LINK_MAX_SLOTS)
      layer0_entry(SYNTH_LINK_ROW(cabinet), SYNTH_LINK_COLUMN(steer), tile4_entry(tile));
  }
}
