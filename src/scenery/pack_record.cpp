// Pack recording and the special-car runs.
#include "scenery/pack_record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <unordered_set>

#include "board/model3.h"
#include "plat/env.h"
#include "plat/open_file.h"
#include "plat/system.h"
#include "scenery/bake.h"
#include "scenery/core/dome_pack.h"
#include "scenery/pack_sampling.h"
#include "scenery/source.h"
#include "scenery/toys.h"
#include "scene/frame_record.h"
#include "scene/scene_math.h"
#include "tiles/tile_layers.h"

namespace m3 {

namespace {

constexpr uint32_t kItemAddress = 0x1E127C;  // the course-4 item node the game keeps
constexpr uint32_t kNewAfter = 3700;          // runs 2 and 3 press start once more here

// A null flag means the work cannot be stopped. Relaxed order is enough because no other data is
// published through the flag.
bool stopped(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

float board_float(const Model3& board, uint32_t address) {
  const uint32_t w = read_board_word(board, address);
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

// The bytes of a word run from the most significant down: an address ending in 0 shifts by 24, one
// ending in 3 by 0.
uint8_t board_byte(const Model3& board, uint32_t address) {
  return uint8_t(read_board_word(board, address & ~3u) >> (8 * (3 - (address & 3))));
}


// Copies the four memories only; the step code and the VROM pointer of the target stay as they
// are.
void copy_memories(const Real3D& from, Real3D& to) {
  to.culling_a = from.culling_a;
  to.polygon = from.polygon;
  to.sheets[0] = from.sheets[0];
  to.sheets[1] = from.sheets[1];
}

// A headless board of the game in folder, settled; null with error on failure.
std::unique_ptr<Model3> start_board(const std::string& folder, const std::atomic<bool>* stop, std::string& error) {
  auto board = std::make_unique<Model3>();
  if (!board->load_roms(folder, error)) return nullptr;
  board->sound_on = 0;
  // Set before the board settles. When this function fails with the flag raised, its callers
  // report a stop instead of the error given here.
  board->stop = stop;
  board->reset();
  board->start_jit();
  if (!board->settle_eeprom(error)) return nullptr;
  return board;
}

float dist2(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// Runs 2 and 3 from frame 3700: what comes near the special car at p, in its body's frame.
void record_new_nodes(ToyRecording& rec, const FrameRecord& f, const Model3& board, int run, uint64_t frame,
                      const float* p) {
  long pivot = -1;
  // The object nearest the car, within 0.3 units, stands for its body. Its matrix must be a
  // similarity to serve as a frame of reference.
  float best = 0.09f;
  for (size_t e = 0; e < f.object_nodes.size(); ++e) {
    const float* m = &f.object_matrices[12 * e];
    const float d = dist2(&f.object_positions[3 * e], p);
    if (d < best && is_similarity(m)) {
      best = d;
      pivot = long(e);
    }
  }
  float inverse[12];
  // Without a usable body there is no frame to express the others in, so this video frame adds
  // nothing.
  if (pivot < 0 || !invert_3x4(&f.object_matrices[12 * pivot], inverse)) return;
  const uint32_t item = read_board_word(board, kItemAddress);
  for (size_t e = 0; e < f.object_nodes.size(); ++e) {
    const uint32_t node = f.object_nodes[e];
    const float d = dist2(&f.object_positions[3 * e], p);
    float m[12];
    // Multiplying by the body's inverse takes out the car's own place and heading, so poses from
    // different frames can be compared.
    compose_affine(&f.object_matrices[12 * e], inverse, m);
    if (run == 2) {
      // The first sighting within 10 units is kept; later frames find rec.item filled.
      if (node == item && rec.item.nodes.empty() && d < 100.0f) {
        rec.item.nodes = {node};
        rec.item.matrices.assign(m, m + 12);
        rec.item.score = 0;
      }
    } else if (frame <= kNewAfter + 39 && !rec.near_car.count(node) && d < 12.25f) {
      // Run 3 only, over the 40 frames 3700 to 3739: nodes within 3.5 units that were not near the
      // car before. A known node gains 12 more floats per sighting, and new nodes are admitted
      // until there are 16.
      auto it = rec.item_poses.find(node);
      if (it != rec.item_poses.end())
        it->second.insert(it->second.end(), m, m + 12);
      else if (rec.item_poses.size() <= 15)
        rec.item_poses[node].assign(m, m + 12);
    }
  }
}

bool print_special_mem() {
  static const bool on = plat::env_set("M3_PRINT_SPECIAL_MEM");
  return on;
}

bool print_special_new() {
  static const bool on = plat::env_set("M3_PRINT_SPECIAL_NEW");
  return on;
}

bool print_toys() {
  static const bool on = plat::env_set("M3_PRINT_TOYS");
  return on;
}

int runs_at_once() {
  static const int runs = special_runs_at_once(plat::env("M3_SPECIAL_RUNS"), plat::total_memory());
  return runs;
}

// Differing-word ranges of two word arrays over their common length: a range starts at a
// differing word and ends after the last differing word followed by 64 equal words.
template <class T>
void print_ranges(const char* name, const std::vector<T>& a, const std::vector<T>& b) {
  std::fprintf(stderr, " %s:", name);
  const size_t n = std::min(a.size(), b.size());
  // At most 12 ranges are printed, in hex with the end excluded. Differences at words 5 and 60 are
  // close enough to merge and print as 5-3d.
  int printed = 0;
  for (size_t i = 0; i < n && printed < 12;) {
    if (a[i] == b[i]) {
      ++i;
      continue;
    }
    size_t last = i, j = i + 1;
    for (; j < n && j - last <= 64; ++j)
      if (a[j] != b[j]) last = j;
    std::fprintf(stderr, " %zx-%zx", i, last + 1);
    ++printed;
    i = last + 1;
  }
}

template <class T>
size_t differing(const std::vector<T>& a, const std::vector<T>& b) {
  size_t d = 0;
  for (size_t i = 0, n = std::min(a.size(), b.size()); i < n; ++i) d += a[i] != b[i];
  return d;
}

void print_run_memory(int run, const Real3D& image, const Real3D& race, const ToyRecording& rec) {
  std::fprintf(stderr,
               "special %d: words differing from the race's memories: culling %zu, polygon %zu, textures %zu + %zu; "
               "parts' nodes:",
               run, differing(image.culling_a, race.culling_a), differing(image.polygon, race.polygon),
               differing(image.sheets[0], race.sheets[0]), differing(image.sheets[1], race.sheets[1]));
  print_ranges("polygon", image.polygon, race.polygon);
  print_ranges("tex1", image.sheets[1], race.sheets[1]);
  // Falls back to the any_by_kind record when by_kind has no nodes for this run. For each node the
  // differences in the 16 culling words starting there are counted.
  const ToyRecord& parts = rec.by_kind[run].nodes.empty() ? rec.any_by_kind[run] : rec.by_kind[run];
  for (uint32_t node : parts.nodes) {
    size_t d = 0;
    for (size_t k = node; k < size_t(node) + 16 && k < image.culling_a.size() && k < race.culling_a.size(); ++k)
      d += image.culling_a[k] != race.culling_a[k];
    std::fprintf(stderr, " %x(%zu)", node, d);
  }
  std::fprintf(stderr, "\n");
}

// Makes the folders of path (every prefix before a "/"), ignoring failures.
void make_path_folders(const std::string& path) {
  for (size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1)) {
    // A path starting at the root has an empty first prefix, which names no folder. For "a/b/c"
    // the loop makes "a" and then "a/b", but not "c".
    if (at == 0) continue;
    std::error_code ec;
    std::filesystem::create_directory(path.substr(0, at), ec);
  }
}

}  // namespace

// Reads at most 64 cars, so positions needs room for 192 floats and kinds for 64 bytes. A negative
// count reads nothing and returns 0.
int read_source_cars(const Model3& board, const ScenerySource& s, float* positions, uint8_t* kinds) {
  const int n = std::min(s.object_cars, 64);
  for (int i = 0; i < n; ++i) {
    const uint32_t car = s.cars_address + uint32_t(i) * s.car_stride;
    for (int k = 0; k < 3; ++k) positions[3 * i + k] = board_float(board, car + 28 + 4 * k);
    kinds[i] = board_byte(board, car + s.kind_offset);
  }
  return n < 0 ? 0 : n;
}

SampleRules sample_rules_of(const ScenerySource& s) {
  SampleRules r;
  r.object_cars = s.object_cars;
  r.near_radius = s.near_radius;
  r.keep_out_on = s.keep_out_on;
  r.keep_out_x = s.keep_out.x;
  r.keep_out_z = s.keep_out.z;
  r.track = s.track;
  r.record_toys = s.record_toys;
  r.part_radius = s.part_radius;
  return r;
}

ScenerySource special_run_source(int run) {
  ScenerySource s = scud_course_source(4);
  static const uint8_t kWheel[4] = {0x60, 0xC0, 0xA0, 0xE0};
  s.name = "scudplus: SUPER BEGINNER's special car " + std::to_string(run);
  // The scripts of the four runs share these entries; only the wheel value held from 1950 to 2115
  // differs, and it comes from kWheel.
  s.script = {
      {1300, 1305, 0x01, -1, 0}, {1400, 1405, 0x10, -1, 0}, {1500, 1720, 0, 0, 0x20},
      {1700, 1710, 0, 1, 255},   {1900, 1910, 0, 1, 255},   {1950, 2115, 0, 0, kWheel[run & 3]},
      {2050, 2115, 0x10, -1, 0}, {2100, 2110, 0, 1, 255},   {2300, 2310, 0, 1, 255},
      {2500, 3900, 0, 1, 255},
  };
  // The extra press falls on kNewAfter, and these two runs last 200 frames longer so that what
  // appears after it can be recorded.
  if (run == 2 || run == 3) s.script.push_back({3700, 3705, 0x10, -1, 0});
  s.last_frame = run == 2 || run == 3 ? 3900 : 3700;
  // A run must not ask for special runs of its own.
  s.special_runs = false;
  return s;
}

// The picture is due once the cell at its top left holds the first tile. The bounds come first
// because the cell index is built from the row and column.
bool tile_picture_due(const Model3& board, const ScenerySource& s) {
  if (s.tile_layer < 0 || s.tile_layer > 3 || s.tile_row < 0 || s.tile_row >= 64 || s.tile_column < 0 ||
      s.tile_column >= 64 || board.tile_ram.size() < kTileRamBytes)
    return false;
  return tile_cell(board.tile_ram.data(), s.tile_layer, s.tile_row * 64 + s.tile_column) == s.tile_first;
}

// Lays out width, height, the pixels row by row and then one extra tile of 64 pixels, the shape
// content_fault expects. Four columns by two rows give 32 x 16 pixels and 578 words.
void capture_tile_picture(const Model3& board, const ScenerySource& s, std::vector<uint32_t>& picture) {
  const uint32_t w = uint32_t(std::clamp(s.tile_columns, 0, 64)), h = uint32_t(std::clamp(s.tile_rows, 0, 64));
  const uint32_t width = 8 * w;
  picture.assign(2 + size_t(width) * 8 * h + 64, 0);
  picture[0] = width;
  picture[1] = 8 * h;
  uint32_t px[64];
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // Tiles are taken as numbered consecutively from tile_first, row by row; the cells on the
      // screen are not read.
      draw_tile(board, s.tile_layer, uint16_t(y * w + x + s.tile_first), px);
      for (int r = 0; r < 8; ++r)
        std::memcpy(&picture[2 + size_t(8 * y + r) * width + 8 * x], px + 8 * r, 8 * sizeof(uint32_t));
    }
  draw_tile(board, s.tile_layer, s.tile_extra, px);
  std::memcpy(&picture[2 + size_t(width) * 8 * h], px, sizeof px);
}

// The first 7168 words are a 224 x 32 banner. Ten digits of 16 x 24 pixels follow, 384 words each,
// which makes 0x2B00 in all.
void capture_hit_art(const Model3& board, std::vector<uint32_t>& art) {
  art.assign(kHitArtWords, 0);
  if (board.tile_ram.size() < kTileRamBytes) return;
  uint32_t px[64];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 28; ++c) {
      const uint32_t code = tile_cell(board.tile_ram.data(), 0, int(kHitBannerCell) + 64 * r + c);
      // Skipped cells stay zero. In the top three rows these include columns 4 to 7, 14 to 17 and
      // 24 to 27, each gap as wide as two of the digits captured below.
      if (code == 0x20 || (r < 3 && c % 10 >= 4 && c % 10 <= 7)) continue;
      draw_tile(board, 0, code, px);
      for (int y = 0; y < 8; ++y) std::memcpy(&art[size_t(8 * r + y) * 224 + 8 * c], px + 8 * y, 8 * sizeof(uint32_t));
    }
  for (int d = 0; d < 10; ++d)
    for (int t = 0; t < 3; ++t)
      for (int half = 0; half < 2; ++half) {
        // A digit is three tiles high, and its right half uses the same codes with bit 15 set.
        // Digit 2, row 1 is tile 0x167, stored from word 8064; its right half is 0x8167, 8 words
        // further on.
        draw_tile(board, 0, (0x160u + 3 * d + t) | (half ? 0x8000u : 0u), px);
        for (int y = 0; y < 8; ++y)
          std::memcpy(&art[7168 + 384 * size_t(d) + size_t(8 * t + y) * 16 + 8 * half], px + 8 * y, 8 * sizeof(uint32_t));
      }
}

// Plays one scripted run on a board of its own, which lets several runs go on in parallel. Parts
// are recorded before frame 3700 and, in runs 2 and 3, newly appearing nodes after it. A non-null
// image receives the memories at the snapshot frame.
bool record_special_run(const std::string& data_dir, int run, ToyRecording& rec, Real3D* image, std::string& error,
                        const std::atomic<bool>* stop) {
  const ScenerySource s = special_run_source(run);
  std::unique_ptr<Model3> board = start_board(data_dir, stop, error);
  if (!board) {
    if (stopped(stop)) error = s.name + ": stopped";
    return false;
  }
  rec.special = true;
  // Only run 1 asks for poses; make_scenery_pack later takes them from the run whose pose_kind
  // equals its own number.
  if (run == 1) {
    rec.pose_kind = 1;
    rec.pose_first = 0x46F26;
    rec.pose_end = 0x482EB;
  }
  auto record = std::make_unique<FrameRecord>();
  record->sections = s.sections;
  record->record_moving = true;
  DriveState drive;
  float cars[64 * 3];
  uint8_t kinds[64];
  for (uint32_t i = 0; i < s.last_frame; ++i) {
    if (stopped(stop)) {
      error = s.name + ": stopped";
      return false;
    }
    // The inputs have to be set before the frame that reads them.
    drive_source_game(*board, s, drive, i, s.last_frame);
    board->run_frame();
    // The banner is captured once, on the first sampled frame that shows it.
    if (run == 2 && rec.hit_art.empty() && i >= s.first_sample &&
        hit_banner_shown(board->tile_ram.data(), board->tile_ram.size()))
      capture_hit_art(*board, rec.hit_art);
    // Stands before the ready test, so the snapshot is taken even if this frame brought no new
    // picture.
    if (i == s.snapshot_frame && image) copy_memories(board->real3d, *image);
    if (!board->real3d_frame_ready) continue;
    // Cleared by hand, also during the frames before first_sample, so that an old picture is not
    // taken for a new one.
    board->real3d_frame_ready = 0;
    if (i < s.first_sample) continue;
    record_viewport_light(board->real3d, *record);
    if (!record->camera_found) continue;
    const int n = read_source_cars(*board, s, cars, kinds);
    // The script picks the car blindly, so the kind of the first car shows whether it worked; a
    // mismatch ends the run.
    if (n >= 1 && kinds[0] != run) {
      error = s.name + ": the car picked is kind " + std::to_string(kinds[0]);
      return false;
    }
    if (i < kNewAfter) {
      // Nodes within 3.5 units of the car before the extra press go into near_car, which
      // record_new_nodes uses to tell new arrivals from parts already there.
      if ((run == 2 || run == 3) && n >= 1)
        for (size_t e = 0; e < record->object_nodes.size(); ++e)
          if (dist2(&record->object_positions[3 * e], cars) < 12.25f) rec.near_car.insert(record->object_nodes[e]);
      record_toy_sample(rec, *record, cars, kinds, n, s.part_radius, i);
    } else if ((run == 2 || run == 3) && n >= 1) {
      record_new_nodes(rec, *record, *board, run, i, cars);
    }
    if (print_special_new() && i >= kNewAfter && i <= kNewAfter + 60 && n >= 1)
      for (size_t e = 0; e < record->object_nodes.size(); ++e) {
        const float* p = &record->object_positions[3 * e];
        if (dist2(p, cars) < 900.0f)
          std::fprintf(stderr, "special %d f%llu node %x at %+.2f %+.2f %+.2f\n", run, (unsigned long long)i,
                       record->object_nodes[e], double(p[0] - cars[0]), double(p[1] - cars[1]), double(p[2] - cars[2]));
      }
  }
  // The mean camera point goes into both records of this kind. Without a counted camera they keep
  // their points, and the mean is not divided by zero.
  if (rec.camera_count > 0 && run >= 0 && run < 256) {
    for (int k = 0; k < 3; ++k) {
      const float mean = float(rec.camera_sum[k] / rec.camera_count);
      rec.by_kind[run].point[k] = mean;
      rec.any_by_kind[run].point[k] = mean;
    }
  }
  return true;
}

// Plays the source's course on a board while sampling frames into the pack, adds the parts from
// four special runs, bakes light if asked and saves. Each failure or stop returns false with error
// set.
bool make_scenery_pack(const std::string& folder, const ScenerySource& source, const std::string& path,
                       std::string& error, const std::function<void(float)>& progress,
                       const std::atomic<bool>* stop) {
  // Plays one special run for its printouts and raw art. It ends with false even on success,
  // because no pack is written.
  if (const char* only = plat::env("M3_SPECIAL_ONLY")) {
    auto rec = std::make_unique<ToyRecording>();
    if (!record_special_run(folder, std::atoi(only), *rec, nullptr, error, stop)) return false;
    // record_toys needs a pack to write into; this one is thrown away.
    auto scratch = std::make_unique<DomePack>();
    record_toys(*rec, *scratch, 64);
    if (const char* raw = plat::env("M3_HIT_ART_RAW"))
      if (!rec->hit_art.empty())
        if (FILE* f = plat::open_file(raw, "wb")) {
          std::fwrite(rec->hit_art.data(), 4, rec->hit_art.size(), f);
          std::fclose(f);
        }
    error = "M3_SPECIAL_ONLY: done";
    return false;
  }
  const std::string stop_text = source.name + ": stopped";
  std::unique_ptr<Model3> board = start_board(folder, stop, error);
  if (!board) {
    if (stopped(stop)) error = stop_text;
    return false;
  }

  auto pack = std::make_unique<DomePack>();
  pack->real3d.step = int32_t(source.step);
  auto record = std::make_unique<FrameRecord>();
  record->sections = source.sections;
  record->record_moving = source.record_moving;
  DriveState drive;
  auto toys = std::make_unique<ToyRecording>();
  PackSampler sampler;
  const SampleRules rules = sample_rules_of(source);
  uint32_t frames = source.last_frame;
  // A shorter run may fall below the source's minimum samples or sections and then fails further
  // down.
  if (const char* last = plat::env("M3_PACK_LAST")) frames = uint32_t(std::strtoul(last, nullptr, 10));

  float cars[64 * 3] = {};
  uint8_t kinds[64] = {};
  for (uint32_t frame = 0; frame < frames; ++frame) {
    if (stopped(stop)) {
      error = stop_text;
      return false;
    }
    drive_source_game(*board, source, drive, frame, frames);
    board->run_frame();
    // The empty test makes the first frame on which the picture is due the only one captured.
    if (source.tile_layer >= 0 && pack->tile_picture.empty() && tile_picture_due(*board, source))
      capture_tile_picture(*board, source, pack->tile_picture);
    if (board->real3d_frame_ready) {
      board->real3d_frame_ready = 0;
      if (frame >= source.first_sample) {
        record_viewport_light(board->real3d, *record);
        // The sampler gets only frames with both a camera and sections, so skipped frames leave no
        // gap in the sample numbers.
        if (record->camera_found && !record->section_nodes.empty()) {
          read_source_cars(*board, source, cars, kinds);
          sampler.sample(rules, *record, cars, kinds, frame, *pack, toys.get());
        }
      }
    }
    // Sky and memories are taken on the same frame, whether or not a new picture was ready.
    if (frame == source.snapshot_frame) {
      if (source.sky_layer >= 0) {
        pack->sky.assign(size_t(DomePack::kSkyWidth) * DomePack::kSkyHeight, 0);
        draw_tile_layer_full(*board, source.sky_layer, pack->sky.data());
      }
      copy_memories(board->real3d, pack->real3d);
    }
    if (progress && frame % 100 == 0) progress(float(frame) / float(frames));
  }

  // Too few samples or sections mean the script did not reach the race, so the attempt ends before
  // the costly special runs.
  const size_t b = sampler.samples(), n = pack->nodes.size();
  if (b < source.min_samples || n < source.min_sections) {
    error = source.name + " did not go as expected (" + std::to_string(b) + " frames, " + std::to_string(n) +
            " sections)";
    return false;
  }

  if (source.record_toys) {
    if (source.special_runs) {
      if (!source.bake) board.reset();  // the runs need the memory
      // One slot per run. Each thread writes only its own slot, and the slots are read after the
      // joins, so no lock is needed.
      struct Run {
        std::unique_ptr<ToyRecording> toys = std::make_unique<ToyRecording>();
        std::unique_ptr<Real3D> image;
        std::string message;
        bool ok = false;
      } runs[4];
      const int at_once = runs_at_once();
      // Runs go in batches: three at once gives 0 to 2 and then 3. at_once must be at least 1, or
      // the loop would not advance.
      for (int first = 0; first < 4; first += at_once) {
        std::vector<std::thread> threads;
        for (int i = first; i < std::min(first + at_once, 4); ++i) {
          Run& r = runs[i];
          // Run 1's memories end up in the pack; those of the others serve only the printout.
          if (i == 1 || print_special_mem()) r.image = std::make_unique<Real3D>();
          // i is captured by value because the loop changes it. r may be a reference since runs
          // outlives the threads joined below.
          threads.emplace_back([&folder, &r, i, stop] {
            plat::set_background_thread("special");
            r.ok = record_special_run(folder, i, *r.toys, r.image.get(), r.message, stop);
          });
        }
        for (std::thread& t : threads) t.join();
      }
      if (stopped(stop)) {
        error = stop_text;
        return false;
      }
      // Merged in run order after all have finished, so the outcome does not depend on timing. For
      // item poses, item and hit art the last run that has any wins.
      for (int i = 0; i < 4; ++i) {
        const Run& r = runs[i];
        if (!r.ok) {
          error = r.message;
          return false;
        }
        toys->by_kind[i] = r.toys->by_kind[i];
        toys->any_by_kind[i] = r.toys->any_by_kind[i];
        if (!r.toys->item_poses.empty()) toys->item_poses = r.toys->item_poses;
        if (!r.toys->item.nodes.empty()) toys->item = r.toys->item;
        if (!r.toys->hit_art.empty()) pack->hit_art = r.toys->hit_art;
        if (r.toys->pose_kind == i) {
          toys->poses = r.toys->poses;
          toys->pose_kind = i;
        }
        // Has to come before the pack's memories are replaced below, since it compares against the
        // race's own.
        if (print_special_mem() && r.image) print_run_memory(i, *r.image, pack->real3d, *r.toys);
      }
      Real3D& cat = *runs[1].image;
      // Recorded nodes refer to the culling memory, so the polygons and textures of run 1 fit the
      // pack only if both culling memories are equal.
      if (cat.culling_a != pack->real3d.culling_a) {
        error = source.name + ": the cat's run loaded other scenery";
        return false;
      }
      pack->real3d.polygon = std::move(cat.polygon);
      pack->real3d.sheets[0] = std::move(cat.sheets[0]);
      pack->real3d.sheets[1] = std::move(cat.sheets[1]);
    }
    // The order matters: record_toys fills toy_nodes, drop_objects removes those nodes from the
    // sampled objects, and only then does assemble write the objects out. Otherwise car parts
    // would be in the pack twice.
    record_toys(*toys, *pack, std::min(source.object_cars, 64));
    const size_t dropped = sampler.drop_objects(pack->toy_nodes, *pack);
    if (print_toys()) std::fprintf(stderr, "toys: %zu objects of the cars' parts left out\n", dropped);
  }
  if (source.record_moving) sampler.assemble(*pack);
  // The closing entry gives the last recorded frame its end, so that track_starts[f + 1] exists
  // and the array ends at the node count, as starts_fit demands.
  if (!source.track.empty()) pack->track_starts.push_back(uint32_t(pack->track_nodes.size()));
  sampler.write_visibility(*pack);
  make_path_folders(path);

  // The board is released early only when nothing is to be baked, so it is still there for a
  // source that bakes.
  if (source.bake && board) {
    if (stopped(stop)) {
      error = stop_text;
      return false;
    }
    // Baking works on a copy because find_moving changes the pack it is called on, while the pack
    // to be saved should hold recorded data only. The copy borrows the board's VROM and must not
    // outlive it.
    auto copy = std::make_unique<DomePack>(*pack);
    copy->real3d.vrom_data = board->real3d.vrom_data;
    copy->real3d.vrom_words = board->real3d.vrom_words;
    copy->find_moving();
    bake_probes(*copy, pack->probes, true, &pack->light_records, &pack->light_starts);
  }
  if (stopped(stop)) {
    error = stop_text;
    return false;
  }
  // save also refuses a pack that breaks load's rules, so this error does not always mean a disk
  // problem.
  if (!pack->save(path)) {
    error = path + ": not written";
    return false;
  }
  if (progress) progress(1.0f);
  return true;
}

}  // namespace m3
