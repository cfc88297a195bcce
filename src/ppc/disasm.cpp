// The disassembler: the row's mnemonic with its Rc, OE, AA and LK suffixes, then the
// operands of its form.
#include "ppc/disasm.h"

#include <cstdio>

#include "ppc/opcodes.h"

// g++ 12 reports a false -Wrestrict inside std::string concatenation.
#pragma GCC diagnostic ignored "-Wrestrict"

namespace ppc {
namespace {

// Turns an instruction word into text: decode finds its table row, the row's form selects which
// bit fields to print and in what order, and small helpers format registers, condition bits and
// addresses. Fields wraps the raw word and extracts on demand, so an accessor means something only
// for a form that has that field. The address matters only to relative branches, whose targets are
// printed as absolute. A word without a row comes out as data.
struct Fields {
  uint32_t w;
  uint32_t d() const { return w >> 21 & 31; }
  uint32_t a() const { return w >> 16 & 31; }
  uint32_t b() const { return w >> 11 & 31; }
  uint32_t c() const { return w >> 6 & 31; }
  int32_t simm() const { return int16_t(w & 0xFFFF); }
  uint32_t uimm() const { return w & 0xFFFF; }
  uint32_t crfd() const { return w >> 23 & 7; }
  uint32_t crfs() const { return w >> 18 & 7; }
  uint32_t l() const { return w >> 21 & 1; }
  // The two five-bit halves sit swapped in the word, low half first. SPR 272 is stored as a = 16
  // and b = 8, giving 16 + 8 * 32.
  uint32_t spr() const { return a() | b() << 5; }
};

std::string gpr(uint32_t n) { return "r" + std::to_string(n); }
std::string gpr0(uint32_t n) { return n ? gpr(n) : "0"; }  // rA|0: the field 0 means the value 0
std::string fpr(uint32_t n) { return "f" + std::to_string(n); }
std::string crf(uint32_t n) { return "cr" + std::to_string(n); }
std::string num(int64_t v) { return std::to_string(v); }
std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%x", v);
  return b;
}
// A condition-register bit: lt, gt, eq, so in CR0, "4*crN+eq" in the other fields.
std::string crbit(uint32_t n) {
  static const char* const kBit[4] = {"lt", "gt", "eq", "so"};
  if (n < 4) return kBit[n];
  // Four bits to a field: bit 6 is field 1, bit 2, and prints as 4*cr1+eq.
  return "4*" + crf(n >> 2) + "+" + kBit[n & 3];
}
// The comma depends on the text so far being non-empty, so an empty leading part would vanish
// without a separator.
std::string join(std::initializer_list<std::string> parts) {
  std::string s;
  for (const std::string& p : parts) {
    if (!s.empty()) s += ',';
    s += p;
  }
  return s;
}
// A base field of 0 prints as 0 rather than r0, because the address then uses the value zero.
std::string mem(int32_t d, uint32_t a) { return num(d) + "(" + gpr0(a) + ")"; }

std::string operands(const Opcode& op, Fields f, uint32_t address) {
  switch (op.form) {
    case Form::None: return {};
    case Form::TrapI: return join({num(f.d()), gpr(f.a()), num(f.simm())});
    case Form::DArith: return join({gpr(f.d()), gpr(f.a()), num(f.simm())});
    case Form::DArith0: return join({gpr(f.d()), gpr0(f.a()), num(f.simm())});
    case Form::CmpI: return join({crf(f.crfd()), num(f.l()), gpr(f.a()), num(f.simm())});
    case Form::CmpLI: return join({crf(f.crfd()), num(f.l()), gpr(f.a()), num(f.uimm())});
    // The logical, shift and rotate forms print rA first: it is the destination, and the source
    // register sits in the rD field.
    case Form::LogicI: return join({gpr(f.a()), gpr(f.d()), num(f.uimm())});
    case Form::RotI: return join({gpr(f.a()), gpr(f.d()), num(f.b()), num(f.c()), num(f.w >> 1 & 31)});
    case Form::RotR: return join({gpr(f.a()), gpr(f.d()), gpr(f.b()), num(f.c()), num(f.w >> 1 & 31)});
    case Form::Cmp: return join({crf(f.crfd()), num(f.l()), gpr(f.a()), gpr(f.b())});
    case Form::Trap: return join({num(f.d()), gpr(f.a()), gpr(f.b())});
    case Form::XoAB: return join({gpr(f.d()), gpr(f.a()), gpr(f.b())});
    case Form::XoA: return join({gpr(f.d()), gpr(f.a())});
    case Form::LogicB: return join({gpr(f.a()), gpr(f.d()), gpr(f.b())});
    case Form::LogicS: return join({gpr(f.a()), gpr(f.d())});
    case Form::LogicSh: return join({gpr(f.a()), gpr(f.d()), num(f.b())});
    case Form::Bc: {
      // The low two bits are flags, not displacement, so they are masked off before the sign
      // extension. A field of 0xFFF8 is -8, and at address 0x1000 the unsigned sum wraps to 0xff8.
      uint32_t bd = uint32_t(int32_t(int16_t(f.w & 0xFFFC)));
      return join({num(f.d()), crbit(f.a()), hex((f.w & 2) ? bd : address + bd)});
    }
    case Form::Sc: return num(f.w >> 5 & 0x7F);
    case Form::B: {
      // Flipping the sign bit and then subtracting it sign-extends the 26-bit offset without a
      // signed shift: 0x03FFFFFC becomes 0x01FFFFFC, then 0xFFFFFFFC, which is -4.
      uint32_t li = ((f.w & 0x03FFFFFC) ^ 0x02000000) - 0x02000000;
      return hex((f.w & 2) ? li : address + li);
    }
    case Form::BcReg: return join({num(f.d()), crbit(f.a()), num(f.w >> 11 & 3)});
    case Form::CrFields: return join({crf(f.crfd()), crf(f.crfs())});
    case Form::CrBits: return join({crbit(f.d()), crbit(f.a()), crbit(f.b())});
    case Form::CrField: return crf(f.crfd());
    case Form::CrBit: return num(f.d());
    case Form::Mem: return join({gpr(f.d()), mem(f.simm(), f.a())});
    case Form::MemX: return join({gpr(f.d()), gpr0(f.a()), gpr(f.b())});
    // A byte count of 0 in the field encodes 32.
    case Form::MemNb: return join({gpr(f.d()), gpr0(f.a()), num(f.b() ? f.b() : 32)});
    case Form::CacheX: return join({gpr0(f.a()), gpr(f.b())});
    case Form::RegD: return gpr(f.d());
    case Form::RegB: return gpr(f.b());
    case Form::RegDB: return join({gpr(f.d()), gpr(f.b())});
    case Form::Mtcrf: return join({num(f.w >> 12 & 0xFF), gpr(f.d())});
    case Form::Mfspr: return join({gpr(f.d()), num(f.spr())});
    case Form::Mtspr: return join({num(f.spr()), gpr(f.d())});
    // Only four bits name a segment register, so the top bit of the five-bit field is dropped.
    case Form::Mfsr: return join({gpr(f.d()), num(f.a() & 15)});
    case Form::Mtsr: return join({num(f.a() & 15), gpr(f.d())});
    case Form::FpMem: return join({fpr(f.d()), mem(f.simm(), f.a())});
    case Form::FpMemX: return join({fpr(f.d()), gpr0(f.a()), gpr(f.b())});
    case Form::FpAB: return join({fpr(f.d()), fpr(f.a()), fpr(f.b())});
    case Form::FpAC: return join({fpr(f.d()), fpr(f.a()), fpr(f.c())});
    case Form::FpACB: return join({fpr(f.d()), fpr(f.a()), fpr(f.c()), fpr(f.b())});
    case Form::FpB: return join({fpr(f.d()), fpr(f.b())});
    case Form::FpD: return fpr(f.d());
    case Form::FpCmp: return join({crf(f.crfd()), fpr(f.a()), fpr(f.b())});
    case Form::Mtfsfi: return join({num(f.crfd()), num(f.w >> 12 & 15)});
    case Form::Mtfsf: return join({num(f.w >> 17 & 0xFF), fpr(f.b())});
  }
  return {};
}

}  // namespace

std::string disassemble(uint32_t w, uint32_t address) {
  const Opcode* op = decode(w);
  if (!op) return ".long " + hex(w);
  std::string name = op->mnemonic;
  // In the branch forms bit 0 is the link flag, so it has to be tested here before the record-bit
  // case below can read it as a dot.
  if (op->form == Form::B || op->form == Form::Bc || op->form == Form::BcReg) {
    if (w & 1) name += 'l';
    // Bit 1 means an absolute target only in B and Bc; in the branches to a register it belongs to
    // the extended opcode.
    if (op->form != Form::BcReg && (w & 2)) name += 'a';
  } else if ((op->flags & kRc) && (w & 1)) {
    name += '.';
  }
  std::string args = operands(*op, Fields{w}, address);
  if (args.empty()) return name;
  // Operands start at column 8, with at least one space after a longer mnemonic: addi gets four
  // spaces, an eight-letter name gets one.
  name.append(name.size() < 8 ? 8 - name.size() : 1, ' ');
  return name + args;
}

}  // namespace ppc
