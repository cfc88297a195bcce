#pragma once
// Toy recording: the race's cars' parts found by watching which moving nodes keep their place
// relative to a car's body from one sampled frame to the next, the special-car runs' extras
// (the camera's place behind the car, the items of course 4, the hit banner), and the pack's
// toy arrays made from it all.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace m3 {

struct DomePack;
struct FrameRecord;

struct ToyRecord {
  float score = 1e30f;  // camera distance when seen; 1e30 empty
  std::vector<uint32_t> nodes;
  std::vector<float> matrices;  // 12 floats per node, in the pivot's frame
  bool isolated = false;        // no other car within twice the part radius
  float point[3] = {};          // the camera in the pivot's frame

  // Whether this record should replace stored: more parts (a strict superset) always win,
  // fewer never; otherwise the one seen from closer.
  bool better_than(const ToyRecord& stored) const;
};

struct ToyRecording {
  ToyRecord by_kind[256];      // best confirmed parts among isolated sightings
  ToyRecord any_by_kind[256];  // best confirmed parts among all sightings
  ToyRecord candidates[64];    // per car slot: waiting for confirmation
  uint8_t car_kinds[64] = {};
  bool special = false;  // a special-car run: slot 0 only, camera place averaged
  uint32_t pose_first = 0, pose_end = 0;
  int32_t pose_kind = -1;
  std::map<uint32_t, std::vector<float>> poses;
  uint64_t camera_from = 3100;
  double camera_sum[3] = {};
  int32_t camera_count = 0;
  std::set<uint32_t> near_car;
  std::vector<uint32_t> hit_art;
  std::map<uint32_t, std::vector<float>> item_poses;  // toy kind 240
  ToyRecord item;                                     // toy kind 241
};

// One sampled frame: the frame's object entries go to the nearest car within part_radius and
// each visited car's parts are confirmed against its candidate of the previous frame.
void record_toy_sample(ToyRecording& recording, const FrameRecord& frame, const float* car_positions,
                       const uint8_t* car_kinds, int cars, float part_radius, uint64_t frame_number);

// Writes the pack's toy arrays (starts, nodes, matrices, kind by car, flags, points) from a
// recording; cars (at most 64) slots go into the kind-by-car list.
void record_toys(const ToyRecording& recording, DomePack& pack, int cars);

// Tile memory cells (16-bit map entries) of the hit banner and its digits.
constexpr unsigned kHitArtWords = 0x2B00;
constexpr unsigned kHitBannerCell = 2769;
// True when the banner shows: cells 2769, 2779 and 2789 (layer 0) hold 0x2350, 0x2360, 0x2330.
bool hit_banner_shown(const uint8_t* tile_ram, size_t bytes);

// Special-car runs at once: M3_SPECIAL_RUNS clamped to 1..4 when given (env not null), else
// from physical memory: 1 below 1 GiB or unknown, floor(M / 2 GiB) - 1 clamped to 1..4 above.
int special_runs_at_once(const char* env, uint64_t memory);

}  // namespace m3
