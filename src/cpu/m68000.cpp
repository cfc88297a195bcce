// MC68000 core: register and state access, interrupt input, reset. The run loop,
// exceptions, instruction handlers and decode table are in m68000_ops.cpp.
#include "cpu/m68000.h"

namespace m3 {

// Nothing is read from the bus here: the stack pointers and pc_ stay 0 until pulse_reset,
// set_state or a setter loads them.
M68000::M68000(M68kBus& bus) : bus_(bus) { update_attn(); }

uint16_t M68000::sr() const {
  return static_cast<uint16_t>((sr_high_ << 8) | (x_ << 4) | (n_ << 3) | (z_ << 2) | (v_ << 1) | c_);
}

// Keeps r_[15] the active stack pointer by swapping when S changes. 0xA7 drops the SR bits the
// chip lacks, so 0xFFFF leaves 0xA7 in sr_high_. A new mask or T bit can make work due, hence
// update_attn.
void M68000::set_sr(uint16_t v) {
  bool was_s = (sr_high_ & 0x20) != 0;
  bool s = (v & 0x2000) != 0;
  if (was_s != s) {
    uint32_t t = r_[15];
    r_[15] = other_sp_;
    other_sp_ = t;
  }
  sr_high_ = (v >> 8) & 0xA7;
  x_ = (v >> 4) & 1;
  n_ = (v >> 3) & 1;
  z_ = (v >> 2) & 1;
  v_ = (v >> 1) & 1;
  c_ = v & 1;
  update_attn();
}

uint32_t M68000::usp() const { return (sr_high_ & 0x20) ? other_sp_ : r_[15]; }
void M68000::set_usp(uint32_t v) { ((sr_high_ & 0x20) ? other_sp_ : r_[15]) = v; }
uint32_t M68000::ssp() const { return (sr_high_ & 0x20) ? r_[15] : other_sp_; }
void M68000::set_ssp(uint32_t v) { ((sr_high_ & 0x20) ? r_[15] : other_sp_) = v; }

M68000::State M68000::state() const {
  State s{};
  for (int i = 0; i < 8; ++i) s.d[i] = r_[i];
  for (int i = 0; i < 7; ++i) s.a[i] = r_[8 + i];
  s.usp = usp();
  s.ssp = ssp();
  s.pc = pc_;
  s.sr = sr();
  s.irq_level = static_cast<uint8_t>(irq_level_);
  s.nmi_pending = nmi_pending_;
  s.stopped = stopped_;
  s.halted = halted_;
  s.trace_pending = trace_pending_;
  return s;
}

void M68000::set_state(const State& s) {
  for (int i = 0; i < 8; ++i) r_[i] = s.d[i];
  for (int i = 0; i < 7; ++i) r_[8 + i] = s.a[i];
  // S is put in place before set_sr runs, so that it sees no change of S and does not swap the two
  // pointers just stored.
  sr_high_ = (s.sr >> 8) & 0xA7;
  if (sr_high_ & 0x20) {
    r_[15] = s.ssp;
    other_sp_ = s.usp;
  } else {
    r_[15] = s.usp;
    other_sp_ = s.ssp;
  }
  set_sr(s.sr);
  pc_ = s.pc;
  irq_level_ = s.irq_level & 7;
  nmi_pending_ = s.nmi_pending;
  stopped_ = s.stopped;
  halted_ = s.halted;
  trace_pending_ = s.trace_pending;
  update_attn();
}

void M68000::set_irq(int level) {
  level &= 7;
  // Level 7 works on the edge: holding the input at 7 does not set the flag again.
  if (level == 7 && irq_level_ != 7) nmi_pending_ = true;
  irq_level_ = level;
  update_attn();
}

// The run loop compares cycles_ with limit_ after the current instruction, and finds the budget
// spent.
void M68000::end_timeslice() { limit_ = cycles_; }

void M68000::pulse_reset() {
  stopped_ = false;
  halted_ = false;
  trace_pending_ = false;
  irq_level_ = 0;
  nmi_pending_ = false;
  // May swap the stacks, so it comes before the new SSP is put in r_[15].
  set_sr(0x2700);
  uint32_t ssp = ((bus_.read16(0) & 0xFFFF) << 16) | (bus_.read16(2) & 0xFFFF);
  uint32_t pc = ((bus_.read16(4) & 0xFFFF) << 16) | (bus_.read16(6) & 0xFFFF);
  r_[15] = ssp;
  pc_ = pc;
  update_attn();
}

}  // namespace m3
