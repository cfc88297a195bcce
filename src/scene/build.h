#pragma once
// The scene builder's entry points: a scene from the display lists of a Real3D image, and the
// in-between scene of two built ones.
#include "real3d/scene.h"

namespace m3 {

class SceneBuilder;  // scene/scene_walk.h
class Real3D;

// Fills scene's outputs from the display lists of a Real3D image (viewport chains of
// priorities 0 to 3 from node 0x800000). State kept from build to build (kept toys, player
// roots, the remembered car shadow, the picture counter) lives in builder; null uses the
// calling thread's own builder.
void build_scene(Scene& scene, const Real3D& image, SceneBuilder* builder = nullptr);

// In-between scene at fraction t from the earlier scene a to the later scene b, into out
// (neither a nor b). False leaves out as it was; the caller then shows b.
bool smooth_scene(const Scene& a, const Scene& b, float t, Scene& out);

}  // namespace m3
