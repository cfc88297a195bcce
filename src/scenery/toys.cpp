// Toy recording and the pack's toy arrays.
#include "scenery/toys.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plat/env.h"
#include "scenery/core/dome_pack.h"
#include "scenery/source.h"
#include "scene/frame_record.h"
#include "scene/scene_math.h"
#include "tiles/tile_layers.h"

namespace m3 {

namespace {

struct ToyEnv {
  bool print_why = false;   // M3_PRINT_TOYS_WHY
  bool print_toys = false;  // M3_PRINT_TOYS
  bool print_cam = false;   // M3_PRINT_SPECIAL_CAM
};

// The environment is read on the first call and kept in a local static, so a variable set later in
// the process has no effect.
const ToyEnv& toy_env() {
  static const ToyEnv env = [] {
    ToyEnv e;
    e.print_why = plat::env_set("M3_PRINT_TOYS_WHY");
    e.print_toys = plat::env_set("M3_PRINT_TOYS");
    e.print_cam = plat::env_set("M3_PRINT_SPECIAL_CAM");
    return e;
  }();
  return env;
}

// Squared distance, so callers compare it with squared limits: 0.09 stands for 0.3 and 0.0225 for
// 0.15.
float dist2(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

void clear_record(ToyRecord& r) { r = ToyRecord{}; }

}  // namespace

// Node lists are compared as sets, so order and repeats don't count. {1,2,3} beats {1,2} from
// however far away; for equal sets, or {1,2} and {1,3} where neither holds the other, the smaller
// score wins and a tie keeps the stored record.
bool ToyRecord::better_than(const ToyRecord& b) const {
  if (b.nodes.empty()) return true;
  if (nodes.empty()) return false;
  const std::set<uint32_t> sa(nodes.begin(), nodes.end()), sb(b.nodes.begin(), b.nodes.end());
  const bool a_has_b = std::includes(sa.begin(), sa.end(), sb.begin(), sb.end());
  const bool b_has_a = std::includes(sb.begin(), sb.end(), sa.begin(), sa.end());
  if (a_has_b && !b_has_a) return true;
  if (b_has_a && !a_has_b) return false;
  return b.score > score;
}

// For each slot the waiting candidate is checked against this frame's parts before those parts may
// take its place; the order matters because both use rec.candidates[slot].
void record_toy_sample(ToyRecording& rec, const FrameRecord& frame, const float* cars_at, const uint8_t* kinds,
                       int cars, float part_radius, uint64_t frame_number) {
  if (cars > 64) cars = 64;
  for (int i = 0; i < cars; ++i) rec.car_kinds[i] = kinds[i];
  if (cars <= 0) return;
  const ToyEnv& env = toy_env();

  // Each entry to the nearest car within the part radius (the lower slot on a tie).
  const size_t entries = frame.object_nodes.size();
  std::vector<int> owner(entries, -1);
  const float r2 = part_radius * part_radius;
  for (size_t e = 0; e < entries; ++e) {
    float best = r2;
    for (int c = 0; c < cars; ++c) {
      const float d = dist2(&frame.object_positions[3 * e], cars_at + 3 * c);
      if (d < best) {
        best = d;
        owner[e] = c;
      }
    }
  }

  // A special run watches slot 0 alone. Other runs skip slot 0, yet its car still takes part in
  // the nearest-car choice above and in the isolation distance below.
  const int from = rec.special ? 0 : 1, to = rec.special ? 1 : cars;
  for (int slot = from; slot < to; ++slot) {
    const float* car = cars_at + 3 * slot;
    // A car at exactly the origin is passed over, and its waiting candidate stays for a later
    // sample.
    if (car[0] == 0.0f && car[1] == 0.0f && car[2] == 0.0f) continue;
    const uint8_t kind = rec.car_kinds[slot];
    ToyRecord& q = rec.candidates[slot];

    // Pivot: the car's similarity-matrix node nearest its position, within 0.3.
    long pivot = -1;
    float pivot_d = 0.09f;
    for (size_t e = 0; e < entries; ++e) {
      if (owner[e] != slot) continue;
      const uint32_t node = frame.object_nodes[e];
      // Nodes in the half-open range pose_first to pose_end can't be the pivot; with both at 0 the
      // range is empty.
      if (node >= rec.pose_first && node < rec.pose_end) continue;
      const float* m = &frame.object_matrices[12 * e];
      if (!is_similarity(m)) continue;
      const float d = dist2(&frame.object_positions[3 * e], car);
      if (d < pivot_d) {
        pivot_d = d;
        pivot = long(e);
      }
    }
    if (env.print_why && std::sqrt(dist2(frame.camera, car)) < 20.0f) {
      int parts = 0;
      for (size_t e = 0; e < entries; ++e) parts += owner[e] == slot;
      std::fprintf(stderr, "toy why: f%llu car %d kind %x cam %.1f parts %d ref %d:", (unsigned long long)frame_number,
                   slot, unsigned(kind), double(std::sqrt(dist2(frame.camera, car))), parts, int(pivot));
      for (size_t e = 0; e < entries; ++e) {
        if (owner[e] != slot) continue;
        const float* m = &frame.object_matrices[12 * e];
        const float* p = &frame.object_positions[3 * e];
        auto len = [m](int row) { return std::sqrt(m[3 * row] * m[3 * row] + m[3 * row + 1] * m[3 * row + 1] + m[3 * row + 2] * m[3 * row + 2]); };
        std::fprintf(stderr, " %x(%.2f %.2f %.2f%s rows %.2f %.2f %.2f)", frame.object_nodes[e], double(p[0] - car[0]),
                     double(p[1] - car[1]), double(p[2] - car[2]), is_similarity(m) ? "" : " flat", double(len(0)),
                     double(len(1)), double(len(2)));
      }
      std::fprintf(stderr, "\n");
    }
    // Without a pivot, or with one that can't be inverted, r stays empty. The confirmation below
    // then matches nothing and the waiting candidate is dropped.
    ToyRecord r;
    float inverse[12];
    if (pivot >= 0 && invert_3x4(&frame.object_matrices[12 * pivot], inverse)) {
      r.score = std::sqrt(dist2(frame.camera, car));
      const float cam[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, frame.camera[0], frame.camera[1], frame.camera[2]};
      float local[12];
      compose_affine(cam, inverse, local);
      std::memcpy(r.point, local + 9, sizeof r.point);
      for (size_t e = 0; e < entries; ++e) {
        if (owner[e] != slot) continue;
        const uint32_t node = frame.object_nodes[e];
        float m[12];
        // Taking each entry relative to the pivot cancels the car's own movement, so a part fixed
        // to the body gets nearly the same matrix in every frame.
        compose_affine(&frame.object_matrices[12 * e], inverse, m);
        if (node >= rec.pose_first && node < rec.pose_end) {
          // Pose nodes skip the confirmation: each frame's matrix is added to the node's list, 12
          // floats at a time, whether or not the node kept its place.
          rec.poses[node].insert(rec.poses[node].end(), m, m + 12);
        } else {
          r.nodes.push_back(node);
          r.matrices.insert(r.matrices.end(), m, m + 12);
        }
      }
      if (rec.special && env.print_cam && frame_number % 100 == 0) {
        const float* pm = &frame.object_matrices[12 * pivot];
        std::fprintf(stderr, "special cam f%llu kind %x: %.2f %.2f %.2f; ref %x:", (unsigned long long)frame_number,
                     unsigned(kind), double(r.point[0]), double(r.point[1]), double(r.point[2]),
                     frame.object_nodes[size_t(pivot)]);
        for (int i = 0; i < 12; ++i) std::fprintf(stderr, " %.3f", double(pm[i]));
        std::fprintf(stderr, " car %.2f %.2f %.2f cam %.2f %.2f %.2f\n", double(car[0]), double(car[1]), double(car[2]),
                     double(frame.camera[0]), double(frame.camera[1]), double(frame.camera[2]));
        for (size_t e = 0; e < entries; ++e) {
          if (owner[e] != slot || long(e) == pivot) continue;
          std::fprintf(stderr, "  part %x:", frame.object_nodes[e]);
          for (int i = 0; i < 12; ++i) std::fprintf(stderr, " %.3f", double(frame.object_matrices[12 * e + i]));
          std::fprintf(stderr, "\n");
        }
      }
      if (rec.special && frame_number >= rec.camera_from) {
        for (int i = 0; i < 3; ++i) rec.camera_sum[i] += r.point[i];
        rec.camera_count += 1;
      }
    }

    // Confirmation: the candidate's parts seen again at the same place.
    if (!q.nodes.empty()) {
      // The confirmed record keeps the candidate's own score, point and matrices, so everything in
      // it comes from one frame; the current frame only decides which parts stay.
      ToyRecord k;
      k.score = q.score;
      k.isolated = q.isolated;
      std::memcpy(k.point, q.point, sizeof k.point);
      for (size_t i = 0; i < q.nodes.size(); ++i) {
        const float* qm = &q.matrices[12 * i];
        // A part counts as seen again when the same node lies within 0.15 of its old place;
        // rotation isn't compared. The break keeps one candidate entry from being added twice.
        for (size_t j = 0; j < r.nodes.size(); ++j)
          if (r.nodes[j] == q.nodes[i] && dist2(qm + 9, &r.matrices[12 * j] + 9) < 0.0225f) {
            k.nodes.push_back(q.nodes[i]);
            k.matrices.insert(k.matrices.end(), qm, qm + 12);
            break;
          }
      }
      // A node listed twice cannot be told apart from its twin: both go.
      ToyRecord kept = k;
      // Nodes 5, 7, 7 in k leave just 5. kept began as a copy of k for its score, point and
      // isolated flag, so only the lists are emptied.
      kept.nodes.clear();
      kept.matrices.clear();
      for (size_t i = 0; i < k.nodes.size(); ++i)
        if (std::count(k.nodes.begin(), k.nodes.end(), k.nodes[i]) == 1) {
          kept.nodes.push_back(k.nodes[i]);
          kept.matrices.insert(kept.matrices.end(), &k.matrices[12 * i], &k.matrices[12 * i] + 12);
        }
      if (env.print_why) {
        std::fprintf(stderr, "toy confirm: car %d kind %x kept %zu of %zu:", slot, unsigned(kind), kept.nodes.size(),
                     q.nodes.size());
        auto list = [](const ToyRecord& t) {
          for (size_t i = 0; i < t.nodes.size(); ++i)
            std::fprintf(stderr, " %x(%.2f %.2f %.2f)", t.nodes[i], double(t.matrices[12 * i + 9]),
                         double(t.matrices[12 * i + 10]), double(t.matrices[12 * i + 11]));
        };
        list(q);
        std::fprintf(stderr, " now");
        list(r);
        std::fprintf(stderr, "\n");
      }
      if (!kept.nodes.empty()) {
        // Any confirmed sighting may enter this table, which record_toys falls back on when a kind
        // has no isolated one.
        if (kept.better_than(rec.any_by_kind[kind])) rec.any_by_kind[kind] = kept;
        if (q.isolated && kept.better_than(rec.by_kind[kind])) {
          rec.by_kind[kind] = kept;
          rec.by_kind[kind].isolated = true;
        }
      }
      // A candidate gets one check, at the slot's next visit, and goes whether or not it passed.
      clear_record(q);
    }

    // The new candidate.
    if (r.nodes.empty() || r.score > 150.0f) continue;
    // Squared distance to the nearest other car. With no other car it stays 1e30, so the car
    // counts as isolated.
    float m = 1e30f;
    for (int c = 0; c < cars; ++c)
      if (c != slot) m = std::min(m, dist2(car, cars_at + 3 * c));
    // m is squared, so 4 * r2 means twice the radius. With a radius of 3, a neighbour 4 away gives
    // m = 16: over the 12.25 of apart, so the parts may become a candidate, but not over 36, so
    // not an isolated one.
    r.isolated = m > 4.0f * r2;
    const float apart = (0.5f + part_radius) * (0.5f + part_radius);
    if (m > apart && (r.better_than(rec.any_by_kind[kind]) || (r.isolated && r.better_than(rec.by_kind[kind]))))
      q = std::move(r);
  }
}

// Kind k's parts run from toy_starts[k] up to toy_starts[k + 1], which makes 257 starts for 256
// kinds. Nodes and matrices are appended to what the pack already holds, so the first start is the
// current node count; the other lists are replaced.
void record_toys(const ToyRecording& rec, DomePack& pack, int cars) {
  if (cars > 64) cars = 64;
  if (cars < 0) cars = 0;
  pack.toy_kind_of_car.assign(rec.car_kinds, rec.car_kinds + cars);
  pack.toy_starts.assign(1, uint32_t(pack.toy_nodes.size()));
  pack.toy_kind_flags.assign(256, 0);
  pack.toy_kind_points.assign(768, 0.0f);

  // Records made from a pose map: every address, with its frames' matrices one after another.
  auto from_map = [](const std::map<uint32_t, std::vector<float>>& map, ToyRecord& out) {
    for (const auto& [node, list] : map) {
      out.nodes.push_back(node);
      out.matrices.insert(out.matrices.end(), list.begin(), list.end());
    }
  };
  ToyRecord s, t;
  from_map(rec.poses, s);
  if (rec.pose_kind >= 0 && rec.pose_kind <= 255) {
    // The pose map has no score or camera point, so both come from the confirmed record of the
    // same kind, the isolated one if it has parts.
    const ToyRecord& b = rec.by_kind[rec.pose_kind].nodes.empty() ? rec.any_by_kind[rec.pose_kind]
                                                                   : rec.by_kind[rec.pose_kind];
    s.score = b.score;
    std::memcpy(s.point, b.point, sizeof s.point);
    if (!s.nodes.empty()) pack.toy_kind_flags[rec.pose_kind] = uint8_t(std::min<size_t>(s.nodes.size(), 255));
  }
  from_map(rec.item_poses, t);
  if (!t.nodes.empty()) pack.toy_kind_flags[240] = uint8_t(std::min<size_t>(t.nodes.size(), 255));

  const ToyEnv& env = toy_env();
  float shifts[256] = {};
  // The item kinds and the pose kind come first when they have nodes, then the isolated record,
  // then the loose one, which may be empty. The result can refer to the locals s and t, so it must
  // not outlive this call.
  auto source_of = [&](int k) -> const ToyRecord& {
    if (k == 240 && !t.nodes.empty()) return t;
    if (k == 241 && !rec.item.nodes.empty()) return rec.item;
    if (k == rec.pose_kind && !s.nodes.empty()) return s;
    return rec.by_kind[k].nodes.empty() ? rec.any_by_kind[k] : rec.by_kind[k];
  };
  // Kind 240 takes kind 3's shift, so kind 3 is worked out first.
  auto shift_of = [&](const ToyRecord& r) {
    if (r.nodes.empty()) return 0.0f;
    float zmin = 1e30f, zmax = -1e30f;
    for (size_t i = 0; i < r.nodes.size() && 12 * i + 11 < r.matrices.size(); ++i) {
      zmin = std::min(zmin, r.matrices[12 * i + 11]);
      zmax = std::max(zmax, r.matrices[12 * i + 11]);
    }
    // Moves the z middle to 0 only when it is more than 0.3 off. Places from -0.1 to 1.1 sum to
    // 1.0 and shift by 0.5, giving -0.6 to 0.6; -0.4 to 0.8 sum to 0.4 and stay.
    return std::fabs(zmin + zmax) > 0.6f ? (zmin + zmax) / 2.0f : 0.0f;
  };
  for (int k = 0; k < 256; ++k) shifts[k] = k == 241 ? 0.0f : shift_of(source_of(k));
  // Has to follow the loop, which also wrote a shift of kind 240's own.
  shifts[240] = shifts[3];

  for (int k = 0; k < 256; ++k) {
    const ToyRecord& r = source_of(k);
    const float shift = shifts[k];
    for (size_t i = 0; i < r.nodes.size() && 12 * i + 12 <= r.matrices.size(); ++i) {
      pack.toy_nodes.push_back(r.nodes[i]);
      const size_t at = pack.toy_matrices.size();
      pack.toy_matrices.insert(pack.toy_matrices.end(), &r.matrices[12 * i], &r.matrices[12 * i] + 12);
      // Float 11 is the z translation. The kind's camera point drops by the same shift below, so
      // camera and parts keep their relative places.
      pack.toy_matrices[at + 11] -= shift;
    }
    pack.toy_kind_points[3 * k + 0] = r.point[0];
    pack.toy_kind_points[3 * k + 1] = r.point[1];
    pack.toy_kind_points[3 * k + 2] = r.point[2] - shift;
    // Pushed for empty kinds too, which then have equal start and end; skipping one would move
    // every later kind's range.
    pack.toy_starts.push_back(uint32_t(pack.toy_nodes.size()));
    if (env.print_toys && !r.nodes.empty()) {
      std::fprintf(stderr, "toy kind %x (camera %.1f at %.2f %.2f %.2f%s%s; cars", unsigned(k), double(r.score),
                   double(r.point[0]), double(r.point[1]), double(r.point[2] - shift),
                   rec.by_kind[k].nodes.empty() ? ", loose" : "", pack.toy_kind_flags[k] ? ", poses" : "");
      for (int c = 0; c < cars; ++c)
        if (rec.car_kinds[c] == k) std::fprintf(stderr, " %d", c);
      std::fprintf(stderr, "):");
      const size_t first = pack.toy_starts[size_t(k)];
      for (size_t i = first; i < pack.toy_nodes.size(); ++i)
        std::fprintf(stderr, " %x(%.1f %.1f %.1f)", pack.toy_nodes[i], double(pack.toy_matrices[12 * i + 9]),
                     double(pack.toy_matrices[12 * i + 10]), double(pack.toy_matrices[12 * i + 11]));
      std::fprintf(stderr, "\n");
    }
  }
  if (env.print_toys) {
    std::fprintf(stderr, "toy kinds by car:");
    for (int c = 0; c < cars; ++c) std::fprintf(stderr, " %x", unsigned(rec.car_kinds[c]));
    std::fprintf(stderr, "\n");
  }
}

bool hit_banner_shown(const uint8_t* tile_ram, size_t bytes) {
  if (bytes < kTileRamBytes) return false;
  return tile_cell(tile_ram, 0, kHitBannerCell) == 0x2350 && tile_cell(tile_ram, 0, kHitBannerCell + 10) == 0x2360 &&
         tile_cell(tile_ram, 0, kHitBannerCell + 20) == 0x2330;
}

int special_runs_at_once(const char* env, uint64_t memory) {
  if (env) {
    const long v = std::strtol(env, nullptr, 10);
    return v <= 1 ? 1 : v >= 4 ? 4 : int(v);
  }
  // Fewest boards where memory is least (or unknown).
  if (memory < (uint64_t(1) << 30)) return 1;
  // Signed because 1 GiB gives 0 - 1 = -1, which must clamp to 1 rather than wrap. 8 GiB gives 4 -
  // 1 = 3, and 16 GiB gives 7, cut to 4.
  const int64_t n = int64_t(memory / (uint64_t(1) << 31)) - 1;
  return n <= 1 ? 1 : n >= 4 ? 4 : int(n);
}

}  // namespace m3
