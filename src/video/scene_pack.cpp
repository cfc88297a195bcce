// Scenery-pack steps of the walk. The pack type and its content come with the scenery
// packs; until then no scene carries a pack, the walk never calls these with one, and each
// leaves the walk as the board's image alone would have it.
#include "scenery/dome_pack.h"
#include "video/scene_walk.h"

namespace m3 {

uint32_t pack_course_root(const DomePack&) { return 0; }
const Real3D* pack_image(const DomePack&) { return nullptr; }
void pack_viewport_light(SceneWalk& walk) {
  walk.vp_pack_light = false;
  walk.vp_sky = 1.0f;
}
void range_graft(SceneWalk&) {}
void add_flame_lights(SceneWalk& walk, const float*) { walk.flames_done = true; }
void pack_node_probe_light(SceneWalk&, uint32_t, const float*) {}
bool toy_car_replacement(SceneWalk&, uint32_t, const uint32_t*, bool, const float*, const float*) { return false; }
void draw_toy_car(SceneWalk&, int) {}
void player_camera_shift(SceneWalk&) {}

void find_flames(const DomePack&, std::vector<float>& places) { places.clear(); }
void walk_pack_object(const DomePack&, size_t, std::vector<float>& records) { records.clear(); }
void collect_bake_triangles(const DomePack&, std::vector<float>& triangles, std::vector<uint8_t>& unlit) {
  triangles.clear();
  unlit.clear();
}

}  // namespace m3
