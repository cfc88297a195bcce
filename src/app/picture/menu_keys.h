#pragma once
// One picture's menu input from the events and the pads: keys to actions with their repeat
// rules, pad buttons, held pad directions that repeat, and the names a binding capture takes.
// Picture thread only; no SDL calls, so it is driven directly by tests.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/input/controls.h"
#include "app/picture/rom_import.h"
#include "ui/menu.h"

class MenuInputBuilder {
 public:
  // A fresh input for the next picture (the repeat timers and axis values carry on).
  void begin() { in = ui::Menu::Input{}; }

  // A key down in the menus, by SDL name. editing: a text field takes the typed text, so Space
  // types rather than selects.
  void key_down(const std::string& name, bool repeat, bool editing);
  void text(const std::string& typed) { in.text += typed; }
  // Mouse positions in window units times the window's pixel density.
  void pointer_moved(float x, float y, float density);
  void mouse_down(int button, float x, float y, float density);
  // A gamepad button down in the menus, by SDL name. mode: the window mode (2 paused).
  void pad_button(const std::string& name, int mode, ui::Menu::Screen screen);

  // Every pass: the held directions of the gamepads, repeating at once, after 0.4 s, then
  // every 0.11 s. On the course select a left stick that steers (a half-axis binding of axis 0
  // for steering) gives no left or right. True when a pad moved sideways (for the course select).
  bool pad_directions(const std::vector<ui::Controls::PadState>& pads, float dt, ui::Menu::Screen screen,
                      const ui::Controls::Binding bindings[2]);
  // Every pass: a gamepad axis crossing 0.6 names itself ("leftx+", "lefty-", "righttrigger").
  void axis_names(const std::vector<ui::Controls::PadState>& pads);
  // A joystick input that moved, as the controls name it; empty names nothing.
  void joystick_name(const std::string& name);

  ui::Menu::Input in;
  bool pad_start = false;  // START went down this pass (the course select's hold bytes)

 private:
  void act(ui::Menu::Action a) { in.actions.push_back(int32_t(a)); }
  float held_[4] = {0, 0, 0, 0};                         // up, down, left, right: seconds held
  std::map<int32_t, std::vector<float>> previous_axes_;  // by gamepad id, value / 32767
};

// A file dropped on the window in the menus: handed to the import (which says what it makes
// of it), and on the main menu side (window mode 0) the ROMs screen opens over the main menu
// unless it shows already. An empty path does nothing.
void drop_file(RomImportState& roms, ui::Menu& menu, int window_mode, const std::string& path);
