// Placeholder bodies until the interpreter lands.
#include "ppc/cpu.h"

namespace ppc {
// Runs fetch, step and tick until cycles reaches target, so a target already reached executes
// nothing. pc has moved past the word before step sees it, and the loop helpers here answer zero
// or false.
void Cpu::run(uint64_t target) { while (cycles < target) { uint32_t w = fetch(pc); pc += 4; step(w); tick(); } }
void Cpu::step(uint32_t word) { unknown_instruction(word); }
uint32_t Cpu::read_spr(uint32_t) { return 0; }
void Cpu::write_spr(uint32_t, uint32_t) {}
uint32_t Cpu::fetch(uint32_t a) { return bus->read32(a); }
uint32_t Cpu::skip_delay_loop(uint32_t, uint32_t, uint64_t) { return 0; }
int Cpu::skip_poll_loop(uint32_t, uint64_t) { return 0; }
uint8_t Cpu::classify_loop(uint32_t, uint32_t) { return 0; }
bool Cpu::probe_loop(uint32_t, uint32_t, uint64_t) { return false; }
bool Cpu::at_fixed_point(uint32_t, uint32_t) { return false; }
}  // namespace ppc
