// Model decoding: polygons from polygon memory or VROM, transformed, culled, coloured,
// textured and lit per vertex, appended to the scene with one instance per drawn model.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plat/env.h"
#include "real3d/real3d.h"
#include "scene/scene_math.h"
#include "scene/scene_walk.h"
#include "scene/switches.h"

namespace m3 {

namespace {

struct ModelEnv {
  bool ai_glass = true;
  int64_t sm_light = 1;
  uint32_t blue_model = 0xFFFFFFFF;
  bool print_models = false;
  bool print_cull = false;
  uint32_t cull_texture = 0;
  float probe_fill = 0.3f, probe_floor = 0.35f;
};

const ModelEnv& model_env() {
  static const ModelEnv env = [] {
    ModelEnv e;
    const SceneSwitches& sw = scene_switches();
    e.ai_glass = sw.ai_glass;
    e.sm_light = sw.sm_light;
    if (const char* v = sw.blue_model) e.blue_model = uint32_t(std::strtoul(v, nullptr, 16));
    e.print_models = sw.print_models;
    if (const char* v = sw.print_cull) {
      e.print_cull = true;
      e.cull_texture = uint32_t(std::strtoul(v, nullptr, 16));
    }
    e.probe_fill = float(sw.probe_fill);
    e.probe_floor = float(sw.probe_floor);
    return e;
  }();
  return env;
}

// One vertex as read from the model, in model space.
struct RawVertex {
  float x, y, z;
  float nx, ny, nz;
  uint8_t intensity;
  uint16_t u, v;
};

inline int32_t fixed24(uint32_t w) { return int32_t(w) >> 8; }

// Reads the words of one model from polygon memory (host order) or VROM (little-endian).
struct ModelWords {
  const uint32_t* poly = nullptr;
  const uint8_t* vrom = nullptr;
  size_t count = 0;
  uint32_t operator[](size_t i) const {
    if (poly) return poly[i];
    const uint8_t* p = vrom + 4 * i;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
};

void transform_point(const float* m, const float* p, float* out) {
  for (int r = 0; r < 3; ++r) out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
}

void transform_dir(const float* m, const float* p, float* out) {
  for (int r = 0; r < 3; ++r) out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2];
}

void normalise(float* v) {
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len > 0.0f) {
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
  }
}

// What every polygon of one model shares.
struct ModelPass {
  explicit ModelPass(SceneWalk& walk) : w(walk), s(*walk.scene), img(*walk.image), env(model_env()) {}
  SceneWalk& w;
  Scene& s;
  const Real3D& img;
  const ModelEnv& env;
  uint32_t address = 0;
  bool on_board = false, on_pack = false, overbright = false;
  float pos_scale = 0;
  uint32_t colour_override = 0xFFFFFFFF;
  uint32_t point_first = 0, point_count = 0;
};

// One polygon as read and transformed into view space: views of the decoding loop's own
// arrays, which stay plain locals there so the loop compiles as tightly as one function.
struct Polygon {
  const uint32_t* h;     // the seven header words
  const RawVertex* v;    // model space
  const float* face;     // face normal, model space
  const float (*tv)[3];  // view space
  const float* tn;
  int n;
  bool last;  // the model's last polygon
  uint32_t light_number;
};

// How a polygon is drawn: colour, texture, mode word and lighting. Scalars only (the glass
// texture coordinates are an array beside it), so the compiler can keep it in registers.
struct Look {
  uint32_t colour, alpha, texture, mode, format, t;
  bool opaque, textured, see;
  bool glass = false;
  bool smooth, intensity_mode, lit;
};

// Reads the next polygon at pos (its vertices reused from prev by the header's flags). False
// when the model ends: no header, a zero last word, or a polygon cut short (dropped).
bool read_polygon(const ModelWords& words, size_t& pos, float pos_scale, RawVertex prev[4], uint32_t h[7],
                  RawVertex v[4], int& n) {
  if (pos + 7 > words.count) return false;
  for (int i = 0; i < 7; ++i) h[i] = words[pos + i];
  if (h[6] == 0) return false;
  n = 3 + ((h[0] >> 6) & 1);
  int filled = 0;
  for (int j = 0; j < 4 && filled < n; ++j)
    if (h[0] & (1u << j)) v[filled++] = prev[j];
  const size_t needed = 7 + 4 * size_t(n - filled);
  if (pos + needed > words.count) return false;
  size_t vp = pos + 7;
  for (; filled < n; ++filled, vp += 4) {
    const uint32_t a = words[vp], b = words[vp + 1], c = words[vp + 2], d = words[vp + 3];
    RawVertex& r = v[filled];
    r.x = float(fixed24(a)) * pos_scale;
    r.y = float(fixed24(b)) * pos_scale;
    r.z = float(fixed24(c)) * pos_scale;
    r.nx = float(int8_t(a & 0xFF)) / 127.0f;
    r.ny = float(int8_t(b & 0xFF)) / 127.0f;
    r.nz = float(int8_t(c & 0xFF)) / 127.0f;
    r.intensity = uint8_t(a & 0xFF);
    r.u = uint16_t(d >> 16);
    r.v = uint16_t(d & 0xFFFF);
  }
  pos += needed;
  std::memcpy(prev, v, 4 * sizeof(RawVertex));
  return true;
}

void transform_polygon(const float* M, const RawVertex* v, int n, const float* face, float (*tv)[3], float* tn) {
  for (int i = 0; i < n; ++i) {
    const float p[3] = {v[i].x, v[i].y, v[i].z};
    transform_point(M, p, tv[i]);
  }
  transform_dir(M, face, tn);
}

// A collecting walk takes each polygon's four corners, unit normal and corner count.
void collect_polygon(std::vector<float>& out, const Polygon& p) {
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) out.push_back(i < p.n ? p.tv[i][k] : 0.0f);
  const float* nn = p.tn;
  const float len = std::sqrt(nn[0] * nn[0] + nn[1] * nn[1] + nn[2] * nn[2]);
  for (int k = 0; k < 3; ++k) out.push_back(len > 0.0f ? nn[k] / len : 0.0f);
  out.push_back(float(p.n));
}

uint32_t table_index_of(const Polygon& p) { return (p.h[4] >> 8) & 0x7FF; }

void trace_polygon(ModelPass& m, const Polygon& p) {
  const uint32_t* h = p.h;
  const uint32_t table_index = table_index_of(p);
  const uint32_t tw = 0x400 + table_index < m.img.polygon.size() ? m.img.polygon[0x400 + table_index] : 0;
  std::fprintf(stderr, "poly @%06x: %08x %08x %08x %08x %08x %08x %08x  table[%03x]=%08x\n", m.address, h[0], h[1],
               h[2], h[3], h[4], h[5], h[6], table_index, tw);
  m.w.print_budget -= 1;
}

// Colour and transparency; false when the polygon is switched off.
bool polygon_colour(const ModelPass& m, const Polygon& p, Look& k) {
  const uint32_t* h = p.h;
  const uint32_t table_index = table_index_of(p);
  uint32_t c;
  if (h[1] & 2) c = h[4] >> 8;
  else c = 0x400 + table_index < m.img.polygon.size() ? m.img.polygon[0x400 + table_index] & 0xFFFFFF : 0;
  if (m.colour_override != 0xFFFFFFFF) c = m.colour_override;
  k.colour = (c >> 16) | (c & 0xFF00) | ((c & 0xFF) << 16);
  if (m.address == m.env.blue_model) k.colour = 0xFF0000;
  k.opaque = (h[6] >> 23) & 1;
  k.t = (h[6] >> 18) & 0x1F;
  k.alpha = k.opaque ? 255 : k.t * 255 / 32;
  const uint32_t off = h[0] & 0x300;
  if (off == 0x300) return false;
  if (off == 0x200) k.alpha /= 2;
  return true;
}

// Texture word; false when the texture's size is out of range.
bool polygon_texture(const ModelPass& m, const Polygon& p, Look& k) {
  const uint32_t* h = p.h;
  const SceneWalk& w = m.w;
  k.textured = (h[6] >> 10) & 1;
  k.texture = 0;
  k.format = (h[6] >> 7) & 7;
  if (!k.textured) return true;
  const uint32_t wc = (h[3] >> 3) & 7, hc = h[3] & 7;
  if (wc > 5 || hc > 5) return false;
  k.texture = (((((h[4] & 0x1F) << 1) | ((h[5] >> 7) & 1)) + w.tex_x) & 0x3F) | (((h[5] + w.tex_y) & 0x1F) << 6) |
              (wc << 11) | (hc << 14) | (k.format << 17) |
              (((((h[4] >> 6) & 1) ^ w.tex_flip) + (m.on_pack ? 2 : 0)) << 20);
  return true;
}

void polygon_mode(const Polygon& p, Look& k) {
  const uint32_t* h = p.h;
  uint32_t mode = 0;
  if (k.textured) {
    mode |= scene_mode::kTextured;
    if (scene_tint_all.load(std::memory_order_relaxed) || (h[6] >> 31) || (k.format != 7 && ((h[3] >> 7) & 1)))
      mode |= scene_mode::kTint;
    if (((h[6] >> 24) & 0x7F) == 2) mode |= scene_mode::kSubFormat2;
    if ((h[3] >> 7) & 1) mode |= scene_mode::kH3Bit7;
    if ((h[3] >> 6) & 1) mode |= scene_mode::kH3Bit6;
  }
  if ((h[2] >> 1) & 1) mode |= scene_mode::kH2Bit1;
  if (h[2] & 1) mode |= scene_mode::kH2Bit0;
  if (h[6] >> 31) mode |= scene_mode::kFirstSeeClass;
  k.see = false;
  if (h[6] & 7) {
    k.see = true;
    mode |= scene_mode::kH6Low;
  }
  if (!k.opaque || k.alpha != 255) k.see = true;
  if (k.see) {
    mode |= scene_mode::kSeeThrough;
    if ((h[6] >> 17) & 1) mode |= scene_mode::kLastSeeClass;
  }
  mode |= ((h[6] >> 11) & 0x1F) << scene_mode::kH6Bits11To15Shift;
  if ((h[0] >> 7) & 1) mode |= scene_mode::kH0Bit7 | (((h[6] >> 5) & 3) << 16) | (((h[0] >> 26) & 0x3F) << 18);
  k.mode = mode;
}

// Window glass of the other cars: a fixed glass texture mapped from the model space.
void car_glass(const ModelPass& m, const Polygon& p, Look& k, float (*glass_uv)[2]) {
  if (!(m.env.ai_glass && m.on_board && m.img.step >= 0x20 && !k.textured && !k.opaque && k.t == 26 &&
        k.colour == 0x997F7F))
    return;
  k.glass = true;
  k.texture = 0x109014;
  k.colour = 0xFFFFFF;
  k.alpha = 127;
  k.mode = (k.mode & 0xFF007FEEu) | 0x998011u;
  const float ax = std::fabs(p.face[0]), ay = std::fabs(p.face[1]), az = std::fabs(p.face[2]);
  for (int i = 0; i < p.n; ++i) {
    const RawVertex& v = p.v[i];
    if (ax > ay && ax > az) {
      glass_uv[i][0] = (v.z - 1.08f) * 70.0f + 64.0f;
      glass_uv[i][1] = (v.y - 0.35f) * 70.0f + 64.0f;
    } else {
      const float kz = v.z >= 0.5f ? 1.45f : -0.48f;
      glass_uv[i][0] = v.x * 70.0f + 64.0f;
      glass_uv[i][1] = (v.z - kz) * 70.0f + 64.0f;
    }
  }
}

bool texture_skipped(const SceneWalk& w, uint32_t texture) {
  if (!w.skip_textures || w.skip_textures->empty()) return false;
  bool skip = false;
  for (uint32_t x : *w.skip_textures) skip |= x == texture;
  return skip;
}

// Back faces: false when the polygon is culled, else the sign its normals take.
bool facing_sign(const ModelPass& m, const Polygon& p, const Look& k, float& sign) {
  const float(*tv)[3] = p.tv;
  const float* tn = p.tn;
  const uint32_t* h = p.h;
  const float dot = tv[0][0] * tn[0] + tv[0][1] * tn[1] + tv[0][2] * tn[2];
  if (m.env.print_cull && k.texture == m.env.cull_texture)
    std::fprintf(stderr,
                 "cull h %08x %08x %08x %08x %08x %08x %08x node %06x tex0 %05x: n %.3f %.3f %.3f (raw %.3f %.3f %.3f) "
                 "v0 %.2f %.2f %.2f v1 %.2f %.2f %.2f v2 %.2f %.2f %.2f dot %.3f\n",
                 h[0], h[1], h[2], h[3], h[4], h[5], h[6], m.w.node, k.texture & 0xFFFFF, double(tn[0]), double(tn[1]),
                 double(tn[2]), double(p.face[0]), double(p.face[1]), double(p.face[2]), double(tv[0][0]),
                 double(tv[0][1]), double(tv[0][2]), double(tv[1][0]), double(tv[1][1]), double(tv[1][2]),
                 double(tv[2][0]), double(tv[2][1]), double(tv[2][2]), double(dot));
  sign = 1.0f;
  if (dot > 0.0f) {
    if (m.w.no_cull || !k.opaque) {
      sign = 1.0f;
    } else if ((h[1] >> 4) & 1) {
      sign = -1.0f;
    } else {
      return false;
    }
  }
  return true;
}

void light_mode(const ModelPass& m, const Polygon& p, Look& k) {
  const uint32_t* h = p.h;
  k.smooth = (h[1] >> 3) & 1;
  k.intensity_mode = ((h[1] >> 5) & 1) && !k.smooth;
  k.lit = !((h[6] >> 16) & 1);
  if (k.lit) {
    if (!k.intensity_mode && !m.w.full_light) k.mode |= scene_mode::kSunLit;
    if (!m.w.full_light) k.mode |= scene_mode::kPointLit;
  }
  if (m.overbright) k.mode |= scene_mode::kOverbright;
  if (k.smooth) k.mode |= scene_mode::kSmooth;
}

// The point lights of the viewport whose reach touches the polygon's bounding sphere.
uint32_t point_light_mask(const ModelPass& m, const Polygon& p, const Look& k) {
  if (!(k.lit && !m.w.full_light && m.point_count > 0)) return 0;
  const int n = p.n;
  const float(*tv)[3] = p.tv;
  float centre[3] = {0, 0, 0};
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) centre[c] += tv[i][c] / float(n);
  float radius2 = 0;
  for (int i = 0; i < n; ++i) {
    const float dx = tv[i][0] - centre[0], dy = tv[i][1] - centre[1], dz = tv[i][2] - centre[2];
    const float d2 = dx * dx + dy * dy + dz * dz;
    if (d2 > radius2) radius2 = d2;
  }
  const float radius = std::sqrt(radius2);
  const std::vector<float>& lights = m.s.point_lights;
  uint32_t mask = 0;
  for (uint32_t c = 0; c < m.point_count; ++c) {
    const size_t at = size_t(m.point_first + c) * kPointLightFloats;
    if (at + kPointLightFloats > lights.size()) break;
    const float* L = &lights[at];
    const float dx = L[0] - centre[0], dy = L[1] - centre[1], dz = L[2] - centre[2];
    const float reach = L[3] + radius;
    if (dx * dx + dy * dy + dz * dz < reach * reach) mask |= 1u << c;
  }
  return mask;
}

// The light of vertex i with normal o's.
float vertex_light(const ModelPass& m, const Polygon& p, const Look& k, int i, const SceneVertex& o) {
  const SceneWalk& w = m.w;
  const uint32_t* h = p.h;
  const float intensity = (h[0] >> 7) & 1 ? float(p.v[i].intensity) / 255.0f : float(int8_t(p.v[i].intensity)) / 127.0f;
  float light;
  if (k.lit) {
    if (w.full_light) {
      light = 1.0f;
    } else {
      float sdot = k.intensity_mode ? intensity : w.sun_dir[0] * o.nx + w.sun_dir[1] * o.ny + w.sun_dir[2] * o.nz;
      sdot = sdot < 0.0f ? 0.0f : (sdot > 1.0f ? 1.0f : sdot);
      light = w.ambient * o.probe_sky + sdot * w.sun * o.probe_sun;
      if (!(light > 0.0f)) light = 0.0f;
      if (!m.overbright && light > 1.0f) light = 1.0f;
    }
  } else {
    light = 1.0f;
    if (m.overbright && m.img.step == 0x15 && !w.full_light)
      light = ((h[1] >> 5) & 1) ? w.ambient + intensity + 1.0f : 1.5f;
    if (k.see && m.on_board) light *= w.vp_sky;
  }
  return light;
}

// The polygon's vertices, as triangles, onto the opaque or see-through list.
void emit_polygon(ModelPass& m, const float* M, const Polygon& p, const Look& k, const float (*glass_uv)[2], float sign,
                  uint32_t mask) {
  const SceneWalk& w = m.w;
  // Copied out once: the vertex stores below could otherwise alias them.
  const int n = p.n;
  const bool smooth = k.smooth, glass = k.glass;
  const uint32_t colour = (k.colour & 0xFFFFFF) | (k.alpha << 24), texture = k.texture, mode = k.mode;
  SceneVertex out[4];
  const float uv_scale = ((p.h[1] >> 6) & 1) ? 1.0f : 0.125f;
  float face_n[3] = {p.tn[0], p.tn[1], p.tn[2]};
  normalise(face_n);
  for (int i = 0; i < n; ++i) {
    SceneVertex& o = out[i];
    o.x = p.tv[i][0];
    o.y = p.tv[i][1];
    o.z = p.tv[i][2];
    float nn[3];
    if (smooth) {
      const float vn[3] = {p.v[i].nx, p.v[i].ny, p.v[i].nz};
      transform_dir(M, vn, nn);
      normalise(nn);
    } else {
      nn[0] = face_n[0];
      nn[1] = face_n[1];
      nn[2] = face_n[2];
    }
    o.nx = nn[0] * sign;
    o.ny = nn[1] * sign;
    o.nz = nn[2] * sign;
    float psun = w.probe_sun, psky = w.probe_sky;
    if (w.light_records && p.light_number < w.light_record_count) {
      const uint8_t* rec = w.light_records + size_t(p.light_number) * 8;
      shape_probe_light(float(rec[2 * i]) / 255.0f, float(rec[2 * i + 1]) / 255.0f, psun, psky);
    }
    o.probe_sun = psun;
    o.probe_sky = psky;
    o.light = vertex_light(m, p, k, i, o);
    if (glass) {
      o.u = glass_uv[i][0];
      o.v = glass_uv[i][1];
    } else {
      o.u = float(p.v[i].u) * uv_scale;
      o.v = float(p.v[i].v) * uv_scale;
    }
    o.colour = colour;
    o.texture = texture;
    o.mode = mode;
    o.light_mask = mask;
  }
  std::vector<SceneVertex>& list = k.see ? m.s.see_through : m.s.opaque;
  list.push_back(out[0]);
  list.push_back(out[1]);
  list.push_back(out[2]);
  if (n == 4) {
    list.push_back(out[0]);
    list.push_back(out[2]);
    list.push_back(out[3]);
  }
}

// One polygon of a drawing walk: dropped when switched off, skipped or culled, else emitted.
void draw_polygon(ModelPass& m, const float* M, const Polygon& p) {
  Look k;
  float glass_uv[4][2];
  if (!polygon_colour(m, p, k) || !polygon_texture(m, p, k)) return;
  polygon_mode(p, k);
  car_glass(m, p, k, glass_uv);
  if (texture_skipped(m.w, k.texture)) return;
  float sign;
  if (!facing_sign(m, p, k, sign)) return;
  light_mode(m, p, k);
  emit_polygon(m, M, p, k, glass_uv, sign, point_light_mask(m, p, k));
}

// The instance of a model that drew vertices: its key, matrix and vertex ranges.
void add_instance(const ModelPass& m, const float* M, size_t opaque_start, size_t see_start) {
  const SceneWalk& w = m.w;
  Scene& s = m.s;
  const size_t opaque_added = s.opaque.size() - opaque_start, see_added = s.see_through.size() - see_start;
  if (opaque_added + see_added == 0) return;
  SceneInstance inst{};
  uint64_t key = (uint64_t(w.vp_priority) + 4ull * w.vp_node) * 0x9E3779B97F4A7C15ull;
  key ^= (uint64_t(w.node & 0xFFFFFF) << 32) | m.address;
  if (m.on_pack) key ^= 0xD0E0000000000000ull;
  if (w.toy >= 0) key ^= uint64_t(w.toy + 1) * 0x2545F4914F6CDD1Dull;
  inst.key = key;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 3; ++r) inst.matrix[c * 3 + r] = M[c * 4 + r];
  inst.viewport = uint32_t(s.viewports.size());
  inst.opaque_first = uint32_t(opaque_start);
  inst.opaque_count = uint32_t(opaque_added);
  inst.see_first = uint32_t(see_start);
  inst.see_count = uint32_t(see_added);
  s.instances.push_back(inst);
  if (m.env.print_models)
    std::fprintf(
        stderr,
        "  drawn %07x node %06x%s vp %d rows %.2f %.2f %.2f / %.2f %.2f %.2f / %.2f %.2f %.2f T %.1f %.1f %.1f, "
        "%u+%u vertices\n",
        m.address, w.node, m.on_pack ? " pack" : "", int(w.vp_priority), M[0], M[4], M[8], M[1], M[5], M[9], M[2], M[6],
        M[10], M[12], M[13], M[14], unsigned(opaque_added), unsigned(see_added));
}

}  // namespace

float probe_fill() { return model_env().probe_fill; }
float probe_floor() { return model_env().probe_floor; }

void shape_probe_light(float sun, float sky, float& out_sun, float& out_sky) {
  const float fill = probe_fill(), floor = probe_floor();
  out_sun = (1.0f - fill) * sun + fill;
  const float s2 = 2.0f * sky < 1.0f ? 2.0f * sky : 1.0f;
  out_sky = (1.0f - floor) * s2 + floor;
}

void decode_model(SceneWalk& w, uint32_t address) {
  if (w.recorder) return;  // a recording walk only places nodes
  ModelPass m(w);
  Scene& s = m.s;
  const Real3D& img = m.img;
  m.address = address;
  s.models_walked += 1;
  if (m.env.print_models) std::fprintf(stderr, "model %07x\n", address);

  float M[16];  // model-view matrix
  mat4_mul(M, w.stack[w.top], w.view_base);
  const size_t opaque_start = s.opaque.size(), see_start = s.see_through.size();

  ModelWords words;
  if (address < 0x100000) {
    if (address >= img.polygon.size()) return;
    words.poly = img.polygon.data() + address;
    words.count = img.polygon.size() - address;
  } else {
    if (!img.vrom_data || address >= img.vrom_words) return;
    words.vrom = img.vrom_data + 4ull * address;
    words.count = size_t(img.vrom_words) - address;
  }
  m.on_board = w.image == w.board_image;
  m.on_pack = !m.on_board;
  m.pos_scale = img.step <= 0x14 ? 1.0f / 128.0f : 1.0f / 2048.0f;
  m.overbright = m.env.sm_light > 0 && (img.step == 0x15 || (m.env.sm_light != 1 && img.step > 0x15));
  if (m.on_board && ((s.dome_blue && address == 0x72E40B) || (s.select_blue && address == 0x72E359)))
    m.colour_override = 0x0000FF;
  m.point_first = w.light_first;
  m.point_count = w.light_count < 32 ? w.light_count : 32;

  if (words.count >= 7 && (words[0] & 0xF) == 0) {
    RawVertex prev[4] = {};
    size_t pos = 0;
    for (uint32_t polygon_index = 0; polygon_index < 100000; ++polygon_index) {
      uint32_t h[7];
      RawVertex v[4];
      int n;
      if (!read_polygon(words, pos, m.pos_scale, prev, h, v, n)) break;
      const uint32_t light_number = w.polygon_counter++;
      const bool last = (h[1] >> 2) & 1;
      const float face[3] = {float(fixed24(h[1])) / 4194304.0f, float(fixed24(h[2])) / 4194304.0f,
                             float(fixed24(h[3])) / 4194304.0f};
      float tv[4][3], tn[3];
      transform_polygon(M, v, n, face, tv, tn);
      const Polygon p{h, v, face, tv, tn, n, last, light_number};
      if (w.collect) {
        collect_polygon(*w.collect, p);
      } else {
        s.polygons += 1;
        if (w.print_budget > 0) trace_polygon(m, p);
        draw_polygon(m, M, p);
      }
      if (p.last) break;
    }
  }

  if (w.collect) return;
  add_instance(m, M, opaque_start, see_start);
}

}  // namespace m3
