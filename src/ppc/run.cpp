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
  k31Table, k31Cmp, k31Cmpl, k31And, k31Or, k31Xor, k31Add, k31Subf, k31Lwzx, k31Stwx, k31Mfspr, k31Mtspr,
  k31Time, k31Count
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

  void* targets[64];
  for (auto& p : targets) p = &&op_table;
  targets[10] = &&op_cmpli;
  targets[11] = &&op_cmpi;
  targets[13] = &&op_addic_rc;
  targets[14] = &&op_addi;
  targets[15] = &&op_addis;
  targets[16] = &&op_bc;
  targets[18] = &&op_b;
  targets[19] = &&op_19;
  targets[21] = &&op_rlwinm;
  targets[24] = &&op_ori;
  targets[31] = &&op_31;
  targets[32] = &&op_lwz;
  targets[33] = &&op_lwzu;
  targets[34] = &&op_lbz;
  targets[35] = &&op_lbzu;
  targets[36] = &&op_stw;
  targets[37] = &&op_stwu;
  targets[38] = &&op_stb;
  targets[39] = &&op_stbu;
  targets[40] = &&op_lhz;
  targets[44] = &&op_sth;
  targets[48] = &&op_lfs;
  targets[50] = &&op_lfd;
  targets[52] = &&op_stfs;
  targets[54] = &&op_stfd;
  targets[59] = &&op_59;
  targets[63] = &&op_63;
  void* const t31[k31Count] = {&&op_31_table, &&op_cmp,   &&op_cmpl,  &&op_and,   &&op_or,
                               &&op_xor,      &&op_add,   &&op_subf,  &&op_lwzx,  &&op_stwx,
                               &&op_mfspr,    &&op_mtspr, &&op_31_time};
  void* const t59[k59Count] = {&&op_59_table, &&op_fdivs,  &&op_fsubs, &&op_fadds,
                               &&op_fmuls,    &&op_fmsubs, &&op_fmadds};

#define PPC_FETCH()                                                        \
  do {                                                                     \
    if (uint64_t(ia) - fetch_base <= 0xFFFC) {                             \
      w = Bus::load32(fetch_ptr + (ia - uint32_t(fetch_base)));            \
    } else {                                                               \
      fetch_ptr = rp[ia >> 16];                                            \
      fetch_base = fetch_ptr ? (ia & 0xFFFF0000) : uint64_t(1) << 40;      \
      pc = ia;                                                             \
      cycles = cyc;                                                        \
      w = bus->read32(ia);                                                 \
    }                                                                      \
    goto* targets[w >> 26];                                                \
  } while (0)
#define PPC_INTERRUPT_CHECK() \
  if ((msr & kMsrEE) && (dec_pending | irq_line)) goto interrupt
// After a register-only instruction: nothing but the slice end can stop the next one.
#define PPC_NEXT()                     \
  do {                                 \
    ia += 4;                           \
    if (++cyc >= stop) goto slice_end; \
    PPC_FETCH();                       \
  } while (0)
// Before an instruction that leaves the loop's registers: what outside code may read.
#define PPC_HAND_OUT() \
  do {                 \
    pc = ia + 4;       \
    cycles = cyc;      \
  } while (0)
// After a memory access, which may have changed the interrupt line.
#define PPC_NEXT_CHECKED()             \
  do {                                 \
    ia += 4;                           \
    if (++cyc >= stop) goto slice_end; \
    PPC_INTERRUPT_CHECK();             \
    PPC_FETCH();                       \
  } while (0)
// After a branch: ia holds the new address, which may start a block.
// A block start (kBlocks): words without an installed block, and those still counting up to
// the hot threshold, go on being interpreted from here; the rest is block_slow's.
#define PPC_BLOCK_START()                                                  \
  do {                                                                     \
    if (cyc >= stop) {                                                     \
      pending_entry = true;                                                \
      goto slice_end;                                                      \
    }                                                                      \
    if (BlockEntry* arr = blocks[ia >> 16]) {                              \
      entry = &arr[(ia & 0xFFFF) >> 2];                                    \
      uint8_t st = entry->state;                                           \
      if (st == BlockEntry::None ? ++entry->hits >= hot_threshold          \
                                 : st != BlockEntry::Queued || entry->fn)  \
        goto block_slow;                                                   \
    }                                                                      \
    PPC_FETCH();                                                           \
  } while (0)
// After a branch: ia holds the new address, which may start a block. Each branch keeps its
// own copy of the block test and dispatch.
#define PPC_BRANCHED()                 \
  do {                                 \
    ++cyc;                             \
    if (kBlocks) PPC_BLOCK_START();    \
    if (cyc >= stop) goto slice_end;   \
    PPC_FETCH();                       \
  } while (0)
// After a table handler, which may have branched, raised an exception, changed the MSR or
// the interrupt line (or is a branch of opcode 17 or 19).
#define PPC_AFTER_TABLE()                                                      \
  do {                                                                         \
    ++cyc;                                                                     \
    bool moved = pc != ia + 4;                                                 \
    ia = pc;                                                                   \
    if (kBlocks && (moved || op == 17 || op == 19)) {                          \
      if (cyc >= stop) {                                                       \
        pending_entry = true;                                                  \
        goto slice_end;                                                        \
      }                                                                        \
      PPC_INTERRUPT_CHECK();                                                   \
      goto block_entry;                                                        \
    }                                                                          \
    if (cyc >= stop) goto slice_end;                                           \
    PPC_INTERRUPT_CHECK();                                                     \
    PPC_FETCH();                                                               \
  } while (0)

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

op_cmpli:
  interp::hot::cmpli(*this, w);
  PPC_NEXT();
op_cmpi:
  interp::hot::cmpi(*this, w);
  PPC_NEXT();
op_addic_rc:
  if (delay_skip) {
    hand_out();
    uint32_t skipped = skip_delay_loop(ia, w, target);
    take_back();
    if (skipped) goto slice_end;  // the clock moved on; the addic. runs again at ia
  }
  t.primary[13](*this, w);
  PPC_NEXT();
op_addi:
  interp::hot::addi(*this, w);
  PPC_NEXT();
op_addis:
  interp::hot::addis(*this, w);
  PPC_NEXT();
op_bc: {
  uint32_t next = interp::hot::bc_next(*this, w, ia);
  // A short backward bc may close a poll loop: the clock and time first, then the detector.
  if (next < ia && ia - next <= 32 && poll_skip && (ia != never_loop_branch || next != never_loop_start)) {
    uint32_t branch = ia;
    ia = next;
    ++cyc;
    hand_out();
    if (skip_poll_loop(branch, target) == 1) {
      never_loop_branch = branch;
      never_loop_start = next;
    }
    take_back();
    pending_entry = kBlocks;
    goto slice_end;
  }
  ia = next;
  PPC_BRANCHED();
}
op_b:
  ia = interp::hot::b_next(*this, w, ia);
  PPC_BRANCHED();
op_19:
  switch (w >> 1 & 0x3FF) {
    case 16: ia = interp::hot::bclr_next(*this, w, ia); PPC_BRANCHED();
    case 528: ia = interp::hot::bcctr_next(*this, w, ia); PPC_BRANCHED();
    default: goto op_table;
  }
op_rlwinm:
  interp::hot::rlwinm(*this, w);
  PPC_NEXT();
op_ori:
  interp::hot::ori(*this, w);
  PPC_NEXT();
op_31:
  goto* t31[kHot31[w >> 1 & 0x3FF]];
op_cmp:
  interp::hot::cmp(*this, w);
  PPC_NEXT();
op_cmpl:
  interp::hot::cmpl(*this, w);
  PPC_NEXT();
op_and:
  interp::hot::and_(*this, w);
  PPC_NEXT();
op_or:
  interp::hot::or_(*this, w);
  PPC_NEXT();
op_xor:
  interp::hot::xor_(*this, w);
  PPC_NEXT();
op_add:
  interp::hot::add(*this, w);
  PPC_NEXT();
op_subf:
  interp::hot::subf(*this, w);
  PPC_NEXT();
op_lwzx:
  PPC_HAND_OUT();
  interp::hot::lwzx(*this, w);
  PPC_NEXT_CHECKED();
op_stwx:
  PPC_HAND_OUT();
  interp::hot::stwx(*this, w);
  PPC_NEXT_CHECKED();
// mflr, mfctr, mtlr and mtctr stay in registers; other SPRs may be the time base or the
// decrementer.
op_mfspr:
  switch (spr_field(w)) {
    case 8: r[w >> 21 & 31] = lr; PPC_NEXT();
    case 9: r[w >> 21 & 31] = ctr; PPC_NEXT();
    default: goto op_31_time;
  }
op_mtspr:
  switch (spr_field(w)) {
    case 8: lr = r[w >> 21 & 31]; PPC_NEXT();
    case 9: ctr = r[w >> 21 & 31]; PPC_NEXT();
    default: goto op_31_time;
  }
op_31_time:
  op = 31;
  PPC_HAND_OUT();
  sync_time();
  t.op31[w >> 1 & 0x3FF](*this, w);
  stop = slice_stop();  // the decrementer may have been written
  PPC_AFTER_TABLE();
op_31_table:
  op = 31;
  PPC_HAND_OUT();
  t.op31[w >> 1 & 0x3FF](*this, w);
  PPC_AFTER_TABLE();
op_lwz:
  PPC_HAND_OUT();
  interp::hot::lwz(*this, w);
  PPC_NEXT_CHECKED();
op_lwzu:
  PPC_HAND_OUT();
  interp::hot::lwzu(*this, w);
  PPC_NEXT_CHECKED();
op_lbz:
  PPC_HAND_OUT();
  interp::hot::lbz(*this, w);
  PPC_NEXT_CHECKED();
op_lbzu:
  PPC_HAND_OUT();
  interp::hot::lbzu(*this, w);
  PPC_NEXT_CHECKED();
op_lhz:
  PPC_HAND_OUT();
  interp::hot::lhz(*this, w);
  PPC_NEXT_CHECKED();
op_stw:
  PPC_HAND_OUT();
  interp::hot::stw(*this, w);
  PPC_NEXT_CHECKED();
op_stwu:
  PPC_HAND_OUT();
  interp::hot::stwu(*this, w);
  PPC_NEXT_CHECKED();
op_stb:
  PPC_HAND_OUT();
  interp::hot::stb(*this, w);
  PPC_NEXT_CHECKED();
op_stbu:
  PPC_HAND_OUT();
  interp::hot::stbu(*this, w);
  PPC_NEXT_CHECKED();
op_sth:
  PPC_HAND_OUT();
  interp::hot::sth(*this, w);
  PPC_NEXT_CHECKED();
// The floating-point words without MSR[FP] go through the table, which raises the exception.
op_lfs:
  if (!(msr & kMsrFP)) goto op_table;
  PPC_HAND_OUT();
  interp::hot::lfs(*this, w);
  PPC_NEXT_CHECKED();
op_lfd:
  if (!(msr & kMsrFP)) goto op_table;
  PPC_HAND_OUT();
  interp::hot::lfd(*this, w);
  PPC_NEXT_CHECKED();
op_stfs:
  if (!(msr & kMsrFP)) goto op_table;
  PPC_HAND_OUT();
  interp::hot::stfs(*this, w);
  PPC_NEXT_CHECKED();
op_stfd:
  if (!(msr & kMsrFP)) goto op_table;
  PPC_HAND_OUT();
  interp::hot::stfd(*this, w);
  PPC_NEXT_CHECKED();
op_59:
  if (!(msr & kMsrFP)) goto op_table;
  goto* t59[kHot59[w >> 1 & 31]];
op_fdivs:
  interp::hot::fdivs(*this, w);
  PPC_NEXT();
op_fsubs:
  interp::hot::fsubs(*this, w);
  PPC_NEXT();
op_fadds:
  interp::hot::fadds(*this, w);
  PPC_NEXT();
op_fmuls:
  interp::hot::fmuls(*this, w);
  PPC_NEXT();
op_fmsubs:
  interp::hot::fmsubs(*this, w);
  PPC_NEXT();
op_fmadds:
  interp::hot::fmadds(*this, w);
  PPC_NEXT();
op_59_table:
  op = 59;
  PPC_HAND_OUT();
  t.op59[w >> 1 & 31](*this, w);
  PPC_AFTER_TABLE();
op_63:
  if (!(msr & kMsrFP)) goto op_table;
  op = 63;
  PPC_HAND_OUT();
  t.op63[w >> 1 & 0x3FF](*this, w);
  PPC_AFTER_TABLE();
op_table:
  op = w >> 26;
  PPC_HAND_OUT();
  t.primary[op](*this, w);
  PPC_AFTER_TABLE();
#undef PPC_AFTER_TABLE
#undef PPC_BRANCHED
#undef PPC_NEXT_CHECKED
#undef PPC_HAND_OUT
#undef PPC_NEXT
#undef PPC_INTERRUPT_CHECK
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
