/*
 * Builds one Scud course into Daytona's program ROM image as a list of byte patches. build drives
 * it: it measures the source tables, collects free ranges, converts each table and has place_table
 * copy it into a working ROM, while the new addresses gather in a 14-word course record. Later
 * stages reuse earlier results: the quads give the corners, the corners fill the cells, and the
 * placed cell lists locate the position switches. A table that finds no room only clears a shared
 * flag, which build tests once after the last placement. The patches are cut from the working ROM
 * at the very end, and the caller's Graft is written only on success.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>

#include "graft/graft.h"
#include "graft/pit.h"
#include "graft/road.h"
#include "graft/rom_reader.h"
#include "graft/switches.h"

namespace m3 {

// A course outside 0 to 4 takes the nearest row, so 7 reads row 4. Each switch that is set then
// replaces its own value alone, leaving the others at the row's.
AiParams ai_params_for_course(int course) {
  static const AiParams rows[5] = {
      {1.0, 1.0, 1.0}, {1.15, 1.12, 2.0}, {1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}};
  AiParams p = rows[std::clamp(course, 0, 4)];
  const GraftSwitches& sw = graft_switches();
  if (sw.ai_top) p.top = *sw.ai_top;
  if (sw.ai_scale) p.scale = *sw.ai_scale;
  if (sw.ai_gain) p.gain = *sw.ai_gain;
  return p;
}

namespace scud_graft {

namespace {

constexpr const char* kOutside = "scud graft: a table lies outside the program ROM";
constexpr uint32_t kScudRecords = 0xFFA00000;
constexpr uint32_t kDaytonaRecords = kProgramRomBase;  // the records open Daytona's program ROM
constexpr uint32_t kRecordWords = 14;
// Indexed by a quad's kind less one: kind 1 gives 0x81 and kinds 3 to 7 give 0x95. mark_surfaces
// gives 0x95 to kind 0 and to kinds above 10 as well.
constexpr uint8_t kSurfaceCodes[10] = {0x81, 0x8A, 0x95, 0x95, 0x95, 0x95, 0x95, 0x88, 0x8A, 0x8A};

// The smallest member of the sorted set above w; false when w is the largest.
bool next_table(const std::vector<uint32_t>& known, uint32_t w, uint32_t& out) {
  auto it = std::upper_bound(known.begin(), known.end(), w);
  if (it == known.end()) return false;
  out = *it;
  return true;
}

// Packs the eight bytes of corner k, its x and z floats, into one integer. Corners therefore match
// only when their bits are equal, with no tolerance, and the pair can be sorted as a plain number.
uint64_t raw_corner(const uint8_t* quad, int k) {
  uint64_t v = 0;
  for (int b = 0; b < 8; b++) v = v << 8 | quad[8 * k + b];
  return v;
}

// Writes the surface code and edge flags of every quad: boundary bits on the edges of the
// plain-road quads (code 0x95) that no other kind of quad shares.
void mark_surfaces(std::vector<uint8_t>& quads, const uint8_t* kinds, size_t n) {
  std::vector<std::pair<uint64_t, uint64_t>> shared;
  for (size_t i = 0; i < n; i++) {
    uint8_t* q = quads.data() + 64 * i;
    uint8_t c = kinds[i];
    q[0x3C] = c >= 1 && c <= 10 ? kSurfaceCodes[c - 1] : 0x95;
    // Equal corners 2 and 3 mean the quad is really a triangle, which sets bit 0. This assignment
    // also clears the old edge flags, so it has to come before the second pass ORs in new ones.
    q[0x3D] = uint8_t(4 | (raw_corner(q, 2) == raw_corner(q, 3) ? 1 : 0));
    if (q[0x3C] == 0x95) continue;
    for (int e = 0; e < 4; e++) {
      uint64_t a = raw_corner(q, e), b = raw_corner(q, (e + 1) & 3);
      // The smaller corner goes first, because neighbouring quads may run along a common edge in
      // opposite directions. The lookup in the second pass orders its key the same way.
      if (a != b) shared.push_back({std::min(a, b), std::max(a, b)});
    }
  }
  std::sort(shared.begin(), shared.end());
  for (size_t i = 0; i < n; i++) {
    uint8_t* q = quads.data() + 64 * i;
    if (q[0x3C] != 0x95) continue;
    for (int e = 0; e < 4; e++) {
      uint64_t a = raw_corner(q, e), b = raw_corner(q, (e + 1) & 3);
      // The list holds only edges of quads with other codes, so an edge between two plain-road
      // quads is flagged too, and so is an edge of zero length. Edge 0 sets 0x10 and edge 3 sets
      // 0x80.
      if (a == b || !std::binary_search(shared.begin(), shared.end(), std::make_pair(std::min(a, b), std::max(a, b))))
        q[0x3D] |= uint8_t(0x10 << e);
    }
  }
}

// Separating axes over the sides of both quads: true when they overlap by more than 0.001.
bool quads_overlap(const QuadCorners& a, const QuadCorners& b) {
  for (const QuadCorners* q : {&a, &b}) {
    for (int e = 0; e < 4; e++) {
      int f = (e + 1) & 3;
      // An edge of zero length gives a zero axis on which everything projects to 0. That would
      // look like a gap and wrongly report the quads as apart.
      if (q->x[e] == q->x[f] && q->z[e] == q->z[f]) continue;
      // The axis is the edge turned by a right angle and is not scaled to unit length. The 0.001
      // margin is thus measured in projection units: for an edge 10 long it stands for a distance
      // of 0.0001.
      double ax = double(q->z[f]) - q->z[e], az = double(q->x[e]) - q->x[f];
      double lo[2] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
      double hi[2] = {-lo[0], -lo[0]};
      int s = 0;
      for (const QuadCorners* r : {&a, &b}) {
        for (int k = 0; k < 4; k++) {
          double v = r->x[k] * ax + r->z[k] * az;
          lo[s] = std::min(lo[s], v);
          hi[s] = std::max(hi[s], v);
        }
        s++;
      }
      // One axis with a gap proves that convex shapes are apart, so the search can stop here.
      // Quads that merely touch along an edge count as apart.
      if (hi[0] <= lo[1] + 0.001 || hi[1] <= lo[0] + 0.001) return false;
    }
  }
  return true;
}

}  // namespace

uint32_t read_rom_word(const uint8_t* rom, uint32_t cpu_address) { return get_be32(rom + rom_offset(cpu_address)); }

// Records lie 64 bytes apart but only their first 14 words, 56 bytes, are read. Course 2 therefore
// starts 128 bytes past the base.
std::vector<uint32_t> read_course_record(const std::vector<uint8_t>& rom, uint32_t base, unsigned course) {
  RomReader r(rom);
  std::vector<uint32_t> words(kRecordWords);
  for (uint32_t k = 0; k < kRecordWords; k++) words[k] = r.word(base + 64 * course + 4 * k);
  return words;
}

// The ROM keeps the image of this RAM area 0x600000 higher, so 0xC063C in RAM pairs with ROM
// offset 0x6C063C. Both copies get the same bytes and must stay in step.
void add_paired_patch(Graft& graft, uint32_t ram_address, const std::vector<uint8_t>& bytes) {
  graft.rom_patches.push_back({ram_address + 0x600000, bytes});
  graft.ram_patches.push_back({ram_address, bytes});
}

// All patches are range-checked before the first byte is written, so a false return leaves the ROM
// untouched. The length is compared with size - p.address, which cannot wrap because the address
// was tested first.
bool Graft::apply_rom_patches(uint8_t* rom, size_t size) const {
  for (const Patch& p : rom_patches)
    if (p.address > size || p.bytes.size() > size - p.address) return false;
  for (const Patch& p : rom_patches) std::copy(p.bytes.begin(), p.bytes.end(), rom + p.address);
  return true;
}

// Best fit: the shortest range that can hold the table is used, which keeps the long ranges for
// large tables. Starts and lengths are rounded to 16 bytes, so a 20-byte table takes 32 bytes,
// plus 8 more if its range begins 8 bytes before a boundary. Returns the CPU address, or 0 when
// nothing fits.
uint32_t place_table(PlaceContext& c, const std::vector<uint8_t>& bytes) {
  std::vector<FreeRange>& ranges = *c.ranges;
  const uint64_t size = bytes.size();
  const uint64_t need = (size + 15) & ~uint64_t(15);
  std::vector<size_t> order(ranges.size());
  std::iota(order.begin(), order.end(), size_t(0));
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ranges[a].length < ranges[b].length; });
  for (size_t i : order) {
    FreeRange& r = ranges[i];
    uint64_t aligned = (uint64_t(r.start) + 15) & ~uint64_t(15);
    if (uint64_t(r.length) < need + (aligned - r.start) || aligned > 0xFFFFFFFFu) continue;
    uint64_t off = rom_offset(uint32_t(aligned));
    if (off + size > c.rom->size()) continue;
    std::copy(bytes.begin(), bytes.end(), c.rom->begin() + off);
    // The true size is recorded rather than the rounded one, so the patches cut from the ROM later
    // leave out the padding.
    c.placements->push_back({uint32_t(aligned), uint32_t(size)});
    uint64_t end = uint64_t(r.start) + r.length;
    r.start = uint32_t(aligned + need);
    r.length = uint32_t(end - aligned - need);
    return uint32_t(aligned);
  }
  // Only the first shortage writes the message. Callers carry on with address 0, which is harmless
  // because build gives up on the cleared flag before making any patch.
  if (c.ok) {
    *c.error = "scud graft: no room for a table of " + std::to_string(size) + " bytes";
    c.ok = false;
  }
  return 0;
}

// Finds the cells where one piece of road passes over another and prepares two orderings of the
// cell's list, lowest quad first and highest quad first, with a height that separates the levels.
// The cells and list table must be those already placed, since each switch records the ROM offset
// of its cell's list. corners and heights are indexed by quad number.
bool position_switches(const CellMap& cells, const std::vector<QuadCorners>& corners, const std::vector<float>& heights,
                       uint32_t list_table, const std::vector<uint8_t>& cell_index, std::vector<PositionSwitch>& out,
                       std::string& error) {
  out.clear();
  for (const auto& [cell, list] : cells) {
    if (list.size() < 2) continue;
    auto height = [&](uint16_t q) { return heights[q]; };
    bool any = false;
    float upper = 0, lower = 0;
    for (size_t i = 0; i < list.size(); i++)
      for (size_t j = i + 1; j < list.size(); j++) {
        float hi = height(list[i]), hj = height(list[j]);
        // Written as a negated comparison so that a height that is not a number also skips the
        // pair. The cheap height test comes first and spares most of the overlap work.
        if (!(std::fabs(double(hi) - hj) > 3.0) || !quads_overlap(corners[list[i]], corners[list[j]])) continue;
        float u = std::max(hi, hj), l = std::min(hi, hj);
        // Keeps the lowest of the upper heights and the highest of the lower ones. Pairs 10 over 2
        // and 12 over 4 leave 10 and 4, so the threshold becomes 7.
        upper = any ? std::min(upper, u) : u;
        lower = any ? std::max(lower, l) : l;
        any = true;
      }
    if (!any) continue;
    PositionSwitch s;
    s.threshold = (upper + lower) / 2;
    // The low seven bits of a cell number are its column and the rest its row, in a 128 by 128
    // grid of 16-unit cells starting at -1024. Cell 129 is column 1, row 1, with its centre at
    // -1000, -1000.
    s.x = float(int(cell & 0x7F) * 16 - 1024 + 8);
    s.z = float(int(cell >> 7) * 16 - 1024 + 8);
    uint32_t unit =
        2 * cell + 1 < cell_index.size() ? uint32_t(cell_index[2 * cell]) << 8 | cell_index[2 * cell + 1] : 0;
    // Adding 0x800000 wraps a CPU address round to its ROM offset: 0xFFDAAF30 becomes 0x5AAF30.
    // The cell index counts in units of 8 bytes, so index 3 lies 24 bytes into the lists.
    s.rom_offset = list_table + 0x800000u + 8 * unit;
    for (int descending = 0; descending < 2; descending++) {
      std::vector<uint16_t> order = list;
      std::stable_sort(order.begin(), order.end(), [&](uint16_t a, uint16_t b) {
        return descending ? height(a) > height(b) : height(a) < height(b);
      });
      // A map holding just this cell goes through the same encoder as the full lists, which keeps
      // the format identical. The header in front is then cut off, leaving the bare list.
      CellMap one{{cell, order}};
      std::vector<uint8_t> index, lists;
      if (!build_cell_lists(one, corners, index, lists, error)) return false;
      (descending ? s.high_first : s.low_first).assign(lists.begin() + kCellListHeader, lists.end());
    }
    out.push_back(std::move(s));
  }
  return true;
}

namespace {

// One course's build: the working copy of Daytona's ROM, Scud's course record (S), the
// known table starts of both games that measure a table's length, and the free space with
// the tables placed into it so far.
struct CourseBuild {
  CourseBuild(const std::vector<uint8_t>& board_rom, const std::vector<uint8_t>& scud_rom, unsigned course,
              BuildOptions options, std::string& error)
      : scud_rom(scud_rom),
        course(course),
        options(options),
        error(error),
        rom(board_rom),
        scud(scud_rom),
        day(board_rom),
        S(read_course_record(scud_rom, kScudRecords, course)) {}
  // ctx points at this object's own ranges, ROM and placements, so a copy would go on placing
  // tables into the original.
  CourseBuild(const CourseBuild&) = delete;
  CourseBuild& operator=(const CourseBuild&) = delete;

  const std::vector<uint8_t>& scud_rom;
  const unsigned course;
  const BuildOptions options;
  std::string& error;
  // Starts as the board's ROM and receives every placed table, whereas day keeps reading from the
  // board image passed in.
  std::vector<uint8_t> rom;
  RomReader scud, day;
  const std::vector<uint32_t> S;
  std::vector<uint32_t> known_scud, known_day;
  uint32_t daytona_count = 0, scud_count = 0, n = 0;
  std::vector<FreeRange> ranges;
  std::vector<Placement> placements;
  // Shared by every placement of the build; its ok flag stays false once a table has found no
  // room.
  PlaceContext ctx{&ranges, &rom, &placements, true, &error};
  // The new course record, filled word by word as tables are placed. Word k holds the address of
  // table k.
  std::vector<uint32_t> record = std::vector<uint32_t>(kRecordWords, 0);

  bool outside() {
    error = kOutside;
    return false;
  }
  bool fail(const char* why) {
    error = why;
    return false;
  }
  // The measured length of a Scud table: up to the next known table above it.
  bool measured(uint32_t w, uint64_t& length) const {
    uint32_t next;
    if (!next_table(known_scud, w, next)) return false;
    length = next - w;
    return true;
  }

  // A table's length is nowhere stored, so it is taken as the distance to the next known start.
  // Two fixed addresses join Scud's record words to give tables below them an end. This must run
  // before find_free_space and before any call of measured, which search the sorted lists.
  void read_known_tables() {
    known_scud = {0xFFC2BBA0, 0xFFD00000};
    for (unsigned c = 0; c < 5; c++)
      for (uint32_t w : read_course_record(scud_rom, kScudRecords, c)) known_scud.push_back(w);
    for (unsigned c = 0; c < 4; c++)
      for (uint32_t w : read_course_record(rom, kDaytonaRecords, c)) known_day.push_back(w);
    for (auto* k : {&known_scud, &known_day}) {
      std::sort(k->begin(), k->end());
      k->erase(std::unique(k->begin(), k->end()), k->end());
    }
  }

  bool read_counts() {
    // 0xFF800068 is word 10 in the record of Daytona's course 1 (0x40 + 4 * 10). In both games
    // table 10 opens with its count, so one more read gives each number.
    if (!day.word(day.word(0xFF800068), daytona_count) || !scud.word(S[10], scud_count)) return outside();
    if (S[9] < S[8]) return outside();
    // Table 9 follows the quads directly, so the gap between the two starts is the quads' size at
    // 64 bytes each: 0x4000 bytes make 256 quads.
    n = (S[9] - S[8]) >> 6;
    // Quad numbers are halfwords in the cell lists.
    if (n > 65536) return fail("scud graft: more road quads than the cell lists can name");
    return true;
  }

  // Free space: two unused ranges and the tables of Daytona's course 1, whose record the new
  // one replaces. A record word outside the image or without a known table above it gives none.
  void find_free_space() {
    ranges = {{0xFFDAAF30, 0x550D0}, {0xFFF3AF20, 0x650E0}};
    std::vector<uint32_t> words = read_course_record(rom, kDaytonaRecords, 1);
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    // Stays false until the first course table is added, so that none is joined to the two fixed
    // ranges. After that, tables that touch are merged, which makes room for one larger table.
    bool merge = false;
    for (uint32_t w : words) {
      uint32_t next;
      if (w < kProgramRomBase || !next_table(known_day, w, next)) continue;
      FreeRange& last = ranges.back();
      if (merge && w == last.start + last.length) {
        last.length += next - w;
      } else {
        ranges.push_back({w, next - w});
        merge = true;
      }
    }
  }

  // The length copied of plain table k; false when it cannot be measured.
  bool plain_table_length(unsigned k, uint64_t& length) const {
    // Table 9 is sized from the quad count at 48 bytes a quad, without regard to the next known
    // start.
    if (k == 9) {
      length = uint64_t(n) * 0x30;
      return true;
    }
    if (!measured(S[k], length)) return false;
    // A gap this long means that the next known start says little about the table's end, so a
    // fixed 0x8000 is copied. Table 12 instead takes the length of table 13 less that table's
    // eight leading pointers (32 bytes).
    if (length > 0x40000) {
      length = 0x8000;
      if (k == 12) {
        uint64_t l13;
        if (!measured(S[13], l13)) return false;
        length = uint32_t(l13 - 0x20);
      }
    }
    return true;
  }

  // Table 10's halfwords count in Scud's units: rescaled to Daytona's count.
  void rescale_counts(std::vector<uint8_t>& t) const {
    if (t.size() < 4) return;
    for (size_t i = 4; i + 1 < t.size(); i += 2) {
      uint32_t v = uint32_t(t[i]) << 8 | t[i + 1];
      // 0xFFFF is a marker and not a count, so it stays. Other values shrink in proportion: with
      // 200 in Scud and 150 in Daytona, 100 becomes 75.
      if (v == 0xFFFF) continue;
      v = uint32_t(v * daytona_count) / scud_count;
      t[i] = uint8_t(v >> 8);
      t[i + 1] = uint8_t(v);
    }
    set_be32(t.data(), daytona_count);
  }

  // Table 11's rows are bit sets over Scud's count: each bit moved to its place in Daytona's.
  void rescale_bit_rows(std::vector<uint8_t>& t, uint64_t length) const {
    const uint64_t old_words = scud_count / 32 + 1, new_words = daytona_count / 32 + 1;
    const uint64_t rows = length / (old_words * 4);
    std::vector<uint8_t> scaled(rows * new_words * 4, 0);
    for (uint64_t row = 0; row < rows; row++) {
      const uint8_t* src = t.data() + row * old_words * 4;
      uint8_t* dst = scaled.data() + row * new_words * 4;
      for (uint32_t c = 0; c < scud_count; c++) {
        if (!(get_be32(src + 4 * (c / 32)) >> (c % 32) & 1)) continue;
        uint32_t bit = uint32_t(c * daytona_count) / scud_count;
        uint8_t* w = dst + 4 * (bit / 32);
        set_be32(w, get_be32(w) | 1u << (bit % 32));
      }
    }
    t = std::move(scaled);
  }

  // The tables copied as they stand (10 and 11 rescaled when Daytona counts fewer) and word 3's.
  bool place_plain_tables() {
    // Counts are only ever scaled down, which also guarantees that scud_count is not zero when the
    // rescaling divides by it.
    const bool rescale = daytona_count < scud_count && options.keep_counts != 1;
    for (unsigned k : {0u, 2u, 4u, 9u, 10u, 11u, 12u}) {
      uint64_t length;
      if (!plain_table_length(k, length)) return outside();
      std::vector<uint8_t> t;
      if (!scud.copy(S[k], length, t)) return outside();
      if (k == 10 && rescale) rescale_counts(t);
      if (k == 11 && rescale) rescale_bit_rows(t, length);
      record[k] = place_table(ctx, t);
    }
    std::vector<uint8_t> t;
    if (!scud.copy(S[3], 4, t)) return outside();
    record[3] = place_table(ctx, t);
    return true;
  }

  // AI lines: four lines of 28-byte points back to back, equally spaced.
  bool place_ai_lines() {
    uint32_t line[4], count[4];
    for (uint32_t i = 0; i < 4; i++) {
      line[i] = scud.word(S[1] + 8 * i);
      count[i] = scud.word(S[1] + 8 * i + 4);
    }
    std::vector<uint8_t> lines;
    // Equal spacing lets four times the first gap stand for the whole block. The check that
    // follows rejects a line that runs past it, including one lying before the first, whose
    // unsigned distance wraps to a huge number.
    if (scud.failed() || !scud.copy(line[0], uint64_t(uint32_t(line[1] - line[0])) * 4, lines)) return outside();
    for (uint32_t i = 0; i < 4; i++)
      if (uint64_t(uint32_t(line[i] - line[0])) + uint64_t(count[i]) * 28 > lines.size())
        return fail("scud graft: an AI line runs past the four lines' table");
    // Being static, these two keep the values of the first build for as long as the program runs.
    static const double lat = graft_switches().ai_lat;
    static const double coast = graft_switches().ai_coast;
    if (lat > 0)
      for (uint32_t i = 0; i < 4; i++) fit_ai_line(lines, line[i] - line[0], count[i], lat, coast);
    // The scale is applied after the fitting step and multiplies the float at byte 12 of each
    // 28-byte point. A scale of exactly 1 leaves the bytes as they are.
    const double scale = ai_params_for_course(int(course)).scale;
    if (scale != 1.0) {
      for (uint32_t i = 0; i < 4; i++)
        for (uint32_t j = 0; j < count[i]; j++) {
          uint8_t* p = lines.data() + (line[i] - line[0]) + 28 * size_t(j) + 12;
          set_be32(p, float_bits(float(double(get_be_float(p)) * scale)));
        }
    }
    const uint32_t at = place_table(ctx, lines);
    std::vector<uint8_t> header;
    // The four pairs are written twice in a row, giving a 64-byte header.
    for (int copy = 0; copy < 2; copy++)
      for (uint32_t i = 0; i < 4; i++) {
        put_be32(header, at + line[i] - line[0]);
        put_be32(header, count[i]);
      }
    record[1] = place_table(ctx, header);
    return true;
  }

  // Word 13's table points into itself: its first eight words move with it.
  bool place_self_pointing_table() {
    uint64_t length;
    std::vector<uint8_t> t;
    if (!measured(S[13], length) || !scud.copy(S[13], length, t)) return outside();
    if (t.size() < 32) return fail("scud graft: a self-pointing table is shorter than its eight pointers");
    // The new address is known only after placement, so the table is placed first, then its
    // pointers are shifted and the bytes copied over it again. A pointer to S[13] + 0x40 becomes
    // at + 0x40; unsigned wrap makes this work for moves in either direction.
    const uint32_t at = place_table(ctx, t);
    if (at) {
      for (int j = 0; j < 8; j++) set_be32(t.data() + 4 * j, get_be32(t.data() + 4 * j) + at - S[13]);
      std::copy(t.begin(), t.end(), rom.begin() + rom_offset(at));
    }
    record[13] = at;
    return true;
  }

  // Surface kinds come from a separate table of one byte a quad and are written into the quads
  // before placement. The caller gets the same bytes back for the corners and heights.
  bool place_quads(std::vector<uint8_t>& quads) {
    const uint8_t* kinds = scud.at(S[6], n);
    if (!kinds || !scud.copy(S[8], uint64_t(n) * 64, quads)) return outside();
    mark_surfaces(quads, kinds, n);
    record[8] = place_table(ctx, quads);
    return true;
  }

  // Scud's cell index and lists as a map from cell to its quads.
  bool read_cells(CellMap& cells) {
    const uint8_t* index = scud.at(S[5], 0x8000);
    if (!index) return outside();
    for (uint32_t i = 0; i < 0x4000; i++) {
      // An index of 0 marks an empty cell. Otherwise it counts words from S[7], so 5 means 20
      // bytes in; a count word comes first, then four bytes an entry with the quad number in the
      // low half.
      uint32_t h = uint32_t(index[2 * i]) << 8 | index[2 * i + 1];
      if (!h) continue;
      uint32_t p = S[7] + 4 * h, count;
      const uint8_t* list = nullptr;
      if (!scud.word(p, count) || !(list = scud.at(p + 4, uint64_t(count) * 4))) return outside();
      std::vector<uint16_t>& entry = cells[i];
      for (uint32_t j = 0; j < count; j++) entry.push_back(uint16_t(list[4 * j + 2] << 8 | list[4 * j + 3]));
    }
    return true;
  }

  // The cells filled from the quads' corners, placed as Daytona's index and lists.
  bool place_cells(CellMap& cells, const std::vector<QuadCorners>& corners, std::vector<uint8_t>& cell_index) {
    // Quad numbers index the corners array in the steps below, so a number past the course has to
    // be refused before they run.
    for (const auto& [key, list] : cells)
      for (uint16_t q : list)
        if (q >= n) return fail("scud graft: a cell list names a quad past the course's");
    fill_cells(cells, corners);
    std::vector<uint8_t> cell_lists;
    if (!build_cell_lists(cells, corners, cell_index, cell_lists, error)) return false;
    record[5] = place_table(ctx, cell_index);
    // Both words name the cell lists here. Scud uses word 6 for the surface kinds, but those are
    // already stored inside the quads.
    record[6] = record[7] = place_table(ctx, cell_lists);
    return true;
  }

  // View tables, through Scud's RAM image.
  bool place_view_tables(std::array<uint32_t, 4>& view_words, uint32_t& pair_table, uint32_t& word_list) {
    const uint32_t p = scud.word(0xFFF50D14 + course * 0x80);
    const uint32_t q = scud_ram_cpu(scud.word(0xFFF50D18 + course * 0x80));
    const uint32_t count = scud.word(q);
    const uint32_t v = scud.word(scud_ram_cpu(p));
    std::vector<uint8_t> pairs, words;
    for (uint32_t k = 0; k < 4; k++) {
      uint32_t b = scud_ram_cpu(scud.word(scud_ram_cpu(v) + 4 * k));
      uint32_t w0 = scud.word(b), w1 = scud.word(b + 4);
      view_words[k] = w1;
      put_be32(pairs, w0);
      // Rounds the difference up to whole groups of eight, then adds w1 rows of count entries.
      // With w0 = 100, w1 = 4 and count = 10 this gives 12 + 40 = 52.
      put_be32(pairs, ((w0 + 7 - w1) >> 3) + w1 * count);
    }
    if (scud.failed() || !scud.copy(q, uint64_t(count) * 4, words)) return outside();
    pair_table = place_table(ctx, pairs);
    word_list = place_table(ctx, words);
    return true;
  }
};

// Copies each quad's corners and returns the course's extent record: the scale that fits its
// bounding box's diagonal to 3000 and the box's centre.
std::array<uint8_t, 16> quad_corners_and_extent(const std::vector<uint8_t>& quads, uint32_t n,
                                                std::vector<QuadCorners>& corners) {
  corners.assign(n, QuadCorners{});
  float x0 = 0, x1 = 0, z0 = 0, z1 = 0;
  bool any = false;
  for (uint32_t i = 0; i < n; i++) {
    const uint8_t* q = quads.data() + 64 * size_t(i);
    for (int k = 0; k < 4; k++) {
      corners[i].x[k] = get_be_float(q + 8 * k);
      corners[i].z[k] = get_be_float(q + 8 * k + 4);
    }
    // A quad with a corner that is not a finite number is left out of the box too.
    if (!quad_is_finite(corners[i])) continue;
    for (int k = 0; k < 4; k++) {
      float x = corners[i].x[k], z = corners[i].z[k];
      if (!any) x0 = x1 = x, z0 = z1 = z, any = true;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      z0 = std::min(z0, z);
      z1 = std::max(z1, z);
    }
  }
  double d = std::hypot(double(x1) - x0, double(z1) - z0);
  std::vector<uint8_t> e;
  // A box of 600 by 800 has a diagonal of 1000 and gets scale 3. A diagonal of 1 or less, as when
  // no quad is finite, gets scale 1 and so avoids a division by zero.
  put_be_float(e, d > 1 ? float(3000.0 / d) : 1.0f);
  put_be_float(e, (x1 + x0) / 2);
  put_be_float(e, 0.0f);
  put_be_float(e, (z1 + z0) / 2);
  std::array<uint8_t, 16> extent{};
  std::copy(e.begin(), e.end(), extent.begin());
  return extent;
}

// Where the pit tables went; all zero without pit data.
struct PitPlaced {
  bool ok = false;
  std::array<uint32_t, 8> box_paths{};
  uint32_t hull_at = 0, path_at = 0, boxes_at = 0, side_tables[2] = {};
};

// Places the pit tables; the box-side lists that repeat one of a side's earlier lists share it.
PitPlaced place_pit_tables(PlaceContext& ctx, const PitData& pit) {
  // ok means that pit data existed, not that it all fitted; a shortage of room shows only in ctx.
  PitPlaced r;
  r.ok = true;
  r.hull_at = place_table(ctx, pit.hull);
  r.path_at = place_table(ctx, pit.path);
  r.boxes_at = place_table(ctx, pit.boxes);
  for (int i = 0; i < 8; i++) r.box_paths[i] = place_table(ctx, pit.box_paths[i]);
  for (int g = 0; g < 2; g++) {
    uint32_t at[3];
    for (int j = 0; j < 3; j++) {
      int same = -1;
      // Lists are compared only within the same side, and a repeat takes the earlier list's
      // address instead of using up more free space.
      for (int e = 0; e < j && same < 0; e++)
        if (pit.sublists[g][e] == pit.sublists[g][j]) same = e;
      at[j] = same >= 0 ? at[same] : place_table(ctx, pit.sublists[g][j]);
    }
    std::vector<uint8_t> t;
    for (uint32_t a : at) put_be32(t, a);
    r.side_tables[g] = place_table(ctx, t);
  }
  return r;
}

std::vector<uint8_t> be_word(uint32_t v) {
  std::vector<uint8_t> b;
  put_be32(b, v);
  return b;
}

// The pit pointers in Daytona's code and RAM; without pit data the pit outline pointer is
// put back to the board ROM's own.
void add_pit_patches(Graft& g, const PitPlaced& placed, const PitData& pit, const std::vector<uint8_t>& rom,
                     bool skip_pit_data) {
  if (placed.ok) {
    add_paired_patch(g, 0xC063C, be_word(placed.hull_at));
    add_paired_patch(g, 0xE1888, be_word(placed.path_at));
    add_paired_patch(g, 0xE18B8, be_word(placed.boxes_at));
    add_paired_patch(g, 0xE18CC, be_word(placed.boxes_at));
    add_paired_patch(g, 0xE1898, be_word(placed.box_paths[0]));
    add_paired_patch(g, 0xE18A8, be_word(placed.box_paths[0]));
    add_paired_patch(g, 0xE18E0, be_word(placed.side_tables[0]));
    add_paired_patch(g, 0xE18F0, be_word(placed.side_tables[1]));
    // The side is stored as a 16-bit value, high byte first, unlike the full-word addresses above.
    add_paired_patch(g, 0xE1912, {uint8_t(uint16_t(pit.side) >> 8), uint8_t(pit.side)});
  } else if (!skip_pit_data) {
    const uint8_t* p = rom.data() + 0x6C0638;
    add_paired_patch(g, 0xC063C, std::vector<uint8_t>(p, p + 4));
  }
}

}  // namespace

bool build(const std::vector<uint8_t>& board_rom, const std::vector<uint8_t>& scud_rom, unsigned course, Graft& out,
           std::string& error, BuildOptions options) {
  if (board_rom.size() != kRomBytes || scud_rom.size() != kRomBytes) {
    error = "scud graft: a program ROM is not 8 MB";
    return false;
  }
  if (course > 4) {
    error = "scud graft: no such course";
    return false;
  }
  CourseBuild b(board_rom, scud_rom, course, options, error);
  // The order matters: free space needs the known starts, and the plain tables need those, the
  // quad count and the free ranges.
  b.read_known_tables();
  if (!b.read_counts()) return false;
  b.find_free_space();
  if (!b.place_plain_tables() || !b.place_ai_lines() || !b.place_self_pointing_table()) return false;

  std::vector<uint8_t> quads;
  CellMap cells;
  if (!b.place_quads(quads) || !b.read_cells(cells)) return false;
  std::vector<QuadCorners> corners;
  const std::array<uint8_t, 16> extent = quad_corners_and_extent(quads, b.n, corners);
  std::vector<uint8_t> cell_index;
  if (!b.place_cells(cells, corners, cell_index)) return false;

  std::array<uint32_t, 4> view_words{};
  uint32_t pair_table = 0, word_list = 0;
  if (!b.place_view_tables(view_words, pair_table, word_list)) return false;

  PitData pit;
  pit.side = 1;
  PitPlaced pit_placed;
  // Failing to make pit data does not fail the build; the course simply goes on without it.
  if (!options.skip_pit_data && build_pit_data(board_rom, scud_rom, b.S, course, b.n, pit))
    pit_placed = place_pit_tables(b.ctx, pit);
  // Must come before the position switches and the patches, which rely on real addresses in the
  // record.
  if (!b.ctx.ok) return false;

  const uint32_t n = b.n;
  std::vector<float> heights(n);
  // The float at byte 0x34 of a quad serves as its height when stacked roads are told apart.
  for (uint32_t i = 0; i < n; i++) heights[i] = get_be_float(quads.data() + 64 * size_t(i) + 0x34);
  std::vector<PositionSwitch> switches;
  if (!position_switches(cells, corners, heights, b.record[6], cell_index, switches, error)) return false;

  Graft g;
  g.has_pit_data = pit_placed.ok;
  g.box_path_addresses = pit_placed.box_paths;
  if (pit_placed.ok) {
    g.exit_points = std::move(pit.exit_points);
    g.lane_flags = pit.lane_flags;
  }
  g.switches = std::move(switches);
  g.course = int32_t(course);
  g.course_extent = extent;
  g.view_words = view_words;
  // Cut from the working ROM only now, so that the pointers rewritten after placement are
  // included.
  for (const Placement& p : b.placements) {
    auto from = b.rom.begin() + rom_offset(p.address);
    g.rom_patches.push_back({rom_offset(p.address), std::vector<uint8_t>(from, from + p.size)});
  }
  std::vector<uint8_t> bytes;
  for (uint32_t w : b.record) put_be32(bytes, w);
  // Offset 0x40 is the record of course 1, the same course whose tables were given up as free
  // space.
  g.rom_patches.push_back({0x40, bytes});
  bytes.clear();
  put_be32(bytes, pair_table);
  put_be32(bytes, word_list);
  g.rom_patches.push_back({0x6DA1A4, bytes});
  // The ROM patch and the copy kept for RAM hold the same two pointers.
  std::copy(bytes.begin(), bytes.end(), g.ram_pointers.begin());
  add_pit_patches(g, pit_placed, pit, b.rom, options.skip_pit_data);
  out = std::move(g);
  return true;
}

}  // namespace scud_graft
}  // namespace m3
