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

namespace m3 {

namespace {

// Switches from the environment that steer decoding and its debug prints; the initial values apply
// when a variable is not set.
struct ModelEnv {
  bool ai_glass = true;
  int64_t sm_light = 1;
  uint32_t blue_model = 0xFFFFFFFF;
  bool print_models = false;
  bool print_cull = false;
  uint32_t cull_texture = 0;
  float probe_fill = 0.3f, probe_floor = 0.35f;
};

// The environment is read once, at the first call, so later changes to it have no effect on the
// running process.
const ModelEnv& model_env() {
  static const ModelEnv env = [] {
    ModelEnv e;
    if (plat::env_set("M3_AI_GLASS")) e.ai_glass = plat::env_int("M3_AI_GLASS", 1) != 0;
    e.sm_light = plat::env_int("M3_SM_LIGHT", 1);
    if (const char* v = plat::env("M3_BLUE_MODEL")) e.blue_model = uint32_t(std::strtoul(v, nullptr, 16));
    e.print_models = plat::env_set("M3_PRINT_MODELS");
    if (const char* v = plat::env("M3_PRINT_CULL")) {
      e.print_cull = true;
      e.cull_texture = uint32_t(std::strtoul(v, nullptr, 16));
    }
    e.probe_fill = float(plat::env_double("M3_PROBE_FILL", 0.3));
    e.probe_floor = float(plat::env_double("M3_PROBE_FLOOR", 0.35));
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

// The upper 24 bits as a signed number; the low byte of the same word carries other data. For
// example 0xFFFF8000 gives -128, which is -1.0 at a scale of 1/128.
inline int32_t fixed24(uint32_t w) { return int32_t(w) >> 8; }

// Reads the words of one model from polygon memory (host order) or VROM (little-endian).
struct ModelWords {
  // One of the two pointers is set, and poly wins. The index is not checked here, so callers
  // compare with count before they read.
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

// A zero vector stays as it is instead of being divided by its length.
void normalise(float* v) {
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len > 0.0f) {
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
  }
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

// Decodes polygon after polygon from the model at this word address, using the matrix on top of
// the walk's stack. Each one is either written as a bake record (collect) or turned into triangles
// in the scene's opaque or see-through list; at the end one instance covers the vertices added. An
// address outside its memory draws nothing.
void decode_model(SceneWalk& w, uint32_t address) {
  if (w.recorder) return;  // a recording walk only places nodes
  Scene& s = *w.scene;
  const Real3D& img = *w.image;
  const ModelEnv& env = model_env();
  s.models_walked += 1;
  if (env.print_models) std::fprintf(stderr, "model %07x\n", address);

  float M[16];
  mat4_mul(M, w.stack[w.top], w.view_base);
  // The list sizes before the model; the instance at the end gets its vertex ranges from them.
  const size_t opaque_start = s.opaque.size(), see_start = s.see_through.size();

  ModelWords words;
  // Low addresses index polygon memory. The others index VROM by the same word number, with
  // nothing subtracted.
  if (address < 0x100000) {
    if (address >= img.polygon.size()) return;
    words.poly = img.polygon.data() + address;
    words.count = img.polygon.size() - address;
  } else {
    if (!img.vrom_data || address >= img.vrom_words) return;
    words.vrom = img.vrom_data + 4ull * address;
    words.count = size_t(img.vrom_words) - address;
  }
  const bool on_board = w.image == w.board_image;
  const bool on_pack = !on_board;
  // The same word means a different size by board step: 0x00008000 holds 128, which is 1.0 up to
  // step 0x14 and 0.0625 after it.
  const float pos_scale = img.step <= 0x14 ? 1.0f / 128.0f : 1.0f / 2048.0f;
  // The default setting 1 turns this on for step 0x15 alone, another positive value also for later
  // steps, and zero or less turns it off.
  const bool overbright = env.sm_light > 0 && (img.step == 0x15 || (env.sm_light != 1 && img.step > 0x15));
  uint32_t colour_override = 0xFFFFFFFF;
  // Given in the model's byte order: the swap further down turns 0x0000FF into 0xFF0000, the value
  // the blue_model case sets directly after that swap.
  if (on_board && ((s.dome_blue && address == 0x72E40B) || (s.select_blue && address == 0x72E359)))
    colour_override = 0x0000FF;

  const uint32_t point_first = w.light_first;
  // A vertex's light mask has 32 bits, one for each light, so further lights are ignored.
  const uint32_t point_count = w.light_count < 32 ? w.light_count : 32;

  // The low four bits ask for corners of the previous polygon. A first polygon has none to borrow,
  // so such data is not taken as a model.
  if (words.count >= 7 && (words[0] & 0xF) == 0) {
    RawVertex prev[4] = {};
    size_t pos = 0;
    // The cap ends the walk of data that holds no end mark.
    for (uint32_t polygon_index = 0; polygon_index < 100000; ++polygon_index) {
      if (pos + 7 > words.count) break;
      uint32_t h[7];
      for (int i = 0; i < 7; ++i) h[i] = words[pos + i];
      if (h[6] == 0) break;
      const int n = 3 + ((h[0] >> 6) & 1);
      RawVertex v[4];
      int filled = 0;
      // Borrowed corners come first, in bit order, and new ones follow. For a triangle with bits 0
      // and 2 set, prev[0] and prev[2] become v[0] and v[1], one vertex is read, and the polygon
      // takes 7 + 4 = 11 words.
      for (int j = 0; j < 4 && filled < n; ++j)
        if (h[0] & (1u << j)) v[filled++] = prev[j];
      const size_t needed = 7 + 4 * size_t(n - filled);
      if (pos + needed > words.count) break;  // cut short: dropped, and the model ends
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
      // Must happen before the skips below, because the next polygon may borrow corners from one
      // that is not drawn.
      std::memcpy(prev, v, sizeof v);
      // Skipped polygons are counted too; the baked light records are looked up by this number and
      // would slip out of step otherwise.
      const uint32_t light_number = w.polygon_counter++;
      // Marks the model's final polygon. Each skip below has to test it before continuing, or the
      // walk would run on into the words after the model.
      const bool last = (h[1] >> 2) & 1;

      // The divisor is 2 to the power 22, so a header word of 0x40000000 gives a normal component
      // of 1.0.
      const float face[3] = {float(fixed24(h[1])) / 4194304.0f, float(fixed24(h[2])) / 4194304.0f,
                             float(fixed24(h[3])) / 4194304.0f};
      float tv[4][3];
      for (int i = 0; i < n; ++i) {
        const float p[3] = {v[i].x, v[i].y, v[i].z};
        transform_point(M, p, tv[i]);
      }
      float tn[3];
      transform_dir(M, face, tn);

      // A bake record is 16 floats: four corners (the fourth zero for a triangle), the unit normal
      // and the corner count. It is written ahead of the colour, texture and culling skips, so
      // record numbers match the polygon numbers of a drawing walk.
      if (w.collect) {
        std::vector<float>& out = *w.collect;
        for (int i = 0; i < 4; ++i)
          for (int k = 0; k < 3; ++k) out.push_back(i < n ? tv[i][k] : 0.0f);
        float nn[3] = {tn[0], tn[1], tn[2]};
        const float len = std::sqrt(nn[0] * nn[0] + nn[1] * nn[1] + nn[2] * nn[2]);
        for (int k = 0; k < 3; ++k) out.push_back(len > 0.0f ? nn[k] / len : 0.0f);
        out.push_back(float(n));
        if (last) break;
        continue;
      }

      s.polygons += 1;
      const uint32_t table_index = (h[4] >> 8) & 0x7FF;
      if (w.print_budget > 0) {
        const uint32_t tw = 0x400 + table_index < img.polygon.size() ? img.polygon[0x400 + table_index] : 0;
        std::fprintf(stderr, "poly @%06x: %08x %08x %08x %08x %08x %08x %08x  table[%03x]=%08x\n", address, h[0], h[1], h[2],
                    h[3], h[4], h[5], h[6], table_index, tw);
        w.print_budget -= 1;
      }

      // Colour and transparency.
      uint32_t c;
      // The colour stands in the header itself or in a table at word 0x400 of polygon memory; an
      // entry past the end of that memory gives black.
      if (h[1] & 2)
        c = h[4] >> 8;
      else
        c = 0x400 + table_index < img.polygon.size() ? img.polygon[0x400 + table_index] & 0xFFFFFF : 0;
      if (colour_override != 0xFFFFFFFF) c = colour_override;
      // Swaps the first and third bytes: 0x112233 becomes 0x332211.
      uint32_t colour = (c >> 16) | (c & 0xFF00) | ((c & 0xFF) << 16);
      if (address == env.blue_model) colour = 0xFF0000;
      const bool opaque = (h[6] >> 23) & 1;
      const uint32_t t = (h[6] >> 18) & 0x1F;
      // Level 16 gives 127 and the highest level, 31, gives 247, so a polygon without the opaque
      // bit does not reach 255.
      uint32_t alpha = opaque ? 255 : t * 255 / 32;
      const uint32_t off = h[0] & 0x300;
      // Both bits set means the polygon is not drawn; the upper one alone halves its alpha.
      if (off == 0x300) {
        if (last) break;
        continue;
      }
      if (off == 0x200) alpha /= 2;

      // Texture.
      const bool textured = (h[6] >> 10) & 1;
      uint32_t texture = 0;
      const uint32_t format = (h[6] >> 7) & 7;
      if (textured) {
        const uint32_t wc = (h[3] >> 3) & 7, hc = h[3] & 7;
        if (wc > 5 || hc > 5) {
          if (last) break;
          continue;
        }
        // Packs the texture's place and kind into one word: x in bits 0 to 5, y in 6 to 10, the
        // size codes in 11 to 16, the format in 17 to 19 and the sheet from bit 20. The node's
        // offsets wrap inside their fields, so x 60 plus 8 becomes 4. Pack polygons add 2 to the
        // sheet, which keeps them apart from the board's.
        texture = (((((h[4] & 0x1F) << 1) | ((h[5] >> 7) & 1)) + w.tex_x) & 0x3F) |
                  (((h[5] + w.tex_y) & 0x1F) << 6) | (wc << 11) | (hc << 14) | (format << 17) |
                  (((((h[4] >> 6) & 1) ^ w.tex_flip) + (on_pack ? 2 : 0)) << 20);
      }

      // Mode word.
      uint32_t mode = 0;
      if (textured) {
        mode |= scene_mode::kTextured;
        if (scene_tint_all.load(std::memory_order_relaxed) || (h[6] >> 31) || (format != 7 && ((h[3] >> 7) & 1)))
          mode |= scene_mode::kTint;
        if (((h[6] >> 24) & 0x7F) == 2) mode |= scene_mode::kSubFormat2;
        if ((h[3] >> 7) & 1) mode |= scene_mode::kH3Bit7;
        if ((h[3] >> 6) & 1) mode |= scene_mode::kH3Bit6;
      }
      if ((h[2] >> 1) & 1) mode |= scene_mode::kH2Bit1;
      if (h[2] & 1) mode |= scene_mode::kH2Bit0;
      if (h[6] >> 31) mode |= scene_mode::kFirstSeeClass;
      bool see = false;
      if (h[6] & 7) {
        see = true;
        mode |= scene_mode::kH6Low;
      }
      // A polygon with the opaque bit still counts as see-through once the halving above has left
      // its alpha at 127.
      if (!opaque || alpha != 255) see = true;
      if (see) {
        mode |= scene_mode::kSeeThrough;
        if ((h[6] >> 17) & 1) mode |= scene_mode::kLastSeeClass;
      }
      mode |= ((h[6] >> 11) & 0x1F) << scene_mode::kH6Bits11To15Shift;
      if ((h[0] >> 7) & 1) mode |= scene_mode::kH0Bit7 | (((h[6] >> 5) & 3) << 16) | (((h[0] >> 26) & 0x3F) << 18);

      // Window glass of the other cars: a fixed glass texture mapped from the model space.
      bool glass = false;
      float glass_uv[4][2];
      // Recognised by an exact match of translucency level and colour on an untextured polygon of
      // the board. The see flag is already settled, so the glass stays in the see-through list
      // although its mode word is rebuilt.
      if (env.ai_glass && on_board && img.step >= 0x20 && !textured && !opaque && t == 26 && colour == 0x997F7F) {
        glass = true;
        texture = 0x109014;
        colour = 0xFFFFFF;
        alpha = 127;
        mode = (mode & 0xFF007FEEu) | 0x998011u;
        const float ax = std::fabs(face[0]), ay = std::fabs(face[1]), az = std::fabs(face[2]);
        for (int i = 0; i < n; ++i) {
          // A pane facing mostly sideways is mapped from z and y, any other from x and z; a side
          // corner at z 1.08 lands on u 64.
          if (ax > ay && ax > az) {
            glass_uv[i][0] = (v[i].z - 1.08f) * 70.0f + 64.0f;
            glass_uv[i][1] = (v[i].y - 0.35f) * 70.0f + 64.0f;
          } else {
            const float k = v[i].z >= 0.5f ? 1.45f : -0.48f;
            glass_uv[i][0] = v[i].x * 70.0f + 64.0f;
            glass_uv[i][1] = (v[i].z - k) * 70.0f + 64.0f;
          }
        }
      }

      // Compares the whole texture word. Untextured polygons have 0 there, so a 0 in the list
      // drops them too.
      if (w.skip_textures && !w.skip_textures->empty()) {
        bool skip = false;
        for (uint32_t x : *w.skip_textures) skip |= x == texture;
        if (skip) {
          if (last) break;
          continue;
        }
      }

      // Back faces.
      const float dot = tv[0][0] * tn[0] + tv[0][1] * tn[1] + tv[0][2] * tn[2];
      if (env.print_cull && texture == env.cull_texture)
        std::fprintf(stderr,
                     "cull h %08x %08x %08x %08x %08x %08x %08x node %06x tex0 %05x: n %.3f %.3f %.3f (raw %.3f %.3f %.3f) "
                     "v0 %.2f %.2f %.2f v1 %.2f %.2f %.2f v2 %.2f %.2f %.2f dot %.3f\n",
                     h[0], h[1], h[2], h[3], h[4], h[5], h[6], w.node, texture & 0xFFFFF, double(tn[0]), double(tn[1]),
                     double(tn[2]), double(face[0]), double(face[1]), double(face[2]), double(tv[0][0]),
                     double(tv[0][1]), double(tv[0][2]), double(tv[1][0]), double(tv[1][1]), double(tv[1][2]),
                     double(tv[2][0]), double(tv[2][1]), double(tv[2][2]), double(dot));
      float sign = 1.0f;
      if (dot > 0.0f) {
        // Faces seen from behind stay when culling is off or they are translucent. An opaque one
        // with header bit 4 stays with its normal turned round, and the rest are dropped.
        if (w.no_cull || !opaque) {
          sign = 1.0f;
        } else if ((h[1] >> 4) & 1) {
          sign = -1.0f;
        } else {
          if (last) break;
          continue;
        }
      }

      // Light mode.
      const bool smooth = (h[1] >> 3) & 1;
      // Smooth shading wins when both bits are set, since the low byte then serves as a normal
      // component.
      const bool intensity_mode = ((h[1] >> 5) & 1) && !smooth;
      const bool lit = !((h[6] >> 16) & 1);
      if (lit) {
        if (!intensity_mode && !w.full_light) mode |= scene_mode::kSunLit;
        if (!w.full_light) mode |= scene_mode::kPointLit;
      }
      if (overbright) mode |= scene_mode::kOverbright;
      if (smooth) mode |= scene_mode::kSmooth;

      uint32_t mask = 0;
      // Picks the lights that can reach the polygon by testing each against a sphere around its
      // corners. A light with reach 40 at distance 41 from the centre of a polygon of radius 2 is
      // kept, as 41 is below 42. Bit k stands for light point_first + k.
      if (lit && !w.full_light && point_count > 0) {
        float centre[3] = {0, 0, 0};
        for (int i = 0; i < n; ++i)
          for (int k = 0; k < 3; ++k) centre[k] += tv[i][k] / float(n);
        float radius2 = 0;
        for (int i = 0; i < n; ++i) {
          const float dx = tv[i][0] - centre[0], dy = tv[i][1] - centre[1], dz = tv[i][2] - centre[2];
          const float d2 = dx * dx + dy * dy + dz * dz;
          if (d2 > radius2) radius2 = d2;
        }
        const float radius = std::sqrt(radius2);
        for (uint32_t k = 0; k < point_count; ++k) {
          const size_t at = size_t(point_first + k) * kPointLightFloats;
          if (at + kPointLightFloats > s.point_lights.size()) break;
          const float* L = &s.point_lights[at];
          const float dx = L[0] - centre[0], dy = L[1] - centre[1], dz = L[2] - centre[2];
          const float reach = L[3] + radius;
          if (dx * dx + dy * dy + dz * dz < reach * reach) mask |= 1u << k;
        }
      }

      SceneVertex out[4];
      // Texture coordinates count whole texels or eighths, by header bit: a raw 80 is u 80 or u
      // 10.
      const float uv_scale = ((h[1] >> 6) & 1) ? 1.0f : 0.125f;
      float face_n[3] = {tn[0], tn[1], tn[2]};
      normalise(face_n);
      for (int i = 0; i < n; ++i) {
        SceneVertex& o = out[i];
        o.x = tv[i][0];
        o.y = tv[i][1];
        o.z = tv[i][2];
        float nn[3];
        if (smooth) {
          const float vn[3] = {v[i].nx, v[i].ny, v[i].nz};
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
        // A baked record has 8 bytes, a sun and a sky byte for each of four corners, and replaces
        // the node's own probe factors. Polygons past the end of the records keep the node's.
        if (w.light_records && light_number < w.light_record_count) {
          const uint8_t* rec = w.light_records + size_t(light_number) * 8;
          shape_probe_light(float(rec[2 * i]) / 255.0f, float(rec[2 * i + 1]) / 255.0f, psun, psky);
        }
        o.probe_sun = psun;
        o.probe_sky = psky;
        const float intensity =
            (h[0] >> 7) & 1 ? float(v[i].intensity) / 255.0f : float(int8_t(v[i].intensity)) / 127.0f;
        float light;
        if (lit) {
          if (w.full_light) {
            light = 1.0f;
          } else {
            float sdot = intensity_mode ? intensity
                                        : w.sun_dir[0] * o.nx + w.sun_dir[1] * o.ny + w.sun_dir[2] * o.nz;
            sdot = sdot < 0.0f ? 0.0f : (sdot > 1.0f ? 1.0f : sdot);
            light = w.ambient * psky + sdot * w.sun * psun;
            // The negated test also turns a NaN into 0.
            if (!(light > 0.0f)) light = 0.0f;
            if (!overbright && light > 1.0f) light = 1.0f;
          }
        } else {
          light = 1.0f;
          if (overbright && img.step == 0x15 && !w.full_light)
            light = ((h[1] >> 5) & 1) ? w.ambient + intensity + 1.0f : 1.5f;
          // Unlit see-through polygons of the board follow the viewport's sky factor, which
          // pack_viewport_light leaves at 1 when it finds no usable sample.
          if (see && on_board) light *= w.vp_sky;
        }
        o.light = light;
        if (glass) {
          o.u = glass_uv[i][0];
          o.v = glass_uv[i][1];
        } else {
          o.u = float(v[i].u) * uv_scale;
          o.v = float(v[i].v) * uv_scale;
        }
        o.colour = (colour & 0xFFFFFF) | (alpha << 24);
        o.texture = texture;
        o.mode = mode;
        o.light_mask = mask;
      }
      std::vector<SceneVertex>& list = see ? s.see_through : s.opaque;
      list.push_back(out[0]);
      list.push_back(out[1]);
      list.push_back(out[2]);
      // A quad becomes the triangles 0-1-2 and 0-2-3, so corners 0 and 2 are stored twice.
      if (n == 4) {
        list.push_back(out[0]);
        list.push_back(out[2]);
        list.push_back(out[3]);
      }
      if (last) break;
    }
  }

  if (w.collect) return;
  const size_t opaque_added = s.opaque.size() - opaque_start, see_added = s.see_through.size() - see_start;
  if (opaque_added + see_added == 0) return;
  SceneInstance inst{};
  // The key is made from viewport, node, model address, image and toy car and holds no position,
  // so a model that moves keeps its key while those stay the same.
  uint64_t key = (uint64_t(w.vp_priority) + 4ull * w.vp_node) * 0x9E3779B97F4A7C15ull;
  key ^= (uint64_t(w.node & 0xFFFFFF) << 32) | address;
  if (on_pack) key ^= 0xD0E0000000000000ull;
  // The + 1 makes car 0 change the key as well; a product with 0 would leave it equal to that of a
  // model outside a toy.
  if (w.toy >= 0) key ^= uint64_t(w.toy + 1) * 0x2545F4914F6CDD1Dull;
  inst.key = key;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 3; ++r) inst.matrix[c * 3 + r] = M[c * 4 + r];
  // This is the index the next viewport added to the list will get.
  inst.viewport = uint32_t(s.viewports.size());
  inst.opaque_first = uint32_t(opaque_start);
  inst.opaque_count = uint32_t(opaque_added);
  inst.see_first = uint32_t(see_start);
  inst.see_count = uint32_t(see_added);
  s.instances.push_back(inst);
  if (env.print_models)
    std::fprintf(stderr, "  drawn %07x node %06x%s vp %d rows %.2f %.2f %.2f / %.2f %.2f %.2f / %.2f %.2f %.2f T %.1f %.1f %.1f, "
                "%u+%u vertices\n",
                address, w.node, on_pack ? " pack" : "", int(w.vp_priority), M[0], M[4], M[8], M[1], M[5], M[9], M[2],
                M[6], M[10], M[12], M[13], M[14], unsigned(opaque_added), unsigned(see_added));
}

}  // namespace m3
