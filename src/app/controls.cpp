// Keyboard controls into the cabinet's input bytes.
#include "app/controls.h"

#include <algorithm>
#include <cmath>

namespace ui {

// Keeps the set of keys held down and turns it, once per update, into the cabinet's input bytes.
// Bindings give each control a key name, key events fill the held set, and the update compares it
// with the previous pass to find fresh presses. Steering, gear, view and the start timer carry
// over between updates.
void Controls::apply_bindings(const Settings& s) {
  steer_speed = float(s.steer_speed);
  for (int i = 0; i < kControlCount; ++i) keys_[i] = s.bindings[i].key;
}

void Controls::key_event(const std::string& name, bool down) {
  if (down) held_keys_.insert(name);
  else held_keys_.erase(name);
}

bool Controls::key_held(int c) const { return !keys_[c].empty() && held_keys_.count(keys_[c]) != 0; }

void Controls::update_cabinet(uint8_t cab[13], float dt) {
  bool held[kControlCount], pressed[kControlCount];
  for (int i = 0; i < kControlCount; ++i) {
    held[i] = key_held(i);
    pressed[i] = held[i] && !previous[i];
    previous[i] = held[i];
  }
  // Returning to centre runs at twice the steering speed: at 3.0, full lock takes a third of a
  // second and the way back a sixth. Both keys together count as neither.
  float target = 0, rate = 2 * steer_speed;
  if (held[1] && !held[0]) target = 1, rate = steer_speed;
  else if (held[0] && !held[1]) target = -1, rate = steer_speed;
  float step = rate * dt;
  if (key_steer < target) key_steer = std::min(target, key_steer + step);
  else if (key_steer > target) key_steer = std::max(target, key_steer - step);
  accel_pressed = pressed[2];
  start_held = held[15];

  float x = key_steer;
  auto to_byte = [](float v) { return uint8_t(std::clamp(std::nearbyint(v), 0.0f, 255.0f)); };
  // Maps -1, 0 and 1 to 1, 128 and 255.
  cab[5] = x < -1 ? 1 : x > 1 ? 255 : to_byte(x * 127 + 128);
  cab[6] = held[2] ? 255 : 0;
  cab[7] = held[3] ? 255 : 0;

  if (pressed[4]) gear = std::min(gear + 1, 4);
  if (pressed[5]) gear = std::max(gear - 1, 1);
  for (int n = 1; n <= 4; ++n)
    if (pressed[5 + n]) gear = n;

  if (pressed[10]) view = (view + 1) % 4;
  for (int n = 0; n < 4; ++n)
    if (pressed[11 + n]) view = n;
  bool view_down = held[10] || held[11 + view];

  bool start = held[15];
  if (start_timer > 0) {
    start = true;
    start_timer -= dt;
  }
  start = start || hold_start || (special_starts && held[16]);
  uint8_t b0 = 0xFF;
  if (held[17]) b0 &= ~0x01;
  if (held[18]) b0 &= ~0x04;
  if (held[19]) b0 &= ~0x08;
  if (start) b0 &= ~0x10;
  cab[0] = b0;
  static const uint8_t kGearBits[5] = {0x00, 0x50, 0x60, 0x10, 0x20};
  // Pressed bits are 0: gear 1 gives 0xAF, and holding view 2 as well gives 0xAB.
  uint8_t b2 = uint8_t(~kGearBits[gear]);
  if (view_down) b2 &= uint8_t(~(1 << view));
  cab[2] = b2;
}

}  // namespace ui
