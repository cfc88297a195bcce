// The direct tier's code space, shared routines, C side of the chains (exits, returns, slow
// memory accesses) and the links between blocks.
#include "rec/x64_tier.h"

#include <cstdio>
#include <cstring>

#include "plat/exec_memory.h"
#include "rec/emit.h"
#include "rec/x64_block.h"

namespace rec {

using namespace x64;

namespace {

constexpr size_t kReserve = size_t(1) << 30;
constexpr int32_t kBias = 128;  // rbx = ctx + kBias
constexpr int32_t ctx_at(size_t offset) { return int32_t(offset) - kBias; }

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
  const uint32_t before = total - k;
  c->chained += before;
  c->synced -= before;
  c->me = entry_at(cpu_of(c), b->address);
  c->at = b->address;
  state_of(c).pc = npc;
  c->x64_ret = k;
}

// Where a chain may go on at npc with r15 words left: the body of the installed block there.
X64Block* next_block(ppc::Ctx* c, uint32_t npc, uint32_t r15) {
  if (!c->next) return nullptr;  // check mode: one block a call
  ppc::Cpu& cpu = cpu_of(c);
  const ppc::BlockEntry* e = entry_at(cpu, npc);
  if (!e || !e->fn || !tier_of(c).owns(e->fn)) return nullptr;
  X64Block* to = X64Tier::block_of(e->fn);
  if (!to->live || r15 < to->count || (e->loop == 2 && cpu.poll_skip)) return nullptr;
  // A block that loops is entered from the run loop, which counts its calls for the second tier.
  if (to->loops) return nullptr;
  return to;
}

void* on_exit(ppc::Ctx* c, void** cells, uint32_t i, uint32_t r15) {
  X64Block* b = X64Block::of_cells(cells);
  const X64Exit& x = b->exits[i];
  const uint32_t total = c->left - r15;
  if (x.kind == X64Exit::kRedo) {
    c->redo = 1;
    end_chain(c, b, x.npc, x.k, total);
    return nullptr;
  }
  ppc::Cpu& cpu = cpu_of(c);
  if (x.kind == X64Exit::kPoll && x.k >= b->count && cpu.poll_skip && c->next) {
    const ppc::BlockEntry* e = entry_at(cpu, b->address);
    const uint32_t last = b->address + 4 * b->count - 4;
    if (e && e->loop && !cpu.note_loop_turn(last, x.npc, cpu.cycles + uint32_t(total - c->synced))) {
      end_chain(c, b, x.npc, x.k, total);
      return nullptr;
    }
  }
  X64Block* to = next_block(c, x.npc, r15);
  if (!to) {
    end_chain(c, b, x.npc, x.k, total);
    return nullptr;
  }
  if (x.kind == X64Exit::kLink && entry_at(cpu, x.npc)->loop != 2) tier_of(c).link(b, i, to);
  return to->body;
}

void on_head_fail(ppc::Ctx* c, void** prev_cells, uint32_t address, uint32_t r15) {
  const uint32_t total = c->left - r15;
  end_chain(c, X64Block::of_cells(prev_cells), address, total, total);
}

void* on_computed(ppc::Ctx* c, void** cells, uint32_t npc, uint32_t r15) {
  X64Block* b = X64Block::of_cells(cells);
  X64Block* to = next_block(c, npc, r15);
  if (!to) {
    end_chain(c, b, npc, b->count, c->left - r15);
    return nullptr;
  }
  if (entry_at(cpu_of(c), npc)->loop != 2) tier_of(c).remember_target(to);
  return to->body;
}

struct Slow {
  uint64_t value, ended;
};

// The rest of a load word whose access raised an interrupt: rD (and rA of the update forms).
void finish_load(ppc::State& s, uint32_t w, uint32_t ea, uint64_t v) {
  uint32_t op = w >> 26, x = w >> 1 & 0x3FF;
  bool sign = op == 42 || op == 43 || (op == 31 && (x == 343 || x == 375));
  bool update = (op != 31 && (op & 1)) || (op == 31 && (x == 55 || x == 119 || x == 311 || x == 375));
  uint32_t value = sign ? uint32_t(int32_t(int16_t(v))) : uint32_t(v);
  s.r[w >> 21 & 31] = value;
  if (update) s.r[w >> 16 & 31] = ea;
}

void finish_store(ppc::State& s, uint32_t w, uint32_t ea) {
  uint32_t op = w >> 26, x = w >> 1 & 0x3FF;
  bool update = (op != 31 && (op & 1)) || (op == 31 && (x == 183 || x == 247 || x == 439));
  if (update) s.r[w >> 16 & 31] = ea;
}

Slow on_load(ppc::Ctx* c, void** cells, uint32_t p_size, uint32_t ea, uint32_t r15) {
  X64Block* b = X64Block::of_cells(cells);
  const uint32_t p = p_size & 0xFF, size = p_size >> 8 & 0xFF;
  const uint32_t pc = b->address + 4 * p, index = c->left - r15 + p;
  if (!c->rd) {
    c->redo = 1;
    end_chain(c, b, pc, p, index);
    return {0, 1};
  }
  uint64_t v = c->rd(c, ea, size, index, pc);
  if (c->io) {
    finish_load(state_of(c), b->words[p], ea, v);
    end_chain(c, b, pc + 4, p + 1, index + 1);
    return {0, 1};
  }
  return {v, 0};
}

uint64_t on_store(ppc::Ctx* c, void** cells, uint32_t p_size_hit, uint32_t ea, uint64_t value, uint32_t r15) {
  X64Block* b = X64Block::of_cells(cells);
  const uint32_t p = p_size_hit & 0xFF, size = p_size_hit >> 8 & 0xFF;
  const uint32_t pc = b->address + 4 * p, index = c->left - r15 + p;
  // Into a line that holds compiled code, or no slow path: the interpreter runs the word.
  if ((p_size_hit & 0x10000) || !c->wr) {
    c->redo = 1;
    end_chain(c, b, pc, p, index);
    return 1;
  }
  c->wr(c, ea, value, size, index, pc);
  if (c->io) {
    finish_store(state_of(c), b->words[p], ea);
    end_chain(c, b, pc + 4, p + 1, index + 1);
    return 1;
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
    size_t enter, leave, exit_common, head_fail, computed_miss, exits[64];
    size_t ld[3], st[3], crf[2][8];
  } at{};

  at.leave = a.size();
  a.byte(0x48), a.byte(0x83), a.byte(0xC4), a.byte(8);  // add rsp, 8
  for (Reg r : {R15, R14, R13, R12, RBP, RBX}) a.pop(r);
  a.ret();

  at.enter = a.size();
  for (Reg r : {RBX, RBP, R12, R13, R14, R15}) a.push(r);
  a.byte(0x48), a.byte(0x83), a.byte(0xEC), a.byte(8);  // sub rsp, 8
  a.lea64(RBX, {RDI, kBias});
  a.mov64_rm(RBP, {RDI, int32_t(offsetof(ppc::Ctx, st))});
  a.mov64_rm(R12, {RDI, int32_t(offsetof(ppc::Ctx, rp))});
  a.lea64(R13, {RBP, 384});
  a.mov_rm(R15, {RDI, int32_t(offsetof(ppc::Ctx, left))});
  a.jmp_r(RAX);

  at.exit_common = a.size();
  c_args(a);
  a.mov_rr(RCX, R15);
  call_c(a, reinterpret_cast<const void*>(&on_exit));
  a.byte(0x48), a.byte(0x85), a.byte(0xC0);  // test rax, rax
  size_t end = a.jcc8(E);
  a.jmp_r(RAX);
  a.bind8(end, a.size());
  leave_with_ret(a, at.leave);

  for (uint32_t i = 0; i < 64; ++i) {
    at.exits[i] = a.size();
    a.mov_ri(RDX, i);
    a.bind(a.jmp(), at.exit_common);
  }

  at.head_fail = a.size();
  a.mov_rr(RDX, RSI);
  c_args(a);
  a.mov_rr(RCX, R15);
  call_c(a, reinterpret_cast<const void*>(&on_head_fail));
  leave_with_ret(a, at.leave);

  at.computed_miss = a.size();
  a.mov_rr(RDX, RCX);
  c_args(a);
  a.mov_rr(RCX, R15);
  call_c(a, reinterpret_cast<const void*>(&on_computed));
  a.byte(0x48), a.byte(0x85), a.byte(0xC0);
  end = a.jcc8(E);
  a.jmp_r(RAX);
  a.bind8(end, a.size());
  leave_with_ret(a, at.leave);

  // Loads: eax = address, sil = word index; edx = value, eax kept. Slow: the C side, which may
  // end the chain (then the routine's frame is dropped).
  for (int k = 0; k < 3; ++k) {
    const uint32_t size = 1u << k;
    at.ld[k] = a.size();
    a.mov_rr(RCX, RAX);
    a.shift_ri(SHR, RCX, 16);
    a.mov64_rm(RCX, {R12, 0, RCX, 3});
    a.byte(0x48), a.byte(0x85), a.byte(0xC9);  // test rcx, rcx
    size_t slow = a.jcc8(E);
    a.movzx16_rr(RDX, RAX);
    size_t cross = 0;
    if (size > 1) {
      a.alu_ri(CMP, RDX, int32_t(0x10000 - size));
      cross = a.jcc8(A);
    }
    if (size == 1) a.movzx8_rm(RDX, {RCX, 0, RDX, 0});
    if (size == 2) {
      a.movzx16_rm(RDX, {RCX, 0, RDX, 0});
      a.rol16_r8(RDX);
    }
    if (size == 4) {
      a.mov_rm(RDX, {RCX, 0, RDX, 0});
      a.bswap(RDX);
    }
    a.ret();
    a.bind8(slow, a.size());
    if (cross) a.bind8(cross, a.size());
    a.push(RAX);
    a.movzx8_rr(RDX, RSI);
    a.alu_ri(OR, RDX, int32_t(size << 8));
    a.mov_rr(RCX, RAX);
    c_args(a);
    a.mov_rr(R8, R15);
    call_c(a, reinterpret_cast<const void*>(&on_load));
    a.test_rr(RDX, RDX);
    size_t ended = a.jcc8(NE);
    a.mov_rr(RDX, RAX);
    a.pop(RAX);
    a.ret();
    a.bind8(ended, a.size());
    a.byte(0x48), a.byte(0x83), a.byte(0xC4), a.byte(16);  // add rsp, 16
    leave_with_ret(a, at.leave);
  }

  // Stores: eax = address, edx = value, sil = word index; eax kept. A store into a line of
  // compiled code, or without a host page, goes to the C side.
  for (int k = 0; k < 3; ++k) {
    const uint32_t size = 1u << k;
    at.st[k] = a.size();
    a.alu_ri(CMP, RAX, int32_t(ppc::kCodeSpan));
    size_t above = a.jcc8(AE);
    a.mov_rr(RCX, RAX);
    a.shift_ri(SHR, RCX, 9);
    a.mov64_rm(RDI, {RBX, ctx_at(offsetof(ppc::Ctx, cb))});
    a.movzx16_rm(RDI, {RDI, 0, RCX, 0});
    a.mov_rr(RCX, RAX);
    a.shift_ri(SHR, RCX, 6);
    a.alu_ri(AND, RCX, 7);
    a.shift_cl(SHR, RDI);
    a.mov_rr(RCX, RAX);
    a.alu_ri(AND, RCX, 63);
    a.alu_ri(ADD, RCX, int32_t(size - 1));
    a.shift_ri(SHR, RCX, 6);
    a.lea(RCX, {RCX, 1, RCX, 0});
    a.test_rr(RDI, RCX);
    size_t hit = a.jcc(NE);
    a.bind8(above, a.size());
    a.mov_rr(RCX, RAX);
    a.shift_ri(SHR, RCX, 16);
    a.mov64_rm(RDI, {RBX, ctx_at(offsetof(ppc::Ctx, wp))});
    a.mov64_rm(RCX, {RDI, 0, RCX, 3});
    a.byte(0x48), a.byte(0x85), a.byte(0xC9);  // test rcx, rcx
    size_t slow = a.jcc8(E);
    a.movzx16_rr(RDI, RAX);
    size_t cross = 0;
    if (size > 1) {
      a.alu_ri(CMP, RDI, int32_t(0x10000 - size));
      cross = a.jcc8(A);
    }
    if (size == 1) a.mov8_mr({RCX, 0, RDI, 0}, RDX);
    if (size == 2) {
      a.rol16_r8(RDX);
      a.mov16_mr({RCX, 0, RDI, 0}, RDX);
    }
    if (size == 4) {
      a.bswap(RDX);
      a.mov_mr({RCX, 0, RDI, 0}, RDX);
    }
    a.ret();
    size_t flag_hit = a.size();
    a.mov_ri(R9, 0x10000);
    size_t join = a.jmp8();
    a.bind(hit, flag_hit);
    a.bind8(slow, a.size());
    if (cross) a.bind8(cross, a.size());
    a.alu_rr(XOR, R9, R9);
    a.bind8(join, a.size());
    a.push(RAX);
    a.mov_rr(R8, RDX);
    a.movzx8_rr(RDX, RSI);
    a.alu_ri(OR, RDX, int32_t(size << 8));
    a.alu_rr(OR, RDX, R9);
    a.mov_rr(RCX, RAX);
    c_args(a);
    a.mov_rr(R9, R15);
    call_c(a, reinterpret_cast<const void*>(&on_store));
    a.test_rr(RAX, RAX);
    size_t ended = a.jcc8(NE);
    a.pop(RAX);
    a.ret();
    a.bind8(ended, a.size());
    a.byte(0x48), a.byte(0x83), a.byte(0xC4), a.byte(16);  // add rsp, 16
    leave_with_ret(a, at.leave);
  }

  // CR field f from the flags of a compare: LT, GT or EQ, and SO. Keeps eax.
  for (int u = 0; u < 2; ++u) {
    for (int f = 0; f < 8; ++f) {
      at.crf[u][f] = a.size();
      a.setcc(u ? B : L, RCX);
      a.setcc(u ? A : G, RDX);
      a.movzx8_rr(RCX, RCX);
      a.movzx8_rr(RDX, RDX);
      a.lea(RCX, {RCX, 0, RCX, 1});  // 3 LT
      a.lea(RCX, {RCX, 1, RDX, 0});  // 3 LT + GT + 1: 4, 2 or 1
      a.alu_rr(ADD, RCX, RCX);
      a.alu_rm(OR, RCX, {R13, 24});  // SO
      const uint32_t sh = 28 - 4 * uint32_t(f);
      if (sh) a.shift_ri(SHL, RCX, uint8_t(sh));
      a.mov_rm(RDX, {R13, 12});
      a.alu_ri(AND, RDX, int32_t(~(0xFu << sh)));
      a.alu_rr(OR, RDX, RCX);
      a.mov_mr({R13, 12}, RDX);
      a.ret();
    }
  }

  uint8_t* region = carve(a.size());
  if (!region) {
    plat::exec_dual_free(space_);
    return;
  }
  std::memcpy(writable(region), a.b.data(), a.size());
  r_.enter = region + at.enter;
  r_.leave = region + at.leave;
  r_.exit_common = region + at.exit_common;
  r_.head_fail = region + at.head_fail;
  r_.computed_miss = region + at.computed_miss;
  for (int i = 0; i < 64; ++i) r_.exits[i] = region + at.exits[i];
  r_.ld8 = region + at.ld[0];
  r_.ld16 = region + at.ld[1];
  r_.ld32 = region + at.ld[2];
  r_.st8 = region + at.st[0];
  r_.st16 = region + at.st[1];
  r_.st32 = region + at.st[2];
  for (int u = 0; u < 2; ++u)
    for (int f = 0; f < 8; ++f) r_.crf[u][f] = region + at.crf[u][f];
}

bool X64Tier::accepts(const uint32_t* words, size_t count) {
  if (!count || count > 64) return false;
  for (size_t i = 0; i < count; ++i) {
    if (!x64_accepts_word(words[i])) return false;
    const uint32_t op = words[i] >> 26;
    // b, bclr and bcctr only as the last word.
    if (i + 1 < count && (op == 18 || op == 19)) {
      const uint32_t x = words[i] >> 1 & 0x3FF;
      if (op == 18 || x == 16 || x == 528) return false;
    }
  }
  return true;
}

void X64Tier::compile(std::vector<Job>& jobs, uint64_t& bytes) {
  if (!ok()) return;
  Asm a;
  struct Made {
    X64Block* block;
    X64Code code;
  };
  std::vector<Made> made;
  std::vector<std::unique_ptr<X64Block>> fresh;
  for (Job& j : jobs) {
    j.fn = nullptr;
    if (!accepts(j.words->data(), j.words->size())) continue;
    auto b = std::make_unique<X64Block>();
    b->address = j.address;
    b->count = uint32_t(j.words->size());
    b->words = *j.words;
    b->loops = loops_back(b->address, b->words.data(), int32_t(b->count));
    X64Code code;
    if (!x64_translate(*b, a, code, r_)) continue;
    made.push_back({b.get(), std::move(code)});
    fresh.push_back(std::move(b));
  }
  if (made.empty()) return;
  uint8_t* region = carve(a.size());
  if (!region) return;
  for (Made& m : made)
    for (auto& [pos, target] : m.code.calls) a.put32(pos, uint32_t(int32_t(int64_t(target - (region + pos + 4)))));
  std::memcpy(writable(region), a.b.data(), a.size());
  bytes += a.size();
  size_t k = 0;
  for (Job& j : jobs) {
    if (k < made.size() && made[k].block->address == j.address && made[k].block->words == *j.words) {
      X64Block* b = made[k].block;
      b->entry = region + made[k].code.entry;
      b->body = region + made[k].code.body;
      b->cell = reinterpret_cast<void**>(region + made[k].code.cells);
      j.fn = reinterpret_cast<ppc::BlockFn>(b->entry);
      ++k;
    }
  }
  std::lock_guard<std::mutex> lock(blocks_mutex_);
  for (auto& b : fresh) blocks_.push_back(std::move(b));
}

X64Block* X64Tier::live_at(uint32_t address) const {
  auto it = live_.find(address);
  return it == live_.end() ? nullptr : it->second;
}

X64Block* X64Tier::block_of(ppc::BlockFn fn) {
  return *reinterpret_cast<X64Block* const*>(reinterpret_cast<const uint8_t*>(fn) - 8);
}

void X64Tier::installed(ppc::BlockFn fn) {
  X64Block* b = block_of(fn);
  X64Block*& slot = live_[b->address];
  if (slot && slot != b) forget(slot);
  slot = b;
  b->live = true;
}

void X64Tier::link(X64Block* from, uint32_t cell, X64Block* to) {
  *reinterpret_cast<void**>(writable(reinterpret_cast<uint8_t*>(from->cells() + cell))) = to->body;
  to->incoming.push_back({from, cell});
}

void X64Tier::remember_target(X64Block* to) {
  Target& t = targets_[(to->address >> 2) & (kTargets - 1)];
  t.address = to->address;
  t.body = to->body;
}

void X64Tier::forget(X64Block* b) {
  for (auto& [from, cell] : b->incoming) {
    void** w = reinterpret_cast<void**>(writable(reinterpret_cast<uint8_t*>(from->cells() + cell)));
    if (*w == b->body) *w = r_.exits[cell];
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
