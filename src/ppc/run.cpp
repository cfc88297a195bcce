// The run loop: one cycle per instruction, time base and decrementer, interrupts, and the
// entry, hit counting and chaining of compiled blocks.
#include <array>

#include "ppc/hot_ops.h"

namespace ppc {

void Cpu::run(uint64_t target) {
  if (native) {
    native->install_ready();
    ctx.st = reinterpret_cast<uint8_t*>(static_cast<State*>(this));
    ctx.rp = bus->read_pages;
    ctx.wp = bus->write_pages;
    ctx.cb = code_bitmap;
    ctx.cpu = this;
    // Check mode compares one block at a time with the interpreter: no linking.
    ctx.next = check_mode ? nullptr : &Cpu::link_next;
    run_with_blocks(target);
  } else {
    run_interpreter(target);
  }
}

namespace {

// The group-31 and group-19 words the loop runs itself, by extended opcode (OE forms of add
// and subf included); everything else goes through the table.
enum Hot31 : uint8_t {
  k31Table,
  k31Cmp,
  k31Cmpl,
  k31And,
  k31Or,
  k31Xor,
  k31Add,
  k31Subf,
  k31Lwzx,
  k31Stwx,
  k31Mfspr,
  k31Mtspr,
  k31Time,
  k31Count
};
constexpr std::array<uint8_t, 1024> kHot31 = [] {
  std::array<uint8_t, 1024> m{};
  m[0] = k31Cmp;
  m[32] = k31Cmpl;
  m[28] = k31And;
  m[444] = k31Or;
  m[316] = k31Xor;
  m[266] = m[266 | 512] = k31Add;
  m[40] = m[40 | 512] = k31Subf;
  m[23] = k31Lwzx;
  m[151] = k31Stwx;
  m[339] = k31Mfspr;
  m[467] = k31Mtspr;
  m[371] = k31Time;
  return m;
}();
enum Hot59 : uint8_t { k59Table, k59Div, k59Sub, k59Add, k59Mul, k59Msub, k59Madd, k59Count };
constexpr std::array<uint8_t, 32> kHot59 = [] {
  std::array<uint8_t, 32> m{};
  m[18] = k59Div;
  m[20] = k59Sub;
  m[21] = k59Add;
  m[25] = k59Mul;
  m[28] = k59Msub;
  m[29] = k59Madd;
  return m;
}();

inline uint32_t spr_field(uint32_t w) { return (w >> 16 & 31) | (w >> 11 & 31) << 5; }

}  // namespace

#include "ppc/run_loop_macros.inc"

// The interpreter, threaded: each frequent instruction has its own copy of the fetch and
// dispatch, which the host's branch prediction follows far better than one shared indirect
// jump. With kBlocks the recompiler's table is looked at only where a block can start (after a
// branch, an interrupt, a compiled chain, or a word that had to be interpreted), so a stretch of
// straight-line code pays nothing for the recompiler.
//
// The loop keeps the instruction address (ia) and the clock (cyc) in locals. pc and cycles are
// written only where something else can look at them: before a table handler, a memory access
// (a device may read both), an exception and on return. The time base, decrementer and
// tb_fraction are exact as of cycle tcyc and are brought up to date lazily, only where they are
// read: the SPR instructions, the loop skippers, compiled blocks and the return. A slice runs to
// the target or to the tick on which the decrementer passes zero, whichever is first, so the
// decrementer interrupt is taken on the same instruction as with a tick per divider period.
// Interrupts are looked at where their conditions can change: after a slice end, a table
// handler or a memory access; a register-only instruction cannot raise one.
template <bool kBlocks>
void Cpu::run_threaded(uint64_t target) {
  // The page tables do not change while the processor runs, so the last instruction page's
  // pointer stays valid for the whole run; fetch_base is its guest address.
  uint8_t* const* rp = bus->read_pages;
  uint64_t fetch_base = uint64_t(1) << 40;  // no page yet: never within reach of a PC
  const uint8_t* fetch_ptr = nullptr;
  const interp::Tables& t = interp::g_tables;
  uint64_t cyc = cycles, tcyc = cyc, stop = 0;
  uint32_t ia = pc, w = 0, op = 0;
  BlockEntry* entry = nullptr;  // the block start block_slow looks at (kBlocks only)
  // The PC reached at the next slice end is a block start (kBlocks only).
  bool pending_entry = kBlocks;

  auto sync_time = [&] {
    if (cyc != tcyc) advance_time(cyc - tcyc);
    tcyc = cyc;
  };
  // The slice end: the target, or the tick that sets dec_pending.
  auto slice_stop = [&] {
    uint64_t need = (uint64_t(dec) + 1) * tb_divider;
    uint64_t at = tcyc + (need > tb_fraction ? need - tb_fraction : 1);
    return at < target ? at : target;
  };
  // Hands pc, cycles and an exact time to code outside the loop, and takes them back.
  auto hand_out = [&] {
    pc = ia;
    cycles = cyc;
    sync_time();
  };
  auto take_back = [&] {
    ia = pc;
    cyc = tcyc = cycles;
  };

#include "ppc/run_targets.inc"

  stop = cyc;  // the first word starts with a slice end: the target test and interrupts

slice_end:
  sync_time();
  if (cyc >= target) {
    pc = ia;
    cycles = cyc;
    return;
  }
  stop = slice_stop();
  PPC_INTERRUPT_CHECK();
  if (kBlocks && pending_entry) {
    pending_entry = false;
    goto block_entry;
  }
  PPC_FETCH();

// Reached only where no interrupt can be waiting: after a branch, or after the interrupt test.
block_entry:
  if constexpr (kBlocks) PPC_BLOCK_START();
block_slow:
  if constexpr (kBlocks) {
    BlockEntry* e = entry;
    if (e->fn) {
      hand_out();
      uint64_t left = target - cyc;
      if (msr & kMsrEE) {
        uint64_t to_dec = (uint64_t(dec) + 1) * tb_divider - tb_fraction;
        if (to_dec < left) left = to_dec;
      }
      if (left >= e->len) {
        bool redo = false;
        if (check_mode) run_checked(e, left, target, redo);
        else run_chain(e, left, target, redo);
        take_back();
        if (cyc >= target) return;  // pc, cycles and the time are up to date
        stop = slice_stop();
        PPC_INTERRUPT_CHECK();
        if (!redo) goto block_entry;
        // The block stopped before a word it does not run: that word is interpreted alone,
        // and the one after it is a block start again.
        pending_entry = true;
        stop = cyc + 1;
      }
    } else if (e->state == BlockEntry::Never) {
      pending_entry = true;
      stop = cyc + 1;
    } else if (e->state == BlockEntry::None) {  // its hits reached the threshold
      pc = ia;
      native->request(ia, *e);
    }
    PPC_FETCH();
  }

interrupt:
  pc = ia;
  cycles = cyc;
  if (dec_pending) {
    dec_pending = 0;
    exception(0x900, 0, pc);
  } else {
    exception(0x500, 0, pc);
  }
  ia = pc;
  if (kBlocks) {
    pending_entry = false;
    goto block_entry;
  }
  PPC_FETCH();

#include "ppc/run_ops_integer.inc"
#include "ppc/run_ops_branch.inc"
#include "ppc/run_ops_load_store.inc"
#include "ppc/run_ops_float.inc"
op_table:
  op = w >> 26;
  PPC_HAND_OUT();
  t.primary[op](*this, w);
  PPC_AFTER_TABLE();
}

#include "ppc/run_loop_undef.inc"

void Cpu::run_interpreter(uint64_t target) { run_threaded<false>(target); }
void Cpu::run_with_blocks(uint64_t target) { run_threaded<true>(target); }

// What run_chain does between two blocks, for the block that just ended at npc: the chain goes
// on in compiled code, through the block table's entry at npc, when run_chain would go on there.
BlockFn Cpu::link_next(Ctx* c, uint32_t n, uint32_t npc) {
  Cpu& cpu = *static_cast<Cpu*>(c->cpu);
  BlockEntry* e = c->me;
  if (n == 0 || c->io || c->redo || n >= c->left || !cpu.links_left_) return nullptr;
  const uint32_t start = c->at;
  if (n >= e->len && e->loop && cpu.poll_skip) {
    // The poll-loop check: a turn that the skipper would only note (one that did not follow a
    // straight turn before it, such as a loop around a call) is noted here and the chain goes
    // on; the rest is the run loop's.
    uint32_t last = start + 4 * e->len - 4;
    if (npc < last && last - npc <= 32 && !cpu.drop_impure_loop(*e, last, npc) &&
        !cpu.note_loop_turn(last, npc, cpu.cycles + uint32_t(n - c->synced)))
      return nullptr;
  }
  BlockEntry* next = cpu.entry_at(npc);
  const uint32_t left = c->left - n;
  if (!next || !next->fn || left < next->len || (next->loop == 2 && cpu.poll_skip)) return nullptr;
  c->left = left;
  c->synced -= n;
  c->tbf += n;
  c->chained += n;
  c->me = next;
  c->at = npc;
  --cpu.links_left_;
  ++next->hits;
  return next->fn;
}

void Cpu::run_chain(BlockEntry* e, uint64_t left, uint64_t target, bool& redo) {
  uint32_t u = 0;  // instructions run in blocks but not yet added to the clock
  for (;;) {
    ctx.io = 0;
    ctx.redo = 0;
    ctx.left = call_budget(*e, left, poll_skip);
    ctx.synced = 0u - u;
    ctx.tbf = tb_fraction + u;
    ctx.me = e;
    ctx.at = pc;
    ctx.chained = 0;
    links_left_ = 256;
    ++e->hits;  // calls of the installed block: the recompiler's measure of its heat
    uint32_t last = e->fn(&ctx);
    // The call may have gone on through linked blocks: the last of them is the one that ended.
    e = ctx.me;
    const uint32_t start = ctx.at, n = last + ctx.chained;
    u = last - ctx.synced;
    compiled_instructions += n;
    // A block that ran nothing would be entered again at the same PC for ever: the
    // interpreter takes that word instead.
    if (last == 0) {
      redo = true;
      break;
    }
    if (ctx.io) break;
    if (ctx.redo) {
      redo = true;
      break;
    }
    // Short of the budget without a stop: a taken side exit or a finished loop, so the
    // chain goes on at the new PC.
    if (last >= e->len && e->loop && poll_skip) {
      uint32_t end = start + 4 * e->len - 4;
      if (pc < end && end - pc <= 32) {
        // The clock is brought up to date once, before the poll-loop check looks at it.
        add_cycles(u);
        u = 0;
        if (skip_poll_loop(end, target) == 1) e->loop = 0;
        break;
      }
    }
    // A count at or beyond the budget ends the chain: wrapped, the budget would never run out.
    if (n >= left) break;
    left -= n;
    BlockEntry* next = entry_at(pc);
    if (!next || !next->fn || left < next->len) break;
    e = next;
  }
  add_cycles(u);
}

void Cpu::run_checked(BlockEntry* e, uint64_t left, uint64_t target, bool& redo) {
  uint32_t start = pc;
  ctx.tbf = tb_fraction;
  ctx.synced = 0;
  ctx.io = 0;
  ctx.left = call_budget(*e, left, poll_skip);
  ++e->hits;
  uint32_t n = native->check_block(*this, *e, pc);
  add_cycles(n - ctx.synced);
  compiled_instructions += n;
  if (n == 0) {
    redo = true;
    return;
  }
  if (ctx.io) return;
  if (n < e->len) {
    redo = true;
    return;
  }
  uint32_t last = start + 4 * e->len - 4;
  if (e->loop && poll_skip && pc < last && last - pc <= 32) skip_poll_loop(last, target);
}

}  // namespace ppc
