#pragma once
// A display-list builder for scene tests: writes viewport nodes, scene nodes, matrix tables,
// level-of-detail tables, lists and models into an m3::Real3D, so each walk behaviour is
// shown by a small hand-made scene.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "real3d/real3d.h"

namespace scene_test {

inline uint32_t fbits(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

// Signed 24-bit fixed point in bits 8-31 with the low byte kept.
inline uint32_t fixed(float v, float scale, uint8_t low = 0) {
  const int32_t i = int32_t(std::lround(v * scale));
  return (uint32_t(i) << 8) | low;
}

struct Vertex {
  float x = 0, y = 0, z = 0;
  int8_t nx = 0, ny = 0, nz = 0;  // vertex normal (smooth shading), also x = intensity byte
  uint16_t u = 0, v = 0;
};

struct Polygon {
  uint32_t h[7] = {};
  std::vector<Vertex> vertices;  // the ones it does not reuse

  // Direct colour 0xRRGGBB.
  Polygon& colour(uint32_t rgb) {
    h[1] |= 2;
    h[4] = (h[4] & 0xFF) | (rgb << 8);
    return *this;
  }
  Polygon& normal(float x, float y, float z) {
    h[1] = (h[1] & 0xFF) | (fixed(x, 4194304.0f) & 0xFFFFFF00u);
    h[2] = (h[2] & 0xFF) | (fixed(y, 4194304.0f) & 0xFFFFFF00u);
    h[3] = (h[3] & 0xFF) | (fixed(z, 4194304.0f) & 0xFFFFFF00u);
    return *this;
  }
};

// An opaque lit triangle (or quad) facing -z with direct colour, vertices at z.
inline Polygon facing(std::vector<Vertex> v, uint32_t rgb = 0x102030) {
  Polygon p;
  p.h[0] = v.size() == 4 ? 0x40 : 0;
  p.h[6] = 0x00800000;  // opaque
  p.colour(rgb).normal(0, 0, -1);
  p.vertices = std::move(v);
  return p;
}

inline Polygon tri(float z = 10.0f, float dx = 0.0f, uint32_t rgb = 0x102030) {
  return facing({{dx, 0, z}, {dx + 1, 0, z}, {dx, 1, z}}, rgb);
}
inline Polygon quad(float z = 10.0f) { return facing({{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}}); }

// Model words; the last polygon gets the end flag unless told otherwise.
inline std::vector<uint32_t> model_words(std::vector<Polygon> polys, bool end_flag = true, int step = 0x21) {
  std::vector<uint32_t> out;
  const float scale = step <= 0x14 ? 128.0f : 2048.0f;
  for (size_t i = 0; i < polys.size(); ++i) {
    Polygon& p = polys[i];
    if (end_flag && i + 1 == polys.size()) p.h[1] |= 4;
    for (uint32_t w : p.h) out.push_back(w);
    for (const Vertex& v : p.vertices) {
      out.push_back(fixed(v.x, scale, uint8_t(v.nx)));
      out.push_back(fixed(v.y, scale, uint8_t(v.ny)));
      out.push_back(fixed(v.z, scale, uint8_t(v.nz)));
      out.push_back(uint32_t(v.u) << 16 | v.v);
    }
  }
  return out;
}

struct NodeSpec {
  uint32_t flags = 0;     // word 0
  uint32_t word2 = 0;     // texture offset
  uint32_t matrix = 0;    // word 3 bits 0-11
  float t[3] = {0, 0, 0}; // words 4-6 (translation-only nodes)
  uint32_t child = 0;     // word 7
  uint32_t sibling = 0;   // word 8
};

struct ViewportSpec {
  int priority = 0;
  uint32_t next = 0x01000000;  // end of chain
  uint32_t scene = 0;          // word 2
  uint32_t table = 0x830000;   // matrix table (memory B)
  float x = 0, y = 0, width = 496, height = 384;
  float light[3] = {0, 0, -1};  // stored as words 4-6
  float sun = 0.5f;
  uint32_t ambient = 0x80;      // byte 1 of word 36
};

class DisplayList {
 public:
  explicit DisplayList(m3::Real3D& r) : r_(r) {}

  void put(uint32_t p, uint32_t v) {
    if (p & 0x800000)
      r_.culling_b.at(p & 0x7FFFFF) = v;
    else
      r_.culling_a.at(p) = v;
  }
  uint32_t get(uint32_t p) const { return (p & 0x800000) ? r_.culling_b.at(p & 0x7FFFFF) : r_.culling_a.at(p); }

  void viewport(uint32_t at, const ViewportSpec& s) {
    for (uint32_t i = 0; i < 64; ++i) put(at + i, 0);
    put(at + 0, uint32_t(s.priority) << 3);
    put(at + 1, s.next);
    put(at + 2, s.scene);
    put(at + 4, fbits(-s.light[2]));
    put(at + 5, fbits(s.light[0]));
    put(at + 6, fbits(s.light[1]));
    put(at + 7, fbits(s.sun));
    // Frustum tangents l = r = 1, t = b = 0.75.
    put(at + 12, fbits(1.0f));
    put(at + 13, fbits(1.0f));
    put(at + 14, fbits(0.75f));
    put(at + 15, fbits(1.0f));
    put(at + 16, fbits(-1.0f));
    put(at + 17, fbits(1.0f));
    put(at + 18, fbits(-0.75f));
    put(at + 19, fbits(1.0f));
    put(at + 20, uint32_t(s.height * 4) << 16 | uint32_t(s.width * 4));
    put(at + 22, s.table);
    put(at + 26, uint32_t(s.y * 16) << 16 | uint32_t(s.x * 16));
    put(at + 33, fbits(1.0f));
    put(at + 35, fbits(100000.0f));
    put(at + 36, s.ambient << 8);
    // Matrix 0 of its table: the coordinate change that makes the view base the identity.
    const float rows[9] = {0, 0, -1, 1, 0, 0, 0, 1, 0};
    matrix(s.table, 0, rows);
  }

  void node(uint32_t at, const NodeSpec& s) {
    put(at + 0, s.flags);
    put(at + 1, 0);
    put(at + 2, s.word2);
    put(at + 3, s.matrix);
    put(at + 4, fbits(s.t[0]));
    put(at + 5, fbits(s.t[1]));
    put(at + 6, fbits(s.t[2]));
    put(at + 7, s.child);
    put(at + 8, s.sibling);
    put(at + 9, 0);
  }

  // Matrix-table entry: 3 x 3 part row by row, then the translation.
  void matrix(uint32_t table, uint32_t index, const float rows[9], float tx = 0, float ty = 0, float tz = 0) {
    const uint32_t at = table + 12 * index;
    put(at + 0, fbits(tx));
    put(at + 1, fbits(ty));
    put(at + 2, fbits(tz));
    for (int i = 0; i < 9; ++i) put(at + 3 + i, fbits(rows[i]));
  }
  void translation_matrix(uint32_t table, uint32_t index, float tx, float ty, float tz) {
    const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    matrix(table, index, id, tx, ty, tz);
  }

  void words(uint32_t at, const std::vector<uint32_t>& w) {
    for (size_t i = 0; i < w.size(); ++i) put(at + uint32_t(i), w[i]);
  }

  // A model in polygon memory at a word address below 0x100000.
  void model(uint32_t at, const std::vector<uint32_t>& w) {
    for (size_t i = 0; i < w.size(); ++i) r_.polygon.at(at + i) = w[i];
  }

 private:
  m3::Real3D& r_;
};

// Pointer words.
inline uint32_t model_ptr(uint32_t a) { return 0x01000000 | a; }
inline uint32_t list_ptr(uint32_t a) { return 0x04000000 | a; }

}  // namespace scene_test
