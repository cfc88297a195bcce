// The direct tier's code space, shared routines, C side of the chains (exits, returns, slow
// memory accesses) and the links between blocks.
#include "rec/x64_tier.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "plat/exec_memory.h"
#include "ppc/hot_ops.h"
#include "rec/emit.h"
#include "rec/x64_block.h"

namespace rec {

using namespace x64;

namespace {

constexpr size_t kReserve = size_t(1) << 30;

ppc::Cpu& cpu_of(ppc::Ctx* c) { return *static_cast<ppc::Cpu*>(c->cpu); }
X64Tier& tier_of(ppc::Ctx* c) { return *static_cast<X64Tier*>(c->x64); }
ppc::State& state_of(ppc::Ctx* c) { return *reinterpret_cast<ppc::State*>(c->st); }
ppc::BlockEntry* entry_at(ppc::Cpu& cpu, uint32_t a) {
  ppc::BlockEntry* arr = cpu.blocks[a >> 16];
  return arr ? &arr[(a & 0xFFFF) >> 2] : nullptr;
}

// The chain ends in block b after k of its words, total words into this call: the run loop
// gets what a chain of the C tier's blocks would have left (the ending block, its count, the
// words before it, the PC).
void end_chain(ppc::Ctx* c, X64Block* b, uint32_t npc, uint32_t k, uint32_t total) {
  // Without links (check mode) every word run was this block's, its loop turns included, as
  // the C tier's looping blocks count them.
  if (!c->next) k = total;
  const uint32_t before = total - k;
  c->chained += before;
  c->synced -= before;
  c->me = entry_at(cpu_of(c), b->address);
  c->at = b->address;
  state_of(c).pc = npc;
  c->x64_ret = k;
}

// Where a chain leaving block from may go on at npc with r15 words left: the body of the
// installed block there.
X64Block* next_block(ppc::Ctx* c, const X64Block* from, uint32_t npc, uint32_t r15) {
  if (!c->next) return nullptr;  // check mode: one block a call
  ppc::Cpu& cpu = cpu_of(c);
  const ppc::BlockEntry* e = entry_at(cpu, npc);
  if (!e || !e->fn || !tier_of(c).owns(e->fn)) return nullptr;
  X64Block* to = X64Tier::block_of(e->fn);
  if (!to->live || r15 < to->count || (e->loop == 2 && cpu.poll_skip)) return nullptr;
  // A block that loops is entered from the run loop, which counts its calls for the second tier;
  // its own turns (a watched loop the skipper has dropped) stay in its code.
  if (to->loops && to != from) return nullptr;
  return to;
}

// The answer that sends the chain on into a block of the C tier (ctx.x64_tail): the chain's
// frame is left and that block runs as if the run loop had called it.
void* const kTail = reinterpret_cast<void*>(1);

// Not a block of this tier at npc: the run loop's own link rules decide, as for the C tier's
// blocks (Ctx::next), with this chain's words as the ending block's.
void* on_to_other(ppc::Ctx* c, X64Block* b, uint32_t npc, uint32_t k, uint32_t total) {
  ppc::BlockFn fn = nullptr;
  if (c->next) {
    c->me = entry_at(cpu_of(c), b->address);
    c->at = b->address;
    state_of(c).pc = npc;
    fn = c->next(c, total, npc);
  }
  if (!fn) {
    end_chain(c, b, npc, k, total);
    return nullptr;
  }
  c->x64_tail = fn;
  return kTail;
}

void* on_exit(ppc::Ctx* c, void** record, uint32_t i, uint32_t r15) {
  X64Block* b = X64Block::of_record(record);
  const X64Exit& x = b->exits[i];
  const uint32_t total = c->left - r15;
  if (x.kind == X64Exit::kRedo) {
    c->redo = 1;
    end_chain(c, b, x.npc, x.k, total);
    return nullptr;
  }
  X64Block* to = next_block(c, b, x.npc, r15);
  if (!to) return on_to_other(c, b, x.npc, x.k, total);
  ppc::Cpu& cpu = cpu_of(c);
  bool link = x.kind == X64Exit::kLink;
  if (x.kind == X64Exit::kPoll) {
    ppc::BlockEntry* e = entry_at(cpu, b->address);
    const uint32_t last = b->address + 4 * b->count - 4;
    if (x.k >= b->count && cpu.poll_skip && e && e->loop && !cpu.drop_impure_loop(*e, last, x.npc) &&
        !cpu.note_loop_turn(last, x.npc, cpu.cycles + uint32_t(total - c->synced))) {
      end_chain(c, b, x.npc, x.k, total);
      return nullptr;
    }
    // A poll exit needs the C side only while its block is a loop the skipper watches: once the
    // skipper has dropped it, with the skipper off, or for a side exit (whose turns are never
    // noted) it links too; a loop's closing exit then goes to its own next turn.
    link = x.k < b->count || !cpu.poll_skip || (e && !e->loop);
  }
  if (link) tier_of(c).link(b, i, to);
  return to->body;
}

// The entry a chain that stops before a block reports as its last: no loop for the run loop
// to look at (the exit taken was a linked one, never a poll loop's).
ppc::BlockEntry g_no_block{};

void on_head_fail(ppc::Ctx* c, void** record, uint32_t r15) {
  const X64Block* b = X64Block::of_record(record);
  const uint32_t total = c->left - (r15 + b->count);  // the block had paid for its words
  const uint32_t address = b->address;
  c->me = &g_no_block;
  c->at = address;
  state_of(c).pc = address;
  c->x64_ret = total;
}

void* on_computed(ppc::Ctx* c, void** record, uint32_t npc, uint32_t r15) {
  X64Block* b = X64Block::of_record(record);
  X64Block* to = next_block(c, b, npc, r15);
  if (!to) return on_to_other(c, b, npc, b->count, c->left - r15);
  tier_of(c).remember_target(to);
  return to->body;
}

struct Slow {
  uint64_t value, ended;
};

// The chain ends at a memory word while the class of an earlier result is not yet in
// FPSCR[FPRF] (the register still holds that result): it is written now.
void settle_fprf(ppc::Ctx* c, const X64Block::Site& site) {
  if (site.fprf == X64Block::kNoFprf) return;
  ppc::State& s = state_of(c);
  s.fpscr = (s.fpscr & ~0x1F000u) | ppc::interp::hot::fp_class(s.f[site.fprf].d) << 12;
}

// The rest of a load word whose access raised an interrupt: rD or frD (and rA of the update
// forms).
void finish_load(ppc::State& s, uint32_t w, uint32_t ea, uint64_t v) {
  uint32_t op = w >> 26, x = w >> 1 & 0x3FF;
  bool sign = op == 42 || op == 43 || (op == 31 && (x == 343 || x == 375));
  const bool single = op == 48 || op == 49 || (op == 31 && (x == 535 || x == 567));
  const bool dbl = op == 50 || op == 51 || (op == 31 && (x == 599 || x == 631));
  if (single) {
    float f;
    const uint32_t bits = uint32_t(v);
    std::memcpy(&f, &bits, 4);
    s.f[w >> 21 & 31].d = double(f);
  } else if (dbl) {
    s.f[w >> 21 & 31].d = ppc::interp::hot::as_double(v);
  } else {
    s.r[w >> 21 & 31] = sign ? uint32_t(int32_t(int16_t(v))) : uint32_t(v);
  }
  if (x64_updates_ra(w)) s.r[w >> 16 & 31] = ea;
}

void finish_store(ppc::State& s, uint32_t w, uint32_t ea) {
  if (x64_updates_ra(w)) s.r[w >> 16 & 31] = ea;
}

Slow on_load(ppc::Ctx* c, const uint8_t* ret, uint32_t size, uint32_t ea, uint32_t r15) {
  X64Block* b = tier_of(c).block_at(ret);
  const X64Block::Site site = b->site_of(ret);
  const uint32_t p = site.word;
  const uint32_t pc = b->address + 4 * p, index = c->left - (r15 + b->count) + p;
  if (!c->rd) {
    settle_fprf(c, site);
    c->redo = 1;
    end_chain(c, b, pc, p, index);
    return {0, 1};
  }
  uint64_t v = c->rd(c, ea, size, index, pc);
  if (c->io) {
    settle_fprf(c, site);
    finish_load(state_of(c), b->words[p], ea, v);
    end_chain(c, b, pc + 4, p + 1, index + 1);
    return {0, 1};
  }
  return {v, 0};
}

uint64_t on_store(ppc::Ctx* c, const uint8_t* ret, uint32_t size_hit, uint32_t ea, uint64_t value, uint32_t r15) {
  X64Block* b = tier_of(c).block_at(ret);
  const X64Block::Site site = b->site_of(ret);
  const uint32_t p = site.word, size = size_hit & 0xFF;
  const uint32_t pc = b->address + 4 * p, index = c->left - (r15 + b->count) + p;
  // Into a line that holds compiled code, or no slow path: the interpreter runs the word.
  if ((size_hit & 0x10000) || !c->wr) {
    settle_fprf(c, site);
    c->redo = 1;
    end_chain(c, b, pc, p, index);
    return 1;
  }
  c->wr(c, ea, value, size, index, pc);
  if (c->io) {
    settle_fprf(c, site);
    finish_store(state_of(c), b->words[p], ea);
    end_chain(c, b, pc + 4, p + 1, index + 1);
    return 1;
  }
  return 0;
}

// lmw and stmw on host memory, whole; else (a page without host memory, the page end, or for
// stmw a line of compiled code in reach) the interpreter runs the word.
uint64_t on_multiple(ppc::Ctx* c, const uint8_t* ret, uint32_t ea, uint32_t r15) {
  X64Block* b = tier_of(c).block_at(ret);
  const X64Block::Site site = b->site_of(ret);
  const uint32_t p = site.word, w = b->words[p], d = w >> 21 & 31, bytes = 4 * (32 - d);
  const bool store = (w >> 26) == 47;
  // Not (store ? wp : rp)[i]: with the sanitizers g++ 12 computes i in one arm only.
  uint8_t* const* pages = store ? c->wp : c->rp;
  uint8_t* page = pages[ea >> 16];
  bool fast = page && (ea & 0xFFFF) <= 0x10000 - bytes;
  if (fast && store && c->cb && ea < ppc::kCodeSpan)
    for (uint32_t l = ea >> 6; l <= (ea + bytes - 1) >> 6 && fast; ++l) fast = !(c->cb[l >> 3] >> (l & 7) & 1);
  if (!fast) {
    settle_fprf(c, site);
    c->redo = 1;
    end_chain(c, b, b->address + 4 * p, p, c->left - (r15 + b->count) + p);
    return 1;
  }
  uint8_t* at = page + (ea & 0xFFFF);
  ppc::State& s = state_of(c);
  for (uint32_t k = d; k < 32; ++k, at += 4) {
    if (store) ppc::Bus::store32(at, s.r[k]);
    else s.r[k] = ppc::Bus::load32(at);
  }
  return 0;
}

// Calls a C function from a routine whose stack is 16-byte aligned at the call.
void call_c(Asm& a, const void* fn) {
  a.mov64_ri(RAX, reinterpret_cast<uint64_t>(fn));
  a.call_r(RAX);
}

// Leaves the chain with the count the C side stored.
void leave_with_ret(Asm& a, size_t leave) {
  a.mov_rm(RAX, {RBX, ctx_at(offsetof(ppc::Ctx, x64_ret))});
  a.bind(a.jmp(), leave);
}

// After a C side that answers a body, nothing, or kTail.
void go_on(Asm& a, size_t leave) {
  a.byte(0x48), a.byte(0x85), a.byte(0xC0);  // test rax, rax
  size_t end = a.jcc8(E);
  a.byte(0x48), a.byte(0x83), a.byte(0xF8), a.byte(1);  // cmp rax, 1
  size_t tail = a.jcc8(E);
  a.jmp_r(RAX);
  a.bind8(tail, a.size());
  a.mov64_rm(RAX, {RBX, ctx_at(offsetof(ppc::Ctx, x64_tail))});
  a.lea64(RDI, {RBX, -kBias});
  a.byte(0x48), a.byte(0x83), a.byte(0xC4), a.byte(8);  // add rsp, 8
  for (Reg r : {R15, R14, R13, R12, RBP, RBX}) a.pop(r);
  a.jmp_r(RAX);
  a.bind8(end, a.size());
  leave_with_ret(a, leave);
}

// A C call from a routine, whose caller's held guest registers (rdi, r8-r10 and xmm3-xmm15)
// must live on: they are saved first (five pushes after the return address align the stack
// again). The call's return address is then at kReturnAt.
constexpr int kHeldXmm = 13;
constexpr int32_t kXmmSaves = 16 * kHeldXmm, kReturnAt = 40 + kXmmSaves;
void save_held(Asm& a) {
  for (Reg r : {RAX, RDI, R8, R9, R10}) a.push(r);
  a.lea64(RSP, {RSP, -kXmmSaves});
  for (int i = 0; i < kHeldXmm; ++i) a.sse_rm(Asm::kSs, Asm::MOVDQU_STORE, Reg(3 + i), {RSP, 16 * i});
}
void restore_held(Asm& a) {
  for (int i = 0; i < kHeldXmm; ++i) a.sse_rm(Asm::kSs, Asm::MOVDQU_LOAD, Reg(3 + i), {RSP, 16 * i});
  a.lea64(RSP, {RSP, kXmmSaves});
  for (Reg r : {R10, R9, R8, RDI, RAX}) a.pop(r);
}
// A slow access may map pages anew: the chain's last pages are forgotten (mov keeps the flags).
void forget_pages(Asm& a) {
  a.mov_mi({RBX, ctx_at(offsetof(ppc::Ctx, x64_rpg))}, 0x10000);
  a.mov_mi({RBX, ctx_at(offsetof(ppc::Ctx, x64_rpg2))}, 0x10000);
  a.mov_mi({RBX, ctx_at(offsetof(ppc::Ctx, x64_wpg))}, 0x10000);
}

// After the call: status (edx or eax) nonzero means the C side ended the chain, and the
// routine's frame goes with the saves; else back to the block (with rax into edx for a load).
void back_from_c(Asm& a, Reg status, bool value, size_t leave) {
  forget_pages(a);
  a.test_rr(status, status);
  size_t ended = a.jcc8(NE);
  if (value) a.mov64_rr(RDX, RAX);
  restore_held(a);
  a.ret();
  a.bind8(ended, a.size());
  a.lea64(RSP, {RSP, kReturnAt + 8});  // the saves and the return
  leave_with_ret(a, leave);
}

void c_args(Asm& a) {
  a.lea64(RDI, {RBX, -kBias});
  a.mov64_rr(RSI, R14);
}

}  // namespace

X64Tier::X64Tier() : targets_(kTargets, Target{1, 0, nullptr}) {
  if (!plat::exec_dual(kReserve, space_)) return;
  make_routines();
}

X64Tier::~X64Tier() { plat::exec_dual_free(space_); }

uint8_t* X64Tier::carve(size_t size) {
  size = (size + 15) & ~size_t(15);
  if (used_ + size > space_.size) return nullptr;
  uint8_t* p = space_.exec + used_;
  used_ += size;
  return p;
}

void X64Tier::make_routines() {
  Asm a;
  // Positions first, addresses once the region is known.
  struct Pos {
    size_t enter, leave, exit_common, head_fail, computed_miss;
    size_t ld[4], st[4], crf[2][8], multiple, fprf, fp_nan, fctiw;
  } at{};

  at.leave = a.size();
  a.byte(0x48), a.byte(0x83), a.byte(0xC4), a.byte(8);  // add rsp, 8
  for (Reg r : {R15, R14, R13, R12, RBP, RBX}) a.pop(r);
  a.ret();

  at.enter = a.size();
  for (Reg r : {RBX, RBP, R12, R13, R14, R15}) a.push(r);
  a.byte(0x48), a.byte(0x83), a.byte(0xEC), a.byte(8);  // sub rsp, 8
  a.lea64(RBX, {RDI, kBias});
  forget_pages(a);  // the run loop may have mapped pages anew
  a.mov64_rm(RBP, {RDI, int32_t(offsetof(ppc::Ctx, st))});
  a.mov64_rm(R12, {RDI, int32_t(offsetof(ppc::Ctx, rp))});
  a.lea64(R13, {RBP, 384});
  a.mov_rm(R15, {RDI, int32_t(offsetof(ppc::Ctx, left))});
  a.jmp_r(RAX);

  at.exit_common = a.size();
  a.byte(0x80), a.byte(0xFA), a.byte(0xFF);  // cmp dl, 0xFF: a computed jump's miss
  const size_t miss = a.jcc(E);
  a.movzx8_rr(RDX, RDX);  // the stubs set dl
  c_args(a);
  a.mov_rr(RCX, R15);
  call_c(a, reinterpret_cast<const void*>(&on_exit));
  go_on(a, at.leave);

  at.head_fail = a.size();
  a.mov64_rr(RSI, R14);  // the block's record end
  a.lea64(RDI, {RBX, -kBias});
  a.mov_rr(RDX, R15);
  call_c(a, reinterpret_cast<const void*>(&on_head_fail));
  leave_with_ret(a, at.leave);

  at.computed_miss = a.size();
  a.bind(miss, at.computed_miss);
  a.mov_rr(RDX, RCX);
  c_args(a);
  a.mov_rr(RCX, R15);
  call_c(a, reinterpret_cast<const void*>(&on_computed));
  go_on(a, at.leave);

  // Loads: eax = address; edx = value, eax kept. Slow: the C side, which finds the block and
  // word by the return address and may end the chain.
  for (int k = 0; k < 4; ++k) {
    const uint32_t size = 1u << k;
    at.ld[k] = a.size();
    std::vector<size_t> slow;
    X64PageMiss miss;
    x64_load_fast(a, size, slow, miss);
    a.ret();
    x64_page_miss(a, miss);
    for (size_t j : slow) a.bind8(j, a.size());
    save_held(a);
    a.mov_ri(RDX, size);
    a.mov_rr(RCX, RAX);
    a.lea64(RDI, {RBX, -kBias});
    a.mov64_rm(RSI, {RSP, kReturnAt});
    a.mov_rr(R8, R15);
    call_c(a, reinterpret_cast<const void*>(&on_load));
    back_from_c(a, RDX, true, at.leave);
  }

  // Stores: eax = address, edx = value; eax kept. A store into a line of compiled code, or
  // without a host page, goes to the C side.
  for (int k = 0; k < 4; ++k) {
    const uint32_t size = 1u << k;
    at.st[k] = a.size();
    std::vector<size_t> hit, slow;
    X64PageMiss miss;
    x64_store_fast(a, size, hit, slow, miss);
    a.ret();
    x64_page_miss(a, miss);
    for (size_t j : hit) a.bind8(j, a.size());
    a.mov_ri(R11, 0x10000);
    size_t join = a.jmp8();
    for (size_t j : slow) a.bind8(j, a.size());
    a.alu_rr(XOR, R11, R11);
    a.bind8(join, a.size());
    save_held(a);
    a.mov64_rr(R8, RDX);
    a.mov_ri(RDX, size);
    a.alu_rr(OR, RDX, R11);
    a.mov_rr(RCX, RAX);
    a.lea64(RDI, {RBX, -kBias});
    a.mov64_rm(RSI, {RSP, kReturnAt});
    a.mov_rr(R9, R15);
    call_c(a, reinterpret_cast<const void*>(&on_store));
    back_from_c(a, RAX, false, at.leave);
  }

  // lmw, stmw: eax = address.
  at.multiple = a.size();
  save_held(a);
  a.mov_rr(RDX, RAX);
  a.lea64(RDI, {RBX, -kBias});
  a.mov64_rm(RSI, {RSP, kReturnAt});
  a.mov_rr(RCX, R15);
  call_c(a, reinterpret_cast<const void*>(&on_multiple));
  back_from_c(a, RAX, false, at.leave);

  // CR field f from the flags of a compare: LT, GT or EQ, and SO. Keeps eax.
  for (int u = 0; u < 2; ++u) {
    for (int f = 0; f < 8; ++f) {
      at.crf[u][f] = a.size();
      x64_crf(a, u != 0, uint32_t(f));
      a.ret();
    }
  }

  // FPSCR[FPRF] from rax's double: its class by a table of twelve 5-bit entries in one
  // constant, at (sign * 6 + (exponent not 0 + exponent all ones) * 2 + fraction not 0) * 5.
  // Keeps the held guest registers.
  at.fprf = a.size();
  {
    static const uint8_t kClass[12] = {0x02, 0x14, 0x04, 0x04, 0x05, 0x11, 0x12, 0x18, 0x08, 0x08, 0x09, 0x11};
    uint64_t packed = 0;
    for (int i = 0; i < 12; ++i) packed |= uint64_t(kClass[i]) << (5 * i);
    a.mov64_rr(RDX, RAX);
    a.shift_ri(SHL, RDX, 12, true);  // the fraction
    a.setcc(NE, R11);
    a.movzx8_rr(R11, R11);
    a.shift_ri(SHR, RAX, 52, true);  // sign and exponent
    a.mov_rr(RCX, RAX);
    a.alu_ri(AND, RCX, 0x7FF);
    a.shift_ri(SHR, RAX, 11);
    a.lea(RAX, {RAX, 0, RAX, 1});  // 3 sign
    a.lea(R11, {R11, 0, RAX, 1});  // fraction + 6 sign
    a.test_rr(RCX, RCX);
    a.setcc(NE, RDX);
    a.movzx8_rr(RDX, RDX);
    a.alu_ri(CMP, RCX, 0x7FF);
    a.setcc(E, RCX);
    a.movzx8_rr(RCX, RCX);
    a.alu_rr(ADD, RDX, RCX);
    a.lea(RCX, {R11, 0, RDX, 1});
    a.lea(RCX, {RCX, 0, RCX, 2});  // the entry's bit
    a.mov64_ri(RDX, packed);
    a.shift_cl(SHR, RDX, true);
    a.alu_ri(AND, RDX, 31);
    a.shift_ri(SHL, RDX, 12);
    a.mov_rm(RAX, {R13, int32_t(ppc::O_FPSCR) - 384});
    a.alu_ri(AND, RAX, int32_t(~0x1F000u));
    a.alu_rr(OR, RAX, RDX);
    a.mov_mr({R13, int32_t(ppc::O_FPSCR) - 384}, RAX);
    a.ret();
  }

  // The NaN of an arithmetic word (ecx its kind, xmm0-xmm2 frA, frB, frC): the C side's, in xmm0.
  at.fp_nan = a.size();
  save_held(a);
  a.mov_rr(RDI, RCX);
  a.mov64_rm(RAX, {RBX, ctx_at(offsetof(ppc::Ctx, nan_fn))});
  a.call_r(RAX);
  restore_held(a);
  a.ret();

  // fctiw (xmm0 the value, ecx the rounding mode): the C side's conversion, in edx.
  at.fctiw = a.size();
  save_held(a);
  a.mov_rr(RDI, RCX);
  a.mov64_rm(RAX, {RBX, ctx_at(offsetof(ppc::Ctx, fctiw_fn))});
  a.call_r(RAX);
  a.mov_rr(RDX, RAX);
  restore_held(a);
  a.ret();

  uint8_t* region = carve(a.size());
  if (!region) {
    plat::exec_dual_free(space_);
    return;
  }
  std::memcpy(writable(region), a.b.data(), a.size());
  r_.enter = region + at.enter;
  r_.exit_common = region + at.exit_common;
  r_.head_fail = region + at.head_fail;
  r_.ld8 = region + at.ld[0];
  r_.ld16 = region + at.ld[1];
  r_.ld32 = region + at.ld[2];
  r_.ld64 = region + at.ld[3];
  r_.st8 = region + at.st[0];
  r_.st16 = region + at.st[1];
  r_.st32 = region + at.st[2];
  r_.st64 = region + at.st[3];
  r_.fprf = region + at.fprf;
  r_.fp_nan = region + at.fp_nan;
  r_.fctiw = region + at.fctiw;
  r_.multiple = region + at.multiple;
  for (int u = 0; u < 2; ++u)
    for (int f = 0; f < 8; ++f) r_.crf[u][f] = region + at.crf[u][f];
}

bool X64Tier::accepts(const uint32_t* words, size_t count) {
  if (!count || count > 64) return false;
  for (size_t i = 0; i < count; ++i) {
    if (!x64_accepts_word(words[i])) return false;
    const uint32_t op = words[i] >> 26;
    // bclr and bcctr only as the last word; b elsewhere only forward inside the block.
    if (i + 1 < count && op == 18 && !inner_jump_ok(words[i], int32_t(i), int32_t(count))) return false;
    if (i + 1 < count && op == 19) {
      const uint32_t x = words[i] >> 1 & 0x3FF;
      if (x == 16 || x == 528) return false;
    }
  }
  return true;
}

void X64Tier::compile(std::vector<Job>& jobs, uint64_t& bytes, uint64_t* data_bytes, uint64_t* cold_bytes) {
  if (!ok()) return;
  Asm hot, cold;
  X64Code code;
  std::vector<X64Block*> made;
  std::vector<std::unique_ptr<X64Block>> fresh;
  std::vector<X64Code> parts;
  // Laid out by guest address, so that the blocks of a function sit side by side in the code.
  std::vector<Job*> order;
  for (Job& j : jobs) order.push_back(&j);
  std::stable_sort(order.begin(), order.end(), [](const Job* x, const Job* y) { return x->address < y->address; });
  for (Job* jp : order) {
    Job& j = *jp;
    j.fn = nullptr;
    if (!j.words || !accepts(j.words->data(), j.words->size())) continue;
    auto b = std::make_unique<X64Block>();
    b->address = j.address;
    b->count = uint32_t(j.words->size());
    b->words = *j.words;
    b->loops = loops_back(b->address, b->words.data(), int32_t(b->count));
    if (!x64_translate(*b, hot, cold, code, r_)) continue;
    made.push_back(b.get());
    X64Code part;
    part.entry = code.entry;
    part.body = code.body;
    part.record_end = code.record_end;
    part.turn = code.turn;
    part.sites.assign(code.sites.end() - long(b->exits.size()), code.sites.end());
    part.stubs.assign(code.stubs.end() - long(b->exits.size()), code.stubs.end());
    parts.push_back(std::move(part));
    fresh.push_back(std::move(b));
  }
  if (made.empty()) return;
  const size_t cold_at = (hot.size() + 15) & ~size_t(15);
  uint8_t* region = carve(cold_at + cold.size());
  if (!region) return;
  auto rel = [](size_t from, size_t to) { return uint32_t(int32_t(int64_t(to) - int64_t(from + 4))); };
  for (auto& [pos, target] : code.calls) hot.put32(pos, uint32_t(int32_t(int64_t(target - (region + pos + 4)))));
  for (auto& [pos, target] : code.cold_calls)
    cold.put32(pos, uint32_t(int32_t(int64_t(target - (region + cold_at + pos + 4)))));
  for (const X64Code::Cross& x : code.cross) {
    const size_t from = (x.from_cold ? cold_at : 0) + x.pos, to = (x.to_cold ? cold_at : 0) + x.target;
    (x.from_cold ? cold : hot).put32(x.pos, rel(from, to));
  }
  uint8_t* w = writable(region);
  std::memcpy(w, hot.b.data(), hot.size());
  std::memset(w + hot.size(), 0xCC, cold_at - hot.size());
  std::memcpy(w + cold_at, cold.b.data(), cold.size());
  bytes += cold_at + cold.size() - code.data;
  if (data_bytes) *data_bytes += code.data;
  if (cold_bytes) *cold_bytes += cold.size() - code.data;
  size_t k = 0;
  for (Job* jp : order) {
    Job& j = *jp;
    if (k < made.size() && j.words && made[k]->address == j.address && made[k]->words == *j.words) {
      X64Block* b = made[k];
      b->entry = region + cold_at + parts[k].entry;
      b->body = region + parts[k].body;
      if (parts[k].turn != X64Code::kNoTurn) b->turn = region + parts[k].turn;
      for (size_t i = 0; i < b->exits.size(); ++i) {
        b->exits[i].site = region + parts[k].sites[i];
        b->exits[i].stub = region + cold_at + parts[k].stubs[i];
      }
      j.fn = reinterpret_cast<ppc::BlockFn>(b->entry);
      ++k;
    }
  }
  std::lock_guard<std::mutex> lock(blocks_mutex_);
  for (auto& b : fresh) {
    bodies_[reinterpret_cast<uintptr_t>(b->body)] = b.get();
    blocks_.push_back(std::move(b));
  }
}

X64Block* X64Tier::block_at(const uint8_t* code) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(code);
  Seen& seen = seen_[(at ^ at >> 8) & (seen_.size() - 1)];
  if (seen.code == code) return seen.block;
  std::lock_guard<std::mutex> lock(blocks_mutex_);
  auto it = bodies_.upper_bound(at);
  X64Block* b = it == bodies_.begin() ? nullptr : std::prev(it)->second;
  if (b) seen = {code, b};
  return b;
}

X64Block* X64Tier::block_of(ppc::BlockFn fn) {
  // The pointer sits in the code right before the entry, at no particular alignment.
  X64Block* b;
  std::memcpy(&b, reinterpret_cast<const uint8_t*>(fn) - 8, sizeof b);
  return b;
}

void X64Tier::installed(ppc::BlockFn fn) {
  X64Block* b = block_of(fn);
  // Installed again, its block entry watches its loop again: its linked poll exits go back to
  // the C side.
  for (X64Exit& x : b->exits) {
    if (x.kind != X64Exit::kPoll || x.k < b->count) continue;
    int32_t rel;
    std::memcpy(&rel, x.site, 4);
    if (x.site + 4 + rel != x.stub) point(x.site, x.stub);
  }
  X64Block*& slot = live_[b->address];
  if (slot && slot != b) forget(slot);
  slot = b;
  b->live = true;
}

void X64Tier::point(uint8_t* site, const uint8_t* target) {
  const uint32_t rel = uint32_t(int32_t(int64_t(target - (site + 4))));
  std::memcpy(writable(site), &rel, 4);
}

void X64Tier::link(X64Block* from, uint32_t exit, X64Block* to) {
  const X64Exit& x = from->exits[exit];
  const bool turn = to == from && from->turn && x.npc == from->address && x.k == from->count;
  point(x.site, turn ? from->turn : to->body);
  to->incoming.push_back({from, exit});
  ++links_made;
}

void X64Tier::remember_target(X64Block* to) {
  Target& t = targets_[(to->address >> 2) & (kTargets - 1)];
  t.address = to->address;
  t.body = to->body;
}

void X64Tier::forget(X64Block* b) {
  for (auto& [from, exit] : b->incoming) {
    const X64Exit& x = from->exits[exit];
    int32_t rel;
    std::memcpy(&rel, x.site, 4);
    const uint8_t* at = x.site + 4 + rel;
    if (at == b->body || (from == b && at == b->turn)) {
      point(x.site, x.stub);
      ++links_undone;
    }
  }
  b->incoming.clear();
  Target& t = targets_[(b->address >> 2) & (kTargets - 1)];
  if (t.body == b->body) {
    t.address = 1;
    t.body = nullptr;
  }
  b->live = false;
}

void X64Tier::unlink(uint32_t address) {
  auto it = live_.find(address);
  if (it == live_.end()) return;
  forget(it->second);
  live_.erase(it);
}

void X64Tier::unlink_all() {
  for (auto& [address, b] : live_) forget(b);
  live_.clear();
  for (Target& t : targets_) t = Target{1, 0, nullptr};
}

void X64Tier::wire(ppc::Ctx& c) {
  c.x64 = this;
  c.x64_targets = targets_.data();
}

}  // namespace rec
