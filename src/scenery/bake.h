#pragma once
// The light bake: sun and sky visibility for five probes across the track at every camera
// sample, and a sun and a sky byte for every vertex of the still scenery, found by casting
// rays against the pack's own still triangles. The result depends on nothing but the pack:
// not on the number of workers, nor on the order in which they run.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace m3 {

struct DomePack;

// Bakes the analysed pack: probes (b x 25 floats) always, and the vertex light records with
// their per-item starts when both are given. Returns the seconds the bake took.
double bake_probes(const DomePack& pack, std::vector<float>& probes, bool sky_through_unlit,
                   std::vector<uint8_t>* light_records, std::vector<uint32_t>* light_starts);

namespace bake {

// Bounding-box tree over triangles of 9 floats, nodes in pre-order, leaves of 1 to 4.
struct Tree {
  struct Node {
    float min[3] = {1e30f, 1e30f, 1e30f};
    float max[3] = {-1e30f, -1e30f, -1e30f};
    uint32_t first = 0;
    uint32_t count = 0;  // 0: inner node
    uint32_t right = 0;
  };
  std::vector<float> triangles;  // leaf order
  std::vector<uint8_t> unlit;
  std::vector<Node> nodes;

  // An empty triangle list gives a tree with no nodes, at which every ray misses.
  void build(const std::vector<float>& source, const std::vector<uint8_t>& marks);
  // Nearest triangle (tree order) hit at 0.001 < t < reach, or -1; a hit lowers reach to t.
  int64_t raycast(const float* origin, const float* dir, float& reach) const;
};

// The two-sided ray-triangle test the tree applies to each triangle: true with t when the
// ray meets it (t not yet compared with the reach).
bool hit_triangle(const float* tri, const float* origin, const float* dir, float& t);

// The angle series the bake uses instead of the library's sine and cosine.
float series_cos(double theta);
float series_sin(double theta);
// A float angle brought to about [-pi, pi).
double wrap_angle(float theta);

// What the bake works on, apart from the pack type: the still triangles, the camera samples
// and their light, and the bake polygon records of each item (false: the item is left out).
struct Source {
  std::vector<float> triangles;
  std::vector<uint8_t> unlit;
  const std::vector<float>* samples = nullptr;
  const std::vector<float>* sample_light = nullptr;
  size_t items = 0;
  std::function<bool(size_t item, std::vector<float>& records)> item_records;
  double collect_seconds = 0;  // spent gathering the triangles, counted in the bake's times
};

// The source of a loaded, analysed pack: its still triangles through the walk, and each
// item's bake records unless the item is animated or the course's backdrop or sea.
Source pack_source(const DomePack& pack);

// Workers of each stage when none is asked for: the hardware's threads, 1 to 32.
unsigned default_workers();
// Figures of one bake, for the bench.
struct Figures {
  double probe_seconds = 0, vertex_seconds = 0, total_seconds = 0;
  uint64_t probe_rays = 0, vertex_rays = 0;
  unsigned workers = 0;
};

// The bake with a given worker count (0: the default).
double run(const Source& source, std::vector<float>& probes, bool sky_through_unlit,
           std::vector<uint8_t>* light_records, std::vector<uint32_t>* light_starts, unsigned workers,
           Figures* figures = nullptr);

// Vertex sky rays (M3_BAKE_SKY, read once per process, at least 1).
int vertex_sky_rays();

}  // namespace bake
}  // namespace m3
