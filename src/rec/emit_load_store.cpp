// Integer load and store emitters: D, update and indexed forms, byte reversal, the multiple
// transfers and dcbz.
#include "rec/emit.h"

namespace rec {
namespace {

uint32_t rd_f(uint32_t w) { return w >> 21 & 31; }
uint32_t ra_f(uint32_t w) { return w >> 16 & 31; }
uint32_t xo(uint32_t w) { return w >> 1 & 0x3FF; }

}  // namespace

// lwz, lbz, lhz, lha
void emit_load_d(Emitter& e, uint32_t w) {
  uint32_t op = w >> 26;
  uint32_t s = op == 32 ? 4 : op == 34 ? 1 : 2;
  std::string ea = ea_d(e, w);
  std::string r = gpr_write(e, rd_f(w));
  // emit_load puts the loaded value in place of %s; lha narrows it to s16 first, so 0x8000 lands
  // as 0xffff8000.
  emit_load(e, ea, s, op == 42 ? r + " = (u32)(s32)(s16)(%s);" : r + " = %s;");
}

// lwzu, lbzu, lhzu, lhau
void emit_load_du(Emitter& e, uint32_t w) {
  uint32_t op = w >> 26;
  uint32_t s = op == 33 ? 4 : op == 35 ? 1 : 2;
  std::string ea = ea_du(e, w);
  std::string r = gpr_write(e, rd_f(w)), ra = gpr_write(e, ra_f(w));
  // rA is written in the same text as rD and after it, from a variable named ea that emit_load's
  // text has to provide.
  emit_load(e, ea, s, op == 43 ? r + " = (u32)(s32)(s16)(%s); " + ra + " = ea;" : r + " = %s; " + ra + " = ea;");
}

// stw, stb, sth
void emit_store_d(Emitter& e, uint32_t w) {
  uint32_t op = w >> 26;
  uint32_t s = op == 36 ? 4 : op == 38 ? 1 : 2;
  std::string ea = ea_d(e, w);
  emit_store(e, ea, s, gpr_read(e, rd_f(w)), "");
}

// stwu, stbu, sthu
void emit_store_du(Emitter& e, uint32_t w) {
  uint32_t op = w >> 26;
  uint32_t s = op == 37 ? 4 : op == 39 ? 1 : 2;
  std::string ea = ea_du(e, w);
  std::string v = gpr_read(e, rd_f(w));
  // When rS is also rA, as in stwu r1,-16(r1), memory must get the old value, so this update has
  // to run after the store.
  emit_store(e, ea, s, v, gpr_write(e, ra_f(w)) + " = ea;");
}

void emit_lmw(Emitter& e, uint32_t w) {
  uint32_t d = rd_f(w);
  std::string ea = ea_d(e, w);
  // One host pointer serves all the words, so they must lie in one 64 KB page: for d = 29 that is
  // 12 bytes and the highest offset allowed is 65524. The test stands before the first load, so an
  // exit leaves no register changed, and ea is a copy that a loaded rA cannot disturb.
  emit_line(e, "{ u32 ea = %s; u8* p = rp[ea >> 16]; if (!p || (ea & 0xffffu) > %uu) %s", ea.c_str(),
            65536 - 4 * (32 - d), exit_before(e).c_str());
  emit_line(e, "  p += ea & 0xffffu;");
  for (uint32_t k = d; k < 32; ++k) emit_line(e, "  %s = ld32(p + %u);", gpr_write(e, k).c_str(), 4 * (k - d));
  emit_line(e, "}");
}

void emit_stmw(Emitter& e, uint32_t w) {
  uint32_t d = rd_f(w);
  std::string ea = ea_d(e, w);
  // From r16 up the span is at most 64 bytes and touches at most two of the 64-byte lines of the
  // code bitmap; from r0 to r15 it is 68 to 128 bytes and can touch three. Both tests come before
  // the first store.
  emit_line(e, "{ u32 ea = %s; u8* p = wp[ea >> 16]; if (!p || (ea & 0xffffu) > %uu || %s(cb, ea, %u)) %s", ea.c_str(),
            65536 - 4 * (32 - d), d >= 16 ? "codehit2" : "codehit", 4 * (32 - d), exit_before(e).c_str());
  emit_line(e, "  p += ea & 0xffffu;");
  for (uint32_t k = d; k < 32; ++k) emit_line(e, "  st32(p + %u, %s);", 4 * (k - d), gpr_read(e, k).c_str());
  emit_line(e, "}");
}

// lwzx, lbzx, lhzx, lhax, lwbrx, lhbrx
void emit_load_x(Emitter& e, uint32_t w) {
  uint32_t x = xo(w);
  uint32_t s = x == 87 ? 1 : (x == 23 || x == 534) ? 4 : 2;
  std::string ea = ea_x(e, w), r = gpr_write(e, rd_f(w));
  std::string as = x == 343   ? r + " = (u32)(s32)(s16)(%s);"
                   : x == 534 ? r + " = bs32(%s);"
                   : x == 790 ? r + " = bs16(%s);"
                              : r + " = %s;";
  emit_load(e, ea, s, as);
}

// lwzux, lbzux, lhzux, lhaux
void emit_load_xu(Emitter& e, uint32_t w) {
  uint32_t x = xo(w);
  uint32_t s = x == 55 ? 4 : x == 119 ? 1 : 2;
  std::string ea = ea_xu(e, w), r = gpr_write(e, rd_f(w)), ra = gpr_write(e, ra_f(w));
  emit_load(e, ea, s, (x == 375 ? r + " = (u32)(s32)(s16)(%s); " : r + " = %s; ") + ra + " = ea;");
}

// stwx, stbx, sthx, stwbrx, sthbrx
void emit_store_x(Emitter& e, uint32_t w) {
  uint32_t x = xo(w);
  std::string rS = gpr_read(e, rd_f(w));
  uint32_t s = x == 215 ? 1 : (x == 151 || x == 662) ? 4 : 2;
  // Only the low half of rS is stored, so the upper bits are cleared before the swap.
  std::string v = x == 662 ? "bs32(" + rS + ")" : x == 918 ? "bs16(" + rS + " & 0xffffu)" : rS;
  emit_store(e, ea_x(e, w), s, v, "");
}

// stwux, stbux, sthux
void emit_store_xu(Emitter& e, uint32_t w) {
  uint32_t x = xo(w);
  uint32_t s = x == 183 ? 4 : x == 247 ? 1 : 2;
  std::string ea = ea_xu(e, w);
  emit_store(e, ea, s, gpr_read(e, rd_f(w)), gpr_write(e, ra_f(w)) + " = ea;");
}

void emit_dcbz(Emitter& e, uint32_t w) {
  // The address is rounded down to 32 bytes, so 0x1234 clears 0x1220 to 0x123f. Such a block
  // cannot cross a 64 KB page, so unlike stmw no offset test is needed.
  emit_line(e, "{ u32 ea = (%s) & ~31u; u8* p = wp[ea >> 16]; if (!p || codehit2(cb, ea, 32)) %s", ea_x(e, w).c_str(),
            exit_before(e).c_str());
  emit_line(e, "  p += ea & 0xffffu; *(u64*)p = 0; *(u64*)(p + 8) = 0; *(u64*)(p + 16) = 0; *(u64*)(p + 24) = 0; }");
}

}  // namespace rec
