#pragma once
// Two 8 MB program ROM images made up for the course graft: a "Scud" image with five courses
// laid out the way Scud Race Plus keeps them (course records, road quads with their kinds
// and cell lists, AI lines, count and bitmap tables, view tables, pit lists and limits) and a
// "Daytona" image with four course records, course 1's tables, Daytona's box and box-side
// data in its RAM image, and the two unused ranges empty. Every course is a figure-eight
// road that crosses itself once on a bridge, with a pit lane, a pit area and a box row at the
// top of the eight. Damage switches break one thing at a time; the size knobs make a course
// as large as a benchmark needs. Nothing is written over the synthetic program at offset
// 0x700000 (make fails when a layout would).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace scud_courses {

constexpr uint32_t kSyntheticProgramOffset = 0x700000;
constexpr uint32_t kSyntheticProgramSpan = 0x20000;  // room kept for the synthetic program
constexpr uint32_t kScudRecords = 0xFFA00000;
constexpr uint32_t kScudTop = 0xFFC2BBA0;  // the courses' tables end here
constexpr float kRoadHalfWidth = 10.0f;
constexpr float kBridgeHeight = 10.0f;

enum class Damage {
  None,
  // The build fails:
  RecordWordOutside,    // word 0 points below the program ROM
  QuadsReversed,        // word 9 below word 8
  LineOverrun,          // AI line 2's count runs past the four lines
  ShortSelfTable,       // word 13's table holds 16 bytes
  NoTableAbove,         // word 12 is the largest known table
  QuadPastCount,        // a cell list names quad n
  TooManyQuads,         // word 9 says 65537 quads
  CellCountOutside,     // a cell list's count runs past the image
  ViewCountOutside,     // the view word count runs past the image
  DaytonaCountOutside,  // Daytona's table 10 word points outside
  // The build succeeds:
  DaytonaWordOutside,  // a word of Daytona's record 1 lies outside (it frees nothing)
  NanCorner,           // one road quad has a corner that is not a number
  OversizedTables,     // tables 0 and 12 are 0x40001 bytes long
  // The build succeeds without pit data:
  PitDirection2,   // the limit pair's direction word is 2
  PitCollinear,    // the pit quads' corners lie on one line
  PitPentagon,     // the pit area's hull has five corners
  PitNoEnd,        // pit list 3 has no box point within 32 points
  PitOneEntry,     // list 7 has one entry point
  PitEmptyLine,    // AI line 0 has no points
  PitListOutside,  // pit list 2's address lies outside
  PitNanBox,       // box point 3 is not a number
};

struct Options {
  std::array<uint32_t, 5> road_quads = {384, 384, 384, 384, 384};  // centre-line quads of each course
  std::array<uint32_t, 5> ai_points = {200, 200, 200, 200, 200};   // points of each AI line
  uint32_t daytona_table_bytes = 0x4000;                           // each table of Daytona's course 1
  Damage damage = Damage::None;
  unsigned damaged_course = 1;
};

struct Point {
  double x = 0, z = 0;
};

// What the images hold, for the tests to check the graft against.
struct Course {
  std::array<uint32_t, 14> record{};    // the course record's words
  double a = 0, b = 0, cx = 0, cz = 0;  // centre line (cx + a sin 2t, cz + b sin t), t in [0, 2 pi)
  uint32_t road_quads = 0;              // quads 0 .. road_quads - 1 follow the centre line; the pit's come after
  uint32_t quads = 0;
  std::vector<std::array<float, 8>> corners;  // x0..x3, z0..z3 as written
  std::vector<float> heights;
  std::vector<uint8_t> kinds;
  std::array<std::vector<Point>, 4> lines;  // AI lines (line 0 on the centre line)
  std::array<uint32_t, 4> line_counts{};
  uint32_t seeded_cells = 0;  // cells of Scud's own lists
  // The pit: lane, pit area and box row at the top of the eight, heading -x.
  double top_z = 0;
  std::array<Point, 8> boxes{};
  std::vector<Point> entries;  // list 7's distinct entry points
  float x_limit = 0;
  uint32_t scud_count = 0;                              // Sc (table 10's first word)
  std::vector<uint32_t> view_list;                      // the view word list (N first)
  std::array<std::array<uint32_t, 2>, 4> view_pairs{};  // {w0, w1} of views 0..3
};

struct Images {
  std::vector<uint8_t> daytona, scud;  // 8 MB each
  std::vector<uint8_t> daytona_ram;    // 8 MB of patterned RAM for a board
  std::array<Course, 5> courses;
  uint32_t daytona_count = 0;  // Dc
  std::array<std::array<uint32_t, 14>, 4> daytona_records{};
  // Image offsets written, {offset, length}.
  std::vector<std::array<uint32_t, 2>> daytona_written, scud_written;
};

// Makes both images; false with a one-line reason when the layout does not fit.
bool make(const Options& options, Images& out, std::string& error);

// The cell key (x cell + 128 z cell) of a point on the 16-unit grid from -1024.
uint32_t cell_key(double x, double z);
// Big-endian reads of an image by CPU address (program ROM at 0xFF800000; unchecked).
uint32_t word_at(const std::vector<uint8_t>& image, uint32_t cpu);
float float_at(const std::vector<uint8_t>& image, uint32_t cpu);

}  // namespace scud_courses
