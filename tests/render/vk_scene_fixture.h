#pragma once
// Small scenes for the renderer tests: viewports covering the arcade screen, quads placed by
// render-target pixel on a 512 x 384 target (the 4:3 picture fills it: 1 arcade pixel =
// 512 / 496 target pixels across, 1 down), and texture sheets.
#include <cstdint>
#include <cstring>
#include <vector>

#include "real3d/scene.h"

namespace vkscene {

constexpr int kW = 512, kH = 384;

inline m3::SceneViewport viewport(int32_t priority, float x = 0, float y = 0, float w = 496, float h = 384) {
  m3::SceneViewport v{};
  v.priority = priority;
  v.x = x;
  v.y = y;
  v.width = w;
  v.height = h;
  v.scale_x = 2;
  v.scale_y = 2;
  v.sun = 0;
  v.ambient = 0;
  return v;
}

inline m3::SceneVertex vertex(float x, float y, float z, float u, float v, uint32_t colour, uint32_t texture,
                              uint32_t mode) {
  m3::SceneVertex s{};
  s.x = x * -z;
  s.y = y * -z;
  s.z = z;
  s.u = u;
  s.v = v;
  s.light = 1.0f;
  s.colour = colour;
  s.texture = texture;
  s.mode = mode;
  s.nz = 1;
  s.probe_sun = s.probe_sky = 1;
  return s;
}

// Two triangles covering target pixels [x0, x1) x [y0, y1) of a viewport spanning the whole
// target, texel coordinates u0..u1, v0..v1, at depth z (view space, negative).
inline void quad(std::vector<m3::SceneVertex>& out, float x0, float y0, float x1, float y1, float z,
                 uint32_t colour, uint32_t texture = 0, uint32_t mode = 0, float u0 = 0, float v0 = 0,
                 float u1 = 0, float v1 = 0, float vw = kW, float vh = kH) {
  auto nx = [&](float p) { return p / vw * 2 - 1; };
  auto ny = [&](float p) { return p / vh * 2 - 1; };
  const m3::SceneVertex a = vertex(nx(x0), ny(y0), z, u0, v0, colour, texture, mode);
  const m3::SceneVertex b = vertex(nx(x1), ny(y0), z, u1, v0, colour, texture, mode);
  const m3::SceneVertex c = vertex(nx(x0), ny(y1), z, u0, v1, colour, texture, mode);
  const m3::SceneVertex d = vertex(nx(x1), ny(y1), z, u1, v1, colour, texture, mode);
  for (const m3::SceneVertex& s : {a, b, c, b, d, c}) out.push_back(s);
}

// Appends a viewport whose opaque and see-through ranges are the vertices added since the
// given marks.
inline void close_viewport(m3::Scene& s, m3::SceneViewport v, size_t opaque_mark, size_t see_mark) {
  v.opaque_first = uint32_t(opaque_mark);
  v.opaque_count = uint32_t(s.opaque.size() - opaque_mark);
  v.see_first = uint32_t(see_mark);
  v.see_count = uint32_t(s.see_through.size() - see_mark);
  s.viewports.push_back(v);
}

inline uint32_t rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

// texture word: tile origin in units of 32 texels, size 32 << code, format, sheet layer.
inline uint32_t texture_word(uint32_t x32, uint32_t y32, uint32_t wcode, uint32_t hcode, uint32_t format,
                             uint32_t layer = 0) {
  return x32 | y32 << 6 | wcode << 11 | hcode << 14 | format << 17 | layer << 20;
}

struct Sheets {
  std::vector<uint16_t> s[2] = {std::vector<uint16_t>(2048 * 1024, 0), std::vector<uint16_t>(2048 * 1024, 0)};
  uint16_t& at(int sheet, int x, int y) { return s[sheet][size_t(y) * 2048 + size_t(x)]; }
};

}  // namespace vkscene
