#pragma once
// Walks of a scenery pack's own image through the scene builder, for the pack's load and its
// light bake (defined in scene_pack.cpp with the walk's pack steps).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace m3 {

struct DomePack;

// Flame places of the pack's flame items, x, y, z each; the last step of load.
void find_flames(const DomePack& pack, std::vector<float>& places);
// Bake polygon records (16 floats each) of one item, in the order the walk draws them.
void walk_pack_object(const DomePack& pack, size_t item, std::vector<float>& records);
// Still triangles for the light bake: 9 floats and one unlit mark per triangle.
void collect_bake_triangles(const DomePack& pack, std::vector<float>& triangles, std::vector<uint8_t>& unlit);

}  // namespace m3
