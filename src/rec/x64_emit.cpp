// The direct tier's translator: one block of PowerPC words into x86-64 code of the shape
// x64_tier.h describes. r15 counts down the budget: a block pays for all its words when it
// starts (a borrow: they do not fit, and the chain ends before it), so at word p the call may
// still run r15 + count - p. An exit after all the words leaves r15 as it is; one taken after
// k words gives count - k back, and a jump inside the block pays for the words it repeats or
// gets back those it skips.
#include <cstring>
#include <functional>
#include <tuple>

#include "ppc/cpu.h"
#include "ppc/opcodes.h"
#include "rec/emit.h"
#include "rec/x64_block.h"

namespace rec {

using namespace x64;

namespace {

// Fields from r13 = state + 384.
constexpr int32_t kOffLr = 4, kOffCtr = 8, kOffCr = 12, kOffFpscr = 20, kOffSo = 24, kOffCa = 32;
static_assert(ppc::O_PC == 384 && ppc::O_LR == 388 && ppc::O_CTR == 392 && ppc::O_CR == 396 && ppc::O_SO == 408 &&
              ppc::O_CA == 416 && ppc::O_FPSCR == 404);
// The scratch xmm registers.
constexpr Reg X0 = Reg(0), X1 = Reg(1), X2 = Reg(2);

Mem gpr(uint32_t k) { return {RBP, int32_t(4 * k)}; }
Mem st(int32_t off) { return {R13, off}; }

uint32_t rd_f(uint32_t w) { return w >> 21 & 31; }
uint32_t ra_f(uint32_t w) { return w >> 16 & 31; }
uint32_t rb_f(uint32_t w) { return w >> 11 & 31; }
int32_t simm(uint32_t w) { return int16_t(w & 0xFFFF); }
uint32_t uimm(uint32_t w) { return w & 0xFFFF; }
uint32_t xo(uint32_t w) { return w >> 1 & 0x3FF; }

struct Gen {
  Asm& a;
  X64Code& code;
  const X64Tier::Routines& r;
  X64Block& b;
  uint32_t p = 0;
  bool ends_bc = false;
  // Loops hold the memory fast paths and CR fields inline; straight blocks call the shared
  // routines, for smaller code.
  bool inline_memory = false;
  std::vector<size_t> label;
  std::vector<std::pair<size_t, uint32_t>> forward;  // rel32 positions of jumps to later words
  size_t top = 0;

  Gen(Asm& as, X64Code& c, const X64Tier::Routines& rs, X64Block& blk) : a(as), code(c), r(rs), b(blk) {
    for (Reg& h : held) h = NOREG;
  }

  // Guest registers held in host registers, written through: the state always has every
  // value, so exits and slow paths need nothing; a register read twice in the block is read
  // from the host register after the first time. Forgotten at labels (jump targets).
  // A loop's most used registers are pinned instead: loaded once before its first word, held
  // through the whole block (labels too), so that a value a turn leaves is the next turn's
  // without a trip through memory. (r14 names a block only on the ways out to the C side.)
  static constexpr int kHeld = 5;
  static constexpr Reg kPool[kHeld] = {RDI, R8, R9, R10, R14};
  uint8_t uses[32] = {};
  Reg held[32];  // NOREG: not held
  int8_t owner[kHeld] = {-1, -1, -1, -1, -1};
  uint32_t stamp[kHeld] = {};
  bool pinned[kHeld] = {};
  uint32_t clock = 0;

  bool is_pinned(uint32_t k) const {
    for (int i = 0; i < kHeld; ++i)
      if (pinned[i] && owner[i] == int8_t(k)) return true;
    return false;
  }
  // CTR pinned too, in a loop that counts with it (the flags of dec are the test's).
  static constexpr int8_t kCtrOwner = 32;
  Reg ctr_reg = NOREG;
  void dec_ctr() {
    if (ctr_reg == NOREG) return a.dec_m(st(kOffCtr));
    a.dec_r(ctr_reg);
    a.mov_mr(st(kOffCtr), ctr_reg);
  }
  // CR pinned too, in a loop whose words touch CR only through compares, record forms and
  // branch tests: fields are merged into the register (written through), so that a turn's
  // field write does not wait for the last one's trip through memory.
  static constexpr int8_t kCrOwner = 33;
  Reg cr_reg = NOREG;
  // Pins CTR (counts), CR (cr) and the block's most used registers (read or written at least
  // twice), and loads them.
  void pin_most_used(bool counts, bool cr) {
    int first = 0;
    for (const auto& [want, own, reg] : {std::tuple{counts, kCtrOwner, &ctr_reg}, std::tuple{cr, kCrOwner, &cr_reg}}) {
      if (!want) continue;
      owner[first] = own;
      pinned[first] = true;
      *reg = kPool[first];
      ++first;
    }
    for (int i = first; i < kHeld; ++i) {
      int best = -1;
      for (uint32_t k = 0; k < 32; ++k)
        if (uses[k] >= 2 && held[k] == NOREG && (best < 0 || uses[k] > uses[best])) best = int(k);
      if (best < 0) break;
      owner[i] = int8_t(best);
      held[best] = kPool[i];
      pinned[i] = true;
    }
    load_pinned();
  }
  void load_pinned() {
    for (int i = 0; i < kHeld; ++i)
      if (pinned[i])
        a.mov_rm(kPool[i], owner[i] == kCtrOwner  ? st(kOffCtr)
                           : owner[i] == kCrOwner ? st(kOffCr)
                                                  : gpr(uint32_t(owner[i])));
  }

  void forget_all() {
    for (int i = 0; i < kHeld; ++i) {
      if (pinned[i] || owner[i] < 0) continue;
      held[owner[i]] = NOREG;
      owner[i] = -1;
    }
    for (Reg& h : fheld) h = NOREG;
    for (int8_t& o : fowner) o = -1;
    fresh_at = spr_at = ~size_t(0);
  }

  // Floating-point registers read twice held in xmm3-xmm15 the same way (the routines that
  // call C keep them).
  static constexpr int kXmm = 13;
  uint8_t fuses[32] = {};
  Reg fheld[32] = {};
  int8_t fowner[kXmm] = {};
  uint32_t fstamp[kXmm] = {};
  void fforget(uint32_t k) {
    if (fheld[k] == NOREG) return;
    fowner[fheld[k] - 3] = -1;
    fheld[k] = NOREG;
  }
  Reg fclaim(uint32_t k) {
    int pick = 0;
    for (int i = 0; i < kXmm; ++i) {
      if (fowner[i] < 0) {
        pick = i;
        break;
      }
      if (fstamp[i] < fstamp[pick]) pick = i;
    }
    if (fowner[pick] >= 0) fheld[fowner[pick]] = NOREG;
    fowner[pick] = int8_t(k);
    fstamp[pick] = ++clock;
    return fheld[k] = Reg(3 + pick);
  }
  Reg freg_of(uint32_t k) {
    if (fheld[k] != NOREG) {
      fstamp[fheld[k] - 3] = ++clock;
      return fheld[k];
    }
    if (fuses[k] < 2) return NOREG;
    const Reg x = fclaim(k);
    a.movsd_xm(x, fpr(k));
    return x;
  }
  // x = frK.
  void fload(Reg x, uint32_t k) {
    const Reg h = freg_of(k);
    if (h == NOREG) a.movsd_xm(x, fpr(k));
    else if (h != x) a.sse_rr(Asm::kPd, Asm::MOVAP, x, h);
  }
  // x = x op frK.
  void fop(uint8_t prefix, uint8_t op, Reg x, uint32_t k) {
    const Reg h = freg_of(k);
    if (h == NOREG) a.sse_rm(prefix, op, x, fpr(k));
    else a.sse_rr(prefix, op, x, h);
  }
  // frK = x, in the state and its held register.
  void fwrite(uint32_t k, Reg x) {
    a.movsd_mx(fpr(k), x);
    Reg h = fheld[k];
    if (h == NOREG && fuses[k] >= 2) h = fclaim(k);
    else if (h != NOREG) fstamp[h - 3] = ++clock;
    if (h != NOREG) a.sse_rr(Asm::kPd, Asm::MOVAP, h, x);
  }
  void forget(uint32_t k) {
    if (held[k] == NOREG) return;
    for (int i = 0; i < kHeld; ++i)
      if (owner[i] == int8_t(k)) owner[i] = -1;
    held[k] = NOREG;
  }
  // The host register for guest k, taken from the pool (nothing loaded); NOREG when every one
  // is pinned.
  Reg claim(uint32_t k) {
    int pick = -1;
    for (int i = 0; i < kHeld; ++i) {
      if (pinned[i]) continue;
      if (owner[i] < 0) {
        pick = i;
        break;
      }
      if (pick < 0 || stamp[i] < stamp[pick]) pick = i;
    }
    if (pick < 0) return NOREG;
    if (owner[pick] >= 0) held[owner[pick]] = NOREG;
    owner[pick] = int8_t(k);
    held[k] = kPool[pick];
    stamp[pick] = ++clock;
    return kPool[pick];
  }
  void touch(uint32_t k) {
    for (int i = 0; i < kHeld; ++i)
      if (owner[i] == int8_t(k)) stamp[i] = ++clock;
  }
  // Guest k in a host register when it is held or worth holding, else NOREG (use memory).
  Reg reg_of(uint32_t k) {
    if (held[k] != NOREG) {
      touch(k);
      return held[k];
    }
    if (uses[k] < 2) return NOREG;
    Reg h = claim(k);
    if (h != NOREG) a.mov_rm(h, gpr(k));
    return h;
  }
  // The guest register and host register of the write that ended at code offset fresh_at: a
  // read of it right after needs no code.
  size_t fresh_at = ~size_t(0);
  uint32_t fresh_k = 0;
  Reg fresh_reg = NOREG;
  // The same for the last mtlr/mtctr: the field and the host register that held the value.
  size_t spr_at = ~size_t(0);
  int32_t spr_off = 0;
  Reg spr_reg = NOREG;
  void rd(Reg dst, uint32_t k) {
    if (fresh_at == a.size() && fresh_k == k && fresh_reg == dst) return;
    Reg h = reg_of(k);
    if (h == NOREG) a.mov_rm(dst, gpr(k));
    else if (h != dst) a.mov_rr(dst, h);
  }
  void opr(Alu op, Reg dst, uint32_t k) {
    Reg h = reg_of(k);
    if (h == NOREG) a.alu_rm(op, dst, gpr(k));
    else a.alu_rr(op, dst, h);
  }
  void wr(uint32_t k, Reg src) {
    a.mov_mr(gpr(k), src);
    Reg h = held[k];
    if (h == NOREG && uses[k] >= 2) h = claim(k);
    else touch(k);
    if (h != NOREG && h != src) a.mov_rr(h, src);
    fresh_at = a.size();
    fresh_k = k;
    fresh_reg = src;
  }
  void wr_imm(uint32_t k, uint32_t v) {
    a.mov_mi(gpr(k), v);
    if (is_pinned(k)) a.mov_ri(held[k], v);
    else forget(k);
  }
  void op_imm(uint32_t k, Alu op, int32_t v) {
    Reg h = reg_of(k);
    if (h == NOREG) {
      a.alu_mi(op, gpr(k), v);
      return;
    }
    a.alu_ri(op, h, v);
    a.mov_mr(gpr(k), h);
  }
  void imul(Reg dst, uint32_t k) {
    Reg h = reg_of(k);
    if (h == NOREG) a.imul_rm(dst, gpr(k));
    else a.imul_rr(dst, h);
  }
  void imul_imm(Reg dst, uint32_t k, int32_t v) {
    Reg h = reg_of(k);
    if (h == NOREG) a.imul_rmi(dst, gpr(k), v);
    else a.imul_rri(dst, h, v);
  }
  void grp3(uint8_t digit, uint32_t k) {
    Reg h = reg_of(k);
    if (h == NOREG) a.grp3_m(digit, gpr(k));
    else a.grp3_r(digit, h);
  }
  void movsx(Reg dst, uint32_t k, int bits) {
    Reg h = reg_of(k);
    if (h == NOREG) (bits == 8 ? a.movsx8_rm(dst, gpr(k)) : a.movsx16_rm(dst, gpr(k)));
    else (bits == 8 ? a.movsx8_rr(dst, h) : a.movsx16_rr(dst, h));
  }

  // rD = rD op rB on rD's host register (no record form): true when done.
  bool in_place(uint32_t d, Alu op, uint32_t rb_, uint32_t w) {
    if (w & 1) return false;
    const Reg hd = reg_of(d);
    if (hd == NOREG) return false;
    const Reg hb = reg_of(rb_);
    if (hb == NOREG) a.alu_rm(op, hd, gpr(rb_));
    else a.alu_rr(op, hd, hb);
    a.mov_mr(gpr(d), hd);
    return true;
  }
  // rD = rA + imm between host registers: true when done.
  bool add_between(uint32_t d, uint32_t ra_, int32_t imm) {
    const Reg ha = reg_of(ra_);
    if (ha == NOREG) return false;
    Reg hd = held[d];
    if (hd == NOREG && uses[d] >= 2) hd = claim(d);
    if (hd == NOREG) return false;
    touch(d);
    a.lea(hd, {ha, imm});
    a.mov_mr(gpr(d), hd);
    return true;
  }

  uint32_t at() const { return b.address + 4 * p; }
  void call(const uint8_t* target) { code.calls.push_back({a.call(), target}); }
  void jmp_to(const uint8_t* target) { code.calls.push_back({a.jmp(), target}); }

  uint8_t kind_of(uint32_t npc) const {
    uint32_t last = b.address + 4 * (b.count - 1);
    return ends_bc && npc < last && last - npc <= 32 ? X64Exit::kPoll : X64Exit::kLink;
  }
  // An exit after k words of the block: the words it did not run go back to the budget.
  void exit(uint32_t npc, uint32_t k, uint8_t kind) {
    if (k < b.count) a.alu_ri(ADD, R15, int32_t(b.count - k));
    exit_adjusted(npc, k, kind);
  }
  // An exit with r15 already the budget left after its k words.
  void exit_adjusted(uint32_t npc, uint32_t k, uint8_t kind) {
    b.exits.push_back(X64Exit{npc, uint8_t(k), kind});
    code.sites.push_back(a.jmp());
  }
  void jump_to_word(uint32_t t) {
    if (t <= p) {
      size_t j = a.jmp();
      a.bind(j, label[t]);
    } else {
      forward.push_back({a.jmp(), t});
    }
  }

  // eax = rA + d (rA = 0: d).
  void ea_d(uint32_t w, bool update) {
    uint32_t ra = ra_f(w);
    int32_t d = simm(w);
    if (ra || update) {
      const Reg h = reg_of(ra);
      if (h != NOREG && d) a.lea(RAX, {h, d});
      else {
        rd(RAX, ra);
        if (d) a.alu_ri(ADD, RAX, d);
      }
    } else {
      a.mov_ri(RAX, uint32_t(d));
    }
  }
  void ea_x(uint32_t w, bool update) {
    uint32_t ra = ra_f(w);
    rd(RAX, rb_f(w));
    if (ra || update) opr(ADD, RAX, ra);
  }
  // A call of a memory routine: its return address tells the slow path the block and word.
  void memory_call(const uint8_t* routine) { memory_call_for(routine, p, fp_pending); }
  void memory_call_for(const uint8_t* routine, uint32_t word, int pending) {
    call(routine);
    b.memory_sites.push_back(
        {uint32_t(a.size() - code.body), uint8_t(word), pending < 0 ? X64Block::kNoFprf : uint8_t(pending)});
  }
  // The routine's call for the inline fast path's ways away, after the block's end.
  void slow_out_of_line(const uint8_t* routine, std::vector<size_t> away) {
    const size_t back = a.size();
    outs.push_back([this, routine, away, back, word = p, pending = fp_pending] {
      for (size_t j : away) a.bind(j, a.size());
      memory_call_for(routine, word, pending);
      a.bind(a.jmp(), back);
    });
  }

  // A CR field from the flags of a compare. When the next word is a bc on that field alone,
  // the field is owed instead: the bc jumps on the flags themselves, and each of its ways
  // writes the field first (a jump keeps the flags), so that the branch does not wait for
  // the field's trip through memory.
  struct Owed {
    bool live = false;
    bool is_unsigned = false;
    uint32_t field = 0;
  };
  Owed owed;
  size_t owed_at = 0;  // the code's end when the field became owed (the flags are live there)
  std::vector<bool> is_label;
  void write_crf(const Owed& o) {
    if (!o.live) return;
    if (cr_reg != NOREG) {
      const uint32_t sh = x64_crf_value(a, o.is_unsigned, o.field);
      a.alu_ri(AND, cr_reg, int32_t(~(0xFu << sh)));
      a.alu_rr(OR, cr_reg, RCX);
      a.mov_mr(st(kOffCr), cr_reg);
    } else if (inline_memory) {
      x64_crf(a, o.is_unsigned, o.field);
    } else {
      call(r.crf[o.is_unsigned][o.field]);
    }
  }
  // Flags: ZF clear when CR bit bi is set.
  void test_cr_bit(uint32_t bi) {
    const uint32_t bit = 31 - bi;
    if (cr_reg != NOREG) a.test_ri(cr_reg, 1u << bit);
    else a.test_mi8(st(kOffCr + int32_t(bit / 8)), uint8_t(1u << (bit % 8)));
  }
  // True when word p + 1 is a bc that tests CR bit LT, GT or EQ of the field alone (no CTR, no
  // LR), is no jump target and not a branch to the word after it, and nothing is written
  // before its test.
  bool bc_takes_flags(uint32_t field) const {
    if (p + 1 >= b.count || is_label[p + 1] || fp_pending >= 0) return false;
    const uint32_t w = b.words[p + 1], bo = w >> 21 & 31, bi = w >> 16 & 31;
    if ((w >> 26) != 16 || (w & 3) || !(bo & 4) || (bo & 16) || bi / 4 != field || bi % 4 == 3) return false;
    return branch_target(at() + 4, w) != at() + 8;
  }
  // The block's last compare into a CR field (field 8: none) while its operands hold what it
  // compared: a bc on that field further on compares them again and jumps on the flags, so
  // that it does not wait for the field's trip through memory (the field is written as ever).
  struct Again {
    uint32_t w = 0, field = 8;
    bool is_unsigned = false, imm = false;
  } again;
  // Before word w: the compare no longer holds after a jump target, a word that writes CR but
  // by set_crf, or a word that may write one of its operands.
  void again_before(uint32_t w) {
    if (again.field == 8) return;
    if (is_label[p] || x64_touches_cr_otherwise(w) || x64_may_write_gpr(w, ra_f(again.w)) ||
        (!again.imm && x64_may_write_gpr(w, rb_f(again.w))))
      again.field = 8;
  }
  // The host condition under which CR bit bi is set, from the compare again (false: none).
  bool compare_again(uint32_t bi, Cond& set) {
    if (bi / 4 != again.field || bi % 4 == 3) return false;
    emit_compare(again.w, again.is_unsigned, again.imm);
    set = compare_bit(again.is_unsigned, bi);
    return true;
  }
  void set_crf(bool is_unsigned, uint32_t field) {
    if (field == again.field) again.field = 8;
    const Owed o{true, is_unsigned, field};
    if (bc_takes_flags(field)) {
      owed = o;
      owed_at = a.size();
    } else {
      write_crf(o);
    }
  }
  // The owed field, handed to the branch that jumps on the flags (none: {}).
  Owed take_owed() { return std::exchange(owed, Owed{}); }
  // The host condition under which CR bit bi (LT, GT or EQ) is set after a compare.
  static Cond compare_bit(bool is_unsigned, uint32_t bi) {
    switch (bi % 4) {
      case 0: return is_unsigned ? B : L;
      case 1: return is_unsigned ? A : G;
      default: return E;
    }
  }
  // The same for the owed field.
  Cond owed_bit(uint32_t bi) const { return compare_bit(owed.is_unsigned, bi); }

  // CR0 from eax (when the word's Rc bit is set).
  void cr0(uint32_t w) {
    if (!(w & 1)) return;
    a.test_rr(RAX, RAX);
    set_crf(false, 0);
  }
  // rD/rA = eax, then CR0 for Rc.
  void put(uint32_t reg, uint32_t w) {
    wr(reg, RAX);
    cr0(w);
  }

  // eax = address to edx (rdx) = value, eax kept.
  void load_value(uint32_t size) {
    const uint8_t* routine = size == 1 ? r.ld8 : size == 2 ? r.ld16 : size == 4 ? r.ld32 : r.ld64;
    if (inline_memory) {
      std::vector<size_t> slow;
      X64PageMiss miss;
      x64_load_fast(a, size, slow, miss, true);
      slow_out_of_line(routine, std::move(slow));
      outs.push_back([this, miss] { x64_page_miss(a, miss); });
    } else {
      memory_call(routine);
    }
  }
  // eax = address, edx (rdx) = value; eax kept.
  void store_value(uint32_t size) {
    const uint8_t* routine = size == 1 ? r.st8 : size == 2 ? r.st16 : size == 4 ? r.st32 : r.st64;
    if (inline_memory) {
      std::vector<size_t> hit, slow;
      X64PageMiss miss;
      x64_store_fast(a, size, hit, slow, miss, true);
      hit.insert(hit.end(), slow.begin(), slow.end());
      slow_out_of_line(routine, std::move(hit));
      outs.push_back([this, miss] { x64_page_miss(a, miss); });
    } else {
      memory_call(routine);
    }
  }
  void load(uint32_t w, uint32_t size, bool sign, bool update, bool indexed) {
    if (indexed) ea_x(w, update);
    else ea_d(w, update);
    load_value(size);
    if (sign) a.movsx16_rr(RDX, RDX);
    wr(rd_f(w), RDX);
    if (update) wr(ra_f(w), RAX);
  }
  void store(uint32_t w, uint32_t size, bool update, bool indexed) {
    if (indexed) ea_x(w, update);
    else ea_d(w, update);
    rd(RDX, rd_f(w));
    store_value(size);
    if (update) wr(ra_f(w), RAX);
  }

  // Floating point: the registers live in the state; xmm0-xmm2 are scratch. The class of the
  // last result (FPSCR[FPRF]) is written only before a word that may leave the block, reads
  // FPSCR, or overwrites that result's register without a class of its own; a slow path that
  // ends the chain at a memory word writes it from the site's record.
  static Mem fpr(uint32_t k) { return {RBP, int32_t(ppc::O_F + 8 * k)}; }
  int fp_pending = -1;  // the register holding the result whose class is not written
  bool fp_checked = false;
  void fprf_flush() {
    if (fp_pending < 0) return;
    a.mov64_rm(RAX, fpr(uint32_t(fp_pending)));
    call(r.fprf);
    fp_pending = -1;
  }
  void fp_clobber(uint32_t k) {
    if (int(k) == fp_pending) fprf_flush();
  }
  // MSR[FP] clear: the interpreter runs the word (and raises the interrupt).
  void fp_check() {
    if (fp_checked) return;
    fp_checked = true;
    a.test_mi8(st(int32_t(ppc::O_MSR) - 384 + 1), 0x20);
    late.push_back({a.jcc(E), at(), p, X64Exit::kRedo, {}});
  }
  void xmm_const(Reg x, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    if (!bits) return a.sse_rr(Asm::kPd, Asm::XORP, x, x);
    a.mov64_ri(RAX, bits);
    a.movq_xr(x, RAX);
  }
  // Rounds xmm0 to single precision.
  void to_single() {
    a.sse_rr(Asm::kSd, Asm::CVT, X0, X0);
    a.sse_rr(Asm::kSs, Asm::CVT, X0, X0);
  }
  void fp_load(uint32_t w, bool dbl, bool update, bool indexed) {
    const uint32_t d = rd_f(w);
    fp_clobber(d);
    if (indexed) ea_x(w, update);
    else ea_d(w, update);
    load_value(dbl ? 8 : 4);
    a.movq_xr(X0, RDX, dbl);
    if (!dbl) a.sse_rr(Asm::kSs, Asm::CVT, X0, X0);
    fwrite(d, X0);
    if (update) wr(ra_f(w), RAX);
  }
  // kind: 4 single, 8 double, 0 the low word (stfiwx).
  void fp_store(uint32_t w, uint32_t kind, bool update, bool indexed) {
    if (indexed) ea_x(w, update);
    else ea_d(w, update);
    const uint32_t s = rd_f(w);
    if (kind == 4) {
      fload(X0, s);
      a.sse_rr(Asm::kSd, Asm::CVT, X0, X0);
      a.movq_rx(RDX, X0, false);
    } else if (kind == 8) {
      a.mov64_rm(RDX, fpr(s));
    } else {
      a.mov_rm(RDX, fpr(s));
    }
    store_value(kind == 8 ? 8 : 4);
    if (update) wr(ra_f(w), RAX);
  }
  // Groups 59 and 63's arithmetic A forms: the host's double operations; a NaN result is the
  // C side's (the first NaN operand made quiet, or the default NaN), from code after the
  // block's end.
  void fp_arith(uint32_t w, bool single) {
    const uint32_t code = w >> 1 & 31, fa = ra_f(w), fb = rb_f(w), fc = w >> 6 & 31, fd = rd_f(w);
    switch (code) {
      case 21:
      case 20:
      case 18:
        fload(X0, fa);
        fop(Asm::kSd, code == 21 ? Asm::ADDS : code == 20 ? Asm::SUBS : Asm::DIVS, X0, fb);
        break;
      case 25:
        fload(X0, fa);
        fop(Asm::kSd, Asm::MULS, X0, fc);
        break;
      case 22: fop(Asm::kSd, Asm::SQRT, X0, fb); break;
      case 24:  // fres
        xmm_const(X0, 1.0);
        fop(Asm::kSd, Asm::DIVS, X0, fb);
        break;
      case 26:  // frsqrte
        fop(Asm::kSd, Asm::SQRT, X1, fb);
        xmm_const(X0, 1.0);
        a.sse_rr(Asm::kSd, Asm::DIVS, X0, X1);
        break;
      default:  // 28-31: multiply-subtract, -add, and their negations
        fload(X0, fa);
        fop(Asm::kSd, Asm::MULS, X0, fc);
        fop(Asm::kSd, code == 28 || code == 30 ? Asm::SUBS : Asm::ADDS, X0, fb);
        if (code >= 30) {
          a.mov64_ri(RAX, 0x8000000000000000ull);
          a.movq_xr(X1, RAX);
          a.sse_rr(Asm::kPd, Asm::XORP, X0, X1);
        }
        break;
    }
    if (single) to_single();
    a.sse_rr(Asm::kPd, Asm::UCOMI, X0, X0);
    const size_t nan = a.jcc(P), back = a.size();
    outs.push_back([this, nan, back, code, fa, fb, fc, single] {
      a.bind(nan, a.size());
      a.movsd_xm(X0, fpr(fa));
      a.movsd_xm(X1, fpr(fb));
      a.movsd_xm(X2, fpr(fc));
      a.mov_ri(RCX, code);
      call(r.fp_nan);
      if (single) to_single();
      a.bind(a.jmp(), back);
    });
    fwrite(fd, X0);
    fp_pending = int(fd);
    fp_cr1(w);
  }
  // fsel: frC when frA >= 0 (not a NaN), else frB; no class.
  void fp_select(uint32_t w) {
    const uint32_t fd = rd_f(w);
    fp_clobber(fd);
    fload(X0, ra_f(w));
    a.sse_rr(Asm::kPd, Asm::XORP, X1, X1);
    a.mov64_rm(RAX, fpr(w >> 6 & 31));
    a.sse_rr(Asm::kPd, Asm::UCOMI, X0, X1);
    const size_t ge = a.jcc8(AE);
    a.mov64_rm(RAX, fpr(rb_f(w)));
    a.bind8(ge, a.size());
    a.mov64_mr(fpr(fd), RAX);
    fforget(fd);
    fp_cr1(w);
  }
  // fcmpu, fcmpo: CR field crfD and FPSCR[FPCC] = 8 less, 4 greater, 2 equal, 1 unordered.
  void fp_compare(uint32_t w) {
    fprf_flush();
    fload(X0, ra_f(w));
    fop(Asm::kPd, Asm::UCOMI, X0, rb_f(w));
    std::vector<size_t> done;
    a.mov_ri(RAX, 1);
    done.push_back(a.jcc8(P));
    a.mov_ri(RAX, 8);
    done.push_back(a.jcc8(B));
    a.mov_ri(RAX, 4);
    done.push_back(a.jcc8(A));
    a.mov_ri(RAX, 2);
    for (size_t j : done) a.bind8(j, a.size());
    const uint32_t sh = 28 - 4 * (w >> 23 & 7);
    a.mov_rr(RCX, RAX);
    if (sh) a.shift_ri(SHL, RCX, uint8_t(sh));
    a.mov_rm(RDX, st(kOffCr));
    a.alu_ri(AND, RDX, int32_t(~(0xFu << sh)));
    a.alu_rr(OR, RDX, RCX);
    a.mov_mr(st(kOffCr), RDX);
    a.shift_ri(SHL, RAX, 12);
    a.mov_rm(RCX, st(kOffFpscr));
    a.alu_ri(AND, RCX, int32_t(~0xF000u));
    a.alu_rr(OR, RCX, RAX);
    a.mov_mr(st(kOffFpscr), RCX);
  }
  void fp_round(uint32_t w) {
    fload(X0, rb_f(w));
    to_single();
    fwrite(rd_f(w), X0);
    fp_pending = int(rd_f(w));
    fp_cr1(w);
  }
  // fctiwz: toward zero, saturated (a NaN gives the most negative word), in the low word.
  void fp_to_int(uint32_t w) {
    const uint32_t fd = rd_f(w);
    fp_clobber(fd);
    fload(X0, rb_f(w));
    std::vector<size_t> done;
    a.mov_ri(RCX, 0x7FFFFFFF);
    xmm_const(X1, 2147483648.0);
    a.sse_rr(Asm::kPd, Asm::UCOMI, X0, X1);
    done.push_back(a.jcc8(AE));
    a.mov_ri(RCX, 0x80000000u);
    xmm_const(X1, -2147483649.0);
    a.sse_rr(Asm::kPd, Asm::UCOMI, X0, X1);
    done.push_back(a.jcc8(BE));
    a.sse_rr(Asm::kSd, Asm::CVTT2SI, RCX, X0);
    for (size_t j : done) a.bind8(j, a.size());
    a.mov_mr(fpr(fd), RCX);
    word_result(fd);
    fp_cr1(w);
  }
  // frD's high word over a 32-bit result just written in its low word (fctiw(z), mffs).
  void word_result(uint32_t fd) {
    a.mov_mi({RBP, int32_t(ppc::O_F + 8 * fd + 4)}, 0xFFF80000u);
    fforget(fd);
  }
  // fctiw: in FPSCR[RN]'s rounding, by the C side's conversion.
  void fp_to_int_rounded(uint32_t w) {
    const uint32_t fd = rd_f(w);
    fprf_flush();
    fload(X0, rb_f(w));
    a.mov_rm(RCX, st(kOffFpscr));
    a.alu_ri(AND, RCX, 3);
    call(r.fctiw);
    a.mov_mr(fpr(fd), RDX);
    word_result(fd);
    fp_cr1(w);
  }
  // mffs, mtfsf, mtfsfi, mtfsb0, mtfsb1, mcrfs: on FPSCR with its class written.
  void fpscr_word(uint32_t w, ppc::Op id) {
    using ppc::Op;
    fprf_flush();
    const Mem fpscr = st(kOffFpscr);
    const uint32_t d = rd_f(w);
    switch (id) {
      case Op::mffs:
        a.mov_rm(RAX, fpscr);
        a.mov_mr(fpr(d), RAX);
        word_result(d);
        break;
      case Op::mtfsf: {
        const uint32_t fm = w >> 17 & 0xFF;
        uint32_t m = 0;
        for (int j = 0; j < 8; ++j)
          if (fm & (128u >> j)) m |= 0xF0000000u >> (4 * j);
        a.mov_rm(RAX, fpr(rb_f(w)));
        a.alu_ri(AND, RAX, int32_t(m));
        a.mov_rm(RCX, fpscr);
        a.alu_ri(AND, RCX, int32_t(~m));
        a.alu_rr(OR, RCX, RAX);
        a.mov_mr(fpscr, RCX);
        break;
      }
      case Op::mtfsfi: {
        const uint32_t sh = 28 - 4 * (d >> 2);
        a.mov_rm(RAX, fpscr);
        a.alu_ri(AND, RAX, int32_t(~(15u << sh)));
        a.alu_ri(OR, RAX, int32_t((w >> 12 & 15) << sh));
        a.mov_mr(fpscr, RAX);
        break;
      }
      case Op::mtfsb0: a.alu_mi(AND, fpscr, int32_t(~(0x80000000u >> d))); break;
      case Op::mtfsb1: a.alu_mi(OR, fpscr, int32_t(0x80000000u >> d)); break;
      default: {  // mcrfs: the field to CR, its exception bits cleared
        const uint32_t sd = 28 - 4 * (d >> 2), ss = 28 - 4 * (ra_f(w) >> 2);
        a.mov_rm(RAX, fpscr);
        a.mov_rr(RCX, RAX);
        if (ss) a.shift_ri(SHR, RCX, uint8_t(ss));
        a.alu_ri(AND, RCX, 15);
        if (sd) a.shift_ri(SHL, RCX, uint8_t(sd));
        a.mov_rm(RDX, st(kOffCr));
        a.alu_ri(AND, RDX, int32_t(~(15u << sd)));
        a.alu_rr(OR, RDX, RCX);
        a.mov_mr(st(kOffCr), RDX);
        a.alu_ri(AND, RAX, int32_t(~((15u << ss) & 0x9FF80700u)));
        a.mov_mr(fpscr, RAX);
        return;
      }
    }
    fp_cr1(w);
  }
  // The record forms: CR1 = FPSCR[FX, FEX, VX, OX].
  void fp_cr1(uint32_t w) {
    if (!(w & 1)) return;
    a.mov_rm(RAX, st(kOffFpscr));
    a.shift_ri(SHR, RAX, 28);
    a.shift_ri(SHL, RAX, 24);
    a.mov_rm(RCX, st(kOffCr));
    a.alu_ri(AND, RCX, int32_t(0xF0FFFFFFu));
    a.alu_rr(OR, RCX, RAX);
    a.mov_mr(st(kOffCr), RCX);
  }
  // fmr, fneg, fabs, fnabs: the sign bit alone, so NaNs pass unchanged; no class.
  void fp_move(uint32_t w, uint8_t bit_op) {
    const uint32_t fd = rd_f(w);
    fp_clobber(fd);
    a.mov64_rm(RAX, fpr(rb_f(w)));
    if (bit_op) a.bt64_ri(bit_op, RAX, 63);
    a.mov64_mr(fpr(fd), RAX);
    fforget(fd);
    fp_cr1(w);
  }

  // CA = carry flag of the last host add (or the inverted borrow of a subtract done as an add).
  void carry_out() {
    a.setcc(B, RCX);
    a.movzx8_rr(RCX, RCX);
    a.mov_mr(st(kOffCa), RCX);
  }
  // Sets the host carry flag to CA (bt on the field's bit 0).
  void carry_in() {
    // bt dword [r13 + kOffCa], 0
    a.byte(0x41);
    a.byte(0x0F);
    a.byte(0xBA);
    a.byte(0x65);
    a.byte(uint8_t(kOffCa));
    a.byte(0);
  }

  // The compare's flags (eax may be used).
  void emit_compare(uint32_t w, bool is_unsigned, bool imm) {
    Reg left = reg_of(ra_f(w));
    if (left == NOREG) {
      left = RAX;
      a.mov_rm(RAX, gpr(ra_f(w)));
    }
    if (imm) a.alu_ri(CMP, left, is_unsigned ? int32_t(uimm(w)) : simm(w));
    else opr(CMP, left, rb_f(w));
  }
  void compare(uint32_t w, bool is_unsigned, bool imm) {
    const uint32_t crf = w >> 23 & 7;
    emit_compare(w, is_unsigned, imm);
    set_crf(is_unsigned, crf);
    again = {w, crf, is_unsigned, imm};
  }

  // Jumps to the returned positions when the branch is not taken (CTR decremented first).
  // An owed CR field is written on both ways: here on the way on, by bind_all on the other.
  Owed skip_owed;
  std::vector<size_t> not_taken(uint32_t bo, uint32_t bi, bool ctr_ok) {
    std::vector<size_t> out;
    if (ctr_ok && !(bo & 4)) {
      dec_ctr();
      out.push_back(a.jcc((bo & 2) ? NE : E));
    }
    if (owed.live) {
      const Cond set = owed_bit(bi);
      out.push_back(a.jcc((bo & 8) ? Cond(set ^ 1) : set));
      skip_owed = take_owed();
      write_crf(skip_owed);
    } else if (!(bo & 16)) {
      Cond set;
      if (compare_again(bi, set)) {
        out.push_back(a.jcc((bo & 8) ? Cond(set ^ 1) : set));
      } else {
        test_cr_bit(bi);
        out.push_back(a.jcc((bo & 8) ? E : NE));
      }
    }
    return out;
  }
  // A bc that tests CTR or a CR bit, not both.
  static bool one_condition(uint32_t bo) { return ((bo & 4) != 0) != ((bo & 16) != 0); }
  // Its test (CTR decremented first): the condition under which it is taken.
  // With a CR field owed, the test is the compare's own flags (take_owed then hands the field
  // to both ways).
  Cond taken_test(uint32_t bo, uint32_t bi) {
    if (!(bo & 4)) {
      dec_ctr();
      return (bo & 2) ? E : NE;
    }
    if (owed.live) return (bo & 8) ? owed_bit(bi) : Cond(owed_bit(bi) ^ 1);
    Cond set;
    if (compare_again(bi, set)) return (bo & 8) ? set : Cond(set ^ 1);
    test_cr_bit(bi);
    return (bo & 8) ? NE : E;
  }
  // Side exits out of the block on one condition: a conditional jump to code after the block's
  // end, so that the way on through the block jumps nowhere.
  struct Late {
    size_t jump;
    uint32_t npc, k;
    uint8_t kind;
    Owed crf;  // written before the exit
  };
  std::vector<Late> late;
  // Other rarely taken paths, placed after the block's end; each jumps back.
  std::vector<std::function<void()>> outs;
  void late_exits() {
    for (const Late& l : late) {
      a.bind(l.jump, a.size());
      write_crf(l.crf);
      exit(l.npc, l.k, l.kind);
    }
    for (auto& out : outs) out();
  }

  void bind_all(const std::vector<size_t>& js) {
    for (size_t j : js) a.bind(j, a.size());
    if (!js.empty()) write_crf(skip_owed);
    skip_owed = {};
  }

  // A conditional branch that is not the block's last word.
  void side_exit(uint32_t w) {
    uint32_t bo = w >> 21 & 31, bi = w >> 16 & 31;
    uint32_t target = branch_target(at(), w);
    if (target == at() + 4) {
      if (!(bo & 4)) dec_ctr();
      return;
    }
    int32_t t = inner_target(b.address, b.words.data(), int32_t(b.count), int32_t(p));
    if (t < 0 && one_condition(bo)) {
      const bool poll = target < at() && at() - target <= 32;
      const Cond taken = taken_test(bo, bi);
      const Owed o = take_owed();
      late.push_back({a.jcc(taken), target, p + 1, poll ? uint8_t(X64Exit::kRedo) : kind_of(target), o});
      write_crf(o);
      return;
    }
    if (t > int32_t(p) && one_condition(bo)) {
      // Forward inside the block: the skipped words go back to the budget on the jump's way.
      const Cond taken = taken_test(bo, bi);
      const Owed o = take_owed();
      const int32_t skipped = t - int32_t(p) - 1;
      if (o.live) {
        // The owed field on the jump's way: after the block's end, then on to the word.
        const size_t j = a.jcc(taken);
        outs.push_back([this, j, o, t, skipped] {
          a.bind(j, a.size());
          if (skipped) a.lea(R15, {R15, skipped});  // keeps the flags
          write_crf(o);
          forward.push_back({a.jmp(), uint32_t(t)});
        });
        write_crf(o);
        return;
      }
      // Before the test's jump (lea keeps the flags), taken again on the way on.
      if (skipped) a.lea(R15, {R15, skipped});
      forward.push_back({a.jcc(taken), uint32_t(t)});
      if (skipped) a.lea(R15, {R15, -skipped});
      return;
    }
    std::vector<size_t> skip = not_taken(bo, bi, true);
    if (t > int32_t(p)) {
      if (uint32_t(t) > p + 1) a.alu_ri(ADD, R15, int32_t(uint32_t(t) - p - 1));
      jump_to_word(uint32_t(t));
    } else if (t >= 0) {
      // Back inside the block while the budget covers the rest of a pass from there: the
      // words from the target on are paid again (no borrow: they fit).
      uint32_t back = p + 1 - uint32_t(t);
      a.alu_ri(SUB, R15, int32_t(back));
      size_t j = a.jcc(AE);
      a.bind(j, label[size_t(t)]);
      a.alu_ri(ADD, R15, int32_t(b.count - uint32_t(t)));
      exit_adjusted(target, p + 1, kind_of(target));
    } else {
      bool poll = target < at() && at() - target <= 32;
      exit(target, p + 1, poll ? uint8_t(X64Exit::kRedo) : kind_of(target));
    }
    bind_all(skip);
  }

  // A b forward inside the block (the skipped words go back to the budget) or to the next word.
  bool inner_jump(uint32_t w) {
    if (!inner_jump_ok(w, int32_t(p), int32_t(b.count))) return false;
    if (branch_target(at(), w) == at() + 4) return true;
    const uint32_t t = uint32_t(inner_target(b.address, b.words.data(), int32_t(b.count), int32_t(p)));
    if (t > p + 1) a.alu_ri(ADD, R15, int32_t(t - p - 1));
    jump_to_word(t);
    return true;
  }

  // Through LR or CTR: ecx = target. The target's body from the table, else the C side.
  void computed(uint32_t k) {
    a.alu_ri(AND, RCX, -4);
    if (k < b.count) a.alu_ri(ADD, R15, int32_t(b.count - k));
    a.mov_rr(RAX, RCX);
    a.alu_ri(AND, RAX, int32_t((X64Tier::kTargets - 1) << 2));
    a.mov64_rm(RDX, {RBX, ctx_at(offsetof(ppc::Ctx, x64_targets))});
    a.alu_rm(CMP, RCX, {RDX, 0, RAX, 2});
    code.misses.push_back(a.jcc(NE));
    a.jmp_m({RDX, 8, RAX, 2});
  }

  // The block's last word when it branches.
  void final_branch(uint32_t w) {
    uint32_t op = w >> 26, next = at() + 4, k = p + 1;
    bool lk = w & 1;
    if (op == 18) {
      uint32_t target = branch_target(at(), w);
      if (lk) a.mov_mi(st(kOffLr), next);
      exit(target, k, kind_of(target));
      return;
    }
    uint32_t bo = w >> 21 & 31, bi = w >> 16 & 31;
    if (op == 16) {
      uint32_t target = branch_target(at(), w);
      if (lk) a.mov_mi(st(kOffLr), next);
      const bool self = target == b.address && !lk && !watched_loop(b.address, b.words.data(), int32_t(b.count));
      if (!self && one_condition(bo)) {
        // The taken exit is the conditional jump itself, then the way on.
        const Cond taken = taken_test(bo, bi);
        const Owed o = take_owed();
        if (o.live) {
          // The owed field on both ways: the taken one after the block's end.
          late.push_back({a.jcc(taken), target, k, kind_of(target), o});
          write_crf(o);
          exit(next, k, kind_of(next));
          return;
        }
        b.exits.push_back(X64Exit{target, uint8_t(k), kind_of(target)});
        code.sites.push_back(a.jcc(taken));
        exit(next, k, kind_of(next));
        return;
      }
      std::vector<size_t> skip = not_taken(bo, bi, true);
      if (self) {
        // Another turn while the budget covers it (no borrow).
        a.alu_ri(SUB, R15, int32_t(b.count));
        size_t j = a.jcc(AE);
        a.bind(j, top);
        a.alu_ri(ADD, R15, int32_t(b.count));
        exit_adjusted(target, k, X64Exit::kLink);
      } else {
        exit(target, k, kind_of(target));
      }
      bind_all(skip);
      if (!skip.empty()) exit(next, k, kind_of(next));
      return;
    }
    // bclr, bcctr
    bool to_lr = xo(w) == 16;
    if (spr_at == a.size() && spr_off == (to_lr ? kOffLr : kOffCtr)) a.mov_rr(RCX, spr_reg);
    else a.mov_rm(RCX, st(to_lr ? kOffLr : kOffCtr));
    if (lk) a.mov_mi(st(kOffLr), next);
    std::vector<size_t> skip = not_taken(bo, bi, to_lr);
    computed(k);
    bind_all(skip);
    if (!skip.empty()) exit(next, k, kind_of(next));
  }

  void crlogic(uint32_t w) {
    uint32_t d = 31 - rd_f(w), ba = 31 - ra_f(w), bb = 31 - rb_f(w);
    a.mov_rm(RAX, st(kOffCr));
    a.mov_rr(RCX, RAX);
    a.mov_rr(RDX, RAX);
    if (ba) a.shift_ri(SHR, RCX, uint8_t(ba));
    if (bb) a.shift_ri(SHR, RDX, uint8_t(bb));
    switch (xo(w)) {
      case 257: a.alu_rr(AND, RCX, RDX); break;
      case 449: a.alu_rr(OR, RCX, RDX); break;
      case 193: a.alu_rr(XOR, RCX, RDX); break;
      case 225: a.alu_rr(AND, RCX, RDX), a.grp3_r(2, RCX); break;
      case 33: a.alu_rr(OR, RCX, RDX), a.grp3_r(2, RCX); break;
      case 289: a.alu_rr(XOR, RCX, RDX), a.grp3_r(2, RCX); break;
      case 129: a.grp3_r(2, RDX), a.alu_rr(AND, RCX, RDX); break;
      default: a.grp3_r(2, RDX), a.alu_rr(OR, RCX, RDX); break;  // 417 crorc
    }
    a.alu_ri(AND, RCX, 1);
    if (d) a.shift_ri(SHL, RCX, uint8_t(d));
    a.alu_ri(AND, RAX, int32_t(~(1u << d)));
    a.alu_rr(OR, RAX, RCX);
    a.mov_mr(st(kOffCr), RAX);
  }

  void and_mask(uint32_t m) {
    if (m != 0xFFFFFFFF) a.alu_ri(AND, RAX, int32_t(m));
  }

  void sra(uint32_t w, bool imm) {
    uint32_t s = rd_f(w);
    rd(RAX, s);
    if (imm) {
      uint32_t n = rb_f(w);
      a.alu_rr(XOR, RCX, RCX);
      if (n) {
        a.test_rr(RAX, RAX);
        size_t pos = a.jcc8(NS);
        a.test_ri(RAX, (1u << n) - 1);
        a.setcc(NE, RCX);
        a.bind8(pos, a.size());
        a.shift_ri(SAR, RAX, uint8_t(n));
      }
      a.mov_mr(st(kOffCa), RCX);
    } else {
      // n = rB & 63; n >= 32: all sign bits (CA = sign). Else rS >> n, CA = sign && ones out.
      rd(RCX, rb_f(w));
      a.alu_ri(AND, RCX, 63);
      a.mov_ri(RDX, 0xFFFFFFFF);
      a.alu_ri(CMP, RCX, 31);
      size_t big = a.jcc8(A);
      a.shift_cl(SHL, RDX);
      a.grp3_r(2, RDX);  // the bits shifted out
      size_t join = a.jmp8();
      a.bind8(big, a.size());
      a.mov_ri(RCX, 31);
      a.bind8(join, a.size());
      a.alu_rr(AND, RDX, RAX);  // ones shifted out
      a.setcc(NE, RDX);
      a.movzx8_rr(RDX, RDX);
      a.shift_cl(SAR, RAX);
      rd(RCX, s);
      a.shift_ri(SHR, RCX, 31);
      a.alu_rr(AND, RDX, RCX);
      a.mov_mr(st(kOffCa), RDX);
    }
    put(ra_f(w), w);
  }

  // One word; false when it has no translation.
  bool word(uint32_t w) {
    const ppc::Opcode* op = ppc::decode(w);
    if (!op) return false;
    const uint32_t d = rd_f(w), ra = ra_f(w), rb = rb_f(w);
    using ppc::Op;
    switch (op->id) {
      case Op::addi:
      case Op::addis: {
        int32_t imm = op->id == Op::addis ? int32_t(uimm(w) << 16) : simm(w);
        if (!ra) wr_imm(d, uint32_t(imm));
        else if (ra == d && !imm) return true;
        else if (ra == d) op_imm(d, ADD, imm);
        else if (!add_between(d, ra, imm)) {
          rd(RAX, ra);
          if (imm) a.alu_ri(ADD, RAX, imm);
          wr(d, RAX);
        }
        return true;
      }
      case Op::addic:
      case Op::addic_rc:
        rd(RAX, ra);
        a.alu_ri(ADD, RAX, simm(w));
        carry_out();
        wr(d, RAX);
        if (op->id == Op::addic_rc) cr0(1);
        return true;
      case Op::subfic:
        // ~rA + imm + 1 = imm - rA, CA when no borrow.
        a.mov_ri(RAX, uint32_t(simm(w)));
        opr(SUB, RAX, ra);
        a.setcc(AE, RCX);
        a.movzx8_rr(RCX, RCX);
        a.mov_mr(st(kOffCa), RCX);
        wr(d, RAX);
        return true;
      case Op::mulli:
        imul_imm(RAX, ra, simm(w));
        wr(d, RAX);
        return true;
      case Op::cmpi: compare(w, false, true); return true;
      case Op::cmpli: compare(w, true, true); return true;
      case Op::cmp: compare(w, false, false); return true;
      case Op::cmpl: compare(w, true, false); return true;
      case Op::add:
        if ((d == ra && in_place(d, ADD, rb, w)) || (d == rb && in_place(d, ADD, ra, w))) return true;
        rd(RAX, ra);
        opr(ADD, RAX, rb);
        put(d, w);
        return true;
      case Op::subf:
        rd(RAX, rb);
        opr(SUB, RAX, ra);
        put(d, w);
        return true;
      case Op::neg:
        rd(RAX, ra);
        a.grp3_r(3, RAX);
        put(d, w);
        return true;
      case Op::addc:
        rd(RAX, ra);
        opr(ADD, RAX, rb);
        carry_out();
        put(d, w);
        return true;
      case Op::subfc:
        // rB - rA, CA when no borrow.
        rd(RAX, rb);
        opr(SUB, RAX, ra);
        a.setcc(AE, RCX);
        a.movzx8_rr(RCX, RCX);
        a.mov_mr(st(kOffCa), RCX);
        put(d, w);
        return true;
      case Op::adde:
      case Op::addze:
        rd(RAX, ra);
        carry_in();
        if (op->id == Op::adde) opr(ADC, RAX, rb);
        else a.alu_ri(ADC, RAX, 0);
        carry_out();
        put(d, w);
        return true;
      case Op::subfe:
      case Op::subfze:
        // ~rA + rB + CA.
        rd(RAX, ra);
        a.grp3_r(2, RAX);
        carry_in();
        if (op->id == Op::subfe) opr(ADC, RAX, rb);
        else a.alu_ri(ADC, RAX, 0);
        carry_out();
        put(d, w);
        return true;
      case Op::mullw:
        rd(RAX, ra);
        imul(RAX, rb);
        put(d, w);
        return true;
      case Op::mulhw:
      case Op::mulhwu:
        rd(RAX, ra);
        grp3(op->id == Op::mulhw ? 5 : 4, rb);
        a.mov_rr(RAX, RDX);
        put(d, w);
        return true;
      case Op::and_:
      case Op::or_:
      case Op::xor_:
      case Op::nand:
      case Op::nor:
      case Op::eqv: {
        Alu alu = op->id == Op::and_ || op->id == Op::nand ? AND : op->id == Op::or_ || op->id == Op::nor ? OR : XOR;
        const bool plain = op->id == Op::and_ || op->id == Op::or_ || op->id == Op::xor_;
        if (plain && rb != d && ((ra == d && in_place(ra, alu, rb, w)) || (ra == rb && in_place(ra, alu, d, w))))
          return true;
        rd(RAX, d);
        if (!(alu != XOR && rb == d)) opr(alu, RAX, rb);
        if (op->id == Op::nand || op->id == Op::nor || op->id == Op::eqv) a.grp3_r(2, RAX);
        put(ra, w);
        return true;
      }
      case Op::andc:
      case Op::orc:
        rd(RCX, rb);
        a.grp3_r(2, RCX);
        rd(RAX, d);
        a.alu_rr(op->id == Op::andc ? AND : OR, RAX, RCX);
        put(ra, w);
        return true;
      case Op::ori:
      case Op::oris:
      case Op::xori:
      case Op::xoris: {
        uint32_t imm = op->id == Op::ori || op->id == Op::xori ? uimm(w) : uimm(w) << 16;
        Alu alu = op->id == Op::ori || op->id == Op::oris ? OR : XOR;
        if (ra == d) {
          if (imm) op_imm(d, alu, int32_t(imm));
        } else {
          rd(RAX, d);
          if (imm) a.alu_ri(alu, RAX, int32_t(imm));
          wr(ra, RAX);
        }
        return true;
      }
      case Op::andi_rc:
      case Op::andis_rc:
        rd(RAX, d);
        a.alu_ri(AND, RAX, int32_t(op->id == Op::andi_rc ? uimm(w) : uimm(w) << 16));
        put(ra, 1);
        return true;
      case Op::extsb:
        movsx(RAX, d, 8);
        put(ra, w);
        return true;
      case Op::extsh:
        movsx(RAX, d, 16);
        put(ra, w);
        return true;
      case Op::cntlzw:
        a.mov_ri(RCX, 63);
        rd(RDX, d);
        a.bsr(RAX, RDX);
        a.cmov(E, RAX, RCX);
        a.alu_ri(XOR, RAX, 31);
        put(ra, w);
        return true;
      case Op::slw:
      case Op::srw:
        rd(RCX, rb);
        rd(RAX, d);
        a.shift_cl(op->id == Op::slw ? SHL : SHR, RAX);
        a.alu_rr(XOR, RDX, RDX);
        a.test_ri(RCX, 32);
        a.cmov(NE, RAX, RDX);
        put(ra, w);
        return true;
      case Op::sraw: sra(w, false); return true;
      case Op::srawi: sra(w, true); return true;
      case Op::rlwinm: {
        uint32_t sh = rb, m = rotate_mask(w >> 6 & 31, w >> 1 & 31);
        rd(RAX, d);
        if (sh) a.shift_ri(ROL, RAX, uint8_t(sh));
        and_mask(m);
        put(ra, w);
        return true;
      }
      case Op::rlwnm: {
        uint32_t m = rotate_mask(w >> 6 & 31, w >> 1 & 31);
        rd(RCX, rb);
        rd(RAX, d);
        a.shift_cl(ROL, RAX);
        and_mask(m);
        put(ra, w);
        return true;
      }
      case Op::rlwimi: {
        uint32_t sh = rb, m = rotate_mask(w >> 6 & 31, w >> 1 & 31);
        rd(RAX, d);
        if (sh) a.shift_ri(ROL, RAX, uint8_t(sh));
        a.alu_ri(AND, RAX, int32_t(m));
        rd(RCX, ra);
        a.alu_ri(AND, RCX, int32_t(~m));
        a.alu_rr(OR, RAX, RCX);
        put(ra, w);
        return true;
      }
      case Op::mfcr:
        a.mov_rm(RAX, st(kOffCr));
        wr(d, RAX);
        return true;
      case Op::mtcrf: {
        uint32_t fxm = w >> 12 & 0xFF, m = 0;
        for (int f = 0; f < 8; ++f)
          if (fxm >> (7 - f) & 1) m |= 0xFu << (28 - 4 * f);
        rd(RAX, d);
        a.alu_ri(AND, RAX, int32_t(m));
        a.mov_rm(RCX, st(kOffCr));
        a.alu_ri(AND, RCX, int32_t(~m));
        a.alu_rr(OR, RAX, RCX);
        a.mov_mr(st(kOffCr), RAX);
        return true;
      }
      case Op::mcrf: {
        uint32_t fd = w >> 23 & 7, fs = w >> 18 & 7;
        a.mov_rm(RAX, st(kOffCr));
        a.mov_rr(RCX, RAX);
        int32_t shift = int32_t(4 * fd) - int32_t(4 * fs);  // the source field moves right by this
        if (shift > 0) a.shift_ri(SHR, RCX, uint8_t(shift));
        if (shift < 0) a.shift_ri(SHL, RCX, uint8_t(-shift));
        uint32_t m = 0xFu << (28 - 4 * fd);
        a.alu_ri(AND, RCX, int32_t(m));
        a.alu_ri(AND, RAX, int32_t(~m));
        a.alu_rr(OR, RAX, RCX);
        a.mov_mr(st(kOffCr), RAX);
        return true;
      }
      case Op::crnor:
      case Op::crandc:
      case Op::crxor:
      case Op::crnand:
      case Op::crand:
      case Op::creqv:
      case Op::crorc:
      case Op::cror: crlogic(w); return true;
      case Op::mfspr: {
        uint32_t spr = ra | rb << 5;
        if (spr != 8 && spr != 9) return false;
        a.mov_rm(RAX, st(spr == 8 ? kOffLr : kOffCtr));
        wr(d, RAX);
        return true;
      }
      case Op::mtspr: {
        uint32_t spr = ra | rb << 5;
        if (spr != 8 && spr != 9) return false;
        Reg h = reg_of(d);
        if (h == NOREG && fresh_at == a.size() && fresh_k == d) h = fresh_reg;
        if (h == NOREG) {
          h = RAX;
          a.mov_rm(RAX, gpr(d));
        }
        a.mov_mr(st(spr == 8 ? kOffLr : kOffCtr), h);
        if (spr == 9 && ctr_reg != NOREG) a.mov_rr(ctr_reg, h);
        spr_at = a.size();
        spr_off = spr == 8 ? kOffLr : kOffCtr;
        spr_reg = h;
        return true;
      }
      case Op::isync:
      case Op::sync:
      case Op::eieio:
      case Op::dcbst:
      case Op::dcbf:
      case Op::dcbtst:
      case Op::dcbt:
      case Op::dcbi:
      case Op::icbi:
      case Op::tlbie:
      case Op::tlbia:
      case Op::tlbsync:
      case Op::tlbld:
      case Op::tlbli: return true;  // nothing for the emulated machine to do
      case Op::divwu:
      case Op::divw: {
        // x86 faults on a zero divisor and on INT_MIN / -1: those take the results the
        // interpreter gives (0 or the sign for /0, INT_MIN for the overflow).
        const bool is_signed = op->id == Op::divw;
        rd(RAX, ra);
        rd(RCX, rb);
        a.test_rr(RCX, RCX);
        size_t zero = a.jcc8(E), overflow = 0;
        if (is_signed) {
          a.alu_ri(CMP, RCX, -1);
          size_t ok = a.jcc8(NE);
          a.alu_ri(CMP, RAX, int32_t(0x80000000u));
          overflow = a.jcc8(E);
          a.bind8(ok, a.size());
          a.byte(0x99);  // cdq
          a.grp3_r(7, RCX);
        } else {
          a.alu_rr(XOR, RDX, RDX);
          a.grp3_r(6, RCX);
        }
        size_t done = a.jmp8();
        a.bind8(zero, a.size());
        if (is_signed) a.shift_ri(SAR, RAX, 31);
        else a.alu_rr(XOR, RAX, RAX);
        a.bind8(done, a.size());
        if (overflow) a.bind8(overflow, a.size());
        put(d, w);
        return true;
      }
      case Op::lmw:
      case Op::stmw:
        ea_d(w, false);
        memory_call(r.multiple);
        if (op->id == Op::lmw) {  // the C side wrote the registers
          forget_all();
          load_pinned();
        }
        return true;
      case Op::lwz: load(w, 4, false, false, false); return true;
      case Op::lwzu: load(w, 4, false, true, false); return true;
      case Op::lbz: load(w, 1, false, false, false); return true;
      case Op::lbzu: load(w, 1, false, true, false); return true;
      case Op::lhz: load(w, 2, false, false, false); return true;
      case Op::lhzu: load(w, 2, false, true, false); return true;
      case Op::lha: load(w, 2, true, false, false); return true;
      case Op::lhau: load(w, 2, true, true, false); return true;
      case Op::lwzx: load(w, 4, false, false, true); return true;
      case Op::lwzux: load(w, 4, false, true, true); return true;
      case Op::lbzx: load(w, 1, false, false, true); return true;
      case Op::lbzux: load(w, 1, false, true, true); return true;
      case Op::lhzx: load(w, 2, false, false, true); return true;
      case Op::lhzux: load(w, 2, false, true, true); return true;
      case Op::lhax: load(w, 2, true, false, true); return true;
      case Op::lhaux: load(w, 2, true, true, true); return true;
      case Op::stw: store(w, 4, false, false); return true;
      case Op::stwu: store(w, 4, true, false); return true;
      case Op::stb: store(w, 1, false, false); return true;
      case Op::stbu: store(w, 1, true, false); return true;
      case Op::sth: store(w, 2, false, false); return true;
      case Op::sthu: store(w, 2, true, false); return true;
      case Op::stwx: store(w, 4, false, true); return true;
      case Op::stwux: store(w, 4, true, true); return true;
      case Op::stbx: store(w, 1, false, true); return true;
      case Op::stbux: store(w, 1, true, true); return true;
      case Op::sthx: store(w, 2, false, true); return true;
      case Op::sthux: store(w, 2, true, true); return true;
      case Op::bc:
        if (p + 1 < b.count) side_exit(w);
        else final_branch(w);
        return true;
      case Op::b:
        if (p + 1 < b.count) return inner_jump(w);
        final_branch(w);
        return true;
      case Op::bclr:
      case Op::bcctr:
        if (p + 1 < b.count) return false;
        final_branch(w);
        return true;
      case Op::lfs: fp_load(w, false, false, false); return true;
      case Op::lfsu: fp_load(w, false, true, false); return true;
      case Op::lfd: fp_load(w, true, false, false); return true;
      case Op::lfdu: fp_load(w, true, true, false); return true;
      case Op::lfsx: fp_load(w, false, false, true); return true;
      case Op::lfsux: fp_load(w, false, true, true); return true;
      case Op::lfdx: fp_load(w, true, false, true); return true;
      case Op::lfdux: fp_load(w, true, true, true); return true;
      case Op::stfs: fp_store(w, 4, false, false); return true;
      case Op::stfsu: fp_store(w, 4, true, false); return true;
      case Op::stfd: fp_store(w, 8, false, false); return true;
      case Op::stfdu: fp_store(w, 8, true, false); return true;
      case Op::stfsx: fp_store(w, 4, false, true); return true;
      case Op::stfsux: fp_store(w, 4, true, true); return true;
      case Op::stfdx: fp_store(w, 8, false, true); return true;
      case Op::stfdux: fp_store(w, 8, true, true); return true;
      case Op::stfiwx: fp_store(w, 0, false, true); return true;
      case Op::fdivs:
      case Op::fsubs:
      case Op::fadds:
      case Op::fsqrts:
      case Op::fres:
      case Op::fmuls:
      case Op::fmsubs:
      case Op::fmadds:
      case Op::fnmsubs:
      case Op::fnmadds: fp_arith(w, true); return true;
      case Op::fdiv:
      case Op::fsub:
      case Op::fadd:
      case Op::fsqrt:
      case Op::fmul:
      case Op::frsqrte:
      case Op::fmsub:
      case Op::fmadd:
      case Op::fnmsub:
      case Op::fnmadd: fp_arith(w, false); return true;
      case Op::fsel: fp_select(w); return true;
      case Op::fcmpu:
      case Op::fcmpo: fp_compare(w); return true;
      case Op::frsp: fp_round(w); return true;
      case Op::fctiwz: fp_to_int(w); return true;
      case Op::fmr: fp_move(w, 0); return true;
      case Op::fneg: fp_move(w, 7); return true;   // btc
      case Op::fabs: fp_move(w, 6); return true;   // btr
      case Op::fnabs: fp_move(w, 5); return true;  // bts
      case Op::fctiw: fp_to_int_rounded(w); return true;
      case Op::mffs:
      case Op::mtfsf:
      case Op::mtfsfi:
      case Op::mtfsb0:
      case Op::mtfsb1:
      case Op::mcrfs: fpscr_word(w, op->id); return true;
      default: return false;
    }
  }
};

// Which of the word's fields rD/rS, rA, rB (bits 0, 1, 2) name general registers.
uint32_t gpr_fields(uint32_t w) {
  const ppc::Opcode* op = ppc::decode(w);
  if (!op) return 0;
  using F = ppc::Form;
  switch (op->form) {
    case F::DArith:
    case F::DArith0:
    case F::LogicI:
    case F::RotI:
    case F::XoA:
    case F::LogicS:
    case F::LogicSh:
    case F::Mem: return 3;
    case F::CmpI:
    case F::CmpLI: return 2;
    case F::RotR:
    case F::XoAB:
    case F::LogicB:
    case F::MemX: return 7;
    case F::Cmp:
    case F::CacheX: return 6;
    case F::RegD:
    case F::Mfspr:
    case F::Mtcrf:
    case F::Mtspr: return 1;
    case F::FpMem: return 2;
    case F::FpMemX: return 6;
    case F::RegB: return 4;
    case F::RegDB: return 5;
    default: return 0;
  }
}

}  // namespace

bool x64_tests_or_sets_crf(uint32_t w) {
  const uint32_t op = w >> 26, x = w >> 1 & 0x3FF, bo = w >> 21 & 31;
  if (op == 10 || op == 11 || op == 13 || op == 28 || op == 29) return true;
  if (op == 20 || op == 21 || op == 23) return w & 1;
  if (op == 31) return x == 0 || x == 32 || ((w & 1) && x != 150);
  if (op == 16 || (op == 19 && (x == 16 || x == 528))) return !(bo & 16);
  return false;
}

bool x64_touches_cr_otherwise(uint32_t w) {
  const uint32_t op = w >> 26, x = w >> 1 & 0x3FF;
  if (op == 19) return x != 16 && x != 528 && x != 150;
  if (op == 31) return x == 19 || x == 144 || x == 512 || x == 150;
  if (op == 59 || op == 63) return (w & 1) || (op == 63 && (x == 0 || x == 32 || x == 64));
  return false;
}

bool x64_updates_ra(uint32_t w) {
  const uint32_t op = w >> 26, x = w >> 1 & 0x3FF;
  if (op >= 32 && op <= 55 && op != 46 && op != 47) return op & 1;
  return op == 31 && (x == 55 || x == 119 || x == 311 || x == 375 || x == 183 || x == 247 || x == 439 || x == 567 ||
                      x == 631 || x == 695 || x == 759);
}

namespace {

// Which of the word's fields frD, frA, frB, frC (bits 0-3) name floating-point registers.
uint32_t fpr_fields(uint32_t w) {
  const ppc::Opcode* op = ppc::decode(w);
  if (!op) return 0;
  using F = ppc::Form;
  switch (op->form) {
    case F::FpMem:
    case F::FpMemX: return 1;
    case F::FpAB: return 7;
    case F::FpAC: return 11;
    case F::FpACB: return 15;
    case F::FpB: return 5;
    case F::FpCmp: return 6;
    default: return 0;
  }
}

// Words the translator takes (the same decisions as Gen::word, without code).
bool takes(uint32_t w) {
  const ppc::Opcode* op = ppc::decode(w);
  if (!op) return false;
  using ppc::Op;
  // clang-format off
  switch (op->id) {
    case Op::mfspr:
    case Op::mtspr: {
      uint32_t spr = (w >> 16 & 31) | (w >> 11 & 31) << 5;
      return spr == 8 || spr == 9;
    }
    case Op::addi: case Op::addis: case Op::addic: case Op::addic_rc: case Op::subfic: case Op::mulli:
    case Op::cmpi: case Op::cmpli: case Op::cmp: case Op::cmpl: case Op::add: case Op::subf: case Op::neg:
    case Op::addc: case Op::subfc: case Op::adde: case Op::addze: case Op::subfe: case Op::subfze:
    case Op::mullw: case Op::mulhw: case Op::mulhwu: case Op::and_: case Op::or_: case Op::xor_:
    case Op::nand: case Op::nor: case Op::eqv: case Op::andc: case Op::orc: case Op::ori: case Op::oris:
    case Op::xori: case Op::xoris: case Op::andi_rc: case Op::andis_rc: case Op::extsb: case Op::extsh:
    case Op::cntlzw: case Op::slw: case Op::srw: case Op::sraw: case Op::srawi: case Op::rlwinm:
    case Op::rlwnm: case Op::rlwimi: case Op::mfcr: case Op::mtcrf: case Op::mcrf: case Op::crnor:
    case Op::crandc: case Op::crxor: case Op::crnand: case Op::crand: case Op::creqv: case Op::crorc:
    case Op::cror: case Op::lwz: case Op::lwzu: case Op::lbz: case Op::lbzu: case Op::lhz: case Op::lhzu:
    case Op::lha: case Op::lhau: case Op::lwzx: case Op::lwzux: case Op::lbzx: case Op::lbzux: case Op::lhzx:
    case Op::lhzux: case Op::lhax: case Op::lhaux: case Op::stw: case Op::stwu: case Op::stb: case Op::stbu:
    case Op::sth: case Op::sthu: case Op::stwx: case Op::stwux: case Op::stbx: case Op::stbux: case Op::sthx:
    case Op::sthux: case Op::bc: case Op::b: case Op::bclr: case Op::bcctr: case Op::isync: case Op::sync:
    case Op::eieio: case Op::dcbst: case Op::dcbf: case Op::dcbtst: case Op::dcbt: case Op::dcbi: case Op::icbi:
    case Op::tlbie: case Op::tlbia: case Op::tlbsync: case Op::tlbld: case Op::tlbli: case Op::lmw: case Op::stmw:
      return true;
    case Op::divw:
    case Op::divwu: return !(w & 0x400);  // not the OE forms
    case Op::lfs: case Op::lfsu: case Op::lfd: case Op::lfdu: case Op::lfsx: case Op::lfsux: case Op::lfdx:
    case Op::lfdux: case Op::stfs: case Op::stfsu: case Op::stfd: case Op::stfdu: case Op::stfsx: case Op::stfsux:
    case Op::stfdx: case Op::stfdux: case Op::stfiwx:
      return true;
    case Op::fdivs: case Op::fsubs: case Op::fadds: case Op::fsqrts: case Op::fres: case Op::fmuls:
    case Op::fmsubs: case Op::fmadds: case Op::fnmsubs: case Op::fnmadds: case Op::fdiv: case Op::fsub:
    case Op::fadd: case Op::fsqrt: case Op::fsel: case Op::fmul: case Op::frsqrte: case Op::fmsub:
    case Op::fmadd: case Op::fnmsub: case Op::fnmadd: case Op::fcmpu: case Op::fcmpo: case Op::frsp:
    case Op::fctiw: case Op::fctiwz: case Op::fneg: case Op::fmr: case Op::fnabs: case Op::fabs: case Op::mffs:
    case Op::mtfsf: case Op::mtfsfi: case Op::mtfsb0: case Op::mtfsb1: case Op::mcrfs:
      return true;
    default: return false;
  }
  // clang-format on
}

}  // namespace

bool x64_accepts_word(uint32_t w) { return takes(w); }

bool x64_may_write_gpr(uint32_t w, uint32_t k) {
  // By primary opcode: n none, d rD, a rA, b either, m lmw (rD on, and rA), x primary 31 (lswi
  // and lswx a run of registers, the rest rD or rA at most), ? a word not known here.
  static constexpr char kWrites[] = "???????dd?nnddddn?nnaa?aaaaaaa?xbbbbnanabbbbnamnnananana???n???n";
  static_assert(sizeof kWrites == 65);
  const uint32_t d = w >> 21 & 31, a = w >> 16 & 31;
  switch (kWrites[w >> 26]) {
    case 'n': return false;
    case 'd': return d == k;
    case 'a': return a == k;
    case 'b': return d == k || a == k;
    case 'm': return k >= d || a == k;
    case 'x': return xo(w) == 597 || xo(w) == 533 || d == k || a == k;
    default: return true;
  }
}

namespace {

// rcx = the host page of eax's page: the chain's last one when it is the same page (the table
// load only on a change, after the fast path's end: miss).
void page_of(Asm& a, bool write, X64PageMiss& miss, bool far) {
  const int32_t pg = ctx_at(write ? offsetof(ppc::Ctx, x64_wpg) : offsetof(ppc::Ctx, x64_rpg));
  const int32_t pb = ctx_at(write ? offsetof(ppc::Ctx, x64_wpb) : offsetof(ppc::Ctx, x64_rpb));
  a.mov_rr(RCX, RAX);
  a.shift_ri(SHR, RCX, 16);

  a.alu_rm(CMP, RCX, {RBX, pg});
  miss.write = write;
  miss.jump = far ? a.jcc(NE) : a.jcc8(NE);
  miss.far = far;
  a.mov64_rm(RCX, {RBX, pb});
  miss.back = a.size();
}

}  // namespace

void x64_page_miss(Asm& a, const X64PageMiss& miss) {
  if (miss.far) a.bind(miss.jump, a.size());
  else a.bind8(miss.jump, a.size());
  if (miss.write) {
    a.mov_mr({RBX, ctx_at(offsetof(ppc::Ctx, x64_wpg))}, RCX);
    a.mov64_rm(R11, {RBX, ctx_at(offsetof(ppc::Ctx, wp))});
    a.mov64_rm(RCX, {R11, 0, RCX, 3});
  } else {
    // The read before: its page as it is. Else it becomes that one, and the table answers.
    a.alu_rm(CMP, RCX, {RBX, ctx_at(offsetof(ppc::Ctx, x64_rpg2))});
    const size_t other = a.jcc8(NE);
    a.mov64_rm(RCX, {RBX, ctx_at(offsetof(ppc::Ctx, x64_rpb2))});
    a.bind(a.jmp(), miss.back);
    a.bind8(other, a.size());
    a.mov_rm(R11, {RBX, ctx_at(offsetof(ppc::Ctx, x64_rpg))});
    a.mov_mr({RBX, ctx_at(offsetof(ppc::Ctx, x64_rpg2))}, R11);
    a.mov64_rm(R11, {RBX, ctx_at(offsetof(ppc::Ctx, x64_rpb))});
    a.mov64_mr({RBX, ctx_at(offsetof(ppc::Ctx, x64_rpb2))}, R11);
    a.mov_mr({RBX, ctx_at(offsetof(ppc::Ctx, x64_rpg))}, RCX);
    a.mov64_rm(RCX, {R12, 0, RCX, 3});
  }
  a.mov64_mr({RBX, ctx_at(miss.write ? offsetof(ppc::Ctx, x64_wpb) : offsetof(ppc::Ctx, x64_rpb))}, RCX);
  a.bind(a.jmp(), miss.back);
}

void x64_load_fast(Asm& a, uint32_t size, std::vector<size_t>& slow, X64PageMiss& miss, bool far) {
  auto away = [&](Cond c) { slow.push_back(far ? a.jcc(c) : a.jcc8(c)); };
  page_of(a, false, miss, far);
  a.byte(0x48), a.byte(0x85), a.byte(0xC9);  // test rcx, rcx
  away(E);
  a.movzx16_rr(RDX, RAX);
  if (size > 1) {
    a.alu_ri(CMP, RDX, int32_t(0x10000 - size));
    away(A);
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
  if (size == 8) {
    a.mov64_rm(RDX, {RCX, 0, RDX, 0});
    a.bswap(RDX, true);
  }
}

void x64_store_fast(Asm& a, uint32_t size, std::vector<size_t>& hit, std::vector<size_t>& slow, X64PageMiss& miss,
                    bool far) {
  auto away = [&](std::vector<size_t>& to, Cond c) { to.push_back(far ? a.jcc(c) : a.jcc8(c)); };
  // The code bitmap below the span: the lines the store touches (one or two).
  a.alu_ri(CMP, RAX, int32_t(ppc::kCodeSpan));
  size_t above = a.jcc8(AE);
  a.mov_rr(RCX, RAX);
  a.shift_ri(SHR, RCX, 9);
  a.mov64_rm(R11, {RBX, ctx_at(offsetof(ppc::Ctx, cb))});
  a.movzx16_rm(R11, {R11, 0, RCX, 0});
  a.mov_rr(RCX, RAX);
  a.shift_ri(SHR, RCX, 6);
  a.alu_ri(AND, RCX, 7);
  a.shift_cl(SHR, R11);
  a.mov_rr(RCX, RAX);
  a.alu_ri(AND, RCX, 63);
  a.alu_ri(ADD, RCX, int32_t(size - 1));
  a.shift_ri(SHR, RCX, 6);
  a.lea(RCX, {RCX, 1, RCX, 0});
  a.test_rr(R11, RCX);
  away(hit, NE);
  a.bind8(above, a.size());
  page_of(a, true, miss, far);
  a.byte(0x48), a.byte(0x85), a.byte(0xC9);  // test rcx, rcx
  away(slow, E);
  a.movzx16_rr(R11, RAX);
  if (size > 1) {
    a.alu_ri(CMP, R11, int32_t(0x10000 - size));
    away(slow, A);
  }
  if (size == 1) a.mov8_mr({RCX, 0, R11, 0}, RDX);
  if (size == 2) {
    a.rol16_r8(RDX);
    a.mov16_mr({RCX, 0, R11, 0}, RDX);
  }
  if (size == 4) {
    a.bswap(RDX);
    a.mov_mr({RCX, 0, R11, 0}, RDX);
  }
  if (size == 8) {
    a.bswap(RDX, true);
    a.mov64_mr({RCX, 0, R11, 0}, RDX);
  }
}

uint32_t x64_crf_value(Asm& a, bool is_unsigned, uint32_t field) {
  // EQ, else LT or GT by conditional moves (the moves keep the flags; no constant is 0).
  a.mov_ri(RCX, 2);
  a.mov_ri(RDX, 8);
  a.cmov(is_unsigned ? B : L, RCX, RDX);
  a.mov_ri(RDX, 4);
  a.cmov(is_unsigned ? A : G, RCX, RDX);
  a.alu_rm(OR, RCX, {R13, kOffSo});
  const uint32_t sh = 28 - 4 * field;
  if (sh) a.shift_ri(SHL, RCX, uint8_t(sh));
  return sh;
}

void x64_crf(Asm& a, bool is_unsigned, uint32_t field) {
  const uint32_t sh = x64_crf_value(a, is_unsigned, field);
  a.mov_rm(RDX, {R13, kOffCr});
  a.alu_ri(AND, RDX, int32_t(~(0xFu << sh)));
  a.alu_rr(OR, RDX, RCX);
  a.mov_mr({R13, kOffCr}, RDX);
}

bool x64_translate(X64Block& b, Asm& a, Asm& cold, X64Code& code, const X64Tier::Routines& r) {
  const size_t start = a.size(), cold_start = cold.size();
  const size_t calls = code.calls.size(), cold_calls = code.cold_calls.size(), cross = code.cross.size();
  const size_t sites = code.sites.size(), stubs = code.stubs.size();
  auto undo = [&] {
    a.b.resize(start);
    cold.b.resize(cold_start);
    code.calls.resize(calls);
    code.cold_calls.resize(cold_calls);
    code.cross.resize(cross);
    code.sites.resize(sites);
    code.stubs.resize(stubs);
    code.misses.clear();
    b.memory_sites.clear();
    return false;
  };
  Gen g(a, code, r, b);
  std::vector<bool>& is_label = g.is_label;
  g.ends_bc = b.count && (b.words.back() >> 26) == 16;
  g.inline_memory = loops_back(b.address, b.words.data(), int32_t(b.count));
  g.label.assign(b.count + 1, 0);
  b.exits.clear();
  b.memory_sites.clear();
  code.misses.clear();
  g.forget_all();
  is_label.assign(b.count, false);
  bool any_fp = false, any_label = false, counts = false, cr_fields = false, cr_other = false;
  for (uint32_t k = 0; k < b.count; ++k) {
    cr_fields = cr_fields || x64_tests_or_sets_crf(b.words[k]);
    cr_other = cr_other || x64_touches_cr_otherwise(b.words[k]);
    const ppc::Opcode* op = ppc::decode(b.words[k]);
    any_fp = any_fp || (op && (op->flags & ppc::kFp));
    const uint32_t ffields = fpr_fields(b.words[k]);
    for (int i = 0; i < 4; ++i) {
      const uint32_t f = b.words[k] >> (21 - 5 * i) & 31;
      if ((ffields >> i & 1) && g.fuses[f] < 255) ++g.fuses[f];
    }
    const uint32_t w = b.words[k];
    const uint32_t fields = gpr_fields(w);
    for (int i = 0; i < 3; ++i) {
      const uint32_t f = w >> (21 - 5 * i) & 31;
      if ((fields >> i & 1) && g.uses[f] < 255) ++g.uses[f];
    }
    if (x64_updates_ra(w) && g.uses[w >> 16 & 31] < 255) ++g.uses[w >> 16 & 31];  // written as well as read
    counts = counts || ((w >> 26) == 16 && !(w >> 21 & 4));
    int32_t t = inner_target(b.address, b.words.data(), int32_t(b.count), int32_t(k));
    if (t >= 0) is_label[size_t(t)] = any_label = true;
    if (t >= 0 && uint32_t(t) <= k) g.inline_memory = true;
  }

  // Cold: the block for the tier's tables, then the C entry: lea rax, [rip + body]; jmp enter.
  cold.u64(reinterpret_cast<uint64_t>(&b));
  code.entry = cold.size();
  cold.byte(0x48);
  cold.byte(0x8D);
  cold.byte(0x05);
  code.cross.push_back({true, cold.size(), false, a.size()});
  cold.u32(0);
  code.cold_calls.push_back({cold.jmp(), r.enter});

  // The body: the budget test; when the words do not fit, the chain ends before the block (in
  // the cold code, which names the block to the routine by its record), so that the way into
  // the block takes no jump.
  code.body = a.size();
  a.alu_ri(SUB, R15, int32_t(b.count));
  const size_t short_of = a.jcc(B);
  if (g.inline_memory) g.pin_most_used(counts, cr_fields && !cr_other);
  g.top = a.size();

  bool ended = false;
  // A block that jumps inside itself tests MSR[FP] once, before its first word.
  g.p = 0;
  if (any_fp && any_label) g.fp_check();
  for (g.p = 0; g.p < b.count; ++g.p) {
    const uint32_t w = b.words[g.p], op = w >> 26;
    const bool branch = op == 18 || op == 16 || (op == 19 && (xo(w) == 16 || xo(w) == 528));
    // Every way into a label and out of the block has the FPRF written.
    if (is_label[g.p] || branch) g.fprf_flush();
    g.label[g.p] = a.size();
    if (is_label[g.p]) g.forget_all();
    const ppc::Opcode* d = ppc::decode(w);
    if (d && (d->flags & ppc::kFp)) g.fp_check();
    g.again_before(w);
    if (!g.word(w)) return undo();
    // An owed CR field is only ever paid by the word after the compare.
    if (g.owed.live && (branch || a.size() != g.owed_at)) return undo();
    ended = g.p + 1 == b.count && branch;
  }
  g.fprf_flush();
  if (!ended) g.exit(b.address + 4 * b.count, b.count, g.kind_of(b.address + 4 * b.count));
  g.late_exits();
  // A watched loop's closing exit, linked to the block itself, goes on here: another turn from
  // the top while the budget covers it (counted for the second tier), else that exit's way to
  // the C side.
  code.turn = X64Code::kNoTurn;
  size_t turn_exit = b.exits.size(), turn_out = 0;
  if (watched_loop(b.address, b.words.data(), int32_t(b.count))) {
    for (size_t i = 0; i < b.exits.size(); ++i) {
      const X64Exit& x = b.exits[i];
      if (x.npc == b.address && x.k == b.count && x.kind == X64Exit::kPoll) turn_exit = i;
    }
  }
  if (turn_exit < b.exits.size()) {
    code.turn = a.size();
    a.mov64_ri(RAX, reinterpret_cast<uint64_t>(&b.turns));
    a.alu_mi(ADD, {RAX, 0}, 1);
    a.alu_ri(SUB, R15, int32_t(b.count));
    a.bind(a.jcc(AE), g.top);
    a.alu_ri(ADD, R15, int32_t(b.count));
    turn_out = a.jmp();
  }
  for (auto& [pos, t] : g.forward) a.bind(pos, g.label[t]);
  if (b.exits.size() > 64) return undo();
  // The record, cold: the block and its address (r14 of the ways to the C side points past it);
  // then the way out of the block's exits until they are linked, and of its computed jumps
  // that miss the target table.
  cold.u64(reinterpret_cast<uint64_t>(&b));
  cold.u64(b.address);
  code.record_end = cold.size();
  code.data += 24;  // with the block's pointer before the entry
  auto set_r14 = [&] {
    cold.byte(0x4C);  // lea r14, [rip + record end]
    cold.byte(0x8D);
    cold.byte(0x35);
    code.cross.push_back({true, cold.size(), true, code.record_end});
    cold.u32(0);
  };
  // One way out to the C side for the block: dl names the exit, 0xFF a computed jump whose
  // target (ecx) the table did not have.
  const size_t first_exit = code.sites.size() - b.exits.size();
  code.cross.push_back({false, short_of, true, cold.size()});
  set_r14();
  code.cold_calls.push_back({cold.jmp(), r.head_fail});
  const size_t way_out = cold.size();
  set_r14();
  code.cold_calls.push_back({cold.jmp(), r.exit_common});
  auto stub_to_way_out = [&](uint8_t dl) {
    cold.byte(0xB2);  // mov dl, imm8
    cold.byte(dl);
    if (int64_t(way_out) - int64_t(cold.size() + 2) >= -128) cold.bind8(cold.jmp8(), way_out);
    else cold.bind(cold.jmp(), way_out);
  };
  for (size_t i = 0; i < b.exits.size(); ++i) {
    code.stubs.push_back(cold.size());
    code.cross.push_back({false, code.sites[first_exit + i], true, cold.size()});
    if (i == turn_exit) code.cross.push_back({false, turn_out, true, cold.size()});
    stub_to_way_out(uint8_t(i));
  }
  if (!code.misses.empty()) {
    for (size_t m : code.misses) code.cross.push_back({false, m, true, cold.size()});
    stub_to_way_out(0xFF);
    code.misses.clear();
  }
  return true;
}

}  // namespace rec
