/* The synthetic test set's main program: boots from the reset vector like a game and runs
   one vblank-paced frame loop. Each frame it reads the cabinet inputs and echoes them into
   RAM, sends a sound command byte through the UART, moves a display list into the Real3D
   (DMA controller from step 2.0, a 53C810 script below) and flushes it; every 64 frames it
   also uploads a texture. The interrupt handler serves the scan-line, vertical-blank and
   1 ms timer interrupts, acknowledges the controller, reads the sound board's replies and
   the DMA or SCRIPTS completion. At boot the EEPROM's settings block is read through the
   I/O chip's serial lines, made valid when it is not, and written back with the boot count
   raised. Everything it observes goes to the report block (layout.h). The mode byte and the
   toy course a game's readers look for are course.c's. */
#include "layout.h"

typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

u32 synth_wait_change(volatile u32* word, u32 value);
u32 synth_get_tb(void);
void synth_set_dec(u32 ticks);
void synth_enable_interrupts(void);

#define R8(a) (*(volatile u8*)(a))
#define R32(a) (*(volatile u32*)(a))
#define ST(off) R32(SYNTH_STATE + (off))

#define IO_PORT(n) (0xF0040000u + 4u * (n))
#define IO_ANALOG 0xF004003Cu
#define UART_DATA 0xF0080000u
#define UART_STATUS 0xF0080001u
#define UART_CONTROL 0xF0080004u
#define IRQ_ENABLE 0xF0100014u
#define IRQ_PENDING 0xF0100018u
#define IRQ_ACK 0xF1180010u
#define DMA_REG(r) (0xC2000000u + 8u * (r))
#define REAL3D_FLUSH 0x88000000u

#define RAM_LIST 0x00200000u      /* display list, byte-reversed as the DMA reverses it */
#define RAM_TEXTURE 0x00201000u   /* texture upload record, byte-reversed */
#define RAM_VROM_LOAD 0x00203000u /* VROM texture load record, byte-reversed */
#define RAM_SCRIPT 0x00204000u    /* SCRIPTS words (little-endian) */
#define TEXTURE_WORDS (2 + 512)

static inline u32 swap32(u32 v) { return v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24; }
static inline u32 config(u32 off) { return R32(SYNTH_CONFIG + off); }

/* The compiler may call these for block moves. */
void* memset(void* d, int c, unsigned long n) {
  u8* p = d;
  while (n--) *p++ = (u8)c;
  return d;
}
void* memcpy(void* d, const void* s, unsigned long n) {
  u8* p = d;
  const u8* q = s;
  while (n--) *p++ = *q++;
  return d;
}

/* ---- Serial EEPROM on I/O port 0: bit 7 clock, 6 select, 5 data in, 0 data out shown on port 1. */

static void eep_delay(void) {
  for (volatile int i = 0; i < 48; ++i) {}
}
static u32 eep_bit(u32 d) {
  R8(IO_PORT(0)) = (u8)(d << 5 | 0x41);
  R8(IO_PORT(0)) = (u8)(d << 5 | 0xC1);
  return R8(IO_PORT(1)) >> 5 & 1;
}
static void eep_send(u32 bits, int n) {
  while (n--) eep_bit(bits >> n & 1);
}
static void eep_start(u32 command9) {
  R8(IO_PORT(0)) = 0x41;
  eep_delay(); /* the chip wants the select line up a while before the start bit */
  eep_send(command9, 9);
}
static void eep_end(void) { R8(IO_PORT(0)) = 0x01; }

static u16 eep_read(u32 address) {
  u32 v = 0;
  eep_start(0x180 | address);
  for (int i = 0; i < 16; ++i) v = v << 1 | eep_bit(0);
  eep_end();
  return (u16)v;
}
static void eep_write(u32 address, u16 value) {
  eep_start(0x140 | address);
  eep_send(value, 16);
  eep_end();
}

static u16 crc16(const u8* p, int n) {
  u32 crc = 0;
  while (n--) {
    crc ^= (u32)*p++ << 8;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
  }
  return (u16)crc;
}

void link_settings(u32 link_id, u32 cabinet);
int link_boot(void);
void link_frame(u32 frame, u32 steer);

/* Reads the 128-byte image, repairs or updates the settings block, writes it back. */
static void settings_boot(void) {
  u8 image[128];
  for (u32 w = 0; w < 64; ++w) {
    u16 v = eep_read(w);
    image[2 * w] = (u8)(v >> 8);
    image[2 * w + 1] = (u8)v;
  }
  static const char kSig[6] = {'M', '3', 'S', 'E', 'G', 'A'};
  int valid = crc16(image + 12, 58) == (u16)(image[6] << 8 | image[7]);
  for (int i = 0; i < 6; ++i) valid &= image[i] == (u8)kSig[i];
  if (!valid) {
    for (int i = 0; i < 128; ++i) image[i] = 0;
    for (int i = 0; i < 6; ++i) image[i] = (u8)kSig[i];
    for (int i = 0; i < 58; ++i) image[12 + i] = image[70 + i] = (u8)(i * 7 + 1); /* default settings */
    image[12 + SYNTH_SETTINGS_BOOT] = 0;
  }
  u8 boots = (u8)(image[12 + SYNTH_SETTINGS_BOOT] + 1);
  image[12 + SYNTH_SETTINGS_BOOT] = image[70 + SYNTH_SETTINGS_BOOT] = boots;
  u16 crc = crc16(image + 12, 58);
  if (config(SYNTH_C_PERSONA_FLAGS) & SYNTH_PF_BAD_CRC) crc ^= 0x5A5A;
  image[6] = (u8)(crc >> 8);
  image[7] = (u8)crc;
  eep_start(0x130); /* EWEN */
  eep_end();
  for (u32 w = 0; w < 64; ++w) eep_write(w, (u16)(image[2 * w] << 8 | image[2 * w + 1]));
  eep_start(0x100); /* EWDS */
  eep_end();
  ST(SYNTH_S_EEPROM_VALID) = (u32)valid;
  ST(SYNTH_S_BOOTS) = boots;
  if (valid) link_settings(image[12 + SYNTH_SETTINGS_LINK_ID], image[12 + SYNTH_SETTINGS_CABINET]);
}

/* ---- Real3D transfers. */

static void dma_wait_idle(void) {
  R32(DMA_REG(2)) = swap32(0x80000000u); /* sync: the controller is busy a while */
  while (R32(DMA_REG(1) + 4) & 0x80000000u) {}
}

static void real3d_move(u32 source, u32 dest, u32 bytes) {
  R32(DMA_REG(0)) = swap32(source);
  R32(DMA_REG(0) + 4) = swap32(dest);
  R8(DMA_REG(1) + 6) = 0x00; /* control: bit 7 clear, words byte-reversed */
  R32(DMA_REG(1)) = swap32(bytes / 4);
  dma_wait_idle();
}

static u32 script_move(u32 at, u32 source, u32 dest, u32 bytes) {
  R32(at) = swap32(0xC0000000u | bytes);
  R32(at + 4) = swap32(source);
  R32(at + 8) = swap32(dest);
  return at + 12;
}

static void run_script(u32 base, u32 start) {
  for (u32 i = 0; i < 4; ++i) R8(base + 0x2C + i) = (u8)(start >> (8 * i)); /* DSP; the last byte starts it */
}

/* The upload record of a 32 x 32 format-0 checkerboard of 8 x 8 squares: one square is one
   8 x 8 tile of the upload, so the texel order inside a tile does not matter. */
static void build_texture(void) {
  R32(RAM_TEXTURE) = swap32(32 * 32); /* length in halfwords */
  R32(RAM_TEXTURE + 4) = swap32(SYNTH_TEXTURE_TYPE);
  for (u32 i = 0; i < 512; ++i) {
    u32 tile = i / 32; /* 32 words a tile, tiles left to right, rows of tiles top to bottom */
    u32 t = ((tile ^ tile >> 2) & 1) ? 0x7FFFu : 0x1CE7u;
    R32(RAM_TEXTURE + 8 + 4 * i) = swap32(t << 16 | t);
  }
  R32(RAM_VROM_LOAD) = swap32(SYNTH_VROM_TEXTURE);
  R32(RAM_VROM_LOAD + 4) = swap32(SYNTH_VROM_TEXTURE_TYPE);
  R32(RAM_VROM_LOAD + 8) = 0;
}

void scene_boot(void);
void tiles_boot(void);
void tiles_frame(u32 frame);
void scene_list(volatile u32* a, u32 frame);
void scene_frame(u32 frame);
void course_boot(void);
void course_frame(u32 frame, u32 in0, u32 steer);
void racing_boot(void);
void racing_frame(u32 frame, u32 in0, u32 analog);
void persona_boot(void);
void persona_frame(u32 frame);
void persona_tiles(u32 frame);
void combined_boot(void);
void combined_frame(u32 in0, u32 analog);
void combined_scene(void);
u32 calls_until_change(volatile u32* word, u32 seen, u32 x);

static void frame_transfers(u32 frame, int texture) {
  volatile u32* list = (volatile u32*)RAM_LIST;
  scene_list(list, frame);
  for (u32 i = 0; i < SYNTH_LIST_WORDS; ++i) list[i] = swap32(list[i]);
  int vrom = frame == 1;
  u32 scsi = config(SYNTH_C_SCSI_BASE);
  if (scsi) {
    u32 at = script_move(RAM_SCRIPT, RAM_LIST, SYNTH_LIST_DEST, SYNTH_LIST_WORDS * 4);
    if (texture) at = script_move(at, RAM_TEXTURE, 0x94000000u, TEXTURE_WORDS * 4);
    if (vrom) at = script_move(at, RAM_VROM_LOAD, 0x90000000u, 12);
    R32(at) = swap32(0x98080000u); /* interrupt */
    R32(at + 4) = swap32(frame);
    run_script(scsi, RAM_SCRIPT);
  } else {
    real3d_move(RAM_LIST, SYNTH_LIST_DEST, SYNTH_LIST_WORDS * 4);
    if (texture) real3d_move(RAM_TEXTURE, 0x94000000u, TEXTURE_WORDS * 4);
    if (vrom) real3d_move(RAM_VROM_LOAD, 0x90000000u, 12);
  }
  scene_frame(frame); /* viewports, a node and the matrix table, straight into culling memory B */
  persona_frame(frame);
#ifdef SYNTH_COMBINED_BUILD
  if (config(SYNTH_C_FLAGS) & SYNTH_FLAG_COMBINED) combined_scene();
#endif
  R32(REAL3D_FLUSH) = 0;
}

/* ---- Interrupts. */

static void record(u32 ring, u32 count, u32 line, u32 byte) {
  u32 at = SYNTH_STATE + ring + 8 * (count % SYNTH_RING);
  R32(at) = line;
  R32(at + 4) = byte;
}

void synth_interrupt(u32 vector) {
  if (vector == 0x900) {
    synth_set_dec(SYNTH_DEC_PERIOD);
    ST(SYNTH_S_DECS) += 1;
    return;
  }
  u32 pending = R8(IRQ_PENDING);
  if (pending & 0x02) { /* line 384 of frame VBLANKS: resynchronise the line count */
    ST(SYNTH_S_LINES) = ST(SYNTH_S_VBLANKS) * 424 + 384 + 1;
    ST(SYNTH_S_VBLANK_PENDING) = pending;
    ST(SYNTH_S_VBLANKS) += 1;
  } else if (pending & 0x0C) {
    ST(SYNTH_S_LINES) += 1;
  }
  if (pending & 0x0E) {
    while (R8(UART_STATUS) == 0x87) {
      u32 n = ST(SYNTH_S_REPLIES);
      record(SYNTH_S_REPLY_RING, n, ST(SYNTH_S_LINES) - 1, R8(UART_DATA));
      ST(SYNTH_S_REPLIES) = n + 1;
    }
  }
  if (pending & 0x0C) ST(SYNTH_S_LINE_PENDING) |= pending;
  if (pending & 0x40) {
    u32 n = ST(SYNTH_S_TIMERS);
    ST(SYNTH_S_TIMER_TB + 4 * (n % 16)) = synth_get_tb();
    ST(SYNTH_S_TIMERS) = n + 1;
  }
  u32 scsi = config(SYNTH_C_SCSI_BASE);
  if (scsi) {
    if (R8(scsi + 0x14) & 1) { /* ISTAT: a SCRIPTS interrupt; reading DSTAT clears it */
      (void)R8(scsi + 0x0C);
      ST(SYNTH_S_DMA_IRQS) += 1;
    }
  } else if (R32(DMA_REG(1) + 4) & 0x01000000u) { /* DMA done */
    R8(DMA_REG(1) + 5) = 0x01;
    ST(SYNTH_S_DMA_IRQS) += 1;
  }
  R8(IRQ_ACK) = (u8)pending; /* also re-evaluates the line the DMA raised directly */
}

/* ---- Main loop. */

static void read_inputs(void) {
  R8(IO_PORT(0)) = 0x00; /* port 1 shows the cabinet's first input byte */
  ST(SYNTH_S_INPUTS) =
      (u32)R8(IO_PORT(1)) << 24 | (u32)R8(IO_PORT(2)) << 16 | (u32)R8(IO_PORT(3)) << 8 | R8(IO_PORT(6));
  u32 a = 0, b = 0;
  R8(IO_ANALOG) = 0; /* ring index back to channel 0 */
  for (int i = 0; i < 4; ++i) a = a << 8 | R8(IO_ANALOG);
  for (int i = 0; i < 4; ++i) b = b << 8 | R8(IO_ANALOG);
  ST(SYNTH_S_INPUTS + 8) = a;
  ST(SYNTH_S_INPUTS + 12) = b;
  ST(SYNTH_S_INPUTS + 4) = R8(IO_PORT(5)); /* an output-only port: reads 0xFF */
}

static void send_command(u32 byte) {
  u32 n = ST(SYNTH_S_COMMANDS);
  record(SYNTH_S_COMMAND_RING, n, ST(SYNTH_S_LINES) - 1, byte);
  ST(SYNTH_S_COMMANDS) = n + 1;
  R8(UART_DATA) = (u8)byte;
}

void synth_main(void) {
  for (u32 off = 0; off < 0x800; off += 4) ST(off) = 0;
  settings_boot();
  scene_boot();
  tiles_boot();
  tiles_frame(0);
  persona_boot();
#ifdef SYNTH_COMBINED_BUILD /* the combined set's image (combined.c) */
  if (config(SYNTH_C_FLAGS) & SYNTH_FLAG_COMBINED) combined_boot();
  else
#endif
    course_boot();
  build_texture();
  frame_transfers(0, 1);
  const int racing = (config(SYNTH_C_FLAGS) & SYNTH_FLAG_COURSE) != 0;
  if (racing) racing_boot();
  const int linked = link_boot();

  synth_set_dec(SYNTH_DEC_PERIOD);
  R8(IRQ_ENABLE) = 0x4E;   /* vblank, scan lines, timer */
  R8(UART_CONTROL) = 0x20; /* 1 ms timer on */
  ST(SYNTH_S_MAGIC) = SYNTH_MAGIC;
  synth_enable_interrupts();

  int busy = (config(SYNTH_C_FLAGS) & SYNTH_FLAG_BUSY) != 0;
  u32 seen = ST(SYNTH_S_VBLANKS);
  for (u32 frame = 1;; ++frame) {
    if (busy) {
      u32 x = ST(SYNTH_S_WORK);
      if (config(SYNTH_C_FLAGS) & SYNTH_FLAG_CALLS) x = calls_until_change(&ST(SYNTH_S_VBLANKS), seen, x);
      else
        while (ST(SYNTH_S_VBLANKS) == seen) x = x * 1664525u + 1013904223u;
      ST(SYNTH_S_WORK) = x;
      seen = ST(SYNTH_S_VBLANKS);
    } else {
      seen = synth_wait_change(&ST(SYNTH_S_VBLANKS), seen);
    }
    read_inputs();
    send_command(0x10 + (frame & 0x3F));
    if (linked) link_frame(frame, ST(SYNTH_S_INPUTS + 8) >> 24);
    if (racing) {
      racing_frame(frame, ST(SYNTH_S_INPUTS) >> 24, ST(SYNTH_S_INPUTS + 8));
    } else {
#ifdef SYNTH_COMBINED_BUILD
      if (config(SYNTH_C_FLAGS) & SYNTH_FLAG_COMBINED) combined_frame(ST(SYNTH_S_INPUTS) >> 24, ST(SYNTH_S_INPUTS + 8));
      else
#endif
        course_frame(frame, ST(SYNTH_S_INPUTS) >> 24, ST(SYNTH_S_INPUTS + 8) >> 24);
      frame_transfers(frame, frame % SYNTH_TEXTURE_EVERY == 0);
      tiles_frame(frame);
      persona_tiles(frame);
    }
    ST(SYNTH_S_FRAMES) = frame;
  }
}
