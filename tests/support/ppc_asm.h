/*
 * Packs register numbers, immediates and opcode bits into 32-bit instruction words at compile time
 * or run time, without emitting or storing anything. The named instructions mostly go through a
 * few packers, one per field layout, which shift each operand into place. Immediates and branch
 * distances are masked to their field, but register numbers are not, so one above 31 spills into
 * the neighbouring field.
 */
#pragma once
// PowerPC instruction encoders for hand-written test programs; operands in assembler order
// (lwz d, off(a) is lwz(d, off, a)).
#include <cstdint>

namespace ppc_asm {

constexpr uint32_t D(uint32_t op, uint32_t d, uint32_t a, uint32_t imm) {
  return op << 26 | d << 21 | a << 16 | (imm & 0xFFFF);
}
constexpr uint32_t X(uint32_t d, uint32_t a, uint32_t b, uint32_t xo, uint32_t rc = 0) {
  return 31u << 26 | d << 21 | a << 16 | b << 11 | xo << 1 | rc;
}
constexpr uint32_t addi(uint32_t d, uint32_t a, int32_t v) { return D(14, d, a, uint32_t(v)); }
// With a = 0, addi adds to the constant zero rather than to r0, which is what makes this a plain
// load.
constexpr uint32_t li(uint32_t d, int32_t v) { return addi(d, 0, v); }
constexpr uint32_t addis(uint32_t d, uint32_t a, int32_t v) { return D(15, d, a, uint32_t(v)); }
constexpr uint32_t addic_rc(uint32_t d, uint32_t a, int32_t v) { return D(13, d, a, uint32_t(v)); }
constexpr uint32_t lwz(uint32_t d, int32_t off, uint32_t a) { return D(32, d, a, uint32_t(off)); }
constexpr uint32_t stw(uint32_t s, int32_t off, uint32_t a) { return D(36, s, a, uint32_t(off)); }
// The condition field takes the top three of the five d bits, hence the shift by 2.
constexpr uint32_t cmpwi(uint32_t crf, uint32_t a, int32_t v) { return D(11, crf << 2, a, uint32_t(v)); }
constexpr uint32_t cmplw(uint32_t crf, uint32_t a, uint32_t b) { return X(crf << 2, a, b, 32); }
// bc BO,BI,disp (relative, bytes)
constexpr uint32_t bc(uint32_t bo, uint32_t bi, int32_t disp) {
  // The distance counts from the branch itself; the mask also clears the absolute and link bits.
  // bne(-8) gives 0x4082FFF8.
  return 16u << 26 | bo << 21 | bi << 16 | (uint32_t(disp) & 0xFFFC);
}
// Bit 2 is EQ of condition field 0, so a compare into another field needs bc directly.
constexpr uint32_t beq(int32_t disp) { return bc(12, 2, disp); }
constexpr uint32_t bne(int32_t disp) { return bc(4, 2, disp); }
constexpr uint32_t blt(int32_t disp) { return bc(12, 0, disp); }
constexpr uint32_t bdnz(int32_t disp) { return bc(16, 0, disp); }
constexpr uint32_t b(int32_t disp) { return 18u << 26 | (uint32_t(disp) & 0x03FFFFFC); }
constexpr uint32_t blr() { return 0x4E800020; }
// The register number is split with its low five bits first: 268 becomes 12 and 8.
constexpr uint32_t mftb(uint32_t d) { return X(d, 268 & 31, 268 >> 5, 371); }
constexpr uint32_t mfspr(uint32_t d, uint32_t n) { return X(d, n & 31, n >> 5, 339); }
constexpr uint32_t mtspr(uint32_t n, uint32_t s) { return X(s, n & 31, n >> 5, 467); }
constexpr uint32_t mtmsr(uint32_t s) { return X(s, 0, 0, 146); }
constexpr uint32_t mfmsr(uint32_t d) { return X(d, 0, 0, 83); }
constexpr uint32_t rfi() { return 19u << 26 | 50 << 1; }
constexpr uint32_t sc() { return 0x44000002; }
// Logical immediates keep the source in the d slot and the destination in the a slot, so the
// operands swap here.
constexpr uint32_t ori(uint32_t a, uint32_t s, uint32_t v) { return D(24, s, a, v); }
constexpr uint32_t nop() { return ori(0, 0, 0); }
// A-form floating point: op 59/63, frD, frA, frB, frC, xo, Rc
constexpr uint32_t fa(uint32_t op, uint32_t d, uint32_t a, uint32_t b, uint32_t c, uint32_t xo, uint32_t rc = 0) {
  return op << 26 | d << 21 | a << 16 | b << 11 | c << 6 | xo << 1 | rc;
}
constexpr uint32_t fx(uint32_t d, uint32_t a, uint32_t b, uint32_t xo, uint32_t rc = 0) {
  return 63u << 26 | d << 21 | a << 16 | b << 11 | xo << 1 | rc;
}

}  // namespace ppc_asm
