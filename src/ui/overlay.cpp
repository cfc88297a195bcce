// The draw list, the quad emitter with its clip band, and the primitives built on it.
#include "ui/overlay.h"

#include <algorithm>
#include <cmath>

namespace ui {

// Turns rectangles, gradients, shadows and pictures into one list of coloured triangles for the
// frame. begin_frame empties the list and takes over the window size, so it has to run before
// anything is drawn. The primitives work out corners, texture coordinates and shape values, and
// emit_quad cuts them to the clip band and appends six vertices. Mode and shape travel in each
// vertex, which lets different kinds of quad share the list in drawing order.
static_assert(sizeof(Overlay::Vertex) == 44, "UI vertex layout");
// Size alone would not catch two swapped fields of equal size, so the offsets are pinned too.
static_assert(offsetof(Overlay::Vertex, u) == 8 && offsetof(Overlay::Vertex, colour) == 16, "UI vertex layout");
static_assert(offsetof(Overlay::Vertex, shape) == 20 && offsetof(Overlay::Vertex, outline) == 36, "UI vertex layout");
static_assert(offsetof(Overlay::Vertex, mode) == 40, "UI vertex layout");

void Overlay::begin_frame(float time) {
  draw_list.vertices.clear();
  // A band left on by the last frame would otherwise cut this one.
  draw_list.clip_on = false;
  draw_list.blur = 0;
  draw_list.dim = 0;
  draw_list.viewport_width = float(window_width);
  draw_list.viewport_height = float(window_height);
  draw_list.time = time;
  text_runs.clear();
  panels.clear();
}

uint32_t Overlay::pack_colour(const Colour& c) {
  auto channel = [](float v) -> uint32_t {
    const float f = v * 255.0f + 0.5f;
    if (!(f >= 0.0f)) return 0;  // NaN counts as below
    // Clamped before the cast, because converting a float beyond the integer's range is undefined.
    if (f > 255.0f) return 255;
    return uint32_t(f);
  };
  return channel(c.r) | channel(c.g) << 8 | channel(c.b) << 16 | channel(c.a) << 24;
}

namespace {

Overlay::Colour mix(const Overlay::Colour& a, const Overlay::Colour& b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

}  // namespace

// Corners come as top left, top right, bottom left, bottom right, with y growing downwards. The
// clipping relies on corners 0 and 1 lying above 2 and 3.
void Overlay::emit_quad(const float pos_in[4][2], const float uv_in[4][2], const Colour colours_in[4], uint32_t mode,
                        float shape0, float shape1, float shape2, float shape3, float outline) {
  float pos[4][2], uv[4][2];
  Colour col[4];
  for (int i = 0; i < 4; ++i) {
    pos[i][0] = pos_in[i][0];
    pos[i][1] = pos_in[i][1];
    uv[i][0] = uv_in[i][0];
    uv[i][1] = uv_in[i][1];
    col[i] = colours_in[i];
  }
  const DrawList& dl = draw_list;
  if (dl.clip_on) {
    const float T = dl.clip_top, B = dl.clip_bottom;
    // A quad that merely touches the band from outside is dropped as well.
    if (T >= std::max(pos[2][1], pos[3][1]) || std::min(pos[0][1], pos[1][1]) >= B) return;
    if (!(T <= std::min(pos[0][1], pos[1][1]) && std::max(pos[2][1], pos[3][1]) <= B)) {
      // Each vertical edge (0 to 2, 1 to 3) is cut on its own, everything interpolated alike.
      for (int top : {0, 1}) {
        const int bottom = top + 2;
        const float ya = pos[top][1], yb = pos[bottom][1], d = yb - ya;
        float s = 0, e = 1;
        // An edge without height keeps s = 0 and e = 1, which avoids dividing by zero. An edge
        // from 100 to 200 in a band from 120 to 180 gives s = 0.2 and e = 0.8.
        if (d > 0) {
          if (T > ya) s = (T - ya) / d;
          if (yb > B) e = (B - ya) / d;
        }
        // Both ends are computed from the uncut values, so these are saved before the first is
        // overwritten.
        const float p0[2] = {pos[top][0], pos[top][1]}, p1[2] = {pos[bottom][0], pos[bottom][1]};
        const float t0[2] = {uv[top][0], uv[top][1]}, t1[2] = {uv[bottom][0], uv[bottom][1]};
        const Colour c0 = col[top], c1 = col[bottom];
        for (int k = 0; k < 2; ++k) {
          pos[top][k] = p0[k] + (p1[k] - p0[k]) * s;
          pos[bottom][k] = p0[k] + (p1[k] - p0[k]) * e;
          uv[top][k] = t0[k] + (t1[k] - t0[k]) * s;
          uv[bottom][k] = t0[k] + (t1[k] - t0[k]) * e;
        }
        col[top] = mix(c0, c1, s);
        col[bottom] = mix(c0, c1, e);
      }
    }
  }
  // Two triangles that share the diagonal from corner 1 to corner 2.
  static constexpr int kOrder[6] = {0, 1, 2, 2, 1, 3};
  uint32_t packed[4];
  for (int i = 0; i < 4; ++i) packed[i] = pack_colour(col[i]);
  for (int c : kOrder) {
    Vertex v;
    v.x = pos[c][0];
    v.y = pos[c][1];
    v.u = uv[c][0];
    v.v = uv[c][1];
    v.colour = packed[c];
    // Shape values stay those of the uncut quad. As uv was cut along with the position, it still
    // measures from the original centre, and a clipped panel keeps its corners where they were.
    v.shape[0] = shape0;
    v.shape[1] = shape1;
    v.shape[2] = shape2;
    v.shape[3] = shape3;
    v.outline = outline;
    v.mode = mode;
    draw_list.vertices.push_back(v);
  }
}

void Overlay::quad(float left, float top, float right, float bottom, float u_min, float v_min, float u_max, float v_max,
                   const Colour& colour, uint32_t mode, float shape0, float shape1, float shape2, float shape3,
                   float outline) {
  const float pos[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
  const float uv[4][2] = {{u_min, v_min}, {u_max, v_min}, {u_min, v_max}, {u_max, v_max}};
  const Colour colours[4] = {colour, colour, colour, colour};
  emit_quad(pos, uv, colours, mode, shape0, shape1, shape2, shape3, outline);
}

// uv holds the distance from the centre in the units of the position, and shape carries the half
// sizes. The radius is limited to the shorter half side.
void Overlay::rounded_rect(float x, float y, float w, float h, const Colour& colour, float radius, float outline) {
  const float hw = w / 2, hh = h / 2, m = 1.5f;  // margin for the soft edge
  // Position and uv grow by the same margin, so their scale stays equal: 100 by 40 gives a quad of
  // 103 by 43 with uv to 51.5 and 21.5, while the shape remains 50 by 20.
  quad(x - m, y - m, x + w + m, y + h + m, -hw - m, -hh - m, hw + m, hh + m, colour, 1, hw, hh,
       std::min({hw, hh, radius}), 0.6f, outline);
}

void Overlay::vertical_gradient(float x, float y, float w, float h, const Colour& top, const Colour& bottom,
                                float radius) {
  const float hw = w / 2, hh = h / 2;
  const float pos[4][2] = {{x, y}, {x + w, y}, {x, y + h}, {x + w, y + h}};
  const float uv[4][2] = {{-hw, -hh}, {hw, -hh}, {-hw, hh}, {hw, hh}};
  // In corner order, so both top corners share one colour. There is no margin here, so the end
  // colours sit exactly on the edges.
  const Colour colours[4] = {top, top, bottom, bottom};
  emit_quad(pos, uv, colours, 1, hw, hh, std::min({hw, hh, radius}), 0.6f, 0);
}

void Overlay::horizontal_gradient(float x, float y, float w, float h, const Colour& left, const Colour& right,
                                  float radius) {
  const float hw = w / 2, hh = h / 2;
  const float pos[4][2] = {{x, y}, {x + w, y}, {x, y + h}, {x + w, y + h}};
  const float uv[4][2] = {{-hw, -hh}, {hw, -hh}, {-hw, hh}, {hw, hh}};
  // Same corner order, with the colours alternating left and right.
  const Colour colours[4] = {left, right, left, right};
  emit_quad(pos, uv, colours, 1, hw, hh, std::min({hw, hh, radius}), 0.6f, 0);
}

void Overlay::shadow(float x, float y, float w, float h, float radius, float softness, const Colour& colour) {
  // The quad must reach past the rectangle to hold the blur: softness 10 adds 12 on each side,
  // while the shape keeps its size.
  const float hw = w / 2, hh = h / 2, g = 2 + softness;
  quad(x - g, y - g, x + w + g, y + h + g, -hw - g, -hh - g, hw + g, hh + g, colour, 1, hw, hh,
       std::min({hw, hh, radius}), softness, 0);
}

void Overlay::picture(const AtlasPicture& pic, float x, float y, float w, float h, const Colour& tint) {
  if (!pic.present) return;
  quad(x, y, x + w, y + h, pic.u_min, pic.v_min, pic.u_max, pic.v_max, tint, 0);
}

void Overlay::backdrop(float alpha) {
  const float w = float(window_width), h = float(window_height);
  // Black goes first, so there is a base even without a title picture. Each layer is scaled by
  // alpha and they fade together; at 0.5 the last one has 0.31.
  rounded_rect(0, 0, w, h, {0, 0, 0, alpha}, 0);
  if (title.present) picture(title, 0, 0, w, h, {1, 1, 1, alpha});
  rounded_rect(0, 0, w, h, {0, 0, 0, 0.62f * alpha}, 0);
}

void Overlay::screen_rect(float x, float y, float w, float h, const Colour& colour) {
  // Edges are rounded, not the width, so neighbours meet without a gap. At scale 1.5 and origin 0,
  // a rectangle from 0 to 3 covers 0 to 5 and the next, from 3 to 6, covers 5 to 9.
  const float x0 = std::round(screen_scale * x + screen_origin_x), y0 = std::round(screen_scale * y + screen_origin_y);
  const float x1 = std::round(screen_scale * (x + w) + screen_origin_x);
  const float y1 = std::round(screen_scale * (y + h) + screen_origin_y);
  rounded_rect(x0, y0, x1 - x0, y1 - y0, colour, 0, 0);
}

void Overlay::screen_picture_part(const AtlasPicture& pic, float x, float y, float w, float h, float f_left,
                                  float f_top, float f_right, float f_bottom, const Colour& tint) {
  if (!pic.present) return;
  const float x0 = std::round(screen_scale * x + screen_origin_x), y0 = std::round(screen_scale * y + screen_origin_y);
  const float x1 = std::round(screen_scale * (x + w) + screen_origin_x);
  const float y1 = std::round(screen_scale * (y + h) + screen_origin_y);
  // The f_ values are fractions of the picture, not of the atlas: with u from 0.2 to 0.6, f_left
  // 0.5 gives 0.4.
  const float du = pic.u_max - pic.u_min, dv = pic.v_max - pic.v_min;
  quad(x0, y0, x1, y1, pic.u_min + f_left * du, pic.v_min + f_top * dv, pic.u_min + f_right * du,
       pic.v_min + f_bottom * dv, tint, 3);
}

// The share of the gap closed depends on time, not on the number of frames: two steps of dt / 2
// towards a fixed target equal one of dt. A rate of 10 over 0.1 closes about 63 percent.
float approach(float current, float target, float rate, float dt) {
  return current + (target - current) * (1.0f - std::exp(-rate * dt));
}

// Any byte is taken as a continuation byte, a stray continuation byte as a two-byte lead, and a
// sequence cut off by the end yields the bits gathered so far.
int32_t next_codepoint(const std::string& text, size_t& pos) {
  // pos must be below text.size() on entry. It moves on by at least one byte, so a loop over the
  // text ends.
  const uint8_t lead = uint8_t(text[pos++]);
  if (lead < 0x80) return lead;
  int more;
  int32_t value;
  if (lead >= 0xF0) {
    more = 3;
    value = lead & 0x07;
  } else if (lead >= 0xE0) {
    more = 2;
    value = lead & 0x0F;
  } else {
    more = 1;
    value = lead & 0x1F;
  }
  // Each further byte adds its low six bits: E2 82 AC starts with 2, then gives 130 and 8364,
  // which is U+20AC.
  for (; more > 0 && pos < text.size(); --more) value = value << 6 | (uint8_t(text[pos++]) & 0x3F);
  return value;
}

}  // namespace ui
