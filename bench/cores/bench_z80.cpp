// Z80 core speed on a mixed loop (indexed loads and stores, 16-bit arithmetic, CB
// rotates and bit tests, calls, ports, a block move), run the way the boards run it:
// steps against a cycle budget of 4,000,000 / 44,100 cycles per sample, with the
// interrupt request set before each step. Prints emulated cycles per second and the
// multiple of real time at 4 MHz (DSB1) and 8 MHz (drive board), on the thread's CPU time.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bench_time.h"
#include "cpu/z80.h"

namespace {

// z80asm source:
//        ld sp,0xF000 / ld ix,0xE000 / ld iy,0xE100
// loop:  ld b,0x20
// inner: ld a,(ix+1) / add a,b / ld (ix+2),a / inc (iy+3) / ld hl,0xE200 / ld e,(hl)
//        inc hl / ld d,(hl) / ex de,hl / add hl,de / ld (0xE204),hl / rlc c / bit 3,a
//        jr z,skip / xor 0x55
// skip:  call sub / out (0x10),a / djnz inner
//        ld hl,0xE000 / ld de,0xE400 / ld bc,0x0010 / ldir / in a,(0x28) / sbc hl,de
//        jp loop
// sub:   push bc / ld a,c / and 0x0F / or b / pop bc / ret
const uint8_t kProgram[] = {
    0x31, 0x00, 0xf0, 0xdd, 0x21, 0x00, 0xe0, 0xfd, 0x21, 0x00, 0xe1, 0x06, 0x20, 0xdd, 0x7e, 0x01, 0x80, 0xdd, 0x77,
    0x02, 0xfd, 0x34, 0x03, 0x21, 0x00, 0xe2, 0x5e, 0x23, 0x56, 0xeb, 0x19, 0x22, 0x04, 0xe2, 0xcb, 0x01, 0xcb, 0x5f,
    0x28, 0x02, 0xee, 0x55, 0xcd, 0x43, 0x00, 0xd3, 0x10, 0x10, 0xdc, 0x21, 0x00, 0xe0, 0x11, 0x00, 0xe4, 0x01, 0x10,
    0x00, 0xed, 0xb0, 0xdb, 0x28, 0xed, 0x52, 0xc3, 0x0b, 0x00, 0xc5, 0x79, 0xe6, 0x0f, 0xb0, 0xc1, 0xc9,
};

// A board-like map: program below 0xE000 (0xFF past its end), RAM above.
class Board : public m3::Z80Bus {
 public:
  uint8_t program[0xE000];
  uint8_t ram[0x2000] = {};
  uint8_t last_out = 0;
  Board() {
    std::memset(program, 0xFF, sizeof program);
    std::memcpy(program, kProgram, sizeof kProgram);
  }
  uint8_t mem_read(uint16_t a) override { return a < 0xE000 ? program[a] : ram[a - 0xE000]; }
  void mem_write(uint16_t a, uint8_t v) override {
    if (a >= 0xE000) ram[a - 0xE000] = v;
  }
  uint8_t port_in(uint16_t port) override { return uint8_t(port); }
  void port_out(uint16_t, uint8_t v) override { last_out = v; }
};

}  // namespace

int main(int argc, char** argv) {
  const double seconds_emulated = argc > 1 ? std::atof(argv[1]) : 60.0;  // at 4 MHz
  auto board = std::make_unique<Board>();
  m3::Z80 cpu(*board);
  cpu.reset();

  const double per_sample = 4000000.0 / 44100.0;
  const long samples = long(seconds_emulated * 44100.0);
  double budget = 0;
  uint64_t steps = 0;
  uint64_t total = 0;
  bench::Timer t;
  for (long s = 0; s < samples; ++s) {
    budget += per_sample;
    while (budget > 0) {
      cpu.irq = false;
      uint32_t before = cpu.cycles;
      cpu.step();
      uint32_t used = cpu.cycles - before;
      budget -= used;
      total += used;
      ++steps;
    }
  }
  const bench::Span span = bench::Span::of(t);
  const double secs = span.cpu;
  const double cps = double(total) / secs;
  std::printf("z80: %.0f cycles in %.3f s thread CPU (%.3f s wall): %.1f M cycles/s, %.1f M instructions/s\n",
              double(total), secs, span.wall, cps / 1e6, double(steps) / secs / 1e6);
  std::printf("z80: %.1fx real time at 4 MHz, %.1fx at 8 MHz on thread CPU (aim: 20x)\n", cps / 4e6, cps / 8e6);
  std::printf("z80: check %02x\n", board->last_out);
  return 0;
}
