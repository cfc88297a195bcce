// Widescreen HUD spread: screen recognition, viewport shifts, piece grouping and moving.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "real3d/scene.h"
#include "tiles/spread.h"

namespace {

struct Vertex {
  float x = 0, y = 0, z = 0;
};
struct Viewport {
  int32_t priority = 3;
  float x = 0, y = 0, width = 0, height = 0;
  float scale_x = 2, scale_y = 2, offset_x = 0;
  uint32_t opaque_first = 0, opaque_count = 0, see_first = 0, see_count = 0;
};
struct Scene {
  std::vector<Viewport> viewports;
  std::vector<Vertex> opaque, see_through;

  // A viewport whose opaque vertices land on the screen columns lo..hi (rows lo_y..hi_y);
  // count vertices in all, behind the camera when behind is set.
  Viewport& add(int32_t priority, float x, float y, float w, float h, float lo = 0, float hi = 0,
                uint32_t count = 0, bool behind = false, float lo_y = 100, float hi_y = 200) {
    Viewport v;
    v.priority = priority;
    v.x = x, v.y = y, v.width = w, v.height = h;
    v.opaque_first = uint32_t(opaque.size());
    v.opaque_count = count;
    for (uint32_t k = 0; k < count; ++k) {
      const float t = count > 1 ? float(k) / float(count - 1) : 0.0f;
      const float sx = lo + (hi - lo) * t, sy = lo_y + (hi_y - lo_y) * t;
      // scale 2, z = -1: sx = (vx + 1) * 0.5 * w + x, sy = (vy + 1) * 0.5 * h + y
      opaque.push_back({2 * (sx - x) / w - 1, 2 * (sy - y) / h - 1, behind ? 1.0f : -1.0f});
    }
    viewports.push_back(v);
    return viewports.back();
  }
};

constexpr int W = 868, n = 186;

std::vector<uint32_t> picture(int width = W) { return std::vector<uint32_t>(size_t(width) * 384, 0); }
// Fills window rectangle [x0, x1) x [y0, y1) of a picture.
void block(std::vector<uint32_t>& p, int x0, int x1, int y0, int y1, uint32_t v, int width = W) {
  const int m = (width - 496) / 2;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) p[size_t(y) * width + m + x] = v;
}
uint32_t at(const std::vector<uint32_t>& p, int i, int y) { return p[size_t(y) * W + i]; }

}  // namespace

TEST(Spread, ScreenRecognition) {
  struct Case {
    std::vector<Viewport> vps;
    bool corner, tall;
  };
  auto vp = [](int32_t pr, float x, float y, float w, float h, uint32_t opaque = 0) {
    Viewport v;
    v.priority = pr, v.x = x, v.y = y, v.width = w, v.height = h, v.opaque_count = opaque;
    return v;
  };
  const Case cases[] = {
      {{vp(3, 310, 20, 110, 60)}, true, false},
      {{vp(3, 310, 20, 125, 60)}, false, false},
      {{vp(3, 310, 20, 96, 46)}, true, false},
      {{vp(3, 300, 20, 110, 60)}, false, false},
      {{vp(2, 310, 20, 110, 60)}, false, false},
      {{vp(3, 330, 180, 160, 160)}, true, false},
      {{vp(3, 330, 170, 160, 160)}, false, false},
      {{vp(3, 0, 0, 240, 384, 300), vp(3, 248, 0, 240, 384, 300)}, false, true},
      {{vp(3, 0, 0, 240, 384, 300)}, false, false},
      {{vp(3, 0, 0, 240, 384, 300), vp(3, 248, 0, 240, 384, 299)}, false, false},
      {{vp(3, 0, 0, 240, 379, 300), vp(3, 248, 0, 240, 384, 300)}, false, false},
      {{vp(3, 0, 0, 480, 384, 300), vp(3, 248, 0, 200, 384, 300)}, false, false},
      {{vp(2, 0, 0, 240, 384, 300), vp(3, 248, 0, 240, 384, 300)}, false, false},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    Scene s;
    s.viewports = cases[k].vps;
    EXPECT_EQ(m3::spread::corner_viewport_shown(s), cases[k].corner) << k;
    EXPECT_EQ(m3::spread::tall_viewports_shown(s), cases[k].tall) << k;
  }
}

TEST(Spread, SelectFactor) {
  EXPECT_NEAR(m3::spread::select_factor(83), 1 + 83 * 0.75 / 248, 1e-6);
  EXPECT_FLOAT_EQ(m3::spread::select_factor(0), 1.0f);
  EXPECT_FLOAT_EQ(m3::spread::select_factor(-4), 1.0f);
}

TEST(Spread, ShiftHudViewports) {
  Scene s;
  const float m = 100;
  s.add(3, 10, 10, 100, 50);                 // 0: right edge 110: left
  s.add(3, 330, 10, 100, 50);                // 1: starts at 330: right
  s.add(3, 200, 10, 100, 50);                // 2: middle: stays
  s.add(3, 0, 10, 160, 50);                  // 3: from the edge, ends at 160: left
  s.add(3, 0, 10, 300, 50);                  // 4: from the edge, ends at 300: stays
  s.add(3, 0, 0, 496, 384, 150, 200, 30);    // 5: full width, content 150-200: left
  s.add(3, 0, 0, 496, 384, 200, 300, 30);    // 6: full width, content 200-300: stays
  s.add(3, 0, 0, 496, 384, 290, 400, 30);    // 7: full width, content 290-400: right
  s.add(3, 0, 0, 496, 384, 150, 200, 30, true);  // 8: full width, nothing in front: stays
  s.add(2, 10, 10, 100, 50);                 // 9: not the HUD
  std::vector<float> off;
  m3::spread::shift_hud_viewports(s, m, off);
  const float want[] = {-m, m, 0, -m, 0, -m, 0, m, 0, 0};
  ASSERT_EQ(off.size(), std::size(want));
  for (size_t k = 0; k < off.size(); ++k) EXPECT_FLOAT_EQ(off[k], want[k]) << k;
}

TEST(Spread, GroupPiecesByNeighbouringCells) {
  auto p = picture();
  block(p, 17, 18, 20, 21, 1);    // cell (2, 2)
  block(p, 30, 31, 30, 31, 1);    // cell (3, 3), diagonal neighbour
  block(p, 80, 81, 40, 41, 1);    // cell (10, 5), alone
  block(p, 200, 210, 300, 301, 1);  // only on line 300, recorded below
  std::vector<int32_t> cells;
  std::vector<m3::spread::Piece> pieces;
  std::vector<uint8_t> rec(384, 0);
  rec[300] = 1;
  m3::spread::group_pieces(p.data(), W, cells, pieces, rec.data());
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].x0, 16);
  EXPECT_EQ(pieces[0].x1, 32);
  EXPECT_EQ(pieces[0].y0, 16);
  EXPECT_EQ(pieces[0].y1, 32);
  EXPECT_EQ(pieces[1].x0, 80);
  EXPECT_EQ(pieces[1].y1, 48);
  EXPECT_EQ(cells[3 * m3::spread::kCellColumns + 3], 0);
  EXPECT_EQ(cells[5 * m3::spread::kCellColumns + 10], 1);
  EXPECT_EQ(cells[37 * m3::spread::kCellColumns + 25], -1);
  m3::spread::group_pieces(p.data(), W, cells, pieces, nullptr);
  EXPECT_EQ(pieces.size(), 3u);
}

TEST(Spread, MoveLayerPieces) {
  auto p = picture();
  block(p, 100, 160, 10, 20, 1);   // ends before 168.64: left by n
  block(p, 160, 176, 40, 50, 2);   // stays
  block(p, 328, 360, 80, 90, 3);   // starts after 327.36: right by n
  block(p, 100, 160, 200, 201, 4);  // recorded line: kept as drawn
  p[size_t(200) * W + 5] = 5;       // its margin too
  std::vector<uint8_t> rec(384, 0);
  rec[200] = 1;
  m3::spread::move_layer_pieces(p.data(), W, rec.data());
  EXPECT_EQ(at(p, n + 100 - n, 10), 1u);
  EXPECT_EQ(at(p, n + 100, 10), 0u);
  EXPECT_EQ(at(p, n + 160, 40), 2u);
  EXPECT_EQ(at(p, n + 328 + n, 80), 3u);
  EXPECT_EQ(at(p, n + 328, 80), 0u);
  EXPECT_EQ(at(p, n + 100, 200), 4u);
  EXPECT_EQ(at(p, 5, 200), 5u);
  // A picture of the arcade's width is left alone.
  auto q = picture(496);
  block(q, 100, 160, 10, 20, 1, 496);
  const auto before = q;
  m3::spread::move_layer_pieces(q.data(), 496, nullptr);
  EXPECT_EQ(q, before);
}

TEST(Spread, MoveExtraLayer) {
  auto p = picture();
  block(p, 10, 50, 344, 384, 1);   // top line 344: stays
  block(p, 300, 340, 343, 384, 2);  // top line 343: moves right even though it reaches the bottom
  block(p, 10, 50, 100, 110, 3);    // left
  block(p, 240, 256, 100, 110, 4);  // spans the centre: stays
  m3::spread::move_extra_layer(p.data(), W);
  EXPECT_EQ(at(p, n + 10, 350), 1u);
  EXPECT_EQ(at(p, n + 300 + n, 350), 2u);
  EXPECT_EQ(at(p, n + 300, 350), 0u);
  EXPECT_EQ(at(p, 10, 105), 3u);
  EXPECT_EQ(at(p, n + 240, 105), 4u);
}

TEST(Spread, FillLayerEdges) {
  for (int holes : {1904, 1905}) {
    auto p = picture();
    block(p, 0, 496, 0, 384, 7);
    for (int k = 0; k < holes; ++k) p[size_t(k / 400) * W + n + 48 + k % 400] = 0;
    p[size_t(300) * W + 0] = 9;  // outermost pixel set: this line keeps its left margin
    const auto before = p;
    const bool done = m3::spread::fill_layer_edges(p.data(), W);
    EXPECT_EQ(done, holes == 1904);
    if (!done) {
      EXPECT_EQ(p, before);
      continue;
    }
    EXPECT_EQ(at(p, 0, 10), 7u);
    EXPECT_EQ(at(p, n - 1, 10), 7u);
    EXPECT_EQ(at(p, W - 1, 10), 7u);
    EXPECT_EQ(at(p, 0, 300), 9u);
    EXPECT_EQ(at(p, 1, 300), 0u);
    EXPECT_EQ(at(p, W - 1, 300), 7u);
  }
  auto narrow = picture(496);
  EXPECT_FALSE(m3::spread::fill_layer_edges(narrow.data(), 496));
}

// Tall views: each tall view moves by its centre's distance from 248 times (F - 1); a plate and
// the layer pieces over it move together by their group's centre.
TEST(Spread, SelectPiecesAndMoveThem) {
  Scene s;
  const float F = m3::spread::select_factor(186);
  s.add(3, 0, 0, 240, 384, 20, 220, 300);     // 0: view, centre 120
  s.add(3, 248, 0, 240, 384, 270, 470, 300);  // 1: view, centre 370
  s.add(3, 0, 0, 496, 384, 40, 100, 30, false, 100, 140);  // 2: plate 40-100, rows 100-140
  s.add(2, 0, 0, 496, 384, 0, 496, 300);      // 3: not the HUD
  auto p = picture();
  block(p, 48, 96, 104, 136, 1);   // piece over the plate
  block(p, 400, 440, 200, 240, 2);  // piece on its own
  block(p, 400, 440, 0, 30, 3);     // top strip: not a mid-screen piece
  const auto before = p;

  std::vector<m3::spread::Piece> pieces;
  m3::spread::move_selected_pieces(p.data(), W, s, F, pieces);
  ASSERT_EQ(pieces.size(), 3u);
  std::vector<float> off;
  std::vector<int32_t> piece_off;
  m3::spread::select_pieces(s, F, pieces, off, &piece_off);
  ASSERT_EQ(off.size(), 4u);
  EXPECT_NEAR(off[0], (120 - 248) * (F - 1), 1e-3);
  EXPECT_NEAR(off[1], (370 - 248) * (F - 1), 1e-3);
  EXPECT_NEAR(off[2], ((40 + 100) / 2.0 - 248) * (F - 1), 1e-3);  // the plate's group
  EXPECT_EQ(off[3], 0.0f);
  // pieces[0] is the top strip (scanned first), [1] over the plate, [2] on its own.
  ASSERT_EQ(piece_off.size(), 3u);
  EXPECT_EQ(piece_off[0], 0);
  EXPECT_EQ(piece_off[1], int32_t(std::lround(((40 + 100) / 2.0 - 248) * (F - 1))));
  EXPECT_EQ(piece_off[2], int32_t(std::lround((420 - 248) * (F - 1))));
  // The picture's pieces moved by those offsets.
  EXPECT_EQ(at(p, n + 48 + piece_off[1], 110), 1u);
  EXPECT_EQ(at(p, n + 400 + piece_off[2], 210), 2u);
  EXPECT_EQ(at(p, n + 400, 10), 3u);
  EXPECT_NE(p, before);
}

// The scene builder's own records work with the scene forms.
TEST(Spread, TakesTheScenesRecords) {
  m3::Scene s;
  m3::SceneViewport v{};
  v.priority = 3;
  v.x = 0, v.y = 0, v.width = 496, v.height = 384;
  v.scale_x = 2, v.scale_y = 2, v.offset_x = 0;
  v.opaque_first = 0, v.opaque_count = 3;
  s.viewports.push_back(v);
  for (float vx : {-0.5f, -0.45f, -0.4f}) {  // screen columns 124-149
    m3::SceneVertex p{};
    p.x = vx, p.y = 0, p.z = -1;
    s.opaque.push_back(p);
  }
  EXPECT_FALSE(m3::spread::corner_viewport_shown(s));
  EXPECT_FALSE(m3::spread::tall_viewports_shown(s));
  std::vector<float> off;
  m3::spread::shift_hud_viewports(s, 50.0f, off);
  ASSERT_EQ(off.size(), 1u);
  EXPECT_FLOAT_EQ(off[0], -50.0f);
}
