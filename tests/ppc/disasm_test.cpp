// The disassembler: a hand table of every operand form, unknown words, and generated words
// of every instruction compared with objdump's raw mode for the 603.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "ppc/disasm.h"
#include "ppc/opcodes.h"
#include "support/temp_dir.h"

namespace {

TEST(PpcDisasm, EveryFormByHand) {
  struct Row {
    uint32_t w;
    const char* text;
  };
  const Row rows[] = {
      {0x0C830005, "twi     4,r3,5"},
      {0x1C64FFFF, "mulli   r3,r4,-1"},
      {0x38600001, "addi    r3,0,1"},
      {0x3C64FFFF, "addis   r3,r4,-1"},
      {0x2C830005, "cmpi    cr1,0,r3,5"},
      {0x2883FFFF, "cmpli   cr1,0,r3,65535"},
      {0x60000000, "ori     r0,r0,0"},
      {0x7000FFFF, "andi.   r0,r0,65535"},
      {0x54640FFF, "rlwinm. r4,r3,1,31,31"},
      {0x5C6428FE, "rlwnm   r4,r3,r5,3,31"},
      {0x7C832000, "cmp     cr1,0,r3,r4"},
      {0x7C832008, "tw      4,r3,r4"},
      {0x7C642A15, "add.    r3,r4,r5"},
      {0x7C642E15, "addo.   r3,r4,r5"},
      {0x7C6405D5, "addmeo. r3,r4"},
      {0x7C6420F8, "nor     r4,r3,r4"},
      {0x7C640734, "extsh   r4,r3"},
      {0x7C6A0670, "srawi   r10,r3,0"},
      {0x4182FFF0, "bc      12,eq,0xff0"},
      {0x41860013, "bcla    12,4*cr1+eq,0x10"},
      {0x4BFFFFFD, "bl      0xffc"},
      {0x48000002, "ba      0x0"},
      {0x44000002, "sc      0"},
      {0x4E800020, "bclr    20,lt,0"},
      {0x4D820421, "bcctrl  12,eq,0"},
      {0x4C8C0000, "mcrf    cr1,cr3"},
      {0x4C642182, "crxor   so,4*cr1+lt,4*cr1+lt"},
      {0x4C000064, "rfi"},
      {0x80610008, "lwz     r3,8(r1)"},
      {0x8060FFF8, "lwz     r3,-8(0)"},
      {0xBFC1FFF8, "stmw    r30,-8(r1)"},
      {0x7C60202E, "lwzx    r3,0,r4"},
      {0x7C64212D, "stwcx.  r3,r4,r4"},
      {0x7C642028, "lwarx   r3,r4,r4"},
      {0x7C0418AC, "dcbf    r4,r3"},
      {0x7C0004AC, "sync"},
      {0x7C600026, "mfcr    r3"},
      {0x7C600124, "mtmsr   r3"},
      {0x7C6404AA, "lswi    r3,r4,32"},
      {0x7C0427EC, "dcbz    r4,r4"},
      {0x7C0007AC, "icbi    0,r0"},
      {0x7C002264, "tlbie   r4"},
      {0x7C0002E4, "tlbia"},
      {0x7C6000A6, "mfmsr   r3"},
      {0x7C6FF120, "mtcrf   255,r3"},
      {0x7C800400, "mcrxr   cr1"},
      {0x7C6C42A6, "mfspr   r3,268"},
      {0x7C0803A6, "mtspr   8,r0"},
      {0x7C6D42E6, "mftb    r3,269"},
      {0x7C6F04A6, "mfsr    r3,15"},
      {0x7C6F01A4, "mtsr    15,r3"},
      {0x7C602526, "mfsrin  r3,r4"},
      {0xCC240008, "lfdu    f1,8(r4)"},
      {0x7C23242E, "lfsx    f1,r3,r4"},
      {0xFC22182A, "fadd    f1,f2,f3"},
      {0xEC2200F3, "fmuls.  f1,f2,f3"},
      {0xFC2220FA, "fmadd   f1,f2,f3,f4"},
      {0xFC20102C, "fsqrt   f1,f2"},
      {0xEC201830, "fres    f1,f3"},
      {0xFC201834, "frsqrte f1,f3"},
      {0xFC832000, "fcmpu   cr1,f3,f4"},
      {0xFE000080, "mcrfs   cr4,cr0"},
      {0xFC60004C, "mtfsb1  3"},
      {0xFE00F10C, "mtfsfi  4,15"},
      {0xFC60048F, "mffs.   f3"},
      {0xFD0E058E, "mtfsf   135,f0"},
  };
  for (const Row& r : rows) EXPECT_EQ(ppc::disassemble(r.w, 0x1000), r.text) << std::hex << r.w;
}

TEST(PpcDisasm, UnknownWordsAreLongs) {
  for (uint32_t w : {0x00000000u, 0x04000000u, 0x7C000002u, 0x4C000002u, 0xEC000000u, 0xFC000002u})
    EXPECT_EQ(
        ppc::disassemble(w, 0), ".long 0x" +
                                    [&] {
                                      char b[16];
                                      std::snprintf(b, sizeof b, "%x", w);
                                      return std::string(b);
                                    }())
        << std::hex << w;
}

// The operand bits of each form; the rest of a generated word is the row's encoding.
uint32_t operand_bits(const ppc::Opcode& op) {
  using ppc::Form;
  uint32_t rc = (op.flags & ppc::kRc) ? 1 : 0;
  switch (op.form) {
    case Form::None:
    case Form::Sc: return 0;
    case Form::CmpI:
    case Form::CmpLI: return 0x039FFFFF;  // L = 0: the 603 has no 64-bit compares
    case Form::Cmp:
    case Form::FpCmp: return 0x039FF800;
    case Form::Trap:
    case Form::MemX:
    case Form::MemNb:
    case Form::Mfspr:
    case Form::Mtspr:
    case Form::FpMemX:
    case Form::CrBits: return 0x03FFF800;
    case Form::XoAB:
    case Form::LogicB:
    case Form::LogicSh: return 0x03FFF800 | rc;
    case Form::XoA:
    case Form::LogicS: return 0x03FF0000 | rc;
    case Form::BcReg: return 0x03FF0001;
    case Form::CrFields: return 0x039C0000;
    case Form::CrField: return 0x03800000;
    case Form::CrBit: return 0x03E00000 | rc;
    case Form::CacheX: return 0x001FF800;
    case Form::RegD: return 0x03E00000;
    case Form::RegB: return 0x0000F800;
    case Form::RegDB: return 0x03E0F800;
    case Form::Mtcrf: return 0x03EFF000;
    case Form::Mfsr:
    case Form::Mtsr: return 0x03EF0000;
    case Form::FpAB: return 0x03FFF800 | rc;
    case Form::FpAC: return 0x03FF07C0 | rc;
    case Form::FpACB: return 0x03FFFFC0 | rc;
    case Form::FpB: return 0x03E0F800 | rc;
    case Form::FpD: return 0x03E00000 | rc;
    case Form::Mtfsfi: return 0x0380F000 | rc;
    case Form::Mtfsf: return 0x01FEF800 | rc;
    default: return 0x03FFFFFF;  // D, I and B forms, rotates
  }
}

uint32_t encoding(const ppc::Opcode& op) {
  uint32_t w = uint32_t(op.primary) << 26;
  if (op.xo >= 0) w |= uint32_t(op.xo) << 1;
  if (op.id == ppc::Op::sc) w |= 2;
  if (op.id == ppc::Op::stwcx_rc) w |= 1;
  return w;
}

// Rows for which objdump writes operands of later architectures (lwarx's EH, mfcr's field
// mask, the L fields of dcbf, mtmsr, sync and tlbie, an A operand of fres and frsqrte): the
// hand table covers their forms.
bool objdump_differs(ppc::Op id) {
  switch (id) {
    case ppc::Op::lwarx:
    case ppc::Op::mfcr:
    case ppc::Op::dcbf:
    case ppc::Op::fres:
    case ppc::Op::frsqrte:
    case ppc::Op::mtmsr:
    case ppc::Op::sync:
    case ppc::Op::tlbie: return true;
    default: return false;
  }
}

TEST(PpcDisasm, MatchesObjdumpForEveryInstruction) {
  // A configure-time requirement: its absence fails here, never a quietly smaller suite.
  ASSERT_EQ(std::system("powerpc-linux-gnu-objdump --version >/dev/null 2>&1"), 0)
      << "powerpc-linux-gnu-objdump is not installed (scripts/setup installs it)";
  std::mt19937 g(20261222);
  std::vector<uint32_t> words;
  for (const ppc::Opcode& op : ppc::kOpcodes) {
    if (objdump_differs(op.id)) continue;
    for (int k = 0; k < 24; ++k) {
      uint32_t w = encoding(op) | (g() & operand_bits(op));
      // BO values without the reserved combinations; bcctr never decrements CTR.
      static const uint32_t kBo[] = {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20};
      static const uint32_t kBoCtr[] = {4, 5, 12, 13, 20};
      if (op.form == ppc::Form::Bc || op.form == ppc::Form::BcReg)
        w = (w & ~0x03E00000u) | (op.id == ppc::Op::bcctr ? kBoCtr[g() % 5] : kBo[g() % 17]) << 21;
      if (op.id == ppc::Op::mftb) w = (w & ~0x001FF800u) | (g() % 2 ? 0x000C4000u : 0x000D4000u);  // TBR 268, 269
      words.push_back(w);
    }
  }
  test_support::TempDir dir;
  std::string bin = dir / "words.bin", out = dir / "objdump.txt";
  {
    std::string bytes;
    for (uint32_t w : words)
      for (int s = 24; s >= 0; s -= 8) bytes.push_back(char(w >> s));
    test_support::write_text(bin, bytes);
  }
  const uint32_t base = 0x10000;
  std::string cmd =
      "powerpc-linux-gnu-objdump -D -b binary -m powerpc -EB -M raw,603 --adjust-vma=" + std::to_string(base) + " " +
      bin + " > " + out;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  // Lines "   10004:\t38 60 00 01 \taddi    r3,0,1".
  std::vector<std::string> texts;
  std::string all = test_support::read_text(out);
  for (size_t p = 0; p < all.size();) {
    size_t e = all.find('\n', p);
    if (e == std::string::npos) e = all.size();
    std::string line = all.substr(p, e - p);
    p = e + 1;
    size_t t1 = line.find(":\t");
    if (t1 == std::string::npos) continue;
    size_t t2 = line.find('\t', t1 + 2);
    if (t2 == std::string::npos) continue;
    texts.push_back(line.substr(t2 + 1));
  }
  ASSERT_EQ(texts.size(), words.size());
  // objdump writes ".long" for the forms the architecture calls invalid (an update form with
  // rA = 0, lmw over its base register, reserved BO bits set...), which the interpreter still
  // executes and the disassembler decodes: those words are left out, but every row must keep
  // some compared words.
  int failures = 0;
  std::vector<int> compared(ppc::kOpCount);
  for (size_t i = 0; i < words.size(); ++i) {
    std::string ours = ppc::disassemble(words[i], base + 4 * uint32_t(i));
    if (texts[i].rfind(".long", 0) == 0 && ours.rfind(".long", 0) != 0) continue;
    ++compared[uint32_t(ppc::decode(words[i])->id)];
    if (ours != texts[i] && ++failures <= 400)
      ADD_FAILURE() << std::hex << words[i] << ": ours \"" << ours << "\", objdump \"" << texts[i] << "\"";
  }
  EXPECT_EQ(failures, 0) << "of " << words.size() << " words";
  for (const ppc::Opcode& op : ppc::kOpcodes) {
    if (!objdump_differs(op.id)) {
      EXPECT_GE(compared[uint32_t(op.id)], 4) << op.mnemonic;
    }
  }
}

}  // namespace
