// The generator's text (golden blocks, prelude, determinism), the accept list, and small
// instruction tables compiled and run through libtcc.
#include <gtest/gtest.h>

// g++ 12 reports a false -Wrestrict inside std::string concatenation.
#pragma GCC diagnostic ignored "-Wrestrict"

#include <cmath>
#include <cstdlib>

#include "rec/x64_tier.h"
#include "rec_test_util.h"
#include "support/guard_page.h"
#include "support/ppc_machine.h"
#include "support/temp_dir.h"

using namespace ppc_asm;
using namespace rectest;

namespace {

std::string block_text(uint32_t address, std::vector<uint32_t> words) {
  std::string out;
  rec::emit_block(out, "b", address, words.data(), int32_t(words.size()), rec::cpu_layout(4));
  return out;
}

}  // namespace

TEST(RecEmit, GoldenLoadAddBranch) {
  // lwz r5,8(r3); add r6,r5,r5; stw r6,0(r4); blr: r3 and r4, named once, are read in the
  // state directly.
  std::string t = block_text(0x1000, {lwz(5, 8, 3), X(6, 5, 5, 266), stw(6, 0, 4), blr()});
  const char* want =
      "u32 b(struct ctx* c) {\n"
      "  u8* st = c->st; u8** rp = c->rp; u8** wp = c->wp; const u8* cb = c->cb;\n"
      "  u32 h_rpg = 0x10000u, h_wpg = 0x10000u; u8 *h_rpb = 0, *h_wpb = 0;\n"
      "  u32 n, npc;\n"
      "  u32 r5, r6, lr;\n"
      "#ifdef __TINYC__\n"
      "  __asm__ volatile(\"movl 20(%3), %%ecx\\n\\tmovl %%ecx, %0\\n\\tmovl 24(%3), %%ecx\\n\\tmovl %%ecx, "
      "%1\\n\\tmovl 388(%3), %%ecx\\n\\tmovl %%ecx, %2\\n\\t\" : \"=m\"(r5), \"=m\"(r6), \"=m\"(lr) : \"r\"(st) : "
      "\"rcx\");\n"
      "#else\n"
      "  r5 = S32(O_R + 20);\n"
      "  r6 = S32(O_R + 24);\n"
      "  lr = S32(O_LR);\n"
      "#endif\n"
      "  /* 00001000: 80a30008 */\n"
      "  { u32 ea = S32(O_R + 12) + 0x00000008u, h_ok, h_w; fast32(h_ok, h_w, ea, rp);\n"
      "    if (!h_ok) { u64 h_v; if (rds(c, ea, 4u, 0u, 0x00001000u, &h_v)) { n = 0; goto xn; }\n"
      "      pages_moved(); r5 = (u32)h_v; if (c->io) { n = 1; goto xn; } }\n"
      "    else { r5 = h_w; } }\n"
      "  /* 00001004: 7cc52a14 */\n"
      "  r6 = r5 + r5;\n"
      "  /* 00001008: 90c40000 */\n"
      "  { u32 ea = S32(O_R + 16) + 0x00000000u; u8* p = wpage(ea) + (ea & 0xffffu);\n"
      "    if (codehit2(cb, ea, 4)) { c->redo = 1; n = 2; goto xn; }\n"
      "    if ((u64)p < 0x10000ull || (ea & 0xffffu) > 65532u) {\n"
      "      if (wrs(c, ea, (u64)(r6), 4u, 2u, 0x00001008u)) { n = 2; goto xn; } pages_moved();"
      "  if (c->io) { n = 3; goto xn; } }\n"
      "    else { st32(p, r6);  } }\n"
      "  /* 0000100c: 4e800020 */\n"
      "  { u32 t = lr & ~3u;\n"
      "    npc = t; }\n"
      "  n = 4;\n"
      "  goto out;\n"
      "xn:\n"
      "  npc = 0x00001000u + 4u * n;\n"
      "out:\n"
      "#ifdef __TINYC__\n"
      "  __asm__ volatile(\"movl %0, %%ecx\\n\\tmovl %%ecx, 20(%2)\\n\\tmovl %1, %%ecx\\n\\tmovl %%ecx, 24(%2)\\n\\t\" "
      ": : \"m\"(r5), \"m\"(r6), \"r\"(st) : \"rcx\", \"memory\");\n"
      "#else\n"
      "  S32(O_R + 20) = r5;\n"
      "  S32(O_R + 24) = r6;\n"
      "#endif\n"
      "  link_on(n, npc);\n"
      "  return n;\n"
      "}\n";
  EXPECT_EQ(t, want);
}

TEST(RecEmit, GoldenEmptyAndFloatBlocks) {
  EXPECT_EQ(block_text(0x2000, {}),
            "u32 b(struct ctx* c) {\n"
            "  u8* st = c->st;\n"
            "  u32 n, npc;\n"
            "  npc = 0x00002000u;\n"
            "  n = 0;\n"
            "out:\n"
            "  link_on(n, npc);\n"
            "  return n;\n"
            "}\n");
  // fadd f1,f2,f3 twice, then the end: one FPRF flush from the second sum.
  std::string t = block_text(0x3000, {fx(1, 2, 3, 21), fx(1, 1, 3, 21)});
  EXPECT_NE(t.find("if (!(S32(O_MSR) & 0x2000u)) { c->redo = 1; n = 0; goto xn; }"), std::string::npos);
  size_t first = t.find("fprf(fl)");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(t.find("fprf(fl)", first + 1), std::string::npos);
  EXPECT_NE(t.find("  fl = f1;\n  npc = 0x00003008u;\n  fpscr = (fpscr & ~0x1f000u) | (fprf(fl) << 12);\n"),
            std::string::npos);
  EXPECT_NE(t.find("  S32(O_FPSCR) = fpscr;\n"), std::string::npos);
}

TEST(RecEmit, GoldenCountedLoopRepeatsInsideTheBlock) {
  // addi r3,r3,1; bdnz to the start: the block runs as many turns as the CPU's budget allows.
  std::string t = block_text(0x4000, {addi(3, 3, 1), 0x4200FFFC});
  EXPECT_TRUE(rec::loops_back(0x4000, std::vector<uint32_t>{addi(3, 3, 1), 0x4200FFFC}.data(), 2));
  const char* want =
      "u32 b(struct ctx* c) {\n"
      "  u8* st = c->st;\n"
      "  u32 n, npc; u32 k = 0;\n"
      "  u32 r3, ctr;\n"
      "#ifdef __TINYC__\n"
      "  __asm__ volatile(\"movl 12(%2), %%ecx\\n\\tmovl %%ecx, %0\\n\\tmovl 392(%2), %%ecx\\n\\tmovl %%ecx, "
      "%1\\n\\t\" : \"=m\"(r3), \"=m\"(ctr) : \"r\"(st) : \"rcx\");\n"
      "#else\n"
      "  r3 = S32(O_R + 12);\n"
      "  ctr = S32(O_CTR);\n"
      "#endif\n"
      "top:\n"
      "  /* 00004000: 38630001 */\n"
      "  r3 = r3 + 0x00000001u;\n"
      "  /* 00004004: 4200fffc */\n"
      "  ctr--;\n"
      "  npc = (ctr != 0) ? (0x00004000u) : 0x00004008u;\n"
      "  if (npc == 0x00004000u && k + 4 <= c->left) { k += 2; goto top; }\n"
      "  n = k + 2;\n"
      "out:\n"
      "#ifdef __TINYC__\n"
      "  __asm__ volatile(\"movl %0, %%ecx\\n\\tmovl %%ecx, 12(%2)\\n\\tmovl %1, %%ecx\\n\\tmovl %%ecx, "
      "392(%2)\\n\\t\" : : \"m\"(r3), \"m\"(ctr), \"r\"(st) : \"rcx\", \"memory\");\n"
      "#else\n"
      "  S32(O_R + 12) = r3;\n"
      "  S32(O_CTR) = ctr;\n"
      "#endif\n"
      "  link_on(n, npc);\n"
      "  return n;\n"
      "}\n";
  EXPECT_EQ(t, want);
  // A short loop on a condition bit may be a wait loop: it repeats too, but the CPU gives it
  // one turn a call while the poll skipper watches it.
  const std::vector<uint32_t> wait = {addi(3, 3, 1), 0x4182FFFC};
  EXPECT_TRUE(rec::loops_back(0x4000, wait.data(), 2));
  EXPECT_TRUE(rec::watched_loop(0x4000, wait.data(), 2));
  EXPECT_FALSE(rec::watched_loop(0x4000, std::vector<uint32_t>{addi(3, 3, 1), 0x4200FFFC}.data(), 2));
}

TEST(RecEmit, RegisterMasksAndPrelude) {
  // addi r6,r5,1; add r6,r6,r5: r5 and r6 loaded, only r6 stored; mtctr r7: ctr loaded
  // and stored, r7 (named once) read in the state.
  std::string t = block_text(0x100, {addi(6, 5, 1), X(6, 6, 5, 266), X(7, 9, 0, 467)});
  EXPECT_NE(t.find("  r5 = S32(O_R + 20);\n"), std::string::npos);
  EXPECT_NE(t.find("  r6 = S32(O_R + 24);\n"), std::string::npos);
  EXPECT_NE(t.find("S32(O_R + 24) = r6;"), std::string::npos);
  EXPECT_EQ(t.find("S32(O_R + 20) = r5;"), std::string::npos);
  EXPECT_NE(t.find("  ctr = S32(O_CTR);\n"), std::string::npos);
  // The library's copies move the same fields, in and out.
  EXPECT_NE(t.find("movl 20(%"), std::string::npos);
  EXPECT_NE(t.find("movl %%ecx, 24(%"), std::string::npos);
  EXPECT_EQ(t.find("movl %%ecx, 20(%"), std::string::npos);
  EXPECT_NE(t.find("S32(O_CTR) = ctr;"), std::string::npos);
  EXPECT_NE(t.find("ctr = S32(O_R + 28);"), std::string::npos);
  // The same input always gives the same characters; the prelude holds the layout and divider.
  EXPECT_EQ(t, block_text(0x100, {addi(6, 5, 1), X(6, 6, 5, 266), X(7, 9, 0, 467)}));
  std::string p = rec::emit_prelude(rec::cpu_layout(4));
  EXPECT_EQ(p.rfind("typedef unsigned char u8;", 0), 0u);
  EXPECT_NE(p.find("#define O_PC 384\n"), std::string::npos);
  EXPECT_NE(p.find("#define TBDIV 4\n"), std::string::npos);
  EXPECT_EQ(p.find("__builtin_bswap"), std::string::npos);
  EXPECT_NE(p, rec::emit_prelude(rec::cpu_layout(8)));
}

TEST(RecEmit, AcceptListAndBlockEnds) {
  const uint32_t countdown = 0x3463FFFF;  // addic. r3,r3,-1
  EXPECT_FALSE(rec::classify_insn(countdown, 0x4082FFFC));
  EXPECT_TRUE(rec::classify_insn(countdown, 0x60000000));
  EXPECT_TRUE(rec::classify_insn(0x3464FFFF, 0x4082FFFC));  // addic. r3,r4,-1
  EXPECT_TRUE(rec::classify_insn(0x3463FFFE, 0x4082FFFC));
  struct Case {
    uint32_t w;
    bool ok;
  } cases[] = {
      {0x44000002, false},              // sc
      {0x4C000064, false},              // rfi
      {X(3, 0, 0, 146), false},         // mtmsr
      {X(3, 22, 0, 467), false},        // mtspr DEC
      {X(3, 22, 0, 339), true},         // mfspr DEC
      {X(3, 8, 0, 467), true},          // mtlr
      {X(3, 4, 5, 20), false},          // lwarx
      {X(3, 4, 5, 266 + 512), true},    // addo
      {X(3, 4, 5, 28 + 512), false},    // an OE form that does not exist
      {fx(1, 0, 2, 12), true},          // frsp
      {fx(1, 0, 2, 46), false},         // unassigned opcode-63 code
      {fa(59, 1, 2, 3, 0, 23), false},  // fsel is opcode 63 only
      {0x00000000, false},
      {0x48000001, true},  // bl
  };
  for (auto& c : cases) EXPECT_EQ(rec::classify_insn(c.w, 0), c.ok) << std::hex << c.w;
  EXPECT_TRUE(rec::ends_block(0x4E800420));   // bcctr
  EXPECT_TRUE(rec::ends_block(0x4E800421));   // bcctrl
  EXPECT_TRUE(rec::ends_block(0x4E800020));   // blr
  EXPECT_TRUE(rec::ends_block(0x4182FFF0));   // beq
  EXPECT_FALSE(rec::ends_block(0x4C000000));  // mcrf
  // Every accepted word compiles: an #error would fail the batch.
  std::string e;
  for (uint32_t w : {0x7C6802A6u, 0x7C0004ACu, 0x7C0007ACu})
    EXPECT_EQ(block_text(0, {w}).find("#error"), std::string::npos);
  EXPECT_NE(block_text(0, {0x44000002}).find("#error untranslatable 44000002"), std::string::npos);
}

// Small tables run through the compiler: r4 and r5 in, r3 out (with CA and OV where given).
struct IntCase {
  const char* name;
  uint32_t word, ra, rb, want;
  uint32_t want_ca = 2, want_ov = 2;  // 2: not checked
};

TEST(RecEmit, IntegerTableThroughTheCompiler) {
  const IntCase cases[] = {
      {"divw 7/0", X(3, 4, 5, 491), 7, 0, 0, 2, 2},
      {"divw -7/0", X(3, 4, 5, 491), uint32_t(-7), 0, 0xFFFFFFFF},
      {"divwo min/-1", X(3, 4, 5, 491 + 512), 0x80000000, uint32_t(-1), 0x80000000, 2, 1},
      {"divwuo x/0", X(3, 4, 5, 459 + 512), 9, 0, 0, 2, 1},
      {"slw 40", X(4, 3, 5, 24), 0xFFFFFFFF, 40, 0},
      {"srw 32", X(4, 3, 5, 536), 0xFFFFFFFF, 32, 0},
      {"sraw neg 40", X(4, 3, 5, 792), 0x80000000, 40, 0xFFFFFFFF, 1},
      {"sraw by 0", X(4, 3, 5, 792), 0x80000001, 0, 0x80000001, 0},
      {"srawi zeros out", X(4, 3, 4, 824), 0xFFFFFFF0, 0, 0xFFFFFFFF, 0},
      {"srawi ones out", X(4, 3, 4, 824), 0xFFFFFFF1, 0, 0xFFFFFFFF, 1},
      {"rlwinm wrap 31..0", 21u << 26 | 4u << 21 | 3u << 16 | 0 << 11 | 31 << 6 | 0 << 1, 0xFFFFFFFF, 0, 0x80000001},
      {"cntlzw 0", X(4, 3, 0, 26), 0, 0, 32},
      {"mulhw", X(3, 4, 5, 75), 0xFFFFFFFE, 3, 0xFFFFFFFF},
      {"subfe", X(3, 4, 5, 136), 5, 3, 0xFFFFFFFD, 0},
      {"addme", X(3, 4, 0, 234), 0, 0, 0xFFFFFFFF, 0},
      {"extsb", X(4, 3, 0, 954), 0x80, 0, 0xFFFFFF80},
  };
  BlockCompiler bc;
  std::vector<Block> blocks;
  for (auto& c : cases) blocks.push_back(Block{0x100, {c.word}});
  auto fns = bc.compile(blocks);
  test_support::PpcMachine<TestBus> m;
  auto& cpu = m.cpu;
  std::vector<uint8_t> bitmap(ppc::kCodeBitmapBytes);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const IntCase& c = cases[i];
    ASSERT_TRUE(fns[i]) << bc.last_error;
    cpu->reset();
    wire_ctx(*cpu, bitmap.data());
    cpu->r[4] = c.ra;
    cpu->r[5] = c.rb;
    cpu->ca = 0;
    uint32_t n = fns[i](&cpu->ctx);
    EXPECT_EQ(n, 1u) << c.name;
    uint32_t got = cpu->r[3];
    EXPECT_EQ(got, c.want) << c.name;
    if (c.want_ca != 2) {
      EXPECT_EQ(cpu->ca, c.want_ca) << c.name;
    }
    if (c.want_ov != 2) {
      EXPECT_EQ(cpu->ov, c.want_ov) << c.name;
      EXPECT_EQ(cpu->so, c.want_ov) << c.name;
    }
  }
}

namespace {

// Compiled stores in the last 512 bytes below 8 MB read the bitmap's 16-bit window that takes
// in its first spare byte, and a store ending past 8 MB the spare byte itself. With the bitmap
// ending at an inaccessible page: 0 when every block ran as far as expected (a store split
// across pages goes through the device path and the block goes on) and stored its values.
int compiled_stores_near_the_span_end() {
  BlockCompiler bc;
  const uint32_t stmw28 = D(47, 28, 4, 0);  // 16 bytes from r28
  auto fns = bc.compile({Block{0x100, {stw(3, 0, 4), blr()}}, Block{0x100, {stmw28, blr()}}});
  if (!fns[0] || !fns[1]) return 2;
  test_support::GuardedBytes bitmap(ppc::kCodeBitmapBytes);
  if (!bitmap.data()) return 2;
  test_support::PpcMachine<TestBus> m;
  auto& bus = m.bus;
  auto& cpu = m.cpu;
  std::vector<uint8_t> top(0x10000);
  bus->read_pages[0x7F] = bus->write_pages[0x7F] = top.data();
  struct Case {
    int fn;
    uint32_t ea, words;
  } cases[] = {{0, 0x7FFE00, 2}, {0, 0x7FFFFC, 2}, {0, 0x7FFFFE, 2}, {1, 0x7FFE00, 2}, {1, 0x7FFFF0, 2}};
  for (const Case& c : cases) {
    cpu->reset();
    wire_ctx(*cpu, bitmap.data());
    cpu->r[4] = c.ea;
    for (uint32_t k = 28; k < 32; ++k) cpu->r[k] = 0x11111111u * (k - 27);
    cpu->r[3] = 0xA5A5A5A5;
    if (fns[c.fn](&cpu->ctx) != c.words) return 3;
    uint32_t want = c.fn == 0 ? 0xA5A5A5A5u : 0x11111111u;
    if (c.ea + 4 <= 0x800000 && bus->read32(c.ea) != want) return 4;
  }
  return 0;
}

}  // namespace

TEST(RecEmit, CompiledStoresNearTheSpanEndStayInsideTheBitmap) {
  // A read past the bitmap faults in the child in any build.
  EXPECT_EXIT(std::exit(compiled_stores_near_the_span_end()), testing::ExitedWithCode(0), "");
}

TEST(RecEmit, FloatHelpers) {
  struct {
    double x;
    uint32_t want[4];
  } conv[] = {{2.5, {2, 2, 3, 2}},
              {-2.5, {uint32_t(-2), uint32_t(-2), uint32_t(-2), uint32_t(-3)}},
              {3.0e9, {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}},
              {-3.0e9, {0x80000000, 0x80000000, 0x80000000, 0x80000000}},
              {NAN, {0x80000000, 0x80000000, 0x80000000, 0x80000000}}};
  for (auto& c : conv)
    for (uint32_t m = 0; m < 4; ++m) EXPECT_EQ(rec::d2_fctiw(c.x, m), c.want[m]) << c.x << " mode " << m;
  EXPECT_EQ(rec::d2_fctiw(2147483647.4, 0), 0x7FFFFFFFu);
  auto bits = [](double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    return u;
  };
  auto from = [](uint64_t u) {
    double d;
    std::memcpy(&d, &u, 8);
    return d;
  };
  double qnan_b = from(0x7FF8000000000123ull), qnan_c = from(0x7FF8000000000456ull);
  EXPECT_EQ(bits(rec::nan_result(25, 1.0, qnan_b, 2.0)), 0x7FF8000000000000ull);
  EXPECT_EQ(bits(rec::nan_result(29, 1.0, qnan_b, qnan_c)), bits(qnan_b));
  EXPECT_EQ(bits(rec::nan_result(22, NAN, 1.0, 1.0)), 0x7FF8000000000000ull);
  EXPECT_EQ(bits(rec::nan_result(29, 1.0, from(0x7FF0000000000001ull), qnan_c)), 0x7FF8000000000001ull);
}

namespace {

// A write to 0xF0000000 switches the bank that page 4 reads.
struct BankBus : TestBus {
  std::vector<uint8_t> other = std::vector<uint8_t>(0x10000);
  void slow_write32(uint32_t a, uint32_t v) override {
    if (a == 0xF0000000u) read_pages[4] = v ? other.data() : rom.data();
    else TestBus::slow_write32(a, v);
  }
};

// Runs the block with r9 at page 4's two banks' words, r10 at the bank switch (r4 = 1: the
// other bank; CTR 2 for a loop) and r11 in RAM; the CPU after it and the count.
struct BankRun {
  test_support::PpcMachine<BankBus> m;
  std::vector<uint8_t> bitmap = std::vector<uint8_t>(ppc::kCodeBitmapBytes);
  uint32_t n = 0;
  BankRun(ppc::BlockFn fn, rec::X64Tier* tier) {
    ppc::Bus::store32(m.bus->rom.data() + 0x10, 0x11111111u);
    ppc::Bus::store32(m.bus->rom.data() + 0x14, 0x33334444u);
    ppc::Bus::store32(m.bus->other.data() + 0x10, 0x22222222u);
    ppc::Bus::store32(m.bus->other.data() + 0x14, 0x55556666u);
    ppc::Cpu& cpu = *m.cpu;
    cpu.reset();
    wire_ctx(cpu, bitmap.data());
    if (tier) tier->wire(cpu.ctx);
    cpu.ctx.left = 100;
    cpu.r[9] = 0x40010;
    cpu.r[10] = 0xF0000000u;
    cpu.r[11] = 0x10000;
    cpu.r[4] = 1;
    cpu.ctr = 2;
    n = fn(&cpu.ctx);
  }
};

}  // namespace

// A slow store may map pages anew (a bank switch): the loads after it read the page as it is
// then, with the library's code, the system compiler's and the direct tier's, which hold the
// last page.
TEST(RecEmit, LoadsAfterASlowStoreSeeItsNewPages) {
  const Block block{0x100,
                    {lwz(3, 0, 9), lwz(6, 4, 9), lwz(8, 0, 11), stw(4, 0, 10), lwz(5, 0, 9),
                     D(40, 7, 9, 6) /* lhz r7,6(r9) */, blr()}};
  // A loop (the direct tier's accesses inline) that switches the bank back and forth, twice.
  // Both read a RAM page between the bank's page and the switch: the direct tier keeps the
  // page read before the last too.
  const std::vector<uint32_t> loop = {
      lwz(3, 0, 9),  stw(4, 0, 10), lwz(5, 0, 9), X(6, 6, 5, 266) /* add */, D(26, 4, 4, 1) /* xori */,
      lwz(8, 0, 11), bdnz(-24)};
  auto straight_ok = [](const BankRun& run) {
    EXPECT_EQ(run.n, 7u);
    EXPECT_EQ(run.m.cpu->r[3], 0x11111111u);
    EXPECT_EQ(run.m.cpu->r[6], 0x33334444u);
    EXPECT_EQ(run.m.cpu->r[5], 0x22222222u);
    EXPECT_EQ(run.m.cpu->r[7], 0x6666u);
  };
  test_support::TempDir scratch;
  std::string why;
  std::vector<std::unique_ptr<rec::Compiler>> compilers;
  compilers.push_back(rec::make_tcc_compiler());
  if (auto cc = rec::make_cc_compiler(scratch.path, why)) compilers.push_back(std::move(cc));
  else std::printf("without the system compiler: %s\n", why.c_str());
  for (auto& compiler : compilers) {
    BlockCompiler bc;
    bc.cc = std::move(compiler);
    auto fns = bc.compile({block});
    ASSERT_TRUE(fns[0]) << bc.last_error;
    straight_ok(BankRun(fns[0], nullptr));
  }
  rec::X64Tier tier;
  ASSERT_TRUE(tier.ok());
  std::vector<rec::X64Tier::Job> jobs = {{block.address, &block.words, nullptr}, {0x200, &loop, nullptr}};
  uint64_t bytes = 0;
  tier.compile(jobs, bytes);
  ASSERT_TRUE(jobs[0].fn && jobs[1].fn);
  straight_ok(BankRun(jobs[0].fn, &tier));
  const BankRun looped(jobs[1].fn, &tier);
  EXPECT_EQ(looped.n, 14u);
  EXPECT_EQ(looped.m.cpu->r[3], 0x22222222u);  // the second turn's, after the first turn's switch
  EXPECT_EQ(looped.m.cpu->r[5], 0x11111111u);
  EXPECT_EQ(looped.m.cpu->r[6], 0x33333333u);
}
