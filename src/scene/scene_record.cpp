// The recording walk of a scenery-pack maker: which nodes the running source game draws
// where, the camera they imply and the light of its main viewport.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "plat/env.h"
#include "scene/frame_record.h"
#include "real3d/real3d.h"
#include "scene/scene_math.h"
#include "scene/scene_walk.h"

namespace m3 {

namespace {

struct RecordEnv {
  bool print = false;         // M3_PRINT_REC_LIGHT
  bool keep_animated = false;  // M3_REC_KEEP_ANIMATED
};

// The variables are read on the first call and kept, so changing them while the program runs has
// no effect.
const RecordEnv& record_env() {
  static const RecordEnv env = [] {
    RecordEnv e;
    e.print = plat::env_set("M3_PRINT_REC_LIGHT");
    e.keep_animated = plat::env_set("M3_REC_KEEP_ANIMATED");
    return e;
  }();
  return env;
}

// Keeps the upper three rows of a column-major 4x4, column by column: 12 floats, with the
// translation at 9 to 11.
void append_3x4(std::vector<float>& out, const float* m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 3; ++r) out.push_back(m[c * 4 + r]);
}

// Puts back the row 0 0 0 1 that append_3x4 left out, so the 4x4 routines can work on a stored
// matrix.
void to_4x4(const float* m12, float* out) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 3; ++r) out[c * 4 + r] = m12[c * 3 + r];
    out[c * 4 + 3] = c == 3 ? 1.0f : 0.0f;
  }
}

bool same_matrix(const float* a, const float* b) {
  for (int i = 0; i < 12; ++i)
    if (std::fabs(a[i] - b[i]) > 0.001f) return false;
  return true;
}

// m (12 floats) becomes w x m.
void to_course(const float* w, float* m) {
  float a[16], out[16];
  to_4x4(m, a);
  mat4_mul(out, a, w);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 3; ++r) m[c * 3 + r] = out[c * 4 + r];
}

}  // namespace

// A node of the section ranges is a section only: listed again as an object entry it would
// come out of the pack twice at one pose (a see-through one blended twice). The object entries
// are the nodes outside the ranges, where the track ranges and the cars' parts lie too.
bool record_node(SceneWalk& w, uint32_t node) {
  // Returns true only for a node listed as an object. record_viewport_light reads one position
  // triple per object node, so each true needs exactly one record_position call, in the same
  // order.
  FrameRecord& r = *w.recorder;
  if (w.vp_priority > 2) return false;
  const float* parent = w.stack[w.top];
  bool in_section = false;
  for (const NodeRange& range : r.sections)
    if (range.contains(node)) {
      in_section = true;
      break;
    }
  if (in_section) {
    // Only the last light entry is compared, so a run of sections under one viewport shares an
    // entry, and a viewport met again after another one gets a second entry.
    if (r.lights.empty() || r.lights.back().node != w.vp_node) {
      FrameRecord::ViewportLight v;
      v.node = w.vp_node;
      const SceneViewport& c = w.record_copy;
      // The first three floats are the direction as the walk holds it. record_viewport_light
      // replaces them with the computed direction in the light it picks.
      const float light[11] = {w.sun_dir[0], w.sun_dir[1], w.sun_dir[2], w.sun, w.ambient, c.fog_r,
                               c.fog_g,      c.fog_b,      c.fog_d,      c.fog_s, c.fog_a};
      std::memcpy(v.light, light, sizeof light);
      std::memcpy(v.view_base, w.view_base, sizeof v.view_base);
      r.lights.push_back(v);
    }
    r.lights.back().sections += 1;
    r.section_nodes.push_back(node);
    append_3x4(r.section_matrices, parent);
    return false;
  }
  if (!r.record_moving) return false;
  r.object_nodes.push_back(node);
  append_3x4(r.object_matrices, parent);
  return true;
}

// Takes the translation from floats 12 to 14, since the stack holds 4x4 matrices and not the
// packed 12 floats.
void record_position(SceneWalk& w) {
  const float* m = w.stack[w.top];
  std::vector<float>& p = w.recorder->object_positions;
  p.push_back(m[12]);
  p.push_back(m[13]);
  p.push_back(m[14]);
}

void record_viewport_light(const Real3D& image, FrameRecord& r) {
  // Only the lists and flags of one frame are reset. The viewport tracks and frame_id must
  // survive, as the animation test compares successive frames.
  r.section_nodes.clear();
  r.section_matrices.clear();
  r.object_nodes.clear();
  r.object_matrices.clear();
  r.object_positions.clear();
  r.lights.clear();
  r.camera_found = false;
  r.light_found = false;

  {
    Scene scene;
    SceneBuilder builder;
    auto walk = std::make_unique<SceneWalk>();
    init_walk(*walk, scene, image, builder);
    walk->recorder = &r;
    for (uint32_t p = 0; p < 4; ++p) walk_viewports(*walk, p, 0x800000, 0);
  }
  const size_t count = r.section_nodes.size();
  // Without sections there is no camera: both flags stay false, frame_id does not advance and
  // recorded objects keep their untransformed matrices.
  if (count == 0) return;

  // The view transform: the matrix most of the first 64 section matrices share.
  const size_t first = count < 64 ? count : 64;
  size_t best = 0, best_votes = 0;
  // Each matrix counts how many it matches, itself included. If 50 of 64 agree, each of those
  // scores 50 and the first wins, because a tie does not replace it. The cap of 64 bounds this at
  // 4096 comparisons.
  for (size_t i = 0; i < first; ++i) {
    size_t votes = 0;
    for (size_t j = 0; j < first; ++j)
      if (same_matrix(&r.section_matrices[12 * i], &r.section_matrices[12 * j])) ++votes;
    if (votes > best_votes) {
      best_votes = votes;
      best = i;
    }
  }
  float k[16], inverse[16];
  to_4x4(&r.section_matrices[12 * best], k);
  if (!invert_affine(k, inverse)) return;
  camera_position(k, r.camera);
  r.camera_found = true;
  // Counts only frames whose camera was found, so a frame without one does not break a viewport's
  // run.
  r.frame_id += 1;

  const RecordEnv& env = record_env();
  if (env.print)
    std::fprintf(stderr, "rec light: camera %.1f %.1f %.1f", double(r.camera[0]), double(r.camera[1]),
                 double(r.camera[2]));
  const FrameRecord::ViewportLight* chosen = nullptr;
  float chosen_direction[3] = {};
  bool chosen_animated = false;
  for (const FrameRecord::ViewportLight& v : r.lights) {
    float view[16], view_inverse[16];
    mat4_mul(view, k, v.view_base);
    if (!invert_affine(view, view_inverse)) continue;
    float d[3];
    light_to_view(v.light, view_inverse, d);
    FrameRecord::ViewportTrack& t = r.viewports[v.node];
    // A step is added only if the viewport was also seen in the previous counted frame. After a
    // gap the direction is just refreshed, and a second entry of the same viewport in this frame
    // adds nothing.
    if (t.frame_id + 1 == r.frame_id) {
      t.count += 1;
      const double dx = d[0] - t.direction[0], dy = d[1] - t.direction[1], dz = d[2] - t.direction[2];
      t.total += std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    std::memcpy(t.direction, d, sizeof d);
    t.frame_id = r.frame_id;
    // Needs at least 8 steps with a mean above 0.05: 8 steps totalling 0.48 average 0.06 and count
    // as animated, while a total of 0.32 gives 0.04 and does not.
    const bool animated = t.count > 7 && t.total / double(t.count) > 0.05;
    if (env.print)
      std::fprintf(stderr, " | vp %06x %zu: %.3f %.3f %.3f a %.3f%s", v.node, size_t(v.sections), double(d[0]),
                   double(d[1]), double(d[2]), double(v.light[4]), animated ? " animated" : "");
    bool take = !chosen;
    // A steady light beats an animated one whatever their section counts. Between two of a kind,
    // or with keep_animated set, more sections win and a tie keeps the earlier entry.
    if (chosen) {
      if (!env.keep_animated && chosen_animated != animated)
        take = chosen_animated && !animated;
      else
        take = v.sections > chosen->sections;
    }
    if (take) {
      chosen = &v;
      std::memcpy(chosen_direction, d, sizeof d);
      chosen_animated = animated;
    }
  }
  if (env.print) std::fprintf(stderr, "\n");
  if (chosen) {
    // The order matters: the whole light is copied first, then its leading three floats are
    // overwritten by the direction.
    std::memcpy(r.light, chosen->light, sizeof r.light);
    std::memcpy(r.light, chosen_direction, sizeof chosen_direction);
    r.light_found = true;
  }

  // Done last because the vote and k need the matrices as recorded. The inverse view takes
  // sections, objects and positions out of camera space.
  for (size_t i = 0; i < count; ++i) to_course(inverse, &r.section_matrices[12 * i]);
  for (size_t i = 0; i < r.object_nodes.size(); ++i) {
    to_course(inverse, &r.object_matrices[12 * i]);
    float* p = &r.object_positions[3 * i];
    // All three rows read the old p, so the result is gathered in q before it is written back.
    float q[3];
    for (int row = 0; row < 3; ++row)
      q[row] = inverse[row] * p[0] + inverse[4 + row] * p[1] + inverse[8 + row] * p[2] + inverse[12 + row];
    std::memcpy(p, q, sizeof q);
  }
}

}  // namespace m3
