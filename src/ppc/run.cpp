// The run loop: one cycle per instruction, time base and decrementer, interrupts, and the
// entry, hit counting and chaining of compiled blocks.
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

// The interpreter, threaded: each frequent instruction has its own copy of the fetch and
// dispatch, which the host's branch prediction follows far better than one shared indirect
// jump. With kBlocks the recompiler's table is looked at only where a block can start (after a
// branch, an interrupt, a compiled chain, or a word that had to be interpreted), so a stretch of
// straight-line code pays nothing for the recompiler.
template <bool kBlocks>
void Cpu::run_threaded(uint64_t target) {
  // The page tables do not change while the processor runs, so the last instruction page's
  // pointer stays valid for the whole run; fetch_base is its guest address.
  uint8_t* const* rp = bus->read_pages;
  uint64_t fetch_base = uint64_t(1) << 40;  // no page yet: never within reach of a PC
  const uint8_t* fetch_ptr = nullptr;
  const interp::Tables& t = interp::g_tables;
  // The time base is kept as the cycle of its next tick; instructions run without further
  // checks up to the next tick or the target, whichever is first.
  uint64_t cyc = cycles;
  auto to_next_tick = [&] { return tb_fraction < tb_divider ? tb_divider - tb_fraction : 1u; };
  uint64_t next_tick = cyc + to_next_tick();
  uint64_t stop = 0;
  auto sync = [&] { tb_fraction = tb_divider - uint32_t(next_tick - cyc); };
  auto resync = [&] {
    cyc = cycles;
    next_tick = cyc + to_next_tick();
  };
  uint32_t at = 0, w = 0, op = 0;
  // The PC reached at the next slice end is a block start (kBlocks only).
  bool pending_entry = kBlocks;

  void* targets[64];
  for (auto& p : targets) p = &&op_table;
  targets[10] = &&op_cmpli;
  targets[11] = &&op_cmpi;
  targets[13] = &&op_addic_rc;
  targets[14] = &&op_addi;
  targets[15] = &&op_addis;
  targets[16] = &&op_bc;
  targets[18] = &&op_b;
  targets[21] = &&op_rlwinm;
  targets[24] = &&op_ori;
  targets[31] = &&op_31;
  targets[32] = &&op_lwz;
  targets[36] = &&op_stw;
  targets[48] = &&op_lfs;
  targets[50] = &&op_lfd;
  targets[52] = &&op_stfs;
  targets[54] = &&op_stfd;
  targets[59] = &&op_59;
  targets[63] = &&op_63;

#define PPC_FETCH()                                                        \
  do {                                                                     \
    at = pc;                                                               \
    if (uint64_t(at) - fetch_base <= 0xFFFC) {                             \
      w = Bus::load32(fetch_ptr + (at - uint32_t(fetch_base)));            \
    } else {                                                               \
      fetch_ptr = rp[at >> 16];                                            \
      fetch_base = fetch_ptr ? (at & 0xFFFF0000) : uint64_t(1) << 40;      \
      w = bus->read32(at);                                                 \
    }                                                                      \
    op = w >> 26;                                                          \
    goto* targets[op];                                                     \
  } while (0)
#define PPC_DISPATCH()                                                     \
  do {                                                                     \
    if (cyc >= stop) goto slice_end;                                       \
    if ((msr & kMsrEE) && (dec_pending | irq_line)) goto interrupt;       \
    PPC_FETCH();                                                           \
  } while (0)
#define PPC_NEXT()    \
  do {                \
    cycles = ++cyc;   \
    PPC_DISPATCH();   \
  } while (0)
// After a branch: the new PC may start a block.
#define PPC_ENTRY()                \
  do {                             \
    if (kBlocks) goto block_entry; \
    PPC_DISPATCH();                \
  } while (0)
// After an instruction that may have raised an exception (or is a branch of opcode 17 or 19).
#define PPC_NEXT_MAYBE_ENTRY()                                                    \
  do {                                                                            \
    cycles = ++cyc;                                                               \
    if (kBlocks && (pc != at + 4 || op == 17 || op == 19)) goto block_entry;      \
    PPC_DISPATCH();                                                               \
  } while (0)

slice_end:
  if (cyc == next_tick) {
    next_tick += tb_divider;
    ++tb;
    if (dec-- == 0) dec_pending = 1;
  }
  if (cyc >= target) {
    sync();
    return;
  }
  stop = next_tick < target ? next_tick : target;
  if (kBlocks && pending_entry) {
    pending_entry = false;
    goto block_entry;
  }
  PPC_DISPATCH();

block_entry:
  if constexpr (kBlocks) {
    if (cyc >= stop) {
      pending_entry = true;
      goto slice_end;
    }
    if ((msr & kMsrEE) && (dec_pending | irq_line)) goto interrupt;
    at = pc;
    if (BlockEntry* arr = blocks[at >> 16]) {
      BlockEntry* e = &arr[(at & 0xFFFF) >> 2];
      if (e->fn) {
        sync();
        uint64_t left = target - cyc;
        if (msr & kMsrEE) {
          uint64_t to_dec = (uint64_t(dec) + 1) * tb_divider - tb_fraction;
          if (to_dec < left) left = to_dec;
        }
        if (left >= e->len) {
          bool redo = false;
          if (check_mode) run_checked(e, left, target, redo);
          else run_chain(e, left, target, redo);
          resync();
          if (cyc >= target) return;  // the clock is up to date
          stop = next_tick < target ? next_tick : target;
          if (!redo) goto block_entry;
          // The block stopped before a word it does not run: that word is interpreted alone,
          // and the one after it is a block start again.
          pending_entry = true;
          stop = cyc + 1;
          PPC_DISPATCH();
        }
      } else if (e->state == BlockEntry::Never) {
        pending_entry = true;
        stop = cyc + 1;
      } else if (e->state == BlockEntry::None && ++e->hits >= hot_threshold) {
        native->request(at, *e);
      }
    }
    PPC_FETCH();
  }

interrupt:
  if (dec_pending) {
    dec_pending = 0;
    exception(0x900, 0, pc);
  } else {
    exception(0x500, 0, pc);
  }
  if (kBlocks) {
    pending_entry = false;
    goto block_entry;
  }
  at = pc;
  w = bus->read32(at);
  fetch_base = uint64_t(1) << 40;
  op = w >> 26;
  goto* targets[op];

op_cmpli:
  pc = at + 4;
  interp::hot::cmpli(*this, w);
  PPC_NEXT();
op_cmpi:
  pc = at + 4;
  interp::hot::cmpi(*this, w);
  PPC_NEXT();
op_addic_rc:
  if (delay_skip) {
    sync();
    bool skipped = skip_delay_loop(at, w, target);
    resync();
    if (skipped) goto slice_end;
  }
  pc = at + 4;
  t.primary[13](*this, w);
  PPC_NEXT();
op_addi:
  pc = at + 4;
  interp::hot::addi(*this, w);
  PPC_NEXT();
op_addis:
  pc = at + 4;
  interp::hot::addis(*this, w);
  PPC_NEXT();
op_bc:
  pc = at + 4;
  interp::hot::bc(*this, w);
  cycles = ++cyc;
  // A short backward bc may close a poll loop: the tick first, then the detector.
  if (pc < at && at - pc <= 32 && poll_skip && (at != never_loop_branch || pc != never_loop_start)) {
    if (cyc == next_tick) {
      next_tick += tb_divider;
      ++tb;
      if (dec-- == 0) dec_pending = 1;
    }
    sync();
    if (skip_poll_loop(at, target) == 1) {
      never_loop_branch = at;
      never_loop_start = pc;
    }
    resync();
    pending_entry = kBlocks;
    goto slice_end;
  }
  PPC_ENTRY();
op_b:
  pc = at + 4;
  interp::hot::b(*this, w);
  cycles = ++cyc;
  PPC_ENTRY();
op_rlwinm:
  pc = at + 4;
  interp::hot::rlwinm(*this, w);
  PPC_NEXT();
op_ori:
  pc = at + 4;
  interp::hot::ori(*this, w);
  PPC_NEXT();
op_31:
  pc = at + 4;
  switch (w >> 1 & 0x3FF) {
    case 0: interp::hot::cmp(*this, w); break;
    case 28: interp::hot::and_(*this, w); break;
    case 32: interp::hot::cmpl(*this, w); break;
    case 40: interp::hot::subf(*this, w); break;
    case 266: interp::hot::add(*this, w); break;
    case 316: interp::hot::xor_(*this, w); break;
    case 444: interp::hot::or_(*this, w); break;
    default:
      t.op31[w >> 1 & 0x3FF](*this, w);
      PPC_NEXT_MAYBE_ENTRY();
  }
  PPC_NEXT();
op_lfs:
  pc = at + 4;
  interp::hot::lfs(*this, w);
  PPC_NEXT_MAYBE_ENTRY();
op_lfd:
  pc = at + 4;
  interp::hot::lfd(*this, w);
  PPC_NEXT_MAYBE_ENTRY();
op_stfs:
  pc = at + 4;
  interp::hot::stfs(*this, w);
  PPC_NEXT_MAYBE_ENTRY();
op_stfd:
  pc = at + 4;
  interp::hot::stfd(*this, w);
  PPC_NEXT_MAYBE_ENTRY();
op_lwz:
  pc = at + 4;
  interp::hot::lwz(*this, w);
  PPC_NEXT();
op_stw:
  pc = at + 4;
  interp::hot::stw(*this, w);
  PPC_NEXT();
op_59:
  pc = at + 4;
  if (msr & kMsrFP) t.op59[w >> 1 & 31](*this, w);
  else exception(0x800, 0, at);
  PPC_NEXT_MAYBE_ENTRY();
op_63:
  pc = at + 4;
  if (msr & kMsrFP) t.op63[w >> 1 & 0x3FF](*this, w);
  else exception(0x800, 0, at);
  PPC_NEXT_MAYBE_ENTRY();
op_table:
  pc = at + 4;
  t.primary[op](*this, w);
  PPC_NEXT_MAYBE_ENTRY();
#undef PPC_NEXT_MAYBE_ENTRY
#undef PPC_ENTRY
#undef PPC_NEXT
#undef PPC_DISPATCH
#undef PPC_FETCH
}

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
    uint32_t last = start + 4 * e->len - 4;
    if (npc < last && last - npc <= 32) return nullptr;  // the poll-loop check: the run loop's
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
