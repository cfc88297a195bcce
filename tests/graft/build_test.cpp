// The graft build on the made-up images: what the Graft of each course holds, and the
// failures that must leave it untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "graft_fixture.h"

namespace {

using namespace graft_test;
using m3::scud_graft::build;
using m3::scud_graft::BuildOptions;
using m3::scud_graft::Graft;
using scud_courses::Damage;
using scud_courses::float_at;
using scud_courses::word_at;

// A program address rather than an offset: adding 0x800000 wraps it in 32 bits to image offset
// 0x40, where the graft writes its record. Every course is built into this one slot, so the tests
// read the result here whichever course they asked for.
constexpr uint32_t kCourseRecord1 = 0xFF800040;

// Takes the image after the patches are applied. The words it returns are table addresses of the
// 0xFF80.... kind, so they need the 0x800000 wrap before they can index the image or be handed to
// patch_at.
std::array<uint32_t, 14> new_record(const std::vector<uint8_t>& rom) {
  std::array<uint32_t, 14> r;
  for (int k = 0; k < 14; k++) r[k] = word_at(rom, kCourseRecord1 + 4 * k);
  return r;
}

// Both positions are addresses, turned into image offsets by the 32-bit wrap: 0xFF800040 +
// 0x800000 gives 0x40. The cast has to surround the sum, or the carry could survive into the
// pointer arithmetic. Nothing is bounds checked, so the caller must keep at + n inside both
// images.
bool same_bytes(const std::vector<uint8_t>& a, uint32_t at_a, const std::vector<uint8_t>& b, uint32_t at_b, size_t n) {
  return std::memcmp(a.data() + uint32_t(at_a + 0x800000), b.data() + uint32_t(at_b + 0x800000), n) == 0;
}

TEST(GraftBuild, EveryCourseCopiesAndConvertsItsTables) {
  const auto& im = images();
  for (unsigned c = 0; c < 5; c++) {
    SCOPED_TRACE("course " + std::to_string(c));
    Graft g;
    std::string error;
    ASSERT_TRUE(build(im.daytona, im.scud, c, g, error)) << error;
    EXPECT_EQ(g.course, int(c));
    const auto rom = patched(im.daytona, g);
    const auto& k = im.courses[c];
    const auto& S = k.record;
    const auto R = new_record(rom);
    ASSERT_NE(patch_at(g.rom_patches, 0x40), nullptr);
    // Words 6 and 7 have to name the same placed table.
    EXPECT_EQ(R[6], R[7]);
    for (uint32_t w : R) EXPECT_EQ(w % 16, 0u);

    // Copied as they are.
    for (int t : {0, 2, 4, 9, 12}) EXPECT_TRUE(same_bytes(rom, R[t], im.scud, S[t], S[t + 1] - S[t])) << "table " << t;
    // Table 3 is compared over its first word only; the rest of it is not claimed to be a plain
    // copy.
    EXPECT_TRUE(same_bytes(rom, R[3], im.scud, S[3], 4));
    // The quads, but for their surface code and edge flags.
    for (uint32_t q = 0; q < k.quads; q++) {
      EXPECT_TRUE(same_bytes(rom, R[8] + 64 * q, im.scud, S[8] + 64 * q, 0x3C));
      EXPECT_TRUE(same_bytes(rom, R[8] + 64 * q + 0x3E, im.scud, S[8] + 64 * q + 0x3E, 2));
    }
    // Word 13's pointers move with the table.
    for (uint32_t w = 0; w < 16; w++) {
      // The first eight words point into the table itself, so they keep their distance from its
      // start: one that held S[13] + 0x20 must now hold R[13] + 0x20. The other eight are data and
      // must not be shifted.
      uint32_t was = word_at(im.scud, S[13] + 4 * w);
      EXPECT_EQ(word_at(rom, R[13] + 4 * w), w < 8 ? was - S[13] + R[13] : was) << "word " << w;
    }
    // The AI lines: header twice over, speeds scaled on course 1 only.
    const float scale = c == 1 ? 1.12f : 1.0f;
    for (uint32_t i = 0; i < 4; i++) {
      // The header holds an {address, count} pair of 8 bytes per line, and its second copy starts
      // after four pairs, at 32. A line's points are 28 bytes each, with the speed as a float at
      // 12.
      const uint32_t line = word_at(rom, R[1] + 8 * i), count = word_at(rom, R[1] + 8 * i + 4);
      EXPECT_EQ(word_at(rom, R[1] + 32 + 8 * i), line);
      EXPECT_EQ(count, k.line_counts[i]);
      const uint32_t from = word_at(im.scud, S[1] + 8 * i);
      for (uint32_t j = 0; j < count; j++) {
        EXPECT_TRUE(same_bytes(rom, line + 28 * j, im.scud, from + 28 * j, 12));
        float was = float_at(im.scud, from + 28 * j + 12);
        // Exact equality, so the order of rounding matters: the product is taken in double and
        // rounded to float once. Multiplying by 1.12f instead could differ in the last bit; the
        // looser check below would not notice.
        EXPECT_EQ(float_at(rom, line + 28 * j + 12), c == 1 ? float(double(was) * 1.12) : was);
        EXPECT_NEAR(float_at(rom, line + 28 * j + 12), was * scale, 1e-3);
      }
    }
    // View tables: the pair table {w0, ((w0 + 7 - w1) >> 3) + w1 * N} and the N words.
    const auto* pointers = patch_at(g.rom_patches, 0x6DA1A4);
    ASSERT_NE(pointers, nullptr);
    // The same two addresses go out twice, as a ROM patch and as ram_pointers, and the copies must
    // agree byte for byte.
    EXPECT_TRUE(std::equal(g.ram_pointers.begin(), g.ram_pointers.end(), pointers->bytes.begin()));
    const uint32_t pairs = be32(pointers->bytes.data()), words = be32(pointers->bytes.data() + 4);
    // The list's first word is its own length, and the length counts that word too, which is why
    // the loop further down compares from j = 0.
    const uint32_t n = k.view_list[0];
    for (int v = 0; v < 4; v++) {
      auto [w0, w1] = k.view_pairs[v];
      EXPECT_EQ(g.view_words[v], w1);
      EXPECT_EQ(word_at(rom, pairs + 8 * v), w0);
      // With w0 = 20, w1 = 3 and n = 10 the second word is ((20 + 7 - 3) >> 3) + 3 * 10 = 3 + 30 =
      // 33.
      EXPECT_EQ(word_at(rom, pairs + 8 * v + 4), ((w0 + 7 - w1) >> 3) + w1 * n);
    }
    for (uint32_t j = 0; j < n; j++) EXPECT_EQ(word_at(rom, words + 4 * j), k.view_list[j]);
    // The course's box: scale 3000 / diagonal, centre.
    float x0 = INFINITY, x1 = -INFINITY, z0 = INFINITY, z1 = -INFINITY;
    for (const auto& q : k.corners)
      for (int e = 0; e < 4; e++) {
        // A quad's corners are stored as four x values followed by the four z values, so corner e
        // is q[e] and q[4 + e].
        x0 = std::min(x0, q[e]), x1 = std::max(x1, q[e]);
        z0 = std::min(z0, q[4 + e]), z1 = std::max(z1, q[4 + e]);
      }
    std::vector<uint8_t> extent(g.course_extent.begin(), g.course_extent.end());
    // float_at takes an address, so the extent is treated as a tiny image of its own whose first
    // byte is at 0xFF800000; fl(i) is its i-th float.
    auto fl = [&](int i) { return scud_courses::float_at(extent, 0xFF800000 + 4 * i); };
    // A box of 300 by 400 has a diagonal of 500 and so a scale of 6.
    EXPECT_FLOAT_EQ(fl(0), float(3000 / std::hypot(double(x1) - x0, double(z1) - z0)));
    EXPECT_FLOAT_EQ(fl(1), (x0 + x1) / 2);
    EXPECT_EQ(fl(2), 0.0f);
    EXPECT_FLOAT_EQ(fl(3), (z0 + z1) / 2);
    // Every placed table is one patch, inside the free space (no patch reaches the records
    // of the other courses).
    for (const auto& p : g.rom_patches) EXPECT_TRUE(p.address == 0x40 || p.address >= 0x100) << p.address;
    EXPECT_EQ(g.has_pit_data, 1);
    EXPECT_FALSE(g.switches.empty());
    // Course 1's first seven tables merged into one free range, the shortest that holds the
    // quads (each table alone is too small, the fixed ranges are longer).
    const uint32_t run = im.daytona_records[1][0];
    EXPECT_GE(R[8], run);
    EXPECT_LE(R[8] + 64 * k.quads, run + 7 * scud_courses::Options().daytona_table_bytes);
  }
}

TEST(GraftBuild, TablesOverTheCapAreCut) {
  // Over 0x40000 bytes to the next table: table 0 keeps 0x8000 bytes, table 12 word 13's
  // table length less 0x20.
  auto im = damaged(Damage::OversizedTables);
  const auto& S = im.courses[1].record;
  Graft g;
  std::string error;
  ASSERT_TRUE(build(im.daytona, im.scud, 1, g, error)) << error;
  const auto rom = patched(im.daytona, g);
  const auto R = new_record(rom);
  for (auto [t, length] : {std::pair{0, 0x8000u}, std::pair{12, 64u - 0x20}}) {
    // patch_at looks for a patch that starts at this image offset, so each cut table must have a
    // patch to itself; the size check then sees the cut length and not that of a merged block.
    const auto* p = patch_at(g.rom_patches, R[t] + 0x800000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->bytes.size(), length) << "table " << t;
    EXPECT_TRUE(same_bytes(rom, R[t], im.scud, S[t], length));
  }
}

// Uses course 0, whose speeds are otherwise copied unchanged. On course 1 the factor 1.12 could
// lift a speed that the limit leaves alone above its source value, and the comparison with the
// source would no longer hold.
TEST(GraftBuild, LateralLimitLowersTheLinesSpeeds) {
  // Read once per process: this case runs in its own.
  setenv("M3_AI_LAT", "2.0", 1);
  const auto& im = images();
  Graft g;
  std::string error;
  ASSERT_TRUE(build(im.daytona, im.scud, 0, g, error)) << error;
  const auto rom = patched(im.daytona, g);
  const uint32_t header = word_at(rom, kCourseRecord1 + 4);
  int lowered = 0;
  for (uint32_t i = 0; i < 4; i++) {
    const uint32_t line = word_at(rom, header + 8 * i), from = word_at(im.scud, im.courses[0].record[1] + 8 * i);
    for (uint32_t j = 0; j < im.courses[0].line_counts[i]; j++) {
      float now = float_at(rom, line + 28 * j + 12), was = float_at(im.scud, from + 28 * j + 12);
      EXPECT_LE(now, was);
      lowered += now < was;
    }
  }
  // The eight's tight ends (radius about 67) allow sqrt(2 * 67), well under the lines' 120 or more.
  EXPECT_GT(lowered, 100);
}

TEST(GraftBuild, CountTablesRescaleOnlyAboveDaytonasCount) {
  const auto& im = images();
  const auto& S = im.courses[1].record;
  const uint32_t dc = im.daytona_count, sc = im.courses[1].scud_count;
  // The rescaling happens only when Scud's count is the larger, so without this the checks below
  // would test the wrong branch.
  ASSERT_LT(dc, sc);
  Graft g;
  std::string error;
  ASSERT_TRUE(build(im.daytona, im.scud, 1, g, error)) << error;
  auto rom = patched(im.daytona, g);
  auto R = new_record(rom);
  EXPECT_EQ(word_at(rom, R[10]), dc);
  // The table is a count word followed by halfwords. word_at reads four bytes from each halfword's
  // address and the shift keeps the upper two, so the two bytes read past the last entry are
  // dropped.
  for (uint32_t i = 4; i < S[11] - S[10]; i += 2) {
    uint32_t v = word_at(im.scud, S[10] + i) >> 16;
    uint32_t now = word_at(rom, R[10] + i) >> 16;
    // Multiplied first, then divided rounding down: with counts of 40 and 64, entry 10 becomes 10
    // * 40 / 64 = 6. 0xFFFF is a marker and not a number to scale, so it has to come through
    // unchanged.
    EXPECT_EQ(now, v == 0xFFFF ? 0xFFFFu : v * dc / sc) << "halfword at " << i;
  }
  // Bitmap rows: column c of Scud's count lands on column c * Dc / Sc.
  const uint32_t old_words = sc / 32 + 1, new_words = dc / 32 + 1, rows = (S[12] - S[11]) / (old_words * 4);
  ASSERT_EQ(rows, 3u);
  for (uint32_t row = 0; row < rows; row++) {
    // Several old columns can share a new one, so their bits are ORed together. With counts of 64
    // and 40, columns 32 and 33 both land on column 20, which is set if either was.
    std::vector<uint32_t> want(new_words, 0);
    for (uint32_t col = 0; col < sc; col++)
      if (word_at(im.scud, S[11] + 4 * (row * old_words + col / 32)) >> (col % 32) & 1)
        want[col * dc / sc / 32] |= 1u << (col * dc / sc % 32);
    for (uint32_t w = 0; w < new_words; w++) EXPECT_EQ(word_at(rom, R[11] + 4 * (row * new_words + w)), want[w]);
  }

  // keep_counts, and a Scud count not above Daytona's, copy both tables as they are.
  std::vector<uint8_t> low = im.scud;
  // Words are big-endian, so bytes 2 and 3 are the low half of the count. Writing one byte is
  // enough only while Daytona's count is below 256.
  low[uint32_t(S[10] + 0x800000) + 3] = uint8_t(dc);
  low[uint32_t(S[10] + 0x800000) + 2] = 0;
  for (int way = 0; way < 2; way++) {
    SCOPED_TRACE(way ? "Sc = Dc" : "keep_counts");
    BuildOptions o;
    // The first pass keeps the larger Scud count and relies on the option alone; the second leaves
    // the option off and relies on the counts being equal, the boundary of the comparison.
    o.keep_counts = way ? 0 : 1;
    const auto& scud = way ? low : im.scud;
    ASSERT_TRUE(build(im.daytona, scud, 1, g, error, o)) << error;
    rom = patched(im.daytona, g);
    R = new_record(rom);
    EXPECT_TRUE(same_bytes(rom, R[10], scud, S[10], S[11] - S[10]));
    EXPECT_TRUE(same_bytes(rom, R[11], scud, S[11], S[12] - S[11]));
  }
}

TEST(GraftBuild, PitPatchesFallbackAndSkip) {
  const auto& im = images();
  std::string error;
  Graft with;
  ASSERT_TRUE(build(im.daytona, im.scud, 1, with, error)) << error;
  ASSERT_EQ(with.has_pit_data, 1);
  // These are RAM addresses in the order the build must emit them. Each word is also patched in
  // the ROM 0x600000 higher, so 0xC063C pairs with 0x6C063C, and both copies must carry the same
  // bytes.
  const uint32_t pit_words[] = {0xC063C, 0xE1888, 0xE18B8, 0xE18CC, 0xE1898, 0xE18A8, 0xE18E0, 0xE18F0, 0xE1912};
  ASSERT_EQ(with.ram_patches.size(), 9u);
  for (size_t i = 0; i < 9; i++) {
    EXPECT_EQ(with.ram_patches[i].address, pit_words[i]);
    const auto* rom = patch_at(with.rom_patches, pit_words[i] + 0x600000);
    ASSERT_NE(rom, nullptr);
    EXPECT_EQ(rom->bytes, with.ram_patches[i].bytes);
  }
  EXPECT_EQ(with.ram_patches[8].bytes, (std::vector<uint8_t>{0xFF, 0xFF}));  // side -1
  EXPECT_EQ(with.ram_patches[2].bytes, with.ram_patches[3].bytes);
  EXPECT_EQ(with.ram_patches[4].bytes, with.ram_patches[5].bytes);
  EXPECT_EQ(be32(with.ram_patches[4].bytes.data()), with.box_path_addresses[0]);
  EXPECT_FALSE(with.exit_points.empty());
  EXPECT_EQ(with.lane_flags.size(), im.courses[1].quads);
  // The box-side address tables: group 0's third list is its first again, so one address.
  auto rom = patched(im.daytona, with);
  // Patch 6 holds the address of group 0's table of list addresses. Equal lists must be placed
  // once and shared, while the differing second list keeps its own address.
  const uint32_t g0 = be32(with.ram_patches[6].bytes.data());
  EXPECT_EQ(word_at(rom, g0 + 8), word_at(rom, g0));
  EXPECT_NE(word_at(rom, g0 + 4), word_at(rom, g0));

  Graft skipped;
  BuildOptions skip;
  // Skipping differs from the fallback tested below: it leaves the word at 0xC063C alone in RAM
  // and ROM, where the fallback still patches it.
  skip.skip_pit_data = 1;
  ASSERT_TRUE(build(im.daytona, im.scud, 1, skipped, error, skip)) << error;
  EXPECT_EQ(skipped.has_pit_data, 0);
  EXPECT_TRUE(skipped.ram_patches.empty());
  EXPECT_TRUE(skipped.exit_points.empty());
  EXPECT_EQ(patch_at(skipped.rom_patches, 0x6C063C), nullptr);
  EXPECT_EQ(skipped.box_path_addresses, (std::array<uint32_t, 8>{}));

  auto broken = damaged(Damage::PitDirection2);
  Graft fallback;
  // Pit data that cannot be used does not fail the build. The course is still grafted,
  // has_pit_data is 0, and a single fixed word is written to RAM and ROM in place of the nine
  // patches.
  ASSERT_TRUE(build(broken.daytona, broken.scud, 1, fallback, error)) << error;
  EXPECT_EQ(fallback.has_pit_data, 0);
  ASSERT_EQ(fallback.ram_patches.size(), 1u);
  EXPECT_EQ(fallback.ram_patches[0].address, 0xC063Cu);
  EXPECT_EQ(be32(fallback.ram_patches[0].bytes.data()), 0xC0638C06u);
  ASSERT_NE(patch_at(fallback.rom_patches, 0x6C063C), nullptr);
}

// Patches and switches are compared by position, so their order must repeat as well as their
// contents. The sizes are asserted first because the loops index both builds by a's length.
TEST(GraftBuild, TwoBuildsAreIdentical) {
  const auto& im = images();
  Graft a, b;
  std::string error;
  ASSERT_TRUE(build(im.daytona, im.scud, 4, a, error)) << error;
  ASSERT_TRUE(build(im.daytona, im.scud, 4, b, error)) << error;
  ASSERT_EQ(a.rom_patches.size(), b.rom_patches.size());
  for (size_t i = 0; i < a.rom_patches.size(); i++) {
    EXPECT_EQ(a.rom_patches[i].address, b.rom_patches[i].address);
    EXPECT_EQ(a.rom_patches[i].bytes, b.rom_patches[i].bytes);
  }
  ASSERT_EQ(a.switches.size(), b.switches.size());
  for (size_t i = 0; i < a.switches.size(); i++) {
    EXPECT_EQ(a.switches[i].rom_offset, b.switches[i].rom_offset);
    EXPECT_EQ(a.switches[i].low_first, b.switches[i].low_first);
    EXPECT_EQ(a.switches[i].high_first, b.switches[i].high_first);
  }
  EXPECT_EQ(a.course_extent, b.course_extent);
  EXPECT_EQ(a.ram_pointers, b.ram_pointers);
  EXPECT_EQ(a.lane_flags, b.lane_flags);
  EXPECT_EQ(a.box_path_addresses, b.box_path_addresses);
}

struct FailureCase {
  const char* name;
  Damage damage;
  // Compared in full with the error text, so rewording a message in the build means changing it
  // here too.
  const char* message;
};

TEST(GraftBuild, FailuresLeaveTheGraftUntouched) {
  const char* outside = "scud graft: a table lies outside the program ROM";
  const FailureCase cases[] = {
      {"record word outside", Damage::RecordWordOutside, outside},
      {"word 9 below word 8", Damage::QuadsReversed, outside},
      {"AI line past the lines", Damage::LineOverrun, "scud graft: an AI line runs past the four lines' table"},
      {"word 13 table under 32 bytes", Damage::ShortSelfTable,
       "scud graft: a self-pointing table is shorter than its eight pointers"},
      {"no known table above", Damage::NoTableAbove, outside},
      {"quad past n", Damage::QuadPastCount, "scud graft: a cell list names a quad past the course's"},
      {"65537 quads", Damage::TooManyQuads, "scud graft: more road quads than the cell lists can name"},
      {"cell list count outside", Damage::CellCountOutside, outside},
      {"view word count outside", Damage::ViewCountOutside, outside},
      {"Daytona's count outside", Damage::DaytonaCountOutside, outside},
  };
  Graft sentinel;
  // A successful build stores the course it was given, and only 0 to 4 are accepted, so a 7 that
  // is still there shows that nothing was written over it.
  sentinel.course = 7;
  sentinel.rom_patches.push_back({0x1234, {1, 2, 3}});
  auto untouched = [](const Graft& g) {
    return g.course == 7 && g.rom_patches.size() == 1 && g.rom_patches[0].address == 0x1234 && g.switches.empty();
  };
  for (const FailureCase& f : cases) {
    SCOPED_TRACE(f.name);
    auto im = damaged(f.damage);
    // A fresh copy for each case, so that one failure's leftovers cannot hide or cause another's.
    Graft g = sentinel;
    std::string error;
    EXPECT_FALSE(build(im.daytona, im.scud, 1, g, error));
    EXPECT_EQ(error, f.message);
    EXPECT_TRUE(untouched(g));
  }
  const auto& im = images();
  {
    SCOPED_TRACE("7 MB image");
    // The short image is passed once as Daytona's ROM and once as Scud's, since both sizes must be
    // checked. The same g goes through both calls, so the one check at the end covers both.
    std::vector<uint8_t> small(im.daytona.begin(), im.daytona.begin() + 0x700000);
    Graft g = sentinel;
    std::string error;
    EXPECT_FALSE(build(small, im.scud, 1, g, error));
    EXPECT_EQ(error, "scud graft: a program ROM is not 8 MB");
    EXPECT_FALSE(build(im.daytona, small, 1, g, error));
    EXPECT_TRUE(untouched(g));
  }
  {
    SCOPED_TRACE("course 5");
    Graft g = sentinel;
    std::string error;
    EXPECT_FALSE(build(im.daytona, im.scud, 5, g, error));
    EXPECT_EQ(error, "scud graft: no such course");
    EXPECT_TRUE(untouched(g));
  }
  {
    SCOPED_TRACE("no room");
    scud_courses::Options o;
    // At 64 bytes a quad, 8000 quads need 512000 bytes, while seven freed tables of 0x100 bytes
    // give back only 1792.
    o.road_quads[1] = 8000;
    o.daytona_table_bytes = 0x100;
    auto big = make(o);
    Graft g = sentinel;
    std::string error;
    EXPECT_FALSE(build(big.daytona, big.scud, 1, g, error));
    // The quads are the first table that finds no range; later failures are not reported.
    EXPECT_EQ(error, "scud graft: no room for a table of " + std::to_string(big.courses[1].quads * 64) + " bytes");
    EXPECT_TRUE(untouched(g));
  }
}

TEST(GraftBuild, DamageThatStillBuilds) {
  std::string error;
  {
    SCOPED_TRACE("a Daytona record word outside the image frees nothing");
    auto im = damaged(Damage::DaytonaWordOutside);
    Graft g;
    ASSERT_TRUE(build(im.daytona, im.scud, 1, g, error)) << error;
    for (const auto& p : g.rom_patches) EXPECT_LE(p.address + p.bytes.size(), 0x800000u);
  }
  {
    SCOPED_TRACE("a corner that is not a number");
    auto im = damaged(Damage::NanCorner);
    Graft g, clean;
    ASSERT_TRUE(build(im.daytona, im.scud, 1, g, error)) << error;
    ASSERT_TRUE(build(images().daytona, images().scud, 1, clean, error)) << error;
    // The damaged corner must be left out of the box instead of spreading into its limits, and the
    // remaining corners must still give the same extent as the undamaged image.
    EXPECT_EQ(g.course_extent, clean.course_extent);
    // Quad 5 is in no cell list (Scud's own lists name only even quads).
    auto rom = patched(im.daytona, g);
    const uint32_t lists = word_at(rom, kCourseRecord1 + 4 * 6), index = word_at(rom, kCourseRecord1 + 4 * 5);
    for (uint32_t key = 0; key < 16384; key++) {
      // Each key has a halfword in the index, giving its list's place in units of 8 bytes; 0 means
      // the cell has no list.
      uint32_t unit = word_at(rom, index + 2 * key) >> 16;
      if (!unit) continue;
      // A list is an 8-byte head that begins with the count, then 8-byte entries with the quad
      // number in the upper halfword. Unit 3 puts the list at lists + 24 and its entry 1 at lists
      // + 40.
      uint32_t at = lists + 8 * unit, count = word_at(rom, at);
      for (uint32_t e = 0; e < count; e++) EXPECT_NE(word_at(rom, at + 8 + 8 * e) >> 16, 5u) << "cell " << key;
    }
  }
}

}  // namespace
