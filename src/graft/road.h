#pragma once
// Road geometry of a grafted course: Daytona USA 2 finds the road under a car through a grid
// of 16-unit cells (a cell index table and a cell list table with each quad's neighbours),
// and its computer cars follow AI lines whose target speeds may be lowered to what the
// line's curvature allows.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace m3::scud_graft {

// One road quad: x of corners 0..3, then z of corners 0..3. Side e runs from corner e to
// corner (e + 1) mod 4; a quad's number is its index in the course's vector.
struct QuadCorners {
  float x[4];
  float z[4];
};

// Cell key (x cell + 128 * z cell) to its quad numbers, in ascending key order.
using CellMap = std::map<uint32_t, std::vector<uint16_t>>;

// The grid: 128 x 128 cells of 16 units from -1024 to 1024.
constexpr int kGridCells = 128;
constexpr double kGridOrigin = -1024.0;
constexpr double kCellSize = 16.0;
constexpr size_t kCellListHeader = 32;

// Big-endian helpers; floats go by their bit pattern.
inline void put_be32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 24));
  out.push_back(uint8_t(v >> 16));
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
inline uint32_t float_bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
inline float bits_float(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
inline void put_be_float(std::vector<uint8_t>& out, float f) { put_be32(out, float_bits(f)); }
inline uint32_t get_be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void set_be32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
inline float get_be_float(const uint8_t* p) { return bits_float(get_be32(p)); }

// True when all eight coordinates are finite numbers (a quad that is not adds no cells).
bool quad_is_finite(const QuadCorners& q);

// Adds each quad to every cell whose square it overlaps by more than 1e-6 square units
// (a quad already listed for a cell keeps its place there).
void fill_cells(CellMap& cells, const std::vector<QuadCorners>& quads);

// Writes the cell index table (16384 big-endian halfwords) and the cell list table (header,
// then each cell's list with its neighbour links). False with a one-line error when a list
// starts beyond halfword reach or a neighbour sits past list position 255.
bool build_cell_lists(const CellMap& cells, const std::vector<QuadCorners>& quads, std::vector<uint8_t>& index,
                      std::vector<uint8_t>& lists, std::string& error);

// Lowers the target speeds (float at +12 of each 28-byte point) of the closed line of count
// points at byte offset first in lines to what its curvature allows (lat: speed^2 per unit
// of radius) and ramps the speed down ahead of slower points (coast: speed per unit). Lines
// of four points or fewer stay as they are. The caller makes sure the line lies inside.
void fit_ai_line(std::vector<uint8_t>& lines, size_t first, uint32_t count, double lat, double coast);

}  // namespace m3::scud_graft
