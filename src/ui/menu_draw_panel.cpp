// The modern look's scrolling item panel of the sub-screens: one row per item kind, edge
// fading, the moving highlight, the scrollbar and the hint under the panel.
#include "ui/menu.h"
#include "ui/menu_draw_util.h"

namespace ui {

using namespace draw;
using Screen = Menu::Screen;
using Kind = Menu::ItemKind;
using Id = Menu::ItemId;

namespace {

// A hint under a panel of that width: one paragraph (its line feeds are spaces) wrapped from
// 8 to the panel's right edge.
std::vector<std::string> hint_text(const Overlay& o, std::string hint, float width) {
  // The hint came by value, so the caller's text keeps its line feeds.
  for (char& c : hint)
    if (c == '\n') c = ' ';
  return o.wrap_lines(4, hint, 0, width - 8 * o.scale);
}

// The cursor's hint under the panel, from hy down.
void draw_hint(Overlay& o, const std::string& hint, float x, float hy, float width, float alpha) {
  const float Q = o.scale, lh4 = o.line_height(4);
  // Wrapped by the same function that draw_item_panel uses to reserve room, so the lines drawn
  // match the lines counted.
  for (const std::string& line : hint_text(o, hint, width)) {
    o.text(4, x + 8 * Q, hy, line, at(kText, 0.62f * alpha), 0, 0);
    hy += lh4;
  }
}

}  // namespace

// The control on the right of a row: a toggle, slider, choice box, the bindings or a text field.
void Menu::draw_panel_control(Overlay& o, const Item& it, const PanelRow& row) {
  const float Q = row.Q, X = row.X, yc = row.yc, h = row.h, vis = row.vis, dt = row.dt, pulse = row.pulse;
  const bool on = row.on, caret = row.caret;
  float* anim = row.anim;
  // The top position that centres one line of the given text style on the row's middle.
  auto centred = [&](int style) { return yc - o.line_height(style) / 2; };
  switch (it.kind) {
    case Kind::Toggle: {
      const float state = toggle_value(it.id) ? 1 : 0;
      // The knob's position is kept between pictures through anim. A negative stored value means
      // it has none yet and jumps to the setting instead of sliding; without a slot it is drawn at
      // the setting directly.
      float k = anim ? *anim : state;
      if (k < 0) k = state;
      k = approach(k, state, 16, dt);
      if (anim) *anim = k;
      // Blends from faint white to the accent colour. At k = 0.5 an accent red of 0.2 gives 0.6,
      // and the opacity is 0.58 before vis.
      const Colour track{1 + (accent.r - 1) * k, 1 + (accent.g - 1) * k, 1 + (accent.b - 1) * k,
                         (0.16f + 0.84f * k) * vis};
      o.rounded_rect(X - 62 * Q, yc - 17 * Q, 62 * Q, 34 * Q, track, 17 * Q);
      const float kx = X - 45 * Q + 28 * Q * k;
      o.shadow(kx - 12 * Q, yc - 10 * Q, 24 * Q, 24 * Q, 12 * Q, 4 * Q, at(kBlack, 0.35f * vis));
      o.rounded_rect(kx - 12.5f * Q, yc - 12.5f * Q, 25 * Q, 25 * Q, at(kWhite, vis), 12.5f * Q);
      o.text(4, X - 78 * Q, centred(4), state > 0 ? "On" : "Off", at(kText, 0.55f * vis), 2, 0);
      break;
    }
    case Kind::Slider: {
      const ui::Settings& c = cfg();
      const int32_t p = it.id == Id::MusicVolume     ? c.music_volume
                        : it.id == Id::EffectsVolume ? c.sfx_volume
                                                     : c.volume;
      const float want = float(p) / 100;
      float k = anim ? *anim : want;
      if (k < 0) k = want;
      k = approach(k, want, 18, dt);
      if (anim) *anim = k;
      const float x0 = X - 220 * Q, len = 220 * Q;
      // apply_setting turns a click into a volume with these two values. They depend only on the
      // panel's right edge and the scale, so the sliders of one panel can share them.
      targets.slider_x = x0;
      targets.slider_width = len;
      o.rounded_rect(x0, yc - 3 * Q, len, 6 * Q, at(kWhite, 0.16f * vis), 3 * Q);
      // The filled part is at least as long as it is high, so its rounded ends still fit at volume
      // 0.
      o.horizontal_gradient(x0, yc - 3 * Q, std::max(6 * Q, len * k), 6 * Q, at(accent, 0.75f * vis), at(accent, vis),
                            3 * Q);
      o.shadow(x0 + len * k - 11 * Q, yc - 9 * Q, 22 * Q, 22 * Q, 11 * Q, 4 * Q, at(kBlack, 0.35f * vis));
      // The knob's radius grows from 10 to 12 units with the row's highlight.
      const float m = (10 + 2 * h) * Q;
      o.rounded_rect(x0 + len * k - m, yc - m, 2 * m, 2 * m, at(kWhite, vis), m);
      o.text(4, x0 - 22 * Q, centred(4), value_label(it), at(kText, 0.8f * vis), 2, 0);
      break;
    }
    case Kind::Choice: {
      const float x0 = X - 290 * Q;
      // Recorded for apply, which steps back for a click in the left 40 percent of the box and
      // forward for one further right.
      targets.value_box_x = x0;
      targets.value_box_width = 290 * Q;
      o.rounded_rect(x0, yc - 20 * Q, 290 * Q, 40 * Q, at(kWhite, (0.05f + 0.05f * h) * vis), 20 * Q);
      const Colour arrows = at(kText, (0.35f + 0.5f * h) * vis);
      o.text(1, x0 + 18 * Q, centred(1) - 2 * Q, "\xE2\x80\xB9", arrows, 0, 0);
      o.text(1, X - 18 * Q, centred(1) - 2 * Q, "\xE2\x80\xBA", arrows, 2, 0);
      o.text(3, x0 + 145 * Q, centred(3), value_label(it), at(kText, vis), 1, 0);
      break;
    }
    case Kind::Binding: {
      if (edit.capture_index >= 0 && edit.capture_index == it.extra) {
        o.rounded_rect(X - 482 * Q, yc - 21 * Q, 494 * Q, 42 * Q, at(accent, 0.16f * vis), 21 * Q);
        o.rounded_rect(X - 482 * Q, yc - 21 * Q, 494 * Q, 42 * Q, at(accent, pulse * vis), 21 * Q, 1.5f * Q);
        o.text(4, X - 462 * Q, centred(4), "Press a key or a gamepad button\xE2\x80\xA6", at(kText, vis), 0, 0);
        break;
      }
      // A row whose number lies outside the control table has no binding and shows a dash in both
      // columns.
      const Binding* b = it.extra >= 0 && it.extra < kControlCount ? &cfg().bindings[it.extra] : nullptr;
      const std::string key = b ? b->key : "", pad = b ? b->pad : "";
      if (!key.empty()) o.badge(X - 470 * Q, yc - 17 * Q, key_label(key), at(kText, 0.95f * vis), 34 * Q);
      else o.text(3, X - 470 * Q, centred(3), "\xE2\x80\x94", at(kText, 0.35f * vis), 0, 0);
      if (!pad.empty()) o.badge(X - 230 * Q, yc - 17 * Q, binding_text(pad), at(kText, 0.95f * vis), 34 * Q);
      else o.text(3, X - 230 * Q, centred(3), "\xE2\x80\x94", at(kText, 0.35f * vis), 0, 0);
      break;
    }
    case Kind::TextField: {
      const float x0 = X - 380 * Q;
      o.rounded_rect(x0, yc - 20 * Q, 380 * Q, 40 * Q, at(kWhite, (0.05f + 0.05f * h) * vis), 20 * Q);
      std::string text = value_label(it);
      if (edit.editing && on) {
        o.rounded_rect(x0, yc - 20 * Q, 380 * Q, 40 * Q, at(accent, pulse * vis), 20 * Q, 1.5f * Q);
        if (caret) text += "|";
      }
      if (!text.empty()) o.text(3, x0 + 20 * Q, centred(3), text, at(kText, vis), 0, 0);
      else o.text(4, x0 + 20 * Q, centred(4), "type it here", at(kText, 0.35f * vis), 0, 0);
      break;
    }
    default: break;
  }
}

// Works in two passes. The first measures the rows, which gives the panel's height and the scroll
// target; the second draws the rows at the eased scroll position. It also advances the animation
// state in motion and records the click areas, so it is meant to run once a picture.
void Menu::draw_item_panel(Overlay& o, float x, float y, float width, float alpha) {
  const Frame f(o);
  const float Q = f.Q, dt = motion.frame_dt;
  const bool controls = nav.screen == Screen::Controls;
  const float K = (controls ? 56 : 64) * Q, L = (controls ? 48 : 54) * Q;
  const std::vector<Item> list = items(nav.screen);
  // Information rows wrap to the row's text width, each line further adding a line to the row;
  // the hint under the panel wraps to the panel's width, and the panel leaves room for the
  // longest hint of its list so that it does not move with the cursor.
  const float lh4 = o.line_height(4);
  std::vector<std::vector<std::string>> info(list.size());
  // Room for one hint line is kept even if no item has a hint.
  size_t hint_lines = 1;
  for (size_t j = 0; j < list.size(); ++j) {
    if (list[j].kind == Kind::Info) info[j] = o.wrap_lines(4, list[j].label, 0, width - 80 * Q);
    if (!list[j].hint.empty()) hint_lines = std::max(hint_lines, hint_text(o, list[j].hint, width).size());
  }
  // An information row of three lines is K plus two line heights. A heading without a label is
  // just a gap of 0.4 * L. Both passes must use this function, or the highlight and the rows would
  // drift apart.
  auto height_of_row = [&](size_t j) {
    const Item& it = list[j];
    if (it.kind == Kind::Info && info[j].size() > 1) return K + float(info[j].size() - 1) * lh4;
    if (it.kind != Kind::Heading) return K;
    return it.label.empty() ? 0.4f * L : L;
  };

  // ct and rc are the top and height of the cursor's row inside the panel; if no row matches the
  // cursor they stay at the first row's place.
  float content = 0, ct = 20 * Q, rc = K;
  for (size_t j = 0; j < list.size(); ++j) {
    if (int32_t(j) == nav.cursor) {
      ct = 20 * Q + content;
      rc = height_of_row(j);
    }
    content += height_of_row(j);
  }
  const float D = 20 * Q + content + 16 * Q;
  // The panel is as high as its content until the window's height, less the room for the hint,
  // limits it.
  const float V = std::min(f.H - y - 150 * Q - float(hint_lines - 1) * lh4, D);
  float T = 0;
  if (D > V) {
    // Starting from the last target, the list moves only when the cursor's row comes within one
    // and a half rows of an edge. With K = 64, V = 600 and a row from 700 to 764, a target of 0
    // becomes 764 - 600 + 96 = 260.
    T = motion.scroll_target;
    if (ct - T < 1.5f * K) T = ct - 1.5f * K;
    if (ct + rc - T > V - 1.5f * K) T = ct + rc - V + 1.5f * K;
    // The limit lets the first and last rows go right up to the panel's ends.
    T = std::clamp(T, 0.0f, D - V);
  }
  motion.scroll_target = T;
  motion.scroll = approach(motion.scroll, T, 18, dt);

  o.shadow(x, y + 14 * Q, width, V, 26 * Q, 46 * Q, at(kBlack, 0.45f * alpha));
  o.note_panel(x, y, width, V);
  o.rounded_rect(x, y, width, V, at(kPanel, 0.74f * alpha), 26 * Q);
  o.rounded_rect(x, y, width, V, at(kWhite, 0.08f * alpha), 26 * Q, 1.2f * Q);
  targets.item_areas.clear();
  const float vt = y + 6 * Q, vb = y + V - 6 * Q;
  // Fades a row as it leaves the panel: fully inside gives 1, 80 percent inside gives 0.5 and 60
  // percent or less gives 0, each times alpha. Rows are thus gone before much of them could stick
  // out.
  auto visibility = [&](float r, float rr) {
    return clamp01((std::min(vb - r, r + rr - vt) / rr - 0.6f) / 0.4f) * alpha;
  };

  const float target = y + ct - motion.scroll;
  // A negative cursor_y means the highlight has no place yet, so it appears on the row instead of
  // gliding in from elsewhere.
  if (motion.cursor_y < 0) motion.cursor_y = target;
  motion.cursor_y = approach(motion.cursor_y, target, 22, dt);
  const float s = visibility(motion.cursor_y, K);
  if (s > 0) {
    o.horizontal_gradient(x + 14 * Q, motion.cursor_y + 4 * Q, width - 28 * Q, K - 8 * Q, at(kWhite, 0.13f * s),
                          at(kWhite, 0.05f * s), 16 * Q);
    o.rounded_rect(x + 22 * Q, motion.cursor_y + K / 2 - 12 * Q, 4.5f * Q, 24 * Q, at(accent, s), 2.25f * Q);
  }

  const float X = x + width - 40 * Q;
  if (controls) {
    // The column titles use the offsets 470 and 230, the same as the binding columns in
    // draw_panel_control.
    const float hy = y - o.line_height(5) - 12 * Q;
    o.text(5, X - 470 * Q, hy, "KEYBOARD", at(accent, 0.9f * alpha), 0, 3.5f);
    o.text(5, X - 230 * Q, hy, "PAD OR WHEEL", at(accent, 0.9f * alpha), 0, 3.5f);
  }
  // Swings between 0.07 and 0.7, so the outline it drives does not vanish entirely.
  const float pulse = (0.55f + 0.45f * std::sin(5 * nav.menu_time)) * 0.7f;
  const bool caret = std::fmod(nav.menu_time, 1.0f) < 0.6f;

  float r = y + 20 * Q - motion.scroll;
  for (size_t j = 0; j < list.size(); ++j) {
    const Item& it = list[j];
    const float rr = height_of_row(j);
    const float top = r;
    r += rr;
    const float vis = visibility(top, rr);
    if (it.kind == Kind::Heading) {
      if (vis > 0 && !it.label.empty())
        o.text(5, x + 40 * Q, top + L - o.line_height(5) - 10 * Q, to_upper(it.label), at(accent, 0.9f * vis), 0, 3.5f);
      continue;
    }
    const bool on = int32_t(j) == nav.cursor;
    float h = j < motion.item_glow.size() ? motion.item_glow[j] : 0;
    h = approach(h, on ? 1 : 0, 14, dt);
    // Stored before hidden rows are skipped, so a row that scrolls out of view still finishes its
    // fade.
    if (j < motion.item_glow.size()) motion.item_glow[j] = h;
    if (vis <= 0) continue;
    const float yc = top + K / 2;
    auto centred = [&](int style) { return yc - o.line_height(style) / 2; };

    if (it.kind == Kind::Progress) {
      o.text(3, x + 40 * Q, centred(3), it.label, at(kText, 0.9f * vis), 0, 0);
      // In a progress row the hint field holds the status shown on the right, and a nonzero extra
      // picks the accent colour.
      o.text(4, X, centred(4), it.hint, it.extra != 0 ? at(accent, vis) : at(kText, 0.6f * vis), 2, 0);
    } else if (it.kind == Kind::Info) {
      const bool first_link = nav.screen == Screen::LinkPlay && j == 0;
      // Centres the block of wrapped lines in the row's full height, which may exceed K.
      float ly = top + (rr - float(info[j].size()) * lh4) / 2;
      for (const std::string& line : info[j]) {
        o.text(4, x + 40 * Q, ly, line, first_link ? at(accent, 0.8f * vis) : at(kText, 0.8f * vis), 0, 0);
        ly += lh4;
      }
    } else {
      o.text(3, x + 40 * Q + 6 * Q * h, centred(3), it.label, at(kText, (0.66f + 0.34f * h) * vis), 0, 0);
      // A null pointer tells the control that there is no stored animation for this row.
      float* anim = j < motion.item_value_anim.size() ? &motion.item_value_anim[j] : nullptr;
      draw_panel_control(o, it, PanelRow{Q, X, yc, h, vis, dt, pulse, on, caret, anim});
    }
    // At full alpha a row must be more than 80 percent inside the panel to take the pointer, so a
    // fading row cannot be clicked. The index is the row's place in the list, which handle_input
    // looks up again.
    if (vis > 0.5f && hit_kind(it.kind))
      targets.item_areas.push_back(item_area(x + 14 * Q, top, width - 28 * Q, K, int32_t(j)));
  }

  // The thumb is to the track as the view is to the content. With V = 600 and D = 1000 its share
  // is 360 before the insets, and it travels 240 while the list scrolls 400.
  if (D > V + 1)
    o.rounded_rect(x + width - 12 * Q, y + 14 * Q + motion.scroll / (D - V) * (V - V * V / D), 4 * Q,
                   V * V / D - 28 * Q, at(kWhite, 0.22f * alpha), 2 * Q);

  if (nav.cursor >= 0 && size_t(nav.cursor) < list.size() && !list[size_t(nav.cursor)].hint.empty())
    draw_hint(o, list[size_t(nav.cursor)].hint, x, y + V + 20 * Q, width, alpha);
}

}  // namespace ui
