// The block list and the code cache: a second process installs from the cache without
// compiling; a damaged cache is rejected whole with one message and written again; block lists
// stop at a bad record.
#include <gtest/gtest.h>

// g++ 12 reports a false -Wrestrict inside std::string concatenation.
#pragma GCC diagnostic ignored "-Wrestrict"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "rec_test_util.h"
#include "support/ppc_machine.h"
#include "support/program_run.h"
#include "support/hang_guard.h"
#include "support/temp_dir.h"

using namespace ppc_asm;
using namespace rectest;
namespace fs = std::filesystem;

namespace {

// Three hot routines called in a loop, then a self-branch at 0x1100.
void put_program(ppc::RamBus& bus) {
  std::vector<uint32_t> main = {addi(5, 0, 100),
                                X(5, 9, 0, 467),  // mtctr
                                0x48000FF9 /* bl 0x2000 */,
                                0x48001FF5 /* bl 0x3000 */,
                                0x48002FF1 /* bl 0x4000 */,
                                0x4200FFF4 /* bdnz to the first bl */,
                                0x48000000 | (0x1100 - 0x1018)};
  for (size_t i = 0; i < main.size(); ++i) bus.poke32(0x1000 + 4 * uint32_t(i), main[i]);
  bus.poke32(0x1100, 0x48000000);
  const uint32_t bodies[][2] = {{addi(3, 3, 1), blr()}, {addi(4, 4, 2), blr()}, {X(6, 3, 4, 266), blr()}};
  for (uint32_t k = 0; k < 3; ++k) {
    bus.poke32(0x2000 + 0x1000 * k, bodies[k][0]);
    bus.poke32(0x2004 + 0x1000 * k, bodies[k][1]);
  }
}

struct RunFigures {
  uint64_t asked = 0, kept_loaded = 0, from_cache = 0, ready = 0;
  uint32_t r6 = 0;
};

// The code cache holds the C compiler library's code: the direct tier, which compiles in
// microseconds and keeps nothing, is off for these runs.
RunFigures run_with_cache(const std::string& dir) {
  setenv("M3_JIT_NO_DIRECT", "1", 1);
  test_support::PpcMachine<> m;
  auto& bus = m.bus;
  auto& cpu = m.cpu;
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

}  // namespace

// Run by the test below in a second process: fills the cache folder named by the variable.
TEST(RecCache, WriterChild) {
  const char* dir = std::getenv("REC_CACHE_CHILD_DIR");
  if (!dir) GTEST_SKIP() << "runs as the child of SecondProcessInstallsWithoutCompiling";
  RunFigures f = run_with_cache(dir);
  EXPECT_GT(f.asked, 0u);
}

TEST(RecCache, SecondProcessInstallsWithoutCompiling) {
  test_support::TempDir scratch;
  const std::string dir = scratch.path;
  test_support::ProgramResult child =
      test_support::run_test_case("RecCache.WriterChild", {"REC_CACHE_CHILD_DIR=" + dir, "M3_JIT_NO_DIRECT=1"});
  ASSERT_TRUE(child.ok()) << child.describe();
  ASSERT_TRUE(fs::exists(dir + "/code-linux-x86_64.bin"));
  ASSERT_TRUE(fs::exists(dir + "/blocks.bin"));
  RunFigures f = run_with_cache(dir);
  EXPECT_EQ(f.asked, 0u);
  EXPECT_GT(f.kept_loaded, 0u);
  EXPECT_GT(f.from_cache, 0u);
  EXPECT_EQ(f.r6, 100u + 200u);
  // No temporary file is left behind.
  for (auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos);
}

// Where the fields of a code cache file lie.
struct CacheLayout {
  struct Chunk {
    size_t at = 0;  // its size field
    uint64_t size = 0;
    std::vector<size_t> entries;  // each declared function start (offset, address, hash)
  };
  std::vector<Chunk> chunks;
  std::vector<size_t> records;
  size_t tables_end = 0;
};

template <class T>
T get(const std::vector<uint8_t>& b, size_t at) {
  T v;
  std::memcpy(&v, &b[at], sizeof v);
  return v;
}
template <class T>
void set(std::vector<uint8_t>& b, size_t at, T v) {
  std::memcpy(&b[at], &v, sizeof v);
}

CacheLayout parse_cache(const std::vector<uint8_t>& b) {
  CacheLayout l;
  size_t p = 32;
  for (uint32_t c = get<uint32_t>(b, 16); c > 0; --c) {
    CacheLayout::Chunk k;
    k.at = p;
    k.size = get<uint64_t>(b, p);
    uint32_t n = get<uint32_t>(b, p + 16);
    p += 20;
    for (uint32_t e = 0; e < n; ++e, p += 16) k.entries.push_back(p);
    l.chunks.push_back(k);
  }
  for (uint32_t r = get<uint32_t>(b, 20); r > 0; --r) {
    l.records.push_back(p);
    p += 24 + 4 * get<uint32_t>(b, p + 4);
  }
  l.tables_end = p;
  return l;
}

// Recomputes the tables' checksum, so that only the checks of what the tables say can refuse them.
void reseal(std::vector<uint8_t>& b) {
  uint64_t sum = rec::fnv1a(b.data(), 24);
  sum = rec::fnv1a(b.data() + 32, parse_cache(b).tables_end - 32, sum);
  set(b, 24, sum);
}

// Two records whose functions start at different places of one chunk.
std::pair<size_t, size_t> two_records_of_one_chunk(const std::vector<uint8_t>& b, const CacheLayout& l) {
  for (size_t i = 0; i < l.records.size(); ++i)
    for (size_t j = i + 1; j < l.records.size(); ++j)
      if (get<uint32_t>(b, l.records[i] + 8) == get<uint32_t>(b, l.records[j] + 8) &&
          get<uint32_t>(b, l.records[i] + 12) != get<uint32_t>(b, l.records[j] + 12))
        return {l.records[i], l.records[j]};
  return {0, 0};
}

TEST(RecCache, DamagedCodeCacheIsRejectedWholeAndRebuilt) {
  test_support::TempDir scratch;
  const std::string dir = scratch.path;
  ASSERT_GT(run_with_cache(dir).asked, 0u);
  const std::string path = dir + "/code-linux-x86_64.bin";
  // A second run from the block list alone compiles its blocks in one batch: one chunk, several functions.
  fs::remove(path);
  ASSERT_EQ(run_with_cache(dir).r6, 300u);
  const std::vector<uint8_t> good = test_support::read_bytes(path);
  const CacheLayout l = parse_cache(good);
  ASSERT_FALSE(l.chunks.empty());
  ASSERT_GE(l.records.size(), 4u);
  ASSERT_NE(two_records_of_one_chunk(good, l).first, 0u);
  ASSERT_EQ(l.tables_end + l.chunks[0].size, good.size() - (l.chunks.size() > 1 ? l.chunks[1].size : 0));

  using Damage = void (*)(std::vector<uint8_t>&, const CacheLayout&);
  struct Case {
    const char* name;
    bool resealed;  // the checksum made to match: the tables' own consistency must refuse it
    Damage damage;
  };
  const Case cases[] = {
      {"magic", false, [](auto& b, auto&) { b[0] = 'X'; }},
      {"version", false, [](auto& b, auto&) { b[4] ^= 1; }},
      {"build hash", false, [](auto& b, auto&) { b[8] ^= 0x40; }},
      {"chunk count", false, [](auto& b, auto&) { b[16] += 1; }},
      {"block count", false, [](auto& b, auto&) { b[20] -= 1; }},
      {"tables checksum", false, [](auto& b, auto&) { b[30] ^= 0x10; }},
      {"chunk size 4095", false, [](auto& b, auto& l) { set<uint64_t>(b, l.chunks[0].at, 4095); }},
      {"chunk size 0", false, [](auto& b, auto& l) { set<uint64_t>(b, l.chunks[0].at, 0); }},
      {"chunk size 0x40000000", false, [](auto& b, auto& l) { set<uint64_t>(b, l.chunks[0].at, 0x40000000); }},
      {"chunk size one page more", false,
       [](auto& b, auto& l) { set<uint64_t>(b, l.chunks[0].at, l.chunks[0].size + 4096); }},
      {"chunk code checksum", false, [](auto& b, auto& l) { b[l.chunks[0].at + 8] ^= 1; }},
      {"chunk entry count", false, [](auto& b, auto& l) { b[l.chunks[0].at + 16] += 1; }},
      {"chunk entry offset", false, [](auto& b, auto& l) { b[l.chunks[0].entries[0]] ^= 4; }},
      {"block offset byte", false, [](auto& b, auto& l) { b[l.records.back() + 12] ^= 1; }},
      {"block offsets swapped", false,
       [](auto& b, auto& l) {
         auto [x, y] = two_records_of_one_chunk(b, l);
         uint32_t ox = get<uint32_t>(b, x + 12);
         set(b, x + 12, get<uint32_t>(b, y + 12));
         set(b, y + 12, ox);
       }},
      {"block guest address", false, [](auto& b, auto& l) { b[l.records[1]] ^= 4; }},
      {"block chunk index", false, [](auto& b, auto& l) { b[l.records[0] + 8] += 1; }},
      {"block word count", false, [](auto& b, auto& l) { b[l.records[0] + 4] += 1; }},
      {"flipped code byte", false, [](auto& b, auto& l) { b[l.tables_end + 17] ^= 0x01; }},
      {"cut short", false, [](auto& b, auto&) { b.pop_back(); }},
      {"a byte more", false, [](auto& b, auto&) { b.push_back(0); }},
      // Only the tie of each block to a function start its chunk declared catches these.
      {"resealed: block offset byte", true, [](auto& b, auto& l) { b[l.records.back() + 12] ^= 1; }},
      {"resealed: block offsets swapped", true,
       [](auto& b, auto& l) {
         auto [x, y] = two_records_of_one_chunk(b, l);
         uint32_t ox = get<uint32_t>(b, x + 12);
         set(b, x + 12, get<uint32_t>(b, y + 12));
         set(b, y + 12, ox);
       }},
      {"resealed: block guest address", true, [](auto& b, auto& l) { b[l.records[1]] ^= 4; }},
      {"resealed: block chunk index", true, [](auto& b, auto& l) { b[l.records[0] + 8] += 1; }},
      {"resealed: entry offset past the chunk", true,
       [](auto& b, auto& l) { set(b, l.chunks[0].entries[0], uint32_t(l.chunks[0].size)); }},
      {"resealed: two entries at one offset", true,
       [](auto& b, auto& l) {
         if (l.chunks[0].entries.size() > 1) set(b, l.chunks[0].entries[1], get<uint32_t>(b, l.chunks[0].entries[0]));
       }},
      {"resealed: chunk size one page more", true,
       [](auto& b, auto& l) { set<uint64_t>(b, l.chunks[0].at, l.chunks[0].size + 4096); }},
  };
  const std::string message = "recompiler: " + path + " unreadable or not for this build, ignored";
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    c.damage(bad, l);
    if (c.resealed) reseal(bad);
    ASSERT_NE(bad, good) << c.name;
    test_support::write_bytes(path, bad);
    testing::internal::CaptureStderr();
    RunFigures f = run_with_cache(dir);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.kept_loaded, 0u) << c.name;
    EXPECT_EQ(err, message + "\n") << c.name;
    EXPECT_EQ(f.r6, 300u) << c.name;
    // Rewritten at the end of that run: the next run takes every block from it.
    testing::internal::CaptureStderr();
    RunFigures next = run_with_cache(dir);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
    EXPECT_EQ(next.kept_loaded, l.records.size()) << c.name;
    EXPECT_EQ(next.asked, 0u) << c.name;
    EXPECT_EQ(next.r6, 300u) << c.name;
  }

  // A block whose words no longer give its hash (its translation changed) is compiled again
  // alone; the others are kept, and the file is written again without it.
  {
    std::vector<uint8_t> changed = good;
    changed[l.records[0] + 24] ^= 0x01;
    reseal(changed);
    test_support::write_bytes(path, changed);
    testing::internal::CaptureStderr();
    RunFigures f = run_with_cache(dir);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(f.kept_loaded, l.records.size() - 1);
    EXPECT_EQ(f.r6, 300u);
    EXPECT_NE(test_support::read_bytes(path), changed);
  }

  // A file with no chunks and no blocks loads nothing and says nothing.
  std::vector<uint8_t> empty(good.begin(), good.begin() + 32);
  std::memset(&empty[16], 0, 8);
  reseal(empty);
  test_support::write_bytes(path, empty);
  testing::internal::CaptureStderr();
  RunFigures f = run_with_cache(dir);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(f.kept_loaded, 0u);
}

TEST(RecCache, BlockListStopsAtABadRecordAndQueuesEachPairOnce) {
  test_support::TempDir scratch;
  const std::string dir = scratch.path;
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
  test_support::write_bytes(dir + "/blocks.bin", file);
  test_support::PpcMachine<> m;
  auto& bus = m.bus;
  auto& cpu = m.cpu;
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
  std::vector<uint8_t> out = test_support::read_bytes(dir + "/blocks.bin");
  ASSERT_EQ(out.size(), 8u + 16u);
  EXPECT_EQ(out[4], 1);
}

// A FIFO at either file (no writer ever comes) is refused at once with one line naming it; the
// run compiles as without a cache and leaves real files in their place for the next run.
TEST(RecCache, FifosAtTheCacheFilesAreNamedAndReplaced) {
  test_support::HangGuard guard(120);  // an open that waits for a writer ends the test instead of hanging it
  test_support::TempDir scratch;
  const std::string dir = scratch.path;
  const std::string blocks = dir + "/blocks.bin", code = dir + "/code-linux-x86_64.bin";
  ASSERT_EQ(mkfifo(blocks.c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(code.c_str(), 0644), 0);
  testing::internal::CaptureStderr();
  const RunFigures first = run_with_cache(dir);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("recompiler: " + blocks + ": not a regular file, ignored\n"), std::string::npos) << err;
  EXPECT_NE(err.find("recompiler: " + code + ": not a regular file, ignored\n"), std::string::npos) << err;
  EXPECT_GT(first.asked, 0u);
  EXPECT_EQ(first.r6, 300u);
  EXPECT_TRUE(fs::is_regular_file(blocks));
  EXPECT_TRUE(fs::is_regular_file(code));
  EXPECT_GT(run_with_cache(dir).from_cache, 0u);
}
