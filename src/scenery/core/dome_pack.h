#pragma once
// A scenery pack: one course's scenery recorded from a source game (its Real3D image, the
// still sections and moving objects drawn at each camera sample, the light, probes and baked
// vertex light, a sky panorama, a track replay and toy parts), the DOME file that stores it,
// the analysis made on load and the queries the scene builder, the game thread and the
// picture thread make while a course is raced.
//
// Libraries: the type, the analysis and the queries live here in ostrel_scenery_core, which
// needs only the Real3D image and the scene records and which the scene walk links; the file
// code (construction, save, load) lives in ostrel_scenery above the walk, since load finds the
// flames through it (scene/pack_walks.h).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "plat/rom_file.h"
#include "real3d/real3d.h"
#include "real3d/scene.h"

namespace m3 {

// A float turned into a 32-bit integer by truncation toward zero, saturating at the int32
// limits; NaN gives 0. Every game float that becomes a cell index or a picture column goes
// through it (the plain conversion is undefined outside the range).
inline int32_t saturate_int32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

// The 16-unit probe-grid cell of a coordinate.
inline int32_t probe_cell(float v) { return saturate_int32(std::floor(double(v) / 16.0)); }

struct DomePack {
  // Cell key (x cell in the upper 32 bits, z cell in the lower) to the probe indices in it.
  using ProbeGrid = std::unordered_map<uint64_t, std::vector<uint32_t>>;

  static constexpr uint32_t kVersion = 21;
  static constexpr uint64_t kVromBytes = 0x4000000;  // the source game's vrom.bin
  static constexpr uint32_t kSkyWidth = 512, kSkyHeight = 384;
  static constexpr uint32_t kBoardNode = 0x37A06;   // lap-board entry e is kBoardNode + 10 e
  static constexpr uint32_t kCarPartKind = 241;     // toy kind drawn by car_part_objects

  Real3D real3d;                         // array 1-4 and the step code; VROM points into vrom
  std::shared_ptr<plat::RomFile> vrom;   // opened by load
  std::vector<uint32_t> nodes;           // array 5: sections; after load the item list
  std::vector<float> matrices;           // array 6: 12 floats per entry of nodes
  std::vector<float> samples;            // array 7: x, y, z per sample
  std::vector<uint64_t> visibility;      // array 8: mask_words per sample
  uint32_t mask_words = 0;
  uint32_t course_root = 0;              // walk entry node in the pack image, 0 none
  std::vector<float> sample_light;       // array 9: 11 floats per sample
  uint8_t pack_light = 0;                // apply sample_light and the probe light
  std::vector<float> probes;             // array 23: 5 probes x (x, y, z, sun, sky) per sample
  ProbeGrid probe_grid;                  // built on load
  std::vector<float> flames;             // flame places, x, y, z each (load)
  std::vector<uint8_t> light_records;    // array 24: 8 bytes per polygon
  std::vector<uint32_t> light_starts;    // array 25: per item, plus one
  int64_t light_sample = -1;             // sample whose light the walk applies
  std::vector<uint8_t> animated;         // per item: drawn only from the playhead sample
  std::vector<uint32_t> moving_nodes;    // array 10
  std::vector<uint32_t> moving_starts;   // array 12: per sample, plus one
  std::vector<uint32_t> moving_lists;    // array 13
  std::vector<float> moving_matrices;    // array 11 (merged into matrices on load)
  std::vector<uint8_t> moving_flags;     // array 14
  uint64_t first_moving = 0;             // item index of the first object
  std::vector<uint32_t> tile_picture;    // array 15: W, H, W x H pixels, one 8 x 8 tile
  std::vector<uint32_t> hit_art;         // array 29: 0x2B00 words or empty
  std::vector<uint32_t> sky;             // array 26: 512 x 384 or empty
  std::vector<uint32_t> track_starts;    // array 16: per track frame, plus one
  std::vector<uint32_t> track_nodes;     // array 17
  std::vector<float> track_matrices;     // array 18
  uint32_t track_loop_first = 0, track_loop_last = 0;
  std::vector<uint32_t> toy_starts;      // array 19: 257 entries or empty
  std::vector<uint32_t> toy_nodes;       // array 20
  std::vector<float> toy_matrices;       // array 21
  std::vector<uint8_t> toy_kind_of_car;  // array 22
  std::vector<uint8_t> toy_kind_flags;   // array 27: 256 or empty
  std::vector<float> toy_kind_points;    // array 28: 768 or empty
  int64_t playhead = -1;                 // sample animated items are drawn from
  uint32_t board_from = 0;               // first lap-board digit instance, 0 none
  int32_t board_place[5] = {};
  int32_t board_tens[11] = {};
  int32_t board_ones[11] = {};
  uint8_t flipbook_fill = 0;             // the dome: flipbook groups and hole filling

  DomePack();
  // Deep copy of everything but vrom, which is shared.
  DomePack(const DomePack& other);
  DomePack& operator=(const DomePack& other);
  ~DomePack();

  // File (dome_pack.cpp).
  // Writes path + ".tmp" and moves it over path. Refuses a pack that load would reject.
  bool save(const std::string& path) const;
  // Reads a DOME file, opens the VROM (exactly 64 MB), checks and analyses; false with
  // "<path>: none", ": not a dome pack of this version", "<vrom>: missing or the wrong size"
  // or ": a bad object". file_rejected (when given) tells that the file opened but its own
  // content was refused (not for a missing file or VROM): a loader removes such a file so
  // that it is made again.
  bool load(const std::string& path, const std::string& vrom_path, std::string& error,
            bool* file_rejected = nullptr);
  // The file opens and starts with "DOME" and version 21; nothing else is read. refused (when
  // given) gets "<path>: <reason>" for a file that is there but not opened (a FIFO, a folder).
  static bool file_is_current(const std::string& path, std::string* refused = nullptr);
  // The content rules load checks after reading the arrays (no VROM, no object indices);
  // empty when they hold, else what breaks them.
  std::string content_fault() const;
  // Sample count: the sample floats divided by 3.
  size_t sample_count() const { return samples.size() / 3; }

  // Analysis on load (core/dome_analysis.cpp).
  void find_moving();
  void find_track_loop();
  void build_probe_grid();
  void find_board();

  // Queries (core/dome_queries.cpp).
  void pick_objects(float x, float y, float z, std::vector<uint32_t>& items);
  void swap_board_digits(std::vector<uint32_t>& items, int laps_done, int laps_total, uint8_t counter) const;
  bool probe_light(float x, float y, float z, float& sun, float& sky) const;
  bool copy_sky(int column, uint32_t* pixels, int width) const;
  void track_objects(uint64_t frame, std::vector<SceneObject>& out) const;
  void car_part_objects(const std::vector<ToyCar>& cars, std::vector<SceneObject>& out) const;
};

}  // namespace m3
