#pragma once
// The menus' draw list as the renderer reads it: 44-byte vertices, six a quad, and the few
// values around them. ui::Overlay hands its draw list over in this form.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ui {

struct DrawVertex {
  float x, y;       // pixels of the draw list's viewport, origin top left
  float u, v;       // atlas 0..1 (mode 0), pixels from the box centre (mode 1), picture 0..1 (mode 3)
  uint8_t rgba[4];  // colour R, G, B, A
  float shape[4];   // mode 1: half width, half height, corner radius, edge softness
  float value;      // mode 1: outline width, 0 for a filled box
  uint32_t mode;    // 0 atlas, 1 round box, 2 animated landscape, 3 texel-exact picture
};
static_assert(sizeof(DrawVertex) == 44, "UI vertex layout");
static_assert(offsetof(DrawVertex, rgba) == 16 && offsetof(DrawVertex, shape) == 20, "UI vertex layout");
static_assert(offsetof(DrawVertex, value) == 36 && offsetof(DrawVertex, mode) == 40, "UI vertex layout");

struct DrawList {
  std::vector<DrawVertex> vertices;
  float time = 0.0f;             // seconds; drives the landscape
  float blur = 0.0f;             // above 0: vertices 0-5 draw the backdrop, 6-11 draw it back
  float dim = 0.0f;              // greys the 3D picture and the tile layers (0..1)
  float viewport_width = 0.0f;   // pixel space of the vertices; 0 or less: the render size
  float viewport_height = 0.0f;
};

}  // namespace ui
