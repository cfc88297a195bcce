/*
 * Drives ui::ForceFeedback through a recording device, so what it sends to a wheel or a pad can be
 * checked without hardware. Each test passes drive values and an in-game flag to update, then
 * reads the log of calls, where order and number matter as much as content. The log belongs to the
 * fake, not to the object under test, so counts carry on when a second ForceFeedback shares the
 * device. Pads are made-up addresses that the fake turns into joystick ids.
 */
#include "app/input/force_feedback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/env.h"
#include "plat/sdl/sdl.h"

namespace {

// Records what force feedback asks of the wheel and the pads.
struct FakeDevice : ui::ForceDevice {
  uint32_t give_features = plat::sdl::kHapticConstant | plat::sdl::kHapticSpring | plat::sdl::kHapticSine;
  bool haptic = true;
  std::vector<std::string> calls;
  int next_id = 0;
  // The call is logged before the result is known, so refused attempts count as well. The features
  // are filled in even when haptic is false.
  bool open(plat::sdl::Pad*, uint32_t& f) override {
    calls.push_back("open");
    f = give_features;
    return haptic;
  }
  void close() override { calls.push_back("close"); }
  void set_gain(int) override { calls.push_back("gain"); }
  void set_autocenter(int) override { calls.push_back("autocenter"); }
  // Ids follow the order of creation from 0, which is how "run 0" and the logged "constant 0
  // spring 1 sine 2" can be predicted.
  int create(int kind, uint16_t, int16_t) override {
    calls.push_back("create " + std::to_string(kind));
    return next_id++;
  }
  void update(int kind, int, uint16_t period, int16_t v) override {
    calls.push_back("update " + std::to_string(kind) + " " + std::to_string(period) + " " + std::to_string(v));
  }
  void run(int id) override { calls.push_back("run " + std::to_string(id)); }
  void stop(int id) override { calls.push_back("stop " + std::to_string(id)); }
  void stop_all() override { calls.push_back("stop all"); }
  void rumble(plat::sdl::Pad* pad, uint16_t low, uint16_t high, uint32_t) override {
    calls.push_back("rumble " + std::to_string(low) + " " + std::to_string(high));
    rumbled.push_back(id_of(pad));
  }
  std::vector<int32_t> rumbled;  // the pads' ids, call by call
  // fake_pad(n) and fake_pad(n + 100) are two handles of one joystick.
  int32_t id_of(plat::sdl::Pad* pad) override { return int32_t((reinterpret_cast<uintptr_t>(pad) - 0x1000) % 100); }
  std::string name_of(plat::sdl::Pad*) override { return "Wheel"; }
  // Matches at the start of an entry only, so a short prefix gathers a whole family: "rumble"
  // counts every strength. A number at the end needs a trailing space to be exact, or "update 2
  // 25" would also match a period of 250.
  int count(const std::string& prefix) const {
    int n = 0;
    for (auto& c : calls) n += c.rfind(prefix, 0) == 0;
    return n;
  }
};

// The pointer is only a number in disguise and must never be dereferenced. The 0x1000 base keeps
// it from being null even for n = 0, since a null wheel means there is none.
plat::sdl::Pad* fake_pad(int n) { return reinterpret_cast<plat::sdl::Pad*>(uintptr_t(0x1000 + n)); }

}  // namespace

TEST(AppForceFeedback, Values) {
  m3::DriveOutput d;
  d.active = true;
  d.torque = 0.8f;
  d.gain = 2;
  float level, spring, shake;
  // 0.8 x 2 x 0.7 = 1.12, which is clamped to 1. The next call flips the sign after the same
  // clamp.
  ui::ForceFeedback::play_values(d, 0.7f, false, level, spring, shake);
  EXPECT_EQ(level, 1.0f);
  ui::ForceFeedback::play_values(d, 0.7f, true, level, spring, shake);
  EXPECT_EQ(level, -1.0f);
  d.active = false;
  ui::ForceFeedback::play_values(d, 0.7f, false, level, spring, shake);
  EXPECT_EQ(level, 0.0f);
  EXPECT_EQ(ui::ForceFeedback::scale(2), 32767);
  EXPECT_EQ(ui::ForceFeedback::scale(-2), -32767);
  EXPECT_EQ(ui::ForceFeedback::scale(0.5f), 16384);  // 16383.5 to even
}

TEST(AppForceFeedback, UpdatesOnlyWhenMovedAndStopsOutOfGame) {
  FakeDevice dev;
  ui::ForceFeedback f(&dev);
  f.configure(100, true, false);
  m3::DriveOutput d;
  d.active = true;
  d.gain = 1;
  d.torque = 0.5f;
  d.vibration_hz = 40;
  d.vibration = 0.5f;
  f.update(fake_pad(1), {}, d, true);
  EXPECT_EQ(dev.count("create"), 3);
  EXPECT_EQ(dev.count("run 0"), 1);
  EXPECT_EQ(dev.count("update 2 25 "), 1);  // 40 Hz: a 25 ms period
  int updates = dev.count("update 0");
  // 1/256 is about 0.0039. The step to 0.503 is 0.003 and stays quiet; 0.505 is 0.005 from the
  // sent 0.5 but only 0.002 from 0.503, so the pair tells the two baselines apart.
  d.torque = 0.503f;
  f.update(fake_pad(1), {}, d, true);
  EXPECT_EQ(dev.count("update 0"), updates);  // below 1/256: nothing sent
  d.torque = 0.505f;                          // measured from the value last sent (0.5), not the last one seen
  f.update(fake_pad(1), {}, d, true);
  EXPECT_EQ(dev.count("update 0"), updates + 1);

  f.update(fake_pad(1), {}, d, false);  // the menu: effects stop once
  f.update(fake_pad(1), {}, d, false);
  EXPECT_EQ(dev.count("stop all"), 1);
  EXPECT_EQ(dev.count("open"), 1);  // the same wheel is not opened again
}

TEST(AppForceFeedback, RumbleAndStrengthZero) {
  FakeDevice dev;
  dev.haptic = false;
  ui::ForceFeedback f(&dev);
  f.configure(70, true, false);
  m3::DriveOutput d;
  d.active = true;
  d.gain = 1;
  d.vibration = 0.5f;
  std::vector<plat::sdl::Pad*> pads = {fake_pad(2)};
  f.update(nullptr, pads, d, true);
  EXPECT_EQ(dev.count("rumble"), 1);
  // 0.5 x 0.7 = 0.35 of 65535, truncated to 22937. The high motor stays at 0 because torque and
  // peak are left at their defaults.
  EXPECT_EQ(dev.calls.back(), "rumble " + std::to_string(uint16_t(0.35f * 65535)) + " 0");
  f.update(nullptr, pads, d, false);  // leaving the game: one zero pulse
  EXPECT_EQ(dev.calls.back(), "rumble 0 0");
  f.update(nullptr, pads, d, false);
  EXPECT_EQ(dev.count("rumble"), 2);

  ui::ForceFeedback off(&dev);
  off.configure(0, true, false);
  off.update(nullptr, pads, d, true);
  EXPECT_EQ(dev.count("rumble"), 2);  // strength 0: no rumble even in game
}

TEST(AppForceFeedback, WheelWithoutConstantForceIsClosed) {
  FakeDevice dev;
  // Opening succeeds here; it is the missing constant force that makes the wheel unusable, so no
  // effect is created.
  dev.give_features = plat::sdl::kHapticSine;
  ui::ForceFeedback f(&dev);
  m3::DriveOutput d;
  f.update(fake_pad(1), {}, d, true);
  EXPECT_FALSE(f.open);
  EXPECT_EQ(dev.count("create"), 0);
  f.update(fake_pad(1), {}, d, true);
  EXPECT_EQ(dev.count("open"), 1);  // tried once for this joystick
  f.device_removed(2);              // another joystick
  f.update(fake_pad(1), {}, d, true);
  EXPECT_EQ(dev.count("open"), 1);
  // Removal is matched by joystick id, and only the wheel's own id clears the memory of the failed
  // try.
  f.device_removed(1);
  f.update(fake_pad(1), {}, d, true);
  EXPECT_EQ(dev.count("open"), 2);
}

TEST(AppForceFeedback, APadThatIsTheWheelShakesOnlyThroughItsEffects) {
  m3::DriveOutput d;
  d.active = true;
  d.gain = 1;
  d.vibration = 0.5f;
  // Joystick 1 is the wheel; the gamepad list holds its own handle of it.
  std::vector<plat::sdl::Pad*> pads = {fake_pad(101), fake_pad(2)};
  FakeDevice haptic;
  ui::ForceFeedback f(&haptic);
  // configure is not called, so this relies on defaults with rumble on and a strength above zero.
  f.update(fake_pad(1), pads, d, true);
  ASSERT_TRUE(f.open);
  // Handle 101 has a different address from handle 1 but the same id, so the wheel has to be
  // recognised by id, not by pointer.
  EXPECT_EQ(haptic.rumbled, (std::vector<int32_t>{2}));
  f.update(fake_pad(1), pads, d, false);  // the zero pulse spares it as well
  EXPECT_EQ(haptic.rumbled, (std::vector<int32_t>{2, 2}));

  FakeDevice none;  // without haptics the wheel pad rumbles like any other
  none.haptic = false;
  ui::ForceFeedback g(&none);
  g.update(fake_pad(1), pads, d, true);
  EXPECT_FALSE(g.open);
  EXPECT_EQ(none.rumbled, (std::vector<int32_t>{1, 2}));
}

TEST(AppForceFeedback, LogLineOncePerChange) {
  plat::env_put("M3_LOG_FORCE", "1");
  FakeDevice dev;
  ui::ForceFeedback f(&dev);
  f.configure(100, false, false);
  m3::DriveOutput d;
  d.active = true;
  d.gain = 1;
  d.centring = 0.3f;
  testing::internal::CaptureStdout();
  f.update(fake_pad(1), {}, d, true);
  // Both values print as 0.30, hence two identical lines: the change is noticed before rounding.
  // The two further passes with the same value print nothing.
  d.centring = 0.301f;  // under 1/256: not sent, but printed once
  for (int i = 0; i < 3; ++i) f.update(fake_pad(1), {}, d, true);
  f.update(fake_pad(1), {}, d, false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "force: Wheel: constant 0 spring 1 sine 2 (features 00000083)\n"
            "force: level +0.00 spring 0.30 shake 0.00\n"
            "force: level +0.00 spring 0.30 shake 0.00\n"
            "force: stopped\n");
  EXPECT_EQ(dev.count("update 1"), 1);
}
