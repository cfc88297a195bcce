#pragma once
// Small helpers shared by the menu drawing files: colours, easing, rounding and the window's
// layout values. Lengths are written for a 1080-line window and multiplied by the UI scale Q.
#include <algorithm>
#include <cmath>
#include <string>

#include "ui/menu.h"
#include "ui/overlay.h"

namespace ui::draw {

using Colour = Overlay::Colour;

inline Colour rgb(int r, int g, int b, float a = 1) { return {float(r) / 255, float(g) / 255, float(b) / 255, a}; }
// A colour with its alpha multiplied by k.
inline Colour at(Colour c, float k) {
  c.a *= k;
  return c;
}

inline const Colour kText = rgb(244, 241, 234);
inline const Colour kNavy = rgb(5, 9, 18);
inline const Colour kPanel = rgb(11, 18, 34);
inline const Colour kAmber = rgb(240, 192, 0);
inline const Colour kGrey = rgb(140, 140, 140);
inline const Colour kDarkGrey = rgb(58, 58, 58);
inline const Colour kLightGrey = rgb(217, 217, 217);
inline const Colour kWhite{1, 1, 1, 1};
inline const Colour kBlack{0, 0, 0, 1};

inline float ease_out(float x) { return 1 - (1 - x) * (1 - x) * (1 - x); }
inline float ease_in_out(float x) {
  if (x < 0.5f) return 4 * x * x * x;
  const float k = 2 - 2 * x;
  return 1 - k * k * k / 2;
}
inline float lerp(float p, float q, float f) { return p + (q - p) * f; }
inline float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }
// Halves away from zero.
inline float rnd(float x) { return std::round(x); }

inline int32_t code_points(const std::string& text) {
  int32_t n = 0;
  for (size_t pos = 0; pos < text.size(); ++n) next_codepoint(text, pos);
  return n;
}

// The window's size, Q, the widest 16:9 area and the menus' left edge.
struct Frame {
  float W, H, Q, wide, S;
  explicit Frame(const Overlay& o)
      : W(float(o.window_width)),
        H(float(o.window_height)),
        Q(o.scale),
        wide(std::min(16 * H / 9, W)),
        S(Menu::left_margin(o)) {}
};

inline bool value_kind(Menu::ItemKind k) {
  return k == Menu::ItemKind::Toggle || k == Menu::ItemKind::Slider || k == Menu::ItemKind::Choice;
}
inline bool hit_kind(Menu::ItemKind k) {
  return k != Menu::ItemKind::Heading && k != Menu::ItemKind::Info && k != Menu::ItemKind::Progress;
}

}  // namespace ui::draw
