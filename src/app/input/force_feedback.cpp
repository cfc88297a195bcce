// Force feedback from the drive board's output.
#include "app/input/force_feedback.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/input/switches.h"
#include "plat/sdl/sdl.h"

namespace ui {

namespace sdl = plat::sdl;

namespace {

class SdlForceDevice : public ForceDevice {
 public:
  // Closes the previous handle first, so opening a second wheel never leaves the first one's
  // haptics open. On failure haptic_ is null and features is left as the caller set it.
  bool open(sdl::Pad* wheel, uint32_t& features) override {
    close();
    haptic_ = sdl::open_haptic(wheel);
    if (!haptic_) return false;
    features = sdl::haptic_features(haptic_);
    return true;
  }
  void close() override {
    sdl::close_haptic(haptic_);
    haptic_ = nullptr;
  }
  void set_gain(int p) override { sdl::set_haptic_gain(haptic_, p); }
  void set_autocenter(int p) override { sdl::set_haptic_autocenter(haptic_, p); }
  int create(int kind, uint16_t period, int16_t v) override {
    return kind == 0   ? sdl::create_constant_effect(haptic_, v)
           : kind == 1 ? sdl::create_spring_effect(haptic_, v)
                       : sdl::create_sine_effect(haptic_, period, v);
  }
  void update(int kind, int id, uint16_t period, int16_t v) override {
    if (kind == 0) sdl::update_constant_effect(haptic_, id, v);
    else if (kind == 1) sdl::update_spring_effect(haptic_, id, v);
    else sdl::update_sine_effect(haptic_, id, period, v);
  }
  void run(int id) override { sdl::run_haptic_effect(haptic_, id); }
  void stop(int id) override { sdl::stop_haptic_effect(haptic_, id); }
  void stop_all() override { sdl::stop_haptic_effects(haptic_); }
  void rumble(sdl::Pad* pad, uint16_t low, uint16_t high, uint32_t ms) override {
    sdl::rumble_gamepad(pad, low, high, ms);
  }
  int32_t id_of(sdl::Pad* pad) override { return sdl::pad_id(pad); }
  std::string name_of(sdl::Pad* pad) override { return sdl::pad_name(pad); }

 private:
  sdl::Haptic* haptic_ = nullptr;
};

}  // namespace

ForceDevice* sdl_force_device() {
  // One device object for the whole process: every ForceFeedback built with the default argument
  // shares its single haptic handle.
  static SdlForceDevice device;
  return &device;
}

ForceFeedback::ForceFeedback(ForceDevice* device) : dev_(device), log_(input_switches().log_force) {}

// Turns a percentage into the factor used by play_values and rumble: 70 gives 0.7, while 150 is
// clamped to 100 and gives 1.0.
void ForceFeedback::configure(int s, bool rumble, bool force_reverse) {
  strength = float(std::clamp(s, 0, 100)) / 100.0f;
  pad_rumble = rumble;
  reverse = force_reverse;
}

// Saturates before the conversion, because a float outside the int16_t range has no defined result
// when cast. The lowest value is -32767, so both directions are equally strong.
int16_t ForceFeedback::scale(float v) {
  if (v < -1) return -32767;
  if (v > 1) return 32767;
  return int16_t(std::nearbyint(32767.0f * v));
}

// The board's gain times the user's strength scales all three values; an inactive board makes that
// factor 0. With gain 1, strength 0.7, torque 0.5 and vibration 1, level is 0.35 and shake is
// 0.35. Reverse flips only the level, since spring and shake have no direction. The spring is not
// capped here; scale saturates it when it is sent.
void ForceFeedback::play_values(const m3::DriveOutput& d, float strength, bool reverse, float& level, float& spring,
                                float& shake) {
  float g = d.active ? d.gain * strength : 0.0f;
  float sign = reverse ? -1.0f : 1.0f;
  level = d.active ? sign * std::clamp(d.torque * g, -1.0f, 1.0f) : 0.0f;
  spring = d.centring * g;
  shake = std::min(g * d.vibration * 0.5f, 1.0f);
}

// Effects are stopped while the device is still open, then the ids and last values return to their
// unopened state. joystick_id and tried are kept on purpose: open_wheel relies on them to leave a
// wheel that failed alone.
void ForceFeedback::close() {
  if (open) {
    if (playing) {
      dev_->stop_all();
      if (log_) std::printf("force: stopped\n");
    }
    dev_->close();
  }
  open = false;
  constant_id = spring_id = sine_id = -1;
  features = 0;
  playing = 0;
  last_level = last_spring = last_shake = 0;
}

// Forgetting the id and the attempt as well lets a wheel that is plugged in again be opened
// afresh.
void ForceFeedback::device_removed(uint32_t id) {
  if (id != joystick_id) return;
  close();
  joystick_id = 0;
  tried = 0;
}

// Runs at each update with a wheel, so it returns at once for one already open or already tried;
// without that, a wheel with no haptics would be reopened and logged every time.
void ForceFeedback::open_wheel(sdl::Pad* wheel) {
  uint32_t id = uint32_t(dev_->id_of(wheel));
  if (id == joystick_id && (open || tried)) return;
  close();
  joystick_id = id;
  tried = 1;
  std::string name = dev_->name_of(wheel);
  uint32_t f = 0;
  if (!dev_->open(wheel, f)) {
    if (log_) std::printf("force: %s has no force feedback\n", name.c_str());
    return;
  }
  open = true;
  features = f;
  // Constant force is the one effect the wheel must have. Spring and sine are optional: their ids
  // stay -1 and play then sends nothing for them.
  if (!(f & sdl::kHapticConstant)) {
    if (log_) std::printf("force: %s has no constant force (features %08x)\n", name.c_str(), unsigned(f));
    close();
    return;
  }
  // The device runs at full gain because play_values already applies the strength; lowering it
  // here would apply the setting twice.
  if (f & sdl::kHapticGain) dev_->set_gain(100);
  constant_id = dev_->create(0, 0, 0);
  if (f & sdl::kHapticSpring) spring_id = dev_->create(1, 0, 0);
  if (f & sdl::kHapticSine) sine_id = dev_->create(2, 55, 0);
  if (log_)
    std::printf("force: %s: constant %d spring %d sine %d (features %08x)\n", name.c_str(), constant_id, spring_id,
                sine_id, unsigned(f));
  if (constant_id < 0) close();
}

// Sends an effect only when its value moved by at least 1/256 from the one last sent, or on the
// first call after a stop. From a sent level of 0.100, 0.102 is held back and 0.104 goes out.
void ForceFeedback::play(const m3::DriveOutput& d) {
  float level, spring, shake;
  play_values(d, strength, reverse, level, spring, shake);
  const float step = 1.0f / 256.0f;
  bool first = !playing;
  // The last values are those sent, so a force that drifts slowly is still followed.
  float sent_level = last_level, sent_spring = last_spring, sent_shake = last_shake;
  // The constant effect is started once and then only updated, even at level 0. No saturation is
  // needed here, as play_values clamps the level to -1..1.
  if (first || std::fabs(level - last_level) >= step) {
    dev_->update(0, constant_id, 0, int16_t(std::nearbyint(32767.0f * level)));
    if (first) dev_->run(constant_id);
    sent_level = level;
  }
  if (spring_id < 0) {
    sent_spring = spring;
  } else if (first || std::fabs(spring - last_spring) >= step) {
    dev_->update(1, spring_id, 0, scale(spring));
    // The spring runs only while it is above zero: it starts on leaving 0 and stops on returning
    // there. After a full stop, first restarts it.
    if (spring > 0 && (last_spring == 0 || first)) dev_->run(spring_id);
    else if (spring == 0 && last_spring > 0) dev_->stop(spring_id);
    sent_spring = spring;
  }
  if (sine_id < 0) {
    sent_shake = shake;
  } else if (first || std::fabs(shake - last_shake) >= step) {
    // The effect takes a period in milliseconds: 20 Hz gives 50. The fallback of 55 also avoids
    // dividing by zero.
    uint16_t period = d.vibration_hz > 0 ? uint16_t(std::nearbyint(1000.0f / d.vibration_hz)) : 55;
    dev_->update(2, sine_id, period, scale(shake));
    if (shake > 0 && (last_shake == 0 || first)) dev_->run(sine_id);
    else if (shake == 0 && last_shake > 0) dev_->stop(sine_id);
    sent_shake = shake;
  }
  // Turns off the device's own centring, which would otherwise add to the forces sent here.
  if (first && (features & sdl::kHapticAutocenter)) dev_->set_autocenter(0);
  // Against the values last printed: the sent ones can lag by under 1/256 for good.
  if (log_ && (first || std::fabs(level - logged_[0]) >= 0.05f || spring != logged_[1] || shake != logged_[2])) {
    std::printf("force: level %+.2f spring %.2f shake %.2f\n", level, spring, shake);
    logged_[0] = level;
    logged_[1] = spring;
    logged_[2] = shake;
  }
  playing = 1;
  last_level = sent_level;
  last_spring = sent_spring;
  last_shake = sent_shake;
}

// The low motor follows the vibration, the high one the gap between peak and torque: peak 0.6,
// torque 0.2, gain 1 and strength 0.7 give 0.4 x 2 x 0.7 = 0.56. When rumble ends, zeros are sent
// once and later calls return early.
void ForceFeedback::rumble(const std::vector<sdl::Pad*>& gamepads, const m3::DriveOutput& d, bool active) {
  float low = 0, high = 0;
  bool zero_pulse = false;
  if (active && pad_rumble && d.active) {
    low = std::min(d.vibration * strength, 1.0f);
    high = std::min(std::fabs(d.peak - d.torque) * 2 * d.gain * strength, 1.0f);
    if (low == 0 && high == 0 && !rumbling) return;
  } else {
    if (!rumbling) return;
    zero_pulse = true;
  }
  for (sdl::Pad* p : gamepads) {
    // A gamepad whose joystick is the wheel shakes through its haptic effects instead.
    if (open && uint32_t(dev_->id_of(p)) == joystick_id) continue;
    // Each request lasts 100 ms, so a rumble that is no longer renewed dies out by itself.
    dev_->rumble(p, uint16_t(low * 65535), uint16_t(high * 65535), 100);
  }
  if (log_ && (zero_pulse || std::fabs(low - last_rumble_low) >= 0.05f || std::fabs(high - last_rumble_high) >= 0.05f))
    std::printf("force: rumble %.2f %.2f\n", low, high);
  rumbling = low > 0 || high > 0;
  last_rumble_low = low;
  last_rumble_high = high;
}

// The wheel is opened or closed before rumble runs, because rumble uses open and joystick_id to
// skip it. A strength of 0 counts as not being in the game.
void ForceFeedback::update(sdl::Pad* wheel, const std::vector<sdl::Pad*>& gamepads, const m3::DriveOutput& d,
                           bool in_game) {
  bool active = in_game && strength > 0;
  if (wheel) {
    open_wheel(wheel);
  } else if (open) {
    close();
    joystick_id = 0;
    tried = 0;
  }
  if (open) {
    if (active) {
      play(d);
    } else if (playing) {
      // Outside the game the effects stop but the device stays open. Clearing playing makes the
      // next play a first one, which resends the values and restarts the effects.
      dev_->stop_all();
      if (log_) std::printf("force: stopped\n");
      playing = 0;
      last_level = last_spring = last_shake = 0;
    }
  }
  rumble(gamepads, d, active);
}

}  // namespace ui
