#pragma once
// The Real3D scene building's switches, read once per process on first use. Shapes other than
// a flag or a number stay text here and are parsed where they are used.
#include <cstdint>
#include <vector>

#include "plat/switch_table.h"

namespace m3 {

struct SceneSwitches {
  // Models.
  bool ai_glass = true;              // M3_AI_GLASS
  int64_t sm_light = 1;              // M3_SM_LIGHT
  const char* blue_model = nullptr;  // M3_BLUE_MODEL, hex
  bool print_models = false;         // M3_PRINT_MODELS
  const char* print_cull = nullptr;  // M3_PRINT_CULL, hex
  double probe_fill = 0.3;           // M3_PROBE_FILL
  double probe_floor = 0.35;         // M3_PROBE_FLOOR
  // Packs drawn in the scene.
  double flame_r = 40.0;          // M3_FLAME_R
  double flame_i = 2.5;           // M3_FLAME_I
  int64_t flame_max = 8;          // M3_FLAME_MAX
  bool print_flames = false;      // M3_PRINT_FLAMES
  bool print_bake = false;        // M3_PRINT_BAKE
  bool print_probe = false;       // M3_PRINT_PROBE
  bool print_toys = false;        // M3_PRINT_TOYS
  bool print_toy_near = false;    // M3_PRINT_TOY_NEAR
  bool print_toy_body = false;    // M3_PRINT_TOY_BODY
  bool print_toy_yaw = false;     // M3_PRINT_TOY_YAW
  bool print_player_toy = false;  // M3_PRINT_PLAYER_TOY
  bool print_toy_words = false;   // M3_PRINT_TOY_WORDS
  bool print_toy_size = false;    // M3_PRINT_TOY_SIZE
  // Recorded light.
  bool print_rec_light = false;    // M3_PRINT_REC_LIGHT
  bool rec_keep_animated = false;  // M3_REC_KEEP_ANIMATED
  // Smoothing.
  bool print_smooth = false;              // M3_PRINT_SMOOTH
  bool smooth_in_turn = false;            // M3_SMOOTH_IN_TURN
  bool smooth_no_rematch = false;         // M3_SMOOTH_NO_REMATCH
  bool print_smooth_far = false;          // M3_PRINT_SMOOTH_FAR
  bool smooth_no_place = false;           // M3_SMOOTH_NO_PLACE
  const char* smooth_slide = nullptr;     // M3_SMOOTH_SLIDE, atof
  const char* print_smooth_vp = nullptr;  // M3_PRINT_SMOOTH_VP, atoi
  // The scene walk.
  const char* hide = nullptr;              // M3_HIDE
  const char* skip_tex = nullptr;          // M3_SKIP_TEX
  const char* vp_light_from = nullptr;     // M3_VP_LIGHT_FROM, hex
  bool no_spot = false;                    // M3_NO_SPOT
  bool no_cull = false;                    // M3_NO_CULL
  bool full_light = false;                 // M3_FULL_LIGHT
  bool sun_flip = false;                   // M3_SUN_FLIP
  const char* only_vp = nullptr;           // M3_ONLY_VP, atoi
  const char* dump_vp = nullptr;           // M3_DUMP_VP, atoi
  bool print_frustum = false;              // M3_PRINT_FRUSTUM
  bool print_vpl = false;                  // M3_PRINT_VPL
  bool print_mats = false;                 // M3_PRINT_MATS
  bool print_shadow = false;               // M3_PRINT_SHADOW
  bool path_static = false;                // M3_PATH_STATIC
  const char* print_path = nullptr;        // M3_PRINT_PATH, hex
  const char* print_node_words = nullptr;  // M3_PRINT_NODE_WORDS, hex
  const char* print_tree = nullptr;        // M3_PRINT_TREE, atoi
  // Widescreen spreading.
};

const SceneSwitches& scene_switches();
std::vector<plat::Switch> scene_switch_table();

}  // namespace m3
