#pragma once
// Daytona USA 2's pit tables for a grafted course: the pit area's outline, the pit line the
// cars follow, the eight boxes with their exit lines and the box-side lists, derived from
// Scud Race's pit quads, pit lane quads, pit lists and AI line 0 and from Daytona's own box
// data.
#include <array>
#include <cstdint>
#include <vector>

#include "graft/graft.h"

namespace m3::scud_graft {

struct Point {
  double x = 0, z = 0;
};
struct QuadBox {
  double min_x, max_x, min_z, max_z;
};

struct PitData {
  std::vector<uint8_t> hull;                                    // four corners pushed 1.5 out, float pairs
  std::vector<uint8_t> path;                                    // the pit line, path records
  std::vector<uint8_t> boxes;                                   // eight {x, z, Daytona's box word}
  std::array<std::vector<uint8_t>, 8> box_paths;                // one exit line per box, path records
  std::array<std::array<std::vector<uint8_t>, 3>, 2> sublists;  // box-side lists, scaled
  int16_t side = 1;
  std::vector<ExitPoint> exit_points;  // the pit line but its last two points
  std::vector<uint8_t> lane_flags;     // per road record: 1 for the pit lane
};

// Fills pit from the two program ROM images, Scud's course record, the course and its quad
// count. False (pit unchanged) when Scud's pit data does not make a pit Daytona can use, a
// table read falls outside an image, or a box exit line would need more than 1024 points
// between two of its points.
bool build_pit_data(const std::vector<uint8_t>& board_rom, const std::vector<uint8_t>& scud_rom,
                    const std::vector<uint32_t>& record, unsigned course, uint32_t quads, PitData& pit);

// Appends one 24-byte path record per point (none for an empty polyline).
void path_records(const std::vector<Point>& points, std::vector<uint8_t>& out);

// Whether the point lies on any of the listed quads (sides count as inside).
bool inside_any_quad(const std::vector<QuadBox>& boxes, const std::vector<std::array<Point, 4>>& corners,
                     const std::vector<uint32_t>& list, Point p);

}  // namespace m3::scud_graft
