/*
 * Builds two 8 MB program images in memory, together with a plain record of what they hold for
 * tests to compare against. make first has build_course turn each Scud course into byte tables,
 * then sums their sizes so the tables can be packed to end at kScudTop, and then has the put_
 * functions fill in addresses and write. Writes go through Image::put, which logs offset and
 * length and sets a shared error string that make tests once both images are laid out.
 * check_written finally compares the logs with ranges that must stay empty.
 */
#include "scud_courses.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>

namespace scud_courses {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The program ROM takes CPU addresses 0xFF800000 to 0xFFFFFFFF, so offset 0 of an image answers to
// 0xFF800000.
constexpr uint32_t kImageBytes = 0x800000;

uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Big-endian byte buffer. Shifting the high byte out first makes the result independent of the
// host's byte order, and word_at reads it back the same way.
struct Bytes {
  std::vector<uint8_t> v;
  void w8(uint8_t b) { v.push_back(b); }
  void w16(uint16_t h) {
    v.push_back(uint8_t(h >> 8));
    v.push_back(uint8_t(h));
  }
  void w32(uint32_t w) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(w >> s));
  }
  void f32(float f) { w32(bits(f)); }
  void pad16() {
    while (v.size() % 16) v.push_back(0);
  }
};

// Holds pointers to the caller's write log and error string, so both must outlive it.
struct Image {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kImageBytes, 0);
  std::vector<std::array<uint32_t, 2>>* written;
  std::string* error;
  void put(uint32_t cpu, const std::vector<uint8_t>& b) {
    // The sum wraps at 32 bits: 0xFFA00000 becomes offset 0x200000, while 0x00100000, below the
    // ROM, becomes 0x900000 and fails the next test. The 64-bit type keeps off + size from
    // wrapping.
    uint64_t off = uint32_t(cpu + 0x800000u);
    if (off + b.size() > kImageBytes) {
      // The earliest message is kept and the write is dropped, so the caller has to look at the
      // error string afterwards.
      if (error->empty()) *error = "scud courses: a table runs past the image";
      return;
    }
    std::memcpy(bytes.data() + off, b.data(), b.size());
    written->push_back({uint32_t(off), uint32_t(b.size())});
  }
  void put32(uint32_t cpu, uint32_t w) {
    Bytes b;
    b.w32(w);
    put(cpu, b.v);
  }
};

// Scud's RAM address 0 lands at offset 0x710000 and Daytona's at 0x600000. The lowest Scud address
// used here, 0x30000, gives offset 0x740000, beyond the synthetic program's end at 0x720000.
constexpr uint32_t scud_ram(uint32_t a) { return a + 0xFFF10000u; }
constexpr uint32_t daytona_ram(uint32_t a) { return a + 0xFFE00000u; }

struct Geometry {
  double a, b, cx, cz;
};

Geometry geometry(unsigned c, uint32_t road_quads) {
  // Course 4 runs through the bowling lane: its leftmost point is x -132 at z 144.8.
  if (c == 4) return {300, 400, 168, -138};
  if (road_quads > 2000) return {880, 900, 0, 0};
  // The z extent grows with the course number, 400 for course 0 and 460 for course 3, so these
  // courses differ in shape.
  return {300, 400 + 20.0 * c, 0, 0};
}

// Both sines are zero at t = 0 and t = pi, so the curve crosses itself at (cx, cz).
Point centre(const Geometry& g, double t) { return {g.cx + g.a * std::sin(2 * t), g.cz + g.b * std::sin(t)}; }
// The derivative of centre, scaled to length 1 and turned a quarter. The length cannot be zero:
// where cos t is 0, cos 2t is -1.
Point left_normal(const Geometry& g, double t) {
  double tx = 2 * g.a * std::cos(2 * t), tz = g.b * std::cos(t), l = std::hypot(tx, tz);
  return {-tz / l, tx / l};
}
// The bridge: flat at 10 around t = pi (the second pass over the crossing), ramps either side.
float height_at(double t) {
  double d = std::fabs(t - kPi);
  if (d < 0.12) return kBridgeHeight;
  // The ramp falls linearly from 10 at d = 0.12 to 0 at d = 0.24; at d = 0.18 it gives 10 * 0.06 /
  // 0.12 = 5.
  if (d < 0.24) return float(kBridgeHeight * (0.24 - d) / 0.12);
  return 0.0f;
}

using Quad = std::array<Point, 4>;

std::array<float, 8> as_corners(const Quad& q) {
  std::array<float, 8> c;
  for (int k = 0; k < 4; k++) {
    c[k] = float(q[k].x);
    c[4 + k] = float(q[k].z);
  }
  return c;
}

// A rectangle strip from x0 down to x1 in steps, between z0 and z1.
void strip(std::vector<Quad>& out, double x0, double x1, double step, double z0, double z1) {
  // The small margin stops rounding from adding a quad at x1. If step does not divide the span,
  // the last quad reaches past x1.
  for (double x = x0; x > x1 + 1e-9; x -= step)
    out.push_back({Point{x, z0}, Point{x, z1}, Point{x - step, z1}, Point{x - step, z0}});
}

// The tables stay apart from the image until their sizes are known, because their addresses follow
// from the total.
struct Layout {
  Course course;
  std::array<Bytes, 14> tables;
};

void build_course(unsigned c, const Options& o, Layout& l) {
  Course& k = l.course;
  // Damage touches a single course, and the other four are built whole.
  const Damage damage = o.damaged_course == c ? o.damage : Damage::None;
  const uint32_t m = o.road_quads[c], points = o.ai_points[c];
  const Geometry g = geometry(c, m);
  k.a = g.a, k.b = g.b, k.cx = g.cx, k.cz = g.cz;
  k.road_quads = m;
  // z peaks at t = pi / 2, where x is back at cx and the road heads towards -x. The left normal
  // points to -z there, so the outer edge is the right one, at top + 10.
  k.top_z = g.cz + g.b;
  const double top = k.top_z, cx = g.cx;

  // The road: quad i runs from centre point i to i + 1, corners left i, right i, right i + 1,
  // left i + 1, so neighbours share their sides reversed.
  std::vector<Point> left(m), right(m);
  for (uint32_t i = 0; i < m; i++) {
    double t = 2 * kPi * i / m;
    Point p = centre(g, t), n = left_normal(g, t);
    // Rounding to float here makes the kept corners equal the written ones, as the cast in
    // as_corners then loses nothing.
    left[i] = {double(float(p.x + n.x * kRoadHalfWidth)), double(float(p.z + n.z * kRoadHalfWidth))};
    right[i] = {double(float(p.x - n.x * kRoadHalfWidth)), double(float(p.z - n.z * kRoadHalfWidth))};
  }
  // The cycle leaves out 5, 9 and 10: 5 marks a short stretch around t = 1.5 pi, and 9 and 10
  // belong to the pit.
  static const uint8_t kCycle[9] = {1, 2, 3, 4, 6, 7, 8, 0, 11};
  std::vector<Quad> quads;
  for (uint32_t i = 0; i < m; i++) {
    // The last quad joins back to point 0 and closes the loop.
    uint32_t j = (i + 1) % m;
    quads.push_back({left[i], right[i], right[j], left[j]});
    double t = 2 * kPi * (i + 0.5) / m;
    k.heights.push_back(height_at(t));
    // With 384 quads a step is about 0.0164, so quads 285 to 290 get kind 5.
    k.kinds.push_back(std::fabs(t - 1.5 * kPi) < 0.05 ? 5 : kCycle[i % 9]);
  }
  // The pit: a lane (kind 10) along the road's outer edge at the top, the pit area (9)
  // beyond it and a row of boxes (1) beyond that.
  auto add = [&](std::vector<Quad> q, uint8_t kind) {
    // Quads, heights and kinds are parallel lists; each quad needs one entry in all three, since
    // the tables are written by quad number.
    for (const Quad& x : q) {
      quads.push_back(x);
      k.heights.push_back(0);
      k.kinds.push_back(kind);
    }
  };
  std::vector<Quad> q;
  // 18 quads. The lane starts 6 units inside the road's outer edge at x = cx, so the two overlap
  // there.
  strip(q, cx + 130, cx - 50, 10, top + 4, top + 16);
  add(q, 10);
  q.clear();
  // Equal z bounds flatten the three quads to a line without changing the quad count.
  if (damage == Damage::PitCollinear) strip(q, cx + 110, cx + 20, 30, top + 16, top + 16);
  else strip(q, cx + 110, cx + 20, 30, top + 16, top + 30);
  // The area is a rectangle whose lower side is at top + 16; the point at top + 12 becomes a fifth
  // hull corner. The last point is repeated because a quad needs four.
  if (damage == Damage::PitPentagon)
    q.push_back(
        {Point{cx + 60, top + 16}, Point{cx + 65, top + 12}, Point{cx + 70, top + 16}, Point{cx + 70, top + 16}});
  add(q, 9);
  q.clear();
  strip(q, cx + 110, cx + 20, 30, top + 30, top + 38);
  add(q, 1);
  // Taken after the pit is added: 18 + 3 + 3 more than the road, so 408 for a road of 384, and one
  // more with PitPentagon.
  const uint32_t n = uint32_t(quads.size());
  k.quads = n;
  for (const Quad& x : quads) k.corners.push_back(as_corners(x));
  // Quad 5 is odd, so the cell lists, which average the corners of even quads, do not meet the
  // NaN.
  if (damage == Damage::NanCorner) k.corners[5][1] = std::numeric_limits<float>::quiet_NaN();

  for (int b = 0; b < 8; b++) k.boxes[b] = {cx + 100 - 10.0 * b, top + 34};
  // put_pit_lists uses this x for each point of list 3, which is how the NaN reaches the image.
  if (damage == Damage::PitNanBox) k.boxes[3].x = std::numeric_limits<double>::quiet_NaN();
  k.entries = {{cx + 170, top + 10}, {cx + 150, top + 10}};
  k.x_limit = float(cx - 30);

  // Tables 0, 2, 4 and 12: recognisable bytes.
  size_t data_sizes[14] = {0x40, 0, 0x30, 0, 0x50, 0, 0, 0, 0, 0, 0, 0, 0x60, 0};
  // make pads these to 0x40010 bytes before placing them.
  if (damage == Damage::OversizedTables) data_sizes[0] = data_sizes[12] = 0x40001;
  for (int t : {0, 2, 4, 12})
    for (size_t i = 0; i < data_sizes[t]; i++) l.tables[t].w8(uint8_t(c * 37 + t * 11 + i * 7));
  // 1: the AI line header, then the four lines, equally spaced.
  for (int line = 0; line < 4; line++) {
    l.tables[1].w32(0);  // addresses filled in once placed
    uint32_t count = points;
    // Both count switches change the header and line_counts but not the points written, so the
    // table keeps its size and the later lines stay in place.
    if (line == 0 && damage == Damage::PitEmptyLine) count = 0;
    if (line == 3 && damage == Damage::LineOverrun) count = points + 1;
    l.tables[1].w32(count);
    k.line_counts[line] = count;
  }
  static const double kOffsets[4] = {0, 3, -3, 6};
  for (int line = 0; line < 4; line++) {
    for (uint32_t j = 0; j < points; j++) {
      double t = 2 * kPi * j / points;
      Point p = centre(g, t), nn = left_normal(g, t);
      Point at{double(float(p.x + nn.x * kOffsets[line])), double(float(p.z + nn.z * kOffsets[line]))};
      k.lines[line].push_back(at);
      // Four floats and 12 filler bytes make 28 bytes a point, the stride put_course_tables uses
      // to find each line. Change both together.
      Bytes& b = l.tables[1];
      b.f32(float(at.x));
      b.f32(height_at(t));
      b.f32(float(at.z));
      b.f32(float(140 + 20 * std::sin(3 * t)));
      for (int e = 0; e < 12; e++) b.w8(uint8_t(0xA0 + line * 16 + e + j));
    }
  }
  // 3: one word.
  l.tables[3].w32(0x33000000u + c);
  // 6: kinds.
  for (uint8_t kind : k.kinds) l.tables[6].w8(kind);
  // 8: the quads; 9 right after them.
  for (uint32_t i = 0; i < n; i++) {
    // A record is 32 bytes of corners, 20 filler, 4 of height and 8 more, 64 in all. The quad
    // count can be had from word 9 minus word 8 only while this size holds.
    Bytes& b = l.tables[8];
    for (int e = 0; e < 4; e++) {
      b.f32(k.corners[i][e]);
      b.f32(k.corners[i][4 + e]);
    }
    for (int e = 0; e < 20; e++) b.w8(uint8_t(0x40 + e + i));
    b.f32(k.heights[i]);
    for (int e = 0; e < 4; e++) b.w8(uint8_t(0x90 + e));
    b.w8(0xEE);
    b.w8(0xDD);
    // The quad number goes low byte first, unlike the words around it: 300 is stored as 0x2C,
    // 0x01.
    b.w8(uint8_t(i));
    b.w8(uint8_t(i >> 8));
    for (int e = 0; e < 48; e++) l.tables[9].w8(uint8_t(0x60 ^ e ^ i));
  }
  // 10: Sc and halfwords; 11: bitmap rows of Sc / 32 + 1 words.
  k.scud_count = 100;
  l.tables[10].w32(k.scud_count);
  // 99, 100 and 1000 fall just below, on and far beyond the count of 100.
  for (uint16_t h : {0, 5, 50, 99, 0xFFFF, 100, 1000, 0xFFFF, 7, 33, 66, 88}) l.tables[10].w16(h);
  // A count of 100 gives 100 / 32 + 1 = 4 words a row, the last of which has just 4 entries left
  // to cover, hence the small mask.
  for (int row = 0; row < 3; row++)
    for (int w = 0; w < 4; w++)
      l.tables[11].w32(w == 3 ? 0x0000000Fu >> row : 0x80000001u << row | 0x00F00000u >> (w + row));
  // 13: the first eight words point into the table itself.
  const int self_words = damage == Damage::ShortSelfTable ? 4 : 16;
  // These are byte offsets for now: word 0 holds 32 and word 7 holds 60. put_course_tables adds
  // the table's address. In the 16-byte table the remainder keeps them below 16.
  for (int w = 0; w < self_words; w++) l.tables[13].w32(w < 8 ? 4 * (w + 8) % (4 * self_words) : 0x13130000u + w);

  // 5 and 7: Scud's own lists for the even road quads, at their centroid's cell.
  std::map<uint32_t, std::vector<uint32_t>> seeded;
  for (uint32_t i = 0; i < m; i += 2) {
    double x = 0, z = 0;
    for (int e = 0; e < 4; e++) x += k.corners[i][e] / 4.0, z += k.corners[i][4 + e] / 4.0;
    seeded[cell_key(x, z)].push_back(i);
  }
  // Valid quad numbers end at n - 1, so n is the first one outside.
  if (damage == Damage::QuadPastCount) seeded.begin()->second.push_back(n);
  k.seeded_cells = uint32_t(seeded.size());
  // One entry for each of the 128 * 128 cells, giving a word position in table 7. Entry 0 leads to
  // the zero word written next, so a cell without quads reads as an empty list. Positions must fit
  // 16 bits.
  std::vector<uint16_t> index(0x4000, 0);
  l.tables[7].w32(0);
  bool first = true;
  // The map runs in key order, so the same options give the same table.
  for (const auto& [key, list] : seeded) {
    index[key] = uint16_t(l.tables[7].v.size() / 4);
    l.tables[7].w32(first && damage == Damage::CellCountOutside ? 0x40000000u : uint32_t(list.size()));
    first = false;
    // The quad number shares the word with a fixed high half and must stay below 65536 to survive
    // the OR.
    for (uint32_t qn : list) l.tables[7].w32(0xABCD0000u | qn);
  }
  for (uint16_t h : index) l.tables[5].w16(h);
}

}  // namespace

// Points outside the grid are clamped to its border cells. The origin gives (0 + 1024) >> 4 = 64
// on both axes, key 64 + 128 * 64 = 8256.
uint32_t cell_key(double x, double z) {
  auto cell = [](double v) {
    double s = v + 1024;
    return s < 0 ? 0 : s >= 2048 ? 127 : int(s) >> 4;
  };
  return uint32_t(cell(x) + 128 * cell(z));
}

uint32_t word_at(const std::vector<uint8_t>& image, uint32_t cpu) {
  const uint8_t* p = image.data() + uint32_t(cpu + 0x800000u);
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

float float_at(const std::vector<uint8_t>& image, uint32_t cpu) {
  uint32_t u = word_at(image, cpu);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

namespace {

// Course c's tables at their places from at on (at moves past them), the pointers that depend on
// the placement, and the course record, damaged as asked.
void put_course_tables(const Options& o, unsigned c, Damage damage, Layout& l, Image& scud, uint32_t& at) {
  Course& k = l.course;
  for (int t = 0; t < 14; t++) {
    // Addresses are settled for the whole course first, because tables 1 and 13 contain absolute
    // addresses and must be patched before they are written.
    k.record[t] = at;
    at += uint32_t(l.tables[t].v.size());
  }
  // Pointers that depend on the placement.
  const uint32_t stride = o.ai_points[c] * 28;
  for (int line = 0; line < 4; line++) {
    uint32_t a = k.record[1] + 32 + stride * line;
    for (int s = 24, i = 0; s >= 0; s -= 8, i++) l.tables[1].v[8 * line + i] = uint8_t(a >> s);
  }
  // The size test matters for the 16-byte table, which has four words to patch instead of eight.
  for (size_t w = 0; w < 8 && w < l.tables[13].v.size() / 4; w++) {
    uint8_t* p = l.tables[13].v.data() + 4 * w;
    uint32_t v = k.record[13] + (uint32_t(p[2]) << 8 | p[3]);
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
  }
  for (int t = 0; t < 14; t++) scud.put(k.record[t], l.tables[t].v);
  // The tables are already written at their true places, so the damage below affects the record
  // words alone.
  std::array<uint32_t, 14> words = k.record;
  if (damage == Damage::RecordWordOutside) words[0] = 0x00100000;
  if (damage == Damage::QuadsReversed) words[9] = words[8] - 64;
  if (damage == Damage::TooManyQuads) words[9] = words[8] + 65537 * 64;
  if (damage == Damage::NoTableAbove) words[12] = 0xFFFFFFF0;
  // The course keeps the damaged words, matching what the image holds.
  k.record = words;
  Bytes rec;
  for (uint32_t w : words) rec.w32(w);
  scud.put(kScudRecords + 64 * c, rec.v);
}

// Course c's view tables in Scud's RAM image.
void put_view_tables(unsigned c, Damage damage, Course& k, Image& scud) {
  // Each course has 0x200 bytes: view pointers at the base, pairs at 0x40, a pointer back to the
  // base at 0x80 and the word list at 0xC0. The pointers stored are RAM addresses; scud_ram is
  // applied just to place them.
  const uint32_t base = 0x30000 + 0x200 * c;
  Bytes v, pairs, list;
  for (uint32_t view = 0; view < 4; view++) {
    v.w32(base + 0x40 + 8 * view);
    uint32_t w0 = 0x1000 * c + 0x100 * view + 0x10, w1 = 3 + view;
    pairs.w32(w0);
    pairs.w32(w1);
    k.view_pairs[view] = {w0, w1};
  }
  // The first word counts itself: 6 stands for itself and the five words after it.
  k.view_list = {6};
  for (uint32_t j = 1; j < 6; j++) k.view_list.push_back(0x70000000u + c * 0x100 + j);
  list.w32(damage == Damage::ViewCountOutside ? 0x40000000u : 6u);
  for (size_t j = 1; j < k.view_list.size(); j++) list.w32(k.view_list[j]);
  scud.put(scud_ram(base), v.v);
  scud.put(scud_ram(base + 0x40), pairs.v);
  scud.put32(scud_ram(base + 0x80), base);
  scud.put(scud_ram(base + 0xC0), list.v);
  scud.put32(scud_ram(0x40D14 + 0x80 * c), base + 0x80);
  scud.put32(scud_ram(0x40D18 + 0x80 * c), base + 0xC0);
}

// Course c's pit lists and the limit pair.
void put_pit_lists(unsigned c, Damage damage, Course& k, Image& scud) {
  const uint32_t pits = 0x50000 + 0x1400 * c;
  const double top = k.top_z;
  for (uint32_t i = 0; i < 8; i++) {
    // Lists are 0x240 bytes apart, room for 36 points of 16 bytes, so the 33 points of PitNoEnd
    // stay clear of the next list.
    uint32_t list_at = pits + 0x40 + 0x240 * i;
    // The list itself is still written at its usual place; just the pointer to it is wrong.
    scud.put32(scud_ram(pits + 4 * i), damage == Damage::PitListOutside && i == 2 ? 0x00F00000u : list_at);
    Bytes b;
    auto point = [&](Point p, float speed) {
      b.f32(float(p.x));
      b.f32(float(p.z));
      b.f32(speed);
      b.w32(0x50000000u + i);
    };
    const Point box = k.boxes[i];
    if (i == 3 && damage == Damage::PitNoEnd) {
      for (int j = 0; j < 33; j++) point({box.x, top + 10}, 100);
    } else if (i == 7) {
      point(k.entries[0], 170);
      if (damage == Damage::PitOneEntry) {
        // At 140 this point is not meant to count as an entry, so entries is cut to one below.
        point(k.entries[1], 140);
      } else {
        point(k.entries[1], 160);
        point(k.entries[1], 155);  // the same place again: not a second entry point
      }
      point({box.x, top + 22}, 60);
      point(box, 0);
    } else {
      point({box.x, top + 10}, 100);
      point({box.x, top + 22}, 50);
      point(box, 0);
    }
    scud.put(scud_ram(list_at), b.v);
  }
  // Done after the loop, since list 7 still reads the second entry.
  if (damage == Damage::PitOneEntry) k.entries.resize(1);
  scud.put32(scud_ram(0x62DCC + 4 * c), pits);
  scud.put32(scud_ram(0x64FB4 + 8 * c), bits(k.x_limit));
  scud.put32(scud_ram(0x64FB8 + 8 * c), damage == Damage::PitDirection2 ? 2u : 1u);
}

// Daytona: course records, course 1's tables with one of course 2's in their midst (so
// the free ranges merge in two runs), the other courses' tables, the RAM image.
void put_daytona(const Options& o, Images& out, Image& day, std::string& error) {
  std::vector<uint8_t> pattern(0x100000);
  for (size_t i = 0; i < pattern.size(); i++) pattern[i] = uint8_t((i * 2654435761u) >> 13);
  // Written first because the RAM words below are laid over it. It ends at offset 0x700000,
  // exactly where the synthetic program starts.
  day.put(daytona_ram(0), pattern);
  const uint32_t tb = o.daytona_table_bytes;
  uint32_t p = 0xFF900000;
  // Places a patterned table at p, moves p past it and returns its address, so the order of calls
  // is the order in memory.
  auto table = [&](uint32_t bytes, uint8_t seed) {
    std::vector<uint8_t> t(bytes);
    for (uint32_t i = 0; i < bytes; i++) t[i] = uint8_t(seed + i * 3);
    uint32_t a = p;
    day.put(a, t);
    p += bytes;
    return a;
  };
  auto& r = out.daytona_records;
  for (int w = 0; w < 7; w++) r[1][w] = table(tb, uint8_t(0x10 + w));
  r[2][0] = table(0x100, 0x20);
  for (int w = 7; w < 14; w++) r[1][w] = table(tb, uint8_t(0x10 + w));
  for (int w = 1; w < 14; w++) r[2][w] = table(0x100, uint8_t(0x20 + w));
  for (int w = 0; w < 14; w++) r[3][w] = table(0x100, uint8_t(0x30 + w));
  if (p > 0xFFD00000u) error = "scud courses: Daytona's tables do not fit";
  // Course 0's tables go elsewhere, so p is moved only after the fit test has used it.
  p = 0xFF810000;
  for (int w = 0; w < 14; w++) r[0][w] = table(0x100, uint8_t(0x40 + w));
  out.daytona_count = 40;
  // The count must be written before the next line can redirect the word, because put would reject
  // 0x00001000 and make would fail.
  day.put32(r[1][10], out.daytona_count);
  if (o.damage == Damage::DaytonaCountOutside) r[1][10] = 0x00001000;
  if (o.damage == Damage::DaytonaWordOutside) r[1][3] = 0x00002000;
  for (int c = 0; c < 4; c++) {
    Bytes rec;
    for (uint32_t w : r[c]) rec.w32(w);
    day.put(0xFF800000u + 64 * c, rec.v);
  }
  for (uint32_t i = 0; i < 8; i++) day.put32(daytona_ram(0xE19F8 + 12 * i), 0xB0C50000u + i);
  day.put32(daytona_ram(0xC0638), 0xC0638C06u);
  day.put32(daytona_ram(0xE18E0), 0xE3000);
  day.put32(daytona_ram(0xE18F0), 0xE3010);
  const uint32_t groups[2][3] = {{0xE3100, 0xE3300, 0xE3100}, {0xE3500, 0xE3700, 0xE3900}};
  // Each group holds three list addresses, and the first names list 0xE3100 twice.
  for (int g = 0; g < 2; g++)
    for (int j = 0; j < 3; j++) day.put32(daytona_ram(0xE3000 + 0x10 * g + 4 * j), groups[g][j]);
  struct SideList {
    uint32_t at;
    std::vector<int32_t> last_words;
  };
  std::vector<int32_t> long_list;
  for (int i = 0; i < 20; i++) long_list.push_back(i);
  // The 20-record list has no negative last word, while the others end on one. At 24 bytes a
  // record it takes 480 bytes and fits the 0x200 before the next list.
  const SideList lists[] = {{0xE3100, {1, 2, -1}},
                            {0xE3300, {-5}},
                            {0xE3500, long_list},
                            {0xE3700, {3, -2}},
                            {0xE3900, {int32_t(0x80000000u)}}};
  for (const SideList& s : lists) {
    Bytes b;
    for (size_t i = 0; i < s.last_words.size(); i++) {
      // Mixes record number and list address so that floats differ between lists: the first record
      // at 0xE3100 gets about 14.19.
      float r0 = float(i) + s.at / 65536.0f;
      for (float f : {1.5f + r0, -2.25f - r0, 3.0f + 0.5f * r0, 4.0f}) b.f32(f);
      b.w32(0xE0000000u + uint32_t(i));
      b.w32(uint32_t(s.last_words[i]));
    }
    day.put(daytona_ram(s.at), b.v);
  }
}

// Nothing may lie over the synthetic program or in Daytona's two unused ranges.
bool check_written(const Images& out, std::string& error) {
  // Ranges exclude their end, so a write that stops where a range starts is accepted. Empty writes
  // are ignored.
  auto overlaps = [](const std::vector<std::array<uint32_t, 2>>& written, uint64_t from, uint64_t to) {
    for (const auto& w : written)
      if (w[0] < to && uint64_t(w[0]) + w[1] > from && w[1] > 0) return true;
    return false;
  };
  if (overlaps(out.scud_written, kSyntheticProgramOffset, kSyntheticProgramOffset + kSyntheticProgramSpan) ||
      overlaps(out.daytona_written, kSyntheticProgramOffset, kSyntheticProgramOffset + kSyntheticProgramSpan)) {
    error = "scud courses: a table lies over the synthetic program";
    return false;
  }
  if (overlaps(out.daytona_written, 0x5AAF30, 0x600000) || overlaps(out.daytona_written, 0x73AF20, 0x7A0000)) {
    error = "scud courses: a table lies in Daytona's unused ranges";
    return false;
  }
  return true;
}

}  // namespace

bool make(const Options& o, Images& out, std::string& error) {
  error.clear();
  // Cleared before the two Image objects take pointers to its logs; replacing those logs later
  // would lose the record.
  out = Images();
  Image scud{std::vector<uint8_t>(kImageBytes, 0), &out.scud_written, &error};
  Image day{std::vector<uint8_t>(kImageBytes, 0), &out.daytona_written, &error};

  // Scud: the five courses' tables packed in record-word order, ending at kScudTop, so that
  // the next known table above each is its own successor.
  std::array<Layout, 5> layouts;
  uint64_t total = 0;
  for (unsigned c = 0; c < 5; c++) {
    build_course(c, o, layouts[c]);
    for (int t = 0; t < 14; t++) {
      // Table 8 stays unpadded so that table 9 follows its last quad directly. Its size is a
      // multiple of 16 anyway, at 64 bytes a quad.
      if (t != 8) layouts[c].tables[t].pad16();
      total += layouts[c].tables[t].v.size();
    }
  }
  const uint32_t records_end = kScudRecords + 5 * 64;
  if (total > kScudTop - records_end) {
    error = "scud courses: the courses do not fit below 0xFFC2BBA0";
    return false;
  }
  // Counting back from the top works because the sizes are final after padding; at reaches
  // kScudTop after the last course.
  uint32_t at = uint32_t(kScudTop - total);
  for (unsigned c = 0; c < 5; c++) {
    Layout& l = layouts[c];
    Course& k = l.course;
    const Damage damage = o.damaged_course == c ? o.damage : Damage::None;
    put_course_tables(o, c, damage, l, scud, at);
    put_view_tables(c, damage, k, scud);
    put_pit_lists(c, damage, k, scud);
    // Copied last, since the put_ functions still change the record, view list and entries.
    out.courses[c] = k;
  }

  put_daytona(o, out, day, error);
  // Also catches failures from the Scud writes above, which share this error string.
  if (!error.empty()) return false;

  if (!check_written(out, error)) return false;
  out.scud = std::move(scud.bytes);
  out.daytona = std::move(day.bytes);
  out.daytona_ram.resize(kImageBytes);
  for (size_t i = 0; i < out.daytona_ram.size(); i++) out.daytona_ram[i] = uint8_t((i * 40503u) >> 7 ^ i);
  return true;
}

}  // namespace scud_courses
