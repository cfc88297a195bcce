/*
 * Builds up one picture's menu input in `in`. The event handlers append actions and set flags as
 * events arrive, while pad_directions and axis_names look at the current pad states and compare
 * them with what they kept from the pass before. That kept state, held_ and previous_axes_,
 * survives begin(), so both have to run every pass for repeats and crossings to come out right.
 * When several sources write pad_name or from_pad in one pass, the last one wins.
 */
#include "app/picture/menu_keys.h"

#include <cmath>

#include "app/shared/game_shared.h"

using Action = ui::Menu::Action;
using Screen = ui::Menu::Screen;

namespace {

// SDL's gamepad numbering.
constexpr int kLeftX = 0, kLeftY = 1;
constexpr int kDpadUp = 11, kDpadDown = 12, kDpadLeft = 13, kDpadRight = 14;
const char* const kAxisNames[6] = {"leftx", "lefty", "rightx", "righty", "lefttrigger", "righttrigger"};

// An axis the pad does not have reads as centred, so callers need no length check.
float axis(const ui::Controls::PadState& p, int i) {
  return size_t(i) < p.axes.size() ? float(p.axes[size_t(i)]) / 32767.0f : 0.0f;
}
bool button(const ui::Controls::PadState& p, int i) { return size_t(i) < p.buttons.size() && p.buttons[size_t(i)]; }

}  // namespace

void MenuInputBuilder::key_down(const std::string& k, bool repeat, bool editing) {
  in.key_pressed = true;
  in.from_pad = false;
  // Escape and Delete leave key_name alone: they travel as cancel and unbind, so neither turns up
  // as a key's name.
  if (k != "Escape" && k != "Delete") in.key_name = k;
  // Directions act on key repeats too, so holding one keeps moving; select, back and paging below
  // act on the first press only.
  if (k == "Up" || k == "W") act(Action::Up);
  else if (k == "Down" || k == "S") act(Action::Down);
  else if (k == "Left" || k == "A") act(Action::Left);
  else if (k == "Right" || k == "D") act(Action::Right);
  else if (k == "Return" || k == "Keypad Enter" || (k == "Space" && !editing)) {
    if (!repeat) act(Action::Select);
  } else if (k == "Escape") {
    if (!repeat) {
      in.cancel = true;
      act(Action::Back);
    }
  } else if (k == "Backspace") {
    // Set on repeats as well, so a held Backspace goes on erasing while Back is given once.
    in.erase = true;
    if (!repeat) act(Action::Back);
  } else if (k == "Delete") {
    in.unbind = true;
  } else if (k == "PageUp" || k == "Q") {
    if (!repeat) act(Action::PagePrevious);
  } else if (k == "PageDown" || k == "E") {
    if (!repeat) act(Action::PageNext);
  }
}

void MenuInputBuilder::pointer_moved(float x, float y, float density) {
  in.pointer_moved = true;
  in.pointer_x = x * density;
  in.pointer_y = y * density;
}

void MenuInputBuilder::mouse_down(int button_number, float x, float y, float density) {
  if (button_number != 1) return;
  in.clicked = true;
  in.pointer_x = x * density;
  in.pointer_y = y * density;
}

void MenuInputBuilder::pad_button(const std::string& b, int mode, Screen screen) {
  in.from_pad = true;
  in.key_pressed = true;
  if (b == "start") {
    // START returns before pad_name is set, so it never appears as a button name. On the course
    // select it gives no action, only pad_start and the flags.
    pad_start = true;
    if (mode == kWindowPaused) in.cancel = true;
    if (screen != Screen::CourseSelect) act(mode == kWindowPaused ? Action::Back : Action::Select);
    return;
  }
  in.pad_name = b;
  if (b == "a") act(Action::Select);
  else if (b == "b") act(Action::Back);
  else if (b == "leftshoulder") act(Action::PagePrevious);
  else if (b == "rightshoulder") act(Action::PageNext);
}

bool MenuInputBuilder::pad_directions(const std::vector<ui::Controls::PadState>& pads, float dt, Screen screen,
                                      const ui::Controls::Binding bindings[2]) {
  bool stick_steers = false;
  if (screen == Screen::CourseSelect)
    for (int c = 0; c < 2; ++c)
      if (bindings[c].kind == 2 && bindings[c].index == uint32_t(kLeftX)) stick_steers = true;
  bool held[4] = {false, false, false, false};
  bool sideways = false;
  for (const ui::Controls::PadState& p : pads) {
    if (!p.gamepad) continue;
    // Zeroing x also keeps a steering stick out of `sideways`; the d-pad still gives left and
    // right.
    const float x = stick_steers ? 0.0f : axis(p, kLeftX), y = axis(p, kLeftY);
    held[0] = held[0] || y < -0.55f || button(p, kDpadUp);
    held[1] = held[1] || y > 0.55f || button(p, kDpadDown);
    held[2] = held[2] || x < -0.55f || button(p, kDpadLeft);
    held[3] = held[3] || x > 0.55f || button(p, kDpadRight);
    // A lean of 0.25 already counts as sideways, well before the 0.55 that makes a step.
    sideways = sideways || std::fabs(x) > 0.25f || button(p, kDpadLeft) || button(p, kDpadRight);
  }
  for (int d = 0; d < 4; ++d) {
    if (!held[d]) {
      held_[d] = 0;
      continue;
    }
    const float h = held_[d], h2 = h + dt;
    // Zero seconds means newly pressed, so dt must be above 0. Past 0.4 s an action fires when the
    // count of whole 0.11 s steps changes: from 0.50 to 0.52 it goes from 0 to 1. A long pass over
    // several steps still fires once.
    const bool fire = h == 0 || (h <= 0.4f && h2 > 0.4f) ||
                      (h > 0.4f && std::floor((h - 0.4f) / 0.11f) != std::floor((h2 - 0.4f) / 0.11f));
    if (fire) {
      // Relies on Up, Down, Left and Right being actions 0 to 3, in the order of held.
      act(Action(d));
      in.from_pad = true;
    }
    held_[d] = h2;
  }
  return sideways;
}

void MenuInputBuilder::axis_names(const std::vector<ui::Controls::PadState>& pads) {
  for (const ui::Controls::PadState& p : pads) {
    if (!p.gamepad) continue;
    std::vector<float>& before = previous_axes_[p.id];
    before.resize(6, 0.0f);
    for (int i = 0; i < 6 && size_t(i) < p.axes.size(); ++i) {
      const float v = axis(p, i), was = before[size_t(i)];
      const bool stick = i < 4;
      std::string name;
      // Only the crossing names an axis: 0.5 to 0.7 does, 0.7 to 0.8 does not, and it must fall to
      // 0.6 or lower before it can again. Triggers get no sign.
      if (v > 0.6f && was <= 0.6f) name = std::string(kAxisNames[i]) + (stick ? "+" : "");
      else if (stick && v < -0.6f && was >= -0.6f) name = std::string(kAxisNames[i]) + "-";
      if (!name.empty()) {
        in.pad_name = name;
        in.key_pressed = true;
        in.from_pad = true;
      }
      before[size_t(i)] = v;
    }
  }
}

void MenuInputBuilder::joystick_name(const std::string& name) {
  if (name.empty()) return;
  in.pad_name = name;
  in.key_pressed = true;
  in.from_pad = true;
}

void drop_file(RomImportState& roms, ui::Menu& menu, int window_mode, const std::string& path) {
  if (path.empty()) return;
  // Handed in whatever the window mode; only the change of screen below is limited to the main
  // menu side.
  hand_in(roms, path);
  if (menu.nav.screen != Screen::Roms && window_mode == kWindowMenu) {
    menu.open_main();
    menu.open_roms(false);
  }
}
