/*
 * Emulates a 32-slot sample-playing sound chip with an effects DSP, one 44.1 kHz stereo output per
 * call of sample(). Each call runs the active slots in order, which leave their output in a shared
 * ring for modulation and in the mixer inputs, then runs the DSP program on those inputs, adds its
 * outputs to the mix and steps the timers. Register writes come through write16, which also
 * refreshes what is derived from them (pitch steps, levels, decoded DSP steps), so code that
 * changes registers directly must do the same.
 */
#include "sound/scsp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "sound/switches.h"

namespace m3 {

// Immutable tables shared by every chip (built once per process).
struct ScspTables {
  // Linear gain for a 10-bit envelope volume, 3 dB for each 32 steps; entry 1023 is 4096, unity
  // after a right shift of 12.
  int32_t eg_table[1024];
  int32_t lpan[65536];
  int32_t rpan[65536];
  int32_t ar_table[64];
  int32_t dr_table[64];
  int32_t pwave[4][256];  // pitch: saw, square, triangle, noise (-128..127)
  int32_t awave[4][256];  // amplitude: saw, square, triangle, noise (0..255)
  int32_t pscale[8][256];
  int32_t ascale[8][256];
  int32_t lfo_step[32];

  ScspTables() {
    for (int i = 0; i < 1024; ++i) eg_table[i] = int32_t(4096.0 * std::pow(10.0, (3.0 * (i - 1023) / 32.0) / 20.0));

    static const float tl_weights[8] = {0.4f, 0.8f, 1.5f, 3.0f, 6.0f, 12.0f, 24.0f, 48.0f};
    static const float pan_weights[4] = {3.0f, 6.0f, 12.0f, 24.0f};
    static const double sdl_db[8] = {-1000000, -36, -30, -24, -18, -12, -6, 0};
    // The index packs total level in bits 0-7, pan in 8-12 and send level in 13-15. Each set bit
    // of total level or pan adds its own attenuation, pan 15 mutes a side, and pan bit 4 picks the
    // side. Unity is 0x4000: index 0xE000 gives it on both sides, and 0xE010 is 6 dB down at 8211.
    for (int i = 0; i < 65536; ++i) {
      int tl_bits = i & 0xFF, pan_bits = (i >> 8) & 0x1F, sdl_bits = (i >> 13) & 7;
      double tl_db = 0;
      for (int b = 0; b < 8; ++b)
        if (tl_bits & (1 << b)) tl_db -= tl_weights[b];
      float tl = float(std::pow(10.0, tl_db / 20.0));
      double pan_db = 0;
      for (int b = 0; b < 4; ++b)
        if (pan_bits & (1 << b)) pan_db -= pan_weights[b];
      float pan = (pan_bits & 15) == 15 ? 0.0f : float(std::pow(10.0, pan_db / 20.0));
      float left = (pan_bits & 16) ? 1.0f : pan;
      float right = (pan_bits & 16) ? pan : 1.0f;
      float sdl = sdl_bits == 0 ? 0.0f : float(std::pow(10.0, sdl_db[sdl_bits] / 20.0));
      lpan[i] = int32_t(float(0x4000) * left * tl * sdl);
      rpan[i] = int32_t(float(0x4000) * right * tl * sdl);
    }

    static const double attack_ms[64] = {
        100000, 100000, 8100, 6900, 6000, 4800, 4000, 3400, 3000, 2400, 2000, 1700, 1500, 1200, 1000, 860,
        760,    600,    500,  430,  380,  300,  250,  220,  190,  150,  130,  110,  95,   76,   63,   55,
        47,     38,     31,   27,   24,   19,   15,   13,   12,   9.4,  7.9,  6.8,  6.0,  4.7,  3.8,  3.4,
        3.0,    2.4,    2.0,  1.8,  1.6,  1.3,  1.1,  0.93, 0.85, 0.65, 0.53, 0.44, 0.40, 0.35, 0,    0};
    static const double decay_ms[64] = {100000, 100000, 118200, 101300, 88600, 70900, 59100, 50700, 44300, 35500, 29600,
                                        25300,  22200,  17700,  14800,  12700, 11100, 8900,  7400,  6300,  5500,  4400,
                                        3700,   3200,   2800,   2200,   1800,  1600,  1400,  1100,  920,   790,   690,
                                        550,    460,    390,    340,    270,   230,   200,   170,   140,   110,   98,
                                        85,     68,     57,     49,     43,    34,    28,    25,    22,    18,    14,
                                        12,     11,     8.5,    7.1,    6.1,   5.4,   4.3,   3.6,   3.1};
    ar_table[0] = ar_table[1] = dr_table[0] = dr_table[1] = 0;
    // Times become volume steps per sample in 16.16 fixed point over a range of 1023: 1000 ms
    // gives 1023 / 44100 * 65536 = 1520. An attack time of 0 gets a step above the whole range and
    // finishes in one sample.
    for (int r = 2; r < 64; ++r) {
      ar_table[r] = attack_ms[r] == 0 ? 0x4000000 : int32_t(1023000.0 / (attack_ms[r] * 44100.0) * 65536.0);
      dr_table[r] = int32_t(1023000.0 / (decay_ms[r] * 44100.0) * 65536.0);
    }

    uint32_t x = 0x1234567;
    for (int i = 0; i < 256; ++i) {
      pwave[0][i] = i < 128 ? i : i - 256;
      pwave[1][i] = i < 128 ? 127 : -128;
      pwave[2][i] = i < 64 ? 2 * i : i < 128 ? 255 - 2 * i : i < 192 ? 256 - 2 * i : 2 * i - 511;
      awave[0][i] = 255 - i;
      awave[1][i] = i < 128 ? 255 : 0;
      awave[2][i] = i < 128 ? 255 - 2 * i : 2 * i - 256;
      x = x * 1103515245u + 12345u;
      int n = (x >> 16) & 0xFF;
      // 128 - n reaches 128 for n = 0, one past the pitch scale's last entry.
      pwave[3][i] = std::min(128 - n, 127);
      awave[3][i] = n;
    }

    static const float pdepth[8] = {0, 7.0f, 13.5f, 27.0f, 55.0f, 112.0f, 230.0f, 494.0f};
    static const float adepth[8] = {0, 0.4f, 0.8f, 1.5f, 3.0f, 6.0f, 12.0f, 24.0f};
    for (int s = 0; s < 8; ++s) {
      // Depths are in cents at full swing around a unity of 256: depth 7 at wave value -128 is
      // -494 cents, which gives 192.
      for (int i = -128; i < 128; ++i)
        pscale[s][i + 128] = int32_t(256.0f * std::pow(2.0f, (float(i) * pdepth[s] / 128.0f) / 1200.0f));
      for (int i = 0; i < 256; ++i)
        ascale[s][i] = int32_t(256.0f * std::pow(10.0f, (float(i) * -adepth[s] / 256.0f) / 20.0f));
    }

    static const float lfo_hz[32] = {0.17f, 0.19f, 0.23f, 0.27f, 0.34f, 0.39f, 0.45f, 0.55f, 0.68f, 0.78f, 0.92f,
                                     1.10f, 1.39f, 1.60f, 1.87f, 2.27f, 2.87f, 3.31f, 3.92f, 4.79f, 6.15f, 7.18f,
                                     8.60f, 10.8f, 14.4f, 17.2f, 21.5f, 28.7f, 43.1f, 57.4f, 86.1f, 172.3f};
    // Steps are 8.8 fixed point through a 256-entry wave: 172.3 Hz gives 256, one entry per
    // sample.
    for (int i = 0; i < 32; ++i) lfo_step[i] = int32_t(lfo_hz[i] * 256.0f / 44100.0f * 256.0f);
  }
};

namespace {

const ScspTables& shared_tables() {
  static const ScspTables* t = new ScspTables();
  return *t;
}

bool trace_on() {
  static const bool on = sound_switches().scsp_log;
  return on;
}

inline int32_t sx24(int32_t v) { return int32_t(uint32_t(v) << 8) >> 8; }
inline int32_t sx13(int32_t v) { return int32_t(uint32_t(v) << 19) >> 19; }
inline int32_t clamp24(int32_t v) { return std::clamp(v, -0x800000, 0x7FFFFF); }

// Slot register fields.
inline int kyonb(const ScspSlot& s) { return (s.regs[0] >> 11) & 1; }
inline int sbctl(const ScspSlot& s) { return (s.regs[0] >> 9) & 3; }
inline int ssctl(const ScspSlot& s) { return (s.regs[0] >> 7) & 3; }
inline int lpctl(const ScspSlot& s) { return (s.regs[0] >> 5) & 3; }
inline bool pcm8b(const ScspSlot& s) { return (s.regs[0] >> 4) & 1; }
// The start address counts bytes even for 16-bit data, while LSA and LEA below count samples.
inline uint32_t sa(const ScspSlot& s) { return (uint32_t(s.regs[0] & 15) << 16) | s.regs[1]; }
inline uint32_t lsa(const ScspSlot& s) { return s.regs[2]; }
inline uint32_t lea(const ScspSlot& s) { return s.regs[3]; }
inline int d2r(const ScspSlot& s) { return (s.regs[4] >> 11) & 31; }
inline int d1r(const ScspSlot& s) { return (s.regs[4] >> 6) & 31; }
inline bool eghold(const ScspSlot& s) { return (s.regs[4] >> 5) & 1; }
inline int ar(const ScspSlot& s) { return s.regs[4] & 31; }
inline bool lpslnk(const ScspSlot& s) { return (s.regs[5] >> 14) & 1; }
inline int krs(const ScspSlot& s) { return (s.regs[5] >> 10) & 15; }
inline int dl(const ScspSlot& s) { return (s.regs[5] >> 5) & 31; }
inline int rr(const ScspSlot& s) { return s.regs[5] & 31; }
inline bool stwinh(const ScspSlot& s) { return (s.regs[6] >> 9) & 1; }
inline bool sdir(const ScspSlot& s) { return (s.regs[6] >> 8) & 1; }
inline int tl(const ScspSlot& s) { return s.regs[6] & 0xFF; }
inline int mdl(const ScspSlot& s) { return (s.regs[7] >> 12) & 15; }
inline int mdxsl(const ScspSlot& s) { return (s.regs[7] >> 6) & 63; }
inline int mdysl(const ScspSlot& s) { return s.regs[7] & 63; }
inline int oct(const ScspSlot& s) { return (s.regs[8] >> 11) & 15; }
inline int fns(const ScspSlot& s) { return s.regs[8] & 0x7FF; }
inline int lfof(const ScspSlot& s) { return (s.regs[9] >> 10) & 31; }
inline int plfows(const ScspSlot& s) { return (s.regs[9] >> 8) & 3; }
inline int plfos(const ScspSlot& s) { return (s.regs[9] >> 5) & 7; }
inline int alfows(const ScspSlot& s) { return (s.regs[9] >> 3) & 3; }
inline int alfos(const ScspSlot& s) { return s.regs[9] & 7; }
inline int isel(const ScspSlot& s) { return (s.regs[10] >> 3) & 15; }
inline int imxl(const ScspSlot& s) { return s.regs[10] & 7; }
inline int efsdl(const ScspSlot& s) { return (s.regs[11] >> 5) & 7; }
inline int efpan(const ScspSlot& s) { return s.regs[11] & 31; }

// Common register indices (offset 0x400 + 2 * index).
enum {
  kMibuf = 2,
  kMobuf = 3,
  kMonitor = 4,
  kDmeal = 9,
  kDmeah = 10,
  kDctl = 11,
  kTimerA = 12,
  kScieb = 15,
  kScipd = 16,
  kScire = 17,
  kScilv0 = 18,
};

}  // namespace

static_assert(sizeof(Scsp) < 65536, "DSP input offsets are 16-bit");

Scsp::Scsp() : tables_(&shared_tables()) {}

void Scsp::reset() {
  if (!tables_) tables_ = &shared_tables();
  for (ScspSlot& s : slots) {
    s = ScspSlot();
    update_levels(s);
  }
  // The reset drops the interrupt level; the processor is told so its line falls too.
  if (irq_level != 0 && on_irq) on_irq(0);
  std::memset(regs, 0, sizeof regs);
  std::memset(ring, 0, sizeof ring);
  bufptr = 0;
  rbp = 0;
  rbl = 8192;
  std::memset(coef, 0, sizeof coef);
  std::memset(madrs, 0, sizeof madrs);
  std::memset(mpro, 0, sizeof mpro);
  std::memset(temp, 0, sizeof temp);
  std::memset(mems, 0, sizeof mems);
  std::memset(mixs, 0, sizeof mixs);
  std::memset(efreg, 0, sizeof efreg);
  std::memset(exts, 0, sizeof exts);
  last_step = 0;
  ops_dirty_ = true;
  midi_write = midi_read = 0;
  monitor_slot = 0;
  monitor = 0;
  irq_level = 0;
  dsp_stopped = true;
  dma_running = false;
  for (int32_t& t : timer_left) t = -1;
}

// ---------------------------------------------------------------------------------------------
// Slots

void Scsp::compute_step(ScspSlot& s) {
  int o = (oct(s) ^ 8) - 6;
  uint32_t f = uint32_t(fns(s) & 0x3FF) | 0x400;
  s.step = o >= 0 ? f << o : f >> -o;
}

// Sets up only LFOs with a nonzero depth, since update_slot skips the others. Index -1 matches no
// wave position, so the next sample looks up a value from the new wave and scale; the phase runs
// on.
void Scsp::compute_lfos(ScspSlot& s) {
  const ScspTables& t = *tables_;
  uint16_t step = uint16_t(t.lfo_step[lfof(s)]);
  if (plfos(s) != 0) {
    s.plfo.phase_step = step;
    s.plfo.wave = t.pwave[plfows(s)];
    s.plfo.scale = t.pscale[plfos(s)];
    s.plfo.index = -1;
  }
  if (alfos(s) != 0) {
    s.alfo.phase_step = step;
    s.alfo.wave = t.awave[alfows(s)];
    s.alfo.scale = t.ascale[alfos(s)];
    s.alfo.index = -1;
  }
}

void Scsp::key_on(int n) {
  ScspSlot& s = slots[n];
  if (trace_on()) {
    std::fprintf(stderr, "scsp %p %.3f s slot %2d:", static_cast<void*>(this), double(samples) / 44100.0, n);
    for (uint16_t w : s.regs) std::fprintf(stderr, " %04x", w);
    std::fprintf(stderr, "\n");
  }
  const ScspTables& t = *tables_;
  s.active = true;
  s.cur_addr = 0;
  s.nxt_addr = 0x1000;
  compute_step(s);
  // Key scaling raises the rates with pitch, and KRS 15 turns it off. Octave 1, KRS 2 and FNS
  // 0x200 give 1 + 4 + 1 = 6, so AR 10 uses table entry 26. The clamp is needed because a low
  // octave can take the sum below 0.
  int soct = int32_t(uint32_t(oct(s)) << 28) >> 28;
  int base = krs(s) == 15 ? 0 : soct + 2 * krs(s) + ((fns(s) >> 9) & 1);
  auto rate = [base](int field) { return std::clamp(base + 2 * field, 0, 63); };
  s.eg_ar = t.ar_table[rate(ar(s))];
  s.eg_d1r = t.dr_table[rate(d1r(s))];
  s.eg_d2r = t.dr_table[rate(d2r(s))];
  s.eg_rr = t.dr_table[rate(rr(s))];
  s.eg_dl = dl(s) ^ 31;
  s.eg_hold = eghold(s);
  s.backwards = false;
  s.eg_state = kAttack;
  // Volumes are 10.16 fixed point up to 0x3FF0000; the attack starts from 0x17F, not from silence.
  s.eg_volume = 0x17F0000;
  compute_lfos(s);
}

// Looks the gains up on a register write, so the sample loop only multiplies. SDIR takes the total
// level out of the send, direct and ring levels; the effect returns never have one. The high byte
// of register 11 already has the table's layout of send level above pan. Call this after any
// change to registers 6, 10 or 11.
void Scsp::update_levels(ScspSlot& s) {
  const ScspTables& t = *tables_;
  const int tv = sdir(s) ? 0 : tl(s);
  s.send_level = t.lpan[((imxl(s) << 13) | tv) & 0xFFFF];
  const int k = (s.regs[11] & 0xFF00) | tv;
  s.left_level = t.lpan[k];
  s.right_level = t.rpan[k];
  s.ring_level = t.lpan[0xE000 | tv];
  const int e = (efsdl(s) << 13) | (efpan(s) << 8);
  s.efx_left = t.lpan[e];
  s.efx_right = t.rpan[e];
}

void Scsp::update_slot_reg(int n, uint32_t offset) {
  ScspSlot& s = slots[n];
  switch ((offset >> 1) & 15) {
    case 0:
      // The execute bit acts on all 32 slots, whichever slot receives it, so slots prepared
      // beforehand start or stop together. A slot still in attack or decay is not retriggered. The
      // bit is cleared afterwards, so a later byte write, which merges the old word, does not run
      // it again.
      if (s.regs[0] & 0x1000) {
        for (int i = 0; i < 32; ++i) {
          ScspSlot& k = slots[i];
          if (kyonb(k)) {
            if (k.eg_state == kRelease) key_on(i);
          } else {
            k.eg_state = kRelease;
          }
        }
        s.regs[0] &= ~0x1000;
      }
      break;
    case 5:
      s.eg_rr = tables_->dr_table[std::clamp(2 * rr(s), 0, 63)];
      s.eg_dl = dl(s) ^ 31;
      break;
    case 8: compute_step(s); break;
    case 9: compute_lfos(s); break;
    case 6:
    case 10:
    case 11: update_levels(s); break;
    default: break;
  }
}

// Moves the volume on by one sample and returns it as 0 to 4092. The caller applies the attack
// linearly and the other phases through eg_table, so the return value alone does not tell the
// gain.
__attribute__((always_inline)) inline int32_t Scsp::envelope(ScspSlot& s) {
  switch (s.eg_state) {
    case kAttack:
      s.eg_volume += s.eg_ar;
      // With LPSLNK set a finished attack waits at full volume; update_slot starts the decay once
      // the address reaches the loop start.
      if (s.eg_volume > 0x3FEFFFF) {
        if (!lpslnk(s)) s.eg_state = kDecay1;
        s.eg_volume = 0x3FF0000;
      }
      return s.eg_hold ? 4092 : (s.eg_volume >> 16) * 4;
    case kDecay1:
      s.eg_volume = std::max(0, s.eg_volume - s.eg_d1r);
      // DL 4 is held as 27, so this phase ends when the volume falls below 0x3800000, about 12 dB
      // down. DL 0 ends it after one sample.
      if (s.eg_dl >= (s.eg_volume >> 21)) s.eg_state = kDecay2;
      return (s.eg_volume >> 16) * 4;
    case kDecay2:
      // D2R 0 holds the level, even where key scaling gave a nonzero step.
      if (d2r(s) != 0) s.eg_volume = std::max(0, s.eg_volume - s.eg_d2r);
      return (s.eg_volume >> 16) * 4;
    default:
      s.eg_volume -= s.eg_rr;
      if (s.eg_volume <= 0) {
        s.eg_volume = 0;
        s.regs[0] &= ~0x0800;
        s.active = false;
        return 0;
      }
      return (s.eg_volume >> 16) * 4;
  }
}

// Inlined into the per-sample loop: it runs 32 times a sample.
__attribute__((always_inline)) inline int32_t Scsp::update_slot(int n, int16_t& ring_entry) {
  ScspSlot& s = slots[n];
  // Register words are read once into locals: the stores below (ring, memory) could alias
  // them as far as the compiler knows.
  const uint16_t r0 = s.regs[0];
  const int sc = (r0 >> 7) & 3;
  if (sc == 3) return 0;
  const uint16_t r6 = s.regs[6], r7 = s.regs[7], r9 = s.regs[9];
  const uint32_t ls = s.regs[2], le = s.regs[3];
  const bool b8 = r0 & 0x10;
  uint32_t cur = s.cur_addr, nxt = s.nxt_addr;
  bool back = s.backwards;

  uint32_t step = s.step;
  if (r9 & 0xE0) {  // PLFOS
    ScspLfo& lfo = s.plfo;
    // The 16-bit phase wraps by itself at the end of the 256-entry wave. The tables are read only
    // when the whole part moves; unity is 256 * 16 = 4096, matching the shift of 12 below.
    lfo.phase = uint16_t(lfo.phase + lfo.phase_step);
    const int32_t idx = lfo.phase >> 8;
    if (idx != lfo.index) {
      lfo.index = idx;
      lfo.value = lfo.scale[lfo.wave[idx] + 128] * 16;
    }
    // 64-bit product: a high octave times a deep LFO exceeds 32 bits.
    step = uint32_t((int64_t(lfo.value) * int64_t(step)) >> 12);
  }

  uint32_t a1, a2;
  if (b8) {
    a1 = cur >> 12;
    a2 = nxt >> 12;
  } else {
    a1 = (cur >> 11) & ~1u;
    a2 = (nxt >> 11) & ~1u;
  }
  // Modulation adds the mean of two ring entries to the address. Offsets count from this slot's
  // own entry and the ring spans two samples of 32 slots, so 63 is the slot before and 32 is this
  // slot one sample ago. The shifts amount to m >> (16 - MDL): with MDL 15 a mean of 1000 moves
  // the address by 500 samples, which is 1000 bytes for 16-bit data.
  if (r7 != 0) {
    int32_t m = (int32_t(ring[(bufptr + (r7 & 63)) & 63]) + int32_t(ring[(bufptr + ((r7 >> 6) & 63)) & 63])) / 2;
    m = int32_t(uint32_t(m) << 10) >> (26 - ((r7 >> 12) & 15));
    if (!b8) m *= 2;
    a1 += uint32_t(m);
    a2 += uint32_t(m);
  }

  int32_t sample;
  if (sc == 0) {
    const uint32_t base = (uint32_t(r0 & 15) << 16) | s.regs[1];
    const uint32_t b1 = (base + a1) & 0x7FFFF & ram_mask, b2 = (base + a2) & 0x7FFFF & ram_mask;
    const uint8_t* mem = ram;
    int32_t s1, s2;
    if (b8) {
      s1 = int32_t(int8_t(mem[b1])) << 8;
      s2 = int32_t(int8_t(mem[b2])) << 8;
    } else {
      const uint32_t w1 = b1 & ~1u, w2 = b2 & ~1u;
      s1 = int16_t((mem[w1] << 8) | mem[w1 + 1]);
      s2 = int16_t((mem[w2] << 8) | mem[w2 + 1]);
    }
    const int32_t f = int32_t(cur & 0xFFF);
    sample = (s1 * (4096 - f) + s2 * f) >> 12;
  } else if (sc == 1) {
    noise = noise * 1664525u + 1013904223u;
    sample = int32_t(noise) >> 16;
  } else {
    sample = 0;
  }
  // Bit 9 inverts every bit but the sign and bit 10 inverts the sign, so both together give
  // ~sample.
  if (r0 & 0x200) sample ^= 0x7FFF;
  if (r0 & 0x400) sample = int16_t(sample - 0x8000);

  // Advance and loop.
  cur = back ? cur - step : cur + step;
  nxt = cur + 0x1000;
  const uint32_t na1 = cur >> 12, na2 = nxt >> 12;
  if (s.eg_state == kAttack && !back && na1 >= ls && (s.regs[5] & 0x4000)) s.eg_state = kDecay1;
  const int mode = (r0 >> 5) & 3;
  // Runs on both positions, so in forward play the one ahead crosses the loop point first and the
  // interpolation spans the seam. A turn made for the first position is already seen by the second
  // through back.
  auto loop = [&](uint32_t a, uint32_t& pos) {
    switch (mode) {
      case 0:
        if (a >= ls && a >= le) {
          s.regs[0] &= ~0x0800;
          s.active = false;
          s.eg_state = kRelease;  // idle, so the next key-on restarts it
        }
        break;
      case 1:
        // Moves back by the loop length and keeps the fraction: with LSA 100 and LEA 200, 203.5
        // becomes 103.5.
        if (a >= le) pos += (ls - le) << 12;
        break;
      case 2:
        // Reverse loop: on first reaching LSA the position is mirrored towards LEA, 102 becoming
        // 198 with LSA 100 and LEA 200, and play turns backwards. After that, each pass below LSA
        // adds the loop length. The signed test finds a position that wrapped below 0, which looks
        // far above LSA when unsigned.
        if (a >= ls) {
          if (!back) {
            pos = ((ls + le) << 12) - pos;
            back = true;
          } else if (int32_t(pos) < 0) {
            pos += (le - ls) << 12;
          }
        } else if (back) {
          pos += (le - ls) << 12;
        }
        break;
      default:
        // Alternating loop, mirrored at each end: with LSA 100 and LEA 200, 205 turns back at 195
        // and 97 turns forward at 103.
        if (a >= le) {
          pos = (le << 13) - pos;
          back = true;
        } else if ((a < ls || int32_t(pos) < 0) && back) {
          pos = (ls << 13) - pos;
          back = false;
        }
        break;
    }
  };
  loop(na1, cur);
  loop(na2, nxt);
  s.cur_addr = cur;
  s.nxt_addr = nxt;
  s.backwards = back;

  const bool direct = r6 & 0x100;
  if (!direct) {
    if (r9 & 7) {  // ALFOS
      ScspLfo& lfo = s.alfo;
      lfo.phase = uint16_t(lfo.phase + lfo.phase_step);
      const int32_t idx = lfo.phase >> 8;
      if (idx != lfo.index) {
        lfo.index = idx;
        lfo.value = lfo.scale[lfo.wave[idx]] * 16;
      }
      sample = (lfo.value * sample) >> 12;
    }
    // Read before envelope(), which may leave the attack in this very call while its return value
    // still belongs to the linear scale.
    const bool attack = s.eg_state == kAttack;
    const int32_t e = envelope(s);
    sample = attack ? (e * sample) >> 12 : (tables_->eg_table[e >> 2] * sample) >> 12;
  }
  if (!(r6 & 0x200)) ring_entry = int16_t((s.ring_level * sample) >> 13);  // STWINH
  return sample;
}

// ---------------------------------------------------------------------------------------------
// Per-sample mix

void Scsp::sample(int32_t& left, int32_t& right) {
  ++samples;
  int32_t l = 0, r = 0;
  for (int n = 0; n < 32; ++n) {
    ScspSlot& s = slots[n];
    if (s.active) {
      const int32_t v = update_slot(n, ring[bufptr]);
      // A full send of 0x4000 multiplies the sample by 16. Slots sharing an input add up in it
      // until run_dsp clears it.
      mixs[isel(s)] += (v * s.send_level) >> 10;
      l += (v * s.left_level) >> 12;
      r += (v * s.right_level) >> 12;
    }
    // Advances for idle slots too, so that a modulation offset keeps pointing at the same slot.
    bufptr = (bufptr + 1) & 63;
  }

  run_dsp();

  for (int i = 0; i < 16; ++i) {
    const ScspSlot& s = slots[i];
    if (s.efx_left | s.efx_right) {  // EFSDL 0 gives 0 on both sides
      l += (efreg[i] * s.efx_left) >> 12;
      r += (efreg[i] * s.efx_right) >> 12;
    }
  }

  // Full level makes a sample 0x4000 >> 12 = 4 times as large; the shift by 2 undoes that unless
  // bit 8 is set.
  const int sh = (regs[0] & 0x100) ? 0 : 2;
  const int mvol = regs[0] & 15;
  left = mvol * (l >> sh) / 15;
  right = mvol * (r >> sh) / 15;

  const ScspSlot& m = slots[monitor_slot & 31];
  // Packs bits 12-15 of the sample position, the envelope state and the top 5 volume bits,
  // inverted so that 0 is loudest.
  monitor = uint16_t((((m.cur_addr >> 24) & 15) << 7) | ((m.eg_state & 3) << 5) | ((~(m.eg_volume >> 21)) & 31));

  for (int x = 0; x < 3; ++x) {
    // A count of -1 marks an idle timer. A timer fires once, sets its pending bit (6, 7 or 8) and
    // then waits for a new write.
    if (timer_left[x] >= 0 && --timer_left[x] == 0) {
      timer_left[x] = -1;
      regs[kScipd] |= uint16_t(0x40 << x);
      regs[kTimerA + x] |= 0xFF;
      evaluate_irq();
    }
  }
}

// ---------------------------------------------------------------------------------------------
// DSP

namespace {

// The DSP's 16-bit float for sound memory: sign, 4-bit exponent (leading bits equal to the
// sign, counted from bit 22 down to bit 11), 11-bit mantissa.
inline uint16_t float_encode(int32_t v) {
  const uint32_t s = (uint32_t(v) >> 23) & 1;
  const uint32_t u = uint32_t(v) << 8;
  // Shifting by 8 puts the sign at bit 31, so the XOR marks where a bit first differs from the one
  // above it, and the leading zeros count the repeats of the sign. Bit 19 caps the count and keeps
  // the argument nonzero, as clz of 0 is undefined. The value 0 encodes as 0x6000, and 0x400000 as
  // 0x0000.
  const int e = __builtin_clz((u ^ (u << 1)) | (1u << 19));  // at most 12
  // Below exponent 12, bit 22 after the shift is the opposite of the sign, so it is dropped and
  // float_decode restores it. At 12 the low 11 bits hold the whole value and none are lost.
  const uint32_t m = e == 0 ? uint32_t(v) & 0x3FFFFF : e < 12 ? (uint32_t(v) << e) & 0x3FFFFF : uint32_t(v) << 11;
  return uint16_t((s << 15) | (uint32_t(e) << 11) | ((m >> 11) & 0x7FF));
}

inline int32_t float_decode(uint16_t w) {
  const uint32_t s = (w >> 15) & 1;
  int e = (w >> 11) & 15;
  uint32_t v = uint32_t(w & 0x7FF) << 11;
  // Exponents from 12 up have no implied bit: bit 22 copies the sign and the shift stays 11, so
  // 0x6001 gives 1.
  if (e < 12) {
    v |= (s ^ 1) << 22;
  } else {
    v |= s << 22;
    e = 11;
  }
  v |= s << 23;
  return sx24(int32_t(v)) >> e;
}

}  // namespace

uint16_t Scsp::dsp_encode(int32_t v) { return float_encode(v); }
int32_t Scsp::dsp_decode(uint16_t w) { return float_decode(w); }

namespace {

// Decoded DSP step flags.
enum : uint32_t {
  kTwt = 1u << 0,
  kXsel = 1u << 1,
  kIwt = 1u << 2,
  kForward = 1u << 3,  // IWT with IRA = IWA: INPUTS takes MEMVAL
  kBsel = 1u << 4,
  kMem = 1u << 5,  // MRD or MWT on an odd step
  kMrd = 1u << 6,
  kMwt = 1u << 7,
  kTable = 1u << 8,
  kNofl = 1u << 9,
  kAdreb = 1u << 10,
  kEwt = 1u << 12,
  kFrcl = 1u << 13,
  kAdrl = 1u << 14,
  kYrl = 1u << 15,
  kDoubleBit = 16,
  kDouble = 1u << kDoubleBit,  // SHIFT 1 or 2
  kClamp = 1u << 17,           // SHIFT 0 or 1
  kShift3 = 1u << 18,
};

}  // namespace

// Unpacks each four-word step once, so that run_dsp reads ready values. The program, coefficients,
// address offsets, ring length and last_step are all baked in here, so a change to one must set
// ops_dirty_.
void Scsp::decode_dsp() {
  ops_dirty_ = false;
  op_count_ = last_step;
  ops_cut_ = false;
  const char* base = reinterpret_cast<const char*>(this);
  for (int i = 0; i < last_step; ++i) {
    const uint16_t w0 = mpro[i * 4], w1 = mpro[i * 4 + 1], w2 = mpro[i * 4 + 2], w3 = mpro[i * 4 + 3];
    DspOp& op = ops_[i];
    const int ira = (w1 >> 6) & 0x3F;
    // An input selector of 0x32 or more ends the program: only the steps before it run.
    if (ira >= 0x32) {
      op_count_ = i;
      ops_cut_ = true;
      break;
    }
    const int32_t* src = ira < 0x20 ? &mems[ira] : ira < 0x30 ? &mixs[ira - 0x20] : &zero_;
    op.src = uint16_t(reinterpret_cast<const char*>(src) - base);
    op.src_shift = uint8_t(ira >= 0x20 && ira < 0x30 ? 12 : 8);
    op.tra = uint8_t((w0 >> 8) & 0x7F);
    op.twa = uint8_t(w0 & 0x7F);
    op.iwa = uint8_t(w1 & 0x1F);
    op.ewa = uint8_t((w2 >> 8) & 15);
    op.ysel = uint8_t((w1 >> 13) & 3);
    op.b_sign = int8_t((w2 & 2) ? 0 : (w2 & 4) ? -1 : 1);
    op.y_coef = int16_t(coef[(w3 >> 9) & 0x3F] >> 3);
    op.addr_add = uint32_t(madrs[(w3 >> 2) & 0x1F]) + (w3 & 1);
    op.addr_mask = uint16_t((w2 & 0x8000) ? 0xFFFF : rbl - 1);
    const int shift = (w2 >> 4) & 3;
    uint32_t f = 0;
    if (w0 & 0x80) f |= kTwt;
    if (w1 & 0x8000) f |= kXsel;
    if (w1 & 0x20) f |= kIwt | (ira == op.iwa ? uint32_t(kForward) : 0u);
    if (w2 & 1) f |= kBsel;
    if ((w2 & 0x6000) && (i & 1)) f |= kMem;
    if (w2 & 0x2000) f |= kMrd;
    if (w2 & 0x4000) f |= kMwt;
    if (w2 & 0x8000) f |= kTable;
    if (w3 & 0x8000) f |= kNofl;
    if (w3 & 2) f |= kAdreb;
    if (w2 & 0x1000) f |= kEwt;
    if (w2 & 0x40) f |= kFrcl;
    if (w2 & 0x80) f |= kAdrl;
    if (w2 & 8) f |= kYrl;
    // SHIFT 0 saturates, 1 doubles and saturates, 2 doubles and wraps to 24 bits, 3 only wraps.
    if (shift == 1 || shift == 2) f |= kDouble;
    if (shift < 2) f |= kClamp;
    if (shift == 3) f |= kShift3;
    op.flags = f;
  }
}

// Runs the decoded program once for this sample. The accumulator, the fetched word and the
// address, FRC and Y registers start at 0 each time; TEMP, MEMS and sound memory carry data on to
// the next run.
void Scsp::run_dsp() {
  if (dsp_stopped) {
    // Nothing runs, but the mixers restart each sample rather than summing without end.
    std::memset(mixs, 0, sizeof mixs);
    return;
  }
  if (ops_dirty_) decode_dsp();
  std::memset(efreg, 0, sizeof efreg);
  int32_t acc = 0, adrs_reg = 0, memval = 0;
  // Y sources by YSEL: FRC_REG, the step's coefficient, Y_REG bits 11-23, Y_REG bits 4-15.
  int32_t ysrc[4] = {0, 0, 0, 0};
  const uint32_t d = dec;
  const uint32_t ring_base = rbp * 4096;
  uint8_t* const mem = ram;
  const uint32_t mem_mask = 0x7FFFF & ram_mask;
  int32_t* const tmp = temp;
  const char* const base = reinterpret_cast<const char*>(this);
  // Steps in pairs: sound memory is touched only on odd steps.
  auto step = [&](const DspOp* op, auto odd) {
    const uint32_t f = op->flags;
    // Mixer inputs are << 4 and then 24 bits: one shift left by 8 or 12, one back by 8.
    const int32_t in = *reinterpret_cast<const int32_t*>(base + op->src);
    int32_t inputs = int32_t(uint32_t(in) << op->src_shift) >> 8;
    if (f & kIwt) {
      // Stores a word fetched by an earlier step, as memory is read further down. The input was
      // loaded above, so a step that reads the entry it writes needs kForward to see the new
      // value.
      mems[op->iwa] = memval;
      if (f & kForward) inputs = memval;
    }
    const int32_t t = tmp[(op->tra + d) & 127];              // TEMP only ever holds 24-bit values
    const int32_t b = ((f & kBsel) ? acc : t) * op->b_sign;  // NEGB -1, ZERO 0
    const int32_t x = (f & kXsel) ? inputs : t;
    // Y from a table of the four sources, kept current as FRC_REG and Y_REG change.
    ysrc[1] = op->y_coef;
    const int32_t y = ysrc[op->ysel];
    // The accumulator still holds the previous step's result here; this step's own sum is formed
    // after the writes.
    const int32_t a2 = int32_t(uint32_t(acc) << ((f >> kDoubleBit) & 1));
    const int32_t shifted = (f & kClamp) ? clamp24(a2) : sx24(a2);

    // dec falls by 1 a sample, so what is written at TWA is found at TWA + 1 on the next sample.
    if (f & kTwt) tmp[(op->twa + d) & 127] = shifted;
    if (decltype(odd)::value && (f & kMem)) {
      // Outside table mode the address slides with dec, which makes the ring a delay line.
      // Addresses count 16-bit words and become bytes only after wrapping.
      const uint32_t dd = (f & kTable) ? 0 : d;
      const uint32_t ad = (f & kAdreb) ? uint32_t(adrs_reg) & 0xFFF : 0;
      const uint32_t a = ((op->addr_add + dd + ad) & op->addr_mask) + ring_base;
      uint8_t* p = &mem[(a * 2) & mem_mask];
      if (f & kMrd) {
        const uint16_t word = uint16_t((p[0] << 8) | p[1]);
        // NOFL: the word as a 24-bit signed value.
        memval = (f & kNofl) ? int32_t(int16_t(word)) * 256 : float_decode(word);
      }
      if (f & kMwt) {
        const uint16_t out = (f & kNofl) ? uint16_t(shifted >> 8) : float_encode(shifted);
        p[0] = uint8_t(out >> 8);
        p[1] = uint8_t(out);
      }
    }
    if (f & kEwt) efreg[op->ewa] = int16_t(efreg[op->ewa] + (shifted >> 8));
    acc = b + int32_t((int64_t(x) * y) >> 12);
    if (f & kFrcl) ysrc[0] = sx13((f & kShift3) ? shifted & 0xFFF : (shifted >> 11) & 0x1FFF);
    if (f & kAdrl) adrs_reg = (f & kShift3) ? (shifted >> 12) & 0xFFF : inputs >> 16;
    if (f & kYrl) {
      ysrc[2] = sx13((inputs >> 11) & 0x1FFF);
      ysrc[3] = sx13((inputs >> 4) & 0xFFF);
    }
  };
  const DspOp* op = ops_;
  const DspOp* const pairs_end = ops_ + (op_count_ & ~1);
  for (; op != pairs_end; op += 2) {
    step(op, std::false_type());
    step(op + 1, std::true_type());
  }
  if (op_count_ & 1) step(op, std::false_type());
  if (ops_cut_) return;  // the cutting step ends the run: dec and mixs stay as they are
  --dec;
  std::memset(mixs, 0, sizeof mixs);
}

// ---------------------------------------------------------------------------------------------
// Interrupts, MIDI, DMA

void Scsp::evaluate_irq() {
  if (midi_write != midi_read) regs[kScipd] |= 8;
  const uint16_t active = regs[kScipd] & regs[kScieb];
  // Pairs of pending bit and level bit; the third timer shares level bit 7 with the second.
  static const int sources[4][2] = {{6, 6}, {7, 7}, {8, 7}, {3, 3}};
  for (const auto& src : sources) {
    if (active & (1 << src[0])) {
      const int bit = src[1];
      int level = ((regs[kScilv0] >> bit) & 1) | (((regs[kScilv0 + 1] >> bit) & 1) << 1) |
                  (((regs[kScilv0 + 2] >> bit) & 1) << 2);
      if (level != irq_level) {
        irq_level = level;
        if (on_irq) on_irq(level);
      } else if (level != 0 && on_irq) {
        on_irq(level);
      }
      return;
    }
  }
  if (irq_level != 0) {
    irq_level = 0;
    if (on_irq) on_irq(0);
  }
}

bool Scsp::midi_in(uint8_t byte) {
  if (midi_full()) return false;
  midi_fifo[midi_write] = byte;
  midi_write = (midi_write + 1) & 31;
  evaluate_irq();
  return true;
}

void Scsp::run_dma() {
  // A transfer into the registers may rewrite the control word; it never starts another.
  dma_running = true;
  // Addresses and length are taken before the copy, which may overwrite these very registers.
  // DMEAL 0x1000 with DMEAH 0x2700 gives memory 0x21000 and register 0x700.
  const uint32_t m = (regs[kDmeal] & 0xFFFE) | (uint32_t(regs[kDmeah] >> 12) << 16);
  const uint32_t r = regs[kDmeah] & 0xFFE;
  const uint32_t n = regs[kDctl] & 0xFFE;
  const bool gate = regs[kDctl] & 0x4000;
  const bool to_memory = regs[kDctl] & 0x2000;
  for (uint32_t k = 0; k < n; k += 2) {
    const uint32_t addr = (m + k) & 0x7FFFF & ram_mask;
    if (to_memory) {
      uint16_t v = gate ? 0 : read16(r + k);
      ram[addr] = uint8_t(v >> 8);
      ram[addr + 1] = uint8_t(v);
    } else {
      uint16_t v = gate ? 0 : uint16_t((ram[addr] << 8) | ram[addr + 1]);
      write16(r + k, v, 0xFFFF);
    }
  }
  regs[kDctl] &= ~0x1000;
  dma_running = false;
}

// ---------------------------------------------------------------------------------------------
// Register map

uint16_t Scsp::read16(uint32_t offset) {
  const uint32_t o = offset & 0xFFE;
  if (offset > 0xFFF) return 0;
  if (o < 0x400) return slots[o >> 5].regs[(o >> 1) & 15];
  if (o < 0x430) {
    const int idx = (o - 0x400) >> 1;
    if (idx == kMibuf) {
      // Reading an empty queue must not move the read index, or old bytes would seem to be
      // waiting.
      const bool was_empty = midi_empty();
      regs[kMibuf] = uint16_t((regs[kMibuf] & 0xFF00) | midi_fifo[midi_read]);
      if (!was_empty) midi_read = (midi_read + 1) & 31;
      if (midi_empty()) {
        regs[kScipd] &= ~8;
        evaluate_irq();
      }
    } else if (idx == kMonitor) {
      regs[kMonitor] = monitor;
    }
    return regs[idx];
  }
  if (o < 0x600) return 0;
  if (o < 0x700) return uint16_t(ring[(o - 0x600) >> 1]);
  if (o < 0x780) return uint16_t(coef[(o - 0x700) >> 1]);
  if (o < 0x800) return madrs[(o >> 1) & 31];
  if (o < 0xC00) return mpro[(o - 0x800) >> 1];
  auto half = [o](int32_t v) { return uint16_t((o & 2) ? v & 0xFFFF : (uint32_t(v) >> 16)); };
  if (o < 0xE00) return half(temp[(o >> 2) & 127]);
  if (o < 0xE80) return half(mems[(o >> 2) & 31]);
  if (o < 0xEC0) return half(mixs[(o >> 2) & 15]);
  if (o < 0xEE0) return uint16_t(efreg[(o - 0xEC0) >> 1]);
  if (o < 0xEE4) return uint16_t(exts[(o - 0xEE0) >> 1]);
  return 0;
}

void Scsp::write16(uint32_t offset, uint16_t value, uint16_t mask) {
  if (offset > 0xFFF) return;
  const uint32_t o = offset & 0xFFE;
  uint16_t old = read16(o);
  if (o == 0x408) old = uint16_t((monitor_slot << 11) | (old & 0x7FF));  // MSLC reads 0
  const uint16_t v = uint16_t((value & mask) | (old & ~mask));
  if (o < 0x400) {
    slots[o >> 5].regs[(o >> 1) & 15] = v;
    update_slot_reg(int(o >> 5), o);
    return;
  }
  if (o < 0x430) {
    regs[(o - 0x400) >> 1] = v;
    common_written(o);
    return;
  }
  if (o < 0x600) return;
  if (o < 0x700) {
    ring[(o - 0x600) >> 1] = int16_t(v);
  } else if (o < 0x780) {
    coef[(o - 0x700) >> 1] = int16_t(v);
    ops_dirty_ = true;
  } else if (o < 0x800) {
    madrs[(o >> 1) & 31] = v;
    ops_dirty_ = true;
  } else if (o < 0xC00) {
    mpro[(o - 0x800) >> 1] = v;
    ops_dirty_ = true;
    // Writing the first word of step 126 starts the DSP. The length is measured now, up to the
    // last step with a nonzero word, so steps stored past it later wait for another write here.
    if (o == 0xBF0) {
      dsp_stopped = false;
      last_step = 0;
      for (int i = 127; i >= 0; --i) {
        const uint16_t* w = &mpro[i * 4];
        if (w[0] | w[1] | w[2] | w[3]) {
          last_step = i + 1;
          break;
        }
      }
    }
  }
}

void Scsp::common_written(uint32_t o) {
  const uint16_t v = regs[(o - 0x400) >> 1];
  switch (o) {
    case 0x400:
      if (trace_on())
        std::fprintf(stderr, "scsp %p %.3f s reg0 %04x\n", static_cast<void*>(this), double(samples) / 44100.0, v);
      break;
    case 0x402:
      rbp = v & 0x3F;
      rbl = 8192u << ((v >> 7) & 3);
      ops_dirty_ = true;
      break;
    case 0x406:
      if (on_midi_out) on_midi_out(uint8_t(v));
      break;
    case 0x408: monitor_slot = uint8_t(v >> 11); break;
    case 0x416:
      if ((v & 0x1000) && !dma_running) run_dma();
      break;
    case 0x418:
    case 0x41A:
    case 0x41C: {
      const int x = int(o - 0x418) >> 1;
      const int tim = v & 0xFF;
      // The count runs up to 0xFF, one step per 1 << prescale samples: 0x02FB leaves 4 steps of 4
      // samples, so 16. A count of 0xFF stops the timer.
      timer_left[x] = tim == 0xFF ? -1 : (0xFF - tim) << ((v >> 8) & 7);
      break;
    }
    case 0x41E:
    case 0x424:
    case 0x426:
    case 0x428: evaluate_irq(); break;
    case 0x422:
      // Ones clear pending bits. The line drops before the check, so a source that is still
      // pending raises it anew.
      regs[kScipd] &= ~v;
      if (irq_level != 0 && on_irq) {
        irq_level = 0;
        on_irq(0);
      }
      evaluate_irq();
      break;
    default: break;
  }
}

}  // namespace m3
