// Motion smoothing: an in-between scene at fraction t from scene A to scene B. Instances are
// paired by key and position, each pair's model-view matrix is blended and the instance's
// already transformed vertices are carried from B's pose to the blended one. Instances with
// no trustworthy partner may be carried by their viewport's agreed camera motion.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "plat/env.h"
#include "scene/build.h"
#include "scene/scene_math.h"

namespace m3 {

namespace {

struct SmoothEnv {
  // slide is a distance in world units, and a print_vp of -1 selects no viewport for printing.
  bool print = false, in_turn = false, no_rematch = false, print_far = false, no_place = false;
  float slide = 12.0f;
  int print_vp = -1;
};

const SmoothEnv& smooth_env() {
  static const SmoothEnv env = [] {
    SmoothEnv e;
    e.print = plat::env_set("M3_PRINT_SMOOTH");
    e.in_turn = plat::env_set("M3_SMOOTH_IN_TURN");
    e.no_rematch = plat::env_set("M3_SMOOTH_NO_REMATCH");
    e.print_far = plat::env_set("M3_PRINT_SMOOTH_FAR");
    e.no_place = plat::env_set("M3_SMOOTH_NO_PLACE");
    if (const char* v = plat::env("M3_SMOOTH_SLIDE")) e.slide = float(std::atof(v));
    if (const char* v = plat::env("M3_PRINT_SMOOTH_VP")) e.print_vp = std::atoi(v);
    return e;
  }();
  return env;
}

// start and end bound one key's run in a_sorted, end excluded. cursor is the first A instance of
// the run not yet taken, or end once all are used.
struct KeyGroup {
  uint32_t start, end, cursor;
};

// A 3x3 part by columns in floats 0 to 8, then the translation in 9 to 11. The struct lets a
// vector hold such matrices by value.
struct Matrix12 {
  float m[12];
};

// Working buffers of one thread, kept with their capacity from call to call.
struct SmoothWork {
  std::vector<uint32_t> a_sorted;
  std::unordered_map<uint64_t, KeyGroup> groups;
  std::vector<uint8_t> taken;
  // For each B instance, the index of its A instance, or -1 for none. Later steps may clear or
  // swap entries.
  std::vector<int32_t> partner;
  std::vector<uint8_t> place_only;
  std::vector<uint32_t> matched, rejected;
  // For each viewport, the B instance whose delta stands for the camera motion, or -1 if no motion
  // was agreed.
  std::vector<int32_t> camera;
  std::vector<std::vector<uint32_t>> usable;
  // Indexed by B instance and not cleared between calls, so only entries listed in usable, which
  // camera also draws from, hold values of this call.
  std::vector<Matrix12> delta;
  std::vector<uint64_t> keys_a, keys_b;
  std::vector<uint32_t> once, again;
  std::vector<Matrix12> predicted;
  std::vector<int32_t> candidates;
  std::vector<uint32_t> samples;
};

float dist2(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

const float* translation(const SceneInstance& i) { return i.matrix + 9; }

// The list must be sorted, as equal_range searches it by halving.
size_t key_count(const std::vector<uint64_t>& sorted, uint64_t k) {
  auto r = std::equal_range(sorted.begin(), sorted.end(), k);
  return size_t(r.second - r.first);
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The negated comparisons make a NaN disagree. The translation tolerance grows with a's own value:
// at 99 it is 0.2, at 0 it is 0.002, so swapping a and b can change the answer.
bool deltas_agree(const float* a, const float* b) {
  for (int i = 0; i < 9; ++i)
    if (!(std::fabs(a[i] - b[i]) <= 0.002f)) return false;
  for (int i = 9; i < 12; ++i)
    if (!(std::fabs(a[i] - b[i]) <= (std::fabs(a[i]) + 1.0f) * 0.002f)) return false;
  return true;
}

void apply_to_vertices(std::vector<SceneVertex>& list, uint32_t first, uint32_t count, const float* D) {
  // A range starting past the list is ignored and one running over its end is cut. The sum is done
  // in size_t so that first plus count cannot wrap at 32 bits.
  if (first > list.size()) return;
  const size_t end = std::min<size_t>(size_t(first) + count, list.size());
  for (size_t k = first; k < end; ++k) {
    SceneVertex& v = list[k];
    const float x = v.x, y = v.y, z = v.z;
    v.x = D[0] * x + D[3] * y + D[6] * z + D[9];
    v.y = D[1] * x + D[4] * y + D[7] * z + D[10];
    v.z = D[2] * x + D[5] * y + D[8] * z + D[11];
    // Normals take the 3x3 part only, since a translation must not change a direction. They are
    // not rescaled to unit length.
    const float nx = v.nx, ny = v.ny, nz = v.nz;
    v.nx = D[0] * nx + D[3] * ny + D[6] * nz;
    v.ny = D[1] * nx + D[4] * ny + D[7] * nz;
    v.nz = D[2] * nx + D[5] * ny + D[8] * nz;
  }
}

}  // namespace

bool smooth_scene(const Scene& A, const Scene& B, float t, Scene& O) {
  // A false result leaves O unwritten. The negated test also turns away a NaN t. O may be B itself
  // but must not be A, whose matrices are still read after O has been filled.
  if (&A == &B || !(t < 1.0f) || B.instances.empty() || A.instances.empty()) return false;
  if (t < 0.0f) t = 0.0f;
  const SmoothEnv& env = smooth_env();
  const auto t0 = std::chrono::steady_clock::now();
  // Each thread has its own buffers, so calls on different threads do not share working state.
  static thread_local SmoothWork work;
  SmoothWork& W = work;
  const size_t na = A.instances.size(), nb = B.instances.size(), nv = B.viewports.size();

  // Pairing by key: per key, the A instances in index order and a cursor past the taken ones.
  W.a_sorted.resize(na);
  for (size_t i = 0; i < na; ++i) W.a_sorted[i] = uint32_t(i);
  // The stable sort keeps equal keys in A's index order, which the cursor relies on to pair
  // repeated keys roughly in turn.
  std::stable_sort(W.a_sorted.begin(), W.a_sorted.end(),
                   [&](uint32_t x, uint32_t y) { return A.instances[x].key < A.instances[y].key; });
  W.groups.clear();
  for (size_t i = 0; i < na;) {
    size_t e = i + 1;
    const uint64_t k = A.instances[W.a_sorted[i]].key;
    while (e < na && A.instances[W.a_sorted[e]].key == k) ++e;
    W.groups[k] = KeyGroup{uint32_t(i), uint32_t(e), uint32_t(i)};
    i = e;
  }
  W.taken.assign(na, 0);
  W.partner.assign(nb, -1);
  W.place_only.assign(nb, 0);
  // The window counts places from the cursor, taken ones included. It bounds the search for a key
  // with very many instances; a reach of 1 pairs strictly in order.
  const uint32_t reach = env.in_turn ? 1 : 64;
  for (size_t j = 0; j < nb; ++j) {
    const SceneInstance& bj = B.instances[j];
    auto it = W.groups.find(bj.key);
    if (it == W.groups.end()) continue;
    KeyGroup& g = it->second;
    int32_t best = -1;
    float best_d = 0;
    const uint32_t stop = std::min(g.end, g.cursor + reach);
    for (uint32_t c = g.cursor; c < stop; ++c) {
      const uint32_t a = W.a_sorted[c];
      if (W.taken[a]) continue;
      const float d = dist2(translation(A.instances[a]), translation(bj));
      if (best < 0 || d < best_d) {
        best = int32_t(a);
        best_d = d;
      }
    }
    // The cursor stands on a free instance unless the group is used up, so this happens only when
    // A has no instance of the key left.
    if (best < 0) continue;
    // Taking the second of three leaves the cursor on the first. Once the first is taken too, the
    // cursor skips both and stands on the third.
    W.taken[best] = 1;
    while (g.cursor < g.end && W.taken[W.a_sorted[g.cursor]]) ++g.cursor;
    // A partner is stored only for a valid viewport, so later loops over pairs can index the
    // per-viewport arrays without a check.
    if (bj.viewport < nv) W.partner[j] = best;
  }

  // Rematch of repeated keys by their pose relative to a nearby uniquely keyed instance.
  if (!env.no_rematch) {
    const auto t3 = std::chrono::steady_clock::now();
    W.keys_a.resize(na);
    W.keys_b.resize(nb);
    for (size_t i = 0; i < na; ++i) W.keys_a[i] = A.instances[i].key;
    for (size_t j = 0; j < nb; ++j) W.keys_b[j] = B.instances[j].key;
    std::sort(W.keys_a.begin(), W.keys_a.end());
    std::sort(W.keys_b.begin(), W.keys_b.end());
    W.once.clear();
    W.again.clear();
    for (size_t j = 0; j < nb; ++j) {
      if (W.partner[j] < 0) continue;
      const uint64_t k = B.instances[j].key;
      // Counts come from all instances, paired or not. A key found once on both sides can serve as
      // a reference; one found 2 to 8 times, equally often in both scenes, is paired anew. Other
      // keys keep their first pairing.
      const size_t cb = key_count(W.keys_b, k), ca = key_count(W.keys_a, k);
      if (cb == 1 && ca == 1)
        W.once.push_back(uint32_t(j));
      else if (cb >= 2 && cb <= 8 && ca == cb)
        W.again.push_back(uint32_t(j));
    }
    if (env.print)
      std::fprintf(stderr, "smooth: %zu again, %zu once, %.3f ms\n", W.again.size(), W.once.size(), ms_since(t3));
    // Brings equal keys together so that each group is one run from g0 to g1, with B's order kept
    // inside it.
    std::stable_sort(W.again.begin(), W.again.end(),
                     [&](uint32_t x, uint32_t y) { return B.instances[x].key < B.instances[y].key; });
    for (size_t g0 = 0; g0 < W.again.size();) {
      size_t g1 = g0 + 1;
      while (g1 < W.again.size() && B.instances[W.again[g1]].key == B.instances[W.again[g0]].key) ++g1;
      const size_t members = g1 - g0;
      if (members > 1) {
        W.predicted.resize(members);
        bool all = true;
        for (size_t m = 0; m < members && all; ++m) {
          const SceneInstance& bm = B.instances[W.again[g0 + m]];
          int32_t r = -1;
          // This is a squared distance, so the reference must lie less than 4 units from the
          // member.
          float rd = 16.0f;
          for (uint32_t o : W.once) {
            const float d = dist2(translation(B.instances[o]), translation(bm));
            if (d < rd) {
              rd = d;
              r = int32_t(o);
            }
          }
          float inv[12], rel[12];
          // One member without a usable reference leaves the whole group with its first pairing,
          // as a partly predicted group could not share out its candidates.
          if (r < 0 || !invert_3x4(B.instances[r].matrix, inv)) {
            all = false;
            break;
          }
          // rel is the reference's motion from its B pose back to its A pose. Applied to the
          // member, it predicts where the member stood in A if both moved alike.
          compose_3x4(inv, A.instances[W.partner[r]].matrix, rel);
          compose_3x4(bm.matrix, rel, W.predicted[m].m);
        }
        if (all) {
          // The candidates are the partners the group already has, so this only swaps them among
          // its members and the taken marks stay right. Earlier members choose first.
          W.candidates.clear();
          for (size_t m = 0; m < members; ++m) W.candidates.push_back(W.partner[W.again[g0 + m]]);
          for (size_t m = 0; m < members; ++m) {
            size_t best = 0;
            float best_d = 0;
            for (size_t c = 0; c < W.candidates.size(); ++c) {
              const float d = dist2(translation(A.instances[W.candidates[c]]), W.predicted[m].m + 9);
              if (c == 0 || d < best_d) {
                best = c;
                best_d = d;
              }
            }
            W.partner[W.again[g0 + m]] = W.candidates[best];
            // Removing the choice keeps any A instance from serving two members. There are as many
            // candidates as members, so the list cannot run out early.
            W.candidates.erase(W.candidates.begin() + long(best));
          }
        }
      }
      g0 = g1;
    }
    if (env.print) std::fprintf(stderr, "smooth: rematch %.3f ms (%zu instances)\n", ms_since(t3), nb);
  }

  // Pair checks: jumps drop the pair, turns keep only the place.
  W.matched.assign(nv, 0);
  W.rejected.assign(nv, 0);
  size_t examined = 0, turned = 0;
  for (size_t j = 0; j < nb; ++j) {
    if (W.partner[j] < 0) continue;
    const SceneInstance& bj = B.instances[j];
    const SceneInstance& aj = A.instances[W.partner[j]];
    const uint32_t v = bj.viewport;
    ++examined;
    // Counts every pair examined, including those rejected below. The ratio of the two counts
    // later decides whether the viewport is smoothed at all.
    W.matched[v] += 1;
    const float* TA = translation(aj);
    const float* TB = translation(bj);
    const float zero[3] = {0, 0, 0};
    const float la = dist2(TA, zero), lb = dist2(TB, zero);
    // Distances are squared and 0.1225 is 0.35 squared, so a pair may move up to 35% of its larger
    // distance from the view origin. At 100 units, a move of 40 gives 1600 against 1225 and is
    // dropped, while 30 gives 900 and passes.
    if (dist2(TA, TB) > 0.1225f * std::max({la, lb, 1e-6f})) {
      W.partner[j] = -1;
      W.rejected[v] += 1;
      if (env.print)
        std::fprintf(stderr, "smooth jump: vp %u key %llx dist %.1f\n", v, (unsigned long long)bj.key,
                     double(std::sqrt(lb)));
      continue;
    }
    float diff = 0, size = 0;
    for (int i = 0; i < 9; ++i) {
      const float d = aj.matrix[i] - bj.matrix[i];
      diff += d * d;
      size += bj.matrix[i] * bj.matrix[i];
    }
    // The same 35% limit, applied to the 3x3 parts relative to B's size. For a rotation without
    // scaling it is reached at about 25 degrees.
    if (diff > 0.1225f * std::max(size, 1e-12f)) {
      W.place_only[j] = 1;
      W.rejected[v] += 1;
      ++turned;
    }
  }
  if (env.print)
    std::fprintf(stderr, "smooth: %zu of %zu instances matched (prev %zu), %zu turned too far (place only)\n",
                 examined, nb, na, turned);
  // Only a scene with no pairs at all ends here. If pairs existed but all were rejected, the call
  // goes on and still returns true.
  if (examined == 0) return false;

  // Deltas and each viewport's camera motion, agreed by a sample of its pairs.
  W.delta.resize(nb);
  W.camera.assign(nv, -1);
  // The outer list only grows, so the inner lists keep their capacity when a scene has fewer
  // viewports.
  if (W.usable.size() < nv) W.usable.resize(nv);
  for (size_t v = 0; v < nv; ++v) W.usable[v].clear();
  for (size_t j = 0; j < nb; ++j) {
    if (W.partner[j] < 0 || W.place_only[j]) continue;
    float inv[12];
    if (!invert_3x4(B.instances[j].matrix, inv)) continue;
    // The delta carries B's pose to A's in view space. Instances at rest in the world all share
    // it, because only the camera moved, and the vote below depends on that.
    compose_3x4(inv, A.instances[W.partner[j]].matrix, W.delta[j].m);
    W.usable[B.instances[j].viewport].push_back(uint32_t(j));
  }
  for (size_t v = 0; v < nv; ++v) {
    const auto& list = W.usable[v];
    const size_t n = list.size();
    if (n <= 3) continue;
    // Keeps the sample at 63 or fewer, since each is compared with each: 63 pairs are all used, 64
    // are taken in steps of 2 for 32 samples, and 100 in steps of 3 for 34.
    const size_t c = n < 64 ? 1 : n / 32;
    W.samples.clear();
    for (size_t k = 0; k < n; k += c) W.samples.push_back(list[k]);
    const size_t S = W.samples.size();
    size_t best = 0, best_support = 0;
    for (size_t a = 0; a < S; ++a) {
      size_t support = 0;
      for (size_t b = 0; b < S; ++b)
        if (deltas_agree(W.delta[W.samples[a]].m, W.delta[W.samples[b]].m)) ++support;
      if (support > best_support) {
        best_support = support;
        best = a;
      }
    }
    // Needs a strict majority, with the winner's own vote included: of 10 samples, 6 must agree
    // and 5 are not enough. Otherwise the viewport gets no camera motion.
    if (S < 2 * best_support) W.camera[v] = int32_t(W.samples[best]);
  }

  // Pairs that moved in the world against their viewport's camera motion are dropped.
  size_t slid = 0;
  for (size_t j = 0; j < nb; ++j) {
    if (W.partner[j] < 0) continue;
    const SceneInstance& bj = B.instances[j];
    const int32_t c = W.camera[bj.viewport];
    if (c < 0) continue;
    float predicted[12];
    // Predicts where the instance would have stood in A's view had it not moved in the world. The
    // distance to its partner's real place is then its own movement.
    compose_3x4(bj.matrix, W.delta[c].m, predicted);
    const float d = std::sqrt(dist2(translation(A.instances[W.partner[j]]), predicted + 9));
    if (env.print_far && d > 1.0f)
      std::fprintf(stderr, "smooth slide: key %llx %.1f in the world%s, vp %u at %.0f %.0f %.0f, %u+%u vertices\n",
                   (unsigned long long)bj.key, double(d), d > env.slide ? " (unpaired)" : "", bj.viewport,
                   double(bj.matrix[9]), double(bj.matrix[10]), double(bj.matrix[11]), bj.opaque_count, bj.see_count);
    if (d > env.slide) {
      W.partner[j] = -1;
      // The flag is cleared with the pair, because the instance may now be carried by the camera
      // motion, which supplies a whole pose and not just a place.
      W.place_only[j] = 0;
      ++slid;
    }
  }
  if (env.print && slid) std::fprintf(stderr, "smooth: %zu pairs moved too far in the world (unpaired)\n", slid);

  if (env.print_vp >= 0) {
    for (size_t j = 0; j < nb; ++j) {
      const SceneInstance& bj = B.instances[j];
      if (int64_t(bj.viewport) != env.print_vp) continue;
      std::fprintf(stderr, "smooth vp %d: key %llx at %.2f %.2f %.2f %s%s, vp back %s\n", env.print_vp,
                   (unsigned long long)bj.key, double(bj.matrix[9]), double(bj.matrix[10]), double(bj.matrix[11]),
                   W.partner[j] >= 0 ? "matched" : "unmatched", W.place_only[j] ? " (turned: place only)" : "",
                   bj.viewport < nv && W.camera[bj.viewport] >= 0 ? "yes" : "no");
    }
  }

  // When O is B, its vertices are moved in place. In both cases the instance matrices in O stay
  // B's; only the vertices get the blended pose.
  if (&O != &B) {
    O.viewports = B.viewports;
    O.instances = B.instances;
    O.opaque = B.opaque;
    O.see_through = B.see_through;
    O.point_lights = B.point_lights;
    O.models_walked = B.models_walked;
    O.polygons = B.polygons;
    O.nodes_walked = B.nodes_walked;
    O.sky_column = B.sky_column;
    O.mirrored = B.mirrored;
  }

  size_t placed = 0;
  for (size_t j = 0; j < nb; ++j) {
    const SceneInstance& bj = B.instances[j];
    const uint32_t v = bj.viewport;
    // If more than half of a viewport's pairs were rejected, all of it stays as in B: of 10 pairs,
    // 6 rejected stop it and 5 do not. This avoids smoothing across a cut in the view.
    if (v >= nv || 2 * W.rejected[v] > W.matched[v]) continue;
    float P[12];
    if (W.partner[j] >= 0) {
      // P is the pose at t = 0, either the partner's real one or, in the next branch, the one the
      // camera motion implies.
      std::memcpy(P, A.instances[W.partner[j]].matrix, sizeof P);
    } else if (W.camera[v] >= 0 && !env.no_place) {
      compose_3x4(bj.matrix, W.delta[W.camera[v]].m, P);
      ++placed;
    } else {
      // With neither a partner nor a camera motion, the vertices stay at B's pose.
      continue;
    }
    float M[12];
    // At t = 0.25 a coordinate going from 100 to 104 becomes 101. The 3x3 part is blended number
    // by number, which distorts large turns, so pairs marked place_only take B's 3x3 part
    // unchanged.
    for (int i = 0; i < 12; ++i) M[i] = P[i] + (bj.matrix[i] - P[i]) * t;
    if (W.place_only[j])
      for (int i = 0; i < 9; ++i) M[i] = bj.matrix[i];
    float inv[12], D[12];
    if (!invert_3x4(bj.matrix, inv)) continue;
    // The vertices already contain B's pose, so D first undoes it and then applies M. If B's
    // matrix has no inverse, they are left alone.
    compose_3x4(inv, M, D);
    apply_to_vertices(O.opaque, bj.opaque_first, bj.opaque_count, D);
    apply_to_vertices(O.see_through, bj.see_first, bj.see_count, D);
  }
  if (env.print)
    std::fprintf(stderr, "smooth: %zu new or jumped placed by their viewport's camera motion; %.3f ms in all\n",
                 placed, ms_since(t0));
  return true;
}

}  // namespace m3
