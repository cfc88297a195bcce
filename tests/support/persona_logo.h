#pragma once
// What the title personas' logos must look like once cut, for tests that check a made logo.png
// or a picture that shows one: each check returns "" when the pixels show the logo, else what
// is wrong. Pictures are RGBA words, red in the low byte (as ui::load_png gives them).
//
// Daytona (dayto2pe, daytona2): the 3D logo model, four orange bars making an E (three bars
// across, an upright on the left), about 320 x 140 (layout.h, persona.c).
// Scud Race Plus: the 2D logo of persona_art.h: three outlined shapes of 8 x 9 tiles (red, blue,
// red) with a green badge in the first, cut with nothing of the white band between them.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "synthetic_set/persona_art.h"

namespace test_support {

struct LogoBox {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  bool empty() const { return x1 < 0; }
  int w() const { return x1 - x0 + 1; }
  int h() const { return y1 - y0 + 1; }
  void add(int x, int y) {
    x0 = std::min(x0, x), x1 = std::max(x1, x);
    y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
};

inline int channel(uint32_t px, int c) { return int((px >> (8 * c)) & 255); }

// The logo model's orange (0xFFB020) as the renderer lights it.
inline bool logo_orange(uint32_t px) {
  const int r = channel(px, 0), g = channel(px, 1), b = channel(px, 2);
  return r > 150 && g > 60 && g < r - 30 && b < g - 20;
}

// The Daytona logo among the rows [0, y_end) of a picture (y_end < 0: all of them); opaque
// pixels only, so that a logo.png's transparent margin never counts.
inline std::string daytona_logo_problem(const std::vector<uint32_t>& px, int w, int h, int y_end = -1) {
  if (y_end < 0 || y_end > h) y_end = h;
  LogoBox b;
  for (int y = 0; y < y_end; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t p = px[size_t(y) * size_t(w) + size_t(x)];
      if (channel(p, 3) > 200 && logo_orange(p)) b.add(x, y);
    }
  if (b.empty()) return "no orange logo";
  char text[160];
  if (b.w() < 2 * b.h() || b.w() > 3 * b.h()) {
    std::snprintf(text, sizeof text, "the orange box is %d x %d, not about 320 x 140", b.w(), b.h());
    return text;
  }
  // The share of orange in a band of the box, given in fractions of its size.
  auto share = [&](double fx0, double fy0, double fx1, double fy1) {
    int n = 0, hit = 0;
    for (int y = b.y0 + int(fy0 * b.h()); y < b.y0 + int(fy1 * b.h()); ++y)
      for (int x = b.x0 + int(fx0 * b.w()); x < b.x0 + int(fx1 * b.w()); ++x, ++n)
        hit += logo_orange(px[size_t(y) * size_t(w) + size_t(x)]);
    return n ? double(hit) / n : 0;
  };
  for (double y : {0.04, 0.46, 0.86})
    if (share(0.2, y, 0.95, y + 0.1) < 0.8) {
      std::snprintf(text, sizeof text, "no bar at %.2f of the %d x %d box", y, b.w(), b.h());
      return text;
    }
  for (double y : {0.25, 0.68}) {
    if (share(0.2, y, 0.95, y + 0.08) > 0.05) {
      std::snprintf(text, sizeof text, "orange between the bars at %.2f of the %d x %d box", y, b.w(), b.h());
      return text;
    }
    if (share(0.0, y, 0.05, y + 0.08) < 0.6) {
      std::snprintf(text, sizeof text, "no upright at %.2f of the %d x %d box", y, b.w(), b.h());
      return text;
    }
  }
  return "";
}

// A persona_art.h colour (5-bit RGB) as the tile layers draw it.
inline uint32_t scud_logo_colour(int k) {
  const uint32_t v = synth_logo_colours[k];
  uint32_t r = v & 31, g = (v >> 5) & 31, b = (v >> 10) & 31;
  r = (r << 3) | (r >> 2), g = (g << 3) | (g >> 2), b = (b << 3) | (b >> 2);
  return r | g << 8 | b << 16 | 0xFF000000u;
}

// The Scud logo.png: its opaque part spans the three shapes (tile columns 10-37, rows 18-26 of
// the screen, three times enlarged); at the middle of each of their tiles the art table's
// colour (the badge over layer 2), and nothing at the middle of the tiles between them.
inline std::string scud_logo_problem(const std::vector<uint32_t>& px, int w, int h) {
  LogoBox b;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (channel(px[size_t(y) * size_t(w) + size_t(x)], 3) > 128) b.add(x, y);
  if (b.empty()) return "nothing opaque";
  const int col0 = 10, cols = 28, row0 = 18, rows = 9;
  char text[200];
  for (int row = row0; row < row0 + rows; ++row)
    for (int col = col0; col < col0 + cols; ++col) {
      const int x = b.x0 + int(((col - col0) * 8 + 4) * double(b.w()) / (cols * 8));
      const int y = b.y0 + int(((row - row0) * 8 + 4) * double(b.h()) / (rows * 8));
      const uint32_t got = px[size_t(y) * size_t(w) + size_t(x)];
      const int badge = synth_logo_layer1(row, col);
      const int k = badge != SYNTH_LT_CLEAR ? badge : synth_logo_layer2(row, col);
      if (k == SYNTH_LT_WHITE) {
        if (channel(got, 3) > 40) {
          std::snprintf(text, sizeof text, "tile row %d column %d: %08x where the white band is cut away", row, col,
                        got);
          return text;
        }
        continue;
      }
      const uint32_t want = scud_logo_colour(k);
      bool near = channel(got, 3) == 255;
      for (int c = 0; c < 3; ++c) near = near && std::abs(channel(got, c) - channel(want, c)) <= 12;
      if (!near) {
        std::snprintf(text, sizeof text, "tile row %d column %d: %08x, not the art's %08x (box %d,%d %dx%d)", row, col,
                      got, want, b.x0, b.y0, b.w(), b.h());
        return text;
      }
    }
  return "";
}

}  // namespace test_support
