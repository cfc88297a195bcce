#pragma once
// The cabinet inputs from the keyboard, gamepads and joysticks (a wheel with pedals is a
// joystick): the 20 controls' bindings from the settings, the steering ramp, the four-speed
// lever and the view buttons.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "app/settings.h"

namespace plat::sdl {
struct Pad;
}

namespace ui {

class Controls {
 public:
  struct Binding {
    int32_t kind = 0;  // 0 none, 1 pad button, 2 pad half axis, 3 pad whole axis, 4 joystick
                       // button, 5 hat, 6 joystick half axis, 7 joystick whole axis (pedal)
    uint32_t index = 0;
    float sign = 1;
    uint8_t hat_mask = 0;
    std::string device;  // empty: any
  };
  // One opened device's state, read once a picture.
  struct PadState {
    bool gamepad = false;
    std::string name;
    int32_t id = -1;
    std::vector<int16_t> axes;
    std::vector<uint8_t> buttons;
    std::vector<uint8_t> hats;
  };

  uint8_t special_starts = 0;
  float menu_steer = 0;
  uint8_t accel_pressed = 0, start_held = 0;
  Binding bindings[kControlCount];
  float dead_zone = 0.15f, steer_speed = 3.0f, wheel_dead_zone = 0.0f, wheel_range = 1.0f;
  std::vector<PadState> pads;  // in opening order
  float key_steer = 0;
  uint8_t previous[kControlCount] = {};
  int32_t gear = 1;
  int32_t view = 2;
  float start_timer = 0;
  uint8_t hold_start = 0;

  Controls() = default;
  ~Controls() { close_all(); }
  Controls(const Controls&) = delete;
  Controls& operator=(const Controls&) = delete;

  void apply_bindings(const Settings& s);
  // The pad text grammar; false (binding cleared) for an unknown input.
  static bool parse_pad_binding(const std::string& text, Binding& out);
  // Key events by SDL key name.
  void key_event(const std::string& name, bool down);
  // Hot plug: a device added at an index, removed by its id.
  void device_added(int index);
  void device_removed(int32_t id);
  void close_all();
  // Reads every opened device into pads.
  void read_devices();
  // The wheel for force feedback: a joystick axis binding of steering names its joystick, a
  // gamepad axis binding the first gamepad; null when neither finds one.
  plat::sdl::Pad* force_device() const;
  // The opened gamepads.
  std::vector<plat::sdl::Pad*> gamepads() const;
  // 0..1: the key (when keys is true) and every device contribution of the binding.
  float binding_value(int control, bool keys) const;
  // Writes bytes 0, 2, 5, 6 and 7 of the cabinet block; dt in seconds.
  void update_cabinet(uint8_t cabinet[13], float dt);

 private:
  std::string keys_[kControlCount];
  std::set<std::string> held_keys_;
  std::vector<plat::sdl::Pad*> opened_;
};

}  // namespace ui
