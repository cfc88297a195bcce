// The block table through the CPU's run loop: requests, installs, invalidation of code the
// program overwrites, failed batches, resets, check mode, position independence, and a
// stress run for ThreadSanitizer.
#include <gtest/gtest.h>

// g++ 12 reports a false -Wrestrict inside std::string concatenation.
#pragma GCC diagnostic ignored "-Wrestrict"

#include <cstdio>
#include <cstdlib>

#include "plat/env.h"
#include "plat/exec_memory.h"
#include "rec/x64_block.h"
#include "rec_test_util.h"
#include "support/ppc_machine.h"

using namespace ppc_asm;
using namespace rectest;

namespace {

struct Rig : test_support::PpcMachine<> {
  Rig() { cpu->msr = ppc::Cpu::kMsrFP; }
  // Runs from pc until the program parks in its final self-branch.
  void run_from(uint32_t pc, uint64_t cycles, rec::Jit* jit = nullptr) {
    cpu->pc = pc;
    uint64_t end = cpu->cycles + cycles;
    while (cpu->cycles < end) {
      cpu->run(std::min(end, cpu->cycles + 100));
      if (jit) jit->wait_idle();
    }
  }
};

uint32_t dummy_block(ppc::Ctx*) { return 0; }

// A counting loop: r3 += 1, r4 += r3, 200 times, then a self-branch at 0x1100.
std::vector<uint32_t> loop_program() {
  return {addi(3, 0, 0), addi(4, 0, 0),   addi(5, 0, 200),          X(5, 9, 0, 467) /* mtctr r5 */,
          addi(3, 3, 1), X(4, 4, 3, 266), 0x4200FFF8 /* bdnz -8 */, 0x48000000 + (0x1100 - 0x101C)};
}

}  // namespace

TEST(RecJit, HotLoopRunsNativeWithTheSameResult) {
  Rig a, b;
  a.put(0x1000, loop_program());
  b.put(0x1000, loop_program());
  a.put(0x1100, {0x48000000});
  b.put(0x1100, {0x48000000});
  rec::Jit jit(*a.cpu, a.bus->ram.data(), uint32_t(a.bus->ram.size()), "");
  ASSERT_TRUE(jit.attached());
  a.run_from(0x1000, 20000, &jit);
  b.run_from(0x1000, 20000);
  EXPECT_GT(jit.ready, 0u);
  EXPECT_EQ(a.cpu->r[4], 200u * 201 / 2);
  EXPECT_EQ(std::memcmp(&a.cpu->state(), &b.cpu->state(), sizeof(ppc::State)), 0);
  EXPECT_EQ(a.cpu->cycles, b.cpu->cycles);
}

TEST(RecJit, SelfModifyingCodeIsInvalidated) {
  // A loop body at 0x2000 (addi r4,r4,1; blr) called 300 times; then the program rewrites the
  // addi to add 2 and calls it 300 times more. Interpreted and recompiled must agree.
  auto program = [](Rig& r) {
    r.put(0x2000, {addi(4, 4, 1), blr()});
    std::vector<uint32_t> main = {addi(4, 0, 0), addi(5, 0, 300), X(5, 9, 0, 467),
                                  0x48000000 | (0x2000 - 0x100C) | 1,  // bl 0x2000
                                  0x4200FFFC,                          // bdnz -4 (to the bl)
                                  // r6 = the new word addi r4,r4,2 (0x38840002); stw r6,0x2000(0)
                                  0x3CC03884, 0x60C60002, stw(6, 0x2000, 0), addi(5, 0, 300), X(5, 9, 0, 467),
                                  0x48000000 | ((0x2000 - 0x1028) & 0x03FFFFFC) | 1, 0x4200FFFC, 0x48000000};
    r.put(0x1000, main);
  };
  Rig a, b;
  program(a);
  program(b);
  rec::Jit jit(*a.cpu, a.bus->ram.data(), uint32_t(a.bus->ram.size()), "");
  a.run_from(0x1000, 10000, &jit);
  b.run_from(0x1000, 10000);
  EXPECT_EQ(b.cpu->r[4], 900u);
  EXPECT_EQ(a.cpu->r[4], 900u);
  EXPECT_GT(jit.invalidations, 0u);
  EXPECT_EQ(std::memcmp(&a.cpu->state(), &b.cpu->state(), sizeof(ppc::State)), 0);
}

// With less RAM than the 8 MB every store is tested against, the bitmap still covers the whole
// span: stores to device addresses below 8 MB and across it read inside it (ASan checks the
// reads) and invalidate nothing, while a store into the compiled block still does.
TEST(RecJit, SmallRamBitmapCoversTheWholeSpan) {
  test_support::PpcMachine<> m(0x40000);
  auto& bus = m.bus;
  auto& cpu = m.cpu;
  rec::Jit jit(*cpu, bus->ram.data(), uint32_t(bus->ram.size()), "");
  ASSERT_TRUE(jit.attached());
  bus->poke32(0x1000, addi(3, 3, 1));
  bus->poke32(0x1004, blr());
  jit.request(0x1000, *jit.entry_of(0x1000));
  jit.wait_idle();
  jit.install_ready();
  ASSERT_EQ(jit.entry_of(0x1000)->state, ppc::BlockEntry::Native);
  for (uint32_t a : {0x40000u, 0x100000u, 0x7FFFC0u}) cpu->write32(a, 1);
  for (uint32_t a = 0x7FFFF9; a <= 0x7FFFFF; ++a) cpu->write64(a, 0);
  EXPECT_EQ(jit.invalidations, 0u);
  cpu->write32(0x1000, addi(3, 3, 2));
  EXPECT_EQ(jit.invalidations, 1u);
  EXPECT_EQ(jit.entry_of(0x1000)->state, ppc::BlockEntry::None);
}

namespace {

// A compile error inside a function with pending gotos leaves the library's global state
// broken, so any compile error takes it out of use for the process: later compiles fail with
// one message instead of crashing, and a recompiler made afterwards runs without it.
// 0 when all of that holds (in a child, as the library stays out of use there).
int library_out_of_use_after_a_compile_error() {
  auto cc = rec::make_tcc_compiler();
  std::string error;
  const char* bad = "int f(int x) { if (x) goto out; x = nope + 1; out: return x; }\n";
  if (cc->compile(bad, nullptr, error) || error.find("'nope' undeclared") == std::string::npos) return 2;
  const char* good = "int g(int x) { if (x) goto done; x = 2; done: return x + 1; }\n";
  for (int i = 0; i < 2; ++i) {
    error.clear();
    if (cc->compile(good, nullptr, error)) return 3;
    if (error != "the compiler library failed earlier and is not used again") return 4;
  }
  if (rec::compiler_works(*cc, error)) return 5;
  Rig r;
  rec::Jit jit(*r.cpu, r.bus->ram.data(), uint32_t(r.bus->ram.size()), "");
  return jit.attached() || r.cpu->native ? 6 : 0;
}

}  // namespace

TEST(RecJit, CompileErrorTakesTheLibraryOutOfUse) {
  EXPECT_EXIT(std::exit(library_out_of_use_after_a_compile_error()), testing::ExitedWithCode(0),
              "recompiler: the C compiler library does not work here \\(the compiler library failed earlier");
}

TEST(RecJit, InvalidationClearsOverlappingEntries) {
  Rig r;
  rec::Jit jit(*r.cpu, r.bus->ram.data(), uint32_t(r.bus->ram.size()), "");
  // A 2-word native block ending just before the line at 0x3040, and a queued entry 252 bytes before it.
  rec::Jit::Result res{0x3038, 0, {addi(3, 3, 1), blr()}, &dummy_block, false};
  ppc::BlockEntry* e = jit.entry_of(0x3038);
  jit.install(*e, res);
  rec::Jit::Result res2{0x3040, 0, {addi(3, 3, 1), blr()}, res.fn, false};
  ppc::BlockEntry* e2 = jit.entry_of(0x3040);
  jit.install(*e2, res2);
  ppc::BlockEntry* q = jit.entry_of(0x3040 - 252);
  q->state = ppc::BlockEntry::Queued;
  uint64_t before = jit.invalidations;
  jit.invalidate(0x3044, 8);  // an 8-byte store inside the second line
  EXPECT_EQ(jit.invalidations, before + 1);
  EXPECT_EQ(e->state, ppc::BlockEntry::Native);  // ends at the line start
  EXPECT_EQ(e2->state, ppc::BlockEntry::None);
  EXPECT_EQ(q->state, ppc::BlockEntry::None);
  // A store straddling two marked lines clears both.
  jit.install(*e2, rec::Jit::Result{0x3040, 0, std::vector<uint32_t>(20, addi(3, 3, 1)), res.fn, false});
  before = jit.invalidations;
  jit.invalidate(0x307C, 8);
  EXPECT_EQ(jit.invalidations, before + 2);
}

TEST(RecJit, FailedBatchIsSplitAndOnlyTheBadBlockIsNever) {
  // A compiler that fails any text holding the marker word's comment, like a block the
  // library cannot take.
  struct Picky : rec::Compiler {
    std::unique_ptr<rec::Compiler> real = rec::make_tcc_compiler();
    std::unique_ptr<rec::CompiledBatch> compile(const std::string& t, rec::ImportResolver r, std::string& e) override {
      if (t.find(": 38e70007 */") != std::string::npos) {
        e = "refused";
        return nullptr;
      }
      return real->compile(t, r, e);
    }
    std::string tag() const override { return "picky"; }
  };
  Rig r;
  rec::Jit jit(*r.cpu, r.bus->ram.data(), uint32_t(r.bus->ram.size()), "", std::make_unique<Picky>());
  ASSERT_TRUE(jit.attached());
  // Six one-instruction-and-blr blocks; the fourth holds addi r7,r7,7 (0x38e70007).
  std::vector<uint32_t> addrs;
  for (uint32_t k = 0; k < 6; ++k) {
    uint32_t a = 0x4000 + 0x100 * k;
    r.put(a, {k == 3 ? 0x38E70007u : addi(3, 3, int32_t(k)), blr()});
    addrs.push_back(a);
  }
  for (uint32_t a : addrs) jit.request(a, *jit.entry_of(a));
  jit.wait_idle();
  jit.install_ready();
  for (size_t k = 0; k < addrs.size(); ++k)
    EXPECT_EQ(jit.entry_of(addrs[k])->state, k == 3 ? ppc::BlockEntry::Never : ppc::BlockEntry::Native) << k;
}

TEST(RecJit, RequestedAgainAfterInvalidationGetsAFreshRequest) {
  Rig r;
  rec::Jit jit(*r.cpu, r.bus->ram.data(), uint32_t(r.bus->ram.size()), "");
  r.put(0x5000, {addi(3, 3, 1), blr()});
  ppc::BlockEntry* e = jit.entry_of(0x5000);
  jit.request(0x5000, *e);
  ASSERT_EQ(e->state, ppc::BlockEntry::Queued);
  // Cleared while its compile runs (as a store into a neighbouring block's line does).
  e->state = ppc::BlockEntry::None;
  jit.wait_idle();
  jit.install_ready();  // not dropped: the result goes to the kept code
  EXPECT_EQ(e->state, ppc::BlockEntry::None);
  EXPECT_EQ(jit.dropped, 0u);
  jit.request(0x5000, *e);  // same words: installed from the kept code
  EXPECT_EQ(e->state, ppc::BlockEntry::Native);
  EXPECT_EQ(jit.from_cache, 1u);
  // Installed, invalidated, then hot again with the same words and nothing on its way: a
  // fresh request with a new id, not a queued entry that waits forever.
  r.put(0x5100, {addi(3, 3, 2), blr()});
  ppc::BlockEntry* f = jit.entry_of(0x5100);
  jit.request(0x5100, *f);
  jit.wait_idle();
  jit.install_ready();
  ASSERT_EQ(f->state, ppc::BlockEntry::Native);
  jit.invalidate(0x5100, 4);
  EXPECT_EQ(f->state, ppc::BlockEntry::None);
  uint64_t asked = jit.asked;
  jit.request(0x5100, *f);
  EXPECT_EQ(f->state, ppc::BlockEntry::Queued);
  EXPECT_NE(f->id, 0u);
  EXPECT_EQ(jit.asked, asked + 1);
  jit.wait_idle();
  jit.install_ready();
  EXPECT_EQ(f->state, ppc::BlockEntry::Native);
}

TEST(RecJit, ResetKeepsCodeAndTheFirstRequestInstallsIt) {
  Rig r;
  r.put(0x1000, loop_program());
  r.put(0x1100, {0x48000000});
  rec::Jit jit(*r.cpu, r.bus->ram.data(), uint32_t(r.bus->ram.size()), "");
  r.run_from(0x1000, 5000, &jit);
  uint64_t installed = jit.ready, asked = jit.asked;
  ASSERT_GT(installed, 0u);
  jit.keep_native_blocks();
  EXPECT_EQ(jit.kept_at_reset, installed);
  EXPECT_EQ(jit.entry_of(0x1010)->state, ppc::BlockEntry::None);
  r.cpu->reset();
  r.cpu->msr = ppc::Cpu::kMsrFP;
  r.run_from(0x1000, 5000, &jit);
  EXPECT_EQ(jit.asked, asked);  // no compile after the reset
  EXPECT_GT(jit.from_cache, 0u);
}

TEST(RecJit, GatheringStopsAtThePageEndWithoutDeviceReads) {
  Rig r;
  rec::Jit jit(*r.cpu, r.bus->ram.data(), uint32_t(r.bus->ram.size()), "");
  // 16 words before the end of RAM page 0: the block holds at most 16 words.
  for (uint32_t a = 0xFFC0; a < 0x10080; a += 4) r.bus->poke32(a, addi(3, 3, 1));
  ppc::BlockEntry* e = jit.entry_of(0xFFC0);
  jit.request(0xFFC0, *e);
  jit.wait_idle();
  jit.install_ready();
  EXPECT_EQ(e->len, 16u);
  // The last RAM page's final word: the next word lies in unmapped space, which is not read.
  uint32_t last = uint32_t(r.bus->ram.size()) - 4;
  r.bus->poke32(last, 0x3463FFFF);  // addic. r3,r3,-1
  uint64_t slow = r.bus->slow_reads;
  jit.request(last, *jit.entry_of(last));
  EXPECT_EQ(r.bus->slow_reads, slow);
}

TEST(RecJit, CheckModeFlagsAWrongBlock) {
  plat::env_put("M3_JIT_CHECK", "1");
  Rig r;
  r.put(0x1000, {addi(3, 3, 1), blr()});
  rec::Jit jit(*r.cpu, r.bus->ram.data(), uint32_t(r.bus->ram.size()), "");
  ASSERT_EQ(r.cpu->check_mode, 1);
  EXPECT_EQ(r.cpu->ctx.rd, nullptr);
  // The block at 0x1000 gets code made from different words (addi r3,r3,2).
  BlockCompiler bc;
  ppc::BlockFn wrong = bc.compile_one(Block{0x1000, {addi(3, 3, 2), blr()}});
  ASSERT_TRUE(wrong);
  jit.install(*jit.entry_of(0x1000), rec::Jit::Result{0x1000, 0, {addi(3, 3, 1), blr()}, wrong, false});
  r.cpu->lr = 0x1100;
  r.put(0x1100, {0x48000000});
  r.cpu->pc = 0x1000;
  r.cpu->run(r.cpu->cycles + 2);
  EXPECT_EQ(jit.checks, 1u);
  EXPECT_EQ(jit.check_differences, 1u);
  EXPECT_EQ(r.cpu->r[3], 1u);  // the interpreted result wins
  EXPECT_EQ(r.cpu->pc, 0x1100u);
}

// Check mode on the direct tier's blocks, whose loops turn inside one call (a counted loop, and
// a copy loop of stores): each call's words, its loop turns included, are the block's, so the
// interpreter's run of them agrees.
TEST(RecJit, CheckModeAgreesWithTheDirectTiersLoops) {
  plat::env_put("M3_JIT_CHECK", "1");
  Rig r;
  r.put(0x1000, loop_program());
  // 0x1100: r9 = 0x8000, CTR = 40: stw r10,0(r9); addi r9,r9,8; bdnz; then a self-branch.
  r.put(0x1100, {addis(9, 0, 0), ori(9, 9, 0x8000), li(5, 40), mtspr(9, 5), stw(10, 0, 9), addi(9, 9, 8), bdnz(-8),
                 0x48000000});
  rec::Jit jit(*r.cpu, r.bus->ram.data(), uint32_t(r.bus->ram.size()), "");
  ASSERT_EQ(r.cpu->check_mode, 1);
  for (int pass = 0; pass < 4; ++pass) {
    r.run_from(0x1000, 1500, &jit);
    r.run_from(0x1100, 400, &jit);
  }
  EXPECT_GT(jit.direct_blocks, 0u);
  EXPECT_GT(jit.checks, 0u);
  EXPECT_EQ(jit.check_differences, 0u);
  EXPECT_EQ(r.cpu->r[4], 200u * 201u / 2);
}

TEST(RecJit, RelocatedBatchRunsFromACopy) {
  // Compile one batch, copy its bytes to two other places and run the copies.
  auto cc = rec::make_tcc_compiler();
  std::string text = rec::emit_prelude(rec::cpu_layout(4));
  // addi r3,r3,5; fmul f1,f2,f3
  std::vector<uint32_t> words = {addi(3, 3, 5), 63u << 26 | 1u << 21 | 2u << 16 | 3u << 6 | 25u << 1};
  rec::emit_block(text, "blk", 0x100, words.data(), 2, rec::cpu_layout(4));
  std::string err;
  auto batch = cc->compile(text, rec::resolve_import, err);
  ASSERT_TRUE(batch) << err;
  ASSERT_TRUE(batch->movable());
  auto* fn = static_cast<uint8_t*>(batch->lookup("blk"));
  size_t off = size_t(fn - static_cast<uint8_t*>(batch->region()));
  for (int copy = 0; copy < 2; ++copy) {
    void* mem = plat::exec_alloc(batch->region_size() + 4096 * (copy + 1));
    auto* at = static_cast<uint8_t*>(mem) + 4096 * copy;
    std::memcpy(at, batch->region(), batch->region_size());
    ASSERT_TRUE(plat::exec_seal(mem, batch->region_size() + 4096 * (copy + 1)));
    Rig r;
    std::vector<uint8_t> bitmap(ppc::kCodeBitmapBytes);
    wire_ctx(*r.cpu, bitmap.data());
    r.cpu->msr = ppc::Cpu::kMsrFP;
    r.cpu->r[3] = 10;
    r.cpu->f[2].d = 1.5;
    r.cpu->f[3].d = 4.0;
    auto f = reinterpret_cast<ppc::BlockFn>(at + off);
    EXPECT_EQ(f(&r.cpu->ctx), 2u);
    EXPECT_EQ(r.cpu->r[3], 15u);
    EXPECT_EQ(r.cpu->f[1].d, 6.0);
    EXPECT_EQ(r.cpu->pc, 0x108u);
    plat::exec_free(mem, batch->region_size() + 4096 * (copy + 1));
  }
}

TEST(RecJit, UnknownImportFailsItsBatchOnly) {
  auto cc = rec::make_tcc_compiler();
  std::string err;
  auto b = cc->compile("int nowhere(int); int f(int a) { return nowhere(a); }", rec::resolve_import, err);
  EXPECT_FALSE(b);
  EXPECT_NE(err.find("nowhere"), std::string::npos);
  EXPECT_TRUE(cc->compile("int g(int a) { return a + 1; }", rec::resolve_import, err));
}

TEST(RecJit, StressManyRequestsAcrossThreads) {
  // 10,000 requests while the CPU thread installs and invalidates (run under ThreadSanitizer
  // in a -DOSTREL_TSAN=ON build).
  Rig r;
  rec::Jit jit(*r.cpu, r.bus->ram.data(), uint32_t(r.bus->ram.size()), "");
  const uint32_t count = 10000;
  for (uint32_t k = 0; k < count; ++k) r.put(0x10000 + 16 * k, {addi(3, 3, int32_t(k & 0x7FFF)), blr()});
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t a = 0x10000 + 16 * k;
    jit.request(a, *jit.entry_of(a));
    if (k % 97 == 0) jit.install_ready();
    if (k % 211 == 0) jit.invalidate(0x10000 + 16 * (k / 2), 4);
  }
  jit.wait_idle();
  jit.install_ready();
  EXPECT_EQ(jit.asked, count);
  uint64_t native = 0;
  for (uint32_t k = 0; k < count; ++k) native += jit.entry_of(0x10000 + 16 * k)->state == ppc::BlockEntry::Native;
  EXPECT_GT(native, count * 9 / 10);
}

TEST(RecJit, AnOlderRecompilerLeavesTheNewOneAttached) {
  Rig r;
  auto old_jit = std::make_shared<rec::Jit>(*r.cpu, r.bus->ram.data(), uint32_t(r.bus->ram.size()), "");
  auto keep = old_jit;  // someone else still holds the old one
  old_jit.reset();
  auto new_jit = std::make_shared<rec::Jit>(*r.cpu, r.bus->ram.data(), uint32_t(r.bus->ram.size()), "");
  keep.reset();  // the old recompiler goes away after the new one attached
  EXPECT_EQ(r.cpu->native, new_jit.get());
  EXPECT_NE(r.cpu->code_bitmap, nullptr);
  EXPECT_NE(r.cpu->blocks[0], nullptr);
  new_jit.reset();
  EXPECT_EQ(r.cpu->native, nullptr);
  EXPECT_EQ(r.cpu->blocks[0], nullptr);
}

TEST(RecJit, LoopWithAnExitBecomesOneRepeatingBlock) {
  // 0x6000: r3 += 1; if r3 == 40 leave for 0x6048; seven r4 += 1; if r3 < 1000 back to 0x6000.
  std::vector<uint32_t> loop = {addi(3, 3, 1), 0x2C030028, 0x41820040};
  for (int k = 0; k < 7; ++k) loop.push_back(addi(4, 4, 1));
  loop.push_back(0x2C0303E8);
  loop.push_back(0x4180FFD4);
  Rig a, b;
  for (Rig* r : {&a, &b}) {
    r->put(0x6000, loop);
    r->put(0x6048, {0x48000000});
  }
  rec::Jit jit(*a.cpu, a.bus->ram.data(), uint32_t(a.bus->ram.size()), "");
  a.run_from(0x6000, 3000, &jit);
  b.run_from(0x6000, 3000);
  EXPECT_EQ(b.cpu->r[3], 40u);
  EXPECT_EQ(b.cpu->r[4], 39u * 7);
  EXPECT_EQ(std::memcmp(&a.cpu->state(), &b.cpu->state(), sizeof(ppc::State)), 0);
  EXPECT_EQ(a.cpu->cycles, b.cpu->cycles);
  ppc::BlockEntry* e = jit.entry_of(0x6000);
  ASSERT_EQ(e->state, ppc::BlockEntry::Native);
  EXPECT_EQ(e->len, 12u);
  EXPECT_EQ(jit.installed_words(0x6000), 12u);
}

// A loop whose floating-point result class changes each turn and which leaves by a side exit
// before the floating-point word: the class the last turn left is written when the block ends,
// as interpreted.
TEST(RecJit, ResultClassCarriedOverLoopTurns) {
  // 0x7000: addi r3,r3,1; cmpwi r3,N; beq 0x7018; fsub f1,f1,f2; bdnz 0x7000; b .; (0x7018) b .
  for (uint32_t turns : {1u, 2u, 3u, 30u}) {
    std::vector<uint32_t> loop = {addi(3, 3, 1), 0x2C030000 | turns, 0x41820010, 0xFC211028,
                                  0x4200FFF0,    0x48000000,         0x48000000};
    Rig a, b;
    for (Rig* r : {&a, &b}) {
      r->put(0x7000, loop);
      r->cpu->f[1].d = 2.0;
      r->cpu->f[2].d = 1.0;
      r->cpu->ctr = 1000;
    }
    rec::Jit jit(*a.cpu, a.bus->ram.data(), uint32_t(a.bus->ram.size()), "");
    for (int k = 0; k < 12; ++k) {  // warm the loop block up, then run it compiled
      for (Rig* r : {&a, &b}) {
        r->cpu->r[3] = 0;
        r->cpu->f[1].d = 2.0;
        r->cpu->fpscr = 0;
        r->run_from(0x7000, 4 * turns + 8, r == &a ? &jit : nullptr);
      }
      ASSERT_EQ(std::memcmp(&a.cpu->state(), &b.cpu->state(), sizeof(ppc::State)), 0) << turns << " run " << k;
    }
    EXPECT_GT(a.cpu->compiled_instructions, 0u) << turns;
  }
}

namespace {

// A device at 0xF00000 whose write of 50 raises the CPU's interrupt line.
struct IrqBus : TestBus {
  ppc::Cpu* cpu = nullptr;
  void slow_write32(uint32_t a, uint32_t v) override {
    TestBus::slow_write32(a, v);
    if (a == 0xF00000 && v == 50) cpu->irq_line = 1;
  }
};

}  // namespace

// A compiled block goes on after a device access, but not past one that raises an interrupt
// under MSR[EE]: the interrupt is taken after that store, as interpreted.
TEST(RecJit, DeviceAccessThatRaisesAnInterruptEndsTheBlock) {
  // 0x1000: addi r3,r3,1; stw r3,0(r6); cmpwi r3,100; bne 0x1000; b .   0x500: b .
  test_support::PpcMachine<IrqBus> a, b;
  for (auto* m : {&a, &b}) {
    m->bus->cpu = m->cpu.get();
    m->put(0x1000, {addi(3, 3, 1), stw(3, 0, 6), cmpwi(0, 3, 100), bne(-12), 0x48000000});
    m->put(0x500, {0x48000000});
    m->cpu->poll_skip = 0;  // the loop repeats inside its block at once
  }
  rec::Jit jit(*a.cpu, a.bus->ram.data(), uint32_t(a.bus->ram.size()), "");
  for (int run = 0; run < 3; ++run) {  // compiled from the second run on
    for (auto* m : {&a, &b}) {
      ppc::Cpu& c = *m->cpu;
      c.msr = ppc::Cpu::kMsrEE;
      c.dec = 0x7FFFFFFF;
      c.irq_line = 0;
      c.pc = 0x1000;
      c.r[3] = 0;
      c.r[6] = 0xF00000;
      for (uint64_t end = c.cycles + 400; c.cycles < end;) {
        c.run(std::min(end, c.cycles + 100));
        if (m == &a) jit.wait_idle();
      }
    }
    ASSERT_EQ(std::memcmp(&a.cpu->state(), &b.cpu->state(), sizeof(ppc::State)), 0) << "run " << run;
    EXPECT_EQ(a.cpu->srr0, 0x1008u) << run;  // after the store of 50
    EXPECT_EQ(a.cpu->r[3], 50u) << run;
  }
  EXPECT_GT(a.cpu->compiled_instructions, 0u);
}

namespace {

// A device whose handlers format a double, as a device's log line would: the C library saves
// vector registers with aligned stores there, and faults unless the stack is aligned as the
// ABI promises (16 bytes at each call).
struct AlignBus : TestBus {
  int calls = 0;
  char line[64] = {};
  __attribute__((noinline)) void note() {
    ++calls;
    std::snprintf(line, sizeof line, "device access %d at %.1f", calls, 0.5 * calls);
  }
  uint8_t slow_read8(uint32_t a) override {
    note();
    return TestBus::slow_read8(a);
  }
  uint32_t slow_read32(uint32_t a) override {
    note();
    return TestBus::slow_read32(a);
  }
  void slow_write16(uint32_t a, uint16_t v) override {
    note();
    TestBus::slow_write16(a, v);
  }
  void slow_write32(uint32_t a, uint32_t v) override {
    note();
    TestBus::slow_write32(a, v);
  }
};

}  // namespace

// Device reads and writes from compiled code, in a straight block and in a loop (whose fast
// paths are inline), reach the bus with an aligned stack: no fault.
TEST(RecJit, DeviceAccessesFromCompiledCodeSeeAnAlignedStack) {
  test_support::PpcMachine<AlignBus> m;
  // 0x1000: lwz r4,0(r6); lbz r5,4(r6); sth r4,8(r6); stw r5,12(r6); bl 0x1100; b 0x1000
  // 0x1100: li r8,0; then three turns of lwz r7,16(r6); stw r7,20(r6); addi r8,r8,1; blr
  m.put(0x1000, {lwz(4, 0, 6), D(34, 5, 6, 4) /* lbz */, D(44, 4, 6, 8) /* sth */, stw(5, 12, 6), b(0xF0) | 1, b(-20)});
  m.put(0x1100, {li(8, 0), lwz(7, 16, 6), stw(7, 20, 6), addi(8, 8, 1), cmpwi(0, 8, 3), bc(12, 0, -16), blr()});
  rec::Jit jit(*m.cpu, m.bus->ram.data(), uint32_t(m.bus->ram.size()), "");
  m.cpu->r[6] = 0xF00000;
  m.cpu->pc = 0x1000;
  m.cpu->poll_skip = 0;
  for (int slice = 0; slice < 40; ++slice) {
    m.cpu->run(m.cpu->cycles + 200);
    jit.wait_idle();
  }
  EXPECT_GT(m.cpu->compiled_instructions, 1000u);
  EXPECT_GT(jit.direct_blocks, 0u);
  EXPECT_GT(m.bus->calls, 100);
}

namespace {

// A device whose reads wipe every xmm register, as any C code may.
struct XmmWipingBus : TestBus {
  int reads = 0;
  uint32_t slow_read32(uint32_t a) override {
    ++reads;
    __asm__ volatile(
        "pcmpeqd %%xmm0, %%xmm0\n\tmovaps %%xmm0, %%xmm1\n\tmovaps %%xmm0, %%xmm2\n\tmovaps %%xmm0, %%xmm3\n\t"
        "movaps %%xmm0, %%xmm4\n\tmovaps %%xmm0, %%xmm5\n\tmovaps %%xmm0, %%xmm6\n\tmovaps %%xmm0, %%xmm7\n\t"
        "movaps %%xmm0, %%xmm8\n\tmovaps %%xmm0, %%xmm9\n\tmovaps %%xmm0, %%xmm10\n\tmovaps %%xmm0, %%xmm11\n\t"
        "movaps %%xmm0, %%xmm12\n\tmovaps %%xmm0, %%xmm13\n\tmovaps %%xmm0, %%xmm14\n\tmovaps %%xmm0, %%xmm15" ::
            : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12",
              "xmm13", "xmm14", "xmm15");
    return TestBus::slow_read32(a);
  }
};

}  // namespace

// A loop holds CTR and its busiest registers in host registers for the whole block: an mtctr
// or an lmw inside it must reach them. Each turn adds to r3 and r4; every eighth turn sets CTR
// to 12 (the loop goes on for ever only if that reaches the count) and reloads r30 (r3's value
// stored just before) and r31 with lmw (which the sums then use). Compared with the interpreter after every slice.
TEST(RecJit, LoopWritesToItsHeldRegistersReachThem) {
  Rig a, b;
  for (Rig* r : {&a, &b}) {
    // 0x1000: li r5,20; mtctr r5; li r3,0; li r4,0; li r6,12; li r7,0x6000
    // 0x1018: addi r3,r3,1; add r4,r4,r3; andi. r8,r3,7; bne +16; stw r3,0(r7); lmw r30,0(r7);
    //         mtctr r6; add r4,r4,r30; add r3,r3,r31; bdnz 0x1018; b .
    r->put(0x1000, {li(5, 20), mtspr(9, 5), li(3, 0), li(4, 0), li(6, 12), li(7, 0x6000)});
    r->put(0x1018, {addi(3, 3, 1), X(4, 4, 3, 266), D(28, 3, 8, 7), bc(4, 2, 16), stw(3, 0, 7), D(46, 30, 7, 0),
                    mtspr(9, 6), X(4, 4, 30, 266), X(3, 3, 31, 266), bdnz(-36), ppc_asm::b(0)});
    r->put(0x6000, {100, 8});
    r->cpu->hot_threshold = 1;
    r->cpu->poll_skip = 0;
    r->cpu->pc = 0x1000;
  }
  rec::Jit jit(*a.cpu, a.bus->ram.data(), uint32_t(a.bus->ram.size()), "");
  for (int slice = 0; slice < 60; ++slice) {
    for (Rig* r : {&a, &b}) r->cpu->run(r->cpu->cycles + 97);
    jit.wait_idle();
    ASSERT_EQ(std::memcmp(&a.cpu->state(), &b.cpu->state(), sizeof(ppc::State)), 0) << "slice " << slice;
  }
  EXPECT_GT(jit.direct_blocks, 0u);
  EXPECT_GT(a.cpu->compiled_instructions, 3000u);
  EXPECT_NE(a.cpu->pc, 0x1040u);  // still counting
}

// Floating-point registers a block holds in host registers live on through device reads in
// the middle of it, in a straight block and in a loop (whose fast paths are inline).
TEST(RecJit, HeldFloatRegistersLiveThroughDeviceReads) {
  auto program = [](test_support::PpcMachine<XmmWipingBus>& m) {
    // 0x1000: f1 = [r3]; f2 = f1 + f1; device read; f3 = f1 + f2; f4 = f3 * f2; [r3+4] = f4;
    //         then the same in a loop of 5 turns (f1 += f2 each turn); b 0x1000
    m.put(0x1000, {D(48, 1, 3, 0) /* lfs */, fa(59, 2, 1, 1, 0, 21) /* fadds f2,f1,f1 */, lwz(5, 0, 6),
                   fa(59, 3, 1, 2, 0, 21), fa(59, 4, 3, 0, 2, 25) /* fmuls f4,f3,f2 */, D(52, 4, 3, 4) /* stfs */,
                   li(9, 5), X(9, 9, 0, 467) /* mtctr */, b(4)});
    m.put(0x1024, {fa(59, 2, 1, 1, 0, 21), lwz(5, 0, 6), fa(59, 1, 1, 2, 0, 21), fa(59, 4, 1, 0, 2, 25), D(52, 4, 3, 8),
                   0x4200FFECu /* bdnz 0x1024 */, b(0x1000 - 0x103C)});
    m.put(0x6000, {0x3FC00000u});  // 1.5f
    m.cpu->r[3] = 0x6000;
    m.cpu->r[6] = 0xF00000;
    m.cpu->msr = ppc::Cpu::kMsrFP;
    m.cpu->poll_skip = 0;
  };
  test_support::PpcMachine<XmmWipingBus> a, b;
  program(a);
  program(b);
  rec::Jit jit(*a.cpu, a.bus->ram.data(), uint32_t(a.bus->ram.size()), "");
  for (auto* m : {&a, &b}) {
    m->cpu->hot_threshold = 1;
    m->cpu->pc = 0x1000;
    for (int slice = 0; slice < 60; ++slice) {
      m->cpu->run(m->cpu->cycles + 97);
      if (m == &a) jit.wait_idle();
    }
  }
  EXPECT_GT(jit.direct_blocks, 0u);
  EXPECT_GT(a.cpu->compiled_instructions, 2000u);
  EXPECT_GT(a.bus->reads, 100);
  EXPECT_EQ(std::memcmp(&a.cpu->state(), &b.cpu->state(), sizeof(ppc::State)), 0);
  EXPECT_TRUE(a.bus->ram == b.bus->ram);
}

namespace {

uint32_t jump(uint32_t from, uint32_t to, uint32_t lk = 0) { return b(int32_t(to - from)) | lk; }
uint32_t beq_to(uint32_t from, uint32_t to) { return beq(int32_t(to - from)); }

// Runs both rigs from 0x1000 with r6 = the word that r7 points the program's store at; a
// holds the recompiler. Compiles at the first call, so that blocks are linked early.
void run_both(Rig& a, Rig& b, rec::Jit& jit, uint32_t word, uint32_t at, uint64_t cycles) {
  for (Rig* r : {&a, &b}) {
    r->cpu->hot_threshold = 1;
    r->cpu->r[6] = word;
    r->cpu->r[7] = at;
    r->run_from(0x1000, cycles, r == &a ? &jit : nullptr);
  }
}

}  // namespace

// Two integer blocks that jump to each other, linked; after 500 passes the program stores a
// new first word into the second: the passes after it run the new word, not the old code
// through a link.
TEST(RecJit, StoreIntoALinkedBlockUndoesTheLinks) {
  Rig a, b;
  for (Rig* r : {&a, &b}) {
    r->put(0x1000, {addi(3, 3, 1), cmpwi(0, 3, 500), beq_to(0x1008, 0x1100), cmpwi(0, 3, 1000), beq_to(0x1010, 0x1200),
                    jump(0x1014, 0x2000)});
    r->put(0x1100, {stw(6, 0, 7), jump(0x1104, 0x2000)});
    r->put(0x1200, {0x48000000});
    r->put(0x2000, {addi(4, 4, 1), jump(0x2004, 0x1000)});
  }
  rec::Jit jit(*a.cpu, a.bus->ram.data(), uint32_t(a.bus->ram.size()), "");
  ASSERT_TRUE(jit.attached());
  if (!jit.direct_tier()) GTEST_SKIP() << "no direct tier";
  run_both(a, b, jit, addi(4, 4, 100), 0x2000, 30000);
  EXPECT_EQ(b.cpu->r[4], 499u + 500u * 100);
  EXPECT_EQ(a.cpu->r[4], b.cpu->r[4]);
  EXPECT_EQ(std::memcmp(&a.cpu->state(), &b.cpu->state(), sizeof(ppc::State)), 0);
  EXPECT_EQ(a.cpu->cycles, b.cpu->cycles);
  EXPECT_GT(jit.direct_tier()->links_undone, 0u);
}

// A board reset keeps the compiled blocks, but none of them stays linked into old code: after
// the reset the second block's word is changed in RAM (as a reload does, without a store
// through the processor) and the first block, installed again from what was kept, reaches the
// new word.
TEST(RecJit, ResetLeavesNoLinkIntoOldCode) {
  Rig r;
  r.put(0x1000, {addi(3, 3, 1), cmpwi(0, 3, 200), beq_to(0x1008, 0x1200), jump(0x100C, 0x2000)});
  r.put(0x1200, {0x48000000});
  r.put(0x2000, {addi(4, 4, 1), jump(0x2004, 0x1000)});
  r.cpu->hot_threshold = 1;
  rec::Jit jit(*r.cpu, r.bus->ram.data(), uint32_t(r.bus->ram.size()), "");
  ASSERT_TRUE(jit.attached());
  if (!jit.direct_tier()) GTEST_SKIP() << "no direct tier";
  r.run_from(0x1000, 5000, &jit);
  ASSERT_EQ(r.cpu->r[4], 199u);
  ASSERT_GT(jit.direct_tier()->links_made, 0u);
  jit.keep_native_blocks();
  r.bus->poke32(0x2000, addi(4, 4, 100));
  r.cpu->reset();
  r.cpu->hot_threshold = 1;
  r.run_from(0x1000, 5000, &jit);
  EXPECT_GT(jit.from_cache, 0u);  // the first block came back from what was kept
  EXPECT_EQ(r.cpu->r[4], 199u * 100);
}

// A leaf returns with blr through the table of targets to the block after its call; the
// program then stores a new first word into that block: the returns after it reach the new
// code.
TEST(RecJit, ReturnAfterItsTargetWasInvalidatedRunsTheNewCode) {
  Rig a, b;
  for (Rig* r : {&a, &b}) {
    r->put(0x1000, {addi(3, 3, 1), jump(0x1004, 0x3000, 1), addi(5, 5, 1), cmpwi(0, 3, 500), beq_to(0x1010, 0x1100),
                    cmpwi(0, 3, 1000), beq_to(0x1018, 0x1200), jump(0x101C, 0x1000)});
    r->put(0x1100, {stw(6, 0, 7), jump(0x1104, 0x1000)});
    r->put(0x1200, {0x48000000});
    r->put(0x3000, {addi(4, 4, 1), blr()});
  }
  rec::Jit jit(*a.cpu, a.bus->ram.data(), uint32_t(a.bus->ram.size()), "");
  ASSERT_TRUE(jit.attached());
  if (!jit.direct_tier()) GTEST_SKIP() << "no direct tier";
  run_both(a, b, jit, addi(5, 5, 100), 0x1008, 40000);
  EXPECT_EQ(b.cpu->r[4], 1000u);
  EXPECT_EQ(b.cpu->r[5], 500u + 500u * 100);
  EXPECT_EQ(a.cpu->r[5], b.cpu->r[5]);
  EXPECT_EQ(std::memcmp(&a.cpu->state(), &b.cpu->state(), sizeof(ppc::State)), 0);
  EXPECT_EQ(a.cpu->cycles, b.cpu->cycles);
  EXPECT_GT(a.cpu->compiled_instructions, 10000u);
}

// Two functions whose addresses share a slot of the table of targets (0x80000 apart), called
// in turn through CTR: each call reaches its own function.
TEST(RecJit, ComputedBranchesToTargetsSharingASlotReachTheirOwnCode) {
  Rig a, b;
  for (Rig* r : {&a, &b}) {
    r->put(0x1000, {li(10, 0x3000), mtspr(9, 10), 0x4E800421 /* bctrl */, addis(10, 0, 8), ori(10, 10, 0x3000),
                    mtspr(9, 10), 0x4E800421, addi(3, 3, 1), cmpwi(0, 3, 300), bne(-36), 0x48000000});
    r->put(0x3000, {addi(4, 4, 1), blr()});
    r->put(0x83000, {addi(4, 4, 1000), blr()});
    r->cpu->hot_threshold = 1;
  }
  rec::Jit jit(*a.cpu, a.bus->ram.data(), uint32_t(a.bus->ram.size()), "");
  ASSERT_TRUE(jit.attached());
  if (!jit.direct_tier()) GTEST_SKIP() << "no direct tier";
  a.run_from(0x1000, 10000, &jit);
  b.run_from(0x1000, 10000);
  EXPECT_EQ(b.cpu->r[4], 300u * 1001);
  EXPECT_EQ(a.cpu->r[4], b.cpu->r[4]);
  EXPECT_EQ(std::memcmp(&a.cpu->state(), &b.cpu->state(), sizeof(ppc::State)), 0);
  EXPECT_GT(a.cpu->compiled_instructions, 2000u);
}

namespace {

// 0x1000: 300 calls of the function at f (bl, r3 = the call's number), then b . at 0x1014.
std::vector<uint32_t> calls_of(uint32_t f) {
  return {li(3, 0), jump(0x1004, f, 1), addi(3, 3, 1), cmpwi(0, 3, 300), blt(-12), 0x48000000};
}

// The function's words at 0x3000 called by calls_of on both rigs (a with the recompiler), in
// slices of 97 cycles: after each the two agree on state and clock, so a miscounted word shows
// as the programs drifting apart. Returns the recompiler's entry of the function.
ppc::BlockEntry* run_calls(Rig& a, Rig& b, rec::Jit& jit, const std::vector<uint32_t>& f) {
  for (Rig* r : {&a, &b}) {
    r->put(0x1000, calls_of(0x3000));
    r->put(0x3000, f);
    r->cpu->hot_threshold = 1;
    r->cpu->pc = 0x1000;
  }
  for (int slice = 0; slice < 300; ++slice) {
    const uint64_t target = b.cpu->cycles + 97;
    a.cpu->run(target);
    jit.wait_idle();
    b.cpu->run(target);
    EXPECT_EQ(a.cpu->cycles, b.cpu->cycles);
    if (std::memcmp(&a.cpu->state(), &b.cpu->state(), sizeof(ppc::State)) != 0) {
      ADD_FAILURE() << "slice " << slice << ": pc " << std::hex << a.cpu->pc << " / " << b.cpu->pc << std::dec
                    << ", r3 " << a.cpu->r[3] << " / " << b.cpu->r[3];
      break;
    }
  }
  EXPECT_EQ(b.cpu->r[3], 300u);
  EXPECT_TRUE(a.bus->ram == b.bus->ram);
  return jit.entry_of(0x3000);
}

// if (r3 & 1) { r4 += 3; r5 += r3; } else { r4 -= 1; r6 += r3; } r7 += 1; return
// (andi. / beq forward to the else part / b forward over it / the tail).
const std::vector<uint32_t> kIfElse = {D(28, 3, 0, 1),  beq(16),       addi(4, 4, 3),
                                       X(5, 5, 3, 266), b(12),         addi(4, 4, -1),
                                       X(6, 6, 3, 266), addi(7, 7, 1), blr()};

// The if/else function is one block (its forward bc and b inside it), compiled by the tier
// under test, and runs as interpreted.
void if_else_function_is_one_block(bool direct) {
  Rig a, b;
  rec::Jit jit(*a.cpu, a.bus->ram.data(), uint32_t(a.bus->ram.size()), "");
  ASSERT_TRUE(jit.attached());
  if (direct && !jit.direct_tier()) GTEST_SKIP() << "no direct tier";
  ppc::BlockEntry* e = run_calls(a, b, jit, kIfElse);
  EXPECT_EQ(b.cpu->r[4], 150u * 3 - 150);
  EXPECT_EQ(b.cpu->r[5], 150u * 150);  // 1 + 3 + ... + 299
  EXPECT_EQ(b.cpu->r[6], 149u * 150);  // 0 + 2 + ... + 298
  EXPECT_EQ(b.cpu->r[7], 300u);
  ASSERT_EQ(e->state, ppc::BlockEntry::Native);
  EXPECT_EQ(e->len, kIfElse.size());
  EXPECT_EQ(jit.direct_tier() && jit.direct_tier()->owns(e->fn), direct);
  EXPECT_GT(a.cpu->compiled_instructions, 200u * 9);
}

}  // namespace

TEST(RecJit, IfElseFunctionIsOneBlockOnTheDirectTier) { if_else_function_is_one_block(true); }

TEST(RecJit, IfElseFunctionIsOneBlockOnTheCTier) {
  setenv("M3_JIT_NO_DIRECT", "1", 1);
  if_else_function_is_one_block(false);
}

// A forward b whose target the block does not reach ends the block there: it holds the words
// up to the b, and the b leaves it. The b at 0x3004 jumps over addi r6 words (or a blr, or a
// word the recompiler refuses) to r5 += 1; return.
TEST(RecJit, ForwardBranchBeyondTheBlockEndsItThere) {
  auto over_fillers = [](uint32_t words_on) {
    std::vector<uint32_t> f = {addi(4, 4, 1), b(int32_t(4 * words_on))};
    while (f.size() < 1 + words_on) f.push_back(addi(6, 6, 1));
    f.push_back(addi(5, 5, 1));
    f.push_back(blr());
    return f;
  };
  const struct {
    const char* what;
    std::vector<uint32_t> f;
    uint16_t len;
  } kCases[] = {
      {"to the last word a block holds", over_fillers(62), 64},
      {"to the word after the last a block holds", over_fillers(63), 2},
      {"64 words on", over_fillers(64), 2},
      {"past a blr", {addi(4, 4, 1), b(16), addi(6, 6, 1), blr(), addi(6, 6, 1), addi(5, 5, 1), blr()}, 2},
      {"past a refused word", {addi(4, 4, 1), b(12), addi(6, 6, 1), 0, addi(5, 5, 1), blr()}, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Rig a, b;
    rec::Jit jit(*a.cpu, a.bus->ram.data(), uint32_t(a.bus->ram.size()), "");
    ASSERT_TRUE(jit.attached());
    ppc::BlockEntry* e = run_calls(a, b, jit, c.f);
    EXPECT_EQ(b.cpu->r[4], 300u);
    EXPECT_EQ(b.cpu->r[5], 300u);
    EXPECT_EQ(b.cpu->r[6], 0u);
    ASSERT_EQ(e->state, ppc::BlockEntry::Native);
    EXPECT_EQ(e->len, c.len);
    EXPECT_GT(a.cpu->compiled_instructions, 200u * 3);
  }
}

namespace {

// 0x1028: r11 = 0, r12 = 0x2000 (a table of four functions); 0x1030: 1000 calls through CTR of
// table[r11 & 3], the loop's blt 24 bytes after its start: a loop around a call within the poll
// skipper's reach, in two blocks (0x1030 up to the bctrl; 0x1040 addi, cmplwi, blt). 0x104C: b .
// Function j at 0x3000 + 0x100 j: r(4 + j) += j + 1; blr.
void put_call_loop(Rig& r) {
  const uint32_t rlwinm = 21u << 26 | 11u << 21 | 9u << 16 | 2u << 11 | 28u << 6 | 29u << 1;  // r9 = (r11 & 3) << 2
  r.put(0x1028, {li(11, 0), li(12, 0x2000), rlwinm, X(10, 12, 9, 23) /* lwzx */, mtspr(9, 10), 0x4E800421 /* bctrl */,
                 addi(11, 11, 1), D(10, 0, 11, 1000) /* cmplwi */, blt(-24), 0x48000000});
  for (uint32_t j = 0; j < 4; ++j) {
    r.put(0x2000 + 4 * j, {0x3000 + 0x100 * j});
    r.put(0x3000 + 0x100 * j, {addi(4 + j, 4 + j, int32_t(j + 1)), blr()});
  }
}

// Installs the program's blocks that are not installed, before it runs: one call of the run loop
// then runs it as one chain, whose ends the run loop's own loop checks never see.
void install_call_loop(rec::Jit& jit) {
  for (uint32_t a : {0x1028u, 0x1030u, 0x1040u, 0x104Cu, 0x3000u, 0x3100u, 0x3200u, 0x3300u})
    if (jit.entry_of(a)->state == ppc::BlockEntry::None) jit.request(a, *jit.entry_of(a));
  jit.wait_idle();
  jit.install_ready();
}

// Both rigs start the program and run one call of 5000 cycles (a holds the recompiler).
void start_call_loop(Rig& a, Rig& b) {
  for (Rig* r : {&a, &b}) {
    r->cpu->pc = 0x1028;
    r->cpu->run(r->cpu->cycles + 5000);
  }
}

// Both rigs run in slices of 97 cycles (a holds the recompiler) until b's PC is at stop or the
// slices are done, and agree after each.
void run_alike(Rig& a, Rig& b, rec::Jit& jit, int slices, uint32_t stop = ~0u) {
  for (int slice = 0; slice < slices && b.cpu->pc != stop; ++slice) {
    const uint64_t target = b.cpu->cycles + 97;
    a.cpu->run(target);
    jit.wait_idle();
    b.cpu->run(target);
    ASSERT_EQ(a.cpu->cycles, b.cpu->cycles);
    ASSERT_EQ(std::memcmp(&a.cpu->state(), &b.cpu->state(), sizeof(ppc::State)), 0)
        << "slice " << slice << ": pc " << std::hex << a.cpu->pc << " / " << b.cpu->pc;
  }
}

// Both rigs run on to the program's end, and agree after each slice.
void finish_call_loop(Rig& a, Rig& b, rec::Jit& jit) {
  run_alike(a, b, jit, 100);
  EXPECT_EQ(b.cpu->pc, 0x104Cu);
  EXPECT_EQ(b.cpu->r[11], 1000u);
  EXPECT_GT(a.cpu->compiled_instructions, 4000u);
}

// Where the closing exit of the direct tier's block at the entry jumps, and its stub (the way
// to the C side).
struct ClosingExit {
  const uint8_t* to = nullptr;
  const uint8_t* stub = nullptr;
};
ClosingExit closing_exit(const ppc::BlockEntry& e) {
  const rec::X64Block* blk = rec::X64Tier::block_of(e.fn);
  for (const rec::X64Exit& x : blk->exits) {
    if (x.kind != rec::X64Exit::kPoll || x.k < blk->count) continue;
    int32_t rel;
    std::memcpy(&rel, x.site, 4);
    return {x.site + 4 + rel, x.stub};
  }
  return {};
}

}  // namespace

// A loop around a call can never be skipped: at its first turn in compiled code the loop's
// closing block stops being watched (loop 0) and its closing exit is linked to the loop's
// first block. Installed again (after a reset that kept the blocks, and after a store that took
// only the closing block out), the block is watched again and its exit goes back to the C
// side until the next turn. Each time the runs agree with the interpreter.
TEST(RecJit, LoopAroundACallLinksItsClosingExit) {
  Rig a, b;
  put_call_loop(a);
  put_call_loop(b);
  rec::Jit jit(*a.cpu, a.bus->ram.data(), uint32_t(a.bus->ram.size()), "");
  ASSERT_TRUE(jit.attached());
  if (!jit.direct_tier()) GTEST_SKIP() << "no direct tier";
  ASSERT_TRUE(a.cpu->poll_skip && b.cpu->poll_skip);
  ppc::BlockEntry* closing = jit.entry_of(0x1040);
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass == 0 ? "first run" : pass == 1 ? "after a reset" : "after a store beside the closing block");
    if (pass == 1) {
      jit.keep_native_blocks();
      for (Rig* r : {&a, &b}) r->cpu->reset();
    } else if (pass == 2) {
      for (Rig* r : {&a, &b}) r->cpu->write32(0x1070, 1);  // the closing block's line, past its words
      ASSERT_EQ(closing->state, ppc::BlockEntry::None);
      ASSERT_EQ(jit.entry_of(0x1030)->state, ppc::BlockEntry::Native);
    }
    const uint64_t cached = jit.from_cache, links = jit.direct_tier()->links_made;
    install_call_loop(jit);
    if (pass > 0) {
      EXPECT_GT(jit.from_cache, cached);
    }
    ASSERT_EQ(closing->state, ppc::BlockEntry::Native);
    ASSERT_TRUE(jit.direct_tier()->owns(closing->fn));
    EXPECT_EQ(closing->loop, 1u);
    EXPECT_EQ(closing_exit(*closing).to, closing_exit(*closing).stub);
    start_call_loop(a, b);
    EXPECT_EQ(closing->loop, 0u);
    EXPECT_EQ(closing_exit(*closing).to, rec::X64Tier::block_of(jit.entry_of(0x1030)->fn)->body);
    EXPECT_GT(jit.direct_tier()->links_made, links);
    finish_call_loop(a, b, jit);
  }
  EXPECT_EQ(b.cpu->r[7], 2u * 250 * 4);  // the runs since the reset cleared the registers
}

// A loop within the poll skipper's reach whose turns change a register (the busy game's wait:
// x = x * a + b until a counter moves) is dropped by the skipper at its first turns; then, and
// with the skipper off from the start, its closing exit is linked to its own next turn, which
// keeps the pinned registers. Run in slices against the interpreter, the two agree throughout.
TEST(RecJit, DroppedWatchedLoopTurnsInItsOwnCode) {
  for (const bool skipper : {true, false}) {
    SCOPED_TRACE(skipper ? "skipper on" : "skipper off");
    Rig a, b;
    // 0x1000: r3 = 0, r9 = 1, r30 = 1664525; 0x1010: the loop (r3 += 1, r9 = r9 * r30 + 1013904223
    // while r3 < 30000); 0x1028: b .
    const std::vector<uint32_t> prog = {li(3, 0),
                                        li(9, 1),
                                        addis(30, 0, 0x19),
                                        ori(30, 30, 0x660D),
                                        addi(3, 3, 1),
                                        X(9, 9, 30, 235) /* mullw */,
                                        D(10, 0, 3, 30000) /* cmplwi */,
                                        addis(9, 9, 0x3C6F),
                                        addi(9, 9, -3233),
                                        blt(-20),
                                        ppc_asm::b(0)};
    for (Rig* r : {&a, &b}) {
      r->put(0x1000, prog);
      r->cpu->poll_skip = skipper;
      r->cpu->pc = 0x1000;
    }
    rec::Jit jit(*a.cpu, a.bus->ram.data(), uint32_t(a.bus->ram.size()), "");
    ASSERT_TRUE(jit.attached());
    if (!jit.direct_tier()) GTEST_SKIP() << "no direct tier";
    run_alike(a, b, jit, 2000, 0x1028);
    EXPECT_EQ(b.cpu->pc, 0x1028u);
    EXPECT_EQ(b.cpu->r[3], 30000u);
    const ppc::BlockEntry* loop = jit.entry_of(0x1010);
    ASSERT_EQ(loop->state, ppc::BlockEntry::Native);
    ASSERT_TRUE(jit.direct_tier()->owns(loop->fn));
    const rec::X64Block* blk = rec::X64Tier::block_of(loop->fn);
    ASSERT_NE(blk->turn, nullptr);
    EXPECT_EQ(closing_exit(*loop).to, blk->turn);
    EXPECT_GT(a.cpu->compiled_instructions, 6u * 25000);
  }
}
