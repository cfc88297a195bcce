// The tables the build assembles: surface codes and edge flags, table placement, cell lists,
// the AI line fit and the position switches, on small hand-made inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "graft/road.h"
#include "graft_fixture.h"

namespace {

using namespace graft_test;
using namespace m3::scud_graft;

QuadCorners quad(float x0, float z0, float x1, float z1, float x2, float z2, float x3, float z3) {
  return QuadCorners{{x0, x1, x2, x3}, {z0, z1, z2, z3}};
}
// An axis-aligned square, corners counter-clockwise from (x, z).
QuadCorners square(float x, float z, float s) { return quad(x, z, x + s, z, x + s, z + s, x, z + s); }

TEST(GraftTables, SurfaceCodesAndEdgeFlags) {
  // Road quads 0..8 have kinds 1, 2, 3, 4, 6, 7, 8, 0, 11 (codes 81 8A 95 95 95 95 88 95 95);
  // a plain-road quad (95) has boundary bits on the sides that no other kind of quad shares:
  // the road's two edges always, its ends where the neighbour is plain road too.
  auto im = damaged(scud_courses::Damage::PitPentagon);
  Graft g;
  std::string error;
  ASSERT_TRUE(build(im.daytona, im.scud, 1, g, error)) << error;
  auto rom = patched(im.daytona, g);
  const uint32_t quads = scud_courses::word_at(rom, 0xFF800040 + 4 * 8);
  auto code = [&](uint32_t q) { return rom[uint32_t(quads + 0x800000 + 64 * q + 0x3C)]; };
  auto flags = [&](uint32_t q) { return rom[uint32_t(quads + 0x800000 + 64 * q + 0x3D)]; };
  const uint8_t codes[] = {0x81, 0x8A, 0x95, 0x95, 0x95, 0x95, 0x88, 0x95, 0x95, 0x81, 0x8A};
  for (uint32_t q = 1; q < 11; q++) EXPECT_EQ(code(q), codes[q]) << q;
  // Side 0 leads back to quad q - 1, side 2 on to quad q + 1; sides 1 and 3 are the road's edges.
  EXPECT_EQ(flags(1), 0x04);                       // 8A: no boundary bits
  EXPECT_EQ(flags(2), 0x04 | 0x20 | 0x40 | 0x80);  // shares side 0 with 8A
  EXPECT_EQ(flags(3), 0x04 | 0x10 | 0x20 | 0x40 | 0x80);
  EXPECT_EQ(flags(5), 0x04 | 0x10 | 0x20 | 0x80);  // side 2 shared with 88
  EXPECT_EQ(flags(6), 0x04);
  EXPECT_EQ(flags(7), 0x04 | 0x20 | 0x40 | 0x80);  // side 0 shared with 88
  EXPECT_EQ(flags(8), 0x04 | 0x10 | 0x20 | 0x80);  // side 2 shared with 81
  // The pentagon's extra pit quad (kind 9, 8A) is a triangle.
  const uint32_t triangle = im.courses[1].quads - 4;
  EXPECT_EQ(code(triangle), 0x8A);
  EXPECT_EQ(flags(triangle), 0x05);
}

struct Placer {
  std::vector<FreeRange> ranges;
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x800000, 0);
  std::vector<Placement> placements;
  std::string error;
  PlaceContext ctx{&ranges, &rom, &placements, true, &error};
};

TEST(GraftTables, PlaceTableAlignsAndTakesTheShortestRange) {
  {
    Placer p;
    p.ranges = {{0xFF900000, 0x100}};
    EXPECT_EQ(place_table(p.ctx, std::vector<uint8_t>(1, 0xAA)), 0xFF900000u);
    EXPECT_EQ(place_table(p.ctx, std::vector<uint8_t>(17, 0xBB)), 0xFF900010u);
    EXPECT_EQ(p.ranges[0].start, 0xFF900030u);
    EXPECT_EQ(p.ranges[0].length, 0x100u - 48);
    EXPECT_EQ(p.rom[0x100000], 0xAA);
    EXPECT_EQ(p.rom[0x100010 + 16], 0xBB);
    EXPECT_EQ(p.rom[0x100010 + 17], 0);
    ASSERT_EQ(p.placements.size(), 2u);
    EXPECT_EQ(p.placements[1].size, 17u);
    // An empty table still gets an aligned place of size 0.
    EXPECT_EQ(place_table(p.ctx, {}), 0xFF900030u);
    EXPECT_EQ(p.placements.back().size, 0u);
  }
  {
    // 8 bytes below a boundary, 20 long: a 16-byte table needs 8 + 16.
    Placer p;
    p.ranges = {{0xFF900008, 20}, {0xFF910000, 64}, {0xFF920000, 32}, {0xFF930000, 32}};
    EXPECT_EQ(place_table(p.ctx, std::vector<uint8_t>(16, 1)), 0xFF920000u);  // shortest that fits, first of equals
    EXPECT_EQ(place_table(p.ctx, std::vector<uint8_t>(20, 2)), 0xFF930000u);
    EXPECT_EQ(place_table(p.ctx, std::vector<uint8_t>(4, 3)), 0xFF920010u);  // the 16 left of a 32
    EXPECT_EQ(place_table(p.ctx, std::vector<uint8_t>(4, 4)), 0xFF910000u);  // not the 20 at 8 below
    EXPECT_TRUE(p.ctx.ok);
  }
  {
    Placer p;
    p.ranges = {{0xFF900000, 64}};
    EXPECT_EQ(place_table(p.ctx, std::vector<uint8_t>(65)), 0u);
    EXPECT_EQ(place_table(p.ctx, std::vector<uint8_t>(100)), 0u);
    EXPECT_EQ(place_table(p.ctx, std::vector<uint8_t>(64)), 0xFF900000u);  // later placements still run
    EXPECT_FALSE(p.ctx.ok);
    EXPECT_EQ(p.error, "scud graft: no room for a table of 65 bytes");
  }
}

// The entries of one cell's list: {quad, side bytes, positions}.
struct Entry {
  uint16_t quad;
  uint8_t sides[4];
  uint8_t positions[4];
};
std::vector<Entry> entries(const std::vector<uint8_t>& index, const std::vector<uint8_t>& lists, uint32_t key) {
  uint32_t unit = uint32_t(index[2 * key]) << 8 | index[2 * key + 1];
  std::vector<Entry> out;
  if (!unit) return out;
  const uint8_t* p = lists.data() + 8 * unit;
  EXPECT_EQ(be32(p + 4), key);
  for (uint32_t i = 0; i < be32(p); i++) {
    const uint8_t* e = p + 8 + 8 * i;
    out.push_back({uint16_t(e[0] << 8 | e[1]),
                   {uint8_t(e[2] >> 4), uint8_t(e[2] & 15), uint8_t(e[3] >> 4), uint8_t(e[3] & 15)},
                   {e[4], e[5], e[6], e[7]}});
  }
  return out;
}

TEST(GraftTables, FillCellsAddsOverlapsOnly) {
  // Cell (64, 64) spans 0..16 in x and z.
  const uint32_t home = 64 + 128 * 64;
  std::vector<QuadCorners> quads = {
      square(2, 2, 4),        // 0: inside one cell
      square(14, 2, 4),       // 1: across the border into (65, 64)
      square(12, 20, 4),      // 2: in (64, 65), touching (65, 65) only along x = 16
      square(-4, -4, 4),      // 3: touches (64, 64) only at its corner
      square(-1100, 5, 200),  // 4: clamped into column 0 .. 5
  };
  quads.push_back(square(2, 2, 4));
  quads.back().x[2] = NAN;  // 5: not a number: no cells
  CellMap cells;
  cells[home] = {1};  // already listed: keeps its place
  fill_cells(cells, quads);
  EXPECT_EQ(cells[home], (std::vector<uint16_t>{1, 0}));
  EXPECT_EQ(cells[65 + 128 * 64], (std::vector<uint16_t>{1}));
  EXPECT_EQ(cells[64 + 128 * 65], (std::vector<uint16_t>{2}));
  EXPECT_EQ(cells.count(65 + 128 * 65), 0u);
  EXPECT_EQ(cells.count(63 + 128 * 63), 1u);  // quad 3's own cell
  for (const auto& [key, list] : cells) {
    for (uint16_t q : list) EXPECT_NE(q, 5);
    if (key != 63 + 128 * 63) {
      for (uint16_t q : list) EXPECT_NE(q, 3) << key;
    }
  }
  EXPECT_EQ(cells.count(0 + 128 * 64), 1u);
  EXPECT_EQ(cells.count(5 + 128 * 64), 1u);  // -900 is column 7.75 -> clipped area in 0..7
}

TEST(GraftTables, FillCellsTakesAnyCorners) {
  // Self-crossing, huge, tiny and infinite corners, as damaged data may hold.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> near(-40, 40), far(-3000, 3000);
  std::vector<QuadCorners> quads;
  for (int i = 0; i < 3000; i++) {
    QuadCorners q;
    for (int k = 0; k < 4; k++) {
      q.x[k] = i % 100 ? near(rng) : far(rng);
      q.z[k] = i % 100 ? near(rng) : far(rng);
    }
    if (i % 97 == 0) q.z[i % 4] = INFINITY;
    quads.push_back(q);
  }
  CellMap cells;
  fill_cells(cells, quads);
  EXPECT_FALSE(cells.empty());
  for (const auto& [key, list] : cells) {
    EXPECT_LT(key, 16384u);
    for (uint16_t q : list) EXPECT_TRUE(q < quads.size() && q % 97 != 0);
  }
}

TEST(GraftTables, CellListsLinkNeighboursBySharedReversedSides) {
  std::vector<QuadCorners> quads = {
      square(0, 0, 4),               // 0
      quad(4, 0, 8, 0, 8, 4, 4, 4),  // 1: side 3 (4,4)->(4,0) runs back along 0's side 1
      quad(4, 0, 8, 0, 8, 4, 4, 4),  // 2: the same again, at a later position
      quad(4, 4, 0, 4, 0, 8, 0, 8),  // 3: a triangle; side 0 runs along 0's side 2 the same way
      quad(0, 4, 4, 4, 4, 8, 0, 8),  // 4: side 0 runs back along 0's side 2 and 3's side 0
  };
  CellMap cells{{10, {0, 1, 2, 3, 4}}, {20, {}}};
  std::vector<uint8_t> index, lists;
  std::string error;
  ASSERT_TRUE(build_cell_lists(cells, quads, index, lists, error)) << error;
  ASSERT_EQ(index.size(), 32768u);
  EXPECT_EQ(be32(lists.data()), 0u);
  EXPECT_EQ(be32(lists.data() + 20), 7u);
  EXPECT_EQ(be32(lists.data() + 28), 4u);
  auto e = entries(index, lists, 10);
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(index[20], 0);
  EXPECT_EQ(index[21], 4);  // the first list sits at unit 4 (byte 32)
  // Quad 0: side 1 -> quad 1 (position 1, the lower of 1 and 2) side 3; side 2 -> quad 4
  // side 0 (quad 3 runs the same way, so it is no neighbour).
  EXPECT_EQ(e[0].sides[1], 3);
  EXPECT_EQ(e[0].positions[1], 1);
  EXPECT_EQ(e[0].sides[2], 0);
  EXPECT_EQ(e[0].positions[2], 4);
  EXPECT_EQ(e[0].sides[0], 15);
  EXPECT_EQ(e[0].positions[0], 255);
  EXPECT_EQ(e[1].sides[3], 1);
  EXPECT_EQ(e[1].positions[3], 0);
  // The triangle's degenerate side has none; quad 4 has two candidates and takes the first.
  EXPECT_EQ(e[3].sides[2], 15);
  EXPECT_EQ(e[3].positions[2], 255);
  EXPECT_EQ(e[3].sides[0], 0);
  EXPECT_EQ(e[3].positions[0], 4);
  EXPECT_EQ(e[4].sides[0], 2);
  EXPECT_EQ(e[4].positions[0], 0);
  // An empty list still has its header and index entry.
  auto empty = entries(index, lists, 20);
  EXPECT_TRUE(empty.empty());
  uint32_t unit = uint32_t(index[40]) << 8 | index[41];
  ASSERT_NE(unit, 0u);
  EXPECT_EQ(be32(lists.data() + 8 * unit), 0u);
  EXPECT_EQ(be32(lists.data() + 8 * unit + 4), 20u);
}

TEST(GraftTables, CellListLimits) {
  std::string error;
  std::vector<uint8_t> index, lists;
  // A neighbour at position 255 is recorded (as 255); one at 256 fails.
  for (size_t at : {255u, 256u}) {
    SCOPED_TRACE(at);
    std::vector<QuadCorners> quads(at + 1, square(100, 100, 1));
    quads[0] = square(0, 0, 4);
    quads[at] = quad(4, 0, 8, 0, 8, 4, 4, 4);
    CellMap cells{{1, {}}};
    for (size_t i = 0; i <= at; i++) cells[1].push_back(uint16_t(i));
    bool ok = build_cell_lists(cells, quads, index, lists, error);
    if (at == 255) {
      ASSERT_TRUE(ok) << error;
      EXPECT_EQ(entries(index, lists, 1)[0].positions[1], 255);
      EXPECT_EQ(entries(index, lists, 1)[0].sides[1], 3);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, "scud graft: a cell list over 255 quads");
    }
  }
  // Lists past halfword reach of the index.
  std::vector<QuadCorners> quads(4, square(0, 0, 1));
  CellMap cells;
  for (uint32_t key = 0; key < 16384; key++) cells[key] = {0, 1, 2, 3};
  EXPECT_FALSE(build_cell_lists(cells, quads, index, lists, error));
  EXPECT_EQ(error, "scud graft: lists too long for halfword indexes");
}

std::vector<uint8_t> line_of(const std::vector<std::array<double, 3>>& points) {
  std::vector<uint8_t> out;
  for (const auto& p : points) {
    put_be_float(out, float(p[0]));
    put_be_float(out, 0.0f);
    put_be_float(out, float(p[1]));
    put_be_float(out, float(p[2]));
    for (int i = 0; i < 12; i++) out.push_back(uint8_t(i));
  }
  return out;
}
float speed(const std::vector<uint8_t>& line, size_t i) { return get_be_float(line.data() + 28 * i + 12); }

TEST(GraftTables, FitAiLine) {
  // Points on a circle of radius 50: every point's limit is sqrt(lat * R).
  std::vector<std::array<double, 3>> circle;
  for (int i = 0; i < 12; i++) circle.push_back({50 * std::cos(i * M_PI / 6), 50 * std::sin(i * M_PI / 6), 400});
  auto line = line_of(circle);
  line.insert(line.begin(), 28, 0xEE);  // the line starts at byte 28
  fit_ai_line(line, 28, 12, 2.0, 0.0026);
  for (size_t i = 0; i < 12; i++) EXPECT_NEAR(speed(line, i + 1), std::sqrt(2.0 * 50), 1e-4);
  EXPECT_EQ(line[0], 0xEE);
  EXPECT_EQ(line[27], 0xEE);

  // A straight run out and back (collinear triples give no limit) with a slow point 1: the
  // ramp carries over the seam to the last points.
  std::vector<std::array<double, 3>> straight;
  for (int i = 0; i < 8; i++) straight.push_back({10.0 * i, 0, i == 1 ? 20.0 : 100.0});
  line = line_of(straight);
  const auto before = line;
  fit_ai_line(line, 0, 8, 1e6, 0.5);
  EXPECT_EQ(speed(line, 1), 20.0f);
  EXPECT_FLOAT_EQ(speed(line, 0), 25.0f);          // 10 units ahead of point 1
  EXPECT_FLOAT_EQ(speed(line, 7), 25.0f + 35.0f);  // 70 back to point 0 across the seam
  EXPECT_FLOAT_EQ(speed(line, 6), 60.0f + 5.0f);
  EXPECT_FLOAT_EQ(speed(line, 2), 85.0f);  // the whole closed line ramps down to it
  for (size_t i = 0; i < 8; i++)
    EXPECT_TRUE(std::equal(line.begin() + 28 * i, line.begin() + 28 * i + 12, before.begin() + 28 * i));

  // Four points are left as they are; five are fitted.
  for (uint32_t n : {4u, 5u}) {
    std::vector<std::array<double, 3>> few(circle.begin(), circle.begin() + n);
    few[1][2] = 1;
    line = line_of(few);
    fit_ai_line(line, 0, n, 1e6, 0.5);
    EXPECT_EQ(speed(line, 0) < 400.0f, n == 5) << n;
  }
}

TEST(GraftTables, PositionSwitchesWhereTheRoadCrossesItself) {
  // Two overlapping squares in cell 5 and a third only touching the first along x = 4.
  std::vector<QuadCorners> quads = {square(0, 0, 4), square(1, 1, 4), square(4, 0, 4), square(3.9999f, 0, 4)};
  std::vector<uint8_t> index(32768, 0);
  index[10] = 0x01;
  index[11] = 0x02;  // cell 5 at unit 0x102
  std::string error;
  struct Case {
    float heights[4];
    std::vector<uint16_t> list;
    bool expected;
    float threshold;
  };
  const Case cases[] = {
      {{20, 10, 0}, {0, 1}, true, 15},     {{10, 12.5f, 0}, {0, 1}, false, 0},  // within 3.0
      {{10, 0, 20}, {0, 2}, false, 0},                                          // only touching
      {{10, 0, 0, 20}, {0, 3}, false, 0},   // overlapping by less than 0.001 along the side axis
      {{20, 10, 30}, {2, 0, 1}, true, 15},  // the touching pair does not count
  };
  for (const Case& c : cases) {
    std::vector<PositionSwitch> out;
    CellMap cells{{5, c.list}};
    ASSERT_TRUE(position_switches(cells, quads, {c.heights, c.heights + 4}, 0xFFA00000, index, out, error));
    ASSERT_EQ(out.size(), c.expected ? 1u : 0u);
    if (!c.expected) continue;
    const PositionSwitch& s = out[0];
    EXPECT_EQ(s.threshold, c.threshold);
    EXPECT_EQ(s.x, -1024 + 5 * 16 + 8.0f);
    EXPECT_EQ(s.z, -1024 + 8.0f);
    EXPECT_EQ(s.rom_offset, 0x200000u + 8 * 0x102);
    // The two orders are one-cell list tables after their header.
    std::vector<uint16_t> low = c.list, high = c.list;
    std::stable_sort(low.begin(), low.end(), [&](uint16_t a, uint16_t b) { return c.heights[a] < c.heights[b]; });
    std::stable_sort(high.begin(), high.end(), [&](uint16_t a, uint16_t b) { return c.heights[a] > c.heights[b]; });
    for (auto [order, bytes] : {std::pair{low, s.low_first}, std::pair{high, s.high_first}}) {
      std::vector<uint8_t> i2, l2;
      ASSERT_TRUE(build_cell_lists(CellMap{{5, order}}, quads, i2, l2, error));
      EXPECT_EQ(bytes, std::vector<uint8_t>(l2.begin() + 32, l2.end()));
      EXPECT_EQ(bytes[8] << 8 | bytes[9], order[0]);
    }
  }
}

}  // namespace
