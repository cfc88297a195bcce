#pragma once
// The main processor, a PowerPC 603e: register state, interpreter, exception entry, and the
// run loop with its time base, decrementer, interrupts, compiled-block chaining and
// waiting-loop skipping.
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <unordered_map>

#include "ppc/bus.h"
#include "ppc/native_code.h"

namespace ppc {

// One floating-point register: the IEEE double bit pattern.
union Fpr {
  double d;
  uint64_t u;
};

// The register state: one contiguous record that is copied, restored and compared whole.
// Compiled code addresses it through the O_ offsets below, so its layout is fixed.
struct State {
  uint32_t r[32];
  Fpr f[32];
  uint32_t pc;  // next instruction; step runs with pc already past the word it executes
  uint32_t lr, ctr, cr, msr, fpscr;
  uint32_t so, ov, ca;  // XER flags, 0 or 1 each
  uint32_t bc;          // XER byte count (7 bits)
  uint32_t srr0, srr1;
  uint32_t sprg[4];
  uint32_t dar, dsisr, dec, sdr1, ear;
  uint32_t pad0;  // keeps tb on an 8-byte boundary
  uint64_t tb;
  uint32_t hid0, hid1, iabr, pvr;
  uint32_t ibat[8];  // SPR 528-535 in SPR order (IBAT0U, IBAT0L, ...)
  uint32_t dbat[8];  // SPR 536-543
  uint32_t sr[16];
  uint32_t dmiss, dcmp, hash1, hash2, imiss, icmp, rpa;  // SPR 976-982
  uint32_t reserve;                                      // reservation flag set by lwarx
  uint32_t reserve_addr;                                 // recorded, never compared
};

// Byte offsets of the register fields; State is the leading part of Cpu, so they are also
// offsets inside Cpu. Generated code depends on them.
constexpr uint32_t O_R = offsetof(State, r);
constexpr uint32_t O_F = offsetof(State, f);
constexpr uint32_t O_PC = offsetof(State, pc);
constexpr uint32_t O_LR = offsetof(State, lr);
constexpr uint32_t O_CTR = offsetof(State, ctr);
constexpr uint32_t O_CR = offsetof(State, cr);
constexpr uint32_t O_MSR = offsetof(State, msr);
constexpr uint32_t O_FPSCR = offsetof(State, fpscr);
constexpr uint32_t O_SO = offsetof(State, so);
constexpr uint32_t O_OV = offsetof(State, ov);
constexpr uint32_t O_CA = offsetof(State, ca);
constexpr uint32_t O_BC = offsetof(State, bc);
constexpr uint32_t O_SRR0 = offsetof(State, srr0);
constexpr uint32_t O_SRR1 = offsetof(State, srr1);
constexpr uint32_t O_SPRG = offsetof(State, sprg);
constexpr uint32_t O_DAR = offsetof(State, dar);
constexpr uint32_t O_DSISR = offsetof(State, dsisr);
constexpr uint32_t O_DEC = offsetof(State, dec);
constexpr uint32_t O_SDR1 = offsetof(State, sdr1);
constexpr uint32_t O_EAR = offsetof(State, ear);
constexpr uint32_t O_TB = offsetof(State, tb);
constexpr uint32_t O_HID0 = offsetof(State, hid0);
constexpr uint32_t O_HID1 = offsetof(State, hid1);
constexpr uint32_t O_IABR = offsetof(State, iabr);
constexpr uint32_t O_PVR = offsetof(State, pvr);
constexpr uint32_t O_SR = offsetof(State, sr);

static_assert(O_R == 0 && O_F == 128 && O_PC == 384 && O_LR == 388 && O_CTR == 392);
static_assert(O_CR == 396 && O_MSR == 400 && O_FPSCR == 404);
static_assert(O_SO == 408 && O_OV == 412 && O_CA == 416 && O_BC == 420);
static_assert(O_SRR0 == 424 && O_SRR1 == 428 && O_SPRG == 432 && O_DAR == 448 && O_DSISR == 452);
static_assert(O_DEC == 456 && O_SDR1 == 460 && O_EAR == 464 && O_TB == 472);
static_assert(O_HID0 == 480 && O_HID1 == 484 && O_IABR == 488 && O_PVR == 492);
static_assert(offsetof(State, ibat) == 496 && offsetof(State, dbat) == 528 && O_SR == 560);
static_assert(offsetof(State, dmiss) == 624 && offsetof(State, rpa) == 648);
static_assert(offsetof(State, reserve) == 652 && offsetof(State, reserve_addr) == 656);
static_assert(sizeof(State) == 664 && sizeof(Fpr) == 8);

// The context record of compiled code ("struct ctx" of the generated C): same field order
// and types as the C prelude declares.
struct Ctx {
  uint8_t* st;        // the register state
  uint8_t** rp;       // the bus's read page table
  uint8_t** wp;       // the bus's write page table
  const uint8_t* cb;  // the code bitmap
  uint32_t tbf;       // time-base fraction at block entry, plus instructions not yet accounted
  void* cpu;          // the Cpu
  uint64_t (*rd)(Ctx*, uint32_t addr, uint32_t size, uint32_t index, uint32_t pc);
  void (*wr)(Ctx*, uint32_t addr, uint64_t value, uint32_t size, uint32_t index, uint32_t pc);
  uint32_t synced;  // instructions already added to the clock by a slow path
  uint32_t io;      // the block ended after a slow access
  double (*sqrt_fn)(double);
  uint32_t (*fctiw_fn)(double, uint32_t);
  double (*nan_fn)(uint32_t, double, double, double);
  double k[4];    // 0.0, 1.0, 2^31, -2^31 - 1
  uint32_t redo;  // the interpreter runs the next word: the block stopped before it, or
                  // left by a short backward branch (a possible poll loop)
  uint32_t left;  // instructions this call may run: a looping block repeats within it
  // Linking: at its end a block asks next for the code of the block that follows; a non-null
  // answer is run at once in place of a return to the run loop (null: never linked).
  BlockFn (*next)(Ctx*, uint32_t n, uint32_t npc);
  BlockEntry* me;    // the entry of the block running
  uint32_t chained;  // instructions of the linked blocks before it in this call
  uint32_t at;       // its address
  // The direct tier (rec/x64_tier.h): the tier, its table of computed-branch targets, the
  // count a chain that ends on its C side returns, and the C tier's block a chain goes on in.
  void* x64;
  void* x64_targets;
  uint32_t x64_ret;
  BlockFn x64_tail;
  // The host pages of the last read and the last write in a chain (page number 0x10000:
  // none): a loop's accesses to one page wait on no table load. Reads keep the page before
  // too, so that code reading two pages by turns (a table in ROM, data in RAM) hits both.
  uint32_t x64_rpg, x64_wpg;
  uint8_t *x64_rpb, *x64_wpb;
  uint32_t x64_rpg2;
  uint8_t* x64_rpb2;
};

static_assert(offsetof(Ctx, st) == 0 && offsetof(Ctx, cb) == 24 && offsetof(Ctx, tbf) == 32);
static_assert(offsetof(Ctx, cpu) == 40 && offsetof(Ctx, rd) == 48 && offsetof(Ctx, wr) == 56);
static_assert(offsetof(Ctx, synced) == 64 && offsetof(Ctx, io) == 68 && offsetof(Ctx, sqrt_fn) == 72);
static_assert(offsetof(Ctx, nan_fn) == 88 && offsetof(Ctx, k) == 96 && offsetof(Ctx, redo) == 128);
static_assert(offsetof(Ctx, left) == 132 && offsetof(Ctx, next) == 136 && offsetof(Ctx, me) == 144);
static_assert(offsetof(Ctx, chained) == 152 && offsetof(Ctx, at) == 156);
static_assert(offsetof(Ctx, x64_targets) == 168 && offsetof(Ctx, x64_ret) == 176 && offsetof(Ctx, x64_tail) == 184);
static_assert(offsetof(Ctx, x64_rpb2) + 8 - 128 < 128);  // the direct tier reaches them with 8-bit offsets

class Cpu : public State {
 public:
  static constexpr uint32_t kResetPc = 0xFFF00100;
  static constexpr uint32_t kResetMsr = 0x00000040;
  static constexpr uint32_t kResetPvr = 0x00060103;
  static constexpr uint32_t kMessageBudget = 20;
  // MSR bits the run loop and the exception entry use.
  static constexpr uint32_t kMsrEE = 0x8000, kMsrFP = 0x2000, kMsrIP = 0x40;

  Bus* bus = nullptr;
  uint8_t irq_line = 0;                // external interrupt line level, written by the board
  uint8_t dec_pending = 0;             // a decrementer interrupt is pending
  uint8_t check_mode = 0;              // compiled blocks run through NativeCode::check_block
  uint8_t delay_skip = 1;              // countdown delay loops are skipped
  uint8_t poll_skip = 1;               // poll loops are skipped
  uint64_t cycles = 0;                 // one per instruction since reset, plus skipped cycles
  uint64_t compiled_instructions = 0;  // instructions of those run by compiled blocks
  uint32_t tb_divider = 4;             // cycles per time-base tick
  uint32_t tb_fraction = 0;            // cycles since the last tick, below the divider
  uint64_t wake = 0;                   // next cycle at which a device changes by itself (0: none)
  uint32_t message_count = 0;          // unknown instruction / SPR events (20 are printed)
  uint32_t hot_threshold = 8;          // hits after which a block is requested
  NativeCode* native = nullptr;        // the recompiler, not owned
  uint8_t* code_bitmap = nullptr;      // the recompiler's bitmap of compiled 64-byte lines
  BlockEntry* blocks[65536] = {};      // per 64 KB page: null or 16384 entries, one per word
  Ctx ctx{};

  // Poll-loop detector and classifier state; lives as long as the board (reset keeps it).
  uint32_t last_loop_branch = 0;
  uint64_t last_loop_cycles = 0;
  uint64_t last_loop_slow_reads = 0;
  // classify_loop's answers by start, with the loop's end and a hash of the words they were
  // made for: code written over since, or another program after a reset, is classified anew.
  struct LoopVerdict {
    uint32_t branch = 0;
    uint64_t words = 0;
    uint8_t verdict = 0;
  };
  std::unordered_map<uint32_t, LoopVerdict> loop_verdicts;
  // The last loop (branch, start) the detector said can never be skipped: the interpreter does
  // not ask again for each of its turns.
  uint32_t never_loop_branch = 0xFFFFFFFF, never_loop_start = 0xFFFFFFFF;

  Cpu();
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  State& state() { return *this; }
  const State& state() const { return *this; }

  // Zeroes the register state; PC, MSR and PVR take their reset values; clears cycles,
  // tb_fraction, irq_line and dec_pending. Divider, wake, blocks and loop state stay.
  void reset();
  // Runs until cycles >= target, taking interrupts and running compiled blocks.
  void run(uint64_t target);
  // Executes one instruction word at pc - 4 (pc already advanced). No fetch, no cycles.
  void step(uint32_t word);
  // The one exception entry: SRR0/SRR1, MSR masking, vector (with the 0xFFF00000 prefix under IP).
  void exception(uint32_t vector, uint32_t flags, uint32_t return_address);
  // Program exception for an undefined word, with a budgeted message.
  void unknown_instruction(uint32_t word);
  uint32_t read_spr(uint32_t n);
  void write_spr(uint32_t n, uint32_t v);
  // Adds n cycles and moves whole divider periods into the time base and decrementer.
  void add_cycles(uint32_t n) {
    if (tb_fraction + uint64_t(n) < tb_divider) {  // within the current period: no tick
      cycles += n;
      tb_fraction += n;
    } else {
      add_cycles_wide(n);
    }
  }

  uint32_t xer() const { return so << 31 | ov << 30 | ca << 29 | bc; }
  void set_xer(uint32_t v) {
    so = v >> 31 & 1;
    ov = v >> 30 & 1;
    ca = v >> 29 & 1;
    bc = v & 0x7F;
  }

  // Stores of the CPU: the bus write, then the code-bitmap test.
  void write8(uint32_t a, uint8_t v) {
    bus->write8(a, v);
    if (code_bitmap) code_test(code_bitmap, native, a, 1);
  }
  void write16(uint32_t a, uint16_t v) {
    bus->write16(a, v);
    if (code_bitmap) code_test(code_bitmap, native, a, 2);
  }
  void write32(uint32_t a, uint32_t v) {
    bus->write32(a, v);
    if (code_bitmap) code_test(code_bitmap, native, a, 4);
  }
  void write64(uint32_t a, uint64_t v) {
    bus->write64(a, v);
    if (code_bitmap) code_test(code_bitmap, native, a, 8);
  }

  // Waiting-loop skipping, internal to the run loop (public for tests).
  // Countdown addic. rX,rX,-1 / bne -4 at address: returns the turns skipped (0: none).
  uint32_t skip_delay_loop(uint32_t address, uint32_t word, uint64_t target);
  // pc is the loop start, branch the closing backward bc: returns 1 when it can never be skipped.
  int skip_poll_loop(uint32_t branch, uint64_t target);
  // What skip_poll_loop does first for a turn of the loop start..branch ending at cycle now:
  // true when it would only note the turn (noted here the same way), false when it would look
  // further (a second straight turn, or a branch that ends the watch).
  bool note_loop_turn(uint32_t branch, uint32_t start, uint64_t now);
  // 0 never skip, 1 skip freely, 2 skip only at a fixed point.
  uint8_t classify_loop(uint32_t start, uint32_t branch);
  // classify_loop's answer, kept for the loop's words as they are.
  uint8_t loop_verdict(uint32_t start, uint32_t branch);
  // A block whose closing branch makes the loop start..branch, which can never be skipped (a
  // loop around a call or a store): the block stops watching it (loop 0), so its turns go
  // unnoted, as noting them could never lead to a skip. True when it was dropped now.
  bool drop_impure_loop(BlockEntry& e, uint32_t branch, uint32_t start);
  // True when the loop would leave within one turn after turns turns' worth of time passed.
  bool probe_loop(uint32_t start, uint32_t branch, uint64_t turns);
  // True when one more turn changes nothing.
  bool at_fixed_point(uint32_t start, uint32_t branch);

 private:
  uint32_t fetch(uint32_t a) {
    const uint8_t* p = bus->read_pages[a >> 16];
    if (p && (a & 0xFFFF) <= 0xFFFC) return Bus::load32(p + (a & 0xFFFF));
    return bus->read32(a);
  }
  void tick() {
    ++cycles;
    if (++tb_fraction >= tb_divider) {
      tb_fraction = 0;
      ++tb;
      if (dec-- == 0) dec_pending = 1;
    }
  }
  void add_cycles_wide(uint64_t n);
  // Moves the time base, decrementer and tb_fraction on by n cycles; the clock is the caller's.
  void advance_time(uint64_t n);
  void run_with_blocks(uint64_t target);
  void run_interpreter(uint64_t target);
  template <bool kBlocks>
  void run_threaded(uint64_t target);
  // Runs a chain of native blocks from entry e; returns with the clock brought up to date.
  void run_chain(BlockEntry* e, uint64_t left, uint64_t target, bool& redo);
  // The entry of the block at pc (null where no page of the table is).
  BlockEntry* entry_at(uint32_t a) const {
    BlockEntry* arr = blocks[a >> 16];
    return arr ? &arr[(a & 0xFFFF) >> 2] : nullptr;
  }
  // Ctx::next of compiled code: the code of the block at npc after the one that ran n, when the
  // chain may go on there as the run loop's chain would (then counted as its call).
  static BlockFn link_next(Ctx* c, uint32_t n, uint32_t npc);
  uint32_t links_left_ = 0;  // linked blocks one call of a block may still run
  void run_checked(BlockEntry* e, uint64_t left, uint64_t target, bool& redo);
  // The instructions a call of the block may run with left before the next event.
  static uint32_t call_budget(const BlockEntry& e, uint64_t left, bool watched) {
    if (watched && e.loop == 2) return e.len;
    return left < (1u << 30) ? uint32_t(left) : 1u << 30;
  }
  void message(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

// Keeps the Cpu's register state at offset 0 so that the O_ offsets address it inside Cpu.
static_assert(std::is_base_of_v<State, Cpu>);

}  // namespace ppc
