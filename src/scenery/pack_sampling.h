#pragma once
// Pack sampling: each recorded Real3D frame of a pack recording becomes one sample (camera,
// light, the sections and objects drawn, the track frame, the cars' parts), and after the run
// the per-sample object lists and the objects' moving flags are assembled.
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "real3d/scene.h"

namespace m3 {

struct DomePack;
struct FrameRecord;
struct ToyRecording;

// What the sampling takes from the recording's source.
struct SampleRules {
  int32_t object_cars = 0;        // cars read per sample (at most 64 used)
  float near_radius = 8.0f;       // objects this close to a car or the keep-out point are dropped
  bool keep_out_on = false;
  float keep_out_x = 0, keep_out_z = 0;
  std::vector<NodeRange> track;   // nodes recorded as track frames
  bool record_toys = false;
  float part_radius = 5.0f;
};

struct PackSampler {
  struct SectionKey {
    uint32_t node;
    int32_t m[12];
    bool operator==(const SectionKey& o) const;
  };
  struct SectionHash {
    size_t operator()(const SectionKey& k) const;
  };
  struct NodeStats {
    float min[3] = {1e30f, 1e30f, 1e30f}, max[3] = {-1e30f, -1e30f, -1e30f};
    uint64_t first = 0, last = 0, entries = 0, near = 0;
  };

  std::unordered_map<SectionKey, uint32_t, SectionHash> section_map;
  std::vector<std::vector<uint32_t>> section_lists;       // per sample
  std::unordered_map<uint64_t, std::vector<uint32_t>> cells;  // object cell key to objects
  std::vector<uint32_t> object_lists;                     // all samples, one after the other
  std::vector<uint32_t> object_counts;                    // per sample
  std::vector<uint32_t> listed_in;                        // per object: last sample + 1 listing it
  uint64_t near_drops = 0;
  std::map<uint32_t, NodeStats> stats;                    // M3_PRINT_OBJECTS only

  size_t samples() const { return section_lists.size(); }

  // One frame whose record the walker filled: a sample when it has a camera and sections.
  // cars holds x, y, z of min(object_cars, 64) cars (kinds their kind bytes, for the toys).
  // False when the frame gives no sample.
  bool sample(const SampleRules& rules, FrameRecord& record, const float* cars, const uint8_t* kinds, uint64_t frame,
              DomePack& pack, ToyRecording* toys);
  // Drops the objects whose node is in nodes from every sample's list; the entries dropped.
  size_t drop_objects(const std::vector<uint32_t>& nodes, const DomePack& pack);
  // Arrays 12-14 from the object lists.
  void assemble(DomePack& pack);
  // mask_words and array 8 from the section lists.
  void write_visibility(DomePack& pack) const;

 private:
  void print_objects(const DomePack& pack, const std::vector<std::vector<uint32_t>>& seen) const;
};

// A section key part: the matrix float times 100 to the nearest integer (halves away from zero).
int32_t section_key_part(float v);
// The object cell key of a node at a position.
uint64_t object_cell_key(uint32_t node, int64_t cx, int64_t cy, int64_t cz);
// The 2-unit cell of a coordinate (saturating).
int32_t object_cell(float v);

}  // namespace m3
