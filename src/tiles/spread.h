#pragma once
// Widescreen HUD spread. In a window wider than the arcade's 4:3 picture the HUD (priority-3
// viewports of the scene, the front tile layer and the extra overlay picture) would stay
// bunched in the middle 496 columns; these functions move it outwards on the two screens
// they recognise from the scene's viewports:
//  - a corner-viewport screen (a small viewport in a corner, such as a rear-view mirror);
//  - a tall-view screen (two tall side-by-side 3D views).
// On other screens the front picture's empty margins are filled from its edge columns.
// Coordinates are arcade pixels: the window is 496 x 384 centred on x = 248; a layer picture
// of width W has (W - 496) / 2 margin columns each side. Picture thread only.
//
// The scene-taking functions accept any scene type with the members `viewports` (records with
// priority, x, y, width, height, scale_x, scale_y, offset_x, opaque_first, opaque_count,
// see_first, see_count), `opaque` and `see_through` (vertices with view-space x, y, z).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace m3::spread {

// Bounding box of one group of occupied 8 x 8 cells of the window (x1, y1 exclusive).
struct Piece {
  int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

constexpr int kCellColumns = 62, kCellRows = 48;

// What the spread needs of one viewport, with its screen extent when asked for.
struct ViewportSummary {
  size_t index = 0;  // in the scene's viewport list
  int32_t priority = 0;
  float x = 0, y = 0, width = 0, height = 0;
  uint32_t opaque_count = 0, see_count = 0;
  // Screen extent over the vertices in front of the camera; empty when lo > hi.
  double lo_x = 1e9, hi_x = -1e9, lo_y = 1e9, hi_y = -1e9;
  bool extent_empty() const { return lo_x > hi_x; }
};

// Widens the extent by one view-space vertex of viewport v.
void add_extent(ViewportSummary& s, float scale_x, float scale_y, float offset_x, float vx,
                float vy, float vz);

// Summaries of the viewports of priority 3 (extents only when asked for), and the count
// of all viewports.
template <class Scene>
size_t summarise(const Scene& scene, std::vector<ViewportSummary>& out, bool extents) {
  out.clear();
  const size_t count = scene.viewports.size();
  for (size_t i = 0; i < count; ++i) {
    const auto& v = scene.viewports[i];
    if (int32_t(v.priority) != 3) continue;
    ViewportSummary s;
    s.index = i;
    s.priority = int32_t(v.priority);
    s.x = float(v.x);
    s.y = float(v.y);
    s.width = float(v.width);
    s.height = float(v.height);
    s.opaque_count = uint32_t(v.opaque_count);
    s.see_count = uint32_t(v.see_count);
    if (extents) {
      auto walk = [&](const auto& list, size_t first, size_t n) {
        if (first > list.size()) return;
        const size_t end = first + n <= list.size() ? first + n : list.size();
        for (size_t k = first; k < end; ++k)
          add_extent(s, float(v.scale_x), float(v.scale_y), float(v.offset_x), list[k].x,
                     list[k].y, list[k].z);
      };
      walk(scene.opaque, size_t(v.opaque_first), size_t(v.opaque_count));
      walk(scene.see_through, size_t(v.see_first), size_t(v.see_count));
    }
    out.push_back(s);
  }
  return count;
}

// Per-thread summary list used by the scene-taking functions.
std::vector<ViewportSummary>& summary_scratch();

// Screen tests and the factor.
bool corner_viewport_shown(const std::vector<ViewportSummary>& hud);
bool tall_viewports_shown(const std::vector<ViewportSummary>& hud);
float select_factor(float margin);

// Offsets (arcade pixels) of the HUD viewports; offsets gets viewport_count entries.
void shift_hud_viewports(const std::vector<ViewportSummary>& hud, size_t viewport_count,
                         float m, std::vector<float>& offsets);
void select_pieces(const std::vector<ViewportSummary>& hud, size_t viewport_count, float F,
                   const std::vector<Piece>& pieces, std::vector<float>& offsets,
                   std::vector<int32_t>* piece_offsets);

// Flood fill of the window's occupied cells; lines whose record byte is set do not count.
void group_pieces(const uint32_t* picture, int W, std::vector<int32_t>& cells,
                  std::vector<Piece>& pieces, const uint8_t* line_record);

// Corner-viewport screen: pieces to the sides by the full margin; recorded lines kept.
void move_layer_pieces(uint32_t* front, int W, const uint8_t* line_record);
// Corner-viewport screen: the overlay picture's pieces to the sides.
void move_extra_layer(uint32_t* extra, int W);
// Tall-view screen: pieces by their group's offset (hud from summarise with extents).
void move_selected_pieces(uint32_t* front, int W, const std::vector<ViewportSummary>& hud,
                          size_t viewport_count, float F, std::vector<Piece>& pieces);
// Other screens: empty margins take the window's edge columns; false when nothing was done.
bool fill_layer_edges(uint32_t* front, int W);

// Scene forms.
template <class Scene>
bool corner_viewport_shown(const Scene& scene) {
  auto& hud = summary_scratch();
  summarise(scene, hud, false);
  return corner_viewport_shown(hud);
}
template <class Scene>
bool tall_viewports_shown(const Scene& scene) {
  auto& hud = summary_scratch();
  summarise(scene, hud, false);
  return tall_viewports_shown(hud);
}
template <class Scene>
void shift_hud_viewports(const Scene& scene, float m, std::vector<float>& offsets) {
  auto& hud = summary_scratch();
  const size_t count = summarise(scene, hud, true);
  shift_hud_viewports(hud, count, m, offsets);
}
template <class Scene>
void select_pieces(const Scene& scene, float F, const std::vector<Piece>& pieces,
                   std::vector<float>& offsets, std::vector<int32_t>* piece_offsets) {
  auto& hud = summary_scratch();
  const size_t count = summarise(scene, hud, true);
  select_pieces(hud, count, F, pieces, offsets, piece_offsets);
}
template <class Scene>
void move_selected_pieces(uint32_t* front, int W, const Scene& scene, float F,
                          std::vector<Piece>& pieces) {
  auto& hud = summary_scratch();
  const size_t count = summarise(scene, hud, true);
  move_selected_pieces(front, W, hud, count, F, pieces);
}

}  // namespace m3::spread
