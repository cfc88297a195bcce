// Integer, branch and system instruction emitters.
#include "rec/emit.h"

namespace rec {

namespace {

// Translates PowerPC words into C text, one word per call. emit_insn switches on the primary
// opcode and either writes the statements itself or passes the word on to the branch, group 19,
// group 31 or floating-point emitters. Registers appear as names from gpr_read and gpr_write; cr,
// lr, ctr and the XER parts so, ov, ca and bc are variables of the generated code, marked through
// e.use and e.set. Multi-word transfers and dcbz test their address before changing state and
// leave through exit_before's text. An encoding outside the switches becomes an #error line, so
// the generated code fails to compile.
uint32_t rd_f(uint32_t w) { return w >> 21 & 31; }
uint32_t ra_f(uint32_t w) { return w >> 16 & 31; }
uint32_t rb_f(uint32_t w) { return w >> 11 & 31; }
uint32_t simm(uint32_t w) { return uint32_t(int32_t(int16_t(w & 0xFFFF))); }
uint32_t uimm(uint32_t w) { return w & 0xFFFF; }

// Compares are written as flag values (setcc in the library's code), not as branches.
void compare_into(Emitter& e, uint32_t crf, const std::string& a, const std::string& b, bool is_signed) {
  // Field 0 is the top nibble of cr, so field 2 has a shift of 20.
  uint32_t sh = 28 - 4 * crf;
  e.set(kCr);
  e.use(kSo);
  // Equality needs no cast. Comparing 1 with 0xffffffff gives 4 (greater) when signed, since the
  // right side is -1, and 8 (less) when unsigned; so then fills the lowest bit.
  std::string sa = is_signed ? "(s32)" + a : a, sb = is_signed ? "(s32)" + b : b;
  emit_line(e, "cr = (cr & ~(15u << %u)) | ((((%s < %s) << 3) | ((%s > %s) << 2) | ((%s == %s) << 1) | so) << %u);", sh,
            sa.c_str(), sb.c_str(), sa.c_str(), sb.c_str(), a.c_str(), b.c_str(), sh);
}

}  // namespace

// An empty a means no condition has been collected yet, so callers can start from an empty string.
std::string or_join(const std::string& a, const std::string& b) { return a.empty() ? b : a + " || " + b; }

// v is pasted three times and directly behind a cast, so it must be a single term without side
// effects. The callers here pass the name of a register that has just been assigned.
void emit_cr0(Emitter& e, const std::string& v) {
  e.set(kCr);
  e.use(kSo);
  emit_line(e, "cr = (cr & 0x0fffffffu) | (((s32)%s < 0) << 31) | (((s32)%s > 0) << 30) | ((%s == 0) << 29) | (so << 28);",
            v.c_str(), v.c_str(), v.c_str());
}

// CR0 is taken from the register after the assignment, not from v, so v may be a whole expression
// and is evaluated once.
void set_rd_rc(Emitter& e, uint32_t w, const std::string& v) {
  std::string d = gpr_write(e, rd_f(w));
  emit_line(e, "%s = %s;", d.c_str(), v.c_str());
  if (w & 1) emit_cr0(e, d);
}

// Logical instructions have their destination in the rA field, hence this twin of set_rd_rc.
void set_ra_rc(Emitter& e, uint32_t w, const std::string& v) {
  std::string a = gpr_write(e, ra_f(w));
  emit_line(e, "%s = %s;", a.c_str(), v.c_str());
  if (w & 1) emit_cr0(e, a);
}

// Condition bits count from the top: n = 2, the equal bit of field 0, gives a shift of 29.
std::string cr_bit_text(Emitter& e, uint32_t n) {
  e.use(kCr);
  return format("((cr >> %u) & 1u)", 31 - n);
}

// A zero count returns early because the right shift would then be by 32, which C leaves
// undefined.
std::string rotate_text(const std::string& r, uint32_t sh) {
  if (sh == 0) return r;
  return format("((%s << %u) | (%s >> %u))", r.c_str(), sh, r.c_str(), 32 - sh);
}

// The sum is divided, not its parts, so remainders add up: with a TBDIV of 4, 3 + 3 gives 1, where
// separate divisions would give 0.
std::string time_base_text(Emitter& e) { return "((tbf + " + count_text(e, 0, true) + ") / TBDIV)"; }

// Builds the mask of bits mb to me, counted from the top. mb = 24, me = 31 gives 0xff; when me <
// mb the mask wraps, so mb = 28, me = 3 gives 0xf | 0xf0000000 = 0xf000000f.
uint32_t rotate_mask(uint32_t mb, uint32_t me) {
  uint32_t begin = 0xFFFFFFFFu >> mb;
  // me = 31 would need a shift by 32 below, and no wrap is possible there, since mb is at most 31.
  if (me == 31) return begin;
  uint32_t end = ~(0xFFFFFFFFu >> (me + 1));
  return me >= mb ? (begin & end) : (begin | end);
}

// Each TO bit adds one comparison, the upper two signed and the lower two unsigned. With to = 0 no
// line is emitted; with 31 the conditions together hold for every pair of operands. A trap that
// fires is not raised here but leaves through exit_before's text.
void emit_trap(Emitter& e, uint32_t to, const std::string& a, const std::string& b) {
  std::string c;
  if (to & 16) c = or_join(c, "(s32)" + a + " < (s32)" + b);
  if (to & 8) c = or_join(c, "(s32)" + a + " > (s32)" + b);
  if (to & 4) c = or_join(c, a + " == " + b);
  if (to & 2) c = or_join(c, a + " < " + b);
  if (to & 1) c = or_join(c, a + " > " + b);
  if (!c.empty()) emit_line(e, "if (%s) %s", c.c_str(), exit_before(e).c_str());
}

// Builds the test from the BO bits; an empty result means the branch is unconditional. The counter
// part compares the value after the decrement, so callers emit "ctr--;" first. With bo = 12 and bi
// = 2 the counter is ignored and the text is ((cr >> 29) & 1u) == 1u.
std::string branch_condition(Emitter& e, uint32_t bo, uint32_t bi, bool ctr_ok) {
  std::string one, two;
  if (ctr_ok && !(bo & 4)) {
    one = (bo & 2) ? "ctr == 0" : "ctr != 0";
    e.use(kCtr);
  }
  if (!(bo & 16)) {
    two = format("((cr >> %u) & 1u) == %uu", 31 - bi, (bo & 8) ? 1u : 0u);
    e.use(kCr);
  }
  if (!one.empty() && !two.empty()) return "(" + one + ") && (" + two + ")";
  return one.empty() ? two : one;
}

// Writes npc on each path and sets e.ended, so nothing of the block should follow. A link form
// stores the address of the next word in lr whether or not the branch is taken.
static void emit_branch(Emitter& e, uint32_t w) {
  uint32_t op = w >> 26;
  uint32_t a = e.address(), next = a + 4;
  bool lk = w & 1;
  e.ended = true;
  if (op == 18) {
    uint32_t li = w & 0x03FFFFFC;
    // Sign-extends the 26-bit displacement: 0x4BFFFFFC has li = 0x03FFFFFC, which becomes
    // 0xFFFFFFFC, one word back.
    if (li & 0x02000000) li |= 0xFC000000;
    uint32_t target = (w & 2) ? li : a + li;
    emit_line(e, "npc = %s;", hex_text(target).c_str());
    if (lk) {
      e.set(kLr);
      emit_line(e, "lr = 0x%08xu;", next);
    }
    return;
  }
  uint32_t bo = w >> 21 & 31, bi = w >> 16 & 31;
  if (op == 16) {
    // The decrement happens even when the branch is not taken, and must stand before the condition
    // that tests ctr.
    if (!(bo & 4)) {
      e.set(kCtr);
      emit_line(e, "ctr--;");
    }
    // The mask removes the absolute and link bits, which would otherwise count as part of the
    // displacement.
    uint32_t bd = simm(w & 0xFFFC);
    uint32_t target = (w & 2) ? bd : a + bd;
    std::string cond = branch_condition(e, bo, bi, true);
    if (cond.empty()) emit_line(e, "npc = %s;", hex_text(target).c_str());
    else emit_line(e, "npc = (%s) ? (%s) : 0x%08xu;", cond.c_str(), hex_text(target).c_str(), next);
    if (lk) {
      e.set(kLr);
      emit_line(e, "lr = 0x%08xu;", next);
    }
    return;
  }
  // 19: bclr (16) or bcctr (528)
  bool to_lr = (w >> 1 & 0x3FF) == 16;
  std::string cond;
  if (to_lr) {
    if (!(bo & 4)) {
      e.set(kCtr);
      emit_line(e, "ctr--;");
    }
    cond = branch_condition(e, bo, bi, true);
    // The target is saved in t before the link step below can overwrite lr; bclrl needs the old
    // value. The brace opened here is closed by the npc line.
    e.use(kLr);
    emit_line(e, "{ u32 t = %s & ~3u;", "lr");
  } else {
    // ctr is the target here, so it is neither decremented nor tested.
    cond = branch_condition(e, bo, bi, false);
    e.use(kCtr);
    emit_line(e, "{ u32 t = %s & ~3u;", "ctr");
  }
  if (lk) {
    e.set(kLr);
    emit_line(e, "  lr = 0x%08xu;", next);
  }
  if (cond.empty()) emit_line(e, "  npc = t; }");
  else emit_line(e, "  npc = (%s) ? t : 0x%08xu; }", cond.c_str(), next);
}

// Handles a bc in the middle of a block: not taken, control falls through to the next word; taken,
// it jumps to a label inside the block or leaves through out with n and npc set.
void emit_side_exit(Emitter& e, uint32_t w) {
  uint32_t bo = w >> 21 & 31, bi = w >> 16 & 31;
  if (!(bo & 4)) {
    e.set(kCtr);
    emit_line(e, "ctr--;");
  }
  uint32_t target = branch_target(e.address(), w);
  if (target == e.address() + 4) return;  // taken or not, the next word follows
  std::string cond = branch_condition(e, bo, bi, true);
  // The flush goes inside the taken arm as text, so the path that falls through does not pay for
  // it.
  std::string f = fprf_flush_text(e);
  int32_t t = e.words ? inner_target(e.start, e.words, e.count, e.i) : -1;
  // k plus a word's index gives the number of words run before it, so a jump must adjust k to keep
  // that sum right. From word 3 to word 6, words 4 and 5 are skipped and k drops by 2.
  if (t > e.i) {
    // Forward inside the block: the skipped words are not counted.
    emit_line(e, "if (%s) { %sk -= %d; goto L%d; }", cond.c_str(), f.c_str(), t - e.i - 1, t);
  } else if (t >= 0) {
    // Backward: while the budget covers the rest of a pass from the target.
    emit_line(e, "if (%s) { %sif (k + %d <= %u) { k += %d; goto L%d; } n = %s; npc = 0x%08xu; goto out; }",
              cond.c_str(), f.c_str(), e.i + 1 + e.count - t, e.budget, e.i + 1 - t, t, count_text(e, 1).c_str(),
              target);
  } else {
    // A short way back may close a poll loop: the CPU's skipper sees it in the interpreter.
    bool poll = target < e.address() && e.address() - target <= 32;
    // The poll range is at most eight words back. redo is set before the goto, since nothing
    // behind it in this arm would run.
    emit_line(e, "if (%s) { %s%sn = %s; npc = 0x%08xu; goto out; }", cond.c_str(), f.c_str(),
              poll ? "c->redo = 1; " : "", count_text(e, 1).c_str(), target);
  }
}

void emit_op19(Emitter& e, uint32_t w) {
  uint32_t x = w >> 1 & 0x3FF;
  uint32_t d = w >> 21 & 31, a = w >> 16 & 31, b = w >> 11 & 31;
  const char* fmt = nullptr;
  switch (x) {
    // The source field is extracted in the same expression that clears the target, so both may be
    // the same field.
    case 0:
      e.set(kCr);
      emit_line(e, "cr = (cr & ~(15u << %u)) | (((cr >> %u) & 15u) << %u);", 28 - 4 * (d >> 2), 28 - 4 * (a >> 2),
                28 - 4 * (d >> 2));
      return;
    case 150:
      return;
    case 16:
    case 528:
      emit_branch(e, w);
      return;
    // The forms with ~ turn on the upper 31 bits as well, so the final line masks with 1: equal
    // inputs to creqv give 0xffffffff, which becomes 1.
    case 257: fmt = "%s & %s"; break;
    case 449: fmt = "%s | %s"; break;
    case 193: fmt = "%s ^ %s"; break;
    case 225: fmt = "~(%s & %s)"; break;
    case 33: fmt = "~(%s | %s)"; break;
    case 289: fmt = "~(%s ^ %s)"; break;
    case 129: fmt = "%s & ~%s"; break;
    case 417: fmt = "%s | ~%s"; break;
    default:
      emit_line(e, "#error op19 %08x", w);
      return;
  }
  std::string ta = cr_bit_text(e, a), tb = cr_bit_text(e, b);
  std::string ex = format(fmt, ta.c_str(), tb.c_str());
  e.set(kCr);
  emit_line(e, "cr = (cr & ~(1u << %u)) | (((%s) & 1u) << %u);", 31 - d, ex.c_str(), 31 - d);
}

void emit_insn(Emitter& e, uint32_t w) {
  uint32_t op = w >> 26;
  // The same bits serve several roles: d is also the source register of rotates, logical
  // operations and stores, the TO field of traps and, shifted right by 2, the cr field of
  // compares. sh is a register number in case 23.
  uint32_t d = rd_f(w), a = ra_f(w), sh = rb_f(w), mb = w >> 6 & 31, me = w >> 1 & 31;
  switch (op) {
    case 3:
      emit_trap(e, d, gpr_read(e, a), hex_text(simm(w)));
      return;
    case 7: {
      std::string ra = gpr_read(e, a);
      emit_line(e, "%s = (u32)((s32)%s * (s32)%s);", gpr_write(e, d).c_str(), ra.c_str(), hex_text(simm(w)).c_str());
      return;
    }
    case 8: {
      std::string ra = gpr_read(e, a), rdd = gpr_write(e, d), im = hex_text(simm(w));
      e.set(kCa);
      // a keeps the old operand because rD may be the same register and the carry is worked out
      // after rD is written. With a = 5 and an immediate of 7, 0xfffffffa + 7 + 1 = 0x100000002:
      // result 2, carry 1, meaning no borrow.
      emit_line(e, "{ u32 a = %s; %s = %s - a; %s = (u32)(((u64)(~a) + %s + 1) >> 32); }", ra.c_str(), rdd.c_str(),
                im.c_str(), "ca", im.c_str());
      return;
    }
    case 10: {
      std::string ra = gpr_read(e, a), im = hex_text(uimm(w));
      compare_into(e, d >> 2, ra, im, false);
      return;
    }
    case 11: {
      std::string ra = gpr_read(e, a), im = hex_text(simm(w));
      compare_into(e, d >> 2, ra, im, true);
      return;
    }
    case 12:
    case 13: {
      std::string ra = gpr_read(e, a), rdd = gpr_write(e, d);
      e.set(kCa);
      // An unsigned sum smaller than its operand has wrapped: 0xffffffff + 1 gives d = 0 and ca =
      // 1. rD is written last as it may be rA.
      emit_line(e, "{ u32 a = %s, d = a + %s; %s = d < a; %s = d; }", ra.c_str(), hex_text(simm(w)).c_str(), "ca",
                rdd.c_str());
      // The opcode selects the record form here; bit 0 of the word belongs to the immediate.
      if (op == 13) emit_cr0(e, rdd);
      return;
    }
    case 14:
    case 15: {
      // A register field of 0 means the value zero, not r0; this is how li and lis load constants.
      std::string ra = a ? gpr_read(e, a) : "0u";
      uint32_t im = op == 14 ? simm(w) : uimm(w) << 16;
      emit_line(e, "%s = %s + %s;", gpr_write(e, d).c_str(), ra.c_str(), hex_text(im).c_str());
      return;
    }
    case 16:
    case 18:
      emit_branch(e, w);
      return;
    case 19:
      emit_op19(e, w);
      return;
    case 20: {
      std::string rs = gpr_read(e, d), ra = gpr_write(e, a);
      uint32_t m = rotate_mask(mb, me);
      // Bits outside the mask keep their old value, which is why rA stands on both sides.
      emit_line(e, "%s = (%s & %s) | (%s & %s);", ra.c_str(), rotate_text(rs, sh).c_str(), hex_text(m).c_str(),
                ra.c_str(), hex_text(~m).c_str());
      if (w & 1) emit_cr0(e, ra);
      return;
    }
    case 21: {
      std::string rs = gpr_read(e, d), ra = gpr_write(e, a);
      // A shift is a rotate with a mask: sh = 2, mb = 0, me = 29 gives the mask 0xfffffffc, a left
      // shift by 2.
      emit_line(e, "%s = %s & %s;", ra.c_str(), rotate_text(rs, sh).c_str(), hex_text(rotate_mask(mb, me)).c_str());
      if (w & 1) emit_cr0(e, ra);
      return;
    }
    case 23: {
      std::string rs = gpr_read(e, d), rb = gpr_read(e, sh), ra = gpr_write(e, a);
      // The count is known at run time only, so the zero case that rotate_text settles early has
      // to be tested in the generated code. v and n are copied first because rA may be either
      // source.
      emit_line(e, "{ u32 v = %s, n = %s & 31u; %s = (n ? ((v << n) | (v >> (32u - n))) : v) & %s; }", rs.c_str(),
                rb.c_str(), ra.c_str(), hex_text(rotate_mask(mb, me)).c_str());
      if (w & 1) emit_cr0(e, ra);
      return;
    }
    case 24: case 25: case 26: case 27: case 28: case 29: {
      std::string rs = gpr_read(e, d), ra = gpr_write(e, a);
      // Odd opcodes are the shifted forms, with the immediate in the upper half.
      uint32_t im = (op & 1) ? uimm(w) << 16 : uimm(w);
      const char* o = op < 26 ? "|" : op < 28 ? "^" : "&";
      emit_line(e, "%s = %s %s %s;", ra.c_str(), rs.c_str(), o, hex_text(im).c_str());
      // andi. and andis. record without a record bit in the word; the or and xor forms leave cr
      // alone.
      if (op >= 28) emit_cr0(e, ra);
      return;
    }
    case 31:
      emit_op31(e, w);
      return;
    case 32: case 34: case 40: case 42: {
      uint32_t s = op == 32 ? 4 : op == 34 ? 1 : 2;
      std::string ea = ea_d(e, w);
      std::string r = gpr_write(e, d);
      // The text goes to emit_load with its %s open for the loaded value. The (s16) cast makes a
      // halfword of 0x8000 into 0xffff8000.
      emit_load(e, ea, s, op == 42 ? r + " = (u32)(s32)(s16)(%s);" : r + " = %s;");
      return;
    }
    case 33: case 35: case 41: case 43: {
      uint32_t s = op == 33 ? 4 : op == 35 ? 1 : 2;
      std::string ea = ea_du(e, w);
      std::string r = gpr_write(e, d), ra = gpr_write(e, a);
      // The base register is assigned after the loaded value, in the same text, so the update
      // belongs to a completed load.
      emit_load(e, ea, s, op == 43 ? r + " = (u32)(s32)(s16)(%s); " + ra + " = ea;" : r + " = %s; " + ra + " = ea;");
      return;
    }
    case 36: case 38: case 44: {
      uint32_t s = op == 36 ? 4 : op == 38 ? 1 : 2;
      std::string ea = ea_d(e, w);
      emit_store(e, ea, s, gpr_read(e, d), "");
      return;
    }
    case 37: case 39: case 45: {
      uint32_t s = op == 37 ? 4 : op == 39 ? 1 : 2;
      std::string ea = ea_du(e, w);
      std::string v = gpr_read(e, d);
      // rS and rA may be the same register, as in stwu r1. The update is passed apart from the
      // value so that the old contents can be stored before the base changes.
      emit_store(e, ea, s, v, gpr_write(e, a) + " = ea;");
      return;
    }
    case 46: {
      std::string ea = ea_d(e, w);
      // p points into one 64 KiB page, so the whole transfer must fit there: from d = 29 on, 12
      // bytes are loaded and the highest allowed offset is 65524. The test stands before the first
      // register is written.
      emit_line(e, "{ u32 ea = %s; u8* p = rp[ea >> 16]; if (!p || (ea & 0xffffu) > %uu) %s", ea.c_str(),
                65536 - 4 * (32 - d), exit_before(e).c_str());
      emit_line(e, "  p += ea & 0xffffu;");
      // The address is already held in p, so overwriting the base register during the loop does no
      // harm.
      for (uint32_t k = d; k < 32; ++k) emit_line(e, "  %s = ld32(p + %u);", gpr_write(e, k).c_str(), 4 * (k - d));
      emit_line(e, "}");
      return;
    }
    case 47: {
      std::string ea = ea_d(e, w);
      // As for lmw, with a further test of the written range against cb. The choice of helper
      // follows the length: d >= 16 means at most 64 bytes. These tests precede the first st32, so
      // leaving here stores nothing.
      emit_line(e, "{ u32 ea = %s; u8* p = wp[ea >> 16]; if (!p || (ea & 0xffffu) > %uu || %s(cb, ea, %u)) %s",
                ea.c_str(), 65536 - 4 * (32 - d), d >= 16 ? "codehit2" : "codehit", 4 * (32 - d),
                exit_before(e).c_str());
      emit_line(e, "  p += ea & 0xffffu;");
      for (uint32_t k = d; k < 32; ++k) emit_line(e, "  st32(p + %u, %s);", 4 * (k - d), gpr_read(e, k).c_str());
      emit_line(e, "}");
      return;
    }
    case 48: case 49: case 50: case 51: case 52: case 53: case 54: case 55:
      emit_fp_memory(e, w);
      return;
    case 59:
      emit_op59(e, w);
      return;
    case 63:
      emit_op63(e, w);
      return;
    default:
      emit_line(e, "#error untranslatable %08x", w);
      return;
  }
}

void emit_op31(Emitter& e, uint32_t w) {
  uint32_t d = rd_f(w), a = ra_f(w), b = rb_f(w);
  // The texts are fetched before the extended opcode is known, so for some instructions a field
  // that is not a register number is read as one. rS is another name for the same field as rD.
  std::string rD = gpr_read(e, d), rA = gpr_read(e, a), rB = gpr_read(e, b);
  const std::string& rS = rD;
  uint32_t x = w >> 1 & 0x3FF;
  // Bit 512 is the OE flag for the arithmetic group: addo is 778 = 266 + 512. The other codes
  // handled further down do not fall on one of the arithmetic bases when that bit is removed.
  bool oe = x & 512;
  uint32_t base = x & 511;
  // so is sticky: it is ORed with ov and stays set until mtspr or mcrxr changes it.
  auto ov_line = [&](const char* t) {
    if (!oe) return;
    e.set(kSo | kOv);
    emit_line(e, "%s", t);
  };
  // Ends a block that the caller opened with a brace and in which it declared d. rD is assigned
  // last, as it may also be an operand. CR0 then uses the read name of rD, so gpr_read and
  // gpr_write must name the same variable.
  auto close_d = [&](const char* fmt = "  %s = d; }") {
    emit_line(e, fmt, gpr_write(e, d).c_str());
    if (w & 1) emit_cr0(e, rD);
  };
  // Computes the sum in 64 bits, so bit 32 is the carry out. ca is read into t before it is
  // replaced and must be 0 or 1. The (void)b covers the forms that do not use rB.
  auto carry_family = [&](const char* sum, const char* ovt) {
    e.set(kCa);
    emit_line(e, "{ u32 a = %s, b = %s; u64 t = %s; u32 d = (u32)t; ca = (u32)(t >> 32); (void)b;", rA.c_str(),
              rB.c_str(), sum);
    if (oe) {
      e.set(kSo | kOv);
      emit_line(e, "  ov = %s; so |= ov;", ovt);
    }
    close_d();
  };
  // Arithmetic with an OE form.
  switch (base) {
    // Without OE one statement is enough. With OE the operands are copied, since the overflow test
    // needs them next to the result.
    case 266:
      if (!oe) {
        emit_line(e, "%s = %s + %s;", gpr_write(e, d).c_str(), rA.c_str(), rB.c_str());
        if (w & 1) emit_cr0(e, rD);
        return;
      }
      emit_line(e, "{ u32 a = %s, b = %s, d = a + b;", rA.c_str(), rB.c_str());
      // Overflow means that the operands agree in sign and the result differs: 0x7fffffff + 1 =
      // 0x80000000 gives ov = 1.
      ov_line("  ov = (~(a ^ b) & (a ^ d)) >> 31; so |= ov;");
      close_d();
      return;
    case 40:
      if (!oe) {
        emit_line(e, "%s = %s - %s;", gpr_write(e, d).c_str(), rB.c_str(), rA.c_str());
        if (w & 1) emit_cr0(e, rD);
        return;
      }
      emit_line(e, "{ u32 a = %s, b = %s, d = b - a;", rA.c_str(), rB.c_str());
      // In b - a the operand signs must differ and the result must differ in sign from b:
      // 0x80000000 - 1 = 0x7fffffff overflows.
      ov_line("  ov = (((a ^ b) & (b ^ d)) >> 31); so |= ov;");
      close_d();
      return;
    case 10:
      e.set(kCa);
      emit_line(e, "{ u32 a = %s, b = %s, d = a + b; %s = d < a;", rA.c_str(), rB.c_str(), "ca");
      ov_line("  ov = ((~(a ^ b) & (a ^ d)) >> 31); so |= ov;");
      close_d();
      return;
    case 8:
      e.set(kCa);
      // The carry is 1 when there is no borrow, that is when b >= a; equal operands give exactly 2
      // to the 32nd and so ca = 1.
      emit_line(e, "{ u32 a = %s, b = %s, d = b - a; %s = (u32)(((u64)(~a) + b + 1) >> 32);", rA.c_str(), rB.c_str(),
                "ca");
      ov_line("  ov = (((a ^ b) & (b ^ d)) >> 31); so |= ov;");
      close_d();
      return;
    // Subtraction adds the complement of a, and 0xffffffff stands for minus one. For addze with a
    // = 0xffffffff and ca = 1, t is 0x100000000, so d = 0 and ca stays 1. The overflow texts are
    // reduced to the terms that each constant operand leaves.
    case 138: carry_family("(u64)a + b + ca", "(~(a ^ b) & (a ^ d)) >> 31"); return;
    case 136: carry_family("(u64)(~a) + b + ca", "((a ^ b) & (b ^ d)) >> 31"); return;
    case 202: carry_family("(u64)a + ca", "(~a & d) >> 31"); return;
    case 200: carry_family("(u64)(~a) + ca", "(a & d) >> 31"); return;
    case 234: carry_family("(u64)a + 0xffffffffull + ca", "(a & ~d) >> 31"); return;
    case 232: carry_family("(u64)(~a) + 0xffffffffull + ca", "(~a & (~a ^ d)) >> 31"); return;
    case 104:
      emit_line(e, "{ u32 a = %s, d = 0u - a;", rA.c_str());
      // 0x80000000 is the one value whose negation does not fit; it yields itself.
      ov_line("  ov = a == 0x80000000u; so |= ov;");
      close_d();
      return;
    case 235:
      emit_line(e, "{ s64 p = (s64)(s32)%s * (s32)%s; u32 d = (u32)p;", rA.c_str(), rB.c_str());
      // The product overflows when the low word, sign-extended, is not the full value: 0x10000 *
      // 0x10000 gives d = 0 and ov = 1.
      ov_line("  ov = p != (s64)(s32)d; so |= ov;");
      close_d();
      return;
    case 459:
      // C leaves division by zero undefined, so the generated code tests for it and gives 0. o
      // carries the overflow to ov_line; the (void)o serves the form without OE.
      emit_line(e, "{ u32 a = %s, b = %s, d, o; if (b == 0) { d = 0; o = 1; } else { d = a / b; o = 0; }", rA.c_str(),
                rB.c_str());
      ov_line("  ov = o; so |= ov;");
      close_d("  (void)o; %s = d; }");
      return;
    case 491:
      emit_line(e, "{ s32 a = (s32)%s, b = (s32)%s; u32 d, o;", rA.c_str(), rB.c_str());
      // Both cases that C leaves undefined are caught first: a zero divisor gives 0xffffffff for a
      // negative dividend and 0 otherwise, and 0x80000000 / -1 gives 0x80000000.
      emit_line(e, "  if (b == 0 || (a == (s32)0x80000000u && b == -1)) { d = (a < 0 && b == 0) ? 0xffffffffu : (b == 0 ? 0u : 0x80000000u); o = 1; }");
      emit_line(e, "  else { d = (u32)(a / b); o = 0; }");
      ov_line("  ov = o; so |= ov;");
      close_d("  (void)o; %s = d; }");
      return;
    default:
      break;
  }
  auto logic = [&](const std::string& v) { set_ra_rc(e, w, v); };
  auto ra_cr = [&]() {
    if (w & 1) emit_cr0(e, rA);
  };
  // The two five-bit halves of the SPR number are stored swapped: 268 is encoded as a = 12, b = 8,
  // and 12 | 8 << 5 = 268.
  uint32_t spr = a | b << 5;
  switch (x) {
    case 11: set_rd_rc(e, w, "(u32)(((u64)" + rA + " * " + rB + ") >> 32)"); return;
    case 75: set_rd_rc(e, w, "(u32)((s64)(s32)" + rA + " * (s32)" + rB + " >> 32)"); return;
    case 28: logic(rS + " & " + rB); return;
    case 60: logic(rS + " & ~" + rB); return;
    case 444: logic(rS + " | " + rB); return;
    case 412: logic(rS + " | ~" + rB); return;
    case 316: logic(rS + " ^ " + rB); return;
    case 476: logic("~(" + rS + " & " + rB + ")"); return;
    case 124: logic("~(" + rS + " | " + rB + ")"); return;
    case 284: logic("~(" + rS + " ^ " + rB + ")"); return;
    case 26: logic("clz32(" + rS + ")"); return;
    case 922: logic("(u32)(s32)(s16)" + rS); return;
    case 954: logic("(u32)(s32)(s8)" + rS); return;
    case 24:
      // Six bits of the count matter: 32 to 63 give 0, and testing n avoids a C shift of 32 or
      // more. A count of 64 is reduced to 0 and leaves the value unchanged.
      emit_line(e, "{ u32 n = %s & 63u; %s = n > 31 ? 0u : %s << n; }", rB.c_str(), gpr_write(e, a).c_str(), rS.c_str());
      ra_cr();
      return;
    case 536:
      emit_line(e, "{ u32 n = %s & 63u; %s = n > 31 ? 0u : %s >> n; }", rB.c_str(), gpr_write(e, a).c_str(), rS.c_str());
      ra_cr();
      return;
    case 792:
      e.set(kCa);
      emit_line(e, "{ u32 n = %s & 63u; s32 v = (s32)%s; u32 d;", rB.c_str(), rS.c_str());
      // A count above 31 leaves copies of the sign bit. A negative value has then lost at least
      // one set bit, so the carry equals the sign.
      emit_line(e, "  if (n > 31) { d = v < 0 ? 0xffffffffu : 0u; %s = v < 0; }", "ca");
      // The carry says that a negative value lost set bits: -5 >> 1 is -3 with ca = 1, while -4 >>
      // 1 has ca = 0. Testing n first avoids a shift by 32.
      emit_line(e, "  else { d = (u32)(v >> n); ca = v < 0 && n && ((u32)v << (32u - n)) != 0; }");
      emit_line(e, "  %s = d; }", gpr_write(e, a).c_str());
      ra_cr();
      return;
    case 824: {
      e.set(kCa);
      // The count is a constant here, so the carry test is chosen while emitting; for 0 it is a
      // plain 0, as 32 - b would be an undefined shift.
      std::string carry = b ? format("v < 0 && ((u32)v << %u) != 0", 32 - b) : "0";
      emit_line(e, "{ s32 v = (s32)%s; %s = (u32)(v >> %u); %s = %s; }", rS.c_str(), gpr_write(e, a).c_str(), b, "ca",
                carry.c_str());
      ra_cr();
      return;
    }
    case 0:
      compare_into(e, d >> 2, rA, rB, true);
      return;
    case 32:
      compare_into(e, d >> 2, rA, rB, false);
      return;
    case 4:
      emit_trap(e, d, rA, rB);
      return;
    case 19:
      e.use(kCr);
      emit_line(e, "%s = %s;", gpr_write(e, d).c_str(), "cr");
      return;
    case 144: {
      // Each CRM bit selects one cr field: 0x80 gives m = 0xF0000000.
      uint32_t crm = w >> 12 & 0xFF, m = 0;
      for (int j = 0; j < 8; ++j)
        if (crm & (128u >> j)) m |= 0xF0000000u >> (4 * j);
      e.set(kCr);
      emit_line(e, "cr = (cr & %s) | (%s & %s);", hex_text(~m).c_str(), rS.c_str(), hex_text(m).c_str());
      return;
    }
    case 512: {
      uint32_t s = 28 - 4 * (d >> 2);
      e.set(kCr | kSo | kOv | kCa);
      // The three flags move to the top of the field, and its lowest bit becomes 0. They are
      // cleared after the copy; bc is left as it was.
      emit_line(e, "cr = (cr & ~(15u << %u)) | (((so << 3) | (ov << 2) | (ca << 1)) << %u); so = ov = ca = 0;", s, s);
      return;
    }
    case 83:
      emit_line(e, "%s = S32(O_MSR);", gpr_write(e, d).c_str());
      return;
    case 339:
    case 371: {
      std::string r = gpr_write(e, d);
      // For mftb, a number other than 269 is taken as 268, the lower half.
      if (x == 371) spr = spr == 269 ? 269 : 268;
      switch (spr) {
        case 1: e.use(kSo | kOv | kCa | kBc); emit_line(e, "%s = (so << 31) | (ov << 30) | (ca << 29) | bc;", r.c_str()); return;
        case 8: e.use(kLr); emit_line(e, "%s = lr;", r.c_str()); return;
        case 9: e.use(kCtr); emit_line(e, "%s = ctr;", r.c_str()); return;
        case 18: emit_line(e, "%s = S32(O_DSISR);", r.c_str()); return;
        case 19: emit_line(e, "%s = S32(O_DAR);", r.c_str()); return;
        // The decrementer runs down, so the elapsed time is subtracted here, where the time base
        // adds it.
        case 22: emit_line(e, "%s = S32(O_DEC) - (u32)%s;", r.c_str(), time_base_text(e).c_str()); return;
        case 25: emit_line(e, "%s = S32(O_SDR1);", r.c_str()); return;
        case 26: emit_line(e, "%s = S32(O_SRR0);", r.c_str()); return;
        case 27: emit_line(e, "%s = S32(O_SRR1);", r.c_str()); return;
        case 268: emit_line(e, "%s = (u32)(S64(O_TB) + %s);", r.c_str(), time_base_text(e).c_str()); return;
        // The shift follows the 64-bit sum, so a carry out of the low word reaches the upper half.
        case 269: emit_line(e, "%s = (u32)((S64(O_TB) + %s) >> 32);", r.c_str(), time_base_text(e).c_str()); return;
        case 272: case 273: case 274: case 275:
          emit_line(e, "%s = S32(O_SPRG + %u);", r.c_str(), 4 * (spr - 272));
          return;
        case 282: emit_line(e, "%s = S32(O_EAR);", r.c_str()); return;
        case 287: emit_line(e, "%s = S32(O_PVR);", r.c_str()); return;
        case 1008: emit_line(e, "%s = S32(O_HID0);", r.c_str()); return;
        case 1009: emit_line(e, "%s = S32(O_HID1);", r.c_str()); return;
        case 1010: emit_line(e, "%s = S32(O_IABR);", r.c_str()); return;
        default: emit_line(e, "#error mfspr %u", spr); return;
      }
    }
    case 467:
      // Fewer registers can be written than read: numbers such as 25 and 287, which mfspr accepts,
      // end at the #error here.
      switch (spr) {
        case 1:
          e.set(kSo | kOv | kCa | kBc);
          // Each flag is reduced to 0 or 1, which the carry sums and the cr lines depend on; other
          // bits of the value are dropped.
          emit_line(e, "{ u32 v = %s; so = v >> 31 & 1u; ov = v >> 30 & 1u; ca = v >> 29 & 1u; bc = v & 0x7fu; }", rS.c_str());
          return;
        case 8: e.set(kLr); emit_line(e, "lr = %s;", rS.c_str()); return;
        case 9: e.set(kCtr); emit_line(e, "ctr = %s;", rS.c_str()); return;
        case 18: emit_line(e, "S32(O_DSISR) = %s;", rS.c_str()); return;
        case 19: emit_line(e, "S32(O_DAR) = %s;", rS.c_str()); return;
        case 26: emit_line(e, "S32(O_SRR0) = %s;", rS.c_str()); return;
        case 27: emit_line(e, "S32(O_SRR1) = %s;", rS.c_str()); return;
        case 272: case 273: case 274: case 275:
          emit_line(e, "S32(O_SPRG + %u) = %s;", 4 * (spr - 272), rS.c_str());
          return;
        case 1008: emit_line(e, "S32(O_HID0) = %s;", rS.c_str()); return;
        case 1009: emit_line(e, "S32(O_HID1) = %s;", rS.c_str()); return;
        default: emit_line(e, "#error mtspr %u", spr); return;
      }
    case 595:
      emit_line(e, "%s = S32(O_SR + %u);", gpr_write(e, d).c_str(), 4 * (w >> 16 & 15));
      return;
    case 659:
      emit_line(e, "%s = S32(O_SR + 4 * (%s >> 28));", gpr_write(e, d).c_str(), rB.c_str());
      return;
    case 23: case 87: case 279: case 343: case 534: case 790: {
      uint32_t s = x == 87 ? 1 : (x == 23 || x == 534) ? 4 : 2;
      std::string ea = ea_x(e, w), r = gpr_write(e, d);
      // The byte-reversed loads pass the value through bs32 or bs16; 343 sign-extends the
      // halfword.
      std::string as = x == 343 ? r + " = (u32)(s32)(s16)(%s);" : x == 534 ? r + " = bs32(%s);"
                       : x == 790 ? r + " = bs16(%s);" : r + " = %s;";
      emit_load(e, ea, s, as);
      return;
    }
    case 55: case 119: case 311: case 375: {
      uint32_t s = x == 55 ? 4 : x == 119 ? 1 : 2;
      std::string ea = ea_xu(e, w), r = gpr_write(e, d), ra = gpr_write(e, a);
      emit_load(e, ea, s, (x == 375 ? r + " = (u32)(s32)(s16)(%s); " : r + " = %s; ") + ra + " = ea;");
      return;
    }
    case 151: case 215: case 407: case 662: case 918: {
      uint32_t s = x == 215 ? 1 : (x == 151 || x == 662) ? 4 : 2;
      // The byte-reversed halfword store cuts rS to 16 bits before the swap, so the upper half of
      // the register cannot get in.
      std::string v = x == 662 ? "bs32(" + rS + ")" : x == 918 ? "bs16(" + rS + " & 0xffffu)" : rS;
      emit_store(e, ea_x(e, w), s, v, "");
      return;
    }
    case 183: case 247: case 439: {
      uint32_t s = x == 183 ? 4 : x == 247 ? 1 : 2;
      std::string ea = ea_xu(e, w);
      emit_store(e, ea, s, rS, gpr_write(e, a) + " = ea;");
      return;
    }
    case 1014:
      // The address is rounded down to 32 bytes, so the block cannot cross a 64 KiB page and needs
      // no offset test like that of lmw.
      emit_line(e, "{ u32 ea = (%s) & ~31u; u8* p = wp[ea >> 16]; if (!p || codehit2(cb, ea, 32)) %s",
                ea_x(e, w).c_str(), exit_before(e).c_str());
      emit_line(e, "  p += ea & 0xffffu; *(u64*)p = 0; *(u64*)(p + 8) = 0; *(u64*)(p + 16) = 0; *(u64*)(p + 24) = 0; }");
      return;
    case 535: case 567: case 599: case 631: case 663: case 695: case 727: case 759: case 983:
      emit_fp_memory(e, w);
      return;
    // Cache, TLB and ordering instructions, such as 278 dcbt and 598 sync, emit no line. They are
    // listed so that they do not reach the #error below.
    case 54: case 86: case 246: case 278: case 306: case 370: case 470: case 566: case 598: case 854: case 978:
    case 982: case 1010:
      return;
    default:
      emit_line(e, "#error op31 %08x", w);
      return;
  }
}

}  // namespace rec
