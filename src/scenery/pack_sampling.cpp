// Pack sampling and the assembly of the object arrays.
#include "scenery/pack_sampling.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "plat/env.h"

#include "scenery/core/dome_pack.h"
#include "scenery/toys.h"
#include "scene/frame_record.h"

namespace m3 {

namespace {

// An empty range list matches nothing, so rules without a track send every node on to the object
// path.
bool in_ranges(const std::vector<NodeRange>& ranges, uint32_t node) {
  for (const NodeRange& r : ranges)
    if (r.contains(node)) return true;
  return false;
}

// An entry matches a known object: same node, axes within 0.01, position within 0.05.
bool same_object(const float* a, const float* b) {
  // Written as not-less-than so that a NaN element counts as a mismatch; a plain greater-or-equal
  // test would let NaN pass as equal.
  for (int i = 0; i < 9; ++i)
    if (!(std::fabs(a[i] - b[i]) < 0.01f)) return false;
  for (int i = 9; i < 12; ++i)
    if (!(std::fabs(a[i] - b[i]) < 0.05f)) return false;
  return true;
}

// Calls f(object) for the objects of the 27 cells around (cx, cy, cz), x outermost, until
// f returns true; true when it did.
template <class F>
bool for_neighbours(const std::unordered_map<uint64_t, std::vector<uint32_t>>& cells, uint32_t node, int64_t cx,
                    int64_t cy, int64_t cz, F&& f) {
  // The cell coordinates are 64-bit, so stepping one cell either side of a saturated 32-bit value
  // cannot overflow.
  for (int64_t x = cx - 1; x <= cx + 1; ++x)
    for (int64_t y = cy - 1; y <= cy + 1; ++y)
      for (int64_t z = cz - 1; z <= cz + 1; ++z) {
        auto it = cells.find(object_cell_key(node, x, y, z));
        if (it == cells.end()) continue;
        // Keys can collide between distant cells, so f has to check the node and the distance
        // itself.
        for (uint32_t k : it->second)
          if (f(k)) return true;
      }
  return false;
}

// The zero defaults mean off: a range prints only when its upper end is nonzero, and the near
// print only when its radius is above zero.
struct SampleEnv {
  uint32_t section_lo = 0, section_hi = 0;  // M3_PRINT_SECTION_RANGE
  float near_x = 0, near_z = 0, near_r = 0;  // M3_PRINT_NEAR
  bool node_on = false;                       // M3_PRINT_NODE
  uint32_t node = 0;
  uint32_t range_lo = 0, range_hi = 0;        // M3_PRINT_OBJ_RANGE
  bool objects = false;                       // M3_PRINT_OBJECTS
};

const SampleEnv& sample_env() {
  // Read once, on the first call; later changes to the environment have no effect. A value that
  // parses only in part leaves the remaining fields at zero, which keeps that range or radius
  // print off.
  static const SampleEnv env = [] {
    SampleEnv e;
    if (const char* v = plat::env("M3_PRINT_SECTION_RANGE")) std::sscanf(v, "%x-%x", &e.section_lo, &e.section_hi);
    if (const char* v = plat::env("M3_PRINT_NEAR")) std::sscanf(v, "%f,%f,%f", &e.near_x, &e.near_z, &e.near_r);
    // The node needs its own switch because 0 is a value that can be asked for.
    if (const char* v = plat::env("M3_PRINT_NODE")) e.node_on = std::sscanf(v, "%x", &e.node) == 1;
    if (const char* v = plat::env("M3_PRINT_OBJ_RANGE")) std::sscanf(v, "%x-%x", &e.range_lo, &e.range_hi);
    e.objects = plat::env_set("M3_PRINT_OBJECTS");
    return e;
  }();
  return env;
}

}  // namespace

// Rounds to hundredths, so 1.231 and 1.234 both give 123 and share a section, while 1.236 gives
// 124. The product is taken in double, where a float times 100 is exact.
int32_t section_key_part(float v) { return saturate_int32(std::round(double(v) * 100.0)); }

// Cells are 2 units wide, and floor keeps them even across zero: 3.9 falls in cell 1, -0.5 in cell
// -1. The width must not drop below the 2-unit reach of the pose test in assemble, or the 27-cell
// search would miss neighbours.
int32_t object_cell(float v) { return saturate_int32(std::floor(double(v) * 0.5)); }

// Packs 24 bits of node and 12 bits of each coordinate. Coordinates wrap every 4096 cells (8192
// units), and -1 becomes 0xFFF, so far-apart places can share a key; callers compare the real node
// and position afterwards.
uint64_t object_cell_key(uint32_t node, int64_t cx, int64_t cy, int64_t cz) {
  return uint64_t(node & 0xFFFFFF) << 40 | uint64_t(cx & 0xFFF) << 24 | uint64_t(cy & 0xFFF) << 12 |
         uint64_t(cz & 0xFFF);
}

bool PackSampler::SectionKey::operator==(const SectionKey& o) const {
  return node == o.node && std::memcmp(m, o.m, sizeof m) == 0;
}

// Mixes in one 32-bit word per step, in the manner of FNV-1a, then folds the high bits down so
// that tables using the low bits still see them.
size_t PackSampler::SectionHash::operator()(const SectionKey& k) const {
  uint64_t h = 0xcbf29ce484222325ull ^ k.node;
  for (int32_t v : k.m) h = (h ^ uint32_t(v)) * 0x100000001b3ull;
  return size_t(h ^ (h >> 29));
}

// Adds one sample. The sampler's maps hold indices into pack's arrays, so every call must get the
// same pack, and nothing else may add to or reorder its nodes or moving objects in between. A
// false return leaves both untouched.
bool PackSampler::sample(const SampleRules& rules, FrameRecord& rec, const float* cars, const uint8_t* kinds,
                         uint64_t frame, DomePack& pack, ToyRecording* toys) {
  if (!rec.camera_found || rec.section_nodes.empty()) return false;
  // The index of this sample, taken before its section list is pushed.
  const uint32_t s = uint32_t(section_lists.size());

  // Sections: one per node and pose to 1/100.
  std::vector<uint32_t> list;
  list.reserve(rec.section_nodes.size());
  for (size_t i = 0; i < rec.section_nodes.size(); ++i) {
    const float* m = &rec.section_matrices[12 * i];
    SectionKey key;
    key.node = rec.section_nodes[i];
    for (int j = 0; j < 12; ++j) key.m[j] = section_key_part(m[j]);
    // The candidate index is the slot the node would take if it is new. A known pose returns its
    // old index, and the pack keeps the first matrix seen at full precision, not the rounded key.
    auto [it, added] = section_map.try_emplace(key, uint32_t(pack.nodes.size()));
    if (added) {
      pack.nodes.push_back(key.node);
      pack.matrices.insert(pack.matrices.end(), m, m + 12);
    }
    list.push_back(it->second);
  }
  section_lists.push_back(std::move(list));
  const SampleEnv& env = sample_env();
  const bool tenth = frame % 10 == 0;
  if (env.section_hi != 0 && tenth)
    for (size_t i = 0; i < rec.section_nodes.size(); ++i) {
      const uint32_t node = rec.section_nodes[i];
      if (node < env.section_lo || node >= env.section_hi) continue;
      const float* m = &rec.section_matrices[12 * i];
      std::fprintf(stderr, "section f%llu: node %x at %.2f %.2f %.2f\n", (unsigned long long)frame, node,
                   double(m[9] + rec.camera[0]), double(m[10] + rec.camera[1]), double(m[11] + rec.camera[2]));
    }

  const int n = rules.object_cars < 64 ? rules.object_cars : 64;
  if (rules.record_toys && toys) record_toy_sample(*toys, rec, cars, kinds, n, rules.part_radius, frame);
  // Marks where this sample's track entries begin, even if none follow, so the starts stay in step
  // with the samples.
  if (!rules.track.empty()) pack.track_starts.push_back(uint32_t(pack.track_nodes.size()));

  // Objects.
  const float r2 = rules.near_radius * rules.near_radius;
  uint32_t added_entries = 0;
  for (size_t i = 0; i < rec.object_nodes.size(); ++i) {
    const uint32_t node = rec.object_nodes[i];
    const float* m = &rec.object_matrices[12 * i];
    const float* p = &rec.object_positions[3 * i];
    // Track nodes are stored whole for each sample, without the near test or the matching of
    // repeats below.
    if (in_ranges(rules.track, node)) {
      pack.track_nodes.push_back(node);
      pack.track_matrices.insert(pack.track_matrices.end(), m, m + 12);
      continue;
    }
    bool near = false;
    // The keep-out zone ignores height, so it is an upright cylinder, while the car test below is
    // a sphere. Both use a strict comparison: with a radius of 5, an object 3 and 4 units off in x
    // and z gives 25 < 25 and is kept.
    if (rules.keep_out_on) {
      const float dx = p[0] - rules.keep_out_x, dz = p[2] - rules.keep_out_z;
      near = dx * dx + dz * dz < r2;
    }
    for (int c = 0; !near && c < n; ++c) {
      const float dx = p[0] - cars[3 * c], dy = p[1] - cars[3 * c + 1], dz = p[2] - cars[3 * c + 2];
      near = dx * dx + dy * dy + dz * dz < r2;
    }
    if (tenth && env.near_r > 0) {
      const float dx = p[0] - env.near_x, dz = p[2] - env.near_z;
      if (dx * dx + dz * dz <= env.near_r * env.near_r)
        std::fprintf(stderr,
                     "near f%llu: node %x at %.2f %.2f %.2f%s matrix %.3f %.3f %.3f | %.3f %.3f %.3f | %.3f %.3f %.3f | "
                     "%.2f %.2f %.2f\n",
                     (unsigned long long)frame, node, double(p[0]), double(p[1]), double(p[2]), near ? " (near a car)" : "",
                     double(m[0]), double(m[1]), double(m[2]), double(m[3]), double(m[4]), double(m[5]), double(m[6]),
                     double(m[7]), double(m[8]), double(m[9]), double(m[10]), double(m[11]));
    }
    if (tenth && env.node_on && node == env.node)
      std::fprintf(stderr, "node %x f%llu: %.2f %.2f %.2f%s\n", node, (unsigned long long)frame, double(p[0]),
                   double(p[1]), double(p[2]), near ? " (near a car)" : "");
    // Counted before the near drop, so the entries and the extents include the objects dropped
    // beside cars.
    if (env.objects) {
      NodeStats& st = stats[node];
      if (st.entries == 0) st.first = frame;
      st.last = frame;
      st.entries += 1;
      st.near += near ? 1 : 0;
      for (int k = 0; k < 3; ++k) {
        st.min[k] = std::min(st.min[k], p[k]);
        st.max[k] = std::max(st.max[k], p[k]);
      }
    }
    if (near) {
      near_drops += 1;
      continue;
    }
    // The cell comes from the matrix translation, the same elements assemble reads back, so both
    // look in the same place.
    const int32_t cx = object_cell(m[9]), cy = object_cell(m[10]), cz = object_cell(m[11]);
    uint32_t object = 0;
    // Neighbouring cells are searched because a match may straddle a border: 1.99 lies in cell 0
    // and 2.01 in cell 1. The comparison is with the stored first pose, so drift is not followed:
    // after x = 10.00, 10.04 matches, 10.08 makes a new object, and 10.12 matches that one.
    const bool found = for_neighbours(cells, node, cx, cy, cz, [&](uint32_t k) {
      if (pack.moving_nodes[k] != node || !same_object(&pack.moving_matrices[12 * size_t(k)], m)) return false;
      object = k;
      return true;
    });
    // The node, its twelve floats and the listed_in slot are added together, since all three are
    // indexed by the object number.
    if (!found) {
      object = uint32_t(pack.moving_nodes.size());
      pack.moving_nodes.push_back(node);
      pack.moving_matrices.insert(pack.moving_matrices.end(), m, m + 12);
      cells[object_cell_key(node, cx, cy, cz)].push_back(object);
      listed_in.push_back(0);
    }
    // Holds the last sample that listed the object, plus one, so 0 means never. Two entries in a
    // frame that match the same object are therefore listed once, which assemble relies on.
    if (listed_in[object] != s + 1) {
      listed_in[object] = s + 1;
      object_lists.push_back(object);
      added_entries += 1;
    }
  }
  // Pushed even when zero, so there is one count per sample.
  object_counts.push_back(added_entries);
  const uint32_t* mine = object_lists.data() + (object_lists.size() - added_entries);
  if (env.range_hi != 0) {
    size_t reached = 0, kept = 0;
    // Reached counts every entry of the frame, track nodes and repeats included; kept counts the
    // distinct objects listed.
    for (uint32_t node : rec.object_nodes) reached += node >= env.range_lo && node < env.range_hi;
    for (uint32_t i = 0; i < added_entries; ++i) {
      const uint32_t node = pack.moving_nodes[mine[i]];
      kept += node >= env.range_lo && node < env.range_hi;
    }
    std::fprintf(stderr, "objrange f%llu sample %zu cam %.1f %.1f %.1f: %zu reached, %zu kept\n",
                 (unsigned long long)frame, size_t(s), double(rec.camera[0]), double(rec.camera[1]),
                 double(rec.camera[2]), reached, kept);
  }
  if (env.objects && frame % 500 == 0) {
    std::fprintf(stderr, "objects %llu: cam %.0f %.0f %.0f, %zu reached, %zu kept, %zu instances so far, %zu near cars so far\n",
                 (unsigned long long)frame, double(rec.camera[0]), double(rec.camera[1]), double(rec.camera[2]),
                 rec.object_nodes.size(), size_t(added_entries), pack.moving_nodes.size(), size_t(near_drops));
    for (int c = 0; c < n; ++c)
      std::fprintf(stderr, "  car %d: %.1f %.1f %.1f\n", c, double(cars[3 * c]), double(cars[3 * c + 1]),
                   double(cars[3 * c + 2]));
  }

  pack.samples.insert(pack.samples.end(), rec.camera, rec.camera + 3);
  // A frame without a light repeats the previous sample's eleven values, and rec itself is
  // overwritten with them. The first sample has nothing to repeat and stores rec.light as it came.
  if (!rec.light_found && pack.sample_light.size() >= 11)
    std::memcpy(rec.light, &pack.sample_light[pack.sample_light.size() - 11], sizeof rec.light);
  pack.sample_light.insert(pack.sample_light.end(), rec.light, rec.light + 11);
  return true;
}

// Removes list entries only; the objects stay in the pack so that their indices remain valid.
// Returns the entries removed, not the objects: lists 0 1 1 with counts 2 1, dropping object 1's
// node, become list 0 with counts 1 0, and the result is 2. Call it before assemble, which copies
// the lists.
size_t PackSampler::drop_objects(const std::vector<uint32_t>& nodes, const DomePack& pack) {
  const std::unordered_set<uint32_t> drop(nodes.begin(), nodes.end());
  if (drop.empty()) return 0;
  std::vector<uint32_t> lists, counts;
  lists.reserve(object_lists.size());
  size_t at = 0, dropped = 0;
  for (uint32_t count : object_counts) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t k = object_lists[at++];
      if (drop.count(pack.moving_nodes[k])) {
        ++dropped;
        continue;
      }
      lists.push_back(k);
      ++kept;
    }
    counts.push_back(kept);
  }
  object_lists = std::move(lists);
  object_counts = std::move(counts);
  return dropped;
}

// Run after the last sample and any drop_objects, since it rebuilds the starts, lists and flags
// from the sampler's current lists.
void PackSampler::assemble(DomePack& pack) {
  pack.moving_starts.assign(1, 0);
  // Running totals with a closing entry: counts 2, 0, 3 give starts 0, 2, 2, 5, so sample s owns
  // the entries from starts[s] up to starts[s + 1].
  for (uint32_t c : object_counts) pack.moving_starts.push_back(pack.moving_starts.back() + c);
  pack.moving_lists = object_lists;

  const size_t objects = pack.moving_nodes.size();
  std::vector<std::vector<uint32_t>> seen(objects);
  // Inverts the lists into the samples of each object. Walking the samples in order leaves each
  // list ascending, which set_intersection below needs.
  for (size_t s = 0; s + 1 < pack.moving_starts.size(); ++s)
    for (uint32_t i = pack.moving_starts[s]; i < pack.moving_starts[s + 1]; ++i) seen[pack.moving_lists[i]].push_back(uint32_t(s));

  pack.moving_flags.assign(objects, 0);
  for (size_t k = 0; k < objects; ++k) {
    // An object listed in fewer than 8 samples counts as moving; this includes those drop_objects
    // left with none.
    if (seen[k].size() < 8) {
      pack.moving_flags[k] = 1;  // moving by its samples
      continue;
    }
    const float* t = &pack.moving_matrices[12 * k + 9];
    const uint32_t node = pack.moving_nodes[k];
    // Another object of the node close by, never drawn together with k: one thing at two poses.
    const bool moved = for_neighbours(cells, node, object_cell(t[0]), object_cell(t[1]), object_cell(t[2]), [&](uint32_t c) {
      if (c == k || pack.moving_nodes[c] != node) return false;
      const float* u = &pack.moving_matrices[12 * size_t(c) + 9];
      const float dx = t[0] - u[0], dy = t[1] - u[1], dz = t[2] - u[2];
      // Closer than 2 units. Only the translation counts, so an object turning on the spot, at
      // distance 0 with other axes, is also caught.
      if (!(dx * dx + dy * dy + dz * dz < 4.0f)) return false;
      if (seen[c].empty()) return true;
      std::vector<uint32_t> both;
      std::set_intersection(seen[k].begin(), seen[k].end(), seen[c].begin(), seen[c].end(), std::back_inserter(both));
      // A single shared sample proves two separate things standing side by side. With k in samples
      // 0 to 9 and c in 10 to 12 nothing is shared, and k is marked as moved.
      return both.empty();
    });
    if (moved) pack.moving_flags[k] = 2;  // told from the samples' by its poses; 1 below
  }
  // Has to come before the flags are folded to 0 and 1, because the printout tells 1 from 2.
  if (sample_env().objects) print_objects(pack, seen);
  for (uint8_t& f : pack.moving_flags) f = f ? 1 : 0;
}

void PackSampler::print_objects(const DomePack& pack, const std::vector<std::vector<uint32_t>>& seen) const {
  size_t by_samples = 0, by_poses = 0, still = 0;
  for (uint8_t f : pack.moving_flags) (f == 1 ? by_samples : f == 2 ? by_poses : still) += 1;
  std::fprintf(stderr, "objects: %zu moving by their samples, %zu by their poses, %zu still\n", by_samples, by_poses, still);
  std::fprintf(stderr, "objects: %zu instances, %zu listed, %zu near cars dropped; by node (instances, samples):\n",
               pack.moving_nodes.size(), object_lists.size(), size_t(near_drops));
  std::map<uint32_t, std::pair<uint32_t, uint64_t>> by_node;
  for (size_t k = 0; k < pack.moving_nodes.size(); ++k) {
    auto& e = by_node[pack.moving_nodes[k]];
    e.first += 1;
    e.second += seen[k].size();
  }
  std::vector<std::pair<uint32_t, std::pair<uint32_t, uint64_t>>> order(by_node.begin(), by_node.end());
  // The map hands the nodes over in ascending order, and the stable sort keeps that order among
  // equal sample counts.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second.second > b.second.second; });
  for (size_t i = 0; i < order.size() && i < 40; ++i)
    std::fprintf(stderr, "  %06x %u %llu\n", order[i].first, order[i].second.first,
                 (unsigned long long)order[i].second.second);
  std::fprintf(stderr, "where (node: x, y, z ranges; frames; listed, near cars):\n");
  for (const auto& [node, st] : stats)
    std::fprintf(stderr, "  %06x: x %.0f..%.0f y %.0f..%.0f z %.0f..%.0f; f%llu-%llu; %llu, %llu\n", node,
                 double(st.min[0]), double(st.max[0]), double(st.min[1]), double(st.max[1]), double(st.min[2]),
                 double(st.max[2]), (unsigned long long)st.first, (unsigned long long)st.last,
                 (unsigned long long)st.entries, (unsigned long long)st.near);
}

// Needs the final node count, as it sets the width of every row; call it after the last sample.
void PackSampler::write_visibility(DomePack& pack) const {
  const size_t n = pack.nodes.size(), b = section_lists.size();
  // Rounded up to whole 64-bit words: 64 nodes take 1 word, 65 take 2.
  const uint32_t words = uint32_t((n + 63) / 64);
  pack.mask_words = words;
  pack.visibility.assign(size_t(words) * b, 0);
  for (size_t s = 0; s < b; ++s)
    for (uint32_t k : section_lists[s]) pack.visibility[s * words + k / 64] |= uint64_t(1) << (k % 64);
}

}  // namespace m3
