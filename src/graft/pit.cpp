#include "graft/pit.h"

#include <algorithm>
#include <cmath>

#include "graft/road.h"
#include "graft/rom_reader.h"

namespace m3::scud_graft {

namespace {

Point operator+(Point a, Point b) { return {a.x + b.x, a.z + b.z}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.z - b.z}; }
Point operator*(Point a, double s) { return {a.x * s, a.z * s}; }
bool operator==(Point a, Point b) { return a.x == b.x && a.z == b.z; }
double dot(Point a, Point b) { return a.x * b.x + a.z * b.z; }
double length(Point a) { return std::hypot(a.x, a.z); }
Point unit(Point a) {
  double l = length(a);
  return l > 0 ? a * (1 / l) : Point{};
}
double cross(Point a, Point b, Point p) { return (b.x - a.x) * (p.z - a.z) - (b.z - a.z) * (p.x - a.x); }
// Rounds to the floats the tables hold. GCC 12's vectorizer folds the round trip of a point's
// two coordinates away (-O2 and up), so the floats go through memory it must keep.
Point narrow(Point p) {
  volatile float x = float(p.x), z = float(p.z);
  return {double(x), double(z)};
}

constexpr uint32_t kLimitPairs = 0xFFF74FB4;
constexpr uint32_t kPitListWords = 0xFFF72DCC;
constexpr uint32_t kBoxWords = 0xE19F8;
constexpr uint32_t kBoxSideGroups[2] = {0xE18E0, 0xE18F0};

// Andrew's monotone chain over points sorted by x then z; collinear points are dropped.
std::vector<Point> convex_hull(const std::vector<Point>& pts) {
  std::vector<Point> lower, upper;
  for (const Point& p : pts) {
    while (lower.size() >= 2 && cross(lower[lower.size() - 2], lower.back(), p) <= 0) lower.pop_back();
    lower.push_back(p);
  }
  for (size_t i = pts.size(); i-- > 0;) {
    const Point& p = pts[i];
    while (upper.size() >= 2 && cross(upper[upper.size() - 2], upper.back(), p) <= 0) upper.pop_back();
    upper.push_back(p);
  }
  std::vector<Point> hull(lower.begin(), lower.end() - 1);
  hull.insert(hull.end(), upper.begin(), upper.end() - 1);
  return hull;
}

// Inserts evenly spaced points so that no gap exceeds 16 units. False for a step that is
// not a number (from a damaged box point) or longer than any pit.
bool resample(const std::vector<Point>& line, std::vector<Point>& out) {
  out.clear();
  for (size_t i = 0; i < line.size(); i++) {
    if (i > 0) {
      Point a = line[i - 1], d = line[i] - a;
      double parts = std::ceil(length(d) / 16 - 1e-9);
      if (!(parts <= 1024)) return false;
      int extra = int(parts) - 1;
      for (int k = 1; k <= extra; k++) out.push_back(a + d * (double(k) / (extra + 1)));
    }
    out.push_back(line[i]);
  }
  return true;
}

}  // namespace

void path_records(const std::vector<Point>& points, std::vector<uint8_t>& out) {
  const size_t n = points.size();
  std::vector<double> seg(n > 1 ? n - 1 : 0);
  for (size_t k = 0; k + 1 < n; k++) seg[k] = length(points[k + 1] - points[k]);
  for (size_t i = 0; i < n; i++) {
    const bool last = i + 1 == n;
    Point d = (last ? points[i] : points[i + 1]) - points[i];
    double l = length(d);
    double e = n > 1 ? std::min(seg[std::min(i, n - 2)], seg[i > 0 ? i - 1 : 0]) : 0;
    put_be_float(out, float(points[i].x));
    put_be_float(out, float(points[i].z));
    // A zero step has no direction: the words hold the pattern 0/0 would give.
    if (l > 0) {
      put_be_float(out, float(d.x / l * e));
      put_be_float(out, float(d.z / l * e));
    } else {
      put_be32(out, 0xFFC00000);
      put_be32(out, 0xFFC00000);
    }
    put_be32(out, last ? 0 : float_bits(float(seg[i])));
    put_be32(out, last ? 0xFFFF0000 : 0);
  }
}

bool inside_any_quad(const std::vector<QuadBox>& boxes, const std::vector<std::array<Point, 4>>& corners,
                     const std::vector<uint32_t>& list, Point p) {
  for (uint32_t q : list) {
    const QuadBox& b = boxes[q];
    if (!(b.min_x <= p.x && p.x <= b.max_x && b.min_z <= p.z && p.z <= b.max_z)) continue;
    bool pos = false, neg = false;
    for (int e = 0; e < 4; e++) {
      Point a = corners[q][e], c = corners[q][(e + 1) & 3];
      if (a == c) continue;
      double v = cross(a, c, p);
      pos |= v > 0;
      neg |= v < 0;
    }
    if (!(pos && neg)) return true;
  }
  return false;
}

namespace {

// Scud's road quads as the pit needs them: corners and bounds of every quad, the pit lane's
// and the drivable ones' numbers and the pit quads' corners.
struct PitRoad {
  std::vector<std::array<Point, 4>> corners;
  std::vector<QuadBox> boxes;
  std::vector<uint32_t> lane, drivable;
  std::vector<Point> pit_corners;

  void read(const uint8_t* road, const uint8_t* kinds, uint32_t quads) {
    corners.resize(quads);
    boxes.resize(quads);
    for (uint32_t i = 0; i < quads; i++) {
      QuadBox& b = boxes[i];
      for (int k = 0; k < 4; k++) {
        Point p{get_be_float(road + 64 * size_t(i) + 8 * k), get_be_float(road + 64 * size_t(i) + 8 * k + 4)};
        corners[i][k] = p;
        if (k == 0) b = {p.x, p.x, p.z, p.z};
        b = {std::min(b.min_x, p.x), std::max(b.max_x, p.x), std::min(b.min_z, p.z), std::max(b.max_z, p.z)};
        if (kinds[i] == 9) pit_corners.push_back(p);
      }
      if (kinds[i] == 10) lane.push_back(i);
      if (kinds[i] != 5 && kinds[i] != 9) drivable.push_back(i);
    }
  }
  bool on_lane(Point p) const { return inside_any_quad(boxes, corners, lane, p); }
  bool on_road(Point p) const { return inside_any_quad(boxes, corners, drivable, p); }
};

// The pit area: the hull of the pit quads' corners, which must be a quadrilateral.
bool pit_area(std::vector<Point> pit_corners, std::vector<Point>& hull) {
  std::sort(pit_corners.begin(), pit_corners.end(),
            [](Point a, Point b) { return a.x < b.x || (a.x == b.x && a.z < b.z); });
  pit_corners.erase(std::unique(pit_corners.begin(), pit_corners.end(), [](Point a, Point b) { return a == b; }),
                    pit_corners.end());
  if (pit_corners.size() < 3) return false;
  hull = convex_hull(pit_corners);
  return hull.size() == 4;
}

// Pit lists: each ends at its box (speed 0) within 32 points; list 7's fast points lead in.
bool read_pit_lists(RomReader& scud, unsigned course, Point (&box)[8], std::vector<Point>& entries) {
  const uint32_t lists = scud_ram_cpu(scud.word(kPitListWords + 4 * course));
  for (uint32_t i = 0; i < 8; i++) {
    const uint32_t list = scud_ram_cpu(scud.word(lists + 4 * i));
    bool ended = false;
    for (uint32_t j = 0; j < 32 && !ended; j++) {
      const uint32_t at = list + 16 * j;
      Point p{scud.f32(at), scud.f32(at + 4)};
      float speed = scud.f32(at + 8);
      if (scud.failed()) return false;
      if (speed == 0.0f) {
        box[i] = p;
        ended = true;
      } else if (i == 7 && speed >= 150.0f && (entries.empty() || !(entries.back() == p))) {
        entries.push_back(p);
      }
    }
    if (!ended) return false;
  }
  return entries.size() >= 2;
}

// AI line 0's points, a closed line.
struct AiLine {
  std::vector<Point> points;

  bool read(RomReader& scud, const std::vector<uint32_t>& record) {
    const uint32_t line_at = scud.word(record[1]), line_count = scud.word(record[1] + 4);
    const uint8_t* line = scud.failed() || line_count == 0 ? nullptr : scud.at(line_at, uint64_t(line_count) * 28);
    if (!line) return false;
    points.resize(line_count);
    for (uint32_t i = 0; i < line_count; i++)
      points[i] = {get_be_float(line + 28 * size_t(i)), get_be_float(line + 28 * size_t(i) + 8)};
    return true;
  }
  size_t nearest(Point a) const {
    size_t best = 0;
    double d = INFINITY;
    for (size_t i = 0; i < points.size(); i++) {
      Point v = points[i] - a;
      if (dot(v, v) < d) d = dot(v, v), best = i;
    }
    return best;
  }
  // The first point after m, going forward round the closed line, 40 or more away from it.
  size_t ahead(size_t m) const {
    for (size_t k = 1; k <= points.size(); k++) {
      size_t i = (m + k) % points.size();
      if (length(points[i] - points[m]) >= 40) return i;
    }
    return m;
  }
};

// The lane walk from start along u: steps of about 8 units, kept centred on the lane, until
// the car, past x_limit in the pit's direction, can go straight back onto the AI line. Every
// second step is kept; the last point walked is always the walk's last.
std::vector<Point> walk_lane(const PitRoad& road, const AiLine& ai, Point start, Point u, uint32_t direction,
                             float x_limit) {
  std::vector<Point> walk{start};
  Point a = start, f = u;
  for (int k = 0;; k++) {
    if (direction == 0 ? a.x > x_limit : a.x < x_limit) {
      Point t = ai.points[ai.ahead(ai.nearest(a))];
      double gap = length(t - a);
      const int steps = gap < 1e6 ? int(gap) : 1000000;
      bool clear = true;
      for (int j = 0; j <= steps + 1 && clear; j++) clear = road.on_road(a + (t - a) * (double(j) / (steps + 1)));
      if (clear) break;
    }
    const Point d = a + f * 8, nrm{-f.z, f.x};
    double left = 0, right = 0;
    for (double t = 0.5; t <= 24.0 && road.on_lane(d + nrm * t); t += 0.5) left = t;
    for (double t = 0.5; t <= 24.0 && road.on_lane(d - nrm * t); t += 0.5) right = t;
    double s = std::clamp((left - right) / 2, -2.0, 2.0);
    if (left == 0 && right == 0) {
      if (!road.on_lane(d)) break;
      s = 0;
    }
    const Point b = d + nrm * s;
    const Point turned = unit(unit(b - a) + f);
    if (k & 1) walk.push_back(b);
    a = b;
    if (k == 119) break;
    f = turned;
  }
  if (!(walk.back() == a)) walk.push_back(a);
  return walk;
}

// A box's exit line: from abreast of the box 40 units on along the lane walk, cut to 70 units,
// then one point 16 units on, resampled. False when the resampling fails.
bool box_exit_line(Point box, Point start, Point u, const std::vector<Point>& walk, std::vector<uint8_t>& out) {
  const double along = dot(box - start, u) + 40;
  std::vector<Point> from{start + u * along};
  if (along < 0) from.push_back(start);
  from.insert(from.end(), walk.begin() + 1, walk.end());
  std::vector<Point> cut{from[0]};
  double left = 70;
  for (size_t j = 1; j < from.size(); j++) {
    Point step = from[j] - cut.back();
    double l = length(step);
    if (l == 0) continue;
    if (l < left) {
      cut.push_back(from[j]);
      left -= l;
    } else {
      cut.push_back(cut.back() + step * (left / l));
      break;
    }
  }
  Point dir = cut.size() > 1 ? unit(cut.back() - cut[cut.size() - 2]) : u;
  cut.push_back(cut.back() + dir * 16);
  std::vector<Point> fine;
  if (!resample(cut, fine)) return false;
  for (Point& p : fine) p = narrow(p);
  path_records(fine, out);
  return true;
}

// The pit's width: the least room on the road beside a box, at most 13.
double pit_width(const PitRoad& road, const Point (&box)[8], Point u) {
  double width = 13;
  for (const Point& b : box) {
    double best = 0;
    for (double sigma : {-1.0, 1.0}) {
      double room = 0;
      for (int step = 1; step <= 26; step++) {
        double t = 0.5 * step;
        if (!road.on_road(b + Point{-u.z, u.x} * (sigma * t))) break;
        room = t;
      }
      best = std::max(best, room);
    }
    width = std::min(width, best);
  }
  return width;
}

// Daytona's box-side lists with their offsets scaled by mx and mz. False when a record lies
// outside the image.
bool scale_box_side_lists(RomReader& day, double mx, double mz, PitData& out) {
  for (int g = 0; g < 2; g++) {
    const uint32_t group = daytona_ram_cpu(day.word(daytona_ram_cpu(kBoxSideGroups[g])));
    for (uint32_t j = 0; j < 3; j++) {
      const uint32_t list = daytona_ram_cpu(day.word(group + 4 * j));
      std::vector<uint8_t>& dst = out.sublists[g][j];
      for (uint32_t r = 0; r < 16; r++) {
        const uint8_t* rec = day.at(list + 24 * r, 24);
        if (!rec) return false;
        const double m[4] = {mx, mz, mx, mz};
        for (int k = 0; k < 4; k++) put_be_float(dst, float(double(get_be_float(rec + 4 * k)) * m[k]));
        put_be32(dst, get_be32(rec + 16));
        put_be32(dst, get_be32(rec + 20));
        if (int32_t(get_be32(rec + 20)) < 0) break;
      }
    }
  }
  return true;
}

}  // namespace

bool build_pit_data(const std::vector<uint8_t>& board_rom, const std::vector<uint8_t>& scud_rom,
                    const std::vector<uint32_t>& record, unsigned course, uint32_t quads, PitData& pit) {
  if (board_rom.size() != kRomBytes || scud_rom.size() != kRomBytes || record.size() < 14 || course > 4) return false;
  RomReader scud(scud_rom), day(board_rom);
  const float x_limit = scud.f32(kLimitPairs + 8 * course);
  const uint32_t direction = scud.word(kLimitPairs + 8 * course + 4);
  if (direction > 1 || quads == 0) return false;

  const uint8_t* road_quads = scud.at(record[8], uint64_t(quads) * 64);
  const uint8_t* kinds = scud.at(record[6], quads);
  if (!road_quads || !kinds) return false;
  PitRoad road;
  road.read(road_quads, kinds, quads);
  std::vector<Point> hull;
  if (!pit_area(road.pit_corners, hull)) return false;

  Point box[8];
  std::vector<Point> entries;
  if (!read_pit_lists(scud, course, box, entries)) return false;
  AiLine ai;
  if (!ai.read(scud, record)) return false;

  const Point last_entry = entries.back();
  const Point u = unit(last_entry - entries[entries.size() - 2]);
  const Point start = last_entry + u * (dot(box[7] - last_entry, u) + 16);
  const std::vector<Point> walk = walk_lane(road, ai, start, u, direction, x_limit);
  const Point a = walk.back();

  std::vector<Point> pit_line = entries;
  pit_line.insert(pit_line.end(), walk.begin(), walk.end());
  {
    size_t p1 = ai.ahead(ai.nearest(a)), p2 = ai.ahead(p1), p3 = ai.ahead(p2);
    for (size_t i : {p1, p2, p3}) pit_line.push_back(ai.points[i]);
  }
  for (Point& p : pit_line) p = narrow(p);

  PitData out;
  out.side = 1;
  if (pit_line.size() > 2)
    for (size_t i = 0; i + 2 < pit_line.size(); i++)
      out.exit_points.push_back({float(pit_line[i].x), float(pit_line[i].z)});
  out.lane_flags.resize(quads);
  for (uint32_t i = 0; i < quads; i++) out.lane_flags[i] = kinds[i] == 10;

  Point centre{};
  for (const Point& c : hull) centre = centre + c * 0.25;
  for (const Point& c : hull) {
    Point p = c + unit(c - centre) * 1.5;
    put_be_float(out.hull, float(p.x));
    put_be_float(out.hull, float(p.z));
  }
  path_records(pit_line, out.path);
  for (uint32_t i = 0; i < 8; i++) {
    put_be_float(out.boxes, float(box[i].x));
    put_be_float(out.boxes, float(box[i].z));
    put_be32(out.boxes, day.word(daytona_ram_cpu(kBoxWords + 12 * i)));
  }
  out.side = box[7].z > box[0].z ? 1 : -1;
  for (int i = 0; i < 8; i++)
    if (!box_exit_line(box[i], start, u, walk, out.box_paths[i])) return false;

  const double width = pit_width(road, box, u);
  const double mz = out.side;
  const double mx = ((box[0].x - last_entry.x) * -out.side < 0 ? out.side : -out.side) * (width / 13);
  if (!scale_box_side_lists(day, mx, mz, out)) return false;
  if (day.failed() || scud.failed()) return false;
  pit = std::move(out);
  return true;
}

}  // namespace m3::scud_graft
