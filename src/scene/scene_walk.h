#pragma once
// The scene builder's walk over a Real3D image: viewport chains, scene nodes with matrices,
// level-of-detail tables and lists, and the model decoder at the leaves. SceneWalk is the
// state of one build; SceneBuilder keeps what lives from build to build for one caller (the
// scene thread, the title runner and the pack makers each build with their own).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "board/games.h"
#include "real3d/scene.h"

namespace m3 {

class Real3D;
struct FrameRecord;  // pack recording (scene/frame_record.h)

// A car's toy matrix kept for a few pictures after the board stopped showing the car.
struct KeptToy {
  float matrix[12];  // 3 x 4; translation relative to the car's position
  uint32_t picture;
  uint8_t valid;
};

class SceneBuilder {
 public:
  void build(Scene& scene, const Real3D& image);

  KeptToy kept_toys[64] = {};
  uint32_t player_roots[4] = {};
  uint32_t player_roots_last[4] = {};
  uint32_t picture = 0;  // incremented at the start of each build
  // The game's own car shadow, remembered from the last picture that showed one.
  uint32_t shadow_child = 0;
  float shadow_flat = 0.1f;
  const uint8_t* shadow_vrom = nullptr;
  bool shadow_known = false;
  // Toy drawing (scenery packs).
  float player_toy_rel[3] = {};
  int64_t player_toy_picture = -1;
  float flip_phase = 0.0f;
  uint32_t flip_picture = 0;
  bool camera_shifted = false;
};

struct SceneWalk {
  const Real3D* image = nullptr;
  const Real3D* board_image = nullptr;
  Scene* scene = nullptr;
  DomePack* pack = nullptr;
  SceneBuilder* builder = nullptr;

  float stack[64][16];
  int top = 0;
  int depth = 0;
  int lists_open = 0;
  uint32_t table = 0;
  float view_base[16];
  float sun_dir[3] = {};
  float sun = 0, ambient = 0;
  SceneViewport record_copy{};
  SceneViewport* record = nullptr;
  uint32_t vp_node = 0;
  uint32_t vp_priority = 0;
  uint32_t vp_root = 0;
  uint32_t node = 0;
  uint32_t path[64] = {};
  uint32_t tex_x = 0, tex_y = 0, tex_flip = 0;
  bool range_done = false;
  int sibling_stop = -1;
  bool pack_region_seen = false, pack_done = false;
  int toy = -1;
  uint64_t toys_drawn = 0;
  float toys_camera[16];
  bool toys_asked = false;
  float probe_sun = 1, probe_sky = 1, vp_sky = 1;
  bool vp_pack_light = false;
  bool baked_light = false, flame_light = false, car_shadow = false;
  bool no_cull = false, full_light = false;
  const std::vector<uint32_t>* skip_textures = nullptr;  // M3_SKIP_TEX, empty = none
  bool flames_done = false;
  float flame_matrix[16];
  uint32_t flame_first = 0, flame_count = 0;
  bool flame_valid = false;
  uint32_t light_first = 0, light_count = 0;  // the viewport's point-light range
  const uint8_t* light_records = nullptr;
  size_t light_record_count = 0;
  uint32_t polygon_counter = 0;
  std::vector<float>* collect = nullptr;
  FrameRecord* recorder = nullptr;
  uint32_t nonempty_viewports = 0;
  uint32_t print_budget = 0;
  bool shadow_seen = false;
  float shadow_matrix[16];
  uint32_t shadow_node = 0;  // node whose body matrix is in shadow_matrix, 0 none
  uint32_t switched_off = 0;  // switched-off nodes passed over (bounds self-looping chains)
};

// Limits of one build.
constexpr uint32_t kMaxNodesWalked = 399999;
constexpr int kMaxNodeDepth = 48;
constexpr int kMaxStackOnEntry = 61;
constexpr int kMaxChainDepth = 32;
constexpr int kMaxListsOpen = 3;
constexpr uint32_t kMaxListWords = 4096;
constexpr uint32_t kCourseRootNode = game(GameId::DaytonaPowerEdition).course_root_node;

// Starts a zero-filled walk for a build of scene from image (switches and environment read).
void init_walk(SceneWalk& walk, Scene& scene, const Real3D& image, SceneBuilder& builder);
void walk_viewports(SceneWalk& walk, uint32_t priority, uint32_t node, int chain_depth);
void walk_node(SceneWalk& walk, uint32_t node);
void walk_pointer(SceneWalk& walk, uint32_t pointer);
void decode_model(SceneWalk& walk, uint32_t address);

// Words [p, p + count) of the culling memory p selects (bit 23: memory B), or null when the
// record does not lie inside it.
const uint32_t* node_words(const Real3D& image, uint32_t p, uint32_t count);
// Matrix-table entry index as a 4 x 4 matrix; false when it does not lie in the memory.
bool read_table_matrix(uint32_t table, const Real3D& image, uint32_t index, float* out);

float probe_fill();   // M3_PROBE_FILL, default 0.3
float probe_floor();  // M3_PROBE_FLOOR, default 0.35
void shape_probe_light(float sun, float sky, float& out_sun, float& out_sky);

// Scenery-pack steps of the walk (the walk reaches them only for a scene that carries a pack).
uint32_t pack_course_root(const DomePack& pack);
const Real3D* pack_image(const DomePack& pack);
// Sets vp_pack_light and vp_sky at the start of a viewport.
void pack_viewport_light(SceneWalk& walk);
// Replaces the board node by the pack's scenery (the node's sibling is the caller's).
void range_graft(SceneWalk& walk);
void add_flame_lights(SceneWalk& walk, const float* m);
// Probe light of a memory-B node at depth 2 placed at pos.
void pack_node_probe_light(SceneWalk& walk, uint32_t node, const float* pos);
// Toy-car replacement of a memory-B node at P, at any depth (M3_PRINT_TOY_NEAR prints at
// every one); true when the board's node is left out, which happens only at depth 2.
bool toy_car_replacement(SceneWalk& walk, uint32_t node, const uint32_t* words, bool has_position,
                         const float* position, const float* node_matrix);
void draw_toy_car(SceneWalk& walk, int slot);
// Moves the view base's translation for the player's toy car (priorities 0-2).
void player_camera_shift(SceneWalk& walk);
// Appends the whole triangles of a vertex list to the bake's lists (9 floats and an unlit
// mark each); with see_through_only, only those whose first vertex has mode bit 3.
// Recording (scene_record.cpp): feeds the recorder a node that passed the range test; true
// when the node became an object entry whose position follows once its own matrix is applied.
bool record_node(SceneWalk& walk, uint32_t node);
void record_position(SceneWalk& walk);

void append_bake_triangles(const std::vector<SceneVertex>& list, bool see_through_only, std::vector<float>& triangles,
                           std::vector<uint8_t>& unlit);

}  // namespace m3
