// Integer emitters: arithmetic with its carry and overflow forms, compares, traps, rotates,
// logic and shifts.
#include "rec/emit.h"

namespace rec {

namespace {

// The five bits from bit 21 up serve several forms: rD in arithmetic, rS in logic and shifts, the
// TO mask in traps, and a condition field number in the top three bits for compares.
uint32_t rd_f(uint32_t w) { return w >> 21 & 31; }
uint32_t ra_f(uint32_t w) { return w >> 16 & 31; }
uint32_t rb_f(uint32_t w) { return w >> 11 & 31; }
uint32_t simm(uint32_t w) { return uint32_t(int32_t(int16_t(w & 0xFFFF))); }
uint32_t uimm(uint32_t w) { return w & 0xFFFF; }

// Compares are written as flag values (setcc in the library's code), not as branches: LT, GT
// or EQ is 8 shifted right by (a >= b) + (a == b), two compares instead of three.
void compare_into(Emitter& e, uint32_t crf, const std::string& a, const std::string& b, bool is_signed) {
  // Field 0 is the top nibble of cr, so crf 0 gives a shift of 28 and crf 7 a shift of 0.
  uint32_t sh = 28 - 4 * crf;
  e.set(kCr);
  e.use(kSo);
  // The cast is pasted in front of the text and binds only to the first operand in it, so a and b
  // must be single operands such as a register or a constant. Equality is the same for either sign
  // and needs no cast.
  std::string sa = is_signed ? "(s32)" + a : a, sb = is_signed ? "(s32)" + b : b;
  // With 5 against 7 the sum is 0 and the nibble is 8 (LT); 7 against 5 gives 1 and 4 (GT); 5
  // against 5 gives 2 and 2 (EQ). The so bit then fills the lowest place.
  emit_line(e, "cr = (cr & ~(15u << %u)) | (((8u >> ((%s >= %s) + (%s == %s))) | so) << %u);", sh, sa.c_str(),
            sb.c_str(), a.c_str(), b.c_str(), sh);
}

// An opcode-31 arithmetic word (rD = f(rA, rB)) and the pieces its OE and Rc forms add.
struct Arith {
  Emitter& e;
  uint32_t w, d;
  std::string rA, rB, rD;
  bool oe;
  Arith(Emitter& em, uint32_t word)
      : e(em),
        w(word),
        d(rd_f(word)),
        rA(gpr_read(em, ra_f(word))),
        rB(gpr_read(em, rb_f(word))),
        rD(gpr_read(em, rd_f(word))),
        oe(word & 0x400) {}
  // Emitted between the opening line and close(), while a, b and d are still in scope. It must
  // come before close(), because CR0 copies so and has to see the overflow of this very
  // instruction.
  void ov_line(const char* t) {
    if (!oe) return;
    e.set(kSo | kOv);
    emit_line(e, "%s", t);
  }
  // The caller's first line opens a brace and declares d; this closes it. The result goes into the
  // register only here, after carry and overflow are worked out, so rD may be the same register as
  // rA or rB. CR0 then reads the register, since d has gone out of scope.
  void close(const char* fmt = "  %s = d; }") {
    emit_line(e, fmt, gpr_write(e, d).c_str());
    if (w & 1) emit_cr0(e, rD);
  }
  // For the forms that add the old ca. The sum is taken in 64 bits: a = 0xffffffff, b = 0, ca = 1
  // gives t = 0x100000000, so d = 0 and the new ca = 1. t reads ca before the same line overwrites
  // it, and (void)b covers the sums that leave b out.
  void carry_family(const char* sum, const char* ovt) {
    e.set(kCa);
    emit_line(e, "{ u32 a = %s, b = %s; u64 t = %s; u32 d = (u32)t; ca = (u32)(t >> 32); (void)b;", rA.c_str(),
              rB.c_str(), sum);
    if (oe) {
      e.set(kSo | kOv);
      emit_line(e, "  ov = %s; so |= ov;", ovt);
    }
    close();
  }
};

// Logic and shifts: rS in the rD field, result in rA.
std::string rs_of(Emitter& e, uint32_t w) { return gpr_read(e, rd_f(w)); }
std::string rb_of(Emitter& e, uint32_t w) { return gpr_read(e, rb_f(w)); }
void ra_cr(Emitter& e, uint32_t w) {
  if (w & 1) emit_cr0(e, gpr_read(e, ra_f(w)));
}

}  // namespace

std::string or_join(const std::string& a, const std::string& b) { return a.empty() ? b : a + " || " + b; }

// v is pasted twice, once behind a cast, so it must be one operand without side effects.
void emit_cr0(Emitter& e, const std::string& v) {
  e.set(kCr);
  e.use(kSo);
  // LT, GT or EQ as 8 shifted right by (v >= 0) + (v == 0), as compare_into does.
  emit_line(e, "cr = (cr & 0x0fffffffu) | (((8u >> (((s32)%s >= 0) + (%s == 0))) | so) << 28);", v.c_str(), v.c_str());
}

void set_rd_rc(Emitter& e, uint32_t w, const std::string& v) {
  std::string d = gpr_write(e, rd_f(w));
  emit_line(e, "%s = %s;", d.c_str(), v.c_str());
  if (w & 1) emit_cr0(e, d);
}

void set_ra_rc(Emitter& e, uint32_t w, const std::string& v) {
  std::string a = gpr_write(e, ra_f(w));
  emit_line(e, "%s = %s;", a.c_str(), v.c_str());
  if (w & 1) emit_cr0(e, a);
}

std::string rotate_text(const std::string& r, uint32_t sh) {
  // A rotation by 0 would shift right by 32, which C leaves undefined.
  if (sh == 0) return r;
  return format("((%s << %u) | (%s >> %u))", r.c_str(), sh, r.c_str(), 32 - sh);
}

// Bits are counted from the top, bit 0 being the highest, and the mask runs from mb to me
// inclusive. mb 24, me 31 gives 0x000000FF; mb 0, me 7 gives 0xFF000000. When me is below mb the
// run wraps round: mb 28, me 3 joins 0x0000000F and 0xF0000000 into 0xF000000F.
uint32_t rotate_mask(uint32_t mb, uint32_t me) {
  uint32_t begin = 0xFFFFFFFFu >> mb;
  if (me == 31) return begin;
  uint32_t end = ~(0xFFFFFFFFu >> (me + 1));
  return me >= mb ? (begin & end) : (begin | end);
}

// Each TO bit adds one condition, signed for 16 and 8, unsigned for 2 and 1. TO 31 joins all five,
// which hold for every pair of values; TO 0 emits no line at all.
void emit_trap(Emitter& e, uint32_t to, const std::string& a, const std::string& b) {
  std::string c;
  if (to & 16) c = or_join(c, "(s32)" + a + " < (s32)" + b);
  if (to & 8) c = or_join(c, "(s32)" + a + " > (s32)" + b);
  if (to & 4) c = or_join(c, a + " == " + b);
  if (to & 2) c = or_join(c, a + " < " + b);
  if (to & 1) c = or_join(c, a + " > " + b);
  if (!c.empty()) emit_line(e, "if (%s) %s", c.c_str(), exit_before(e).c_str());
}

// --- D forms ---

void emit_twi(Emitter& e, uint32_t w) { emit_trap(e, rd_f(w), gpr_read(e, ra_f(w)), hex_text(simm(w))); }

void emit_mulli(Emitter& e, uint32_t w) {
  std::string ra = gpr_read(e, ra_f(w));
  emit_line(e, "%s = (u32)((s32)%s * (s32)%s);", gpr_write(e, rd_f(w)).c_str(), ra.c_str(), hex_text(simm(w)).c_str());
}

void emit_subfic(Emitter& e, uint32_t w) {
  std::string ra = gpr_read(e, ra_f(w)), rdd = gpr_write(e, rd_f(w)), im = hex_text(simm(w));
  e.set(kCa);
  // a keeps the old rA, since rD may be the same register and the carry is worked out after rD is
  // written. The carry means no borrow: 5 - 3 gives 0xfffffffc + 5 + 1 = 0x100000002 and ca = 1,
  // while 3 - 5 gives 0xfffffffe and ca = 0.
  emit_line(e, "{ u32 a = %s; %s = %s - a; %s = (u32)(((u64)(~a) + %s + 1) >> 32); }", ra.c_str(), rdd.c_str(),
            im.c_str(), "ca", im.c_str());
}

void emit_cmpli(Emitter& e, uint32_t w) {
  std::string ra = gpr_read(e, ra_f(w)), im = hex_text(uimm(w));
  compare_into(e, rd_f(w) >> 2, ra, im, false);
}

void emit_cmpi(Emitter& e, uint32_t w) {
  std::string ra = gpr_read(e, ra_f(w)), im = hex_text(simm(w));
  compare_into(e, rd_f(w) >> 2, ra, im, true);
}

// addic, addic.
void emit_addic(Emitter& e, uint32_t w) {
  std::string ra = gpr_read(e, ra_f(w)), rdd = gpr_write(e, rd_f(w));
  e.set(kCa);
  // An unsigned sum that wrapped is below either operand. Adding -1 to 5 gives 4, so ca = 1;
  // adding it to 0 gives 0xffffffff, so ca = 0.
  emit_line(e, "{ u32 a = %s, d = a + %s; %s = d < a; %s = d; }", ra.c_str(), hex_text(simm(w)).c_str(), "ca",
            rdd.c_str());
  if ((w >> 26) == 13) emit_cr0(e, rdd);
}

// addi, addis
void emit_addi(Emitter& e, uint32_t w) {
  uint32_t a = ra_f(w);
  // rA 0 stands for the constant zero here, not for the register r0.
  std::string ra = a ? gpr_read(e, a) : "0u";
  uint32_t im = (w >> 26) == 14 ? simm(w) : uimm(w) << 16;
  emit_line(e, "%s = %s + %s;", gpr_write(e, rd_f(w)).c_str(), ra.c_str(), hex_text(im).c_str());
}

void emit_rlwimi(Emitter& e, uint32_t w) {
  std::string rs = gpr_read(e, rd_f(w)), ra = gpr_write(e, ra_f(w));
  uint32_t m = rotate_mask(w >> 6 & 31, w >> 1 & 31);
  emit_line(e, "%s = (%s & %s) | (%s & %s);", ra.c_str(), rotate_text(rs, rb_f(w)).c_str(), hex_text(m).c_str(),
            ra.c_str(), hex_text(~m).c_str());
  if (w & 1) emit_cr0(e, ra);
}

void emit_rlwinm(Emitter& e, uint32_t w) {
  std::string rs = gpr_read(e, rd_f(w)), ra = gpr_write(e, ra_f(w));
  emit_line(e, "%s = %s & %s;", ra.c_str(), rotate_text(rs, rb_f(w)).c_str(),
            hex_text(rotate_mask(w >> 6 & 31, w >> 1 & 31)).c_str());
  if (w & 1) emit_cr0(e, ra);
}

void emit_rlwnm(Emitter& e, uint32_t w) {
  std::string rs = gpr_read(e, rd_f(w)), rb = gpr_read(e, rb_f(w)), ra = gpr_write(e, ra_f(w));
  // The count is known only at run time, so n = 0 is tested in the emitted code to avoid a shift
  // by 32.
  emit_line(e, "{ u32 v = %s, n = %s & 31u; %s = (n ? ((v << n) | (v >> (32u - n))) : v) & %s; }", rs.c_str(),
            rb.c_str(), ra.c_str(), hex_text(rotate_mask(w >> 6 & 31, w >> 1 & 31)).c_str());
  if (w & 1) emit_cr0(e, ra);
}

// ori, oris, xori, xoris, andi., andis.
void emit_logic_imm(Emitter& e, uint32_t w) {
  uint32_t op = w >> 26;
  std::string rs = gpr_read(e, rd_f(w)), ra = gpr_write(e, ra_f(w));
  uint32_t im = (op & 1) ? uimm(w) << 16 : uimm(w);
  const char* o = op < 26 ? "|" : op < 28 ? "^" : "&";
  emit_line(e, "%s = %s %s %s;", ra.c_str(), rs.c_str(), o, hex_text(im).c_str());
  if (op >= 28) emit_cr0(e, ra);
}

// --- group 31: arithmetic ---

void emit_add(Emitter& e, uint32_t w) {
  Arith x(e, w);
  if (!x.oe) {
    emit_line(e, "%s = %s + %s;", gpr_write(e, x.d).c_str(), x.rA.c_str(), x.rB.c_str());
    if (w & 1) emit_cr0(e, x.rD);
    return;
  }
  emit_line(e, "{ u32 a = %s, b = %s, d = a + b;", x.rA.c_str(), x.rB.c_str());
  // Overflow needs operands of one sign and a result of the other: 0x7fffffff + 1 = 0x80000000
  // makes ov = 1. so only collects it and is not cleared here.
  x.ov_line("  ov = (~(a ^ b) & (a ^ d)) >> 31; so |= ov;");
  x.close();
}

void emit_subf(Emitter& e, uint32_t w) {
  Arith x(e, w);
  if (!x.oe) {
    emit_line(e, "%s = %s - %s;", gpr_write(e, x.d).c_str(), x.rB.c_str(), x.rA.c_str());
    if (w & 1) emit_cr0(e, x.rD);
    return;
  }
  emit_line(e, "{ u32 a = %s, b = %s, d = b - a;", x.rA.c_str(), x.rB.c_str());
  x.ov_line("  ov = (((a ^ b) & (b ^ d)) >> 31); so |= ov;");
  x.close();
}

void emit_addc(Emitter& e, uint32_t w) {
  Arith x(e, w);
  e.set(kCa);
  emit_line(e, "{ u32 a = %s, b = %s, d = a + b; %s = d < a;", x.rA.c_str(), x.rB.c_str(), "ca");
  x.ov_line("  ov = ((~(a ^ b) & (a ^ d)) >> 31); so |= ov;");
  x.close();
}

void emit_subfc(Emitter& e, uint32_t w) {
  Arith x(e, w);
  e.set(kCa);
  emit_line(e, "{ u32 a = %s, b = %s, d = b - a; %s = (u32)(((u64)(~a) + b + 1) >> 32);", x.rA.c_str(), x.rB.c_str(),
            "ca");
  x.ov_line("  ov = (((a ^ b) & (b ^ d)) >> 31); so |= ov;");
  x.close();
}

void emit_adde(Emitter& e, uint32_t w) { Arith(e, w).carry_family("(u64)a + b + ca", "(~(a ^ b) & (a ^ d)) >> 31"); }
void emit_subfe(Emitter& e, uint32_t w) { Arith(e, w).carry_family("(u64)(~a) + b + ca", "((a ^ b) & (b ^ d)) >> 31"); }
void emit_addze(Emitter& e, uint32_t w) { Arith(e, w).carry_family("(u64)a + ca", "(~a & d) >> 31"); }
void emit_subfze(Emitter& e, uint32_t w) { Arith(e, w).carry_family("(u64)(~a) + ca", "(a & d) >> 31"); }
void emit_addme(Emitter& e, uint32_t w) { Arith(e, w).carry_family("(u64)a + 0xffffffffull + ca", "(a & ~d) >> 31"); }
void emit_subfme(Emitter& e, uint32_t w) {
  Arith(e, w).carry_family("(u64)(~a) + 0xffffffffull + ca", "(~a & (~a ^ d)) >> 31");
}

void emit_neg(Emitter& e, uint32_t w) {
  Arith x(e, w);
  emit_line(e, "{ u32 a = %s, d = 0u - a;", x.rA.c_str());
  x.ov_line("  ov = a == 0x80000000u; so |= ov;");
  x.close();
}

void emit_mullw(Emitter& e, uint32_t w) {
  Arith x(e, w);
  emit_line(e, "{ s64 p = (s64)(s32)%s * (s32)%s; u32 d = (u32)p;", x.rA.c_str(), x.rB.c_str());
  x.ov_line("  ov = p != (s64)(s32)d; so |= ov;");
  x.close();
}

void emit_divwu(Emitter& e, uint32_t w) {
  Arith x(e, w);
  // The zero test keeps the host from dividing by zero; the quotient is then 0 and o records the
  // overflow for the OE form.
  emit_line(e, "{ u32 a = %s, b = %s, d, o; if (b == 0) { d = 0; o = 1; } else { d = a / b; o = 0; }", x.rA.c_str(),
            x.rB.c_str());
  x.ov_line("  ov = o; so |= ov;");
  x.close("  (void)o; %s = d; }");
}

void emit_divw(Emitter& e, uint32_t w) {
  Arith x(e, w);
  emit_line(e, "{ s32 a = (s32)%s, b = (s32)%s; u32 d, o;", x.rA.c_str(), x.rB.c_str());
  // Both cases here would fault in the host's divide instruction. Dividing by zero gives
  // 0xffffffff for a negative a and 0 otherwise; 0x80000000 / -1 gives 0x80000000.
  emit_line(e,
            "  if (b == 0 || (a == (s32)0x80000000u && b == -1)) { d = (a < 0 && b == 0) ? 0xffffffffu : (b == 0 ? 0u "
            ": 0x80000000u); o = 1; }");
  emit_line(e, "  else { d = (u32)(a / b); o = 0; }");
  x.ov_line("  ov = o; so |= ov;");
  x.close("  (void)o; %s = d; }");
}

void emit_mulhwu(Emitter& e, uint32_t w) {
  set_rd_rc(e, w, "(u32)(((u64)" + gpr_read(e, ra_f(w)) + " * " + rb_of(e, w) + ") >> 32)");
}
void emit_mulhw(Emitter& e, uint32_t w) {
  set_rd_rc(e, w, "(u32)((s64)(s32)" + gpr_read(e, ra_f(w)) + " * (s32)" + rb_of(e, w) + " >> 32)");
}

// --- group 31: compares, trap, logic and shifts ---

void emit_cmp(Emitter& e, uint32_t w) { compare_into(e, rd_f(w) >> 2, gpr_read(e, ra_f(w)), rb_of(e, w), true); }
void emit_cmpl(Emitter& e, uint32_t w) { compare_into(e, rd_f(w) >> 2, gpr_read(e, ra_f(w)), rb_of(e, w), false); }
void emit_tw(Emitter& e, uint32_t w) { emit_trap(e, rd_f(w), gpr_read(e, ra_f(w)), rb_of(e, w)); }

void emit_and(Emitter& e, uint32_t w) { set_ra_rc(e, w, rs_of(e, w) + " & " + rb_of(e, w)); }
void emit_andc(Emitter& e, uint32_t w) { set_ra_rc(e, w, rs_of(e, w) + " & ~" + rb_of(e, w)); }
void emit_or(Emitter& e, uint32_t w) { set_ra_rc(e, w, rs_of(e, w) + " | " + rb_of(e, w)); }
void emit_orc(Emitter& e, uint32_t w) { set_ra_rc(e, w, rs_of(e, w) + " | ~" + rb_of(e, w)); }
void emit_xor(Emitter& e, uint32_t w) { set_ra_rc(e, w, rs_of(e, w) + " ^ " + rb_of(e, w)); }
void emit_nand(Emitter& e, uint32_t w) { set_ra_rc(e, w, "~(" + rs_of(e, w) + " & " + rb_of(e, w) + ")"); }
void emit_nor(Emitter& e, uint32_t w) { set_ra_rc(e, w, "~(" + rs_of(e, w) + " | " + rb_of(e, w) + ")"); }
void emit_eqv(Emitter& e, uint32_t w) { set_ra_rc(e, w, "~(" + rs_of(e, w) + " ^ " + rb_of(e, w) + ")"); }
void emit_cntlzw(Emitter& e, uint32_t w) { set_ra_rc(e, w, "clz32(" + rs_of(e, w) + ")"); }
void emit_extsh(Emitter& e, uint32_t w) { set_ra_rc(e, w, "(u32)(s32)(s16)" + rs_of(e, w)); }
void emit_extsb(Emitter& e, uint32_t w) { set_ra_rc(e, w, "(u32)(s32)(s8)" + rs_of(e, w)); }

void emit_slw(Emitter& e, uint32_t w) {
  // Counts 32 to 63 have to give 0, and C does not define such shifts, so they are picked out
  // first.
  emit_line(e, "{ u32 n = %s & 63u; %s = n > 31 ? 0u : %s << n; }", rb_of(e, w).c_str(), gpr_write(e, ra_f(w)).c_str(),
            rs_of(e, w).c_str());
  ra_cr(e, w);
}

void emit_srw(Emitter& e, uint32_t w) {
  emit_line(e, "{ u32 n = %s & 63u; %s = n > 31 ? 0u : %s >> n; }", rb_of(e, w).c_str(), gpr_write(e, ra_f(w)).c_str(),
            rs_of(e, w).c_str());
  ra_cr(e, w);
}

void emit_sraw(Emitter& e, uint32_t w) {
  e.set(kCa);
  emit_line(e, "{ u32 n = %s & 63u; s32 v = (s32)%s; u32 d;", rb_of(e, w).c_str(), rs_of(e, w).c_str());
  emit_line(e, "  if (n > 31) { d = v < 0 ? 0xffffffffu : 0u; %s = v < 0; }", "ca");
  // ca tells that a negative value lost one bits: -5 >> 1 gives -3 and ca = 1, -4 >> 1 gives -2
  // and ca = 0. The test of n avoids a shift by 32.
  emit_line(e, "  else { d = (u32)(v >> n); ca = v < 0 && n && ((u32)v << (32u - n)) != 0; }");
  emit_line(e, "  %s = d; }", gpr_write(e, ra_f(w)).c_str());
  ra_cr(e, w);
}

void emit_srawi(Emitter& e, uint32_t w) {
  uint32_t b = rb_f(w);
  e.set(kCa);
  // The count is fixed in the instruction, so the case of 0 is settled here and no shift by 32
  // reaches the C text.
  std::string carry = b ? format("v < 0 && ((u32)v << %u) != 0", 32 - b) : "0";
  emit_line(e, "{ s32 v = (s32)%s; %s = (u32)(v >> %u); %s = %s; }", rs_of(e, w).c_str(), gpr_write(e, ra_f(w)).c_str(),
            b, "ca", carry.c_str());
  ra_cr(e, w);
}

}  // namespace rec
