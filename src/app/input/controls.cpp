// Keyboard, gamepads and joysticks into the cabinet's input bytes.
#include "app/input/controls.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/input/switches.h"
#include "plat/sdl/sdl.h"

namespace ui {

namespace sdl = plat::sdl;

namespace {

// Turns keys, gamepads and joysticks into five of the cabinet's 13 input bytes. apply_bindings
// parses the settings into key codes and Binding records; key events collect in two key sets,
// while read_devices copies the state of each opened device into pads. update_cabinet then reduces
// each control to 0..1 through binding_value, finds new presses against the previous call, and
// writes steering, pedals, gear, view and switches. The start_ methods sort one Start press into a
// short tap, a hold or a course-select press, and reach the cabinet through hold_start and
// start_timer.
float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The static is set on the first call, so a later change of the switch has no effect.
bool log_pad() {
  static const bool on = input_switches().log_pad;
  return on;
}

// Standard output, flushed: the lines are watched while the devices are moved.
[[gnu::format(printf, 1, 2)]] void log_line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

// The keys the picture loop keeps for itself, by SDL's own name.
bool is_fixed_key(const std::string& name) { return is_reserved_key(name) || name == "F10"; }

}  // namespace

// Reads "input@device" into b. The kinds are 0 unbound, 1 gamepad button, 2 half a gamepad axis
// with a sign, 3 a whole gamepad axis, 4 joystick button, 5 hat direction, 6 half a joystick axis,
// 7 a whole joystick axis. Empty text is valid and means unbound; on failure b is reset, so no
// half-parsed binding stays behind.
bool Controls::parse_pad_binding(const std::string& full, Binding& b) {
  b = Binding{};
  if (full.empty()) return true;
  std::string text = full;
  size_t at = text.find('@');
  if (at != std::string::npos) {
    b.device = text.substr(at + 1);
    text.resize(at);
    if (text.empty()) return true;
  }
  int n = 0;
  char word[16] = {};
  bool ok = true;
  if (std::sscanf(text.c_str(), "jbutton%d", &n) == 1) {
    b.kind = 4;
    b.index = uint32_t(n);
  } else if (std::sscanf(text.c_str(), "jhat%d%15s", &n, word) == 2) {
    b.kind = 5;
    b.index = uint32_t(n);
    std::string w = word;
    b.hat_mask = w == "up" ? 1 : w == "down" ? 4 : w == "left" ? 8 : 2;
  } else if (std::sscanf(text.c_str(), "jaxis%d%15s", &n, word) == 2) {
    // "jaxis2~-" gives axis 2, kind 7, sign -1: a pedal that rests at the top of its range.
    // "jaxis0-" gives kind 6, the negative half of axis 0.
    b.kind = word[0] == '~' ? 7 : 6;
    b.index = uint32_t(n);
    b.sign = std::strchr(word, '-') ? -1.0f : 1.0f;
  } else if (text.compare(0, 5, "jaxis") == 0 || text.compare(0, 4, "jhat") == 0 ||
             text.compare(0, 7, "jbutton") == 0) {
    // Malformed joystick names stop here; otherwise "jaxis+" would go on to the gamepad lookup as
    // an axis called "jaxis".
    ok = false;
  } else if (text.back() == '+' || text.back() == '-') {
    // The sign is cut off before the lookup: "leftx-" looks up "leftx" and keeps -1.
    int a = sdl::gamepad_axis_from_string(text.substr(0, text.size() - 1));
    if (a < 0) ok = false;
    else b.kind = 2, b.index = uint32_t(a), b.sign = text.back() == '-' ? -1.0f : 1.0f;
  } else if (int bt = sdl::gamepad_button_from_string(text); bt >= 0) {
    b.kind = 1;
    b.index = uint32_t(bt);
  } else if (int ax = sdl::gamepad_axis_from_string(text); ax >= 0) {
    b.kind = 3;
    b.index = uint32_t(ax);
  } else {
    ok = false;
  }
  if (!ok) b = Binding{};
  return ok;
}

// Percent settings become fractions here, so a dead zone of 20 is stored as 0.2. A key or pad text
// that can't be used is reported on stderr and leaves just that half of the control unbound.
void Controls::apply_bindings(const Settings& s) {
  dead_zone = float(s.dead_zone) / 100.0f;
  steer_speed = float(s.steer_speed);
  wheel_dead_zone = float(s.wheel_dead_zone) / 100.0f;
  wheel_range = float(s.wheel_range) / 100.0f;
  for (int i = 0; i < kControlCount; ++i) {
    keys[i] = 0;
    const std::string& key = s.bindings[i].key;
    const std::string setting = "key_" + control_key(i);
    // SDL's lookup ignores case; the key code, not the text, is what events are matched on.
    if (!key.empty()) {
      int32_t code = sdl::key_from_name(key);
      // The code is turned back into SDL's spelling so that "f10" in the settings still matches
      // the fixed key "F10".
      std::string name = sdl::key_name(code);
      if (code == 0) std::fprintf(stderr, "controls: no key called \"%s\" (%s)\n", key.c_str(), setting.c_str());
      else if (is_fixed_key(name))
        std::fprintf(stderr, "controls: \"%s\" is the fixed key %s, left unbound (%s)\n", key.c_str(), name.c_str(),
                     setting.c_str());
      else keys[i] = code;
    }
    if (!parse_pad_binding(s.bindings[i].pad, bindings[i]))
      std::fprintf(stderr, "controls: unknown controller input \"%s\" (%s)\n", s.bindings[i].pad.c_str(),
                   ("pad_" + control_key(i)).c_str());
  }
}

void Controls::key_event(int32_t keycode, bool down) {
  if (keycode == 0) return;
  if (down) {
    held_keys_.insert(keycode);
    // Remembers the press until the next update_cabinet, so a key pressed and released between two
    // calls still counts once.
    tapped_keys_.insert(keycode);
  } else {
    held_keys_.erase(keycode);
  }
}

// Code 0 stands for an unbound control and never reads as down.
bool Controls::key_down(int32_t keycode) const {
  return keycode != 0 && (held_keys_.count(keycode) || tapped_keys_.count(keycode));
}

void Controls::key_event(const std::string& name, bool down) { key_event(sdl::key_from_name(name), down); }

void Controls::handle_event(const sdl::Event& e) {
  using T = sdl::EventType;
  const unsigned id = unsigned(e.id);
  switch (e.type) {
    case T::KeyDown:
    case T::KeyUp: key_event(e.keycode, e.type == T::KeyDown); break;
    case T::JoystickAdded: device_added(e.index); break;
    case T::JoystickRemoved: device_removed(e.id); break;
    // Axis, hat and button events are only logged; the values used for play come from
    // read_devices. The 8000 threshold keeps small stick movements out of the log.
    case T::JoystickAxis:
      if (log_pad() && (e.axis_value > 8000 || e.axis_value < -8000))
        log_line("joystick %u: jaxis%d %+d\n", id, e.button, e.axis_value);
      break;
    case T::JoystickHat:
      if (log_pad()) log_line("joystick %u: jhat%d %d\n", id, e.button, e.axis_value);
      break;
    case T::JoystickButtonDown:
      if (log_pad()) log_line("joystick %u: jbutton%d\n", id, e.button);
      break;
    case T::GamepadButtonDown:
      if (log_pad()) log_line("gamepad: %s\n", e.button_name.c_str());
      break;
    default: break;
  }
}

void Controls::device_added(int index) {
  sdl::Pad* p = sdl::open_pad(index);
  if (!p) return;
  // The event's index is just a position in the device list, so the device has to be opened before
  // its lasting id can be compared with those already held.
  int32_t id = sdl::pad_id(p);
  for (sdl::Pad* q : opened_)
    if (sdl::pad_id(q) == id) {  // SDL2 may announce a device twice
      sdl::close_pad(p);
      return;
    }
  opened_.push_back(p);
  if (sdl::pad_is_gamepad(p)) std::printf("controller: %s (gamepad)\n", sdl::pad_name(p).c_str());
  else
    std::printf("controller: %s (joystick: %d axes, %d buttons, %d hats)\n", sdl::pad_name(p).c_str(),
                sdl::pad_axis_count(p), sdl::pad_button_count(p), sdl::pad_hat_count(p));
  read_devices();
}

void Controls::device_removed(int32_t id) {
  for (size_t i = 0; i < opened_.size(); ++i)
    if (sdl::pad_id(opened_[i]) == id) {
      sdl::close_pad(opened_[i]);
      opened_.erase(opened_.begin() + long(i));
      break;
    }
  // Rebuilds pads at once, because force_device pairs pads[k] with opened_[k] by position.
  read_devices();
}

void Controls::close_all() {
  for (sdl::Pad* p : opened_) sdl::close_pad(p);
  opened_.clear();
  pads.clear();
}

void Controls::read_devices() {
  pads.resize(opened_.size());
  for (size_t k = 0; k < opened_.size(); ++k) {
    sdl::Pad* p = opened_[k];
    PadState& s = pads[k];
    s.gamepad = sdl::pad_is_gamepad(p);
    s.name = sdl::pad_name(p);
    s.id = sdl::pad_id(p);
    // A negative count would turn into a huge size_t, hence the floor of zero.
    s.axes.resize(size_t(std::max(0, sdl::pad_axis_count(p))));
    for (size_t i = 0; i < s.axes.size(); ++i) s.axes[i] = sdl::pad_axis(p, int(i));
    s.buttons.resize(size_t(std::max(0, sdl::pad_button_count(p))));
    for (size_t i = 0; i < s.buttons.size(); ++i) s.buttons[i] = sdl::pad_button(p, int(i));
    s.hats.resize(size_t(std::max(0, sdl::pad_hat_count(p))));
    for (size_t i = 0; i < s.hats.size(); ++i) s.hats[i] = sdl::pad_hat(p, int(i));
  }
}

// Finds the device that steers: the first one matching an axis binding of control 0, then of
// control 1. Buttons, hats and whole gamepad axes don't qualify, and the result is null when
// nothing does. The pointer stays owned by opened_ and is invalid once device_removed or close_all
// closes it.
plat::sdl::Pad* Controls::force_device() const {
  for (int c = 0; c < 2; ++c) {
    const Binding& b = bindings[c];
    for (size_t k = 0; k < opened_.size() && k < pads.size(); ++k) {
      const PadState& p = pads[k];
      if ((b.kind == 6 || b.kind == 7) && !p.gamepad && (b.device.empty() || p.name == b.device) &&
          b.index < p.axes.size())
        return opened_[k];
      if (b.kind == 2 && p.gamepad) return opened_[k];
    }
  }
  return nullptr;
}

std::vector<plat::sdl::Pad*> Controls::gamepads() const {
  std::vector<plat::sdl::Pad*> out;
  for (sdl::Pad* p : opened_)
    if (sdl::pad_is_gamepad(p)) out.push_back(p);
  return out;
}

// Returns the strongest value, 0..1, among the control's key and every matching device. Kinds 1 to
// 3 read all gamepads and ignore the device name; kinds 4 to 7 read only joysticks, limited to the
// named one if a name is given.
float Controls::binding_value(int c, bool with_keys) const {
  float v = 0;
  if (with_keys && key_down(keys[c])) v = 1;
  const Binding& b = bindings[c];
  if (b.kind == 0) return v;
  for (const PadState& p : pads) {
    if (b.kind <= 3) {
      if (!p.gamepad) continue;
      if (b.kind == 1) {
        if (b.index < p.buttons.size() && p.buttons[b.index]) v = 1;
        continue;
      }
      if (b.index >= p.axes.size()) continue;
      float raw = float(p.axes[b.index]) / 32767.0f;
      // Rescales what lies beyond the dead zone so the value starts from 0 without a jump: with
      // dead_zone 0.2, a raw 0.6 gives 0.4 / 0.8 = 0.5.
      float e = b.kind == 2 ? (raw * b.sign - dead_zone) / (1 - dead_zone) : (raw - 0.03f) / 0.97f;
      v = std::max(v, clamp01(e));
      continue;
    }
    if (p.gamepad || (!b.device.empty() && p.name != b.device)) continue;
    if (b.kind == 4) {
      if (b.index < p.buttons.size() && p.buttons[b.index]) v = 1;
    } else if (b.kind == 5) {
      if (b.index < p.hats.size() && (p.hats[b.index] & b.hat_mask)) v = 1;
    } else {
      if (b.index >= p.axes.size()) continue;
      float raw = float(p.axes[b.index]) / 32767.0f;
      float e;
      if (b.kind == 6) {
        e = clamp01((raw * b.sign - wheel_dead_zone) / (1 - wheel_dead_zone));
        // Only steering is scaled by the wheel range: at 0.5, a quarter of the travel already
        // gives 0.5 and half gives full lock.
        if (c == 0 || c == 1) e = std::min(e / wheel_range, 1.0f);
      } else {
        // Maps -1..1 onto 0..1, so a pedal resting at -1 reads 0; sign -1 does the same for one
        // resting at +1.
        e = clamp01(((raw * b.sign + 1) * 0.5f - 0.03f) / 0.97f);
      }
      v = std::max(v, e);
    }
  }
  return v;
}

// Writes bytes 0, 2, 5, 6 and 7 only, the same ones GameThread::take_inputs copies in game mode.
// dt is in seconds. Each call uses up the new presses and the remembered key taps.
void Controls::update_cabinet(uint8_t cab[13], float dt) {
  float v[kControlCount];
  bool held[kControlCount], pressed[kControlCount];
  for (int i = 0; i < kControlCount; ++i) {
    v[i] = binding_value(i, true);
    held[i] = v[i] > 0.5f;
    pressed[i] = held[i] && !previous[i];
    previous[i] = held[i];
  }
  bool right_key = key_down(keys[1]);
  bool left_key = key_down(keys[0]);
  // With no steering key, or both, the target is the centre and the rate doubles. At steer_speed 4
  // and dt 0.01 a key moves the steering by 0.04 per call, and letting go brings it back by 0.08.
  float target = 0, rate = 2 * steer_speed;
  if (right_key && !left_key) target = 1, rate = steer_speed;
  else if (left_key && !right_key) target = -1, rate = steer_speed;
  float step = rate * dt;
  if (key_steer < target) key_steer = std::min(target, key_steer + step);
  else if (key_steer > target) key_steer = std::max(target, key_steer - step);
  // Keys are left out because key_steer ramps them separately; counting them here would jump
  // straight to full lock.
  float s = std::clamp(binding_value(1, false) - binding_value(0, false), -1.0f, 1.0f);
  menu_steer = s;
  accel_pressed = pressed[2];
  start_held = held[15];

  auto to_byte = [](float x) { return uint8_t(std::clamp(std::nearbyint(x), 0.0f, 255.0f)); };
  float x = s + key_steer;
  // The sum can reach -2..2, so it is limited first. The centre gives 128, full left 1 and full
  // right 255.
  cab[5] = x < -1 ? 1 : x > 1 ? 255 : to_byte(x * 127 + 128);
  cab[6] = to_byte(v[2] * 255);
  cab[7] = to_byte(v[3] * 255);

  // Up and down stop at gears 4 and 1; the direct gear controls 6 to 9 come afterwards and win.
  // The gear stays engaged between calls.
  if (pressed[4]) gear = std::min(gear + 1, 4);
  if (pressed[5]) gear = std::max(gear - 1, 1);
  for (int n = 1; n <= 4; ++n)
    if (pressed[5 + n]) gear = n;
  if (log_pad()) {
    int now[4] = {cab[5], cab[6], cab[7], gear};
    if (!std::equal(now, now + 4, last_logged_)) {
      log_line("cabinet: steer %02x gas %02x brake %02x gear %d\n", now[0], now[1], now[2], now[3]);
      std::copy(now, now + 4, last_logged_);
    }
  }

  if (pressed[10]) view = (view + 1) % 4;
  for (int n = 0; n < 4; ++n)
    if (pressed[11 + n]) view = n;
  // The chosen view is remembered, but its cabinet button is down only while the cycling control
  // or that view's own control is held.
  bool view_down = held[10] || held[11 + view];

  bool start = held[15];
  // Keeps Start pressed after the real press has ended: 0.15 s at a dt of 0.016 lasts ten calls.
  if (start_timer > 0) {
    start = true;
    start_timer -= dt;
  }
  start = start || hold_start || (special_starts && held[16]);
  // The switches are active low: 0xFF is nothing pressed, and each pressed one clears its bit.
  uint8_t b0 = 0xFF;
  if (held[17]) b0 &= ~0x01;
  if (held[18]) b0 &= ~0x04;
  if (held[19]) b0 &= ~0x08;
  if (start) b0 &= ~0x10;
  cab[0] = b0;
  static const uint8_t kGearBits[5] = {0x00, 0x50, 0x60, 0x10, 0x20};
  // Gears use bits 4 to 6 and views bits 0 to 3, so they can't collide. Gear 3 gives 0xEF, and
  // view 2 held as well gives 0xEB.
  uint8_t b2 = uint8_t(~kGearBits[gear]);
  if (view_down) b2 &= uint8_t(~(1 << view));
  cab[2] = b2;
  // Must come after the last key_down of the call, or short taps would be lost.
  tapped_keys_.clear();
}

// Returns the first joystick input that moved, in the form parse_pad_binding reads, or an empty
// string. The first call that sees a joystick only records its rest position, so a pedal resting
// at one end isn't taken for a movement.
std::string Controls::capture_binding() {
  std::string found;
  for (const PadState& p : pads) {
    if (p.gamepad) continue;
    auto seen = capture_rest.find(p.id);
    if (seen == capture_rest.end()) {
      Rest& r = capture_rest[p.id];
      for (int16_t a : p.axes) r.axes.push_back(float(a) / 32767.0f);
      r.buttons = p.buttons;
      r.hats = p.hats;
      continue;
    }
    Rest& r = seen->second;
    std::string got;
    char text[32];
    for (size_t i = 0; i < p.axes.size() && i < r.axes.size() && found.empty() && got.empty(); ++i) {
      float now = float(p.axes[i]) / 32767.0f, rest = r.axes[i];
      if (std::fabs(now - rest) <= 0.6f) continue;
      // A pedal rests at one end: the whole axis is its travel.
      if (rest < -0.7f) std::snprintf(text, sizeof text, "jaxis%zu~+", i);
      else if (rest > 0.7f) std::snprintf(text, sizeof text, "jaxis%zu~-", i);
      else std::snprintf(text, sizeof text, "jaxis%zu%c", i, now < rest ? '-' : '+');
      got = text;
    }
    r.buttons.resize(p.buttons.size());
    // Runs through all the buttons even after a find, to keep the remembered state current; one
    // held from the start must be released before it can count.
    for (size_t i = 0; i < p.buttons.size(); ++i) {
      if (p.buttons[i] && !r.buttons[i] && found.empty() && got.empty()) {
        std::snprintf(text, sizeof text, "jbutton%zu", i);
        got = text;
      }
      r.buttons[i] = p.buttons[i];
    }
    r.hats.resize(p.hats.size());
    for (size_t i = 0; i < p.hats.size(); ++i) {
      // Only newly set directions count: going from up (1) to up and right (3) leaves 2, "right".
      uint8_t fresh = uint8_t(p.hats[i] & ~r.hats[i]);
      if (fresh && found.empty() && got.empty()) {
        const char* dir = fresh & 1 ? "up" : fresh & 4 ? "down" : fresh & 8 ? "left" : "right";
        std::snprintf(text, sizeof text, "jhat%zu%s", i, dir);
        got = text;
      }
      r.hats[i] = p.hats[i];
    }
    if (found.empty() && !got.empty()) found = p.name.empty() ? got : got + "@" + p.name;
  }
  return found;
}

// Returns true once per hold, on the first call at least a second after both sticks of one gamepad
// went down. Letting go rearms it.
bool Controls::two_stick_dump(double now) {
  bool held = false;
  for (const PadState& p : pads)
    if (p.gamepad && p.buttons.size() > size_t(sdl::kGamepadRightStick) && p.buttons[sdl::kGamepadLeftStick] &&
        p.buttons[sdl::kGamepadRightStick])
      held = true;
  if (!held) {
    two_stick_since_ = -1;
    two_stick_done_ = false;
    return false;
  }
  if (two_stick_since_ < 0) two_stick_since_ = now;
  if (two_stick_done_ || now - two_stick_since_ < 1.0) return false;
  two_stick_done_ = true;
  return true;
}

// During a race the press is finished at once and answered with true. Elsewhere its time is kept,
// and start_up or start_pause decides by its length, except on the course select, where Start goes
// down immediately and for at least 0.15 s.
bool Controls::start_down(double now, bool race_running, bool course_select_shown) {
  if (race_running) {
    start_reset();
    return true;
  }
  start_press_time = now;
  start_handled = course_select_shown;
  if (start_handled) {
    hold_start = 1;
    start_timer = 0.15f;
  }
  return false;
}

void Controls::start_up(double now, bool game_mode) {
  if (game_mode && start_press_time >= 0) {
    // A press at 20.0 released at 20.3 is a tap and sends the pulse now. From 0.5 s on the press
    // belongs to start_pause, which clears the time so that the release sends nothing.
    if (!start_handled && now - start_press_time < 0.5) start_timer = 0.15f;
    start_handled = false;
    start_press_time = -1;
  }
  hold_start = 0;
}

// Has to be called repeatedly while Start is down, since no event marks the half second; it
// returns true once per press.
bool Controls::start_pause(double now) {
  if (start_press_time < 0 || start_handled || now - start_press_time < 0.5) return false;
  start_reset();
  return true;
}

// Leaves start_timer alone, so a pulse already under way runs its course.
void Controls::start_reset() {
  start_press_time = -1;
  start_handled = false;
  hold_start = 0;
}

void list_controllers() {
  std::vector<sdl::Device> devices = sdl::list_devices();
  if (devices.empty()) std::printf("no controllers\n");
  for (const sdl::Device& d : devices) {
    if (d.gamepad) std::printf("%s: gamepad (pad_ names: a, leftx-, righttrigger...)\n", d.name.c_str());
    else
      std::printf(
          "%s: joystick, %d axes (jaxis0..), %d buttons (jbutton0..), %d hats; %s=1 ./ostrel "
          "prints each one as it moves\n",
          d.name.c_str(), d.axes, d.buttons, d.hats, kLogPadSwitch);
  }
  std::fflush(stdout);
}

}  // namespace ui
