// SCSP chip: slots (pitch, addressing, loops, envelope, noise) and the chip (mix, timers,
// interrupts, MIDI FIFO, DMA, monitor, DSP).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "sound/scsp.h"

namespace {

struct Chip {
  std::vector<uint8_t> mem = std::vector<uint8_t>(0x80000, 0);
  m3::Scsp c;
  std::vector<int> irqs;
  std::vector<uint8_t> midi_out;

  Chip() {
    c.ram = mem.data();
    c.reset();
    c.on_irq = [this](int level) { irqs.push_back(level); };
    c.on_midi_out = [this](uint8_t b) { midi_out.push_back(b); };
    w(0x400, 0x000F);  // MVOL 15, DAC18B clear
  }
  void w(uint32_t o, uint16_t v, uint16_t mask = 0xFFFF) { c.write16(o, v, mask); }
  uint16_t r(uint32_t o) { return c.read16(o); }
  void slot(int s, int word, uint16_t v) { w(uint32_t(s * 0x20 + word * 2), v); }
  std::pair<int32_t, int32_t> step() {
    int32_t l, r;
    c.sample(l, r);
    return {l, r};
  }
  int32_t left() { return step().first; }
  void put16(uint32_t a, uint16_t v) {
    mem[a] = uint8_t(v >> 8);
    mem[a + 1] = uint8_t(v);
  }
  // Word 0 with KYONEX: the key bits of every slot take effect.
  void key(int s, uint16_t word0) { slot(s, 0, uint16_t(word0 | 0x1000)); }
};

constexpr uint16_t KYONB = 0x0800;

// A slot played straight to the output: SDIR (no envelope or level), DISDL 7, centre pan, so
// with MVOL 15 and DAC18B clear the chip's left output is the raw sample itself.
void direct_slot(Chip& ch, int s, uint32_t sa, int lpctl, uint16_t lsa, uint16_t lea, bool pcm8 = false,
                 int ssctl = 0) {
  ch.slot(s, 1, uint16_t(sa));
  ch.slot(s, 2, lsa);
  ch.slot(s, 3, lea);
  ch.slot(s, 6, 0x0100);
  ch.slot(s, 8, 0);
  ch.slot(s, 11, 0xE000);
  ch.key(s, uint16_t(KYONB | (ssctl << 7) | (lpctl << 5) | (pcm8 ? 0x10 : 0) | ((sa >> 16) & 15)));
}

// DSP program word builders.
uint16_t w1(int xsel, int ysel, int ira, int iwt = 0, int iwa = 0) {
  return uint16_t((xsel << 15) | (ysel << 13) | (ira << 6) | (iwt << 5) | iwa);
}
enum : uint16_t { TABLE = 0x8000, MWT = 0x4000, MRD = 0x2000, EWT = 0x1000, ZERO = 2 };
uint16_t w3(int nofl, int coef, int masa) { return uint16_t((nofl << 15) | (coef << 9) | (masa << 2)); }

void program(Chip& ch, const std::vector<std::array<uint16_t, 4>>& steps) {
  for (size_t i = 0; i < steps.size(); ++i)
    for (int k = 0; k < 4; ++k) ch.w(uint32_t(0x800 + i * 8 + k * 2), steps[i][k]);
  ch.w(0xBF0, 0);
}

TEST(ScspSlot, PitchStepPerOctave) {
  struct Case {
    int oct, fns;
    uint32_t step;
  } cases[] = {
      {0, 0, 0x1000},     {15, 0, 0x800},     {7, 0, 0x80000},    {8, 0, 0x10},
      {1, 0x200, 0x3000}, {14, 0x3FF, 0x7FF}, {2, 0x7FF, 0x7FF0},  // bit 10 of FNS is not in the step
  };
  for (const Case& k : cases) {
    Chip ch;
    ch.slot(3, 8, uint16_t((k.oct << 11) | k.fns));
    EXPECT_EQ(ch.c.slots[3].step, k.step) << "oct " << k.oct << " fns " << k.fns;
  }
}

TEST(ScspSlot, OddStartAddresses) {
  Chip a;  // 16-bit at an odd SA reads the word at the even byte below
  a.put16(0x100, 0x1234);
  direct_slot(a, 0, 0x101, 1, 0, 0x100);
  EXPECT_EQ(a.left(), 0x1234);
  Chip b;  // 8-bit reads the byte itself
  b.mem[0x201] = 0x56;
  direct_slot(b, 0, 0x201, 1, 0, 0x100, true);
  EXPECT_EQ(b.left(), 0x5600);
}

TEST(ScspSlot, LoopModes) {
  // Ramp of 16-bit samples: position i holds (i + 1) * 100. LSA 2, LEA 5.
  struct Case {
    int lpctl;
    std::vector<int> positions;  // -1: silent (slot stopped)
  } cases[] = {
      {0, {0, 1, 2, 3, -1, -1}},
      {1, {0, 1, 2, 3, 4, 2, 3, 4, 2, 3}},
      {2, {0, 1, 3, 2, 4, 3, 2, 4, 3, 2}},                 // LEA - 1 down to LSA, again and again
      {3, {0, 1, 2, 3, 4, 3, 2, 3, 4, 3, 2, 3, 4, 3, 2}},  // bounces between LSA and LEA - 1
  };
  for (const Case& k : cases) {
    Chip ch;
    for (int i = 0; i < 16; ++i) ch.put16(0x1000 + 2 * i, uint16_t((i + 1) * 100));
    direct_slot(ch, 0, 0x1000, k.lpctl, 2, 5);
    std::vector<int> got;
    for (size_t i = 0; i < k.positions.size(); ++i) {
      int v = ch.left();
      got.push_back(v == 0 ? -1 : v / 100 - 1);
    }
    EXPECT_EQ(got, k.positions) << "LPCTL " << k.lpctl;
    if (k.lpctl == 0) {
      EXPECT_FALSE(ch.c.slots[0].active);
      EXPECT_EQ(ch.c.slots[0].regs[0] & KYONB, 0);
    }
  }
}

TEST(ScspSlot, ModulationReadsTheRing) {
  // Slot 0 plays 320 (ring entry 640, no output); slot 1 reads the entry slot 0 just wrote
  // (ring offset 63 = one place back) as its address modulation.
  struct Case {
    uint16_t word7;
    int32_t left;
  } cases[] = {
      {0, 100},                             // no modulation
      {(10 << 12) | (63 << 6) | 63, 1100},  // (640 << 10) >> 16 = 10 samples on (20 bytes)
      {(11 << 12) | (63 << 6) | 63, 2100},
      {(10 << 12) | (63 << 6) | 0, 600},  // the other source is slot 1's own old entry (0)
  };
  for (const Case& k : cases) {
    Chip ch;
    for (int i = 0; i < 8; ++i) ch.put16(0x1000 + 2 * i, 320);
    for (int i = 0; i < 64; ++i) ch.put16(0x2000 + 2 * i, uint16_t((i + 1) * 100));
    direct_slot(ch, 0, 0x1000, 1, 0, 4);
    ch.slot(0, 11, 0);
    ch.slot(1, 7, k.word7);
    direct_slot(ch, 1, 0x2000, 1, 0, 60);
    EXPECT_EQ(ch.left(), k.left) << std::hex << k.word7;
    EXPECT_EQ(ch.c.ring[0], 640);
  }
}

TEST(ScspSlot, ZeroLengthLoopStopsAtOnceAndCanBeKeyedAgain) {
  Chip ch;
  ch.put16(0x1000, 700);
  direct_slot(ch, 0, 0x1000, 0, 0, 0);
  EXPECT_EQ(ch.left(), 700);
  EXPECT_FALSE(ch.c.slots[0].active);
  EXPECT_EQ(ch.left(), 0);
  // A one-shot sample that ran out is idle: a new key-on plays it again.
  ch.key(0, KYONB);
  EXPECT_TRUE(ch.c.slots[0].active);
  EXPECT_EQ(ch.left(), 700);
}

// A slot with an envelope: TL 0, DISDL 7, centre; a constant sample 0x4000 gives output 4 * e
// in attack.
void enveloped_slot(Chip& ch, int ar, bool hold, int rr = 31) {
  for (int i = 0; i < 64; ++i) ch.put16(0x2000 + 2 * i, 0x4000);
  ch.slot(0, 1, 0x2000);
  ch.slot(0, 2, 0);
  ch.slot(0, 3, 32);
  ch.slot(0, 4, uint16_t((hold ? 0x20 : 0) | ar));
  ch.slot(0, 5, uint16_t(0x3C00 | rr));  // KRS off
  ch.slot(0, 6, 0);
  ch.slot(0, 8, 0);
  ch.slot(0, 11, 0xE000);
  ch.key(0, KYONB | (1 << 5));
}

TEST(ScspSlot, AttackRatesAndHold) {
  struct Case {
    int ar;
    bool hold;
    int32_t first;
    int state_after;
  } cases[] = {
      {31, false, 16368, m3::Scsp::kDecay1},  // index 62: full level in one sample
      {30, false, 0, m3::Scsp::kDecay1},      // index 60 (0.40 ms): a few samples
      {1, false, 6128, m3::Scsp::kAttack},    // starts at 0x17F: 1532 * 4
      {1, true, 16368, m3::Scsp::kAttack},    // EGHOLD: 4092 whatever the level
      {0, false, 6128, m3::Scsp::kAttack},
  };
  for (const Case& k : cases) {
    Chip ch;
    enveloped_slot(ch, k.ar, k.hold);
    int32_t first = ch.left();
    if (k.ar == 30) {
      // Rate 60 (0.40 ms) needs a few samples; the output grows every sample to full level.
      EXPECT_LT(first, 16368);
      int32_t prev = first;
      int n = 0;
      while (ch.c.slots[0].eg_state == m3::Scsp::kAttack && n++ < 100) {
        int32_t v = ch.left();
        EXPECT_GE(v, prev);
        prev = v;
      }
      EXPECT_LT(n, 30);
      EXPECT_EQ(ch.c.slots[0].eg_volume, 0x3FF0000);
      continue;
    }
    EXPECT_EQ(first, k.first) << "AR " << k.ar << " hold " << k.hold;
    EXPECT_EQ(ch.c.slots[0].eg_state, k.state_after) << "AR " << k.ar;
  }
}

TEST(ScspSlot, ReleaseFallsToSilenceAndFreesTheSlot) {
  Chip ch;
  enveloped_slot(ch, 31, false, 31);
  ch.left();
  ch.key(0, 1 << 5);  // KYONB clear: release
  EXPECT_EQ(ch.c.slots[0].eg_state, m3::Scsp::kRelease);
  int32_t prev = 1 << 30;
  int n = 0;
  while (ch.c.slots[0].active && n < 1000) {
    int32_t v = ch.left();
    EXPECT_LE(v, prev);
    prev = v;
    ++n;
  }
  // dr_table[62]: 1023000 / (3.6 ms * 44100) * 65536 per sample from 0x3FF0000.
  EXPECT_GE(n, 155);
  EXPECT_LE(n, 162);
  EXPECT_EQ(ch.left(), 0);
  EXPECT_EQ(ch.c.slots[0].regs[0] & KYONB, 0);
}

TEST(ScspSlot, RepeatedKeyOnLeavesAPlayingSlotAlone) {
  Chip ch;
  direct_slot(ch, 0, 0x1000, 1, 0, 100);
  for (int i = 0; i < 10; ++i) ch.left();
  EXPECT_EQ(ch.c.slots[0].cur_addr, 10u << 12);
  ch.key(0, KYONB | (1 << 5));
  ch.key(0, KYONB | (1 << 5));
  EXPECT_EQ(ch.c.slots[0].cur_addr, 10u << 12);
  EXPECT_EQ(ch.c.slots[0].regs[0] & 0x1000, 0);  // KYONEX reads back clear
  ch.key(0, 1 << 5);                             // key off ...
  ch.key(0, KYONB | (1 << 5));                   // ... and on again restarts
  EXPECT_EQ(ch.c.slots[0].cur_addr, 0u);
  EXPECT_EQ(ch.c.slots[0].eg_state, m3::Scsp::kAttack);
}

TEST(ScspSlot, NoiseIsTheSameOnEveryChip) {
  Chip a, b;
  direct_slot(a, 0, 0, 1, 0, 100, false, 1);
  direct_slot(b, 0, 0, 1, 0, 100, false, 1);
  uint32_t x = 1;
  for (int i = 0; i < 64; ++i) {
    x = x * 1664525u + 1013904223u;
    int32_t want = int32_t(x) >> 16;
    ASSERT_EQ(a.left(), want) << i;
    ASSERT_EQ(b.left(), want) << i;
  }
  // The generator runs on across a chip reset.
  a.c.reset();
  a.w(0x400, 15);
  direct_slot(a, 0, 0, 1, 0, 100, false, 1);
  x = x * 1664525u + 1013904223u;
  EXPECT_EQ(a.left(), int32_t(x) >> 16);
}

TEST(ScspSlot, PitchLfoScalesTheStep) {
  Chip ch;
  direct_slot(ch, 0, 0x1000, 1, 0, 1000);
  // Square wave at full depth, LFOF 31: the phase moves 256 a sample, so index 1 first.
  ch.slot(0, 9, uint16_t((31 << 10) | (1 << 8) | (7 << 5)));
  EXPECT_EQ(ch.c.slots[0].plfo.phase_step, 256);
  ch.left();
  const int32_t scale = int32_t(256.0f * std::pow(2.0f, (127.0f * 494.0f / 128.0f) / 1200.0f));
  EXPECT_EQ(ch.c.slots[0].cur_addr, uint32_t(scale * 16));
  // A high octave with a deep LFO still steps correctly (the product needs 64 bits).
  ch.slot(0, 8, uint16_t((7 << 11) | 0x3FF));
  const uint32_t before = ch.c.slots[0].cur_addr;
  ch.left();
  EXPECT_EQ(ch.c.slots[0].cur_addr - before, uint32_t((int64_t(scale * 16) * (0x7FF << 9)) >> 12));
}

TEST(ScspSlot, AmplitudeNoiseLfoIsDeterministic) {
  auto run = [] {
    Chip ch;
    enveloped_slot(ch, 31, false);
    ch.slot(0, 9, uint16_t((31 << 10) | (3 << 3) | 7));  // noise, 24 dB
    std::vector<int32_t> out;
    for (int i = 0; i < 300; ++i) out.push_back(ch.left());
    return out;
  };
  const std::vector<int32_t> a = run(), b = run();
  EXPECT_EQ(a, b);
  int changes = 0;
  for (size_t i = 1; i < a.size(); ++i) changes += a[i] != a[i - 1];
  EXPECT_GT(changes, 200);
}

TEST(ScspSlot, SoundDirectIgnoresLevelAndEnvelope) {
  Chip ch;
  ch.w(0x700, 0x7FF8);
  program(ch, {{0, w1(1, 1, 0x20), ZERO, w3(0, 0, 0)}, {0, 0, uint16_t(EWT | (2 << 8) | ZERO), 0}});
  for (int i = 0; i < 8; ++i) ch.put16(0x1000 + 2 * i, 3000);
  direct_slot(ch, 0, 0x1000, 1, 0, 4);
  ch.slot(0, 4, 0);       // AR 0: an envelope would never rise
  ch.slot(0, 6, 0x01FF);  // SDIR with TL 0xFF
  ch.slot(0, 10, 7);      // full DSP send to MIXS 0
  EXPECT_EQ(ch.left(), 3000);
  EXPECT_EQ(ch.c.ring[0], 6000);  // 0x4000 x sample >> 13
  EXPECT_EQ(ch.c.efreg[2], int32_t((int64_t(3000) * 16 * 16 * 4095) >> 12) >> 8);
}

TEST(ScspChip, MasterVolumeAndDac18b) {
  struct Case {
    uint16_t reg0;
    int32_t left;
  } cases[] = {
      {0x000F, 1000}, {0x0000, 0}, {0x0007, 7 * 1000 / 15}, {0x010F, 4000}, {0x0101, 4000 / 15},
  };
  for (const Case& k : cases) {
    Chip ch;
    for (int i = 0; i < 8; ++i) ch.put16(0x1000 + 2 * i, 1000);
    direct_slot(ch, 0, 0x1000, 1, 0, 4);
    ch.w(0x400, k.reg0);
    auto [l, r] = ch.step();
    EXPECT_EQ(l, k.left) << std::hex << k.reg0;
    EXPECT_EQ(r, k.left) << std::hex << k.reg0;
  }
}

TEST(ScspChip, TimersFireOnceAfterTheirCount) {
  struct Case {
    uint32_t reg;
    uint16_t value;
    int samples;  // -1: never
    uint16_t bit;
  } cases[] = {
      {0x418, 0x00FE, 1, 0x40},  {0x41A, 0x02FC, 12, 0x80},  {0x41C, 0x00F0, 15, 0x100},
      {0x418, 0x00FF, -1, 0x40}, {0x41C, 0x07FF, -1, 0x100},
  };
  for (const Case& k : cases) {
    Chip ch;
    ch.w(k.reg, k.value);
    int fired = -1;
    for (int i = 1; i <= 2000 && fired < 0; ++i) {
      ch.step();
      if (ch.r(0x420) & k.bit) fired = i;
    }
    EXPECT_EQ(fired, k.samples) << std::hex << k.reg << " " << k.value;
    if (fired > 0) {
      EXPECT_EQ(ch.r(k.reg) & 0xFF, 0xFF);
      ch.w(0x422, k.bit);
      for (int i = 0; i < 2000; ++i) ch.step();
      EXPECT_EQ(ch.r(0x420) & k.bit, 0) << "fires only once";
    }
  }
}

TEST(ScspChip, InterruptLevelsFollowPriorityAndReset) {
  Chip ch;
  ch.w(0x424, 0x00C0);  // SCILV0: timer A bit 6, timers B/C bit 7
  ch.w(0x426, 0x0008);  // SCILV1: MIDI
  ch.w(0x428, 0x0040);  // SCILV2: timer A
  ch.w(0x41E, 0x01C8);  // enable timers A, B, C and MIDI
  EXPECT_TRUE(ch.irqs.empty());
  ch.c.midi_in(0x90);
  EXPECT_EQ(ch.irqs, (std::vector<int>{2}));
  ch.w(0x418, 0x00FE);
  ch.step();
  EXPECT_EQ(ch.irqs.back(), 5);  // timer A (level 1 | 4) wins over MIDI
  ch.irqs.clear();
  ch.w(0x422, 0x0040);
  EXPECT_EQ(ch.irqs, (std::vector<int>{0, 2}));  // dropped, then MIDI's level again
  ch.irqs.clear();
  ch.w(0x422, 0x0008);  // bytes still waiting: MIDI stays pending
  EXPECT_EQ(ch.irqs, (std::vector<int>{0, 2}));
  ch.irqs.clear();
  EXPECT_EQ(ch.r(0x404) & 0xFF, 0x90);
  EXPECT_EQ(ch.irqs, (std::vector<int>{0}));
  ch.irqs.clear();
  ch.w(0x41C, 0x00FE);  // timer C takes its level from bit 7
  ch.step();
  EXPECT_EQ(ch.irqs, (std::vector<int>{1}));
  ch.irqs.clear();
  ch.c.reset();  // a reset lowers a signalled level
  EXPECT_EQ(ch.irqs, (std::vector<int>{0}));
  EXPECT_EQ(ch.c.irq_level, 0);
}

TEST(ScspChip, MidiOutputByteLanes) {
  Chip ch;
  ch.w(0x406, 0x0012);
  ch.w(0x406, 0x3400, 0xFF00);  // even byte: the old low byte goes out
  ch.w(0x406, 0x0056, 0x00FF);  // odd byte: the new one
  EXPECT_EQ(ch.midi_out, (std::vector<uint8_t>{0x12, 0x12, 0x56}));
}

TEST(ScspChip, MidiFifoOrderFullAndEmptyReads) {
  Chip ch;
  for (int i = 0; i < 31; ++i) EXPECT_TRUE(ch.c.midi_in(uint8_t(0x40 + i)));
  EXPECT_TRUE(ch.c.midi_full());
  EXPECT_FALSE(ch.c.midi_in(0xEE));  // refused, nothing overwritten
  for (int i = 0; i < 31; ++i) ASSERT_EQ(ch.r(0x404) & 0xFF, 0x40 + i);
  EXPECT_TRUE(ch.c.midi_empty());
  EXPECT_EQ(ch.r(0x420) & 8, 0);
  // Empty: the stale byte at the read index, pending stays clear.
  EXPECT_EQ(ch.r(0x404) & 0xFF, 0);
  EXPECT_EQ(ch.r(0x420) & 8, 0);
  // A write to MIBUF reads first, so it pops a waiting byte.
  ch.c.midi_in(0x77);
  ch.c.midi_in(0x78);
  ch.w(0x404, 0xAB00, 0xFF00);  // even byte: pops 0x77 into the low byte, keeps it
  EXPECT_EQ(ch.c.regs[2], 0xAB77);
  EXPECT_EQ(ch.r(0x404) & 0xFF, 0x78);
  EXPECT_EQ(ch.c.regs[2] >> 8, 0xAB);
  ch.c.midi_in(0x79);
  ch.w(0x404, 0x00CD, 0x00FF);  // odd byte: pops 0x79, then the written byte replaces it
  EXPECT_EQ(ch.c.regs[2], 0xABCD);
  EXPECT_TRUE(ch.c.midi_empty());
}

TEST(ScspChip, MonitorSlotKeptAcrossLowByteWrites) {
  Chip ch;
  ch.w(0x408, 0x2800);
  EXPECT_EQ(ch.c.monitor_slot, 5);
  ch.w(0x408, 0x0012, 0x00FF);
  EXPECT_EQ(ch.c.monitor_slot, 5);
  ch.w(0x408, 0x1800, 0xFF00);
  EXPECT_EQ(ch.c.monitor_slot, 3);
  enveloped_slot(ch, 31, false);
  ch.w(0x408, 0x0000);
  ch.step();
  ch.step();
  // MSLC reads 0; EG state and level of slot 0 (full level reads 0).
  EXPECT_NE(ch.c.slots[0].eg_state, 0);
  EXPECT_EQ(ch.r(0x408), (ch.c.slots[0].eg_state << 5) | ((~(ch.c.slots[0].eg_volume >> 21)) & 31));
}

TEST(ScspChip, Dma) {
  {
    Chip ch;  // length 0: only DEXE clears
    ch.w(0x414, 0x0020);
    ch.w(0x416, 0x1000);
    EXPECT_EQ(ch.r(0x416), 0);
    EXPECT_EQ(ch.c.slots[1].regs[0], 0);
  }
  {
    Chip ch;  // memory to slot 1's words 1-3
    ch.put16(0x12000, 0x1111);
    ch.put16(0x12002, 0x2222);
    ch.put16(0x12004, 0x3333);
    ch.w(0x412, 0x2000);
    ch.w(0x414, 0x1022);
    ch.w(0x416, 0x1006);
    EXPECT_EQ(ch.c.slots[1].regs[1], 0x1111);
    EXPECT_EQ(ch.c.slots[1].regs[2], 0x2222);
    EXPECT_EQ(ch.c.slots[1].regs[3], 0x3333);
    EXPECT_EQ(ch.r(0x416) & 0x1000, 0);
    // Registers to memory, then DGATE writes zeros.
    ch.w(0x412, 0x4000);
    ch.w(0x414, 0x0022);
    ch.w(0x416, 0x3004);
    EXPECT_EQ(ch.mem[0x4000], 0x11);
    EXPECT_EQ(ch.mem[0x4003], 0x22);
    ch.w(0x416, 0x7004);
    EXPECT_EQ(ch.mem[0x4000], 0);
    EXPECT_EQ(ch.mem[0x4003], 0);
  }
  {
    Chip ch;  // memory into the DMA registers themselves, control word with DEXE set
    ch.put16(0x100, 0x0100);
    ch.put16(0x102, 0x0412);
    ch.put16(0x104, 0x1006);
    ch.w(0x412, 0x0100);
    ch.w(0x414, 0x0412);
    ch.w(0x416, 0x1006);  // no nested transfer (it would never end)
    EXPECT_EQ(ch.r(0x416), 0x0006);
    EXPECT_EQ(ch.r(0x412), 0x0100);
  }
}

TEST(ScspDsp, EmptyProgramClearsAndCounts) {
  Chip ch;
  program(ch, {});
  EXPECT_FALSE(ch.c.dsp_stopped);
  EXPECT_EQ(ch.c.last_step, 0);
  uint32_t dec = ch.c.dec;
  ch.c.mixs[3] = 5;
  ch.c.efreg[0] = 7;
  ch.step();
  EXPECT_EQ(ch.c.mixs[3], 0);
  EXPECT_EQ(ch.c.efreg[0], 0);
  EXPECT_EQ(ch.c.dec, dec - 1);
}

TEST(ScspDsp, InputAbove0x31EndsTheRun) {
  Chip ch;
  ch.w(0x700, 0x7FF8);
  program(ch, {{0, w1(1, 1, 0x20), ZERO, w3(0, 0, 0)},
               {0, 0, uint16_t(EWT | (0 << 8) | ZERO), 0},
               {0, w1(0, 0, 0x32), 0, 0},
               {0, 0, uint16_t(EWT | (1 << 8) | ZERO), 0}});
  EXPECT_EQ(ch.c.last_step, 4);
  const uint32_t dec = ch.c.dec;
  ch.c.mixs[0] = 100000;
  ch.step();
  EXPECT_NE(ch.c.efreg[0], 0);
  EXPECT_EQ(ch.c.efreg[1], 0);
  EXPECT_EQ(ch.c.dec, dec);         // not counted
  EXPECT_EQ(ch.c.mixs[0], 100000);  // not cleared
}

TEST(ScspDsp, StoppedMixersDoNotAccumulate) {
  Chip ch;
  for (int i = 0; i < 8; ++i) ch.put16(0x1000 + 2 * i, 0x7FFF);
  direct_slot(ch, 0, 0x1000, 1, 0, 4);
  ch.slot(0, 10, 7);
  for (int i = 0; i < 10000; ++i) ch.step();  // summed, 16 x 32767 a sample would overflow
  EXPECT_EQ(ch.c.mixs[0], 0);
}

TEST(ScspDsp, PassThroughToAnEffectReturn) {
  Chip ch;
  ch.w(0x700, 0x7FF8);  // coef 0: 4095 / 4096
  program(ch, {{0, w1(1, 1, 0x20), ZERO, w3(0, 0, 0)}, {0, 0, uint16_t(EWT | (2 << 8) | ZERO), 0}});
  ch.slot(2, 11, 0x00E0);  // slot 2's EFSDL 7, EFPAN 0: efreg[2] to both sides
  for (int32_t in : {100000, -250000, 0, 4000}) {
    ch.c.mixs[0] = in;
    auto [l, r] = ch.step();
    int32_t want = int32_t((int64_t(in) * 16 * 4095) >> 12) >> 8;
    EXPECT_EQ(ch.c.efreg[2], want);
    EXPECT_EQ(l, want);
    EXPECT_EQ(r, want);
    EXPECT_EQ(ch.r(0xEC4), uint16_t(want));
  }
}

// Input -> ring memory -> read back five samples later -> effect return 0.
void delay_line(Chip& ch, bool nofl) {
  ch.w(0x700, 0x7FF8);
  ch.w(0x780, 0);  // MADRS 0: write here (+ dec)
  ch.w(0x782, 5);  // MADRS 1: read five words on, written five samples ago
  const int f = nofl ? 1 : 0;
  program(ch, {{0, w1(1, 1, 0x20), ZERO, w3(f, 0, 0)},
               {0, 0, uint16_t(MWT | ZERO), w3(f, 0, 0)},
               {0, 0, ZERO, 0},
               {0, 0, uint16_t(MRD | ZERO), w3(f, 0, 1)},
               {0, w1(1, 1, 0, 1, 0), ZERO, w3(f, 0, 0)},
               {0, 0, uint16_t(EWT | ZERO), 0}});
}

TEST(ScspDsp, DelayLine) {
  Chip ch;
  delay_line(ch, true);
  std::vector<int32_t> in, out;
  for (int t = 0; t < 40; ++t) {
    in.push_back((t * 7919) % 20000 - 10000);
    ch.c.mixs[0] = in.back() * 16;
    ch.step();
    out.push_back(ch.c.efreg[0]);
  }
  for (int t = 0; t < 40; ++t) {
    if (t < 5) {
      EXPECT_EQ(out[t], 0);
      continue;
    }
    int32_t acc = int32_t((int64_t(in[t - 5]) * 256 * 4095) >> 12);
    int32_t word = int16_t(acc >> 8);
    int32_t back = int32_t((int64_t(word << 8) * 4095) >> 12);
    EXPECT_EQ(out[t], back >> 8) << t;
  }
}

TEST(ScspDsp, FloatDelayLineHasNoOffset) {
  Chip ch;
  delay_line(ch, false);
  for (int t = 0; t < 200; ++t) {
    ch.c.mixs[0] = 0;  // silence in, silence out: no DC from the float format
    ch.step();
    if (t >= 5) {  // the first reads find unwritten memory: a zero word is not 0 in this format
      ASSERT_EQ(ch.c.efreg[0], 0) << t;
    }
  }
  for (int t = 0; t < 40; ++t) {
    ch.c.mixs[0] = t < 20 ? 50000 : 0;
    ch.step();
    if (t >= 5 && t < 25) {
      EXPECT_NEAR(ch.c.efreg[0], 3123, 4) << t;
    }
  }
}

// The DSP step as a plain reading of the chip's manual, to check the decoded fast path.
struct ReferenceDsp {
  int32_t temp[128] = {}, mems[32] = {}, mixs[16] = {};
  int16_t efreg[16] = {};
  uint32_t dec = 0;
  std::vector<uint8_t> mem;

  static int32_t sx(int32_t v, int bits) { return int32_t(uint32_t(v) << (32 - bits)) >> (32 - bits); }

  void load(const m3::Scsp& c, const std::vector<uint8_t>& ram) {
    std::copy(std::begin(c.temp), std::end(c.temp), temp);
    std::copy(std::begin(c.mems), std::end(c.mems), mems);
    std::copy(std::begin(c.mixs), std::end(c.mixs), mixs);
    dec = c.dec;
    mem = ram;
  }

  void run(const m3::Scsp& c) {
    std::fill(std::begin(efreg), std::end(efreg), 0);
    int32_t acc = 0, y_reg = 0, frc_reg = 0, adrs_reg = 0, memval = 0;
    for (int i = 0; i < c.last_step; ++i) {
      const uint16_t w0 = c.mpro[i * 4], w1 = c.mpro[i * 4 + 1], w2 = c.mpro[i * 4 + 2], w3 = c.mpro[i * 4 + 3];
      const int tra = (w0 >> 8) & 0x7F, twt = (w0 >> 7) & 1, twa = w0 & 0x7F;
      const int xsel = (w1 >> 15) & 1, ysel = (w1 >> 13) & 3, ira = (w1 >> 6) & 0x3F;
      const int iwt = (w1 >> 5) & 1, iwa = w1 & 0x1F;
      const int table = (w2 >> 15) & 1, mwt = (w2 >> 14) & 1, mrd = (w2 >> 13) & 1;
      const int ewt = (w2 >> 12) & 1, ewa = (w2 >> 8) & 15, adrl = (w2 >> 7) & 1;
      const int frcl = (w2 >> 6) & 1, shift = (w2 >> 4) & 3, yrl = (w2 >> 3) & 1;
      const int negb = (w2 >> 2) & 1, zero = (w2 >> 1) & 1, bsel = w2 & 1;
      const int nofl = (w3 >> 15) & 1, cf = (w3 >> 9) & 0x3F, masa = (w3 >> 2) & 0x1F;
      const int adreb = (w3 >> 1) & 1, nxadr = w3 & 1;
      int32_t inputs;
      if (ira <= 0x1F) inputs = mems[ira];
      else if (ira <= 0x2F) inputs = mixs[ira - 0x20] << 4;
      else if (ira <= 0x31) inputs = 0;
      else return;
      inputs = sx(inputs, 24);
      if (iwt) {
        mems[iwa] = memval;
        if (ira == iwa) inputs = memval;
      }
      int32_t b = 0;
      if (!zero) {
        b = bsel ? acc : sx(temp[(tra + dec) & 127], 24);
        if (negb) b = -b;
      }
      const int32_t x = xsel ? inputs : sx(temp[(tra + dec) & 127], 24);
      int32_t y = ysel == 0   ? frc_reg
                  : ysel == 1 ? c.coef[cf] >> 3
                  : ysel == 2 ? (y_reg >> 11) & 0x1FFF
                              : (y_reg >> 4) & 0xFFF;
      y = sx(y, 13);
      int32_t shifted;
      if (shift == 0) shifted = std::clamp(acc, -0x800000, 0x7FFFFF);
      else if (shift == 1) shifted = std::clamp(acc * 2, -0x800000, 0x7FFFFF);
      else if (shift == 2) shifted = sx(acc * 2, 24);
      else shifted = sx(acc, 24);
      if (twt) temp[(twa + dec) & 127] = shifted;
      if ((mrd || mwt) && (i & 1)) {
        uint32_t a = c.madrs[masa];
        if (!table) a += dec;
        if (adreb) a += uint32_t(adrs_reg) & 0xFFF;
        if (nxadr) a += 1;
        a &= table ? 0xFFFF : c.rbl - 1;
        a += c.rbp * 4096;
        const uint32_t addr = (a * 2) & 0x7FFFF;
        if (mrd) {
          const uint16_t w = uint16_t((mem[addr] << 8) | mem[addr + 1]);
          memval = nofl ? int32_t(int16_t(w)) << 8 : m3::Scsp::dsp_decode(w);
        }
        if (mwt) {
          const uint16_t w = nofl ? uint16_t(shifted >> 8) : m3::Scsp::dsp_encode(shifted);
          mem[addr] = uint8_t(w >> 8);
          mem[addr + 1] = uint8_t(w);
        }
      }
      if (ewt) efreg[ewa] = int16_t(efreg[ewa] + (shifted >> 8));
      acc = b + int32_t((int64_t(x) * y) >> 12);
      if (frcl) frc_reg = shift == 3 ? shifted & 0xFFF : (shifted >> 11) & 0x1FFF;
      if (adrl) adrs_reg = shift == 3 ? (shifted >> 12) & 0xFFF : inputs >> 16;
      if (yrl) y_reg = inputs;
    }
    --dec;
    std::fill(std::begin(mixs), std::end(mixs), 0);
  }
};

TEST(ScspDsp, RandomProgramsMatchTheReference) {
  uint32_t x = 0xC0FFEE;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (int prog = 0; prog < 40; ++prog) {
    Chip ch;
    ch.w(0x402, uint16_t((next() & 0x3F) | ((next() & 3) << 7)));
    for (int i = 0; i < 64; ++i) ch.w(0x700 + 2 * uint32_t(i), uint16_t(next()));
    for (int i = 0; i < 32; ++i) ch.w(0x780 + 2 * uint32_t(i), uint16_t(next()));
    const int steps = 1 + int(next() % 128);
    std::vector<std::array<uint16_t, 4>> words;
    for (int i = 0; i < steps; ++i) {
      uint16_t w1 = uint16_t(next());
      if (((w1 >> 6) & 0x3F) >= 0x32 && (prog % 8 != 7 || next() % 16 != 0))
        w1 = uint16_t((w1 & ~0x0FC0) | ((next() % 0x32) << 6));  // a cut only now and then
      words.push_back({uint16_t(next()), w1, uint16_t(next()), uint16_t(next())});
    }
    words.back()[0] |= 1;  // the last step counts
    program(ch, words);
    for (uint32_t a = 0; a < 0x80000; ++a) ch.mem[a] = uint8_t(next());
    ReferenceDsp ref;
    for (int t = 0; t < 60; ++t) {
      for (int32_t& m : ch.c.mixs) m = int32_t(next()) >> 12;
      ref.load(ch.c, ch.mem);
      ref.run(ch.c);
      ch.step();
      ASSERT_EQ(std::vector<int16_t>(std::begin(ch.c.efreg), std::end(ch.c.efreg)),
                std::vector<int16_t>(std::begin(ref.efreg), std::end(ref.efreg)))
          << "program " << prog << " sample " << t;
      ASSERT_EQ(std::vector<int32_t>(std::begin(ch.c.temp), std::end(ch.c.temp)),
                std::vector<int32_t>(std::begin(ref.temp), std::end(ref.temp)));
      ASSERT_EQ(std::vector<int32_t>(std::begin(ch.c.mems), std::end(ch.c.mems)),
                std::vector<int32_t>(std::begin(ref.mems), std::end(ref.mems)));
      ASSERT_TRUE(ch.mem == ref.mem) << "program " << prog << " sample " << t;
      ASSERT_EQ(ch.c.dec, ref.dec);
    }
  }
}

TEST(ScspDsp, FloatFormatRoundTripsToItsTruncation) {
  EXPECT_EQ(m3::Scsp::dsp_encode(0), 0x6000);
  EXPECT_EQ(m3::Scsp::dsp_decode(0x6000), 0);
  for (int32_t v = -0x800000; v <= 0x7FFFFF; ++v) {
    const int s = (v >> 23) & 1;
    int e = 0;
    for (int b = 22; b >= 11 && ((v >> b) & 1) == s; --b) ++e;
    const int dropped = e >= 11 ? 0 : 11 - e;
    const int32_t want = v & ~((1 << dropped) - 1);
    const int32_t got = m3::Scsp::dsp_decode(m3::Scsp::dsp_encode(v));
    if (got != want) {
      ADD_FAILURE() << "value " << v << " gives " << got << ", want " << want;
      break;
    }
  }
}

}  // namespace
