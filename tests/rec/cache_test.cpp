// The block list and the code cache: a second process installs from the cache without
// compiling; damaged files are rejected whole with one message; block lists stop at a bad record.
#include <gtest/gtest.h>

// g++ 12 reports a false -Wrestrict inside std::string concatenation.
#pragma GCC diagnostic ignored "-Wrestrict"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ppc/ram_bus.h"
#include "rec_test_util.h"

using namespace rectest;
namespace fs = std::filesystem;

extern char** environ;

namespace {

// Three hot routines called in a loop, then a self-branch at 0x1100.
void put_program(ppc::RamBus& bus) {
  std::vector<uint32_t> main = {addi(5, 0, 100), x_form(31, 5, 9, 0, 467),  // mtctr
                                0x48000FF9 /* bl 0x2000 */, 0x48001FF5 /* bl 0x3000 */, 0x48002FF1 /* bl 0x4000 */,
                                0x4200FFF4 /* bdnz to the first bl */, 0x48000000 | (0x1100 - 0x1018)};
  for (size_t i = 0; i < main.size(); ++i) bus.poke32(0x1000 + 4 * uint32_t(i), main[i]);
  bus.poke32(0x1100, 0x48000000);
  const uint32_t bodies[][2] = {{addi(3, 3, 1), blr()}, {addi(4, 4, 2), blr()}, {x_form(31, 6, 3, 4, 266), blr()}};
  for (uint32_t k = 0; k < 3; ++k) {
    bus.poke32(0x2000 + 0x1000 * k, bodies[k][0]);
    bus.poke32(0x2004 + 0x1000 * k, bodies[k][1]);
  }
}

struct RunFigures {
  uint64_t asked = 0, kept_loaded = 0, from_cache = 0, ready = 0;
  uint32_t r6 = 0;
};

RunFigures run_with_cache(const std::string& dir) {
  auto bus = std::make_unique<ppc::RamBus>();
  auto cpu = std::make_unique<ppc::Cpu>();
  cpu->bus = bus.get();
  put_program(*bus);
  RunFigures f;
  {
    rec::Jit jit(*cpu, bus->ram.data(), uint32_t(bus->ram.size()), dir + "/blocks.bin");
    cpu->pc = 0x1000;
    while (cpu->cycles < 3000) {
      cpu->run(cpu->cycles + 50);
      jit.wait_idle();
    }
    f.asked = jit.asked;
    f.kept_loaded = jit.kept_loaded;
    f.from_cache = jit.from_cache;
    f.ready = jit.ready;
  }
  f.r6 = cpu->r[6];
  return f;
}

std::string temp_dir(const char* name) {
  std::string d = std::string(OSTREL_TEST_BIN) + "/rec_cache_" + name + "_" + std::to_string(getpid());
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

std::vector<uint8_t> read_all(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}
void write_all(const std::string& p, const std::vector<uint8_t>& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

}  // namespace

// Run by the test below in a second process: fills the cache folder named by the variable.
TEST(RecCache, WriterChild) {
  const char* dir = std::getenv("REC_CACHE_CHILD_DIR");
  if (!dir) GTEST_SKIP() << "runs as the child of SecondProcessInstallsWithoutCompiling";
  RunFigures f = run_with_cache(dir);
  EXPECT_GT(f.asked, 0u);
}

TEST(RecCache, SecondProcessInstallsWithoutCompiling) {
  std::string dir = temp_dir("second");
  std::string env = "REC_CACHE_CHILD_DIR=" + dir;
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(env.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=RecCache.WriterChild";
  char* argv[] = {const_cast<char*>("/proc/self/exe"), filter.data(), nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(fs::exists(dir + "/code-linux-x86_64.bin"));
  ASSERT_TRUE(fs::exists(dir + "/blocks.bin"));
  RunFigures f = run_with_cache(dir);
  EXPECT_EQ(f.asked, 0u);
  EXPECT_GT(f.kept_loaded, 0u);
  EXPECT_GT(f.from_cache, 0u);
  EXPECT_EQ(f.r6, 100u + 200u);
  // No temporary file is left behind.
  for (auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos);
  fs::remove_all(dir);
}

TEST(RecCache, DamagedCodeCacheIsRejectedWhole) {
  std::string dir = temp_dir("damaged");
  RunFigures first = run_with_cache(dir);
  ASSERT_GT(first.asked, 0u);
  const std::string path = dir + "/code-linux-x86_64.bin";
  const std::vector<uint8_t> good = read_all(path);
  ASSERT_GT(good.size(), 48u);
  struct Case {
    const char* name;
    void (*damage)(std::vector<uint8_t>&);
  };
  static void (*set_size)(std::vector<uint8_t>&, uint64_t) = [](std::vector<uint8_t>& b, uint64_t v) {
    std::memcpy(&b[24], &v, 8);
  };
  const Case cases[] = {
      {"magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
      {"version", [](std::vector<uint8_t>& b) { b[4] ^= 1; }},
      {"build hash", [](std::vector<uint8_t>& b) { b[8] ^= 0x40; }},
      {"chunk size 4095", [](std::vector<uint8_t>& b) { set_size(b, 4095); }},
      {"chunk size 0", [](std::vector<uint8_t>& b) { set_size(b, 0); }},
      {"chunk size 0x40000000", [](std::vector<uint8_t>& b) { set_size(b, 0x40000000); }},
      {"flipped code byte", [](std::vector<uint8_t>& b) { b[40 + 17] ^= 0x01; }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    write_all(path, bad);
    testing::internal::CaptureStderr();
    RunFigures f = run_with_cache(dir);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.kept_loaded, 0u) << c.name;
    EXPECT_NE(err.find("recompiler: " + path + " unreadable or not for this build, ignored"), std::string::npos)
        << c.name << ": " << err;
    EXPECT_EQ(f.r6, 300u) << c.name;
  }
  // A header with no chunks loads nothing and says nothing.
  std::vector<uint8_t> empty(good.begin(), good.begin() + 24);
  std::memset(&empty[16], 0, 8);
  write_all(path, empty);
  testing::internal::CaptureStderr();
  RunFigures f = run_with_cache(dir);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(f.kept_loaded, 0u);
  fs::remove_all(dir);
}

TEST(RecCache, BlockListStopsAtABadRecordAndQueuesEachPairOnce) {
  std::string dir = temp_dir("blocks");
  auto rec32 = [](std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  std::vector<uint8_t> file = {'2', 'D', 'B', '1'};
  rec32(file, 4);
  for (uint32_t a : {0x2000u, 0x2000u}) {  // the same pair twice
    rec32(file, a);
    rec32(file, 2);
    rec32(file, addi(3, 3, 1));
    rec32(file, blr());
  }
  rec32(file, 0x3000);
  rec32(file, 65);  // bad: reading stops here
  rec32(file, 0x4000);
  rec32(file, 1);
  rec32(file, blr());
  write_all(dir + "/blocks.bin", file);
  auto bus = std::make_unique<ppc::RamBus>();
  auto cpu = std::make_unique<ppc::Cpu>();
  cpu->bus = bus.get();
  put_program(*bus);
  {
    rec::Jit jit(*cpu, bus->ram.data(), uint32_t(bus->ram.size()), dir + "/blocks.bin");
    jit.wait_idle();
    jit.install_ready();  // the list's block installs where memory holds its words
    EXPECT_EQ(jit.entry_of(0x2000)->state, ppc::BlockEntry::Native);
    EXPECT_EQ(jit.entry_of(0x4000)->state, ppc::BlockEntry::None);
    EXPECT_EQ(jit.from_cache, 1u);
    EXPECT_EQ(jit.asked, 0u);
  }
  // Written back with the one pair it remembered.
  std::vector<uint8_t> out = read_all(dir + "/blocks.bin");
  ASSERT_EQ(out.size(), 8u + 16u);
  EXPECT_EQ(out[4], 1);
  fs::remove_all(dir);
}
