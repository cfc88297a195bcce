// The second tier (the system's C compiler for the hottest blocks): its code installed over the
// first tier's gives the interpreter's state, check mode checks it, its code cache file round
// trip keeps the tiers apart, a missing or broken compiler leaves the first tier's code with one
// line, and a stop while it compiles ends the compiler's process.
#include <gtest/gtest.h>

// g++ 12 reports a false -Wrestrict inside std::string concatenation.
#pragma GCC diagnostic ignored "-Wrestrict"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "plat/env.h"
#include "rec_test_util.h"
#include "support/ppc_machine.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

using namespace ppc_asm;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t rlwinm(uint32_t a, uint32_t s, uint32_t sh, uint32_t mb, uint32_t me) {
  return 21u << 26 | s << 21 | a << 16 | sh << 11 | mb << 6 | me << 1;
}

// A loop calling a routine that loads, adds, stores, multiplies and adds in floating point and
// rotates, 200 times; then a self-branch at 0x1100. The routine's mfxer keeps it off the direct
// tier, whose straight blocks the second tier leaves alone.
void put_program(test_support::PpcMachine<>& m) {
  m.put(0x1000,
        {li(8, 0x6000), li(5, 200), mtspr(9, 5), 0x48000001u | (0x2000 - 0x100C), bdnz(-4), b(0x1100 - 0x1014)});
  m.put(0x1100, {b(0)});
  m.put(0x2000, {lwz(7, 0, 8), addi(7, 7, 3), stw(7, 0, 8), D(50, 1, 8, 8) /* lfd f1,8(r8) */,
                 fa(63, 1, 1, 3, 2, 29) /* fmadd f1,f1,f2,f3 */, D(54, 1, 8, 8) /* stfd */, rlwinm(9, 7, 3, 0, 28),
                 X(6, 6, 9, 266) /* add r6,r6,r9 */, mfspr(11, 1) /* mfxer r11 */, blr()});
  m.cpu->msr = ppc::Cpu::kMsrFP;
  const double f2 = 1.5, f3 = 0.25;
  std::memcpy(&m.cpu->f[2], &f2, 8);
  std::memcpy(&m.cpu->f[3], &f3, 8);
}

// Two passes of the program from 0x1000; with a recompiler, the second tier is given the hot
// blocks between them.
void run_passes(test_support::PpcMachine<>& m, rec::Jit* jit) {
  for (int pass = 0; pass < 2; ++pass) {
    m.cpu->pc = 0x1000;
    uint64_t end = m.cpu->cycles + 4000;
    while (m.cpu->cycles < end) {
      m.cpu->run(std::min(end, m.cpu->cycles + 50));
      if (jit) jit->wait_idle();
    }
    if (jit && pass == 0) jit->tier2_settle();
  }
}

struct Figures {
  unsigned long long asked = 0, kept = 0, made2 = 0, installed2 = 0, ready = 0;
  unsigned r6 = 0;
  int on = 0;
};

Figures run_tiered(const std::string& blocks_path) {
  test_support::PpcMachine<> m;
  put_program(m);
  Figures f;
  {
    rec::Jit jit(*m.cpu, m.bus->ram.data(), uint32_t(m.bus->ram.size()), blocks_path);
    run_passes(m, &jit);
    f.asked = jit.asked;
    f.kept = jit.kept_loaded;
    f.ready = jit.ready;
    f.made2 = jit.tier2_made();
    f.installed2 = jit.tier2_installed;
    f.on = jit.tier2_on();
  }
  f.r6 = m.cpu->r[6];
  return f;
}

unsigned expected_r6() {
  test_support::PpcMachine<> m;
  put_program(m);
  run_passes(m, nullptr);
  return m.cpu->r[6];
}

Figures parse(const std::string& out) {
  Figures f;
  size_t p = out.find("figures ");
  if (p != std::string::npos)
    std::sscanf(out.c_str() + p, "figures asked=%llu kept=%llu made2=%llu installed2=%llu ready=%llu r6=%u on=%d",
                &f.asked, &f.kept, &f.made2, &f.installed2, &f.ready, &f.r6, &f.on);
  return f;
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// Scratch folders of the compiler left in the folder.
size_t scratch_left(const std::string& dir) {
  size_t n = 0;
  for (auto& e : fs::directory_iterator(dir)) n += e.path().filename().string().rfind("ostrel-cc-", 0) == 0;
  return n;
}

void write_script(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
}

bool have_cc() { return !rec::find_on_path("cc").empty(); }

}  // namespace

// Run by the tests below in a process of its own, with their environment.
TEST(RecTier2, Child) {
  const char* dir = std::getenv("REC_T2_DIR");
  if (!dir) GTEST_SKIP() << "runs as the child of the tests below";
  Figures f = run_tiered(std::string(dir) + "/blocks.bin");
  std::printf("figures asked=%llu kept=%llu made2=%llu installed2=%llu ready=%llu r6=%u on=%d\n", f.asked, f.kept,
              f.made2, f.installed2, f.ready, f.r6, f.on);
}

TEST(RecTier2, InstalledOverTheFirstTierWithTheInterpretersState) {
  if (!have_cc()) GTEST_SKIP() << "no cc on PATH";
  plat::env_put("M3_JIT_TIER2_HOT", "1");
  test_support::PpcMachine<> a, b;
  put_program(a);
  put_program(b);
  rec::Jit jit(*a.cpu, a.bus->ram.data(), uint32_t(a.bus->ram.size()), "");
  ASSERT_TRUE(jit.tier2_on());
  run_passes(a, &jit);
  run_passes(b, nullptr);
  EXPECT_GT(jit.tier2_installed, 0u);
  EXPECT_NE(jit.summary().find("second tier: "), std::string::npos) << jit.summary();
  EXPECT_EQ(std::memcmp(&a.cpu->state(), &b.cpu->state(), sizeof(ppc::State)), 0);
  EXPECT_EQ(a.cpu->cycles, b.cpu->cycles);
  EXPECT_TRUE(a.bus->ram == b.bus->ram);
}

TEST(RecTier2, CheckModeChecksTheSecondTiersCode) {
  if (!have_cc()) GTEST_SKIP() << "no cc on PATH";
  plat::env_put("M3_JIT_TIER2_HOT", "1");
  plat::env_put("M3_JIT_CHECK", "1");
  test_support::PpcMachine<> m;
  put_program(m);
  rec::Jit jit(*m.cpu, m.bus->ram.data(), uint32_t(m.bus->ram.size()), "");
  ASSERT_EQ(m.cpu->check_mode, 1);
  auto pass = [&] {
    m.cpu->pc = 0x1000;
    for (uint64_t end = m.cpu->cycles + 4000; m.cpu->cycles < end;) {
      m.cpu->run(std::min(end, m.cpu->cycles + 50));
      jit.wait_idle();
    }
  };
  pass();
  jit.tier2_settle();
  const uint64_t checks = jit.checks;
  m.cpu->run(m.cpu->cycles + 1);  // installs the second tier's code
  const uint64_t installed = jit.tier2_installed;
  ASSERT_GT(installed, 0u);
  // The first tier's code was checked on its first two runs; the second tier's code at those
  // addresses is checked on its own first two runs, all of which come in this pass.
  pass();
  EXPECT_GE(jit.checks - checks, 2 * installed);
  EXPECT_EQ(jit.check_differences, 0u);
  EXPECT_EQ(m.cpu->r[6], expected_r6());
}

// Files of both tiers; a second run starts on the second tier's code; a run with the first tier
// only reads none of it, and the second tier's file under the first tier's name is refused.
TEST(RecTier2, CodeCacheRoundTripKeepsTheTiersApart) {
  if (!have_cc()) GTEST_SKIP() << "no cc on PATH";
  test_support::TempDir scratch;
  const std::string dir = scratch.path, t1 = dir + "/code-linux-x86_64.bin", t2 = dir + "/code2-linux-x86_64.bin";
  const unsigned want = expected_r6();
  const std::vector<std::string> hot = {"REC_T2_DIR=" + dir, "M3_JIT_TIER2_HOT=1"};

  auto first = test_support::run_test_case("RecTier2.Child", hot);
  ASSERT_TRUE(first.ok()) << first.describe();
  Figures f = parse(first.out);
  EXPECT_GT(f.made2, 0u) << first.describe();
  EXPECT_EQ(f.r6, want);
  ASSERT_TRUE(fs::exists(t1) && fs::exists(t2)) << first.describe();

  auto second = test_support::run_test_case("RecTier2.Child", hot);
  ASSERT_TRUE(second.ok()) << second.describe();
  f = parse(second.out);
  EXPECT_EQ(f.asked, 0u) << second.describe();
  EXPECT_GT(f.installed2, 0u) << second.describe();
  EXPECT_EQ(f.r6, want);

  // The first tier alone: the files were made at level 2, so neither loads; the second tier's
  // file is left as it was.
  auto t2_before = fs::last_write_time(t2);
  auto tcc_only = test_support::run_test_case("RecTier2.Child", {"REC_T2_DIR=" + dir, "M3_JIT_OPT=1"});
  ASSERT_TRUE(tcc_only.ok()) << tcc_only.describe();
  f = parse(tcc_only.out);
  EXPECT_EQ(f.kept, 0u) << tcc_only.describe();
  EXPECT_EQ(f.installed2, 0u);
  EXPECT_EQ(f.r6, want);
  EXPECT_EQ(tcc_only.err.find("code2-"), std::string::npos) << tcc_only.describe();
  EXPECT_EQ(fs::last_write_time(t2), t2_before);

  // Second-tier code under the first tier's name is refused by its build hash.
  fs::copy_file(t2, t1, fs::copy_options::overwrite_existing);
  fs::remove(t2);
  auto swapped = test_support::run_test_case("RecTier2.Child", {"REC_T2_DIR=" + dir, "M3_JIT_TIER2_MAX=0"});
  ASSERT_TRUE(swapped.ok()) << swapped.describe();
  f = parse(swapped.out);
  EXPECT_EQ(f.kept, 0u) << swapped.describe();
  EXPECT_EQ(count_of(swapped.err, "code-linux-x86_64.bin unreadable or not for this build"), 1u) << swapped.describe();
  EXPECT_EQ(f.r6, want);
  EXPECT_EQ(scratch_left(dir), 0u);
}

// No compiler, one that fails, one that crashes, one that writes garbage: the first tier's code
// runs, and the reason is said once.
TEST(RecTier2, BrokenCompilerLeavesTheFirstTierWithOneLine) {
  test_support::TempDir scratch;
  const unsigned want = expected_r6();
  struct Case {
    const char* name;
    const char* script;  // null: no cc at all (PATH empty)
    const char* reason;
  } cases[] = {
      {"none", nullptr, "no cc on PATH"},
      {"fails", "echo 'cc: error: it went wrong' >&2\nexit 1\n", "failed: cc: error: it went wrong"},
      {"crashes", "kill -SEGV $$\n", "ended by signal 11"},
      {"garbage",
       "while [ $# -gt 0 ]; do if [ \"$1\" = -o ]; then shift; echo 'not an object' > \"$1\"; fi; shift; done\n",
       "not a usable object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = scratch.path + "/" + c.name, bin = dir + "/bin";
    fs::create_directories(bin);
    if (c.script) write_script(bin + "/cc", c.script);
    auto r = test_support::run_test_case(
        "RecTier2.Child", {"REC_T2_DIR=" + dir, "M3_JIT_TIER2_HOT=1", "PATH=" + std::string(c.script ? bin : "")});
    ASSERT_TRUE(r.ok()) << r.describe();
    Figures f = parse(r.out);
    EXPECT_EQ(count_of(r.err, "recompiler: second tier off: "), 1u) << r.describe();
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.describe();
    EXPECT_EQ(f.on, 0);
    EXPECT_GT(f.ready, 0u);
    EXPECT_EQ(f.installed2, 0u);
    EXPECT_EQ(f.r6, want);
    EXPECT_EQ(scratch_left(dir), 0u);
    EXPECT_FALSE(fs::exists(dir + "/code2-linux-x86_64.bin"));
  }
}

// A compiler that never finishes: the recompiler's end kills it by its pid, joins the thread
// and leaves no scratch folder.
TEST(RecTier2, StopWhileCompilingEndsTheCompiler) {
  test_support::TempDir scratch;
  const std::string bin = scratch.path + "/bin", pid_file = scratch.path + "/cc.pid";
  fs::create_directories(bin);
  write_script(bin + "/cc", "echo $$ > '" + pid_file + "'\nexec /bin/sleep 1000\n");
  setenv("PATH", bin.c_str(), 1);
  plat::env_put("M3_JIT_TIER2_HOT", "1");
  test_support::PpcMachine<> m;
  put_program(m);
  pid_t pid = 0;
  {
    rec::Jit jit(*m.cpu, m.bus->ram.data(), uint32_t(m.bus->ram.size()), scratch.path + "/blocks.bin");
    ASSERT_TRUE(jit.tier2_on());
    m.cpu->pc = 0x1000;
    // The second tier looks at the counters when the processor's run starts; the compiler
    // process then starts on its own time.
    for (int turn = 0; turn < 60000 && !pid; ++turn) {
      m.cpu->run(m.cpu->cycles + 50);
      jit.wait_idle();
      std::ifstream in(pid_file);
      if (!(in >> pid)) {
        pid = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    ASSERT_GT(pid, 0);
    EXPECT_EQ(kill(pid, 0), 0);
    EXPECT_EQ(scratch_left(scratch.path), 1u);
  }
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_EQ(scratch_left(scratch.path), 0u);
}
