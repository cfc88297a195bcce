// One emulated second of the sound board under full load: all 32 slots of both chips playing
// (PCM 8/16-bit, both LFOs, modulation, DSP sends, effect returns), a 128-step DSP program on
// each chip, the 68000 running a busy program with MIDI and timer interrupts, and command
// bytes arriving. Prints the host time per emulated second as a fraction of one core (thread
// CPU time, wall beside it; goal: a small share of the sound thread's one core).
// Arguments: "once" (one round, for cachegrind), "uniform" (every DSP step alike), and
// "noslots", "nodsp", "nocpu" to leave a part out and see what it costs.
#include <algorithm>
#include <ctime>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_time.h"
#include "cpu/m68000.h"
#include "sound/sound_board.h"

namespace {

uint32_t rng = 2463534242u;
uint32_t next() {
  rng ^= rng << 13;
  rng ^= rng >> 17;
  rng ^= rng << 5;
  return rng;
}

bool uniform = false;

void setup_chip(m3::SoundBoard& b, uint32_t base, std::vector<uint8_t>& mem) {
  for (uint32_t a = 0x10000; a < 0x20000; a += 2) {
    int16_t v = int16_t(next());
    mem[a] = uint8_t(uint16_t(v) >> 8);
    mem[a + 1] = uint8_t(v);
  }
  auto w = [&](uint32_t o, uint32_t v) { b.write16(base + o, v); };
  w(0x400, 0x000F);
  w(0x402, 0x0030);  // DSP ring at 0x60000
  for (int s = 0; s < 32; ++s) {
    const uint32_t o = uint32_t(s) * 0x20;
    const uint32_t sa = 0x10000 + uint32_t(s) * 0x400;
    w(o + 0x02, sa & 0xFFFF);
    w(o + 0x04, 16);
    w(o + 0x06, 400);
    w(o + 0x08, (2 << 6) | 20);
    w(o + 0x0A, 0x3C00 | (8 << 5) | 10);
    w(o + 0x0C, uint32_t(s) * 2);
    w(o + 0x0E, (s % 4 == 0) ? (0x5000 | (20 << 6) | 40) : 0);
    w(o + 0x10, (uint32_t((s % 5) - 2) & 15) << 11 | uint32_t(s) * 30);
    w(o + 0x12, (20 << 10) | ((s & 3) << 8) | (2 << 5) | (((s >> 2) & 3) << 3) | 1);
    w(o + 0x14, ((s & 15) << 3) | 5);
    w(o + 0x16, (6 << 13) | ((s & 31) << 8) | (s < 16 ? (5 << 5) : 0) | (s & 31));
    w(o + 0x00, 0x0800 | (1 << 5) | ((s & 1) ? 0x10 : 0) | (sa >> 16));
  }
  w(0x00, 0x1800 | (1 << 5) | 0x1);  // KYONEX: all 32 start

  for (int i = 0; i < 64; ++i) w(0x700 + 2 * uint32_t(i), next() & 0xFFF8);
  for (int i = 0; i < 32; ++i) w(0x780 + 2 * uint32_t(i), next() & 0x1FFF);
  for (int i = 0; i < 128; ++i) {
    const uint32_t r = next();
    const uint32_t w0 = (r & 0x7F7F) | ((i % 3 == 0) ? 0x80 : 0);
    const uint32_t ira = (i % 5 == 0) ? 0x20 + uint32_t(i & 15) : (next() & 31);
    const uint32_t w1 = (next() & 0xE01F) | (ira << 6) | ((i % 7 == 0) ? 0x20 : 0);
    uint32_t w2 = next() & 0x00FF;
    if (i & 1) w2 |= (i % 4 == 1) ? 0x2000 : 0x4000;
    if (i % 8 == 3) w2 |= 0x1000 | ((next() & 15) << 8);
    const uint32_t w3 = (next() & 0xFFFF) | 1;
    const uint32_t o = 0x800 + uint32_t(i) * 8;
    if (uniform) {  // every step alike: a measure of what step variety costs
      w(o, 0x0101);
      w(o + 2, 0xA000 | (0x20 << 6));
      w(o + 4, (i & 1) ? 0x2000 : 0x1000);
      w(o + 6, 0x0204);
      continue;
    }
    w(o, w0);
    w(o + 2, w1);
    w(o + 4, w2);
    w(o + 6, w3);
  }
  w(0xBF0, b.read16(base + 0xBF0));  // (re)start the DSP with all 128 steps
}

}  // namespace

int main(int argc, char** argv) {
  // Optional part switches, to see what each part costs: uniform, noslots, nodsp, nocpu.
  bool noslots = false, nodsp = false, nocpu = false;
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    uniform |= a == "uniform";
    noslots |= a == "noslots";
    nodsp |= a == "nodsp";
    nocpu |= a == "nocpu";
    if (a == "once") rounds = 1;
  }
  std::vector<uint8_t> prog;
  {
    std::ifstream f(BENCH_PROG, std::ios::binary);
    prog.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  if (prog.size() < 16) {
    std::fprintf(stderr, "bench_sound: %s missing\n", BENCH_PROG);
    return 1;
  }
  prog.resize(m3::SoundBoard::kProgramSize, 0);

  auto board = std::make_unique<m3::SoundBoard>();
  board->program = prog;
  board->samples.buffer.assign(0x800000, 0);
  board->samples.data = board->samples.buffer.data();
  board->samples.size = board->samples.buffer.size();
  board->reset();
  std::vector<int16_t> out;
  board->run(64, out);  // the program sets up its interrupts
  setup_chip(*board, 0x100000, board->ram);
  setup_chip(*board, 0x300000, board->slave_ram);

  for (int c = 0; c < 2; ++c) {
    if (noslots)
      for (m3::ScspSlot& s : board->scsp[c].slots) s.active = false;
    if (nodsp) board->scsp[c].dsp_stopped = true;
  }
  if (nocpu) board->program.clear();
  int active = 0;
  for (int c = 0; c < 2; ++c)
    for (const m3::ScspSlot& s : board->scsp[c].slots) active += s.active;

  // CPU time of this thread: the figure is the share of one core, whatever else the host runs.
  double best = 1e9, best_wall = 0;
  for (int round = 0; round < rounds; ++round) {
    out.clear();
    out.reserve(44100 * 2 + 16);
    double carry = 0;
    int rendered = 0;
    bench::Timer t;
    for (int line = 0; rendered < 44100; ++line) {
      carry += 1.8081;
      int n = int(carry);
      carry -= n;
      n = std::min(n, 44100 - rendered);
      if (line % 60 == 0) board->input.push_back(uint8_t(line));
      board->run(n, out);
      board->replies.clear();
      rendered += n;
    }
    const bench::Span s = bench::Span::of(t);
    if (s.cpu < best) best = s.cpu, best_wall = s.wall;
  }
  int still = 0;
  for (int c = 0; c < 2; ++c)
    for (const m3::ScspSlot& s : board->scsp[c].slots) still += s.active;
  int peak = 0;
  for (int16_t v : out) peak = std::max(peak, std::abs(int(v)));

  std::printf("sound board: %d/64 slots keyed (%d still playing), DSP %d+%d steps, 68000 %.2f MHz\n", active, still,
              board->scsp[0].last_step, board->scsp[1].last_step,
              double(board->cpu->total_cycles()) / ((rounds + 64.0 / 44100) * 1e6));
  std::printf(
      "one emulated second: %.1f ms, %.1f%% of one core (thread CPU time, best of %d; %.1f ms wall; peak "
      "sample %d)\n",
      best * 1e3, best * 100.0, rounds, best_wall * 1e3, peak);
  return 0;
}
