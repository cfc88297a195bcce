// The light bake's ray casting: a bounding-box tree over the still triangles, probes across
// the track at every camera sample with their smoothing, and the per-vertex sun and sky bytes.
// Every figure is single-precision float in a fixed order of operations (the file is built
// without contraction), and each worker writes only its own outputs, so the result is the same
// whatever the number of workers and however they are scheduled.
#include "scenery/bake.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "plat/env.h"
#include "scenery/core/dome_pack.h"
#include "scene/pack_walks.h"

namespace m3::bake {

namespace {

constexpr double kTwoPi = 6.283185307179586;
// Radians, about 137.5 degrees. Turning by this much from ray to ray spreads the directions evenly
// around the circle for any ray count.
constexpr float kGolden = 2.3999631f;
// The factor 0.015625 in bake_sample and run is 1/64 and has to change together with this count.
constexpr int kProbeSkyRays = 64;
// Sideways distances of the five probes from the camera sample. The 0 entry is the centre probe,
// which skips the wall and ground tests; the strides of 25 and 5 floats used elsewhere assume five
// entries.
constexpr float kProbeOffsets[5] = {-12.0f, -6.0f, 0.0f, 6.0f, 12.0f};

inline float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void cross3(const float* a, const float* b, float* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// Orders centroid coordinates with NaN after every number (all NaNs equal), so the selection
// always has a strict weak ordering, even over a damaged pack's geometry.
inline bool coord_less(float a, float b) {
  const bool na = std::isnan(a), nb = std::isnan(b);
  // With one NaN, (3, NaN) is true and (NaN, 3) is false; two NaNs are false both ways and so
  // count as equal.
  if (na || nb) return !na && nb;
  return a < b;
}

// Builds the subtree over order[a, b) and returns its node index. Nodes are laid out depth first,
// so a left child sits right after its parent and only the right child's index is stored;
// Tree::raycast relies on this. The range is rearranged in place, and leaves refer to positions in
// order, which become triangle positions once Tree::build copies the triangles in that sequence.
uint32_t build_node(Tree& t, const std::vector<float>& src, const std::vector<float>& centroids,
                    std::vector<uint32_t>& order, uint32_t a, uint32_t b) {
  const uint32_t index = uint32_t(t.nodes.size());
  // The slot is taken before the children are built, which puts the left child at index + 1. The
  // node is filled in a local copy because the recursion can reallocate the vector.
  t.nodes.emplace_back();
  Tree::Node node;
  float cmin[3] = {1e30f, 1e30f, 1e30f}, cmax[3] = {-1e30f, -1e30f, -1e30f};
  for (uint32_t i = a; i < b; ++i) {
    const float* tri = &src[9 * size_t(order[i])];
    for (int v = 0; v < 3; ++v)
      for (int k = 0; k < 3; ++k) {
        const float x = tri[3 * v + k];
        // A NaN coordinate fails both comparisons and leaves the box as it is.
        if (x < node.min[k]) node.min[k] = x;
        if (x > node.max[k]) node.max[k] = x;
      }
    const float* c = &centroids[3 * size_t(order[i])];
    for (int k = 0; k < 3; ++k) {
      if (c[k] < cmin[k]) cmin[k] = c[k];
      if (c[k] > cmax[k]) cmax[k] = c[k];
    }
  }
  if (b - a <= 4) {
    // nth_element leaves the order inside each part unspecified. Sorting by source index fixes it,
    // and with it which of two equally distant triangles in a leaf is hit.
    std::sort(order.begin() + a, order.begin() + b);
    node.first = a;
    node.count = b - a;
    t.nodes[index] = node;
    return index;
  }
  const float ex = cmax[0] - cmin[0], ey = cmax[1] - cmin[1], ez = cmax[2] - cmin[2];
  // Splits along the axis where the centroids spread widest; on a tie the earlier axis wins.
  int axis = 0;
  if (ey > ex) axis = 1;
  if (ez > std::max(ex, ey)) axis = 2;
  // Halving by count, not by position, bounds the depth even when all centroids coincide: 9
  // triangles become 4 and 5.
  const uint32_t mid = (a + b) / 2;
  std::nth_element(order.begin() + a, order.begin() + mid, order.begin() + b, [&](uint32_t x, uint32_t y) {
    const float cx = centroids[3 * size_t(x) + axis], cy = centroids[3 * size_t(y) + axis];
    if (coord_less(cx, cy)) return true;
    if (coord_less(cy, cx)) return false;
    // Equal centroids are told apart by index, so the members of each half do not depend on the
    // library's selection algorithm.
    return x < y;
  });
  t.nodes[index] = node;
  build_node(t, src, centroids, order, a, mid);
  // The right child's index is known only once the whole left subtree has been appended. It is
  // then stored through the vector again, as the recursion may have moved the nodes.
  const uint32_t right = build_node(t, src, centroids, order, mid, b);
  t.nodes[index].right = right;
  return index;
}

// T and B around the unit vector d.
void frame(const float* d, float* t, float* b) {
  const float ax[3] = {1.0f, 0.0f, 0.0f}, ay[3] = {0.0f, 1.0f, 0.0f};
  float c[3];
  // The x axis serves as helper unless d lies within about 26 degrees of it, then the y axis does,
  // so the cross product never gets close to zero length.
  cross3(d, std::fabs(d[0]) < 0.9f ? ax : ay, c);
  const float len = std::sqrt(dot3(c, c));
  t[0] = c[0] / len;
  t[1] = c[1] / len;
  t[2] = c[2] / len;
  cross3(d, t, b);
}

// One sun-cone ray around s with frame (t, b): s + rho (cos phi t + sin phi b), not normalised.
void cone_ray(const float* s, const float* t, const float* b, float cos_phi, float sin_phi, float rho, float* out) {
  for (int k = 0; k < 3; ++k) out[k] = s[k] + rho * (cos_phi * t[k] + sin_phi * b[k]);
}

// Angles of a sun cone's rays, with room for 8; make_cone must not be asked for more.
struct Cone {
  float cos_phi[8], sin_phi[8], rho[8];
  int count = 0;
};

// Ray 0 is the axis itself, the others lie about 2 degrees off it. The step is a full turn divided
// by count - 1: 2 pi / 7 for 8 rays, 2 pi / 3 for 4.
Cone make_cone(int count, float step) {
  Cone c;
  c.count = count;
  for (int j = 0; j < count; ++j) {
    const double phi = wrap_angle(float(j) * step);
    c.cos_phi[j] = series_cos(phi);
    c.sin_phi[j] = series_sin(phi);
    c.rho[j] = j == 0 ? 0.0f : 0.035f;
  }
  return c;
}

// Halves go away from zero whatever the rounding mode: 127.5 gives 128.
long round_half_away(double x) { return std::lround(x); }

// State shared by the workers of both stages. run fills in the fields a stage needs before
// starting its threads; during the stage the threads only read them, apart from raw and the light
// bytes, where each thread writes just the samples or records it has claimed.
struct Stage {
  const Source& src;
  const Tree& tree;
  bool through;
  // Sign of the upward direction along y, since the world's y axis may point down; run sets it.
  float up = 1.0f;
  size_t b = 0;
  bool light_ok = false;
  float sky[kProbeSkyRays][3];
  Cone probe_cone;
  // 25 floats per sample: five probes of x, y, z, sun, sky. A value of -1 in sun and sky marks a
  // probe that is not used.
  std::vector<float> raw;
  // Vertex stage.
  std::vector<float> records;
  // 8 bytes per record: a sun byte and a sky byte for each of up to four vertices.
  std::vector<uint8_t>* light = nullptr;
  std::vector<float> vsky;  // 3 floats per local ray
  int vsky_count = 0;
  bool sun_valid = false;
  float sun[3] = {0, 0, 0};
  float sun_rays[4][3];

  Stage(const Source& s, const Tree& t, bool through_unlit) : src(s), tree(t), through(through_unlit) {}

  bool open(const float* o, const float* d, float reach) const {
    const int64_t hit = tree.raycast(o, d, reach);
    // The nearest hit alone decides: with through set, an unlit triangle there lets the sky in.
    return hit < 0 || (through && tree.unlit[size_t(hit)]);
  }

  // Places and lights the five probes of sample s and returns the number of rays cast. It first
  // finds the track's direction and the ground below the sample, then tries each sideways offset,
  // dropping those behind a wall or without fitting ground, and finally counts open sky and sun
  // rays at the places that remain.
  uint64_t bake_sample(size_t s) {
    uint64_t rays = 0;
    const std::vector<float>& pos = *src.samples;
    const float* P = &pos[3 * s];
    // The first and last samples stand in for their missing neighbour. A lone sample, or
    // neighbours at the same place, gives no direction, and then only the centre probe is used.
    const float* prev = s > 0 ? &pos[3 * (s - 1)] : P;
    const float* next = s + 1 < b ? &pos[3 * (s + 1)] : P;
    const float dx = next[0] - prev[0], dz = next[2] - prev[2];
    const float len = std::sqrt(dz * dz + dx * dx);
    const bool has_dir = len > 1e-4f;
    float side[3] = {0.0f, 0.0f, 0.0f};
    if (has_dir) {
      // The direction of travel turned by a quarter in the ground plane: travel along +z gives a
      // side of (-1, 0, 0).
      side[0] = -dz / len;
      side[2] = dx / len;
    }
    const float down[3] = {0.0f, -up, 0.0f};
    float reach = 30.0f;
    float h = P[1];
    ++rays;
    // raycast has put the hit distance in reach, so h ends up 1 unit above the ground: from y 10
    // with ground at 4 and up = 1, reach is 6 and h is 5. Without ground within 30 units the
    // sample's own height stays.
    if (tree.raycast(P, down, reach) >= 0) h = P[1] - (reach - 1.0f) * up;
    const float W[3] = {P[0], h, P[2]};
    float S[3], T[3], B[3];
    bool sun_ok = false;
    if (light_ok) {
      const float* L = &(*src.sample_light)[11 * s];
      const float l = std::sqrt(L[0] * L[0] + L[1] * L[1] + L[2] * L[2]);
      if (l > 0.0f) {
        S[0] = L[0] / l;
        S[1] = L[1] / l;
        S[2] = L[2] / l;
        frame(S, T, B);
        sun_ok = true;
      }
    }
    for (int m = 0; m < 5; ++m) {
      const float a = kProbeOffsets[m];
      float Q[3] = {P[0] + a * side[0], h, P[2] + a * side[2]};
      float* rec = &raw[25 * s + 5 * size_t(m)];
      rec[0] = Q[0];
      rec[1] = Q[1];
      rec[2] = Q[2];
      // Marked unused first, so that each continue below leaves the probe that way.
      rec[3] = rec[4] = -1.0f;
      if (a != 0.0f) {
        if (!has_dir) continue;
        const float aa = std::fabs(a);
        const float dir[3] = {(Q[0] - W[0]) / aa, (Q[1] - W[1]) / aa, (Q[2] - W[2]) / aa};
        // The ray is limited to the probe's distance, so a hit means something stands between the
        // centre and the probe.
        float r = aa;
        ++rays;
        if (tree.raycast(W, dir, r) >= 0) continue;
        const float top[3] = {Q[0], h + 3.0f * up, Q[2]};
        r = 30.0f;
        ++rays;
        if (tree.raycast(top, down, r) < 0) continue;
        // Again 1 unit above the ground, measured from 3 above h. On flat ground the ray runs 4
        // units and h2 equals h; a step of more than 4 units rejects the probe.
        const float h2 = h + 3.0f * up - (r - 1.0f) * up;
        if (std::fabs(h2 - h) > 4.0f) continue;
        Q[1] = h2;
        rec[1] = h2;
      }
      int open_count = 0;
      for (int i = 0; i < kProbeSkyRays; ++i) open_count += open(Q, sky[i], 600.0f);
      rays += kProbeSkyRays;
      float sun_value = 1.0f;
      if (sun_ok) {
        int misses = 0;
        for (int j = 0; j < probe_cone.count; ++j) {
          float d[3];
          cone_ray(S, T, B, probe_cone.cos_phi[j], probe_cone.sin_phi[j], probe_cone.rho[j], d);
          float r = 500.0f;
          // Sun rays ask the tree directly, so unlit triangles block them whatever through says.
          misses += tree.raycast(Q, d, r) < 0;
        }
        rays += uint64_t(probe_cone.count);
        // One eighth per ray, matching the 8 rays of probe_cone: 6 misses give 0.75. Without a
        // usable light direction the value stays 1.
        sun_value = float(misses) * 0.125f;
      }
      rec[3] = sun_value;
      rec[4] = float(open_count) * 0.015625f;
    }
    return rays;
  }

  // Lights the vertices of one record: 16 floats, with four corners, a normal at 12 and the vertex
  // count at 15. A zero normal or a count below 1 (or NaN) casts nothing and leaves the bytes at
  // the 255 that run filled in.
  uint64_t bake_record(size_t r) {
    const float* rec = &records[16 * r];
    const float* n = rec + 12;
    const float count = rec[15];
    if ((n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f) || !(count >= 1.0f)) return 0;
    // Compared before converting, because converting a float too large for int is undefined.
    const int vertices = count >= 4.0f ? 4 : int(count);
    float T[3], B[3];
    frame(n, T, B);
    const bool sun_side = sun_valid && dot3(n, sun) > 0.0f;
    uint64_t rays = 0;
    uint8_t* out = &(*light)[8 * r];
    for (int v = 0; v < vertices; ++v) {
      const float* p = rec + 3 * v;
      // Starts slightly off the surface along the normal, so the rays do not hit the polygon they
      // leave from.
      const float O[3] = {p[0] + 0.05f * n[0], p[1] + 0.05f * n[1], p[2] + 0.05f * n[2]};
      int open_count = 0;
      for (int k = 0; k < vsky_count; ++k) {
        const float* l = &vsky[3 * size_t(k)];
        float d[3];
        // The local z component goes along the normal, which turns the dome of vsky to face away
        // from the polygon.
        for (int c = 0; c < 3; ++c) d[c] = l[0] * T[c] + l[1] * B[c] + l[2] * n[c];
        open_count += open(O, d, 300.0f);
      }
      rays += uint64_t(vsky_count);
      uint8_t sun_byte = 255;
      // A polygon turned away from the sun costs no sun rays and keeps 255.
      if (sun_side) {
        int misses = 0;
        for (int j = 0; j < 4; ++j) {
          float reach = 500.0f;
          misses += tree.raycast(O, sun_rays[j], reach) < 0;
        }
        rays += 4;
        sun_byte = uint8_t(round_half_away(float(misses) * 255.0 * 0.25));
      }
      out[2 * v] = sun_byte;
      out[2 * v + 1] = uint8_t(round_half_away(float(open_count) * 255.0 / float(vsky_count)));
    }
    return rays;
  }
};

// Each thread runs its own copy of body, but the lambdas passed in capture by reference and so
// share their counters. Joining all threads before returning keeps those captured locals alive and
// makes the results visible to the caller.
template <typename Body>
void run_workers(unsigned count, Body body) {
  std::vector<std::thread> threads;
  threads.reserve(count);
  for (unsigned i = 0; i < count; ++i) threads.emplace_back(body);
  for (auto& t : threads) t.join();
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

// Intersects ray and triangle by the Moller-Trumbore method, from either side. t is in multiples
// of d's length and can be negative, so the caller checks its range; it is set only on true.
bool hit_triangle(const float* tri, const float* o, const float* d, float& t) {
  const float* K = tri;
  const float* L = tri + 3;
  const float* M = tri + 6;
  const float e1[3] = {L[0] - K[0], L[1] - K[1], L[2] - K[2]};
  const float e2[3] = {M[0] - K[0], M[1] - K[1], M[2] - K[2]};
  float p[3];
  cross3(d, e2, p);
  const float det = dot3(e1, p);
  // The ray runs parallel to the plane, or the triangle has no area.
  if (std::fabs(det) < 1e-12f) return false;
  const float inv = 1.0f / det;
  const float s[3] = {o[0] - K[0], o[1] - K[1], o[2] - K[2]};
  const float u = dot3(s, p) * inv;
  if (u < 0.0f || u > 1.0f) return false;
  float q[3];
  cross3(s, e1, q);
  const float v = dot3(d, q) * inv;
  if (v < 0.0f || u + v > 1.0f) return false;
  t = dot3(e2, q) * inv;
  return true;
}

void Tree::build(const std::vector<float>& source, const std::vector<uint8_t>& marks) {
  triangles.clear();
  unlit.clear();
  nodes.clear();
  // Uses only triangles that have both nine floats and a mark.
  const size_t n = std::min(marks.size(), source.size() / 9);
  if (n == 0) return;  // no nodes: every ray misses
  std::vector<float> centroids(3 * n);
  for (size_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k)
      centroids[3 * i + k] = (source[9 * i + k] + source[9 * i + 3 + k] + source[9 * i + 6 + k]) / 3.0f;
  std::vector<uint32_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = uint32_t(i);
  nodes.reserve(n / 2 + 1);
  build_node(*this, source, centroids, order, 0, uint32_t(n));
  triangles.resize(9 * n);
  unlit.resize(n);
  // Stored in tree order, so a leaf's triangles are contiguous. An index returned by raycast
  // therefore refers to this tree's triangles and unlit, not to the source lists.
  for (size_t i = 0; i < n; ++i) {
    std::copy_n(&source[9 * size_t(order[i])], 9, &triangles[9 * i]);
    unlit[i] = marks[order[i]];
  }
}

// Finds the nearest triangle and returns its index, or -1. On entry reach is the farthest distance
// to look, in multiples of d's length; on a hit it becomes the hit distance, on a miss it is
// unchanged. Callers that need the distance read it back, the others pass a throwaway copy.
int64_t Tree::raycast(const float* o, const float* d, float& reach) const {
  if (nodes.empty()) return -1;
  float inv[3];
  // A large finite value replaces the infinity of a zero component, because 0 times infinity would
  // be NaN for an origin lying on a box face.
  for (int k = 0; k < 3; ++k) inv[k] = std::fabs(d[k]) > 1e-12f ? 1.0f / d[k] : (d[k] < 0.0f ? -1e12f : 1e12f);
  uint32_t stack[64];
  int top = 0;
  stack[top++] = 0;
  int64_t result = -1;
  while (top > 0) {
    const uint32_t index = stack[--top];
    const Node& n = nodes[index];
    // Starting at 0 and at the current reach rejects boxes behind the origin and those beyond the
    // nearest hit so far.
    float enter = 0.0f, exit = reach;
    bool skip = false;
    for (int k = 0; k < 3; ++k) {
      const float t1 = (n.min[k] - o[k]) * inv[k], t2 = (n.max[k] - o[k]) * inv[k];
      const float near = t1 < t2 ? t1 : t2, far = t1 < t2 ? t2 : t1;
      if (near > enter) enter = near;
      if (far < exit) exit = far;
      if (enter > exit) {
        skip = true;
        break;
      }
    }
    if (skip) continue;
    if (n.count > 0) {
      for (uint32_t i = n.first; i < n.first + n.count; ++i) {
        float t;
        // The small minimum ignores a surface the ray starts on. The strict comparison keeps the
        // first of equally distant hits.
        if (hit_triangle(&triangles[9 * size_t(i)], o, d, t) && t > 0.001f && t < reach) {
          reach = t;
          result = int64_t(i);
        }
      }
    } else if (top < 62) {
      // The left child is pushed last and visited first. This fixed order is part of what makes
      // ties come out the same each time.
      stack[top++] = n.right;
      stack[top++] = index + 1;
    }
  }
  return result;
}

// Brings the angle into -pi to pi: 5.0 becomes about -1.28. The series below need a small argument
// for their fixed number of terms.
double wrap_angle(float theta) {
  const double t = theta;
  return t - kTwoPi * std::floor(t / kTwoPi + 0.5);
}

// Taylor series in plain arithmetic, independent of the library's cos. Each term follows from the
// one before: -x2 / 2, then x2 * x2 / 24. Within pi the last term is below 1e-17, far under float
// precision.
float series_cos(double x) {
  const double x2 = x * x;
  double term = 1.0, sum = 1.0;
  for (int n = 1; n <= 15; ++n) {
    term *= -x2 / (double(2 * n - 1) * double(2 * n));
    sum += term;
  }
  return float(sum);
}

float series_sin(double x) {
  const double x2 = x * x;
  double term = x, sum = x;
  for (int n = 1; n <= 14; ++n) {
    term *= -x2 / (double(2 * n) * double(2 * n + 1));
    sum += term;
  }
  return float(sum);
}

// hardware_concurrency may return 0 when the count is unknown.
unsigned default_workers() {
  const unsigned n = std::thread::hardware_concurrency();
  return n < 1 ? 1 : (n > 32 ? 32 : n);
}

// Read once and kept. The lower limit of 1 also protects the division by the ray count in
// bake_record.
int vertex_sky_rays() {
  static const int count = [] {
    const int64_t v = plat::env_int("M3_BAKE_SKY", 16);
    return v < 1 ? 1 : (v > 4096 ? 4096 : int(v));
  }();
  return count;
}

// Runs the whole bake: builds the tree, settles the up direction, prepares the ray sets, casts and
// smooths the probes, then lights the vertices if both light outputs are given. The order matters,
// since the workers read what the earlier steps put in the Stage. Returns the total seconds.
double run(const Source& src, std::vector<float>& probes, bool sky_through_unlit, std::vector<uint8_t>* light_records,
           std::vector<uint32_t>* light_starts, unsigned workers, Figures* figures) {
  // Moved back by the time already spent collecting triangles, so the totals include it.
  const auto t0 = std::chrono::steady_clock::now() -
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(src.collect_seconds));
  if (workers == 0) workers = default_workers();
  if (workers > 32) workers = 32;
  if (light_records) light_records->clear();
  if (light_starts) light_starts->clear();

  Tree tree;
  tree.build(src.triangles, src.unlit);

  Stage st(src, tree, sky_through_unlit);
  static const std::vector<float> none;
  const std::vector<float>& samples = src.samples ? *src.samples : none;
  const std::vector<float>& sample_light = src.sample_light ? *src.sample_light : none;
  st.b = samples.size() / 3;
  // The light is used only when there are exactly 11 floats for each sample; the first three are
  // the sun direction.
  st.light_ok = st.b >= 1 && sample_light.size() == 11 * st.b;
  if (st.light_ok) {
    double sum = 0.0;
    for (size_t s = 0; s < st.b; ++s) sum += double(sample_light[11 * s + 1]);
    // Sun directions that point to negative y on the whole mean that y runs downwards.
    if (sum < 0.0) st.up = -1.0f;
  }
  if (const char* v = std::getenv("M3_BAKE_UP")) {
    char* end = nullptr;
    const double u = std::strtod(v, &end);
    // Text that does not start with a number leaves the derived direction in place.
    if (end != v) st.up = float(u);
  }
  for (int i = 0; i < kProbeSkyRays; ++i) {
    // Rays are spread evenly over a unit disc (radius 0.088 for the first, 0.996 for the last) and
    // lifted onto the dome. That favours directions near the zenith by their cosine, so a plain
    // count of open rays is already a weighted average.
    const float r = std::sqrt((float(i) + 0.5f) * 0.015625f);
    const double theta = wrap_angle(float(i) * kGolden);
    const float rest = 1.0f - r * r;
    st.sky[i][0] = r * series_cos(theta);
    st.sky[i][1] = rest <= 0.0f ? 0.0f : st.up * std::sqrt(rest);
    st.sky[i][2] = r * series_sin(theta);
  }
  st.probe_cone = make_cone(8, 0.8975979f);

  // Probes.
  const size_t b = st.b;
  st.raw.assign(25 * b, 0.0f);
  std::atomic<uint64_t> next_sample{0}, probe_rays{0};
  if (b > 0)
    run_workers(workers, [&] {
      uint64_t rays = 0;
      for (;;) {
        // Each fetch_add hands a sample to exactly one worker, so no two write the same part of
        // raw.
        const uint64_t s = next_sample.fetch_add(1);
        if (s >= b) break;
        rays += st.bake_sample(size_t(s));
      }
      probe_rays.fetch_add(rays);
    });
  // Smoothing reads raw and writes probes, so averages already written do not feed into later
  // ones. Unused probes keep their -1.
  probes = st.raw;
  for (size_t s = 0; s < b; ++s)
    for (int m = 0; m < 5; ++m) {
      const float* me = &st.raw[25 * s + 5 * size_t(m)];
      if (me[4] < 0.0f) continue;
      float sun = 0.0f, sky = 0.0f;
      int count = 0;
      // Up to four samples either way, cut off at the ends: sample 2 of 100 averages 0 to 6.
      const size_t from = s >= 4 ? s - 4 : 0, to = std::min(s + 4, b - 1);
      for (size_t o = from; o <= to; ++o) {
        const float* q = &st.raw[25 * o + 5 * size_t(m)];
        if (q[4] < 0.0f) continue;
        const float dx = q[0] - me[0], dy = q[1] - me[1], dz = q[2] - me[2];
        // Leaves out neighbours more than 10 units away. The probe itself passes, so count is at
        // least 1.
        if (dx * dx + dy * dy + dz * dz > 100.0f) continue;
        sun += q[3];
        sky += q[4];
        count += 1;
      }
      probes[25 * s + 5 * size_t(m) + 3] = sun / float(count);
      probes[25 * s + 5 * size_t(m) + 4] = sky / float(count);
    }
  const double probe_seconds = seconds_since(t0);

  // Vertex light.
  const bool print = std::getenv("M3_PRINT_BAKE") != nullptr;
  double vertex_seconds = 0.0;
  uint64_t vertex_rays = 0;
  size_t total = 0;
  if (light_records && light_starts) {
    std::vector<uint32_t>& starts = *light_starts;
    starts.assign(src.items + 1, 0);
    std::vector<float> item;
    for (size_t k = 0; k < src.items; ++k) {
      // Item k owns the records from starts[k] up to starts[k + 1]. Items with 3, 0 and 2 records
      // give 0, 3, 3, 5.
      starts[k] = uint32_t(st.records.size() / 16);
      item.clear();
      if (src.item_records && src.item_records(k, item))
        st.records.insert(st.records.end(), item.begin(), item.begin() + (item.size() / 16) * 16);
    }
    total = st.records.size() / 16;
    starts[src.items] = uint32_t(total);
    // Full light is the default for whatever bake_record passes over, including the unused
    // vertices of a triangle.
    light_records->assign(8 * total, 255);
    st.light = light_records;

    if (st.light_ok) {
      // All scenery shares one sun, the normalised sum over the samples, whereas each probe uses
      // its own sample's direction. If the sum is zero, the sun bytes stay 255.
      float sum[3] = {0.0f, 0.0f, 0.0f};
      for (size_t s = 0; s < b; ++s)
        for (int k = 0; k < 3; ++k) sum[k] += sample_light[11 * s + size_t(k)];
      const float l = std::sqrt(dot3(sum, sum));
      if (l > 0.0f) {
        st.sun_valid = true;
        for (int k = 0; k < 3; ++k) st.sun[k] = sum[k] / l;
      }
    }
    if (st.sun_valid) {
      float T[3], B[3];
      frame(st.sun, T, B);
      const Cone c = make_cone(4, 2.0943952f);
      for (int j = 0; j < 4; ++j) cone_ray(st.sun, T, B, c.cos_phi[j], c.sin_phi[j], c.rho[j], st.sun_rays[j]);
    }
    st.vsky_count = vertex_sky_rays();
    st.vsky.resize(3 * size_t(st.vsky_count));
    for (int k = 0; k < st.vsky_count; ++k) {
      const float r = std::sqrt((float(k) + 0.5f) / float(st.vsky_count));
      const double theta = wrap_angle(float(k) * kGolden);
      const float rest = 1.0f - r * r;
      st.vsky[3 * size_t(k)] = r * series_cos(theta);
      st.vsky[3 * size_t(k) + 1] = r * series_sin(theta);
      st.vsky[3 * size_t(k) + 2] = rest <= 0.0f ? 0.0f : std::sqrt(rest);
    }

    const auto v0 = std::chrono::steady_clock::now();
    std::atomic<uint64_t> next_record{0}, rays_total{0};
    if (total > 0)
      run_workers(workers, [&] {
        uint64_t rays = 0;
        for (;;) {
          // Claims 256 records at a time to keep the threads off the shared counter; the last
          // batch is cut to the total.
          const uint64_t first = next_record.fetch_add(256);
          if (first >= total) break;
          const uint64_t end = std::min<uint64_t>(first + 256, total);
          for (uint64_t r = first; r < end; ++r) rays += st.bake_record(size_t(r));
        }
        rays_total.fetch_add(rays);
      });
    vertex_seconds = seconds_since(v0);
    vertex_rays = rays_total.load();

    if (print) {
      int sky_bins[11] = {}, sun_bins[11] = {};
      for (size_t r = 0; r < total; ++r) {
        const float count = st.records[16 * r + 15];
        if (!(count >= 1.0f)) continue;
        const int vertices = count >= 4.0f ? 4 : int(count);
        for (int v = 0; v < vertices; ++v) {
          // The last bin holds only the full value: 255 goes to 10, 254 to 9.
          sun_bins[(*light_records)[8 * r + 2 * size_t(v)] * 10 / 255] += 1;
          sky_bins[(*light_records)[8 * r + 2 * size_t(v) + 1] * 10 / 255] += 1;
        }
      }
      const double mrays = double(vertex_rays) / 1e6;
      std::fprintf(stderr,
                   "bake: scenery %zu instances, %zu polygons, %.1f M rays in %.1f s (%.2f M/s), sun (%.2f %.2f %.2f)\n"
                   "bake: vertex sky tenths",
                   src.items, total, mrays, vertex_seconds, mrays / std::max(vertex_seconds, 1e-6),
                   double(st.sun[0]), double(st.sun[1]), double(st.sun[2]));
      for (int i = 0; i < 11; ++i) std::fprintf(stderr, " %d", sky_bins[i]);
      std::fprintf(stderr, "; sun tenths");
      for (int i = 0; i < 11; ++i) std::fprintf(stderr, " %d", sun_bins[i]);
      std::fprintf(stderr, "\n");
    }
  }
  const double total_seconds = seconds_since(t0);
  if (print) {
    std::fprintf(stderr, "bake: probes %.1f s, scenery %.1f s\n", probe_seconds, total_seconds - probe_seconds);
    int sky_bins[11] = {}, sun_bins[11] = {};
    int unused = 0;
    for (size_t p = 0; p < 5 * b; ++p) {
      const float sun = probes[5 * p + 3], sky = probes[5 * p + 4];
      if (sky < 0.0f) {
        unused += 1;
        continue;
      }
      sky_bins[std::clamp(int(sky * 10.0f), 0, 10)] += 1;
      sun_bins[std::clamp(int(sun * 10.0f), 0, 10)] += 1;
    }
    std::fprintf(stderr, "\nbake: %zu triangles, %zu samples x %d probes (%d not used), up %+.0f, %u threads, %.1f s\n"
                 "bake: sky tenths", tree.unlit.size(), b, 5, unused, double(st.up), workers, total_seconds);
    for (int i = 0; i < 11; ++i) std::fprintf(stderr, " %d", sky_bins[i]);
    std::fprintf(stderr, "; sun tenths");
    for (int i = 0; i < 11; ++i) std::fprintf(stderr, " %d", sun_bins[i]);
    std::fprintf(stderr, "\n");
  }
  if (figures) {
    figures->probe_seconds = probe_seconds;
    figures->vertex_seconds = vertex_seconds;
    figures->total_seconds = total_seconds;
    figures->probe_rays = probe_rays.load();
    figures->vertex_rays = vertex_rays;
    figures->workers = workers;
  }
  return total_seconds;
}

}  // namespace m3::bake

namespace m3 {

namespace {
// The course's backdrop and sea: never baked, never shadowing.
bool backdrop_or_sea(uint32_t node) {
  return (node >= 0x41620 && node <= 0x4181F) || (node >= 0x4C100 && node <= 0x4C6CF);
}
}  // namespace

namespace bake {

// The source points into the pack and its callback holds a reference to it, so the pack must
// outlive the source and stay unchanged during the bake.
Source pack_source(const DomePack& pack) {
  Source src;
  collect_bake_triangles(pack, src.triangles, src.unlit);
  src.samples = &pack.samples;
  src.sample_light = &pack.sample_light;
  src.items = pack.nodes.size();
  src.item_records = [&pack](size_t k, std::vector<float>& records) {
    // Nodes past the end of animated count as still. A skipped node keeps its item number and
    // simply gets no records, so the starts stay in step with pack.nodes.
    if (k < pack.animated.size() && pack.animated[k]) return false;
    if (backdrop_or_sea(pack.nodes[k])) return false;
    walk_pack_object(pack, k, records);
    return true;
  };
  return src;
}

}  // namespace bake

// Times the triangle collection itself and passes it on, as run starts only afterwards. The final
// 0 selects the default number of workers.
double bake_probes(const DomePack& pack, std::vector<float>& probes, bool sky_through_unlit,
                   std::vector<uint8_t>* light_records, std::vector<uint32_t>* light_starts) {
  const auto t0 = std::chrono::steady_clock::now();
  bake::Source src = bake::pack_source(pack);
  src.collect_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return bake::run(src, probes, sky_through_unlit, light_records, light_starts, 0);
}

}  // namespace m3
