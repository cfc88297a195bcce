/*
 * Spreads a picture made for a 496-pixel window over a wider one. Pixels are grouped into
 * connected pieces on a grid of 8 x 8 cells, each piece gets one sideways offset, and the picture
 * is rewritten with the pieces moved whole. The viewports drawn with it get offsets by matching
 * rules from their position or drawn extent, and select_pieces moves overlapping viewports and
 * pieces together. Buffers are per thread and reused between calls.
 */
#include "tiles/spread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "plat/env.h"

namespace m3::spread {

namespace {

constexpr int kWindow = 496, kLines = 384;
// 34%, 42%, 58% and 66% of the window width.
constexpr double kLeftEdge = 168.64, kLeftFull = 208.32, kRightFull = 287.68,
                 kRightEdge = 327.36;

bool print_spread() {
  static const bool on = plat::env_set("M3_PRINT_SPREAD");
  return on;
}

// Calls nest: replace_pieces still holds copy, cells, pieces and piece_offsets while group_pieces
// uses occupied and stack and select_pieces uses offsets. A buffer shared between two of these
// would be overwritten in use.
struct Scratch {
  std::vector<uint32_t> copy;
  std::vector<int32_t> cells;
  std::vector<int32_t> piece_offsets;
  std::vector<Piece> pieces;
  std::vector<int32_t> stack;
  std::vector<float> offsets;
  std::vector<uint8_t> occupied;
};
Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

// Copies the picture, groups it, clears it and writes every window pixel back moved by its
// piece's offset. offset_of gives the offsets for the grouped pieces.
template <class OffsetOf>
void replace_pieces(uint32_t* picture, int W, const uint8_t* line_record, OffsetOf offset_of) {
  if (W <= kWindow) return;
  Scratch& s = scratch();
  // The left margin: W = 796 gives 150. With an odd surplus the right margin is one pixel wider.
  const int n = (W - kWindow) / 2;
  const size_t count = size_t(W) * kLines;
  s.copy.assign(picture, picture + count);
  group_pieces(s.copy.data(), W, s.cells, s.pieces, line_record);
  offset_of(s.pieces, s.piece_offsets);
  // This clears the margins too, and only window columns are written back, so earlier margin
  // content survives only on lines marked in line_record.
  std::memset(picture, 0, count * sizeof(uint32_t));
  for (int y = 0; y < kLines; ++y) {
    const uint32_t* src = s.copy.data() + size_t(y) * W + n;
    uint32_t* dst = picture + size_t(y) * W;
    const int32_t* cell_row = s.cells.data() + size_t(y >> 3) * kCellColumns;
    for (int c = 0; c < kWindow; ++c) {
      // Skipping transparent pixels keeps one piece's gaps from erasing another piece already
      // placed there.
      if (!src[c]) continue;
      const int32_t piece = cell_row[c >> 3];
      const int to = n + c + (piece >= 0 ? s.piece_offsets[size_t(piece)] : 0);
      if (to >= 0 && to < W) dst[to] = src[c];
    }
  }
  // Marked lines return exactly as they were, margins included, undoing whatever the loop above
  // did to them. group_pieces ignores the same lines, so they don't link pieces either.
  if (line_record)
    for (int y = 0; y < kLines; ++y)
      if (line_record[y])
        std::memcpy(picture + size_t(y) * W, s.copy.data() + size_t(y) * W,
                    size_t(W) * sizeof(uint32_t));
}

// Disjoint sets over indices, where the smallest index of a set is its root: after join(5, 2) and
// join(5, 1), find(5) gives 1. find shortens the chain as it walks.
struct UnionFind {
  std::vector<int> parent;
  explicit UnionFind(size_t n) : parent(n) {
    for (size_t i = 0; i < n; ++i) parent[i] = int(i);
  }
  int find(int a) {
    while (parent[a] != a) a = parent[a] = parent[parent[a]];
    return a;
  }
  void join(int a, int b) {
    a = find(a);
    b = find(b);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }
};

}  // namespace

std::vector<ViewportSummary>& summary_scratch() {
  thread_local std::vector<ViewportSummary> v;
  return v;
}

// Projects a viewer-space point into window pixels and widens the extent to hold it. Points not in
// front of the viewer (vz near zero, positive or NaN) are ignored. With width 496, x and offset_x
// 0, scale_x 1, vx 1 and vz -1, sx is (0.5 + 1) * 0.5 * 496 = 372.
void add_extent(ViewportSummary& s, float scale_x, float scale_y, float offset_x, float vx,
                float vy, float vz) {
  if (!(vz < -1e-6f)) return;
  const double sx = (-(double(vx) * scale_x * 0.5) / vz + offset_x + 1) * 0.5 * s.width + s.x;
  const double sy = (-(double(vy) * scale_y * 0.5) / vz + 1) * 0.5 * s.height + s.y;
  s.lo_x = std::min(s.lo_x, sx);
  s.hi_x = std::max(s.hi_x, sx);
  s.lo_y = std::min(s.lo_y, sy);
  s.hi_y = std::max(s.hi_y, sy);
}

// Looks for a viewport of either of two sizes and places; all bounds are strict. For instance 110
// x 55 at (310, 20) or 160 x 160 at (330, 200) counts.
bool corner_viewport_shown(const std::vector<ViewportSummary>& hud) {
  for (const ViewportSummary& v : hud) {
    if (v.priority != 3) continue;
    if (v.width > 95 && v.width < 125 && v.height > 45 && v.height < 70 && v.x > 300 && v.y < 60)
      return true;
    if (v.width > 150 && v.width < 170 && v.height > 150 && v.height < 170 && v.x > 320 &&
        v.y > 170)
      return true;
  }
  return false;
}

bool tall_viewports_shown(const std::vector<ViewportSummary>& hud) {
  int tall = 0;
  for (const ViewportSummary& v : hud)
    if (v.priority == 3 && v.height >= 380 && v.width >= 200 && v.width < 480 &&
        v.opaque_count >= 300)
      ++tall;
  return tall >= 2;
}

// Chosen so that a point at the window's edge, 248 pixels from the centre, moves by three quarters
// of the margin: margin 150 gives about 1.454, and 248 * 0.454 is 112.5.
float select_factor(float margin) { return margin > 0 ? 1.0f + margin * 0.75f / 248.0f : 1.0f; }

// Offsets are indexed by viewport number; those that meet no rule keep 0. With m = 150 a viewport
// from x 340 to 440 moves by +150, while one from 300 to 400 stays.
void shift_hud_viewports(const std::vector<ViewportSummary>& hud, size_t viewport_count,
                         float m, std::vector<float>& offsets) {
  offsets.assign(viewport_count, 0.0f);
  for (const ViewportSummary& v : hud) {
    if (v.priority != 3 || v.index >= viewport_count) continue;
    const double left = v.x, right = double(v.x) + v.width;
    double lo = left, hi = right;
    float shift = 0;
    const bool full = left <= 1 && right >= 495;
    if (left > 1) {
      shift = right <= kLeftEdge ? -m : left >= kRightEdge ? m : 0;
    } else if (!full) {
      shift = right <= kLeftEdge ? -m : 0;
    } else {
      // A full-width viewport's frame says nothing about its side, so the drawn extent decides,
      // against the looser 42% and 58% limits.
      if (v.extent_empty()) continue;
      lo = v.lo_x;
      hi = v.hi_x;
      shift = hi <= kLeftFull ? -m : lo >= kRightFull ? m : 0;
    }
    offsets[v.index] = shift;
    if (print_spread())
      std::fprintf(stderr, "hud vp %zu %.0f,%.0f %.0fx%.0f%s: x %.1f-%.1f shift %.0f\n", v.index,
                   v.x, v.y, v.width, v.height, full ? " full" : "", lo, hi, shift);
  }
}

// Spreads positions about the centre at 248 by the factor F. Viewports and pieces share one index
// space, viewports first and piece k at nv + k, so that both can join one group. A record's flag
// means it takes part in the grouping.
void select_pieces(const std::vector<ViewportSummary>& hud, size_t viewport_count, float F,
                   const std::vector<Piece>& pieces, std::vector<float>& offsets,
                   std::vector<int32_t>* piece_offsets) {
  offsets.assign(viewport_count, 0.0f);
  if (piece_offsets) piece_offsets->assign(pieces.size(), 0);
  struct Record {
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    bool flag = false;
  };
  const size_t nv = viewport_count, total = nv + pieces.size();
  std::vector<Record> rec(total);
  const double f1 = double(F) - 1.0;

  for (const ViewportSummary& v : hud) {
    if (v.priority != 3 || v.height < 380 || v.index >= nv) continue;
    Record& r = rec[v.index];
    r.x0 = v.lo_x;
    r.x1 = v.hi_x;
    r.y0 = v.lo_y;
    r.y1 = v.hi_y;
    if (v.extent_empty() || v.opaque_count == 0) continue;
    // Viewports with few polygons are grouped with what they overlap; the others move alone by
    // their own centre. The sum is widened to 64 bits so that it can't wrap.
    const bool plate = uint64_t(v.opaque_count) + v.see_count < 300;
    if (plate)
      r.flag = true;
    else
      offsets[v.index] = float(((r.x0 + r.x1) / 2 - 248) * f1);
    if (print_spread())
      std::fprintf(stderr, "select vp %zu: x %.0f-%.0f y %.0f-%.0f%s\n", v.index, r.x0, r.x1,
                   r.y0, r.y1, plate ? " (plate)" : "");
  }
  for (size_t k = 0; k < pieces.size(); ++k) {
    const Piece& p = pieces[k];
    // Pieces outside this band of lines stay unflagged and keep offset 0.
    if (p.y0 > 39 && p.y1 <= 288) rec[nv + k] = Record{double(p.x0), double(p.x1), double(p.y0),
                                                       double(p.y1), true};
  }

  UnionFind uf(total);
  for (size_t a = 0; a < total; ++a) {
    if (!rec[a].flag) continue;
    for (size_t b = a + 1; b < total; ++b) {
      if (!rec[b].flag) continue;
      const Record &p = rec[a], &q = rec[b];
      const double ox = std::min(p.x1, q.x1) - std::max(p.x0, q.x0);
      const double oy = std::min(p.y1, q.y1) - std::max(p.y0, q.y0);
      const double narrower = std::min(p.x1 - p.x0, q.x1 - q.x0);
      const double lower = std::min(p.y1 - p.y0, q.y1 - q.y0);
      // Two records join when they overlap by at least half the smaller size in both directions: x
      // 100-200 and 160-200 share 40, where 20 is enough. Joins chain, so two members of a group
      // need not overlap each other.
      if (ox >= narrower / 2 && oy >= lower / 2) uf.join(int(a), int(b));
    }
  }
  std::vector<double> span0(total, 1e18), span1(total, -1e18);
  for (size_t a = 0; a < total; ++a) {
    if (!rec[a].flag) continue;
    const int root = uf.find(int(a));
    span0[root] = std::min(span0[root], rec[a].x0);
    span1[root] = std::max(span1[root], rec[a].x1);
  }
  for (size_t a = 0; a < total; ++a) {
    if (!rec[a].flag) continue;
    const int root = uf.find(int(a));
    // Every member moves by the group's centre, not its own, so the parts stay aligned. A span of
    // 300-400 with F = 1.454 gives 102 * 0.454, about 46.
    const double g = ((span0[root] + span1[root]) / 2 - 248) * f1;
    if (a < nv) {
      offsets[a] = float(g);
      continue;
    }
    if (piece_offsets) (*piece_offsets)[a - nv] = int32_t(std::lround(g));
    if (print_spread()) {
      const Piece& p = pieces[a - nv];
      std::fprintf(stderr, "select piece x %d-%d y %d-%d: group x %.0f-%.0f, %+.0f\n", p.x0, p.x1,
                   p.y0, p.y1, span0[root], span1[root], g);
    }
  }
}

// Marks each cell that holds a visible window pixel, then flood-fills marked cells through all
// eight neighbours, so parts separated by a small gap can still form one piece. Cells without a
// piece stay -1; a picture narrower than the window yields no pieces.
void group_pieces(const uint32_t* picture, int W, std::vector<int32_t>& cells,
                  std::vector<Piece>& pieces, const uint8_t* line_record) {
  cells.assign(size_t(kCellColumns) * kCellRows, -1);
  pieces.clear();
  if (W < kWindow) return;
  const int n = (W - kWindow) / 2;
  std::vector<uint8_t>& occupied = scratch().occupied;
  occupied.assign(size_t(kCellColumns) * kCellRows, 0);
  for (int y = 0; y < kLines; ++y) {
    if (line_record && line_record[y]) continue;
    const uint32_t* row = picture + size_t(y) * W + n;
    uint8_t* occ = occupied.data() + size_t(y >> 3) * kCellColumns;
    for (int c = 0; c < kWindow; ++c)
      if (row[c]) occ[c >> 3] = 1;
  }
  std::vector<int32_t>& stack = scratch().stack;
  for (int r = 0; r < kCellRows; ++r)
    for (int c = 0; c < kCellColumns; ++c) {
      const int start = r * kCellColumns + c;
      if (!occupied[start] || cells[start] >= 0) continue;
      const int32_t id = int32_t(pieces.size());
      int c0 = c, c1 = c, r0 = r, r1 = r;
      stack.clear();
      stack.push_back(start);
      // A cell is claimed when pushed, not when popped, so it enters the stack only once.
      cells[start] = id;
      while (!stack.empty()) {
        const int k = stack.back();
        stack.pop_back();
        const int kr = k / kCellColumns, kc = k % kCellColumns;
        c0 = std::min(c0, kc);
        c1 = std::max(c1, kc);
        r0 = std::min(r0, kr);
        r1 = std::max(r1, kr);
        for (int dr = -1; dr <= 1; ++dr)
          for (int dc = -1; dc <= 1; ++dc) {
            const int nr = kr + dr, nc = kc + dc;
            if (nr < 0 || nr >= kCellRows || nc < 0 || nc >= kCellColumns) continue;
            const int j = nr * kCellColumns + nc;
            if (!occupied[j] || cells[j] >= 0) continue;
            cells[j] = id;
            stack.push_back(j);
          }
      }
      // Bounds are window pixels with exclusive ends: cell columns 2 to 4 become 16 to 40.
      pieces.push_back(Piece{8 * c0, 8 * c1 + 8, 8 * r0, 8 * r1 + 8});
    }
}

void move_layer_pieces(uint32_t* front, int W, const uint8_t* line_record) {
  const int n = (W - kWindow) / 2;
  replace_pieces(front, W, line_record,
                 [n](const std::vector<Piece>& pieces, std::vector<int32_t>& off) {
                   off.assign(pieces.size(), 0);
                   // Only pieces wholly inside an outer 34% move. As bounds are multiples of 8,
                   // that means x1 up to 168 or x0 from 328.
                   for (size_t k = 0; k < pieces.size(); ++k)
                     off[k] = pieces[k].x1 <= kLeftEdge ? -n : pieces[k].x0 >= kRightEdge ? n : 0;
                 });
}

void move_extra_layer(uint32_t* extra, int W) {
  const int n = (W - kWindow) / 2;
  replace_pieces(extra, W, nullptr,
                 [n](const std::vector<Piece>& pieces, std::vector<int32_t>& off) {
                   off.assign(pieces.size(), 0);
                   for (size_t k = 0; k < pieces.size(); ++k) {
                     const Piece& p = pieces[k];
                     off[k] = p.y0 >= 344 ? 0 : p.x1 <= 248 ? -n : p.x0 >= 248 ? n : 0;
                   }
                 });
}

// Hands back the pieces with their bounds from before the move. The viewport offsets stay in
// scratch space; select_pieces called with the same hud, count, F and these pieces gives matching
// ones.
void move_selected_pieces(uint32_t* front, int W, const std::vector<ViewportSummary>& hud,
                          size_t viewport_count, float F, std::vector<Piece>& pieces) {
  pieces.clear();
  if (W <= kWindow) return;
  replace_pieces(front, W, nullptr,
                 [&](const std::vector<Piece>& grouped, std::vector<int32_t>& off) {
                   pieces = grouped;
                   select_pieces(hud, viewport_count, F, pieces, scratch().offsets, &off);
                 });
}

// Extends a nearly opaque layer into the margins by repeating its edge pixels. The count finishes
// before anything is written, so a false result leaves the picture untouched.
bool fill_layer_edges(uint32_t* front, int W) {
  if (W < 497) return false;
  const int n = (W - kWindow) / 2;
  long transparent = 0;
  for (int y = 0; y < kLines; ++y) {
    const uint32_t* row = front + size_t(y) * W + n;
    for (int c = 0; c < kWindow; ++c) transparent += row[c] == 0;
    // 1904 is just under 1% of the window's 496 * 384 = 190464 pixels.
    if (transparent > 1904) return false;
  }
  for (int y = 0; y < kLines; ++y) {
    uint32_t* row = front + size_t(y) * W;
    // A margin is filled only if both its end pixels are transparent, which spares one that
    // already has content there. Without n > 0, row[n - 1] would reach before the line when W is
    // 497.
    if (n > 0 && row[0] == 0 && row[n - 1] == 0) std::fill(row, row + n, row[n]);
    if (row[W - 1] == 0 && row[n + kWindow] == 0)
      std::fill(row + n + kWindow, row + W, row[n + kWindow - 1]);
  }
  return true;
}

}  // namespace m3::spread
