#pragma once
// title.scene: a title frame's 3D scene and both texture sheets, a 56-byte header and one zlib
// stream, so the menus can draw the game's title still at any size without running the game.
#include <cstdint>
#include <string>
#include <vector>

#include "real3d/scene.h"

namespace ui {

constexpr size_t kSheetTexels = 2048 * 1024;
constexpr size_t kTitleSceneHeader = 56;

// Viewports of priority 3 and up are kept but draw nothing; instances of them, or of a viewport
// the scene lacks, are left out. Through "<path>.tmp" and a move. Errors: "no texture sheets",
// "deflate failed", "cannot write <path>.tmp" when it cannot be made, "cannot write <path>" after.
bool write_title_scene(const std::string& path, const m3::Scene& scene, const std::vector<uint16_t>& sheet0,
                       const std::vector<uint16_t>& sheet1, std::string& error);
// Replaces scene and the sheets with the file's; false on any fault. A header whose lengths do
// not fit the file or its counts is refused before anything is allocated for it.
bool read_title_scene(const std::string& path, m3::Scene& scene, std::vector<uint16_t>& sheet0,
                      std::vector<uint16_t>& sheet1);
// The file exists and its header has the magic, version 1 and the record sizes.
bool title_scene_header_ok(const std::string& path);

}  // namespace ui
