#pragma once
// The cabinet inputs from the keyboard, gamepads and joysticks (a wheel with pedals is a
// joystick): the 20 controls' bindings from the settings, the steering ramp, the four-speed
// lever and the view buttons; learning a joystick input by moving it; the pad gestures the
// picture loop acts on (START in game mode, both sticks for a state dump).
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ui/settings.h"

namespace plat::sdl {
struct Pad;
struct Event;
}  // namespace plat::sdl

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
  // A joystick as capture_binding first saw it: axes at rest (raw / 32767, never updated),
  // buttons and hats as at the last call.
  struct Rest {
    std::vector<float> axes;
    std::vector<uint8_t> buttons;
    std::vector<uint8_t> hats;
  };

  uint8_t special_starts = 0;
  float menu_steer = 0;
  uint8_t accel_pressed = 0, start_held = 0;
  int32_t keys[kControlCount] = {};  // SDL key codes, 0 = no key
  Binding bindings[kControlCount];
  float dead_zone = 0.15f, steer_speed = 3.0f, wheel_dead_zone = 0.0f, wheel_range = 1.0f;
  std::vector<PadState> pads;  // in opening order
  float key_steer = 0;
  uint8_t previous[kControlCount] = {};
  int32_t gear = 1;
  int32_t view = 2;
  float start_timer = 0;
  uint8_t hold_start = 0;
  std::map<int32_t, Rest> capture_rest;  // by joystick id

  Controls() = default;
  ~Controls() { close_all(); }
  Controls(const Controls&) = delete;
  Controls& operator=(const Controls&) = delete;

  void apply_bindings(const Settings& s);
  // The pad text grammar; false (binding cleared) for an unknown input.
  static bool parse_pad_binding(const std::string& text, Binding& out);
  // Every event goes here: held keys, hot plug, and the M3_LOG_PAD lines.
  void handle_event(const plat::sdl::Event& e);
  // Held keys by SDL key code, or by any name SDL knows for the key ("up" or "Up").
  void key_event(int32_t keycode, bool down);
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
  // 0..1: the key (when with_keys) and every device contribution of the binding.
  float binding_value(int control, bool with_keys) const;
  // Writes bytes 0, 2, 5, 6 and 7 of the cabinet block; dt in seconds.
  void update_cabinet(uint8_t cabinet[13], float dt);

  // The joystick input that moved since the last call, as pad text ("jaxis2~-@Wheel"), or
  // empty. A joystick's first sight only records its resting state. Reads pads as the last
  // read_devices left them; gamepads are not captured.
  std::string capture_binding();

  // Both stick buttons of one gamepad held (pads as last read): true once per hold, after 1 s.
  bool two_stick_dump(double now);

  // A gamepad's START in game mode, now in seconds. A tap (under 0.5 s) reaches the game as a
  // 0.15 s START; held 0.5 s it asks for the pause menu instead; during a race the press asks
  // for it at once; at the game's course select START is the game's from the press on.
  // start_down and start_pause return true when the pause menu is to open (the START state is
  // reset then). start_up is called in any mode; it always lets go of hold_start.
  bool start_down(double now, bool race_running, bool course_select_shown);
  void start_up(double now, bool game_mode);
  bool start_pause(double now);  // every pass in game mode
  void start_reset();            // the pause menu or the course select opened
  double start_press_time = -1;
  bool start_handled = false;

 private:
  // A key counts as down while held, and for the next cabinet update after any press, so a
  // tap that starts and ends between two pictures still reaches the game.
  bool key_down(int32_t keycode) const;
  std::set<int32_t> held_keys_;
  std::set<int32_t> tapped_keys_;
  std::vector<plat::sdl::Pad*> opened_;
  int last_logged_[4] = {-1, -1, -1, -1};  // M3_LOG_PAD: steer, gas, brake, gear
  double two_stick_since_ = -1;
  bool two_stick_done_ = false;
};

// The --controllers listing of the connected devices, on standard output; the joystick and
// gamepad subsystems must be up.
void list_controllers();

}  // namespace ui
