// The draw list: the clip band, colour packing, the UTF-8 step, the approach, and what the
// primitives emit (radius limit, margins, absent pictures, arcade-screen rounding).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ui/overlay.h"

namespace {

using ui::Overlay;
using Vertex = Overlay::Vertex;

constexpr Overlay::Colour kWhite{1, 1, 1, 1};

// Expected colours go through the same packing as the drawn ones; the packing itself is checked
// against literal values in PackColour.
uint32_t packed(float r, float g, float b, float a) { return Overlay::pack_colour({r, g, b, a}); }

// Corner c of the quad at index q (corners 0..3 sit at vertices 0, 1, 2, 5 of its six).
const Vertex& corner(const Overlay& o, size_t q, int c) {
  // Corner 3 appears only as the last of the six vertices. The lookup assumes that the list holds
  // nothing but whole quads and does not check q, so callers assert the size first.
  static constexpr int kAt[4] = {0, 1, 2, 5};
  return o.draw_list.vertices[q * 6 + size_t(kAt[c])];
}

TEST(UiDrawList, VerticesInCornerOrder) {
  Overlay o;
  // Each corner has its own position, uv and colour, so any swapped corner shows up.
  const float pos[4][2] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
  const float uv[4][2] = {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}, {0.7f, 0.8f}};
  const Overlay::Colour col[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 0}};
  o.emit_quad(pos, uv, col, 1, 10, 11, 12, 13, 2.5f);
  ASSERT_EQ(o.draw_list.vertices.size(), 6u);
  // Two triangles share the edge between corners 1 and 2, which is why those two are emitted
  // twice.
  const int order[6] = {0, 1, 2, 2, 1, 3};
  for (int i = 0; i < 6; ++i) {
    const Vertex& v = o.draw_list.vertices[size_t(i)];
    const int c = order[i];
    EXPECT_EQ(v.x, pos[c][0]);
    EXPECT_EQ(v.y, pos[c][1]);
    EXPECT_EQ(v.u, uv[c][0]);
    EXPECT_EQ(v.v, uv[c][1]);
    EXPECT_EQ(v.colour, Overlay::pack_colour(col[c]));
    EXPECT_EQ(v.shape[0], 10);
    EXPECT_EQ(v.shape[3], 13);
    EXPECT_EQ(v.outline, 2.5f);
    EXPECT_EQ(v.mode, 1u);
  }
}

TEST(UiDrawList, ClipBand) {
  // A quad from y 100 to 200 (uv v 0 to 1, colour alpha 0 to 1 down the quad) against bands.
  struct Case {
    const char* name;
    float top, bottom;  // band
    bool drawn;
    float y_top, y_bottom;  // resulting edge ys
  };
  // Merely touching the band counts as outside, since nothing with height would remain, while a
  // band equal to the quad keeps all of it. The edge values of undrawn cases are unused.
  const Case cases[] = {
      {"wholly above the band", 250, 300, false, 0, 0},
      {"wholly below the band", 0, 50, false, 0, 0},
      {"top corners exactly on the bottom", 0, 100, false, 0, 0},
      {"bottom corners exactly on the top", 200, 300, false, 0, 0},
      {"inside", 100, 200, true, 100, 200},
      {"straddling the top", 125, 400, true, 125, 200},
      {"straddling the bottom", 0, 150, true, 100, 150},
      {"straddling both", 110, 190, true, 110, 190},
  };
  for (const Case& c : cases) {
    // A fresh overlay for each case keeps the vertex counts independent.
    Overlay o;
    o.draw_list.clip_on = true;
    o.draw_list.clip_top = c.top;
    o.draw_list.clip_bottom = c.bottom;
    const float pos[4][2] = {{10, 100}, {50, 100}, {10, 200}, {50, 200}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    const Overlay::Colour col[4] = {{1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 1}, {0, 0, 1, 1}};
    o.emit_quad(pos, uv, col, 3, 1, 2, 3, 4, 5);
    SCOPED_TRACE(c.name);
    if (!c.drawn) {
      EXPECT_TRUE(o.draw_list.vertices.empty());
      continue;
    }
    ASSERT_EQ(o.draw_list.vertices.size(), 6u);
    // Corners side and side + 2 are the top and bottom of one vertical edge, the pair between
    // which a cut is interpolated.
    for (int side = 0; side < 2; ++side) {
      const Vertex& t = corner(o, 0, side);
      const Vertex& b = corner(o, 0, side + 2);
      EXPECT_FLOAT_EQ(t.y, c.y_top);
      EXPECT_FLOAT_EQ(b.y, c.y_bottom);
      EXPECT_EQ(t.x, side ? 50 : 10);  // x is never cut
      // s and e are the fractions of the edge at which the cuts fall. A band top of 125 gives s =
      // 0.25, so v is 0.25 and the colour is (0.75, 0, 0.25, 0.25).
      const float s = (c.y_top - 100) / 100, e = (c.y_bottom - 100) / 100;
      EXPECT_FLOAT_EQ(t.v, s);
      EXPECT_FLOAT_EQ(b.v, e);
      EXPECT_EQ(t.colour, packed(1 - s, 0, s, s));  // interpolated as floats, then packed
      EXPECT_EQ(b.colour, packed(1 - e, 0, e, e));
      // Shape, outline and mode belong to the whole quad, so a cut leaves them unchanged.
      EXPECT_EQ(t.shape[2], 3);
      EXPECT_EQ(t.outline, 5);
      EXPECT_EQ(t.mode, 3u);
    }
  }
}

TEST(UiDrawList, ClipBandCutsEachEdgeOnItsOwn) {
  // A slanted quad: the left edge runs 0..100, the right edge 50..150; the band starts at 75.
  Overlay o;
  o.draw_list.clip_on = true;
  o.draw_list.clip_top = 75;
  o.draw_list.clip_bottom = 1000;
  // At y 75 the left edge is 75/100 of the way down and the right edge only (75 - 50)/100, so one
  // shared fraction for both sides would give wrong uvs. The bottoms at 100 and 150 lie within the
  // band and stay.
  const float pos[4][2] = {{0, 0}, {100, 50}, {0, 100}, {100, 150}};
  const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  const Overlay::Colour col[4] = {kWhite, kWhite, kWhite, kWhite};
  o.emit_quad(pos, uv, col, 0, 0, 0, 0, 0, 0);
  ASSERT_EQ(o.draw_list.vertices.size(), 6u);
  EXPECT_FLOAT_EQ(corner(o, 0, 0).y, 75);
  EXPECT_FLOAT_EQ(corner(o, 0, 0).v, 0.75f);
  EXPECT_FLOAT_EQ(corner(o, 0, 1).y, 75);
  EXPECT_FLOAT_EQ(corner(o, 0, 1).v, 0.25f);
  EXPECT_FLOAT_EQ(corner(o, 0, 2).y, 100);
  EXPECT_FLOAT_EQ(corner(o, 0, 3).y, 150);
}

TEST(UiDrawList, NoClipWhenOff) {
  Overlay o;
  o.draw_list.clip_top = 0;
  o.draw_list.clip_bottom = 10;
  // quad() takes two opposite corners, not a size: with a width and height, the last y would be 0
  // instead of 1e6. The band is set but must be ignored while clip_on is false.
  o.quad(-1e6f, -1e6f, 1e6f, 1e6f, 0, 0, 1, 1, kWhite, 0);
  ASSERT_EQ(o.draw_list.vertices.size(), 6u);
  EXPECT_EQ(corner(o, 0, 0).y, -1e6f);
  EXPECT_EQ(corner(o, 0, 3).y, 1e6f);
}

TEST(UiDrawList, PackColour) {
  struct Case {
    Overlay::Colour c;
    uint32_t want;
  };
  // Red sits in the lowest byte and alpha in the highest, so 0xFF8000FF reads alpha 255, blue 128,
  // green 0, red 255. In the fourth case 0.998 * 255 + 0.5 = 254.99 becomes 254. A NaN channel
  // packs as 0.
  const Case cases[] = {
      {{1.2f, -0.1f, 0.5f, 1}, 0xFF8000FFu},  // clamped, 0.5 * 255 + 0.5 = 128
      {{0, 0, 0, 0}, 0u},
      {{1, 1, 1, 1}, 0xFFFFFFFFu},
      {{0.998f, 0.001f, 0.0019f, 0.5f}, 0x80000000u | 254u},  // truncated after adding 0.5
      {{std::nanf(""), 1, 0, 0}, 0x0000FF00u},
  };
  for (const Case& c : cases) EXPECT_EQ(Overlay::pack_colour(c.c), c.want) << std::hex << c.want;
}

TEST(UiDrawList, NextCodepoint) {
  struct Case {
    std::string bytes;
    int32_t value;
    size_t end;
  };
  // Malformed input still gives a value and moves on. 0xC3 alone keeps its low five bits, 3; 0x80
  // then 'A' gives (0 << 6) | 1 = 1. The split literals stop the compiler from reading the A or B
  // that follows as another hex digit of the escape.
  const Case cases[] = {
      {"A", 'A', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xC3", 3, 1},  // cut off: the bits so far
      {"\x80"
       "A",
       1, 2},  // a stray continuation byte leads two bytes
      {"\xE2\x9C\x93", 0x2713, 3},
      {"\xE2\x9C", 0x9C, 2},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xFF\x80\x80\x80"
       "B",
       7 << 18, 4},  // lead 0xFF: three more, its low 3 bits first
  };
  for (const Case& c : cases) {
    size_t pos = 0;
    EXPECT_EQ(ui::next_codepoint(c.bytes, pos), c.value) << c.bytes;
    EXPECT_EQ(pos, c.end) << c.bytes;
  }
  // Stepping through a string in order.
  const std::string s = "a\xC3\xA9\xE2\x80\xA6";
  std::vector<int32_t> got;
  // The loop has no step of its own: next_codepoint() advances pos, so it ends only because each
  // call consumes at least one byte.
  for (size_t pos = 0; pos < s.size();) got.push_back(ui::next_codepoint(s, pos));
  EXPECT_EQ(got, (std::vector<int32_t>{'a', 0xE9, 0x2026}));
}

// The results fit an exponential approach, target + (value - target) * exp(-rate * time). With
// rate 2 and time ln 2 the distance shrinks to a quarter, so 10 towards 0 gives 2.5. No elapsed
// time leaves the value as it was, and a huge step lands on the target without overshooting.
TEST(UiDrawList, Approach) {
  EXPECT_EQ(ui::approach(3, 10, 5, 0), 3);
  EXPECT_EQ(ui::approach(3, 10, 1000, 1), 10);
  EXPECT_FLOAT_EQ(ui::approach(0, 1, 1, std::log(2.0f)), 0.5f);
  EXPECT_FLOAT_EQ(ui::approach(10, 0, 2, std::log(2.0f)), 2.5f);
}

TEST(UiDrawList, BeginFrame) {
  Overlay o;
  o.window_width = 800;
  o.window_height = 600;
  // Fills the list with 300 vertices so that the capacity check means something: begin_frame()
  // must empty the list yet keep its memory for the next frame.
  for (int i = 0; i < 50; ++i) o.quad(0, 0, 1, 1, 0, 0, 1, 1, kWhite, 0);
  const size_t cap = o.draw_list.vertices.capacity();
  o.draw_list.clip_on = true;
  o.draw_list.blur = 2;
  o.draw_list.dim = 0.6f;
  o.begin_frame(12.5f);
  EXPECT_TRUE(o.draw_list.vertices.empty());
  EXPECT_EQ(o.draw_list.vertices.capacity(), cap);
  EXPECT_FALSE(o.draw_list.clip_on);
  EXPECT_EQ(o.draw_list.blur, 0);
  EXPECT_EQ(o.draw_list.dim, 0);
  // The viewport is taken from the window size at begin_frame(), so that size has to be set
  // beforehand.
  EXPECT_EQ(o.draw_list.viewport_width, 800);
  EXPECT_EQ(o.draw_list.viewport_height, 600);
  EXPECT_EQ(o.draw_list.time, 12.5f);
}

TEST(UiDrawList, Shapes) {
  struct Case {
    const char* name;
    float left, top, right, bottom;  // corners
    float u0, v0;                    // uv of corner 0 (corner 3 is its negation)
    float shape[4];
  };
  Overlay o;
  // These five calls must stay in the order of the cases below, because quad q is compared with
  // cases[q].
  o.rounded_rect(10, 20, 40, 20, kWhite, 100, 2);  // radius limited to the half height: a stadium
  o.rounded_rect(0, 0, 30, 30, kWhite, 6);
  o.vertical_gradient(0, 0, 40, 10, {1, 0, 0, 1}, {0, 0, 1, 1}, 50);
  o.horizontal_gradient(0, 0, 40, 10, {1, 0, 0, 1}, {0, 0, 1, 1}, 3);
  o.shadow(10, 10, 20, 40, 4, 6, {0, 0, 0, 0.5f});
  // The uvs are pixel offsets from the centre, and shape starts with half width, half height and
  // radius. For the stadium, a 1.5 margin turns 10..50 into 8.5..51.5, u starts at -(20 + 1.5),
  // and the radius 100 is cut to 10. Gradients get no margin; this shadow reaches 8 pixels out on
  // each side.
  const Case cases[] = {
      {"stadium", 8.5f, 18.5f, 51.5f, 41.5f, -21.5f, -11.5f, {20, 10, 10, 0.6f}},
      {"rounded", -1.5f, -1.5f, 31.5f, 31.5f, -16.5f, -16.5f, {15, 15, 6, 0.6f}},
      {"vertical gradient", 0, 0, 40, 10, -20, -5, {20, 5, 5, 0.6f}},
      {"horizontal gradient", 0, 0, 40, 10, -20, -5, {20, 5, 3, 0.6f}},
      {"shadow", 2, 2, 38, 58, -18, -28, {10, 20, 4, 6}},
  };
  ASSERT_EQ(o.draw_list.vertices.size(), 6u * 5);
  for (size_t q = 0; q < 5; ++q) {
    const Case& c = cases[q];
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(corner(o, q, 0).x, c.left);
    EXPECT_FLOAT_EQ(corner(o, q, 0).y, c.top);
    EXPECT_FLOAT_EQ(corner(o, q, 3).x, c.right);
    EXPECT_FLOAT_EQ(corner(o, q, 3).y, c.bottom);
    EXPECT_FLOAT_EQ(corner(o, q, 0).u, c.u0);
    EXPECT_FLOAT_EQ(corner(o, q, 0).v, c.v0);
    EXPECT_FLOAT_EQ(corner(o, q, 3).u, -c.u0);
    EXPECT_FLOAT_EQ(corner(o, q, 3).v, -c.v0);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(corner(o, q, 0).shape[i], c.shape[i]) << i;
    EXPECT_EQ(corner(o, q, 0).mode, 1u);
  }
  EXPECT_EQ(corner(o, 0, 0).outline, 2);
  EXPECT_EQ(corner(o, 1, 0).outline, 0);
  // The vertical gradient gives both top corners the first colour. The horizontal one gives it to
  // both left corners, 0 and 2.
  const uint32_t red = packed(1, 0, 0, 1), blue = packed(0, 0, 1, 1);
  EXPECT_EQ(corner(o, 2, 0).colour, red);
  EXPECT_EQ(corner(o, 2, 1).colour, red);
  EXPECT_EQ(corner(o, 2, 2).colour, blue);
  EXPECT_EQ(corner(o, 3, 1).colour, blue);
  EXPECT_EQ(corner(o, 3, 2).colour, red);
}

TEST(UiDrawList, Pictures) {
  Overlay o;
  // The final false marks the picture as not present. Both calls then emit nothing, so callers can
  // draw without testing for it.
  const Overlay::AtlasPicture absent{0.1f, 0.2f, 0.3f, 0.4f, 10, 10, false};
  o.picture(absent, 0, 0, 10, 10, kWhite);
  o.screen_picture_part(absent, 0, 0, 10, 10, 0, 0, 1, 1, kWhite);
  EXPECT_TRUE(o.draw_list.vertices.empty());

  const Overlay::AtlasPicture pic{0.25f, 0.5f, 0.75f, 1.0f, 1024, 2048, true};
  o.picture(pic, 5, 6, 10, 20, {1, 1, 1, 0.5f});
  ASSERT_EQ(o.draw_list.vertices.size(), 6u);
  EXPECT_EQ(corner(o, 0, 0).mode, 0u);
  EXPECT_EQ(corner(o, 0, 0).u, 0.25f);
  EXPECT_EQ(corner(o, 0, 3).v, 1.0f);
  EXPECT_EQ(corner(o, 0, 3).x, 15);
  EXPECT_EQ(corner(o, 0, 3).y, 26);
  EXPECT_EQ(corner(o, 0, 0).colour, packed(1, 1, 1, 0.5f));

  // A part of the picture in arcade-screen pixels, texel-exact.
  o.screen_picture_part(pic, 0, 0, 8, 16, 0.25f, 0.5f, 0.5f, 1.0f, kWhite);
  ASSERT_EQ(o.draw_list.vertices.size(), 12u);
  EXPECT_EQ(corner(o, 1, 0).mode, 3u);
  // The part is given as fractions of the picture and mapped into its atlas rectangle: u runs from
  // 0.25 + 0.5 * 0.25 = 0.375 to 0.25 + 0.5 * 0.5 = 0.5, and v starts at 0.5 + 0.5 * 0.5 = 0.75.
  EXPECT_FLOAT_EQ(corner(o, 1, 0).u, 0.375f);
  EXPECT_FLOAT_EQ(corner(o, 1, 0).v, 0.75f);
  EXPECT_FLOAT_EQ(corner(o, 1, 3).u, 0.5f);
  EXPECT_FLOAT_EQ(corner(o, 1, 3).v, 1.0f);
}

TEST(UiDrawList, ArcadeScreenRounding) {
  // Both corners map to whole window pixels, halves away from zero.
  struct Case {
    float scale, origin_x, origin_y;
    float x, y, w, h;
    float x0, y0, x1, y1;  // window rectangle
  };
  // Each corner is scaled, shifted and rounded on its own; the size is not rounded. In the first
  // case x0 is 1 * 2.5 + 10.25 = 12.75, so 13, and x1 is 3 * 2.5 + 10.25 = 17.75, so 18.
  // Neighbouring rectangles that share an edge therefore meet without a gap.
  const Case cases[] = {
      {2.5f, 10.25f, 3.5f, 1, 1, 2, 2, 13, 6, 18, 11},
      {1.5f, 0, 0, 1, 3, 2, 2, 2, 5, 5, 8},                   // 1.5 -> 2, 4.5 -> 5, 7.5 -> 8
      {1.5f, -3, -3, 1, 1, 1, 1, -2, -2, 0, 0},               // -1.5 -> -2 (away from zero)
      {2.8125f, 264, 0, 0, 0, 496, 384, 264, 0, 1659, 1080},  // the whole screen at 1080 lines
  };
  for (const Case& c : cases) {
    Overlay o;
    o.screen_scale = c.scale;
    o.screen_origin_x = c.origin_x;
    o.screen_origin_y = c.origin_y;
    o.screen_rect(c.x, c.y, c.w, c.h, kWhite);
    const Overlay::AtlasPicture pic{0, 0, 1, 1, 1, 1, true};
    o.screen_picture_part(pic, c.x, c.y, c.w, c.h, 0, 0, 1, 1, kWhite);
    // Quad 0 is the rectangle and quad 1 the picture, which covers the same pixels but carries no
    // margin.
    ASSERT_EQ(o.draw_list.vertices.size(), 12u);
    // The rectangle is a rounded box with its 1.5-pixel margin around the rounded corners.
    EXPECT_EQ(corner(o, 0, 0).x, c.x0 - 1.5f);
    EXPECT_EQ(corner(o, 0, 0).y, c.y0 - 1.5f);
    EXPECT_EQ(corner(o, 0, 3).x, c.x1 + 1.5f);
    EXPECT_EQ(corner(o, 0, 3).y, c.y1 + 1.5f);
    EXPECT_EQ(corner(o, 0, 0).shape[2], 0);
    EXPECT_EQ(corner(o, 1, 0).x, c.x0);
    EXPECT_EQ(corner(o, 1, 0).y, c.y0);
    EXPECT_EQ(corner(o, 1, 3).x, c.x1);
    EXPECT_EQ(corner(o, 1, 3).y, c.y1);
  }
}

TEST(UiDrawList, Backdrop) {
  Overlay o;
  o.window_width = 640;
  o.window_height = 360;
  o.backdrop(0.5f);
  ASSERT_EQ(o.draw_list.vertices.size(), 12u);  // no title: the two black boxes
  EXPECT_EQ(corner(o, 0, 0).colour, packed(0, 0, 0, 0.5f));
  EXPECT_EQ(corner(o, 1, 0).colour, packed(0, 0, 0, 0.31f));
  // Cleared by hand so that the second backdrop is counted from zero.
  o.draw_list.vertices.clear();
  o.title = {0, 0.1f, 0.5f, 0.2f, 1024, 400, true};
  o.backdrop(0.5f);
  // The title is drawn between the two boxes, so it becomes quad 1 and the second box moves to
  // quad 2. It reaches the far corner of the window and takes the 0.5 argument as its alpha.
  ASSERT_EQ(o.draw_list.vertices.size(), 18u);
  EXPECT_EQ(corner(o, 1, 0).mode, 0u);
  EXPECT_EQ(corner(o, 1, 3).x, 640);
  EXPECT_EQ(corner(o, 1, 3).y, 360);
  EXPECT_EQ(corner(o, 1, 0).colour, packed(1, 1, 1, 0.5f));
}

}  // namespace
