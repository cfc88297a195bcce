#pragma once
// The cabinet inputs from the keyboard: the 20 controls' keys from the settings, the steering
// ramp, the four-speed lever and the view buttons. Gamepads and joysticks are not read yet.
#include <cstdint>
#include <set>
#include <string>

#include "app/settings.h"

namespace ui {

class Controls {
 public:
  uint8_t special_starts = 0;
  uint8_t accel_pressed = 0, start_held = 0;
  float steer_speed = 3.0f;
  float key_steer = 0;
  uint8_t previous[kControlCount] = {};
  int32_t gear = 1;
  int32_t view = 2;
  float start_timer = 0;
  uint8_t hold_start = 0;

  void apply_bindings(const Settings& s);
  // Key events by SDL key name.
  void key_event(const std::string& name, bool down);
  void release_all() { held_keys_.clear(); }
  // Writes bytes 0, 2, 5, 6 and 7 of the cabinet block; dt in seconds.
  void update_cabinet(uint8_t cabinet[13], float dt);

 private:
  std::string keys_[kControlCount];
  std::set<std::string> held_keys_;
  bool key_held(int control) const;
};

}  // namespace ui
