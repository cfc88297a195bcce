#pragma once
// The wheel's push-back from the drive board (constant force, centring spring, vibration sine
// through the haptic device) and gamepad rumble.
#include <cstdint>
#include <string>
#include <vector>

#include "sound/drive_board.h"

namespace plat::sdl {
struct Pad;
}

namespace ui {

// The device side of force feedback; the SDL one by default, a recording one in tests.
class ForceDevice {
 public:
  virtual ~ForceDevice() = default;
  // Opens the wheel's haptics; false when it has none. features in plat::sdl::HapticFeature bits.
  virtual bool open(plat::sdl::Pad* wheel, uint32_t& features) = 0;
  virtual void close() = 0;
  virtual void set_gain(int percent) = 0;
  virtual void set_autocenter(int percent) = 0;
  virtual int create(int kind, uint16_t period_ms, int16_t value) = 0;  // kind 0 constant, 1 spring, 2 sine
  virtual void update(int kind, int id, uint16_t period_ms, int16_t value) = 0;
  virtual void run(int id) = 0;
  virtual void stop(int id) = 0;
  virtual void stop_all() = 0;
  virtual void rumble(plat::sdl::Pad* pad, uint16_t low, uint16_t high, uint32_t ms) = 0;
  virtual int32_t id_of(plat::sdl::Pad* pad) = 0;
  virtual std::string name_of(plat::sdl::Pad* pad) = 0;
};

ForceDevice* sdl_force_device();

class ForceFeedback {
 public:
  float last_level = 0, last_spring = 0, last_shake = 0;
  float strength = 0.7f;
  uint8_t pad_rumble = 1, reverse = 0;
  bool open = false;
  uint32_t joystick_id = 0;
  uint8_t tried = 0;
  uint32_t features = 0;
  int32_t constant_id = -1, spring_id = -1, sine_id = -1;
  uint8_t playing = 0;
  float last_rumble_low = 0, last_rumble_high = 0;
  uint8_t rumbling = 0;

  explicit ForceFeedback(ForceDevice* device = sdl_force_device());
  void configure(int force_strength, bool rumble, bool force_reverse);
  void update(plat::sdl::Pad* wheel, const std::vector<plat::sdl::Pad*>& gamepads, const m3::DriveOutput& d,
              bool in_game);
  void device_removed(uint32_t id);
  void close();

  // The three wheel values of a drive-board result.
  static void play_values(const m3::DriveOutput& d, float strength, bool reverse, float& level, float& spring,
                          float& shake);
  // round(32767 x v) for v in -1..1, saturated beyond.
  static int16_t scale(float v);

 private:
  ForceDevice* dev_;
  void open_wheel(plat::sdl::Pad* wheel);
  void play(const m3::DriveOutput& d);
  void rumble(const std::vector<plat::sdl::Pad*>& gamepads, const m3::DriveOutput& d, bool active);
  bool log_;
  float logged_[3] = {};  // M3_LOG_FORCE: level, spring, shake as last printed
};

}  // namespace ui
