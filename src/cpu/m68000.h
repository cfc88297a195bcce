// Plain MC68000 core: 24-bit addresses, instruction timing, exceptions and interrupts.
// One object per board; no state is shared between objects. Bus and address errors are
// not raised: a word or long access at an odd address goes to the even address below.
#pragma once

#include <cstdint>

#include "cpu/m68k_bus.h"

namespace m3 {

class M68000 {
 public:
  // Everything that makes up the processor's state, for saving and restoring.
  struct State {
    uint32_t d[8];
    uint32_t a[7];  // A0-A6
    uint32_t usp;   // user stack pointer
    uint32_t ssp;   // supervisor stack pointer
    uint32_t pc;    // address of the next instruction (32 bits; the bus sees 24)
    uint16_t sr;
    uint8_t irq_level;   // interrupt input level 0-7
    bool nmi_pending;    // a rising edge to level 7 not yet taken
    bool stopped;        // inside STOP, waiting for an interrupt
    bool halted;         // halted until reset (a double bus fault on the chip; this core
                         // raises no bus errors, so only a restored state sets it)
    bool trace_pending;  // the trace exception is due before the next instruction
  };

  explicit M68000(M68kBus& bus);
  M68000(const M68000&) = delete;
  M68000& operator=(const M68000&) = delete;

  // Runs whole instructions until at least `cycles` clock cycles have passed (or
  // end_timeslice is called) and returns the cycles run; the last instruction may
  // overshoot. A stopped or halted processor uses up the whole budget.
  // cycles <= 0 runs nothing and returns 0.
  int execute(int cycles);

  // Sets the interrupt input level (0-7). May be called at any time, also from inside
  // the bus's memory and int_ack callbacks; it is seen before the next instruction.
  // Levels 1-6 are taken while above the SR mask; a rise to 7 is taken once, whatever
  // the mask.
  void set_irq(int level);
  int irq_level() const { return irq_level_; }

  // The RESET line: supervisor mode, mask 7, trace off, SSP from the long word at 0
  // and PC from the long word at 4 (read through the bus); clears STOP, halt and the
  // pending interrupt level. Takes no cycles from any execute call.
  void pulse_reset();

  // Ends the current execute call after the instruction in progress.
  void end_timeslice();
  void stop() { end_timeslice(); }

  // True while waiting inside STOP.
  bool stopped() const { return stopped_; }
  bool halted() const { return halted_; }
  // Clock cycles run since construction.
  uint64_t total_cycles() const { return cycles_; }

  // Registers. a(7) / set_a(7) address the active stack pointer.
  uint32_t d(int n) const { return r_[n & 7]; }
  void set_d(int n, uint32_t v) { r_[n & 7] = v; }
  uint32_t a(int n) const { return r_[8 + (n & 7)]; }
  void set_a(int n, uint32_t v) { r_[8 + (n & 7)] = v; }
  uint32_t pc() const { return pc_; }
  void set_pc(uint32_t v) { pc_ = v; }
  uint16_t sr() const;
  void set_sr(uint16_t v);  // switches stacks when S changes
  uint32_t usp() const;
  void set_usp(uint32_t v);
  uint32_t ssp() const;
  void set_ssp(uint32_t v);

  State state() const;
  void set_state(const State& s);

  struct Impl;  // instruction handlers (m68000*.cpp)

 private:
  friend struct Impl;

  M68kBus& bus_;
  uint32_t r_[16] = {};    // D0-D7, A0-A7 (A7 is the active stack pointer)
  uint32_t other_sp_ = 0;  // the inactive stack pointer (USP in supervisor mode, else SSP)
  uint32_t pc_ = 0;
  // SR split for speed: the condition codes are kept as separate values.
  uint32_t sr_high_ = 0x27;                         // bits 8-15 of SR (T, S, mask)
  uint32_t x_ = 0, n_ = 0, z_ = 1, v_ = 0, c_ = 0;  // flags: each 0 or 1 (z_: 1 means Z set)
  int irq_level_ = 0;
  bool nmi_pending_ = false;
  bool attn_ = false;  // the run loop must look: interrupt due, STOP, halt or trace
  bool stopped_ = false;
  bool halted_ = false;
  bool trace_pending_ = false;  // an instruction ran with T set: trace before the next
  uint64_t cycles_ = 0;         // cycles run in total
  uint64_t limit_ = 0;          // execute runs while cycles_ < limit_
  uint32_t ipc_ = 0;            // address of the instruction being run
  uint32_t exceptions_ = 0;     // exceptions taken (tells trace whether an instruction trapped)

  bool int_due() const { return nmi_pending_ || (irq_level_ < 7 && irq_level_ > static_cast<int>(sr_high_ & 7)); }
  void update_attn() { attn_ = int_due() || stopped_ || halted_ || trace_pending_ || (sr_high_ & 0x80); }
};

}  // namespace m3
