#pragma once
// A menu drawn into an overlay whose atlas is built for a window, with its text runs recorded,
// and readers of the draw list: text runs by string, boxes by place and size.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ui/arcade_font.h"
#include "ui/menu.h"

namespace menutest {

using Menu = ui::Menu;
using Overlay = ui::Overlay;
using Colour = Overlay::Colour;
using Screen = Menu::Screen;
using Id = Menu::ItemId;
using Kind = Menu::ItemKind;
using Input = Menu::Input;
using TextRun = Overlay::TextRun;

inline const Menu::Game kDaytona = {"dayto2pe", "Daytona USA 2"};
inline const Menu::Game kScud = {"scudplus", "Scud Race Plus"};

inline Colour rgb(int r, int g, int b, float a = 1) { return {float(r) / 255, float(g) / 255, float(b) / 255, a}; }

inline bool same(const Colour& a, const Colour& b, float tol = 1e-4f) {
  return std::fabs(a.r - b.r) < tol && std::fabs(a.g - b.g) < tol && std::fabs(a.b - b.b) < tol &&
         std::fabs(a.a - b.a) < tol;
}

// One quad of the draw list: its corners' extent, the shape's half sizes and the first corner's
// colour.
struct Quad {
  float x0, y0, x1, y1;
  float hw, hh;
  uint32_t colour, mode;
  float outline;
};

struct Drawn {
  ui::Settings s;
  Menu m{&s};
  Overlay o;
  float W, H, Q;

  explicit Drawn(int w = 1280, int h = 720, bool font = false) {
    std::string error;
    EXPECT_TRUE(ui::load_builtin_fonts(error)) << error;
    if (font) o.set_arcade_font(ui::synthetic_arcade_capture());
    o.build_atlas(w, h);
    o.record_text = true;
    W = float(w);
    H = float(h);
    Q = o.scale;
    m.games = {kDaytona, kScud};
    m.reset();
    m.open_main();
    settle();
  }
  // Past the fade-ins, animations frozen.
  void settle() {
    m.nav.menu_time = 5;
    m.nav.screen_time = 5;
    m.motion.frame_dt = 0;
  }
  void frame(float t = 10, bool behind = false) {
    o.begin_frame(t);
    m.draw(o, t, behind);
  }
  Menu::Code input(const Input& in) { return m.handle_input(0, in); }
  Menu::Code click(float x, float y) {
    Input in;
    in.pointer_x = x;
    in.pointer_y = y;
    in.clicked = true;
    return input(in);
  }
  void point(float x, float y) {
    Input in;
    in.pointer_x = x;
    in.pointer_y = y;
    in.pointer_moved = true;
    input(in);
  }
  void press(Menu::Action a) {
    Input in;
    in.actions.push_back(int32_t(a));
    in.key_pressed = true;
    input(in);
  }
  // Opens a screen the way a player does: the cursor onto its opener, then Select.
  void open(Id id) {
    const auto& l = m.items(m.nav.screen);
    for (size_t i = 0; i < l.size(); ++i)
      if (l[i].id == id) m.nav.cursor = int32_t(i);
    press(Menu::Action::Select);
    settle();
  }
  int32_t index_of(Id id) {
    const auto& l = m.items(m.nav.screen);
    for (size_t i = 0; i < l.size(); ++i)
      if (l[i].id == id) return int32_t(i);
    return -1;
  }

  const TextRun* run(const std::string& text) const {
    for (const TextRun& r : o.text_runs)
      if (r.text == text) return &r;
    return nullptr;
  }
  std::vector<const TextRun*> runs(const std::string& text) const {
    std::vector<const TextRun*> out;
    for (const TextRun& r : o.text_runs)
      if (r.text == text) out.push_back(&r);
    return out;
  }
  std::vector<Quad> quads() const {
    std::vector<Quad> out;
    const auto& v = o.draw_list.vertices;
    for (size_t i = 0; i + 6 <= v.size(); i += 6) {
      Quad q{1e9f, 1e9f, -1e9f, -1e9f, v[i].shape[0], v[i].shape[1], v[i].colour, v[i].mode, v[i].outline};
      for (size_t k = i; k < i + 6; ++k) {
        q.x0 = std::min(q.x0, v[k].x);
        q.x1 = std::max(q.x1, v[k].x);
        q.y0 = std::min(q.y0, v[k].y);
        q.y1 = std::max(q.y1, v[k].y);
      }
      out.push_back(q);
    }
    return out;
  }
  // Boxes (rounded rects, gradients, shadows) of that width and height centred where a box at
  // (x, y) of that size is; a negative x or y matches any.
  std::vector<Quad> boxes(float x, float y, float w, float h, float tol = 0.01f) const {
    std::vector<Quad> out;
    for (const Quad& q : quads()) {
      if (q.mode != 1) continue;
      if (std::fabs(2 * q.hw - w) > tol || std::fabs(2 * q.hh - h) > tol) continue;
      if (x >= 0 && std::fabs((q.x0 + q.x1) / 2 - (x + w / 2)) > tol) continue;
      if (y >= 0 && std::fabs((q.y0 + q.y1) / 2 - (y + h / 2)) > tol) continue;
      out.push_back(q);
    }
    return out;
  }
  // The alpha byte of the last quad when it is black over the whole window, else -1.
  int last_black_over_window() const {
    const std::vector<Quad> q = quads();
    if (q.empty()) return -1;
    const Quad& l = q.back();
    if ((l.colour & 0xFFFFFF) != 0 || l.x0 > 0 || l.y0 > 0 || l.x1 < W || l.y1 < H) return -1;
    return int(l.colour >> 24);
  }
};

}  // namespace menutest
