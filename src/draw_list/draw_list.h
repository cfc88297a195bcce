#pragma once
// One frame's UI draw list as the renderer reads it: textured or shaded quads in window pixels
// and the few values pushed beside them. Header only, so that the UI fills it and the renderer
// draws it without either linking the other.
#include <cstdint>
#include <vector>

namespace ui {

// One vertex as the renderer's pipeline reads it (binding 0, stride 44).
struct DrawVertex {
  float x, y;        // window pixels, origin top left
  float u, v;        // atlas (modes 0, 3) or offset from the shape's centre (mode 1)
  uint32_t colour;   // R in the low byte, then G, B, A
  float shape[4];    // mode 1: half width, half height, corner radius, edge softness
  float outline;     // mode 1: 0 fills, above 0 a ring of that width inside the edge
  uint32_t mode;     // 0 textured, 1 rounded box, 2 animated landscape (renderer's own), 3 arcade pixels
};

struct DrawList {
  std::vector<DrawVertex> vertices;  // six a quad, a triangle list
  float time = 0;                    // seconds; pushed to the UI shaders
  float blur = 0;                    // above 0: vertices 0-5 draw the backdrop, 6-11 draw it back
  float dim = 0;                     // darkening of the game picture, 0..1
  float viewport_width = 0;          // pixel space of the vertices; 0 or less: the render size
  float viewport_height = 0;
  bool clip_on = false;              // quads are cut to [clip_top, clip_bottom] in y
  float clip_top = 0, clip_bottom = 0;
};

}  // namespace ui
