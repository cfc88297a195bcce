/*
 * Turns road quads into the two big-endian tables of a cell grid, and lowers target speeds along a
 * closed AI line. fill_cells clips each finite quad against the cells under its bounding box and
 * records its number where area remains; build_cell_lists then writes those lists, links quads
 * that share an edge within a cell, and indexes the lists by cell. The quad vector must stay the
 * same between the two calls, since the cells hold positions in it. fit_ai_line works apart from
 * the grid, in place on the line's bytes.
 */
#include "graft/road.h"
#include "graft/switches.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace m3::scud_graft {

namespace {

struct P2 {
  double x, z;
};

// The cell of a coordinate, clamped to the grid (the value is finite).
int cell_of(double v) {
  // Coordinate 0 gives 1024 and cell 64; -1000 gives 24 and cell 1. The clamps come before the int
  // conversion, which is undefined for values beyond int's range.
  double s = v - kGridOrigin;
  if (s < 0) return 0;
  if (s >= 2048.0) return kGridCells - 1;
  return int(s) >> 4;
}

// A half-plane clip keeps at most 3/2 of its points (crossings pair up around outside runs),
// so any quad, even a self-crossing one from damaged data, ends with at most 19.
struct Polygon {
  P2 p[32];
  int n = 0;
};

// One Sutherland-Hodgman half-plane: keeps the side where (coordinate - bound) * sign >= 0.
void clip(const Polygon& in, Polygon& out, bool along_x, double bound, double sign) {
  out.n = 0;
  if (in.n == 0) return;
  // Starting from the last point makes the closing edge the first one tested.
  P2 a = in.p[in.n - 1];
  for (int i = 0; i < in.n; i++) {
    const P2 b = in.p[i];
    double ca = along_x ? a.x : a.z, cb = along_x ? b.x : b.z;
    bool ina = (ca - bound) * sign >= 0, inb = (cb - bound) * sign >= 0;
    if (ina != inb) {
      // The two ends lie on different sides of the bound, so cb - ca is not 0.
      double t = (bound - ca) / (cb - ca);
      out.p[out.n++] = {a.x + (b.x - a.x) * t, a.z + (b.z - a.z) * t};
    }
    if (inb) out.p[out.n++] = b;
    a = b;
  }
}

double clipped_area(const QuadCorners& q, int xc, int zc) {
  double left = xc * kCellSize + kGridOrigin, bottom = zc * kCellSize + kGridOrigin;
  Polygon a, b;
  for (int k = 0; k < 4; k++) a.p[a.n++] = {q.x[k], q.z[k]};
  clip(a, b, true, left, 1);
  clip(b, a, true, left + kCellSize, -1);
  clip(a, b, false, bottom, 1);
  clip(b, a, false, bottom + kCellSize, -1);
  if (a.n == 0) return 0;
  double sum = 0;
  P2 p = a.p[a.n - 1];
  for (int i = 0; i < a.n; i++) {
    sum += p.x * a.p[i].z - a.p[i].x * p.z;
    p = a.p[i];
  }
  // The shoelace sum's sign follows the winding, which fabs removes.
  return std::fabs(sum) * 0.5;
}

}  // namespace

bool quad_is_finite(const QuadCorners& q) {
  for (int k = 0; k < 4; k++)
    if (!std::isfinite(q.x[k]) || !std::isfinite(q.z[k])) return false;
  return true;
}

void fill_cells(CellMap& cells, const std::vector<QuadCorners>& quads) {
  for (size_t n = 0; n < quads.size(); n++) {
    const QuadCorners& q = quads[n];
    // A corner that is not a number would pass every clamp below.
    if (!quad_is_finite(q)) continue;
    double x0 = q.x[0], x1 = q.x[0], z0 = q.z[0], z1 = q.z[0];
    for (int k = 1; k < 4; k++) {
      x0 = std::fmin(x0, q.x[k]);
      x1 = std::fmax(x1, q.x[k]);
      z0 = std::fmin(z0, q.z[k]);
      z1 = std::fmax(z1, q.z[k]);
    }
    const uint16_t number = uint16_t(n);
    for (int zc = cell_of(z0); zc <= cell_of(z1); zc++) {
      for (int xc = cell_of(x0); xc <= cell_of(x1); xc++) {
        uint32_t key = uint32_t(xc + kGridCells * zc);
        auto it = cells.find(key);
        if (it != cells.end()) {
          bool listed = false;
          for (uint16_t v : it->second) listed |= v == number;
          if (listed) continue;
        }
        // A quad beyond the grid is clamped to border cells but has no area there, and one that
        // merely touches a cell has none either. Creating the entry here keeps empty lists out of
        // the map.
        if (clipped_area(q, xc, zc) > 1e-6) cells[key].push_back(number);
      }
    }
  }
}

bool build_cell_lists(const CellMap& cells, const std::vector<QuadCorners>& quads, std::vector<uint8_t>& index,
                      std::vector<uint8_t>& lists, std::string& error) {
  lists.clear();
  index.clear();
  for (uint32_t w : {0u, float_bits(1024.0f), float_bits(2048.0f), float_bits(128.0f), float_bits(16.0f), 7u, 127u, 4u})
    put_be32(lists, w);
  std::vector<uint32_t> slots(kGridCells * kGridCells, 0);
  for (const auto& [key, list] : cells) {
    // Lists are addressed in units of 8 bytes. The header fills units 0 to 3, so the first list
    // starts at 4; if it holds 3 quads (8 + 3 * 8 = 32 bytes), the next starts at 8. An index of 0
    // therefore means no list.
    size_t unit = lists.size() / 8;
    if (unit > 0xFFFF) {
      error = "scud graft: lists too long for halfword indexes";
      return false;
    }
    if (key < slots.size()) slots[key] = uint32_t(unit);
    put_be32(lists, uint32_t(list.size()));
    put_be32(lists, key);
    for (size_t i = 0; i < list.size(); i++) {
      const QuadCorners& q = quads[list[i]];
      uint8_t side[4], pos[4];
      for (int e = 0; e < 4; e++) {
        int f = (e + 1) & 3;
        // Side 15 marks an edge without a neighbour; position 255 alone does not, since it can
        // also be a real one.
        side[e] = 15;
        pos[e] = 255;
        if (q.x[e] == q.x[f] && q.z[e] == q.z[f]) continue;
        for (size_t k = 0; k < list.size() && side[e] == 15; k++) {
          if (k == i) continue;
          const QuadCorners& o = quads[list[k]];
          for (int s = 0; s < 4; s++) {
            int t = (s + 1) & 3;
            // Quads wound the same way run along a shared edge in opposite directions, so the ends
            // are compared crosswise, and they must be exactly equal.
            if (o.x[s] == q.x[f] && o.z[s] == q.z[f] && o.x[t] == q.x[e] && o.z[t] == q.z[e]) {
              if (k >= 256) {
                error = "scud graft: a cell list over 255 quads";
                return false;
              }
              side[e] = uint8_t(s);
              pos[e] = uint8_t(k);
              break;
            }
          }
        }
      }
      lists.push_back(uint8_t(list[i] >> 8));
      lists.push_back(uint8_t(list[i]));
      lists.push_back(uint8_t(side[0] << 4 | side[1]));
      lists.push_back(uint8_t(side[2] << 4 | side[3]));
      for (int e = 0; e < 4; e++) lists.push_back(pos[e]);
    }
  }
  index.reserve(slots.size() * 2);
  for (uint32_t s : slots) {
    index.push_back(uint8_t(s >> 8));
    index.push_back(uint8_t(s));
  }
  return true;
}

void fit_ai_line(std::vector<uint8_t>& lines, size_t first, uint32_t count, double lat, double coast) {
  if (count <= 4) return;
  const size_t n = count;
  auto at = [&](size_t i) { return lines.data() + first + 28 * i; };
  std::vector<P2> p(n);
  std::vector<double> o(n), w(n);
  for (size_t i = 0; i < n; i++) {
    p[i] = {get_be_float(at(i)), get_be_float(at(i) + 8)};
    o[i] = w[i] = get_be_float(at(i) + 12);
  }
  auto dist = [](P2 a, P2 b) { return std::hypot(b.x - a.x, b.z - a.z); };
  for (size_t i = 0; i < n; i++) {
    P2 a = p[(i + n - 2) % n], b = p[i], c = p[(i + 2) % n];
    double l = dist(a, b) * dist(b, c) * dist(a, c);
    // m is twice the triangle's area and l the product of its sides, so 2 * m / l is the curvature
    // of the circle through the three points. Straight runs and coinciding points set no limit.
    double m = std::fabs((b.x - a.x) * (c.z - b.z) - (b.z - a.z) * (c.x - b.x));
    if (l > 0 && m > 0) {
      // With lat 0.01 and a radius of 100 the limit is sqrt(0.01 * 100) = 1.
      double limit = std::sqrt(lat / (2 * m / l));
      if (limit < w[i]) w[i] = limit;
    }
  }
  // Going backwards, a point 10 units before one of speed 1.0 gets at most 1.026 with coast
  // 0.0026. The first pass meets the last point before point 0 has its final speed; the second
  // carries the ramp across that seam.
  for (int pass = 0; pass < 2; pass++) {
    for (size_t i = n; i-- > 0;) {
      size_t j = (i + 1) % n;
      w[i] = std::fmin(w[i], w[j] + dist(p[j], p[i]) * coast);
    }
  }
  if (graft_switches().print_ai_fit) {
    int lowered = 0;
    double least = 9.0;
    for (size_t i = 0; i < n; i++) {
      lowered += w[i] < o[i];
      least = std::fmin(least, w[i]);
    }
    std::fprintf(stderr, "ai fit: %u points, %d lowered, least %.3f\n", count, lowered, least);
  }
  for (size_t i = 0; i < n; i++)
    if (w[i] < o[i]) set_be32(at(i) + 12, float_bits(float(w[i])));
}

}  // namespace m3::scud_graft
