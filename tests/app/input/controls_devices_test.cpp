// The controls and rumble through the SDL adapter, on SDL's virtual joysticks: their hot-plug
// events, axes, buttons and hats are SDL's own. Only the joystick subsystem runs (no video).
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "app/input/controls.h"
#include "app/input/force_feedback.h"
#include "app/picture/menu_keys.h"
#include "board/cabinet_inputs.h"
#include "plat/env.h"
#include "plat/sdl/sdl.h"

namespace sdl = plat::sdl;

namespace {

std::vector<std::pair<uint16_t, uint16_t>> g_rumbles;

int SDLCALL record_rumble(void*, Uint16 low, Uint16 high) {
  g_rumbles.emplace_back(low, high);
  return 0;
}

// Every pad_ binding cleared, so a test binds only what it looks at.
ui::Settings no_pad_bindings() {
  ui::Settings s;
  for (auto& b : s.bindings) b.pad.clear();
  return s;
}

class VirtualDevices : public testing::Test {
 protected:
  ui::Controls controls;
  uint8_t cab[m3::kCabinetBytes];

  void SetUp() override {
    m3::set_neutral_cabinet(cab);
    g_rumbles.clear();
    std::string errors;
    uint32_t want = sdl::kJoystick | sdl::kGamepad;
    ASSERT_EQ(sdl::init(want, errors), want) << errors;
  }
  void TearDown() override {
    controls.close_all();
    sdl::quit();
  }

  // A joystick ("wheel") or, with gamepad, a pad of SDL's gamepad layout with a rumble callback.
  // Returns the device index its added event carries.
  static int attach(const char* name, int axes, int buttons, int hats, bool gamepad = false) {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = Uint16(gamepad ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_WHEEL);
    d.naxes = Uint16(gamepad ? SDL_CONTROLLER_AXIS_MAX : axes);
    d.nbuttons = Uint16(gamepad ? SDL_CONTROLLER_BUTTON_MAX : buttons);
    d.nhats = Uint16(gamepad ? 0 : hats);
    d.name = name;
    if (gamepad) d.Rumble = record_rumble;
    int index = SDL_JoystickAttachVirtualEx(&d);
    EXPECT_GE(index, 0) << SDL_GetError();
    return index;
  }
  // The events through the adapter into the controls, then the devices read.
  void pump() {
    sdl::Event e;
    while (sdl::poll_event(nullptr, e)) controls.handle_event(e);
    controls.read_devices();
  }
  // The k-th opened device's SDL joystick, to move it.
  SDL_Joystick* joy(size_t k) {
    EXPECT_LT(k, controls.pads.size());
    return k < controls.pads.size() ? SDL_JoystickFromInstanceID(controls.pads[k].id) : nullptr;
  }
  void set_axis(size_t k, int axis, int16_t v) { SDL_JoystickSetVirtualAxis(joy(k), axis, v); }
  void set_button(size_t k, int button, bool down) { SDL_JoystickSetVirtualButton(joy(k), button, down); }
  void set_hat(size_t k, int hat, uint8_t bits) { SDL_JoystickSetVirtualHat(joy(k), hat, bits); }
  void step() { controls.update_cabinet(cab, 0.01f); }
};

TEST_F(VirtualDevices, HotPlugOpensEachDeviceOnceAndClosesItOnRemoval) {
  testing::internal::CaptureStdout();
  int wheel = attach("Test Wheel", 4, 8, 1);
  pump();
  attach("Test Pad", 0, 0, 0, true);  // SDL2 announces it twice: as a joystick and as a gamepad
  pump();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "controller: Test Wheel (joystick: 4 axes, 8 buttons, 1 hats)\ncontroller: Test Pad (gamepad)\n");
  ASSERT_EQ(controls.pads.size(), 2u);
  EXPECT_FALSE(controls.pads[0].gamepad);
  EXPECT_EQ(controls.pads[0].axes.size(), 4u);
  EXPECT_EQ(controls.pads[0].hats.size(), 1u);
  EXPECT_TRUE(controls.pads[1].gamepad);
  EXPECT_EQ(controls.gamepads().size(), 1u);

  int32_t pad_id = controls.pads[1].id;
  SDL_JoystickDetachVirtual(wheel);
  pump();
  ASSERT_EQ(controls.pads.size(), 1u);
  EXPECT_EQ(controls.pads[0].id, pad_id);

  testing::internal::CaptureStdout();
  attach("Test Wheel", 4, 8, 1);  // plugged in again: a new id
  pump();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "controller: Test Wheel (joystick: 4 axes, 8 buttons, 1 hats)\n");
  ASSERT_EQ(controls.pads.size(), 2u);
  EXPECT_NE(controls.pads[1].id, pad_id);
}

TEST_F(VirtualDevices, WheelPedalsAndHatIntoTheCabinet) {
  ui::Settings s = no_pad_bindings();
  s.bindings[0].pad = "jaxis0-";
  s.bindings[1].pad = "jaxis0+";
  s.bindings[2].pad = "jaxis2~-";  // a pedal resting at the top of its axis
  s.bindings[3].pad = "jaxis3~-";
  s.bindings[4].pad = "jhat0up";
  s.bindings[5].pad = "jhat0sideways";  // any other word is the right direction
  s.wheel_range = 50;
  controls.apply_bindings(s);
  testing::internal::CaptureStdout();
  attach("Test Wheel", 4, 8, 1);
  pump();
  testing::internal::GetCapturedStdout();
  set_axis(0, 3, 32767);

  struct Row {
    int16_t wheel, gas;
    uint8_t steer_byte, gas_byte;
  };
  // wheel_range 50: half of each half axis is full lock.
  const Row rows[] = {
      {0, 32767, 0x80, 0},   {0, -32768, 0x80, 255}, {0, 0, 0x80, 124},         {16384, 32767, 255, 0},
      {-16384, 32767, 1, 0}, {8192, 32767, 192, 0},  {32767, -32768, 255, 255}, {-32768, 32767, 1, 0},
  };
  for (const Row& r : rows) {
    set_axis(0, 0, r.wheel);
    set_axis(0, 2, r.gas);
    pump();
    step();
    EXPECT_EQ(cab[5], r.steer_byte) << r.wheel;
    EXPECT_EQ(cab[6], r.gas_byte) << r.gas;
    EXPECT_EQ(cab[7], 0);  // the brake pedal at rest
  }

  // The hat: up shifts up, right shifts down; each press once.
  const struct {
    uint8_t hat;
    int gear;
  } hats[] = {{SDL_HAT_UP, 2},    {SDL_HAT_UP, 2},       {SDL_HAT_CENTERED, 2}, {SDL_HAT_RIGHTUP, 2},
              {SDL_HAT_RIGHT, 2}, {SDL_HAT_CENTERED, 2}, {SDL_HAT_RIGHT, 1},    {SDL_HAT_UP, 2}};
  for (const auto& h : hats) {
    set_hat(0, 0, h.hat);
    pump();
    step();
    EXPECT_EQ(controls.gear, h.gear) << int(h.hat);
  }
  EXPECT_EQ(cab[2] & 0x70, ~0x60 & 0x70);  // gear 2's lever bits
}

TEST_F(VirtualDevices, TwoJoysticksTheFirstWithoutAxis3) {
  ui::Settings s = no_pad_bindings();
  s.bindings[1].pad = "jaxis3+";
  controls.apply_bindings(s);
  testing::internal::CaptureStdout();
  attach("Stick", 2, 2, 0);
  attach("Test Wheel", 4, 8, 1);
  attach("Test Pad", 0, 0, 0, true);
  pump();
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(controls.pads.size(), 3u);
  sdl::Pad* wheel = controls.force_device();
  ASSERT_NE(wheel, nullptr);
  EXPECT_EQ(sdl::pad_id(wheel), controls.pads[1].id);
  EXPECT_EQ(sdl::pad_name(wheel), "Test Wheel");
  set_axis(1, 3, 32767);
  set_axis(0, 1, 32767);  // the first joystick's last axis is not axis 3
  pump();
  step();
  EXPECT_EQ(cab[5], 255);

  // A gamepad axis binding names the first gamepad.
  s.bindings[1].pad = "leftx+";
  controls.apply_bindings(s);
  wheel = controls.force_device();
  ASSERT_NE(wheel, nullptr);
  EXPECT_EQ(sdl::pad_id(wheel), controls.pads[2].id);
  EXPECT_TRUE(sdl::pad_is_gamepad(wheel));
}

TEST_F(VirtualDevices, CaptureNamesAnAxisFromItsRestingState) {
  const struct Row {
    int16_t rest, moved;
    const char* text;
  } rows[] = {
      {0, 22937, "jaxis0+"},       {0, -22937, "jaxis0-"},      {0, 19660, ""},  // 0.6 of the axis: not yet
      {32767, -32768, "jaxis0~-"}, {-32768, 32767, "jaxis0~+"}, {32767, 0, "jaxis0~-"},
      {20000, -5000, "jaxis0-"},   {-20000, 5000, "jaxis0+"},  // within 0.7 of the centre: a half axis
  };
  testing::internal::CaptureStdout();
  for (const Row& r : rows) {
    int index = attach("Row", 1, 1, 0);
    pump();
    set_axis(0, 0, r.rest);
    pump();
    EXPECT_EQ(controls.capture_binding(), "") << "first sight only records";
    set_axis(0, 0, r.moved);
    pump();
    EXPECT_EQ(controls.capture_binding(), *r.text ? std::string(r.text) + "@Row" : "") << r.rest << " " << r.moved;
    set_axis(0, 0, r.rest);
    pump();
    EXPECT_EQ(controls.capture_binding(), "");
    SDL_JoystickDetachVirtual(index);
    pump();
  }
  testing::internal::GetCapturedStdout();
}

TEST_F(VirtualDevices, CaptureButtonAndHatEdgesInOrder) {
  testing::internal::CaptureStdout();
  attach("Test Wheel", 2, 8, 1);
  attach("", 1, 2, 0);  // no name: no tag
  attach("Test Pad", 0, 0, 0, true);
  pump();
  testing::internal::GetCapturedStdout();
  set_button(0, 1, true);  // held at first sight: recorded, never reported
  set_axis(0, 1, 32767);
  pump();
  EXPECT_EQ(controls.capture_binding(), "");
  EXPECT_EQ(controls.capture_rest.size(), 2u);  // the gamepad is not captured
  EXPECT_FLOAT_EQ(controls.capture_rest[controls.pads[0].id].axes[1], 1.0f);

  // Each step: the wheel's hat, a button of the wheel, a button of the nameless stick.
  const struct Step {
    uint8_t hat;
    int wheel_button, stick_button;
    const char* text;
  } steps[] = {
      {0, -1, -1, ""},
      {SDL_HAT_UP, -1, -1, "jhat0up@Test Wheel"},
      {SDL_HAT_RIGHTUP, -1, -1, "jhat0right@Test Wheel"},  // only the new direction counts
      {SDL_HAT_RIGHTUP, -1, -1, ""},
      {0, -1, -1, ""},
      {15, -1, -1, "jhat0up@Test Wheel"},  // all at once: up, down, left, right in that order
      {0, -1, -1, ""},
      {SDL_HAT_LEFTDOWN, -1, -1, "jhat0down@Test Wheel"},
      {0, -1, -1, ""},
      {SDL_HAT_LEFT | SDL_HAT_RIGHT, -1, -1, "jhat0left@Test Wheel"},
      {0, 5, -1, "jbutton5@Test Wheel"},
      {0, 5, -1, ""},  // still held
      {0, -1, 1, "jbutton1"},
      {0, 3, 0, "jbutton3@Test Wheel"},              // the first device wins...
      {0, 3, 0, ""},                                 // ...and the other's press was taken in too
      {SDL_HAT_DOWN, 4, -1, "jbutton4@Test Wheel"},  // a button before a hat of the same device
      {SDL_HAT_DOWN, -1, -1, ""},
  };
  for (const Step& s : steps) {
    set_hat(0, 0, s.hat);
    for (int b = 2; b < 8; ++b) set_button(0, b, b == s.wheel_button);
    for (int b = 0; b < 2; ++b) set_button(1, b, b == s.stick_button);
    set_button(2, SDL_CONTROLLER_BUTTON_A, s.stick_button >= 0);  // gamepads never answer
    pump();
    EXPECT_EQ(controls.capture_binding(), s.text)
        << "hat " << int(s.hat) << " buttons " << s.wheel_button << " " << s.stick_button;
  }
  // An axis off centre at first sight rests there: centring it reads as a pedal pressed.
  set_axis(0, 1, 0);
  pump();
  EXPECT_EQ(controls.capture_binding(), "jaxis1~-@Test Wheel");
}

TEST_F(VirtualDevices, LogPadPrintsEachMovement) {
  plat::env_put("M3_LOG_PAD", "1");
  controls.apply_bindings(no_pad_bindings());
  testing::internal::CaptureStdout();
  attach("Test Wheel", 2, 4, 1);
  attach("Test Pad", 0, 0, 0, true);
  pump();
  pump();  // the pad's triggers settle at their rest
  testing::internal::GetCapturedStdout();
  const unsigned wheel = unsigned(controls.pads[0].id), pad = unsigned(controls.pads[1].id);

  testing::internal::CaptureStdout();
  set_axis(0, 0, 8000);  // not beyond 8000
  pump();
  set_axis(0, 0, 8001);
  pump();
  set_axis(0, 1, -9000);
  pump();
  set_hat(0, 0, SDL_HAT_LEFT);
  pump();
  set_button(0, 2, true);
  pump();
  set_button(0, 2, false);  // a release prints nothing
  pump();
  set_button(1, SDL_CONTROLLER_BUTTON_B, true);
  pump();
  step();
  step();  // the cabinet line only when something changed
  const std::string w = "joystick " + std::to_string(wheel) + ": ";
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            w + "jaxis0 +8001\n" + w + "jaxis1 -9000\n" + w + "jhat0 8\n" + w + "jbutton2\n" + "gamepad: b\n" +
                "joystick " + std::to_string(pad) + ": jbutton1\n" + "cabinet: steer 80 gas 00 brake 00 gear 1\n");
}

TEST_F(VirtualDevices, KeysByAnyNameSdlKnows) {
  ui::Settings s;
  s.bindings[2].key = "up";
  s.bindings[3].key = "space";
  s.bindings[17].key = "f10";  // a fixed key in any spelling is refused
  s.bindings[18].key = "escape";
  testing::internal::CaptureStderr();
  controls.apply_bindings(s);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "controls: \"f10\" is the fixed key F10, left unbound (key_coin)\n"
            "controls: \"escape\" is the fixed key Escape, left unbound (key_test)\n");

  auto push_key = [](Uint32 type, SDL_Keycode sym) {
    SDL_Event ev{};
    ev.type = type;
    ev.key.keysym.sym = sym;
    SDL_PushEvent(&ev);
  };
  push_key(SDL_KEYDOWN, SDLK_UP);
  push_key(SDL_KEYDOWN, SDLK_SPACE);
  push_key(SDL_KEYDOWN, SDLK_F10);
  push_key(SDL_KEYDOWN, SDLK_AC_BACK);  // comes as Escape
  pump();
  step();
  EXPECT_EQ(cab[6], 255);
  EXPECT_EQ(cab[7], 255);
  EXPECT_EQ(cab[0], 0xFF);  // neither coin nor test
  push_key(SDL_KEYUP, SDLK_UP);
  pump();
  step();
  EXPECT_EQ(cab[6], 0);
  EXPECT_EQ(cab[7], 255);

  controls.key_event("Up", true);  // by the event's name, as SDL spells it
  controls.key_event("SPACE", false);
  step();
  EXPECT_EQ(cab[6], 255);
  EXPECT_EQ(cab[7], 0);
}

TEST_F(VirtualDevices, GamepadRumbleAndItsLastZeroPulse) {
  ui::Settings s = no_pad_bindings();
  s.bindings[0].pad = "leftx-";  // the pad is the wheel too; it has no haptics, so it rumbles
  controls.apply_bindings(s);
  testing::internal::CaptureStdout();
  attach("Test Pad", 0, 0, 0, true);
  pump();
  testing::internal::GetCapturedStdout();
  ASSERT_NE(controls.force_device(), nullptr);

  ui::ForceFeedback force;  // the SDL device
  force.configure(70, true, false);
  m3::DriveOutput d;
  d.active = true;
  d.gain = 1;
  d.vibration = 0.5f;
  d.torque = 0.2f;
  d.peak = 0.6f;
  force.update(controls.force_device(), controls.gamepads(), d, true);
  EXPECT_FALSE(force.open);
  d.vibration = 2;  // low saturates
  force.update(controls.force_device(), controls.gamepads(), d, true);
  force.update(controls.force_device(), controls.gamepads(), d, false);  // the menu: one zero pulse
  force.update(controls.force_device(), controls.gamepads(), d, false);
  using R = std::pair<uint16_t, uint16_t>;
  // 0.5 x 0.7 and |0.6 - 0.2| x 2 x 0.7 of 65535, truncated.
  EXPECT_EQ(g_rumbles, (std::vector<R>{{22937, 36699}, {65535, 36699}, {0, 0}}));

  ui::ForceFeedback off;
  off.configure(0, true, false);
  off.update(nullptr, controls.gamepads(), d, true);
  ui::ForceFeedback no_rumble;
  no_rumble.configure(70, false, false);
  no_rumble.update(nullptr, controls.gamepads(), d, true);
  EXPECT_EQ(g_rumbles.size(), 3u);  // strength 0 or rumble off: nothing, even in game
}

TEST_F(VirtualDevices, BothSticksHeldASecondAskForOneDump) {
  testing::internal::CaptureStdout();
  attach("Test Pad", 0, 0, 0, true);
  pump();
  testing::internal::GetCapturedStdout();
  set_button(0, SDL_CONTROLLER_BUTTON_LEFTSTICK, true);
  pump();
  EXPECT_FALSE(controls.two_stick_dump(0.0));
  EXPECT_FALSE(controls.two_stick_dump(2.0));  // one stick is not the gesture
  set_button(0, SDL_CONTROLLER_BUTTON_RIGHTSTICK, true);
  pump();
  const struct {
    double now;
    bool dump;
  } passes[] = {{3.0, false}, {3.9, false}, {4.0, true}, {4.5, false}, {9.0, false}};
  for (const auto& p : passes) EXPECT_EQ(controls.two_stick_dump(p.now), p.dump) << p.now;
  set_button(0, SDL_CONTROLLER_BUTTON_LEFTSTICK, false);
  pump();
  EXPECT_FALSE(controls.two_stick_dump(9.5));
  set_button(0, SDL_CONTROLLER_BUTTON_LEFTSTICK, true);  // a new hold
  pump();
  EXPECT_FALSE(controls.two_stick_dump(10.0));
  EXPECT_TRUE(controls.two_stick_dump(11.0));
}

TEST_F(VirtualDevices, ControllerListing) {
  testing::internal::CaptureStdout();
  ui::list_controllers();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "no controllers\n");
  attach("Test Wheel", 4, 8, 1);
  attach("Test Pad", 0, 0, 0, true);
  testing::internal::CaptureStdout();
  ui::list_controllers();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Test Wheel: joystick, 4 axes (jaxis0..), 8 buttons (jbutton0..), 1 hats; M3_LOG_PAD=1 ./ostrel prints "
            "each one as it moves\n"
            "Test Pad: gamepad (pad_ names: a, leftx-, righttrigger...)\n");
}

}  // namespace

// The menu input takes its binding names from SDL's own devices: a gamepad stick past 0.6
// by the gamepad's axis name, a wheel's axis through the joystick capture.
TEST_F(VirtualDevices, MenuInputNamesPadAndJoystickInputs) {
  testing::internal::CaptureStdout();
  attach("Test Wheel", 2, 4, 0);
  attach("Test Pad", 0, 0, 0, true);
  pump();
  testing::internal::GetCapturedStdout();
  MenuInputBuilder b;
  b.joystick_name(controls.capture_binding());  // first sight: the wheel's resting state
  b.axis_names(controls.pads);
  EXPECT_TRUE(b.in.pad_name.empty());

  set_axis(1, SDL_CONTROLLER_AXIS_RIGHTX, -30000);
  pump();
  b.begin();
  b.axis_names(controls.pads);
  b.joystick_name(controls.capture_binding());
  EXPECT_EQ(b.in.pad_name, "rightx-");

  set_axis(0, 1, 30000);
  pump();
  b.begin();
  b.axis_names(controls.pads);
  b.joystick_name(controls.capture_binding());
  EXPECT_EQ(b.in.pad_name, "jaxis1+@Test Wheel");
  EXPECT_TRUE(b.in.key_pressed && b.in.from_pad);
}
