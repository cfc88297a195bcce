// Scenery-pack steps of the walk: the pack's objects in place of the board's course scenery,
// its recorded sample light, flame point lights, the probe light at the game's own models,
// toy cars made of the pack's parts with the player's camera moved back behind one, and the
// pack maker's walks of single objects (bake records, bake triangles, flame places).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plat/env.h"
#include "scenery/core/dome_pack.h"
#include "scene/pack_walks.h"
#include "scene/scene_math.h"
#include "scene/scene_walk.h"

namespace m3 {

namespace {

constexpr uint32_t kNoLightNode = 0x36AF6;  // never drawn with baked light
// A full turn comes to -1536 columns, three times round the 512 columns that the mask in
// range_graft keeps.
constexpr float kSkyColumnsPerRadian = -244.46199f;

struct PackEnv {
  bool print_dome = false;
  float flame_r = 40.0f, flame_i = 2.5f;
  int64_t flame_max = 8;
  bool print_probe = false;
  bool print_toy_near = false, print_toy_body = false, print_toy_yaw = false, print_toys = false;
  bool print_player_toy = false, print_toy_words = false, print_toy_size = false;
};

// Read once at first use, like model_env; changing a variable later does nothing.
const PackEnv& pack_env() {
  static const PackEnv env = [] {
    PackEnv e;
    e.print_dome = plat::env_set("M3_PRINT_DOME");
    e.flame_r = float(plat::env_double("M3_FLAME_R", 40.0));
    e.flame_i = float(plat::env_double("M3_FLAME_I", 2.5));
    e.flame_max = plat::env_int("M3_FLAME_MAX", 8);
    e.print_probe = plat::env_set("M3_PRINT_PROBE");
    e.print_toy_near = plat::env_set("M3_PRINT_TOY_NEAR");
    e.print_toy_body = plat::env_set("M3_PRINT_TOY_BODY");
    e.print_toy_yaw = plat::env_set("M3_PRINT_TOY_YAW");
    e.print_toys = plat::env_set("M3_PRINT_TOYS");
    e.print_player_toy = plat::env_set("M3_PRINT_PLAYER_TOY");
    e.print_toy_words = plat::env_set("M3_PRINT_TOY_WORDS");
    e.print_toy_size = plat::env_set("M3_PRINT_TOY_SIZE");
    return e;
  }();
  return env;
}

// A pack matrix (three axes, then the position) as a 4 x 4 column-major matrix.
void pack_matrix(const float* m12, float* out) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 3; ++r) out[c * 4 + r] = m12[c * 3 + r];
    // The pack stores no bottom row; 0, 0, 0, 1 is filled in so that mat4_mul gives a proper
    // affine product.
    out[c * 4 + 3] = c == 3 ? 1.0f : 0.0f;
  }
}

// The stack's next entry = the current one x local.
void push_local(SceneWalk& w, const float* local) { mat4_mul(w.stack[w.top], local, w.stack[w.top - 1]); }

void transform_point(const float* m, const float* p, float* out) {
  for (int r = 0; r < 3; ++r) out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
}

// The sky picture counts as present when its size is exact, so a partly filled one is ignored.
bool has_sky(const DomePack& p) { return p.sky.size() == size_t(DomePack::kSkyWidth) * DomePack::kSkyHeight; }

// 256 kinds and one closing entry: the parts of kind k run from toy_starts[k] up to, but not
// including, toy_starts[k + 1].
bool toy_table(const DomePack& p) { return p.toy_starts.size() == 257; }

// True for a range that is not empty and lies within both part arrays. It indexes toy_starts
// unchecked, so toy_table must have held first and kind must be below 256.
bool kind_has_parts(const DomePack& p, size_t kind) {
  return p.toy_starts[kind] < p.toy_starts[kind + 1] && p.toy_starts[kind + 1] <= p.toy_nodes.size() &&
         size_t(p.toy_starts[kind + 1]) * 12 <= p.toy_matrices.size();
}

// Node ranges that collect_bake_triangles leaves out of the light bake.
bool backdrop_or_sea(uint32_t node) {
  return (node >= 0x41620 && node <= 0x4181F) || (node >= 0x4C100 && node <= 0x4C6CF);
}

// Node ranges whose items find_flames turns into flame places.
bool in_flame_range(uint32_t node) {
  return (node >= 0x34C3E && node <= 0x34C3E + 0x136) || (node >= 0x35008 && node <= 0x35008 + 0x122);
}

// A fresh walk of one pack item: the pack's image as the only image, identity view base,
// entry 1 the item's matrix, no culling, neutral probe factors.
struct ItemWalk {
  // The walk gets a scene and a builder of its own, so baking and loading leave the drawing
  // builder's kept state alone.
  Scene scene;
  SceneBuilder builder;
  SceneWalk* w = new SceneWalk;  // about 5 KB: kept off the caller's stack
  const DomePack& pack;

  explicit ItemWalk(const DomePack& p) : pack(p) {}
  ~ItemWalk() { delete w; }
  ItemWalk(const ItemWalk&) = delete;
  ItemWalk& operator=(const ItemWalk&) = delete;

  // Walks one item from a freshly reset state. An item without a node or a complete matrix returns
  // false and leaves the lists as they were. With collect set, decode_model writes bake records
  // there and adds no vertices to the scene.
  bool walk(size_t item, std::vector<float>* collect, bool full_light) {
    if (item >= pack.nodes.size() || 12 * (item + 1) > pack.matrices.size()) return false;
    *w = SceneWalk{};
    w->image = &pack.real3d;
    w->board_image = nullptr;  // as the drawing walk meets it: never the board's
    w->scene = &scene;
    w->builder = &builder;
    mat4_identity(w->view_base);
    mat4_identity(w->stack[0]);
    pack_matrix(&pack.matrices[12 * item], w->stack[1]);
    w->top = 1;
    w->depth = 0;
    // One more than depth, the same relation range_graft and draw_toy_car set up before they walk
    // pack nodes.
    w->sibling_stop = 1;
    w->no_cull = true;
    w->full_light = full_light;
    w->probe_sun = w->probe_sky = w->vp_sky = 1.0f;
    w->collect = collect;
    walk_node(*w, pack.nodes[item]);
    return true;
  }
  // Called between items so that the lists hold the vertices of one item; walk itself appends to
  // whatever is there.
  void clear_lists() {
    scene.opaque.clear();
    scene.see_through.clear();
    scene.instances.clear();
    scene.nodes_walked = scene.models_walked = scene.polygons = 0;
  }
};

}  // namespace

uint32_t pack_course_root(const DomePack& pack) { return pack.course_root; }
const Real3D* pack_image(const DomePack& pack) { return &pack.real3d; }

// Settles the viewport's pack light state. The neutral values are set before any test, so each
// early return leaves no trace of the viewport before it.
void pack_viewport_light(SceneWalk& w) {
  w.vp_pack_light = false;
  w.vp_sky = 1.0f;
  if (w.builder) w.builder->camera_shifted = false;
  const DomePack& p = *w.pack;
  if (!(w.baked_light && p.pack_light && !p.probes.empty() && w.vp_priority != 3)) return;
  w.vp_pack_light = true;
  const int64_t s = p.light_sample;
  // A sample owns five probes of five floats, so sample 2 starts at float 50 and needs 75 in the
  // array. The factors used are those of its third probe, rec[13] and rec[14]; a negative sky
  // marks a probe without a value. The shaped sun is not used here.
  if (s >= 0 && uint64_t(s) < p.sample_count() && 25 * uint64_t(s) + 25 <= p.probes.size()) {
    const float* rec = &p.probes[25 * size_t(s)];
    if (rec[14] >= 0.0f) {
      float sun;
      shape_probe_light(rec[13], rec[14], sun, w.vp_sky);
    }
  }
}

// Draws the pack's scenery from the current stack entry: picks items for the camera, sets sky
// column and sample light, adds flame lights, then walks the items and the scene's extra objects
// with the pack as image. pack_done is set at the start, so further calls return at once until it
// is cleared.
void range_graft(SceneWalk& w) {
  if (w.pack_done) return;
  w.pack_done = true;
  DomePack& p = *w.pack;
  Scene& s = *w.scene;
  const PackEnv& env = pack_env();
  const float* cur = w.stack[w.top];
  float camera[3];
  // Taken from the stack entry without the view base, so a moved player camera does not change
  // which items are picked.
  camera_position(cur, camera);

  static thread_local std::vector<uint32_t> items;
  p.pick_objects(camera[0], camera[1], camera[2], items);
  p.swap_board_digits(items, s.board_laps_done, s.board_laps_total, uint8_t(s.frame & 0xFF));

  // A negative column means not chosen yet, so the first graft to get here decides it for the
  // scene. The mask wraps negative results: a heading of a quarter turn gives -384, which becomes
  // column 128.
  if (has_sky(p) && s.sky_column < 0) {
    const float heading = std::atan2(cur[2], cur[0]);
    s.sky_column = saturate_int32(std::round(double(heading * kSkyColumnsPerRadian))) & 511;
    if (env.print_dome)
      std::fprintf(stderr, "dome sky: heading %.1f, x %d\n", double(heading) * 57.29577951308232, s.sky_column);
  }

  float vm[16];  // view base x current
  mat4_mul(vm, cur, w.view_base);
  const int64_t ls = p.light_sample;
  const size_t b = p.sample_count();
  // The recorded light is used when the table holds exactly 11 floats for each sample. It replaces
  // both the walk's sun, which decode_model shades with, and the viewport record's values, so that
  // the two agree.
  if (p.pack_light && ls >= 0 && uint64_t(ls) < b && p.sample_light.size() == 11 * b) {
    const float* L = &p.sample_light[11 * size_t(ls)];
    if (env.print_dome)
      std::fprintf(stderr,
                   "dome light: sample %lld sun %.3f %.3f %.3f int %.3f amb %.3f fog %.3f %.3f %.3f d %.5f s %.3f a %.3f\n",
                   (long long)ls, double(L[0]), double(L[1]), double(L[2]), double(L[3]), double(L[4]), double(L[5]),
                   double(L[6]), double(L[7]), double(L[8]), double(L[9]), double(L[10]));
    // Uses the matrix with the view base because decode_model compares the sun with normals in
    // that same space.
    light_to_view(L, vm, w.sun_dir);
    w.sun = L[3];
    w.ambient = L[4];
    if (w.record) {
      SceneViewport& r = *w.record;
      r.sun_x = w.sun_dir[0];
      r.sun_y = w.sun_dir[1];
      r.sun_z = w.sun_dir[2];
      r.sun = L[3];
      r.ambient = L[4];
      r.fog_r = L[5];
      r.fog_g = L[6];
      r.fog_b = L[7];
      r.fog_d = L[8];
      r.fog_s = L[9];
      r.fog_a = L[10];
    }
  }

  // Image, probe factors and sibling stop are changed for the pack's nodes and put back below;
  // otherwise the board's remaining nodes would be read from the pack's memory.
  const Real3D* saved_image = w.image;
  w.image = &p.real3d;
  const float saved_sun = w.probe_sun, saved_sky = w.probe_sky;
  const int saved_stop = w.sibling_stop;
  w.sibling_stop = w.depth + 1;

  // Has to come before the items are walked, since decode_model reads the light range while it
  // builds each polygon's mask.
  if (w.vp_pack_light && !w.flames_done) add_flame_lights(w, vm);

  if (w.top < 60) {
    w.top += 1;
    // light_starts needs one entry more than there are items, because an item's records end where
    // the next one's begin.
    const bool lights = w.baked_light && p.light_starts.size() == p.nodes.size() + 1;
    for (uint32_t i : items) {
      if (i >= p.nodes.size() || 12 * (size_t(i) + 1) > p.matrices.size()) continue;
      const uint32_t node = p.nodes[i];
      // The left-out node applies to the moving items, from first_moving on; a still item with the
      // same node is drawn.
      if (s.left_out_node != 0 && i >= p.first_moving && node == s.left_out_node) continue;
      float local[16];
      pack_matrix(&p.matrices[12 * size_t(i)], local);
      // Each item overwrites the same stack entry, built from the one below it, so nothing carries
      // over between items.
      push_local(w, local);
      // Cleared for each item, so one without baked light does not take the records of the item
      // before it.
      w.light_records = nullptr;
      w.light_record_count = 0;
      if (lights && node != kNoLightNode) {
        const uint32_t first = p.light_starts[i], end = p.light_starts[i + 1];
        if (end > first && 8 * size_t(end) <= p.light_records.size()) {
          w.light_records = &p.light_records[8 * size_t(first)];
          w.light_record_count = end - first;
        }
      }
      // Records are numbered from 0 within an item, so the count restarts here and must run in the
      // order walk_pack_object meets the polygons.
      w.polygon_counter = 0;
      walk_node(w, node);
    }
    // The extra objects have no baked records and must not use those of the last item.
    w.light_records = nullptr;
    w.light_record_count = 0;
    for (const SceneObject& o : s.objects) {
      float local[16];
      pack_matrix(o.matrix, local);
      push_local(w, local);
      walk_node(w, o.node);
    }
    w.top -= 1;
  }

  w.sibling_stop = saved_stop;
  w.image = saved_image;
  w.probe_sun = saved_sun;
  w.probe_sky = saved_sky;
  s.pack_drawn = 1;
}

// Puts the nearest flames into the scene's point lights and points the walk at that range. The
// range is remembered with its matrix, so another viewport with the same matrix shares it instead
// of adding copies.
void add_flame_lights(SceneWalk& w, const float* m) {
  w.flames_done = true;
  const DomePack& p = *w.pack;
  if (!w.flame_light || p.flames.size() < 3) return;
  // Compares bit by bit: the smallest change of the matrix builds a new range.
  if (w.flame_valid && std::memcmp(m, w.flame_matrix, sizeof w.flame_matrix) == 0) {
    w.light_first = w.flame_first;
    w.light_count = w.flame_count;
    return;
  }
  Scene& s = *w.scene;
  const PackEnv& env = pack_env();
  const uint32_t first = uint32_t(s.point_light_count());
  struct Near {
    float d2;
    float p[3];
    size_t k;
  };
  std::vector<Near> kept;
  for (size_t k = 0; k + 3 <= p.flames.size(); k += 3) {
    Near n;
    transform_point(m, &p.flames[k], n.p);
    n.d2 = n.p[0] * n.p[0] + n.p[1] * n.p[1] + n.p[2] * n.p[2];
    n.k = k / 3;
    // 22500 is 150 squared. The camera is the origin here, so this is the distance from the
    // viewer.
    if (n.d2 < 22500.0f) kept.push_back(n);
  }
  // The stable sort keeps flames at equal distance in pack order, so the choice among them does
  // not depend on the sort.
  std::stable_sort(kept.begin(), kept.end(), [](const Near& a, const Near& b) { return a.d2 < b.d2; });
  // A limit of zero or less means no flame lights; it must be tested before the conversion, which
  // would make a negative limit huge.
  const size_t take = env.flame_max <= 0 ? 0 : std::min(kept.size(), size_t(env.flame_max));
  if (std::getenv("M3_PRINT_FLAMES")) {
    std::fprintf(stderr, "flame lights vp %06x pri %u: %zu", w.vp_node, w.vp_priority, take);
    for (size_t i = 0; i < take && i < 4; ++i)
      std::fprintf(stderr, " (%.1f %.1f %.1f)", double(kept[i].p[0]), double(kept[i].p[1]), double(kept[i].p[2]));
    std::fprintf(stderr, "\n");
  }
  const float c = float(w.builder ? w.builder->picture : 0);
  for (size_t i = 0; i < take; ++i) {
    const float k = float(kept[i].k);
    // Flicker between 0.64 and 1.00, since the three waves add up to 0.18 at most. The phase comes
    // from the flame's index in the pack, not its rank by distance, so a flame keeps its rhythm as
    // the camera moves; the picture counter is the clock.
    const float f = 0.82f + 0.1f * std::sin(1.7f * k + 0.31f * c) + 0.05f * std::sin(3.1f * k + 0.83f * c) +
                    0.03f * std::sin(0.7f * k + 2.3f * c);
    const float I = env.flame_i * f;
    // Position, reach, then red, green and blue: a strength of 2.5 gives 2.5, 1.375 and 0.55.
    // decode_model reads the fourth float as the reach.
    s.point_lights.insert(s.point_lights.end(),
                          {kept[i].p[0], kept[i].p[1], kept[i].p[2], env.flame_r, I, 0.55f * I, 0.22f * I, 0.0f});
  }
  w.light_first = first;
  w.light_count = uint32_t(take);
  std::memcpy(w.flame_matrix, m, sizeof w.flame_matrix);
  w.flame_first = first;
  w.flame_count = uint32_t(take);
  w.flame_valid = true;
}

// Sets the walk's probe factors from the pack's probes around pos. When no probe answers, the
// factors stay as they were, and the search that follows serves the debug print alone.
void pack_node_probe_light(SceneWalk& w, uint32_t node, const float* pos) {
  const DomePack& p = *w.pack;
  const PackEnv& env = pack_env();
  float sun = 1.0f, sky = 1.0f;
  if (p.probe_light(pos[0], pos[1], pos[2], sun, sky)) {
    shape_probe_light(sun, sky, w.probe_sun, w.probe_sky);
    if (env.print_probe)
      std::fprintf(stderr, "probe dl %06x at %.1f %.1f %.1f: sun %.2f sky %.2f -> x%.2f x%.2f\n", node, double(pos[0]),
                   double(pos[1]), double(pos[2]), double(sun), double(sky), double(w.probe_sun), double(w.probe_sky));
    return;
  }
  if (!env.print_probe) return;
  float best = 1e30f;
  const float* nearest = nullptr;
  for (size_t i = 0; i + 5 <= p.probes.size(); i += 5) {
    const float* q = &p.probes[i];
    // A negative sky marks a probe without a value, as in pack_viewport_light.
    if (q[4] < 0.0f) continue;
    const float dx = q[0] - pos[0], dy = q[1] - pos[1], dz = q[2] - pos[2];
    const float d2 = dx * dx + dy * dy + dz * dz;
    if (d2 < best) {
      best = d2;
      nearest = q;
    }
  }
  if (nearest)
    std::fprintf(stderr, "probe miss dl %06x at %.1f %.1f %.1f: nearest %.1f %.1f %.1f (%.1f away)\n", node,
                 double(pos[0]), double(pos[1]), double(pos[2]), double(nearest[0]), double(nearest[1]),
                 double(nearest[2]), double(std::sqrt(best)));
}

// Decides whether a board node belongs to a car that is shown as a toy; true tells the caller to
// leave the node out. Nodes are matched to cars by position. The first node that passes as a car's
// body also draws the toy in its place, while the car's other nodes are left out with nothing
// drawn.
bool toy_car_replacement(SceneWalk& w, uint32_t node, const uint32_t* words, bool has_position, const float* P,
                         const float* node_matrix) {
  const DomePack& pk = *w.pack;
  Scene& s = *w.scene;
  if (!toy_table(pk) || pk.toy_starts[256] == 0 || w.recorder || !has_position || s.toys.empty()) return false;
  const PackEnv& env = pack_env();
  // Below depth 2 a node is only printed, never left out: without the print, nothing to do.
  if (w.depth != 2 && !env.print_toy_near) return false;
  int slot = -1;
  // The first match wins, so where paths overlap the player's car, number 0, comes before the
  // others.
  for (size_t i = 0; i < s.toys.size(); ++i)
    if (near_car_path(s.toys[i], P)) {
      slot = int(i);
      break;
    }
  const ToyCar& player = s.toys[0];
  if (env.print_toy_near) {
    const float dx = P[0] - player.x, dy = P[1] - player.y, dz = P[2] - player.z;
    if (dx * dx + dy * dy + dz * dz < 3.24f)
      std::fprintf(stderr, "near player: dl %06x depth %d at %+.2f %+.2f %+.2f car %d z %+.2f %+.2f %+.2f\n", node,
                   w.depth, double(dx), double(dy), double(dz), slot,
                   node_matrix ? double(node_matrix[8]) : 0.0, node_matrix ? double(node_matrix[9]) : 0.0,
                   node_matrix ? double(node_matrix[10]) : 0.0);
  }
  if (w.depth != 2) return false;
  if (slot < 0) {
    const float dx = P[0] - player.x, dz = P[2] - player.z;
    // A node off each car's path is still left out when it is close to a player who has a toy:
    // within 1.8 horizontally (3.24 is 1.8 squared) and 1.5 in height.
    return s.player_toy_kind >= 0 && dx * dx + dz * dz < 3.24f && std::fabs(P[1] - player.y) < 1.5f;
  }
  // Without a toy kind for the player, the game's own car stays.
  if (slot == 0 && s.player_toy_kind < 0) return false;

  // Left out; a toy is drawn in its place when the node is the car's upright body.
  const bool translation_only = (words[0] & 0x10) != 0;
  bool upright = false;
  if (!translation_only && node_matrix) {
    const float* m = node_matrix;
    const float l0 = column_dot(m, 0, 0);
    if (l0 > 1e-6f) {
      // Accepts a rotation with even scale: squared axis lengths within 5 percent of the first and
      // axes nearly at right angles. A stretched or skewed node is not taken for the body. The
      // squared length l0 scales the limits, so the size of the car does not matter.
      upright = std::fabs(column_dot(m, 1, 1) - l0) <= 0.05f * l0 && std::fabs(column_dot(m, 2, 2) - l0) <= 0.05f * l0 &&
                std::fabs(column_dot(m, 0, 1)) / l0 < 0.05f && std::fabs(column_dot(m, 0, 2)) / l0 < 0.05f &&
                std::fabs(column_dot(m, 1, 2)) / l0 < 0.05f;
    }
  }
  // toys_drawn has 64 bits, one for each car, hence the limit of 63; a car whose bit is set has
  // had its toy in this walk. Such nodes are left out all the same.
  if (!upright || slot > 63 || ((w.toys_drawn >> slot) & 1)) return true;
  const ToyCar& car = s.toys[size_t(slot)];
  const float aside_limit = slot == 0 ? 0.13f : 0.08f;
  bool body = false;
  float aside = 0, up = 0, lift = 0;
  // Tries the car's current place, then its previous one, as the node may still stand at either.
  // Lifts are stored in the same pairs: car 3 uses entries 6 and 7. With a lift of 0.5 the node
  // has to be 0.56 to 0.76 above the car's position.
  for (int which = 0; which < 2 && !body; ++which) {
    const float cx = which ? car.last_x : car.x, cy = which ? car.last_y : car.y, cz = which ? car.last_z : car.z;
    const size_t li = 2 * size_t(slot) + size_t(which);
    lift = li < s.toy_lifts.size() ? s.toy_lifts[li] : 0.0f;
    const float dx = P[0] - cx, dz = P[2] - cz;
    aside = std::sqrt(dx * dx + dz * dz);
    up = P[1] - cy;
    body = aside < aside_limit && std::fabs(up - 0.16f - lift) < 0.1f;
  }
  if (env.print_toy_body)
    std::fprintf(stderr,
                 "toy body f%llu: car %d dl %06x %s aside %.3f up %.2f lift %.2f node %.3f %.3f now %.3f %.3f last %.3f "
                 "%.3f\n",
                 (unsigned long long)s.frame, slot, node, body ? "body" : "not ", double(aside), double(up),
                 double(lift), double(P[0]), double(P[2]), double(car.x), double(car.z), double(car.last_x),
                 double(car.last_z));
  if (!body) return true;

  // Marked once the body is found, so a second node that would pass gives no second toy.
  w.toys_drawn |= 1ull << slot;
  draw_toy_car(w, slot);
  SceneBuilder& bld = *w.builder;
  if (env.print_toy_yaw)
    std::fprintf(stderr, "toy yaw %u: car %d yaw %.1f at %.2f %.2f %.2f\n", bld.picture, slot,
                 double(std::atan2(node_matrix[8], node_matrix[10])) * 57.29577951308232, double(P[0]), double(P[1]),
                 double(P[2]));
  // Remembers how the body stood. The position is kept relative to the car, so the car's place has
  // to be added to use it again, and picture tells how old the entry is.
  KeptToy& k = bld.kept_toys[slot];
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) k.matrix[c * 3 + r] = node_matrix[c * 4 + r];
  k.matrix[9] = node_matrix[12] - car.x;
  k.matrix[10] = node_matrix[13] - car.y;
  k.matrix[11] = node_matrix[14] - car.z;
  k.picture = bld.picture;
  k.valid = 1;
  // The entry below the node's own, which is the space the node's matrix is given in.
  std::memcpy(w.toys_camera, w.stack[w.top - 1], sizeof w.toys_camera);
  w.toys_asked = true;
  return true;
}

// Draws toy car a at the matrix on top of the stack. It picks a kind, narrows an animated kind to
// one frame, then walks the parts with the pack as image. For the player's car it also records
// where the toy stood, which player_camera_shift uses.
void draw_toy_car(SceneWalk& w, int a) {
  const DomePack& p = *w.pack;
  Scene& s = *w.scene;
  if (!toy_table(p) || p.toy_kind_of_car.empty() || a < 0) return;
  const PackEnv& env = pack_env();
  SceneBuilder& bld = *w.builder;
  size_t kind = (a == 0 && s.player_toy_kind >= 0) ? size_t(s.player_toy_kind & 0xFF)
                                                     : p.toy_kind_of_car[size_t(a) % p.toy_kind_of_car.size()];
  // A kind without parts is replaced by one that has some, counted round by car number: with three
  // such kinds, car 4 takes the second. Kinds from 240 up are not offered; kind 240 serves as the
  // extra part below.
  if (!kind_has_parts(p, kind)) {
    size_t count = 0;
    for (size_t k = 0; k < 240; ++k) count += kind_has_parts(p, k);
    if (count == 0) return;
    size_t want = size_t(a) % count;
    // The order of the test matters: want goes down for kinds that have parts and stays put for
    // the rest.
    for (size_t k = 0; k < 240; ++k)
      if (kind_has_parts(p, k) && want-- == 0) {
        kind = k;
        break;
      }
  }
  uint32_t first = p.toy_starts[kind], end = p.toy_starts[kind + 1];
  if (env.print_toys) {
    const float* m = w.stack[w.top];
    std::fprintf(stderr, "toy: car %d as kind %zx (%u parts) at %.1f %.1f %.1f (view)\n", a, kind, end - first,
                 double(m[12]), double(m[13]), double(m[14]));
  }
  // Two entries are needed, the car's and the one above it for the parts. Returning before
  // anything is changed leaves nothing to restore.
  if (w.top > 59) return;
  const int saved_stop = w.sibling_stop;
  const Real3D* saved_image = w.image;
  w.sibling_stop = w.depth + 1;
  // Goes into the instance key in decode_model, so cars built from the same parts get different
  // keys.
  w.toy = a;
  w.image = &p.real3d;
  w.top += 1;
  std::memcpy(w.stack[w.top], w.stack[w.top - 1], sizeof w.stack[0]);
  float car_view[16];
  mat4_mul(car_view, w.stack[w.top], w.view_base);

  if (a == 0) {
    // The view base's translation is taken out again, so the record is the car's place before any
    // camera shift. Otherwise each shift would be worked out from the result of the last one.
    for (int k = 0; k < 3; ++k) bld.player_toy_rel[k] = car_view[12 + k] - w.view_base[12 + k];
    if (env.print_player_toy) {
      const float* size = p.toy_kind_points.size() == 768 && s.player_toy_kind >= 0
                              ? &p.toy_kind_points[3 * size_t(s.player_toy_kind & 255)]
                              : nullptr;
      std::fprintf(stderr, "player toy %u (frame %llu): at %.2f %.2f %.2f, shift %.2f %.2f, Scud's camera %.2f %.2f %.2f\n",
                   bld.picture, (unsigned long long)s.frame, double(bld.player_toy_rel[0]),
                   double(bld.player_toy_rel[1]), double(bld.player_toy_rel[2]), double(w.view_base[13]),
                   double(w.view_base[14]), size ? double(size[0]) : 0.0, size ? double(size[1]) : 0.0,
                   size ? double(size[2]) : 0.0);
    }
    bld.player_toy_picture = bld.picture;
  }

  // An animated kind shows one frame of its flipbook, advanced by the player's travel.
  if (p.toy_kind_flags.size() == 256 && p.toy_kind_flags[kind] && first < end) {
    // Advances once for each picture, however many toys or viewports draw the kind. A jump of 10
    // or more is not counted as travel.
    if (bld.picture != bld.flip_picture && !s.player_path.empty()) {
      bld.flip_picture = bld.picture;
      const ToyCar& pp = s.player_path[0];
      const float dx = pp.x - pp.last_x, dz = pp.z - pp.last_z;
      const float travel = std::sqrt(dx * dx + dz * dz);
      if (travel < 10.0f) bld.flip_phase = std::fmod(bld.flip_phase + travel, 10000.0f);
    }
    // One frame for each 0.6 of travel: at phase 1.5 with four frames, 1.5 / 0.6 is 2.5, so the
    // third frame is shown.
    first += uint32_t(int64_t(bld.flip_phase / 0.6f) % int64_t(end - first));
    end = first + 1;
  }

  uint32_t parts[2][2] = {{first, end}, {0, 0}};  // ranges drawn
  if (a == 0) {
    const float* r = bld.player_toy_rel;
    // The player's toy is hidden when it is less than 3 from an unshifted camera, where it would
    // fill the view. Emptying the first range does this, and the extra part is then not added
    // either.
    if (!bld.camera_shifted && r[0] * r[0] + r[1] * r[1] + r[2] * r[2] < 9.0f) {
      parts[0][1] = parts[0][0];
    } else if (s.graft && kind == 3 && first < end) {
      const uint32_t g = p.toy_starts[240], h = p.toy_starts[241];
      if (h > g && kind_has_parts(p, 240)) {
        // Steps backwards through the parts of kind 240, one for each picture: with four parts,
        // picture 0 takes the last, picture 3 the first, and picture 4 the last again.
        const uint32_t extra = h - 1 - bld.picture % (h - g);
        parts[1][0] = extra;
        parts[1][1] = extra + 1;
      }
    }
  }
  const size_t opaque_before = s.opaque.size();
  for (const auto& range : parts)
    for (uint32_t i = range[0]; i < range[1]; ++i) {
      float local[16];
      pack_matrix(&p.toy_matrices[12 * size_t(i)], local);
      push_local(w, local);
      const uint32_t part = p.toy_nodes[i];
      if (env.print_toy_words)
        if (const uint32_t* n = node_words(p.real3d, part, 10)) {
          std::fprintf(stderr, "toy part %x:", part);
          for (int k = 0; k < 10; ++k) std::fprintf(stderr, " %08x", n[k]);
          std::fprintf(stderr, "\n");
        }
      walk_node(w, part);
    }
  // Reset so that models walked after the car do not carry its number in their keys.
  w.toy = -1;

  if (env.print_toy_size) {
    static thread_local bool printed[256] = {};
    if (!printed[kind] && s.opaque.size() > opaque_before) {
      printed[kind] = true;
      float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
      for (size_t v = opaque_before; v < s.opaque.size(); ++v) {
        const float d[3] = {s.opaque[v].x - car_view[12], s.opaque[v].y - car_view[13], s.opaque[v].z - car_view[14]};
        for (int ax = 0; ax < 3; ++ax) {
          const float* c = &car_view[4 * ax];
          const float len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
          // Distance along the car's own axis. Dividing by the axis length leaves the measure in
          // view units whatever the scale.
          const float x = len > 0.0f ? (d[0] * c[0] + d[1] * c[1] + d[2] * c[2]) / len : 0.0f;
          lo[ax] = std::min(lo[ax], x);
          hi[ax] = std::max(hi[ax], x);
        }
      }
      std::fprintf(stderr, "toy size: kind %zx x %.2f..%.2f y %.2f..%.2f z %.2f..%.2f\n", kind, double(lo[0]),
                   double(hi[0]), double(lo[1]), double(hi[1]), double(lo[2]), double(hi[2]));
    }
  }
  w.top -= 1;
  w.sibling_stop = saved_stop;
  w.image = saved_image;
}

// Moves the view base so that the player's toy comes to stand at a fitting distance in front of
// the camera. It works from the place draw_toy_car recorded earlier, so it has no effect until the
// toy has been drawn once.
void player_camera_shift(SceneWalk& w) {
  const DomePack& p = *w.pack;
  const Scene& s = *w.scene;
  SceneBuilder& bld = *w.builder;
  // The record may be at most two pictures old: at picture 10, one from picture 8 still counts.
  if (s.player_toy_kind < 0 || p.toy_kind_points.size() != 768 || bld.player_toy_picture < 0 ||
      bld.player_toy_picture + 2 < int64_t(bld.picture))
    return;
  const float* r = bld.player_toy_rel;
  const float X = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  const float* S = &p.toy_kind_points[3 * size_t(s.player_toy_kind & 255)];
  // The car must be ahead of the camera (negative z), less than 12 away, and of a kind with a
  // usable distance in its point.
  if (!(r[2] < 0.0f && X < 12.0f && S[2] > 1.0f)) return;
  if (!s.past_race) {
    if (!(X > 3.0f)) return;
    const float k = std::max(X / 4.25f, 1.0f);
    // Chosen so that shift plus recorded place gives height S[1] * k and depth -k * S[2]; the
    // sideways place is left alone. At X 8.5, k is 2, so a point with height 1.5 and depth 4 puts
    // the car at 3 up and 8 ahead.
    w.view_base[13] = S[1] * k - r[1];
    w.view_base[14] = -k * S[2] - r[2];
    return;
  }
  if (!(X > 0.05f)) return;
  const float Z = std::sqrt(S[1] * S[1] + S[2] * S[2]);
  // After the race the camera backs away along the line to the car, which ends at max(q, f) times
  // its distance. With Z 3 and X 1.5, q is 2 and the car ends 3 away; at X 6 the factor is 1 and
  // nothing moves. Larger kinds are kept further off, at 0.85 of Z or more.
  float f = 1.0f, q = 3.0f / X;
  if (0.85f * Z > 3.0f) {
    f = std::max(Z / 4.25f, 1.0f);
    q = 0.85f * Z / X;
  }
  const float k = std::max(q, f) - 1.0f;
  for (int i = 0; i < 3; ++i) w.view_base[12 + i] = k * r[i];
  // Lets draw_toy_car show a car whose recorded place is nearer than 3, since that place leaves
  // out the shift. The race branch needs no mark, as it asks for more than 3.
  bld.camera_shifted = true;
}

// The caller's records are emptied first, so an item that cannot be walked gives an empty list.
void walk_pack_object(const DomePack& pack, size_t item, std::vector<float>& records) {
  records.clear();
  ItemWalk iw(pack);
  iw.walk(item, &records, false);
}

// Takes the vertex list three at a time and reads the mode from each triangle's first vertex. The
// unlit mark is the absence of kPointLit, which decode_model sets on lit polygons when full_light
// is off, so the lists must come from such a walk.
void append_bake_triangles(const std::vector<SceneVertex>& list, bool see_through_only, std::vector<float>& triangles,
                           std::vector<uint8_t>& unlit) {
  if (list.size() < 3) return;
  for (size_t t = 0; t + 3 <= list.size(); t += 3) {
    if (see_through_only && !(list[t].mode & scene_mode::kFirstSeeClass)) continue;
    for (size_t v = t; v < t + 3; ++v) triangles.insert(triangles.end(), {list[v].x, list[v].y, list[v].z});
    unlit.push_back((list[t].mode & scene_mode::kPointLit) ? 0 : 1);
  }
}

void collect_bake_triangles(const DomePack& pack, std::vector<float>& triangles, std::vector<uint8_t>& unlit) {
  triangles.clear();
  unlit.clear();
  ItemWalk iw(pack);
  size_t moving = 0, left_out = 0, opaque = 0, see = 0;
  for (size_t k = 0; k < pack.nodes.size(); ++k) {
    // An item beyond the end of the animated table counts as still.
    if (k < pack.animated.size() && pack.animated[k]) {
      ++moving;
      continue;
    }
    if (backdrop_or_sea(pack.nodes[k])) {
      ++left_out;
      continue;
    }
    iw.clear_lists();
    iw.walk(k, nullptr, false);
    opaque += iw.scene.opaque.size() / 3;
    see += iw.scene.see_through.size() / 3;
    append_bake_triangles(iw.scene.opaque, false, triangles, unlit);
    // Of the see-through triangles, those with kFirstSeeClass go into the bake; glass and the like
    // cast nothing there.
    append_bake_triangles(iw.scene.see_through, true, triangles, unlit);
  }
  if (std::getenv("M3_PRINT_BAKE"))
    std::fprintf(stderr,
                 "bake: %zu instances (%zu moving, %zu backdrop / sea left out), %zu opaque + %zu see-through triangles "
                 "walked, %zu kept\n",
                 pack.nodes.size(), moving, left_out, opaque, see, unlit.size());
}

// Takes the mean of an item's vertices as the flame's place. Pack matrices and an identity view
// base put these vertices in course space, which add_flame_lights later transforms for each view.
void find_flames(const DomePack& pack, std::vector<float>& places) {
  places.clear();
  ItemWalk iw(pack);
  for (size_t k = 0; k < pack.nodes.size(); ++k) {
    if (!in_flame_range(pack.nodes[k])) continue;
    iw.clear_lists();
    iw.walk(k, nullptr, false);
    const size_t n = iw.scene.opaque.size() + iw.scene.see_through.size();
    // An item that draws nothing has no mean; this also avoids a division by zero.
    if (n == 0) continue;
    double sum[3] = {0, 0, 0};
    for (const auto* list : {&iw.scene.opaque, &iw.scene.see_through})
      for (const SceneVertex& v : *list) {
        sum[0] += v.x;
        sum[1] += v.y;
        sum[2] += v.z;
      }
    const float place[3] = {float(sum[0] / double(n)), float(sum[1] / double(n)), float(sum[2] / double(n))};
    bool near = false;
    for (size_t i = 0; i + 3 <= places.size() && !near; i += 3) {
      const float dx = places[i] - place[0], dy = places[i + 1] - place[1], dz = places[i + 2] - place[2];
      // A flame less than 2 from an earlier one is dropped and the earlier place stays unchanged,
      // so the result depends on item order.
      near = dx * dx + dy * dy + dz * dz < 4.0f;
    }
    if (!near) places.insert(places.end(), place, place + 3);
  }
  if (std::getenv("M3_PRINT_FLAMES")) {
    std::fprintf(stderr, "flames: %zu places\n", places.size() / 3);
    for (size_t i = 0; i + 3 <= places.size(); i += 3)
      std::fprintf(stderr, "  flame %.1f %.1f %.1f\n", double(places[i]), double(places[i + 1]), double(places[i + 2]));
  }
}

}  // namespace m3
