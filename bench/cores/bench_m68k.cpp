// 68000 core speed on a mixed loop (post-increment loads, word and long arithmetic,
// shifts, MULU, byte stores with displacement, bit tests, branches, BSR/RTS with MOVEM,
// indexed loads, DBRA), run the way the boards run it: execute(256) per 44.1 kHz sample
// as the sound board does, and execute(181) as the DSB2 music board does, with a timer
// interrupt every 44 samples acknowledged by the bus. Prints emulated cycles per second
// and the multiple of real time at 11.2896 MHz (sound board) and 8 MHz (DSB2), on the thread's
// CPU time (wall beside it); goal: 20x real time at 11.2896 MHz, as for the Z80.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_time.h"
#include "cpu/m68000.h"

namespace {

// At 0x1000:
// start: lea $10000,a0 / lea $20000,a1 / move.w #255,d7
// loop:  move.w (a0)+,d0 / add.w d0,d1 / move.l d1,d2 / lsr.l #3,d2 / eor.w d2,d3
//        mulu.w #$1234,d0 / move.b d3,$100(a0) / btst #2,d3 / beq.s 1f / addq.w #1,d4
// 1:     cmp.w #$4000,d1 / bcs.s 2f / sub.w #$4000,d1
// 2:     bsr.s sub / dbra d7,loop / bra.s start
// sub:   movem.l d0-d2,-(sp) / move.w d4,d0 / and.w #$ff,d0 / add.w d0,d0
//        move.w 0(a1,d0.w),d2 / add.w d2,d5 / movem.l (sp)+,d0-d2 / rts
// irq:   addq.l #1,($30000).l / rte                               (at 0x1054)
const uint16_t kProgram[] = {
    0x41f9, 0x0001, 0x0000, 0x43f9, 0x0002, 0x0000, 0x3e3c, 0x00ff, 0x3018, 0xd240, 0x2401, 0xe68a,
    0xb543, 0xc0fc, 0x1234, 0x1143, 0x0100, 0x0803, 0x0002, 0x6702, 0x5244, 0x0c41, 0x4000, 0x6504,
    0x0441, 0x4000, 0x6106, 0x51cf, 0xffd8, 0x60c4, 0x48e7, 0xe000, 0x3004, 0x0240, 0x00ff, 0xd040,
    0x3431, 0x0000, 0xda42, 0x4cdf, 0x0007, 0x4e75, 0x52b9, 0x0003, 0x0000, 0x4e73,
};

// 512 KB of RAM mirrored through the 24-bit space, like the sound board's work RAM.
class Board final : public m3::M68kBus {
 public:
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x80000, 0);
  m3::M68000* cpu = nullptr;

  Board() {
    auto put32 = [this](uint32_t a, uint32_t v) {
      for (int i = 0; i < 4; ++i) ram[a + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    put32(0, 0x7FF00);      // SSP
    put32(4, 0x1000);       // PC
    put32(4 * 26, 0x1054);  // level 2 autovector
    for (size_t i = 0; i < sizeof kProgram / 2; ++i) {
      ram[0x1000 + 2 * i] = static_cast<uint8_t>(kProgram[i] >> 8);
      ram[0x1000 + 2 * i + 1] = static_cast<uint8_t>(kProgram[i]);
    }
    for (uint32_t a = 0x10000; a < 0x20400; ++a) ram[a] = static_cast<uint8_t>(a * 37 + (a >> 8));
  }
  uint32_t read8(uint32_t a) override { return ram[a & 0x7FFFF]; }
  uint32_t read16(uint32_t a) override {
    a &= 0x7FFFE;
    return (ram[a] << 8) | ram[a + 1];
  }
  void write8(uint32_t a, uint32_t v) override { ram[a & 0x7FFFF] = static_cast<uint8_t>(v); }
  void write16(uint32_t a, uint32_t v) override {
    a &= 0x7FFFE;
    ram[a] = static_cast<uint8_t>(v >> 8);
    ram[a + 1] = static_cast<uint8_t>(v);
  }
  int32_t int_ack(int) override {
    cpu->set_irq(0);
    return kAutovector;
  }
};

bench::Span run(int slice, double seconds_emulated, double clock_hz, uint64_t& cycles_out) {
  Board board;
  m3::M68000 cpu(board);
  board.cpu = &cpu;
  cpu.pulse_reset();
  cpu.set_sr(0x2000);
  const long samples = static_cast<long>(seconds_emulated * 44100);
  uint64_t cycles = 0;
  bench::Timer t;
  for (long i = 0; i < samples; ++i) {
    if (i % 44 == 0) cpu.set_irq(2);
    cycles += static_cast<uint64_t>(cpu.execute(slice));
  }
  const bench::Span secs = bench::Span::of(t);
  cycles_out = cycles;
  (void)clock_hz;
  // The loop must really have run: every timer interrupt counted, PC inside the program.
  uint32_t counted =
      (board.ram[0x30000] << 24) | (board.ram[0x30001] << 16) | (board.ram[0x30002] << 8) | board.ram[0x30003];
  if (counted != static_cast<uint32_t>((samples + 43) / 44) || cpu.pc() < 0x1000 || cpu.pc() >= 0x105C ||
      cpu.stopped()) {
    std::fprintf(stderr, "bench_m68k: the program did not run as expected (%u interrupts, pc %06x)\n", counted,
                 cpu.pc());
    std::exit(1);
  }
  return secs;
}

}  // namespace

int main(int argc, char** argv) {
  double emulated = argc > 1 ? std::atof(argv[1]) : 20.0;  // seconds of board time
  struct Case {
    const char* name;
    int slice;
    double clock;
  };
  const Case cases[] = {{"sound board, execute(256)", 256, 11289600.0}, {"DSB2, execute(181)", 181, 8000000.0}};
  for (const Case& c : cases) {
    uint64_t cycles = 0;
    const bench::Span secs = run(c.slice, emulated, c.clock, cycles);
    const double rate = static_cast<double>(cycles) / secs.cpu;
    std::printf(
        "68000 %-26s %8.1f M cycles/s on thread CPU = %6.1fx real time at 11.2896 MHz, %6.1fx at 8 MHz "
        "(%.3f s thread CPU, %.3f s wall)\n",
        c.name, rate / 1e6, rate / 11289600.0, rate / 8000000.0, secs.cpu, secs.wall);
  }
  return 0;
}
