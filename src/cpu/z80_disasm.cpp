// Z80 disassembler: one instruction in Zilog syntax, undocumented forms included
// (IXH/IXL, SLL, the DDCB copies into a register, IN (C), OUT (C),0).
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "cpu/z80.h"

namespace m3 {

namespace {

// Turns the bytes of one instruction into text and a byte count without touching any CPU state.
// Z80::disassemble takes off one DD or FD prefix and records the index register in Names, then
// main_page splits the opcode into bit fields and hands the CB and ED pages to their own
// functions. The bytes are drawn from a shared Reader whose final position becomes the length.
// Operand text that needs a byte reads it on the spot, so operands must be built in the order
// their bytes are stored.
const char* const kR[8] = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};
const char* const kRP[4] = {"BC", "DE", "HL", "SP"};
const char* const kRP2[4] = {"BC", "DE", "HL", "AF"};
const char* const kCC[8] = {"NZ", "Z", "NC", "C", "PO", "PE", "P", "M"};
const char* const kAlu[8] = {"ADD A,", "ADC A,", "SUB ", "SBC A,", "AND ", "XOR ", "OR ", "CP "};
const char* const kRot[8] = {"RLC", "RRC", "RL", "RR", "SLA", "SRA", "SLL", "SRL"};
const char* const kBlock[4][4] = {{"LDI", "CPI", "INI", "OUTI"},
                                  {"LDD", "CPD", "IND", "OUTD"},
                                  {"LDIR", "CPIR", "INIR", "OTIR"},
                                  {"LDDR", "CPDR", "INDR", "OTDR"}};

// Joins pieces in one allocation.
std::string cat(std::initializer_list<std::string_view> parts) {
  // The views may point at temporary strings in the caller's braces, which live until the call
  // ends. Braced lists are evaluated left to right, so reads inside them stay in order.
  std::string out;
  size_t n = 0;
  for (std::string_view p : parts) n += p.size();
  out.reserve(n);
  for (std::string_view p : parts) out.append(p);
  return out;
}

std::string hex8(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02Xh", v & 0xFF);
  return buf;
}

std::string hex16(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04Xh", v & 0xFFFF);
  return buf;
}

// pos counts consumed bytes, prefix included. Nothing checks a bound here: the longest forms, such
// as DD 36 d n, use all four bytes the caller supplies.
struct Reader {
  const uint8_t* code;
  int pos = 0;
  uint8_t byte() { return code[pos++]; }
  uint16_t word() {
    // The low byte needs its own statement, because the two operands of | may be evaluated in
    // either order.
    uint8_t lo = byte();
    return uint16_t(lo | byte() << 8);
  }
};

// Operand names on the plain page (x = "") or an index page (x = "IX"/"IY").
struct Names {
  std::string_view x;  // empty for HL
  int disp = 0;        // displacement of (IX+d), read once per instruction
  bool have_disp = false;

  std::string hl() const { return std::string(x.empty() ? "HL" : x); }
  std::string mem(Reader& rd) {
    if (x.empty()) return "(HL)";
    // Reading the displacement moves the reader, so it happens at the first request and later ones
    // reuse disp.
    if (!have_disp) {
      disp = int8_t(rd.byte());
      have_disp = true;
    }
    char buf[16];
    // The sign is printed apart from the magnitude: byte FBh is -5 and gives (IX-05h). As disp is
    // an int, -128 negates without overflow and prints as 80h.
    std::snprintf(buf, sizeof buf, "(%s%c%02Xh)", x == "IX" ? "IX" : "IY", disp < 0 ? '-' : '+',
                  disp < 0 ? -disp : disp);
    return buf;
  }
  // 8-bit register by code; H/L become IXH/IXL unless `plain` (the other operand is memory).
  std::string r(int k, Reader& rd, bool plain = false) {
    if (k == 6) return mem(rd);
    // With a memory operand H and L keep their own names: DD 66 05 is LD H,(IX+05h), while DD 65
    // is LD IXH,IXL.
    if (!x.empty() && !plain && (k == 4 || k == 5)) return cat({x, k == 4 ? "H" : "L"});
    return kR[k];
  }
  // Pair code 3 means SP here but AF in rp2, which serves PUSH and POP.
  std::string rp(int k) const { return k == 2 ? hl() : kRP[k]; }
  std::string rp2(int k) const { return k == 2 ? hl() : kRP2[k]; }
};

std::string cb_page(Reader& rd, Names& n, bool indexed) {
  std::string mem;
  if (indexed) mem = n.mem(rd);  // DDCB d op: the displacement comes first
  uint8_t op = rd.byte();
  int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
  std::string target = indexed ? mem : std::string(kR[z]);
  // Indexed shifts, RES and SET also name the register that receives a copy: DD CB 05 00 is RLC
  // (IX+05h),B. BIT produces no result, and code 6 has no register to copy to.
  std::string copy = (indexed && z != 6 && x != 1) ? cat({",", kR[z]}) : "";
  switch (x) {
    case 0: return cat({kRot[y], " ", target, copy});
    case 1: return cat({"BIT ", std::to_string(y), ",", target});
    case 2: return cat({"RES ", std::to_string(y), ",", target, copy});
    default: return cat({"SET ", std::to_string(y), ",", target, copy});
  }
}

std::string ed_page(Reader& rd) {
  uint8_t op = rd.byte();
  int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
  // Block instructions take their row from bits 3-4 and their column from z: B0h has y = 6 and z =
  // 0, giving LDIR.
  if (x == 2 && z < 4 && y >= 4) return kBlock[y - 4][z];
  if (x != 1) return "NOP*";
  switch (z) {
    case 0: return y == 6 ? "IN (C)" : cat({"IN ", kR[y], ",(C)"});
    case 1: return y == 6 ? "OUT (C),0" : cat({"OUT (C),", kR[y]});
    case 2: return cat({q ? "ADC HL," : "SBC HL,", kRP[p]});
    case 3: {
      // The address is read before the direction is decided, since both the load and the store
      // carry it.
      std::string nn = cat({"(", hex16(rd.word()), ")"});
      return q ? cat({"LD ", kRP[p], ",", nn}) : cat({"LD ", nn, ",", kRP[p]});
    }
    case 4: return "NEG";
    case 5: return y == 1 ? "RETI" : "RETN";
    case 6: {
      static const char* const kIm[8] = {"0", "0", "1", "2", "0", "0", "1", "2"};
      return cat({"IM ", kIm[y]});
    }
    default: {
      static const char* const kMisc[8] = {"LD I,A", "LD R,A", "LD A,I", "LD A,R", "RRD", "RLD", "NOP*", "NOP*"};
      return kMisc[y];
    }
  }
}

std::string main_page(Reader& rd, uint16_t pc, Names& n) {
  uint8_t op = rd.byte();
  // The fields follow the opcode's bit layout, with p and q splitting y again: 2Ah gives x = 0, y
  // = 5, z = 2, p = 2, q = 1, which is LD HL,(nn).
  int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
  auto rel = [&]() {
    int8_t dd = int8_t(rd.byte());
    // Jumps count from the byte after the displacement, so pos must already include it: 18 FE at
    // 0100h has pos 2 and displacement -2, giving 0100h.
    return hex16(uint16_t(pc + rd.pos + dd));
  };
  if (x == 1) {
    if (op == 0x76) return "HALT";
    bool mem = y == 6 || z == 6;
    std::string dst = n.r(y, rd, mem);
    return cat({"LD ", dst, ",", n.r(z, rd, mem)});
  }
  if (x == 2) return cat({kAlu[y], n.r(z, rd)});
  if (x == 0) {
    switch (z) {
      case 0:
        switch (y) {
          case 0: return "NOP";
          case 1: return "EX AF,AF'";
          case 2: return cat({"DJNZ ", rel()});
          case 3: return cat({"JR ", rel()});
          default: return cat({"JR ", kCC[y - 4], ",", rel()});
        }
      case 1:
        if (q) return cat({"ADD ", n.hl(), ",", n.rp(p)});
        return cat({"LD ", n.rp(p), ",", hex16(rd.word())});
      case 2: {
        static const char* const kInd[4] = {"(BC)", "(DE)", "", ""};
        if (p < 2) return q ? cat({"LD A,", kInd[p]}) : cat({"LD ", kInd[p], ",A"});
        std::string nn = cat({"(", hex16(rd.word()), ")"});
        if (p == 2) return q ? cat({"LD ", n.hl(), ",", nn}) : cat({"LD ", nn, ",", n.hl()});
        return q ? cat({"LD A,", nn}) : cat({"LD ", nn, ",A"});
      }
      case 3: return cat({q ? "DEC " : "INC ", n.rp(p)});
      case 4: return cat({"INC ", n.r(y, rd)});
      case 5: return cat({"DEC ", n.r(y, rd)});
      case 6: {
        // DD 36 d n stores the displacement before the immediate, so the destination must be built
        // first.
        std::string dst = n.r(y, rd);
        return cat({"LD ", dst, ",", hex8(rd.byte())});
      }
      default: {
        static const char* const kOps[8] = {"RLCA", "RRCA", "RLA", "RRA", "DAA", "CPL", "SCF", "CCF"};
        return kOps[y];
      }
    }
  }
  switch (z) {
    case 0: return cat({"RET ", kCC[y]});
    case 1:
      if (!q) return cat({"POP ", n.rp2(p)});
      switch (p) {
        case 0: return "RET";
        case 1: return "EXX";
        case 2: return cat({"JP (", n.hl(), ")"});
        default: return cat({"LD SP,", n.hl()});
      }
    case 2: return cat({"JP ", kCC[y], ",", hex16(rd.word())});
    case 3:
      switch (y) {
        case 0: return cat({"JP ", hex16(rd.word())});
        case 1: return n.x.empty() ? cb_page(rd, n, false) : cb_page(rd, n, true);
        case 2: return cat({"OUT (", hex8(rd.byte()), "),A"});
        case 3: return cat({"IN A,(", hex8(rd.byte()), ")"});
        case 4: return cat({"EX (SP),", n.hl()});
        // This exchange names HL on an index page too, matching exec_main, which swaps DE with the
        // real HL there.
        case 5: return "EX DE,HL";
        case 6: return "DI";
        default: return "EI";
      }
    case 4: return cat({"CALL ", kCC[y], ",", hex16(rd.word())});
    case 5:
      if (!q) return cat({"PUSH ", n.rp2(p)});
      switch (p) {
        case 0: return cat({"CALL ", hex16(rd.word())});
        case 2: return ed_page(rd);
        default: return "NOP*";  // DD/FD inside a page: handled by the caller
      }
    case 6: return cat({kAlu[y], hex8(rd.byte())});
    default: return cat({"RST ", hex8(uint8_t(y * 8))});
  }
}

}  // namespace

std::string Z80::disassemble(const uint8_t code[4], uint16_t pc, int* length) {
  Reader rd{code};
  Names names;
  std::string text;
  if (code[0] == 0xDD || code[0] == 0xFD) {
    rd.pos = 1;
    // Leaving pos at 1 makes the prefix an item of its own, so a listing resumes at the byte that
    // overrides it: DD ED B0 shows as NOP* and then LDIR.
    if (code[1] == 0xDD || code[1] == 0xFD || code[1] == 0xED) {
      text = "NOP*";  // a prefix that the next byte overrides
    } else {
      names.x = code[0] == 0xDD ? "IX" : "IY";
      text = main_page(rd, pc, names);
    }
  } else {
    text = main_page(rd, pc, names);
  }
  if (length) *length = rd.pos;
  return text;
}

}  // namespace m3
