// Pack sampling and the assembly of the object arrays.
#include "scenery/pack_sampling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "scenery/dome_pack.h"
#include "scenery/toys.h"
#include "video/frame_record.h"

namespace m3 {

namespace {

bool in_ranges(const std::vector<NodeRange>& ranges, uint32_t node) {
  for (const NodeRange& r : ranges)
    if (r.contains(node)) return true;
  return false;
}

// An entry matches a known object: same node, axes within 0.01, position within 0.05.
bool same_object(const float* a, const float* b) {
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
  for (int64_t x = cx - 1; x <= cx + 1; ++x)
    for (int64_t y = cy - 1; y <= cy + 1; ++y)
      for (int64_t z = cz - 1; z <= cz + 1; ++z) {
        auto it = cells.find(object_cell_key(node, x, y, z));
        if (it == cells.end()) continue;
        for (uint32_t k : it->second)
          if (f(k)) return true;
      }
  return false;
}

}  // namespace

int32_t section_key_part(float v) { return saturate_int32(std::round(double(v) * 100.0)); }

int32_t object_cell(float v) { return saturate_int32(std::floor(double(v) * 0.5)); }

uint64_t object_cell_key(uint32_t node, int64_t cx, int64_t cy, int64_t cz) {
  return uint64_t(node & 0xFFFFFF) << 40 | uint64_t(cx & 0xFFF) << 24 | uint64_t(cy & 0xFFF) << 12 |
         uint64_t(cz & 0xFFF);
}

bool PackSampler::SectionKey::operator==(const SectionKey& o) const {
  return node == o.node && std::memcmp(m, o.m, sizeof m) == 0;
}

size_t PackSampler::SectionHash::operator()(const SectionKey& k) const {
  uint64_t h = 0xcbf29ce484222325ull ^ k.node;
  for (int32_t v : k.m) h = (h ^ uint32_t(v)) * 0x100000001b3ull;
  return size_t(h ^ (h >> 29));
}

bool PackSampler::sample(const SampleRules& rules, FrameRecord& rec, const float* cars, const uint8_t* kinds,
                         uint64_t frame, DomePack& pack, ToyRecording* toys) {
  if (!rec.camera_found || rec.section_nodes.empty()) return false;
  const uint32_t s = uint32_t(section_lists.size());

  // Sections: one per node and pose to 1/100.
  std::vector<uint32_t> list;
  list.reserve(rec.section_nodes.size());
  for (size_t i = 0; i < rec.section_nodes.size(); ++i) {
    const float* m = &rec.section_matrices[12 * i];
    SectionKey key;
    key.node = rec.section_nodes[i];
    for (int j = 0; j < 12; ++j) key.m[j] = section_key_part(m[j]);
    auto [it, added] = section_map.try_emplace(key, uint32_t(pack.nodes.size()));
    if (added) {
      pack.nodes.push_back(key.node);
      pack.matrices.insert(pack.matrices.end(), m, m + 12);
    }
    list.push_back(it->second);
  }
  section_lists.push_back(std::move(list));

  const int n = rules.object_cars < 64 ? rules.object_cars : 64;
  if (rules.record_toys && toys) record_toy_sample(*toys, rec, cars, kinds, n, rules.part_radius, frame);
  if (!rules.track.empty()) pack.track_starts.push_back(uint32_t(pack.track_nodes.size()));

  // Objects.
  const float r2 = rules.near_radius * rules.near_radius;
  uint32_t added_entries = 0;
  for (size_t i = 0; i < rec.object_nodes.size(); ++i) {
    const uint32_t node = rec.object_nodes[i];
    const float* m = &rec.object_matrices[12 * i];
    const float* p = &rec.object_positions[3 * i];
    if (in_ranges(rules.track, node)) {
      pack.track_nodes.push_back(node);
      pack.track_matrices.insert(pack.track_matrices.end(), m, m + 12);
      continue;
    }
    bool near = false;
    if (rules.keep_out_on) {
      const float dx = p[0] - rules.keep_out_x, dz = p[2] - rules.keep_out_z;
      near = dx * dx + dz * dz < r2;
    }
    for (int c = 0; !near && c < n; ++c) {
      const float dx = p[0] - cars[3 * c], dy = p[1] - cars[3 * c + 1], dz = p[2] - cars[3 * c + 2];
      near = dx * dx + dy * dy + dz * dz < r2;
    }
    if (near) {
      near_drops += 1;
      continue;
    }
    const int32_t cx = object_cell(m[9]), cy = object_cell(m[10]), cz = object_cell(m[11]);
    uint32_t object = 0;
    const bool found = for_neighbours(cells, node, cx, cy, cz, [&](uint32_t k) {
      if (pack.moving_nodes[k] != node || !same_object(&pack.moving_matrices[12 * size_t(k)], m)) return false;
      object = k;
      return true;
    });
    if (!found) {
      object = uint32_t(pack.moving_nodes.size());
      pack.moving_nodes.push_back(node);
      pack.moving_matrices.insert(pack.moving_matrices.end(), m, m + 12);
      cells[object_cell_key(node, cx, cy, cz)].push_back(object);
      listed_in.push_back(0);
    }
    if (listed_in[object] != s + 1) {
      listed_in[object] = s + 1;
      object_lists.push_back(object);
      added_entries += 1;
    }
  }
  object_counts.push_back(added_entries);

  pack.samples.insert(pack.samples.end(), rec.camera, rec.camera + 3);
  if (!rec.light_found && pack.sample_light.size() >= 11)
    std::memcpy(rec.light, &pack.sample_light[pack.sample_light.size() - 11], sizeof rec.light);
  pack.sample_light.insert(pack.sample_light.end(), rec.light, rec.light + 11);
  return true;
}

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

void PackSampler::assemble(DomePack& pack) {
  pack.moving_starts.assign(1, 0);
  for (uint32_t c : object_counts) pack.moving_starts.push_back(pack.moving_starts.back() + c);
  pack.moving_lists = object_lists;

  const size_t objects = pack.moving_nodes.size();
  std::vector<std::vector<uint32_t>> seen(objects);
  for (size_t s = 0; s + 1 < pack.moving_starts.size(); ++s)
    for (uint32_t i = pack.moving_starts[s]; i < pack.moving_starts[s + 1]; ++i) seen[pack.moving_lists[i]].push_back(uint32_t(s));

  pack.moving_flags.assign(objects, 0);
  for (size_t k = 0; k < objects; ++k) {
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
      if (!(dx * dx + dy * dy + dz * dz < 4.0f)) return false;
      if (seen[c].empty()) return true;
      std::vector<uint32_t> both;
      std::set_intersection(seen[k].begin(), seen[k].end(), seen[c].begin(), seen[c].end(), std::back_inserter(both));
      return both.empty();
    });
    if (moved) pack.moving_flags[k] = 1;
  }
}

void PackSampler::write_visibility(DomePack& pack) const {
  const size_t n = pack.nodes.size(), b = section_lists.size();
  const uint32_t words = uint32_t((n + 63) / 64);
  pack.mask_words = words;
  pack.visibility.assign(size_t(words) * b, 0);
  for (size_t s = 0; s < b; ++s)
    for (uint32_t k : section_lists[s]) pack.visibility[s * words + k / 64] |= uint64_t(1) << (k % 64);
}

}  // namespace m3
