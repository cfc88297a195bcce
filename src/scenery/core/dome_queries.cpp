// What a loaded pack answers while a course is raced: the items to draw for a camera, the
// lap board's digits, the baked light at a point, the sky window, the track replay and the
// car parts.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "plat/env.h"
#include "scenery/core/dome_pack.h"

namespace m3 {

namespace {

// "%x-%x": lo included, hi excluded; unset or unparsed is empty.
NodeRange env_range(const char* name) {
  NodeRange r{0, 0};
  if (const char* text = plat::env(name)) {
    unsigned lo = 0, hi = 0;
    if (std::sscanf(text, "%x-%x", &lo, &hi) == 2) r = {lo, hi};
  }
  return r;
}

// Each field reads its variable while the one instance is being built. The hide ranges are
// compared with node values, not with item indices.
struct PickSwitches {
  bool all = plat::env_set("M3_DOME_ALL");
  bool print = plat::env_set("M3_PRINT_DOME");
  NodeRange obj_hide = env_range("M3_OBJ_HIDE");
  NodeRange sec_hide = env_range("M3_SEC_HIDE");
  bool print_node = plat::env("M3_PRINT_OBJ_NODE") != nullptr;
  // Text without leading hex digits makes strtoul return 0, so node 0 is looked for.
  unsigned long node = print_node ? std::strtoul(plat::env("M3_PRINT_OBJ_NODE"), nullptr, 16) : 0;
};

// The static is built on the first call, so later changes to the environment have no effect.
const PickSwitches& pick_switches() {
  static const PickSwitches s;
  return s;
}

// Squared distance, so thresholds at the callers are squares too: 14400 stands for 120 units, 36
// for 6.
float distance2(const float* p, float x, float y, float z) {
  const float dx = p[0] - x, dy = p[1] - y, dz = p[2] - z;
  return dx * dx + dy * dy + dz * dz;
}

constexpr size_t kNearest = 12;
// A playhead re-seated on the whole recording keeps clear of its last 300 samples.
constexpr size_t kTailSamples = 301;

}  // namespace

// Still items come from the union of up to 12 nearby samples. Animated ones come from a single
// sample, the playhead, so that poses of different moments are not mixed. light_sample and
// playhead persist between calls, so the result depends on the earlier cameras as well.
void DomePack::pick_objects(float x, float y, float z, std::vector<uint32_t>& items) {
  const PickSwitches& sw = pick_switches();
  items.clear();
  if (sw.all) {
    for (size_t i = 0; i < nodes.size(); ++i) items.push_back(uint32_t(i));
    return;
  }
  const size_t S = sample_count();
  // Past this point there is at least one sample, so kept[0] is always filled.
  if (S == 0 || mask_words == 0) return;

  // The nearest samples, at most 12; a later sample displaces the farthest kept one only
  // when strictly nearer, and among the farthest the highest index goes first.
  size_t kept[kNearest];
  float kept_d[kNearest];
  size_t count = 0;
  for (size_t j = 0; j < S; ++j) {
    const float d = distance2(&samples[3 * j], x, y, z);
    if (count < kNearest) {
      kept[count] = j;
      kept_d[count++] = d;
      continue;
    }
    size_t far = 0;
    for (size_t k = 1; k < count; ++k)
      if (kept_d[k] > kept_d[far] || (kept_d[k] == kept_d[far] && kept[k] > kept[far])) far = k;
    if (d < kept_d[far]) {
      kept[far] = j;
      kept_d[far] = d;
    }
  }
  // Replacement leaves kept in no order, so the nearest has to be searched for; ties go to the
  // lowest index.
  size_t nearest = 0;
  for (size_t k = 1; k < count; ++k)
    if (kept_d[k] < kept_d[nearest] || (kept_d[k] == kept_d[nearest] && kept[k] < kept[nearest])) nearest = k;
  if (sw.print) {
    size_t far = 0;
    for (size_t k = 1; k < count; ++k)
      if (kept_d[k] > kept_d[far] || (kept_d[k] == kept_d[far] && kept[k] > kept[far])) far = k;
    std::fprintf(stderr, "dome: camera %.1f %.1f %.1f, nearest samples %u (%.1f) .. %u (%.1f)\n", x, y, z,
                 unsigned(kept[nearest]), std::sqrt(kept_d[nearest]), unsigned(kept[far]), std::sqrt(kept_d[far]));
  }

  std::vector<uint64_t> mask(mask_words, 0);
  for (size_t k = 0; k < count; ++k)
    for (uint32_t w = 0; w < mask_words; ++w) mask[w] |= visibility[kept[k] * mask_words + w];
  light_sample = int64_t(kept[nearest]);

  // Calls f with the index of each set bit; bits &= bits - 1 clears the lowest one. Word 1 holding
  // binary 1010 gives items 65 and 67. Bits past the item count are skipped.
  const auto each_bit = [&](const uint64_t* words, auto&& f) {
    for (uint32_t w = 0; w < mask_words; ++w)
      for (uint64_t bits = words[w]; bits; bits &= bits - 1) {
        const size_t i = 64 * size_t(w) + size_t(std::countr_zero(bits));
        if (i < animated.size()) f(i);
      }
  };
  each_bit(mask.data(), [&](size_t i) {
    if (!animated[i]) items.push_back(uint32_t(i));
  });

  // Without exactly one start per sample plus an end, the object lists are not touched.
  const bool listed = moving_starts.size() == S + 1;
  const size_t objects = nodes.size() > first_moving ? nodes.size() - first_moving : 0;
  const auto each_object = [&](size_t j, auto&& f) {
    for (uint32_t e = moving_starts[j]; e < moving_starts[j + 1]; ++e)
      if (moving_lists[e] < objects) f(first_moving + moving_lists[e]);
  };
  if (listed) {
    // Neighbouring samples often list the same object, and taken lets it in once. Being
    // thread_local, it keeps its allocation between calls.
    thread_local std::vector<uint8_t> taken;
    taken.assign(objects, 0);
    for (size_t k = 0; k < count; ++k)
      each_object(kept[k], [&](size_t i) {
        if (animated[i] || taken[i - first_moving] || sw.obj_hide.contains(nodes[i])) return;
        taken[i - first_moving] = 1;
        items.push_back(uint32_t(i));
      });
  }
  const size_t still = items.size();

  // The playhead follows the camera sample by sample; a camera that jumped re-seats it.
  int64_t P = playhead;
  bool reseated = false;
  // The usual case: the camera moved along the recording, so the next sample is tried first and
  // accepted within 120 units.
  if (P >= 0 && size_t(P) + 1 < S && distance2(&samples[3 * (P + 1)], x, y, z) < 14400.0f) {
    const int64_t old = P;
    P += 1;
    float best = distance2(&samples[3 * P], x, y, z);
    // More than 6 units off, the samples around the old playhead are searched: for old = 100 those
    // are 41 to 401, cut at the last sample. Sample 0 is never tried.
    if (best > 36.0f) {
      const size_t from = size_t(std::max<int64_t>(1, old - 59));
      const size_t to = std::min<size_t>(size_t(old) + 301, S - 1);
      for (size_t j = from; j <= to; ++j) {
        const float d = distance2(&samples[3 * j], x, y, z);
        if (d < best) {
          best = d;
          P = int64_t(j);
        }
      }
      // Still over 12 units away, the whole recording is searched. 3620 bytes are 905 floats, so
      // this takes 302 samples (906 floats), the smallest count for which the loop has an index to
      // try.
      if (best > 144.0f && samples.size() * sizeof(float) > 3620) {
        float far_best = 0;
        int64_t far_at = -1;
        for (size_t j = 1; j + kTailSamples <= S; ++j) {
          const float d = distance2(&samples[3 * j], x, y, z);
          if (far_at < 0 || d < far_best) {
            far_best = d;
            far_at = int64_t(j);
          }
        }
        // A far match is used only within 12 units; otherwise the best local one stands.
        if (far_at >= 0 && far_best < 144.0f) P = far_at;
      }
    }
  } else {
    reseated = true;
    // The fallback for recordings too short to leave out their tail.
    P = int64_t(kept[nearest]);
    if (S > kTailSamples) {
      float best = 0;
      // With S = 1000 the last index tried is 699, which leaves 300 samples to play.
      for (size_t j = 1; j + kTailSamples <= S; ++j) {
        const float d = distance2(&samples[3 * j], x, y, z);
        if (j == 1 || d < best) {
          best = d;
          P = int64_t(j);
        }
      }
    }
  }
  playhead = P;

  // Animated sections come from the playhead's own mask, not from the union above.
  each_bit(&visibility[size_t(P) * mask_words], [&](size_t i) {
    if (animated[i] && !sw.sec_hide.contains(nodes[i])) items.push_back(uint32_t(i));
  });
  if (listed)
    each_object(size_t(P), [&](size_t i) {
      if (animated[i] && !sw.obj_hide.contains(nodes[i])) items.push_back(uint32_t(i));
    });

  if (sw.print)
    std::fprintf(stderr, "dome: playhead %lld (%.1f away)%s, %zu still, %zu moving\n", (long long)P,
                 std::sqrt(distance2(&samples[3 * P], x, y, z)), reseated ? " (to the nearest)" : "", still,
                 items.size() - still);
  // Only objects are matched, because a section may carry the same node. Floats 9 to 11 of a
  // matrix are its position.
  if (sw.print_node) {
    std::fprintf(stderr, "obj node %lx: camera %.1f %.1f %.1f:", sw.node, x, y, z);
    for (uint32_t i : items)
      if (i >= first_moving && nodes[i] == sw.node)
        std::fprintf(stderr, " %s(%.0f %.0f %.0f)", animated[i] ? "m" : "s", matrices[12 * size_t(i) + 9],
                     matrices[12 * size_t(i) + 10], matrices[12 * size_t(i) + 11]);
    std::fprintf(stderr, "\n");
  }
}

// Replaces the digit items picked from the recording with those for the current lap. If none was
// picked the board is out of view and nothing is added.
void DomePack::swap_board_digits(std::vector<uint32_t>& items, int laps_done, int laps_total, uint8_t counter) const {
  const int a = laps_done, t = laps_total;
  if (board_from == 0 || t <= 0 || a < 0) return;
  const auto digit = [&](uint32_t i) {
    if (i < first_moving || i >= nodes.size()) return false;
    const uint32_t node = nodes[i];
    // Digit nodes lie 10 apart, from offset 160 to 310, which makes 16 of them.
    return node >= kBoardNode + 160 && node <= kBoardNode + 310 && (node - kBoardNode) % 10 == 0;
  };
  const size_t before = items.size();
  items.erase(std::remove_if(items.begin(), items.end(), digit), items.end());
  if (items.size() == before) return;

  // Bit 3 makes the board blink: in every 16 counter values, 8 to 15 show board_place[0] alone.
  if (counter & 8) {
    items.push_back(uint32_t(board_place[0]));
  } else if (a == 0) {
    // Tested before the last-lap case, so a one-lap race with no lap done shows board_place[1].
    items.push_back(uint32_t(board_place[1]));
  } else if (a < t && t == a + 1) {
    items.push_back(uint32_t(board_place[3]));
  } else if (a < t) {
    items.push_back(uint32_t(board_place[2]));
    // With 15 laps and 3 done, r is 12 and entries 1 and 2 are used. Below 10 the tens place takes
    // entry 10 instead of digit 0. A table whose first entry is 0 is skipped.
    const int r = t - a;
    if (board_tens[0] != 0) items.push_back(uint32_t(r < 10 ? board_tens[10] : board_tens[(r / 10) % 10]));
    if (board_ones[0] != 0) items.push_back(uint32_t(board_ones[r % 10]));
  } else {
    items.push_back(uint32_t(board_place[4]));
  }
}

// Blends the two nearest probes of the 3 x 3 cells around the point. When it returns false, both
// outputs are 1.
bool DomePack::probe_light(float x, float y, float z, float& sun, float& sky) const {
  sun = sky = 1.0f;
  if (probe_grid.empty()) return false;
  const int64_t cx = probe_cell(x), cz = probe_cell(z);
  int64_t best = -1, second = -1;
  float best_d = 0, second_d = 0;
  for (int64_t gx = cx - 1; gx <= cx + 1; ++gx)
    for (int64_t gz = cz - 1; gz <= cz + 1; ++gz) {
      // Saturated cells have neighbours past the int32 range, where no probe can be.
      if (gx < INT32_MIN || gx > INT32_MAX || gz < INT32_MIN || gz > INT32_MAX) continue;
      // The key must be packed as the grid's builder packs it. Going through uint32 keeps a
      // negative gz from filling the upper half: cells -1 and 2 give 0xFFFFFFFF00000002.
      auto it = probe_grid.find(uint64_t(uint32_t(int32_t(gx))) << 32 | uint32_t(int32_t(gz)));
      if (it == probe_grid.end()) continue;
      for (uint32_t a : it->second) {
        const float* p = &probes[5 * size_t(a)];
        // Probes more than 6 units above or below are ignored, however near they are in plan.
        if (std::fabs(p[1] - y) > 6.0f) continue;
        const float d = distance2(p, x, y, z);
        if (!(d == d)) continue;  // a NaN point or probe is no neighbour
        // A new nearest probe pushes the former one down to second place.
        if (best < 0 || d < best_d) {
          second = best;
          second_d = best_d;
          best = a;
          best_d = d;
        } else if (second < 0 || d < second_d) {
          second = a;
          second_d = d;
        }
      }
    }
  // The 16-unit limit binds the nearest probe only; a farther second one just weighs less.
  if (best < 0 || best_d > 256.0f) return false;
  const float* p = &probes[5 * size_t(best)];
  if (second < 0) {
    sun = p[3];
    sky = p[4];
    return true;
  }
  const float* q = &probes[5 * size_t(second)];
  // The 0.01 avoids a division by zero on top of a probe. At distances 1 and 3 the nearer probe
  // gets about 75 percent.
  const float wp = 1.0f / (std::sqrt(best_d) + 0.01f), wq = 1.0f / (std::sqrt(second_d) + 0.01f);
  sun = (p[3] * wp + q[3] * wq) / (wp + wq);
  sky = (p[4] * wp + q[4] * wq) / (wp + wq);
  return true;
}

// The caller provides room for width x kSkyHeight pixels.
bool DomePack::copy_sky(int column, uint32_t* pixels, int width) const {
  if (sky.size() != size_t(kSkyWidth) * kSkyHeight || column < 0) return false;
  if (width <= 0) return true;
  // Wide pictures start left of the column; the remainder is taken non-negative.
  const int64_t first = int64_t(column) - (int64_t(width) - 496) / 2;
  const int64_t start = ((first % kSkyWidth) + kSkyWidth) % kSkyWidth;
  for (uint32_t row = 0; row < kSkyHeight; ++row) {
    const uint32_t* src = &sky[size_t(row) * kSkyWidth];
    uint32_t* dst = pixels + size_t(row) * size_t(width);
    uint32_t c = uint32_t(start);
    for (int i = 0; i < width; ++i) {
      dst[i] = src[c];
      // Wrapping by mask needs kSkyWidth to be a power of two; pictures wider than the sky repeat
      // it.
      c = (c + 1) & (kSkyWidth - 1);
    }
  }
  return true;
}

void DomePack::track_objects(uint64_t frame, std::vector<SceneObject>& out) const {
  // An empty loop also has to leave here because its length is the divisor below.
  if (track_loop_first >= track_loop_last) return;
  // The last frame is excluded: for a loop from 100 to 400, frame 650 plays 150. Reading
  // track_starts[f + 1] therefore needs track_loop_last to be a valid index.
  const uint64_t f = track_loop_first + frame % (track_loop_last - track_loop_first);
  static const bool print = plat::env_set("M3_PRINT_TRACK");
  const uint32_t a = track_starts[f], e = track_starts[f + 1];
  for (uint32_t k = a; k < e; ++k) {
    SceneObject o;
    o.node = track_nodes[k];
    std::copy_n(&track_matrices[12 * size_t(k)], 12, o.matrix);
    if (print && frame % 50 == 0)
      std::fprintf(stderr, "track t%llu: node %x at %.1f %.1f %.1f\n", (unsigned long long)frame, o.node, o.matrix[9],
                   o.matrix[10], o.matrix[11]);
    out.push_back(o);
  }
}

// Turns each part to its car's direction and appends it to out, which is not cleared.
void DomePack::car_part_objects(const std::vector<ToyCar>& cars, std::vector<SceneObject>& out) const {
  if (toy_starts.size() != 257 || toy_starts[kCarPartKind] >= toy_starts[kCarPartKind + 1] || cars.empty()) return;
  for (const ToyCar& car : cars) {
    const float vx = car.last_x, vy = car.last_y, vz = car.last_z;
    const float length = std::sqrt(vx * vx + vy * vy + vz * vz);
    // A car without a direction, or one pointing straight up or down, would divide by zero, so it
    // gets no parts.
    if (length < 1e-6f) continue;
    const float fx = -vx / length, fy = -vy / length, fz = -vz / length;
    const float e = std::sqrt(fx * fx + fz * fz);
    if (e < 1e-6f) continue;
    // An orthonormal basis whose third row is the reversed direction and whose first row is level.
    // A direction of (0, 0, -1) gives the identity.
    const float R[3][3] = {{fz / e, 0.0f, -fx / e}, {-fx * fy / e, e, -fz * fy / e}, {fx, fy, fz}};
    for (uint32_t p = toy_starts[kCarPartKind]; p < toy_starts[kCarPartKind + 1]; ++p) {
      const float* m = &toy_matrices[12 * size_t(p)];
      SceneObject o;
      o.node = toy_nodes[p];
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l)
          o.matrix[3 * k + l] = m[3 * k] * R[0][l] + m[3 * k + 1] * R[1][l] + m[3 * k + 2] * R[2][l];
      // The position is the car's own; only the 3 x 3 part of the recorded matrix is used.
      o.matrix[9] = car.x;
      o.matrix[10] = car.y;
      o.matrix[11] = car.z;
      out.push_back(o);
    }
  }
}

}  // namespace m3
