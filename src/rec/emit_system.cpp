// Condition, machine, special and segment register emitters, and the instructions that
// compile to nothing (cache, TLB and synchronisation).
#include "rec/emit.h"

namespace rec {

// c->tbf, not a copy: a slow access in the block moves the clock on and c->tbf with it.
std::string time_base_text(Emitter& e) { return "((c->tbf + " + count_text(e, 0, true) + ") / TBDIV)"; }

// Holds the same numbers as the cases of emit_mfspr, and the two must change together: a number
// without a case there emits #error, which fails the compile of the whole batch.
bool spr_readable(uint32_t spr) {
  switch (spr) {
    case 1:
    case 8:
    case 9:
    case 18:
    case 19:
    case 22:
    case 25:
    case 26:
    case 27:
    case 268:
    case 269:
    case 272:
    case 273:
    case 274:
    case 275:
    case 282:
    case 287:
    case 1008:
    case 1009:
    case 1010: return true;
    default: return false;
  }
}

// Matches the cases of emit_mtspr. It is shorter than the readable list: 22, 25, 268, 269, 282,
// 287 and 1010 can be read but have no write case.
bool spr_writable(uint32_t spr) {
  switch (spr) {
    case 1:
    case 8:
    case 9:
    case 18:
    case 19:
    case 26:
    case 27:
    case 272:
    case 273:
    case 274:
    case 275:
    case 1008:
    case 1009: return true;
    default: return false;
  }
}

namespace {

uint32_t rd_f(uint32_t w) { return w >> 21 & 31; }
// The instruction holds the number with its two five-bit halves swapped: 268 is stored as 12 in
// the upper field and 8 in the lower, and 12 | 8 << 5 gives 268 back.
uint32_t spr_of(uint32_t w) { return (w >> 16 & 31) | (w >> 11 & 31) << 5; }

}  // namespace

void emit_nothing(Emitter&, uint32_t) {}

void emit_mfcr(Emitter& e, uint32_t w) {
  e.use(kCr);
  emit_line(e, "%s = %s;", gpr_write(e, rd_f(w)).c_str(), "cr");
}

void emit_mtcrf(Emitter& e, uint32_t w) {
  uint32_t crm = w >> 12 & 0xFF, m = 0;
  // The highest bit of crm selects field 0, the top nibble: crm 0x81 builds m = 0xF000000F, and
  // the six fields between keep their old value.
  for (int j = 0; j < 8; ++j)
    if (crm & (128u >> j)) m |= 0xF0000000u >> (4 * j);
  e.set(kCr);
  emit_line(e, "cr = (cr & %s) | (%s & %s);", hex_text(~m).c_str(), gpr_read(e, rd_f(w)).c_str(), hex_text(m).c_str());
}

void emit_mcrxr(Emitter& e, uint32_t w) {
  uint32_t s = 28 - 4 * (rd_f(w) >> 2);
  e.set(kCr | kSo | kOv | kCa);
  // The flags are 0 or 1 each and land as 8, 4 and 2 in the chosen nibble, whose lowest bit
  // becomes 0. They are cleared only after cr has taken them.
  emit_line(e, "cr = (cr & ~(15u << %u)) | (((so << 3) | (ov << 2) | (ca << 1)) << %u); so = ov = ca = 0;", s, s);
}

void emit_mfmsr(Emitter& e, uint32_t w) { emit_line(e, "%s = S32(O_MSR);", gpr_write(e, rd_f(w)).c_str()); }

// mfspr, and mftb, which reads TBU for TBR 269 and TBL for any other number.
void emit_mfspr(Emitter& e, uint32_t w) {
  std::string r = gpr_write(e, rd_f(w));
  uint32_t spr = spr_of(w);
  if ((w >> 1 & 0x3FF) == 371) spr = spr == 269 ? 269 : 268;
  switch (spr) {
    case 1:
      e.use(kSo | kOv | kCa | kBc);
      emit_line(e, "%s = (so << 31) | (ov << 30) | (ca << 29) | bc;", r.c_str());
      return;
    case 8:
      e.use(kLr);
      emit_line(e, "%s = lr;", r.c_str());
      return;
    case 9:
      e.use(kCtr);
      emit_line(e, "%s = ctr;", r.c_str());
      return;
    case 18: emit_line(e, "%s = S32(O_DSISR);", r.c_str()); return;
    case 19: emit_line(e, "%s = S32(O_DAR);", r.c_str()); return;
    // The decrementer counts down, so the elapsed ticks are taken from the stored value, and the
    // stored value itself is not changed.
    case 22: emit_line(e, "%s = S32(O_DEC) - (u32)%s;", r.c_str(), time_base_text(e).c_str()); return;
    case 25: emit_line(e, "%s = S32(O_SDR1);", r.c_str()); return;
    case 26: emit_line(e, "%s = S32(O_SRR0);", r.c_str()); return;
    case 27: emit_line(e, "%s = S32(O_SRR1);", r.c_str()); return;
    case 268: emit_line(e, "%s = (u32)(S64(O_TB) + %s);", r.c_str(), time_base_text(e).c_str()); return;
    // The sum is made in 64 bits before the shift so that a carry out of the low half counts:
    // 0xffffffff plus 1 tick reads as 1.
    case 269: emit_line(e, "%s = (u32)((S64(O_TB) + %s) >> 32);", r.c_str(), time_base_text(e).c_str()); return;
    case 272:
    case 273:
    case 274:
    case 275: emit_line(e, "%s = S32(O_SPRG + %u);", r.c_str(), 4 * (spr - 272)); return;
    case 282: emit_line(e, "%s = S32(O_EAR);", r.c_str()); return;
    case 287: emit_line(e, "%s = S32(O_PVR);", r.c_str()); return;
    case 1008: emit_line(e, "%s = S32(O_HID0);", r.c_str()); return;
    case 1009: emit_line(e, "%s = S32(O_HID1);", r.c_str()); return;
    case 1010: emit_line(e, "%s = S32(O_IABR);", r.c_str()); return;
    // Makes the C compile fail instead of producing a block with a wrong value.
    default: emit_line(e, "#error mfspr %u", spr); return;
  }
}

void emit_mtspr(Emitter& e, uint32_t w) {
  std::string rS = gpr_read(e, rd_f(w));
  uint32_t spr = spr_of(w);
  switch (spr) {
    case 1:
      e.set(kSo | kOv | kCa | kBc);
      // Splits the word into the parts that emit_mfspr joins again; bits 7 to 28 are dropped.
      // 0x20000004 gives ca = 1, bc = 4 and the other two 0.
      emit_line(e, "{ u32 v = %s; so = v >> 31 & 1u; ov = v >> 30 & 1u; ca = v >> 29 & 1u; bc = v & 0x7fu; }",
                rS.c_str());
      return;
    case 8:
      e.set(kLr);
      emit_line(e, "lr = %s;", rS.c_str());
      return;
    case 9:
      e.set(kCtr);
      emit_line(e, "ctr = %s;", rS.c_str());
      return;
    case 18: emit_line(e, "S32(O_DSISR) = %s;", rS.c_str()); return;
    case 19: emit_line(e, "S32(O_DAR) = %s;", rS.c_str()); return;
    case 26: emit_line(e, "S32(O_SRR0) = %s;", rS.c_str()); return;
    case 27: emit_line(e, "S32(O_SRR1) = %s;", rS.c_str()); return;
    case 272:
    case 273:
    case 274:
    case 275: emit_line(e, "S32(O_SPRG + %u) = %s;", 4 * (spr - 272), rS.c_str()); return;
    case 1008: emit_line(e, "S32(O_HID0) = %s;", rS.c_str()); return;
    case 1009: emit_line(e, "S32(O_HID1) = %s;", rS.c_str()); return;
    default: emit_line(e, "#error mtspr %u", spr); return;
  }
}

void emit_mfsr(Emitter& e, uint32_t w) {
  emit_line(e, "%s = S32(O_SR + %u);", gpr_write(e, rd_f(w)).c_str(), 4 * (w >> 16 & 15));
}

void emit_mfsrin(Emitter& e, uint32_t w) {
  // The top four bits of the address in rB pick the segment register: 0x80001000 reads number 8,
  // at byte offset 32.
  emit_line(e, "%s = S32(O_SR + 4 * (%s >> 28));", gpr_write(e, rd_f(w)).c_str(), gpr_read(e, w >> 11 & 31).c_str());
}

}  // namespace rec
