// Floating-point emitters: loads and stores, groups 59 and 63, the lazy FPRF.
#include "rec/emit.h"

// g++ 12 reports a false -Wrestrict inside std::string concatenation of literals.
#pragma GCC diagnostic ignored "-Wrestrict"

namespace rec {

namespace {

// Turns PowerPC floating-point words into lines of C text: the fields come out of the word,
// fpr_read and fpr_write name the registers, and emit_line appends the statement. Arithmetic and
// frsp copy their result to fl and leave the FPRF bits pending. Emitters that read or change the
// rest of the FPSCR call fprf_flush first, so that a late class update cannot land on newer bits.
// The record bit is handled last, by cr1, which needs just the top four FPSCR bits.
uint32_t fd_f(uint32_t w) { return w >> 21 & 31; }
uint32_t fa_f(uint32_t w) { return w >> 16 & 31; }
uint32_t fb_f(uint32_t w) { return w >> 11 & 31; }
uint32_t fc_f(uint32_t w) { return w >> 6 & 31; }

// Must follow the line that assigns fd, because fl is copied from that register. A later result
// overwrites fl, so in a run of arithmetic the class is needed for the last result alone.
void set_fl(Emitter& e, const std::string& fd) {
  emit_line(e, "fl = %s;", fd.c_str());
  e.fprf_pending = true;
}

// The four summary bits sit above the FPRF field, so they can be read without flushing a pending
// class. An FPSCR of 0x90000000 puts 9 into bits 24 to 27 of cr.
void cr1(Emitter& e, uint32_t w) {
  if (!(w & 1)) return;
  e.set(kCr);
  e.use(kFpscr);
  emit_line(e, "cr = (cr & 0xf0ffffffu) | ((fpscr >> 28) << 24);");
}

}  // namespace

std::string nan_call(uint32_t code, const std::string& a, const std::string& b, const std::string& c) {
  return format("c->nan_fn(%uu, %s, %s, %s)", code, a.c_str(), b.c_str(), c.c_str());
}

// Leaves by exit_before's text when the FP-available bit of the MSR is clear. While fp_checked
// stays set, further calls add no line.
void emit_fp_check(Emitter& e) {
  if (e.fp_checked) return;
  emit_line(e, "if (!(S32(O_MSR) & 0x2000u)) %s", exit_before(e).c_str());
  e.fp_checked = true;
}

// Every floating-point load and store.
void emit_fp_memory(Emitter& e, uint32_t w) {
  uint32_t op = w >> 26;
  uint32_t x = op == 31 ? (w >> 1 & 0x3FF) : 0;
  // Normalise the indexed forms onto the D-form opcode.
  bool indexed = op == 31;
  // After this, bit 0 of op means update, and the range of op gives size and direction: 631
  // becomes 51, a load of 8 bytes with update.
  if (indexed) {
    switch (x) {
      case 535: op = 48; break;
      case 567: op = 49; break;
      case 599: op = 50; break;
      case 631: op = 51; break;
      case 663: op = 52; break;
      case 695: op = 53; break;
      case 727: op = 54; break;
      case 759: op = 55; break;
      // stfiwx has no D-form, so 0 marks it; its clear bit 0 also makes update false.
      default: op = 0; break;  // 983 stfiwx
    }
  }
  uint32_t f = fd_f(w), a = fa_f(w);
  bool update = op & 1;
  auto addr = [&]() { return indexed ? (update ? ea_xu(e, w) : ea_x(e, w)) : (update ? ea_du(e, w) : ea_d(e, w)); };
  if (op == 0) {  // stfiwx
    std::string ea = ea_x(e, w);
    std::string fs = fpr_read(e, f);
    emit_store(e, ea, 4, "(u32)dbits(" + fs + ")", "");
    return;
  }
  if (op <= 51) {
    std::string ea = addr();
    std::string fd = fpr_write(e, f);
    // The %s stays in the text as the place for the loaded value, and ea is the address variable
    // of the generated code. The base register is assigned after the value.
    std::string as = op <= 49 ? fd + " = fromf(%s);" : fd + " = bitsd(%s);";
    if (update) as += " " + gpr_write(e, a) + " = ea;";
    emit_load(e, ea, op <= 49 ? 4 : 8, as);
    return;
  }
  std::string ea = addr();
  std::string fs = fpr_read(e, f);
  std::string v = op <= 53 ? "tof(" + fs + ")" : "dbits(" + fs + ")";
  emit_store(e, ea, op <= 53 ? 4 : 8, v, update ? gpr_write(e, a) + " = ea;" : "");
}

// Group 59, all single precision.
void emit_fp_single(Emitter& e, uint32_t w) {
  uint32_t code = w >> 1 & 31;
  // fc is read even for an add, since nan_call takes three operands whatever the instruction uses.
  std::string fa = fpr_read(e, fa_f(w)), fb = fpr_read(e, fb_f(w)), fc = fpr_read(e, fc_f(w));
  std::string ex;
  switch (code) {
    case 21: ex = "rs(" + fa + " + " + fb + ")"; break;
    case 20: ex = "rs(" + fa + " - " + fb + ")"; break;
    case 25: ex = "rs(" + fa + " * " + fc + ")"; break;
    case 18: ex = "rs(" + fa + " / " + fb + ")"; break;
    case 22: ex = "rs(sqrt(" + fb + "))"; break;
    case 24: ex = "rs(K1 / " + fb + ")"; break;
    case 29: ex = "rs(" + fa + " * " + fc + " + " + fb + ")"; break;
    case 28: ex = "rs(" + fa + " * " + fc + " - " + fb + ")"; break;
    case 31: ex = "rs(-(" + fa + " * " + fc + " + " + fb + "))"; break;
    default: ex = "rs(-(" + fa + " * " + fc + " - " + fb + "))"; break;  // 30 fnmsubs
  }
  // fd may also be an operand, so the result waits in h_t: nan_call's text reads the operands
  // again and must still find their old values.
  std::string fd = fpr_write(e, fd_f(w));
  // A NaN result is the first NaN operand's, made quiet, or the default NaN (the C side's).
  emit_line(e, "{ double h_t = %s; if (h_t != h_t) h_t = rs(%s); %s = h_t; }", ex.c_str(),
            nan_call(code, fa, fb, fc).c_str(), fd.c_str());
  set_fl(e, fd);
  cr1(e, w);
}

// Group 63, the A forms.
void emit_fp_double(Emitter& e, uint32_t w) {
  uint32_t code = w >> 1 & 31;
  std::string fa = fpr_read(e, fa_f(w)), fb = fpr_read(e, fb_f(w)), fc = fpr_read(e, fc_f(w));
  std::string fd = fpr_write(e, fd_f(w));
  std::string ex;
  switch (code) {
    case 21: ex = fa + " + " + fb; break;
    case 20: ex = fa + " - " + fb; break;
    case 25: ex = fa + " * " + fc; break;
    case 18: ex = fa + " / " + fb; break;
    case 22: ex = "sqrt(" + fb + ")"; break;
    case 26: ex = "K1 / sqrt(" + fb + ")"; break;
    case 29: ex = fa + " * " + fc + " + " + fb; break;
    case 28: ex = fa + " * " + fc + " - " + fb; break;
    case 31: ex = "-(" + fa + " * " + fc + " + " + fb + ")"; break;
    case 30: ex = "-(" + fa + " * " + fc + " - " + fb + ")"; break;
    default: break;
  }
  // fsel does no arithmetic, so it needs neither the NaN replacement nor set_fl. A NaN in fa fails
  // the comparison, and fb is chosen.
  if (code == 23) {
    emit_line(e, "%s = (%s >= K0) ? %s : %s;", fd.c_str(), fa.c_str(), fc.c_str(), fb.c_str());
  } else {
    emit_line(e, "{ double h_t = %s; if (h_t != h_t) h_t = %s; %s = h_t; }", ex.c_str(),
              nan_call(code, fa, fb, fc).c_str(), fd.c_str());
    set_fl(e, fd);
  }
  cr1(e, w);
}

// --- group 63, X forms ---

void emit_fcmp(Emitter& e, uint32_t w) {
  // A class left pending here would later be written over the compare's own bits in FPSCR bits 12
  // to 15.
  fprf_flush(e);
  std::string fa = fpr_read(e, fa_f(w)), fb = fpr_read(e, fb_f(w));
  uint32_t s = 28 - 4 * (fd_f(w) >> 2);
  e.set(kCr | kFpscr);
  // The NaN test comes first: with a NaN the other comparisons are false, and the chain would end
  // at 2, which means equal.
  emit_line(e, "{ double a = %s, b = %s; u32 c = (a != a || b != b) ? 1u : a < b ? 8u : a > b ? 4u : 2u;", fa.c_str(),
            fb.c_str());
  emit_line(e, "  cr = (cr & ~(15u << %u)) | (c << %u); fpscr = (fpscr & ~(15u << 12)) | (c << 12); }", s, s);
}

void emit_frsp(Emitter& e, uint32_t w) {
  std::string fb = fpr_read(e, fb_f(w)), fd = fpr_write(e, fd_f(w));
  emit_line(e, "%s = rs(%s);", fd.c_str(), fb.c_str());
  set_fl(e, fd);
  cr1(e, w);
}

// The low two FPSCR bits pass the current rounding mode to the helper. The integer belongs in the
// low word, the half that stfiwx stores.
void emit_fctiw(Emitter& e, uint32_t w) {
  fprf_flush(e);
  std::string fb = fpr_read(e, fb_f(w)), fd = fpr_write(e, fd_f(w));
  e.use(kFpscr);
  emit_line(e, "%s = bitsd(0xfff8000000000000ull | c->fctiw_fn(%s, %s & 3u));", fd.c_str(), fb.c_str(), "fpscr");
  cr1(e, w);
}

// Truncation is fixed, so neither the rounding bits nor a flush is needed. NaN and values beyond
// the bounds are settled before the casts, which C leaves undefined for inputs that do not fit.
void emit_fctiwz(Emitter& e, uint32_t w) {
  std::string fb = fpr_read(e, fb_f(w)), fd = fpr_write(e, fd_f(w));
  emit_line(e, "{ double b = %s; s32 v; if (b != b) v = (s32)0x80000000u; else if (b >= K2P31) v = 0x7fffffff;",
            fb.c_str());
  // The (u32) keeps a negative v from being sign-extended over the upper word.
  emit_line(e,
            "  else if (b <= KM2P31M1) v = (s32)0x80000000u; else v = (s32)(s64)b; %s = bitsd(0xfff8000000000000ull | "
            "(u32)v); }",
            fd.c_str());
  cr1(e, w);
}

// fneg, fnabs, fabs, fmr: bit operations, so NaNs pass unchanged.
void emit_fp_move(Emitter& e, uint32_t w) {
  uint32_t x = w >> 1 & 0x3FF;
  std::string fb = fpr_read(e, fb_f(w)), fd = fpr_write(e, fd_f(w));
  if (x == 40) emit_line(e, "%s = bitsd(dbits(%s) ^ 0x8000000000000000ull);", fd.c_str(), fb.c_str());
  else if (x == 136) emit_line(e, "%s = bitsd(dbits(%s) | 0x8000000000000000ull);", fd.c_str(), fb.c_str());
  else if (x == 264) emit_line(e, "%s = bitsd(dbits(%s) & 0x7fffffffffffffffull);", fd.c_str(), fb.c_str());
  else emit_line(e, "%s = %s;", fd.c_str(), fb.c_str());
  cr1(e, w);
}

// Bit numbers count from the top: a field of 0 gives 0x80000000 and 31 gives 1.
void emit_mtfsb1(Emitter& e, uint32_t w) {
  fprf_flush(e);
  e.set(kFpscr);
  emit_line(e, "fpscr |= %s;", hex_text(0x80000000u >> fd_f(w)).c_str());
  cr1(e, w);
}

void emit_mtfsb0(Emitter& e, uint32_t w) {
  fprf_flush(e);
  e.set(kFpscr);
  emit_line(e, "fpscr &= %s;", hex_text(~(0x80000000u >> fd_f(w))).c_str());
  cr1(e, w);
}

// The field is copied to cr before it is cleared, and clearing is limited to the bits in
// 0x9ff80700. For field 0 that is 0x90000000, so the two bits between stay; field 4, part of FPRF,
// loses nothing.
void emit_mcrfs(Emitter& e, uint32_t w) {
  fprf_flush(e);
  uint32_t sd = 28 - 4 * (fd_f(w) >> 2), ss = 28 - 4 * (fa_f(w) >> 2);
  e.set(kCr | kFpscr);
  emit_line(e, "cr = (cr & ~(15u << %u)) | (((fpscr >> %u) & 15u) << %u); fpscr &= %s;", sd, ss, sd,
            hex_text(~((15u << ss) & 0x9ff80700u)).c_str());
}

// The 4-bit immediate sits at bits 12 to 15 of the word. Field 7 has a shift of 0 and so covers
// the rounding mode.
void emit_mtfsfi(Emitter& e, uint32_t w) {
  fprf_flush(e);
  uint32_t s = 28 - 4 * (fd_f(w) >> 2);
  e.set(kFpscr);
  emit_line(e, "fpscr = (fpscr & ~(15u << %u)) | (%uu << %u);", s, w >> 12 & 15, s);
  cr1(e, w);
}

// Without the flush the register would receive FPRF bits older than the last result.
void emit_mffs(Emitter& e, uint32_t w) {
  fprf_flush(e);
  std::string fd = fpr_write(e, fd_f(w));
  e.use(kFpscr);
  emit_line(e, "%s = bitsd(0xfff8000000000000ull | %s);", fd.c_str(), "fpscr");
  cr1(e, w);
}

void emit_mtfsf(Emitter& e, uint32_t w) {
  // Each FM bit widens to a nibble of the mask: an FM of 0x81 gives m = 0xF000000F.
  uint32_t fm = w >> 17 & 0xFF, m = 0;
  for (int j = 0; j < 8; ++j)
    if (fm & (128u >> j)) m |= 0xF0000000u >> (4 * j);
  // Fields outside m keep their bits, so a pending class has to be in fpscr before the merge.
  fprf_flush(e);
  std::string fb = fpr_read(e, fb_f(w));
  e.set(kFpscr);
  emit_line(e, "fpscr = (fpscr & %s) | ((u32)dbits(%s) & %s);", hex_text(~m).c_str(), fb.c_str(), hex_text(m).c_str());
  cr1(e, w);
}

}  // namespace rec
