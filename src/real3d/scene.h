#pragma once
// One picture's 3D content, ready to draw: every triangle transformed into view space and lit
// per vertex, grouped by viewport, with one instance record per drawn model so two scenes can
// be paired for motion smoothing. The vertex, viewport and instance records are fixed
// little-endian byte layouts (the renderer reads them as they are and the title-scene file
// stores them as they are): keep them stable.
//
// A scene is written by one thread at a time (the game thread for its inputs, then the
// building thread) and only read after it is published; scenes are pooled and shared by
// reference count between the game, scene and picture threads. The builder that fills a scene
// from a Real3D image is scene/build.h.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace m3 {

struct DomePack;  // a recorded scenery pack (scenery/core/dome_pack.h)

// One corner of a triangle; one vertex-buffer element of stride 60.
struct SceneVertex {
  float x, y, z;      // view space
  float u, v;         // texel coordinates (raw coordinate times 1/8 or 1)
  float light;        // light factor, 1 = full light
  uint32_t colour;    // red bits 0-7, green 8-15, blue 16-23, alpha 24-31
  uint32_t texture;   // sheet x/32 (0-5), sheet y/32 (6-10), width code (11-13), height code
                      // (14-16), texel format (17-19), sheet layer (20-21); 0 untextured
  uint32_t mode;      // polygon mode bits (SceneMode)
  float nx, ny, nz;   // unit normal in view space
  float probe_sun;    // shaped sun factor, 1 when none
  float probe_sky;    // shaped sky factor, 1 when none
  uint32_t light_mask;  // bit k: the viewport's point light (first + k) may reach the polygon
};
static_assert(sizeof(SceneVertex) == 60, "vertex layout");
static_assert(offsetof(SceneVertex, u) == 12 && offsetof(SceneVertex, light) == 20, "vertex layout");
static_assert(offsetof(SceneVertex, colour) == 24 && offsetof(SceneVertex, texture) == 28, "vertex layout");
static_assert(offsetof(SceneVertex, mode) == 32 && offsetof(SceneVertex, nx) == 36, "vertex layout");
static_assert(offsetof(SceneVertex, probe_sun) == 48 && offsetof(SceneVertex, probe_sky) == 52, "vertex layout");
static_assert(offsetof(SceneVertex, light_mask) == 56, "vertex layout");

// Bits of SceneVertex::mode (all vertices of a polygon carry the same word).
namespace scene_mode {
constexpr uint32_t kTextured = 1u << 0;
constexpr uint32_t kH2Bit1 = 1u << 1;
constexpr uint32_t kH2Bit0 = 1u << 2;
constexpr uint32_t kFirstSeeClass = 1u << 3;   // header word 6 bit 31
constexpr uint32_t kTint = 1u << 4;            // texels multiplied by the polygon colour
constexpr uint32_t kSeeThrough = 1u << 5;
constexpr uint32_t kH6Low = 1u << 6;           // header word 6 bits 0-2 non-zero
constexpr uint32_t kH6Bits11To15Shift = 8;     // bits 8-12
constexpr uint32_t kH3Bit7 = 1u << 13;
constexpr uint32_t kH3Bit6 = 1u << 14;
constexpr uint32_t kH0Bit7 = 1u << 15;         // with bits 16-17 and 18-23
constexpr uint32_t kSunLit = 1u << 24;
constexpr uint32_t kSmooth = 1u << 25;         // header word 1 bit 3
constexpr uint32_t kSubFormat2 = 1u << 26;
constexpr uint32_t kOverbright = 1u << 27;
constexpr uint32_t kPointLit = 1u << 28;
constexpr uint32_t kLastSeeClass = 1u << 29;   // see-through with header word 6 bit 17
}  // namespace scene_mode

// One viewport: 35 little-endian words; words 0 and 28-34 are integers, the rest floats.
struct SceneViewport {
  int32_t priority;        // 0-3, drawn by increasing priority
  float x, y;              // top-left in the 496 x 384 arcade screen, pixels
  float width, height;     // pixels
  float scale_x, scale_y;  // projection scales 4 / (l + r), 4 / (t + b); 2 when undefined
  float offset_x;          // (l - r) / (l + r), 0 when undefined
  float fog_r, fog_g, fog_b;
  float fog_d, fog_s, fog_a;
  float sun_x, sun_y, sun_z;  // light vector in view space
  float sun, ambient;
  float spot_x, spot_y;       // spotlight centre, arcade pixels
  float spot_size_x, spot_size_y;
  float spot_range_scale, spot_range_start;
  float spot_on_a, spot_on_b, spot_on_c;
  uint32_t opaque_first, opaque_count;
  uint32_t see_first, see_count;
  uint32_t light_first, light_count;  // point lights, in lights
  uint8_t has_course_root;            // the board's course root node was met here
  uint8_t pad[3];
};
static_assert(sizeof(SceneViewport) == 140, "viewport layout");
static_assert(offsetof(SceneViewport, scale_x) == 5 * 4 && offsetof(SceneViewport, fog_r) == 8 * 4, "viewport layout");
static_assert(offsetof(SceneViewport, sun_x) == 14 * 4 && offsetof(SceneViewport, spot_x) == 19 * 4, "viewport layout");
static_assert(offsetof(SceneViewport, spot_on_a) == 25 * 4 && offsetof(SceneViewport, opaque_first) == 28 * 4, "viewport layout");
static_assert(offsetof(SceneViewport, light_first) == 32 * 4 && offsetof(SceneViewport, has_course_root) == 34 * 4, "viewport layout");

// One drawn model placement.
struct SceneInstance {
  uint64_t key;       // stable from frame to frame
  float matrix[12];   // model-view, 3 x 4 column by column (three axes, then the translation)
  uint32_t viewport;  // index into Scene::viewports
  uint32_t opaque_first, opaque_count;
  uint32_t see_first, see_count;
  uint32_t reserved;  // always 0
};
static_assert(sizeof(SceneInstance) == 80, "instance layout");
static_assert(offsetof(SceneInstance, matrix) == 8 && offsetof(SceneInstance, viewport) == 56, "instance layout");
static_assert(offsetof(SceneInstance, opaque_first) == 60 && offsetof(SceneInstance, see_count) == 72, "instance layout");

// A point light as stored in Scene::point_lights (8 floats).
struct PointLight {
  float x, y, z;  // view space
  float radius;
  float red, green, blue;
  float unused;   // 0
};
static_assert(sizeof(PointLight) == 8 * sizeof(float), "point light layout");
constexpr size_t kPointLightFloats = 8;

// An extra node to draw inside the scenery pack, in the pack's course coordinates.
struct SceneObject {
  uint32_t node;
  float matrix[12];  // 3 x 4 column by column
};
static_assert(sizeof(SceneObject) == 52, "object layout");

// One car of the toy-car list: position now and at the previous reading.
struct ToyCar {
  float x, y, z;
  float last_x, last_y, last_z;
};
static_assert(sizeof(ToyCar) == 24, "toy layout");

// Node addresses first <= a < end.
struct NodeRange {
  uint32_t first, end;
  bool contains(uint32_t a) const { return first <= a && a < end; }
};

struct Scene {
  // Builder outputs.
  std::vector<SceneVertex> opaque;       // three vertices a triangle, viewport after viewport
  std::vector<SceneVertex> see_through;  // same order
  std::vector<SceneViewport> viewports;  // those that received at least one vertex
  std::vector<SceneInstance> instances;  // walk order
  uint32_t models_walked = 0;
  uint32_t polygons = 0;
  uint32_t nodes_walked = 0;
  // Inputs from the game thread, and a few builder outputs between them.
  DomePack* pack = nullptr;                 // scenery pack of this build, null for none
  std::shared_ptr<DomePack> pack_ref;       // keeps pack alive
  uint8_t pack_drawn = 0;                   // builder
  int32_t sky_column = -1;                  // builder: first sky column, -1 none
  uint8_t mirrored = 0;
  uint8_t dome_blue = 0;
  std::vector<NodeRange> hidden;
  uint8_t select_blue = 0;
  std::vector<SceneObject> objects;
  uint32_t left_out_node = 0;
  std::vector<ToyCar> toys;
  std::vector<float> toy_lifts;             // two per car slot: now, previous
  int32_t player_toy_kind = -1;
  uint8_t past_race = 0;
  uint8_t graft = 0;
  int32_t board_laps_done = -1;
  int32_t board_laps_total = 0;
  uint64_t frame = 0;
  std::vector<ToyCar> player_path;
  std::vector<float> point_lights;          // builder: PointLight records, 8 floats each

  size_t point_light_count() const { return point_lights.size() / kPointLightFloats; }
};

// What the picture side draws when no scene is published: every list empty.
const Scene& empty_scene();

// Global switches, read once at the start of every build. Written with exchanges by the
// picture thread's settings (the first three) and once at start-up (tint).
extern std::atomic<uint8_t> scene_baked_light;  // starts 1: the pack's baked light and probes
extern std::atomic<uint8_t> scene_flame_light;  // starts 1: flame point lights
extern std::atomic<uint8_t> scene_car_shadow;   // starts 0: the extra shadow of the player's car
extern std::atomic<uint8_t> scene_tint_all;     // starts 1: every textured polygon tinted

}  // namespace m3
