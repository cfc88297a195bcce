/*
 * Exercises the paths by which outside input reaches the game: scripted presses, command line
 * options, keys and controllers, plus the scaling of audio samples. In the control tests, settings
 * first go through apply_bindings, events or pad states are then set, and update_cabinet turns
 * them into cabinet bytes, so a change shows only after the next update. Buttons in byte 0 are
 * active low (0xFF is nothing pressed, START clears 0x10). Steering in byte 5 rests at 0x80, while
 * the pedals in bytes 6 and 7 run from 0 to 255.
 */
#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/input/controls.h"
#include "app/rig/press.h"
#include "board/cabinet_inputs.h"

#include <cmath>
#include "plat/sdl/sdl.h"

TEST(AppPressScript, ParseAndApply) {
  // The piece "bad" is dropped without losing its neighbours, which leaves five items. An item
  // without an end lasts six pictures, so 100 runs to 105, while 200-200 is a single picture.
  auto items = parse_press_script("100:start,200-200:coin,bad,50-60:a0=40,50-60:left,70:i0=10");
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].first, 100u);
  EXPECT_EQ(items[0].last, 105u);
  EXPECT_EQ(items[1].last, 200u);

  // The bytes start with values that are not at rest, so the checks show which ones the script
  // sets on each picture and which it leaves alone.
  uint8_t in[13] = {0, 0, 0, 0x11, 0x22, 0, 0, 0, 1, 2, 3, 4, 5};
  apply_press_script(in, 105, items);
  EXPECT_EQ(in[0], 0xFF & ~0x10);
  EXPECT_EQ(in[3], 0x11);  // untouched
  apply_press_script(in, 106, items);
  EXPECT_EQ(in[0], 0xFF);
  apply_press_script(in, 55, items);
  EXPECT_EQ(in[5], 0);  // the later item wins over a0=40
  // The value after i0= is read as hex and names the bits to clear: 10 clears 0x10, the same bit
  // as start. With no steering item active at picture 70, byte 5 returns to 0x80.
  apply_press_script(in, 70, items);
  EXPECT_EQ(in[0], 0xFF & ~0x10);
  EXPECT_EQ(in[5], 0x80);
  EXPECT_EQ(in[6], 0);
  EXPECT_EQ(in[7], 0);
}

TEST(AppCommandLine, FrameList) {
  std::set<uint64_t> f;
  // Numbers follow the C prefixes: 0x20 is 32 and 010 is octal 8. The set drops the second 10.
  EXPECT_TRUE(parse_frame_list("10,0x20,010,10", f));
  EXPECT_EQ(f, (std::set<uint64_t>{8, 10, 32}));
  std::set<uint64_t> g;
  EXPECT_FALSE(parse_frame_list("5,x7,9", g));  // stops at a piece that is not a number
  EXPECT_EQ(g, (std::set<uint64_t>{5}));
}

TEST(AppCommandLine, OptionsAndOverrides) {
  const char* argv[] = {"ostrel",       "--size", "800x600", "--fullscreen",        "--4:3", "--shot-at", "1,2",
                        "--press-menu", "3:coin", "--env",   "M3_TEST_KEY=ONE=TWO", "--save"};
  Options o;
  testing::internal::CaptureStdout();
  ASSERT_EQ(parse_command_line(12, const_cast<char**>(argv), o), ParseResult::Run);
  std::string out = testing::internal::GetCapturedStdout();
  // Only the first '=' splits name from value, so the value keeps its own '=' and becomes ONE=TWO.
  EXPECT_EQ(out, "env: M3_TEST_KEY=ONE=TWO\n");
  EXPECT_STREQ(std::getenv("M3_TEST_KEY"), "ONE=TWO");
  EXPECT_EQ(o.width, 800);
  EXPECT_EQ(o.height, 600);
  EXPECT_TRUE(o.display_override && o.aspect_override && o.fullscreen_given && o.size_given);
  EXPECT_FALSE(o.no_menu);  // --shot-at and --press-menu start in the menu
  EXPECT_EQ(o.press_script.size(), 1u);
  EXPECT_EQ(o.save_folder, "");  // --save at the end of the line

  // A --press script, unlike --press-menu, skips the menu. An --env argument without '=' is passed
  // over silently and the program still runs.
  const char* argv2[] = {"ostrel", "--press", "1:start", "--env", "NOEQUALS"};
  Options p;
  testing::internal::CaptureStdout();
  ASSERT_EQ(parse_command_line(5, const_cast<char**>(argv2), p), ParseResult::Run);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(p.no_menu);
}

TEST(AppControls, KeyboardCabinet) {
  ui::Settings s;
  ui::Controls c;
  c.apply_bindings(s);
  uint8_t cab[m3::kCabinetBytes];
  m3::set_neutral_cabinet(cab);
  c.update_cabinet(cab, 0.016f);
  EXPECT_EQ(cab[2], 0xAF);
  EXPECT_EQ(cab[5], 0x80);
  EXPECT_EQ(cab[0], 0xFF);

  c.key_event("Right", true);
  for (int i = 0; i < 2; ++i) c.update_cabinet(cab, 0.1f);
  // 0.6 * 127 + 128 is 204.2, stored as 204.
  EXPECT_EQ(cab[5], 204);  // 0.6 after 0.2 s at steer_speed 3
  c.key_event("Right", false);
  c.update_cabinet(cab, 0.1f);
  EXPECT_EQ(cab[5], 0x80);  // back to the centre in 0.1 s

  c.key_event("Up", true);
  c.key_event("5", true);
  c.update_cabinet(cab, 0.01f);
  // A key pedal does not ramp as steering does: one update of 0.01 s already gives the full 255.
  EXPECT_EQ(cab[6], 255);
  EXPECT_EQ(cab[0], 0xFE);

  // Gear 3 and shift up in the same picture leave gear 3.
  s.bindings[8].key.assign(1, '3');
  // The bindings are applied again in the middle of the run so that the changed key is taken up.
  c.apply_bindings(s);
  c.key_event("3", true);
  c.key_event("A", true);
  c.update_cabinet(cab, 0.01f);
  EXPECT_EQ(c.gear, 3);
  // Bits 4 to 6 carry the gear, and gear 3 reads as 0x60.
  EXPECT_EQ(cab[2] & 0x70, (~0x10) & 0x70);

  // Change view cycles 2 -> 3 -> 0.
  EXPECT_EQ(c.view, 2);
  c.key_event("V", true);
  c.update_cabinet(cab, 0.01f);
  EXPECT_EQ(c.view, 3);
  c.key_event("V", false);
  c.update_cabinet(cab, 0.01f);
  c.key_event("V", true);
  c.update_cabinet(cab, 0.01f);
  EXPECT_EQ(c.view, 0);
}

// A key pressed and let go between two pictures (a slow picture, or a scripted tap) is down
// for the next cabinet update only.
TEST(AppControls, TapBetweenTwoUpdatesReachesTheCabinetOnce) {
  ui::Settings s;
  ui::Controls c;
  c.apply_bindings(s);
  uint8_t cab[m3::kCabinetBytes];
  m3::set_neutral_cabinet(cab);
  c.update_cabinet(cab, 0.016f);
  ASSERT_EQ(cab[0] & 0x10, 0x10);
  c.key_event("1", true);
  c.key_event("1", false);
  c.key_event("Up", true);
  c.key_event("Up", false);
  // Both keys are already up here, so START and the full pedal can only come from the remembered
  // presses. The second update must find them used up.
  c.update_cabinet(cab, 0.3f);
  EXPECT_EQ(cab[0] & 0x10, 0);  // START
  EXPECT_EQ(cab[6], 255);
  c.update_cabinet(cab, 0.3f);
  EXPECT_EQ(cab[0] & 0x10, 0x10);
  EXPECT_EQ(cab[6], 0);
}

TEST(AppAudioGain, ScaledAndClamped) {
  const int16_t in[6] = {1000, -1000, 30000, -30000, 32767, -32768};
  int16_t out[6];
  plat::sdl::scale_samples(in, 6, 0.5f, out);
  EXPECT_EQ(out[0], 500);
  EXPECT_EQ(out[1], -500);
  EXPECT_EQ(out[2], 15000);
  // Doubling 30000 gives 60000, which must stop at 32767 instead of wrapping to a negative sample;
  // the negative side stops at -32768.
  plat::sdl::scale_samples(in, 6, 2.0f, out);
  EXPECT_EQ(out[0], 2000);
  EXPECT_EQ(out[2], 32767);
  EXPECT_EQ(out[3], -32768);
  plat::sdl::scale_samples(in, 6, 0.0f, out);
  for (int16_t v : out) EXPECT_EQ(v, 0);
  // A gain of 1 must return each sample unchanged, both extremes included.
  plat::sdl::scale_samples(in, 6, 1.0f, out);
  EXPECT_TRUE(std::equal(in, in + 6, out));
}

TEST(AppControls, PadTextGrammar) {
  // One binding is reused throughout, so a failed parse has to reset the kind: "jfoo" turns the 5
  // left by the hat into 0.
  ui::Controls::Binding b;
  // An unknown direction word after the hat number is accepted and gives mask 2, which is SDL's
  // right.
  EXPECT_TRUE(ui::Controls::parse_pad_binding("jhat0sideways", b));
  EXPECT_EQ(b.kind, 5);
  EXPECT_EQ(b.hat_mask, 2);
  EXPECT_FALSE(ui::Controls::parse_pad_binding("jfoo", b));
  EXPECT_EQ(b.kind, 0);
  EXPECT_FALSE(ui::Controls::parse_pad_binding("jaxis", b));
  EXPECT_TRUE(ui::Controls::parse_pad_binding("jaxis1~-@My Wheel", b));
  EXPECT_EQ(b.kind, 7);
  EXPECT_EQ(b.sign, -1.0f);
  EXPECT_EQ(b.device, "My Wheel");
  EXPECT_TRUE(ui::Controls::parse_pad_binding("righttrigger", b));
  EXPECT_EQ(b.kind, 3);
  EXPECT_TRUE(ui::Controls::parse_pad_binding("leftx-", b));
  EXPECT_EQ(b.kind, 2);
  EXPECT_EQ(b.sign, -1.0f);
  EXPECT_TRUE(ui::Controls::parse_pad_binding("a", b));
  EXPECT_EQ(b.kind, 1);
  EXPECT_FALSE(ui::Controls::parse_pad_binding("nothing+", b));
  // A device name alone parses successfully but binds no input, so a true result does not imply a
  // nonzero kind.
  EXPECT_TRUE(ui::Controls::parse_pad_binding("@Only", b));
  EXPECT_EQ(b.kind, 0);
}

TEST(AppControls, WheelPedalsAndPads) {
  ui::Settings s;
  s.bindings[0].pad = "jaxis3-";
  s.bindings[1].pad = "jaxis3+";
  s.bindings[2].pad = "jaxis2~-";
  s.bindings[3].pad = "lefttrigger";
  s.wheel_range = 50;
  ui::Controls c;
  testing::internal::CaptureStderr();
  c.apply_bindings(s);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ui::Controls::PadState small, wheel, pad;
  small.axes = {0, 0};  // no axis 3: skipped
  // This pedal rests at 32767 and is fully pressed at -32768, so "~-" has to use the whole axis
  // travel, reversed.
  wheel.name = "Wheel";
  wheel.axes = {0, 0, 32767, 16384};
  pad.gamepad = true;
  pad.axes.assign(6, 0);
  pad.buttons.assign(21, 0);
  c.pads = {small, wheel, pad};
  uint8_t cab[m3::kCabinetBytes];
  m3::set_neutral_cabinet(cab);
  c.update_cabinet(cab, 0.01f);
  EXPECT_EQ(cab[5], 255);  // half of the half axis is full lock at wheel_range 50
  EXPECT_EQ(cab[6], 0);    // the pedal at rest (top)
  EXPECT_EQ(cab[7], 0);
  c.pads[1].axes[2] = -32768;  // pressed fully
  c.pads[1].axes[3] = -8192;
  int trigger = 4;  // SDL's left trigger axis
  c.pads[2].axes[trigger] = 32767;
  c.update_cabinet(cab, 0.01f);
  EXPECT_EQ(cab[6], 255);
  EXPECT_EQ(cab[7], 255);
  // A quarter of the axis, doubled by wheel_range 50, is -0.5. That makes 64.5, which nearbyint
  // rounds to the even 64 in the default rounding mode.
  EXPECT_EQ(cab[5], uint8_t(std::nearbyint(-0.5f * 127 + 128)));
  EXPECT_NEAR(c.menu_steer, -0.5f, 1e-4);

  ui::Settings t;
  t.bindings[2].key = "NoSuchKey";
  t.bindings[3].pad = "jfoo";
  ui::Controls d;
  testing::internal::CaptureStderr();
  d.apply_bindings(t);
  std::string err = testing::internal::GetCapturedStderr();
  // A bad name is reported with the setting it came from, so the user can find the entry.
  EXPECT_NE(err.find("controls: no key called \"NoSuchKey\" (key_accel)\n"), std::string::npos) << err;
  EXPECT_NE(err.find("controls: unknown controller input \"jfoo\" (pad_brake)\n"), std::string::npos) << err;
}

TEST(AppControls, PadStartInGameMode) {
  ui::Controls c;
  c.apply_bindings(ui::Settings{});
  uint8_t cab[m3::kCabinetBytes];
  m3::set_neutral_cabinet(cab);
  // Each call also runs an update and so uses up dt of the START pulse. The pulse counts in these
  // steps, whereas the hold is measured from the absolute times passed to the start calls.
  auto start_seen = [&](float dt) {
    c.update_cabinet(cab, dt);
    return (cab[0] & 0x10) == 0;
  };
  // A tap: START reaches the game for 0.15 s after the release, not before.
  EXPECT_FALSE(c.start_down(10.0, false, false));
  EXPECT_FALSE(start_seen(0.1f));
  // 0.4 s is still short of the 0.5 s hold that opens the pause menu.
  EXPECT_FALSE(c.start_pause(10.4));
  c.start_up(10.45, true);
  EXPECT_TRUE(start_seen(0.1f));
  EXPECT_TRUE(start_seen(0.1f));
  // The first two updates use up 0.2 s, more than the 0.15 s pulse, so the third finds START
  // released.
  EXPECT_FALSE(start_seen(0.1f));

  // Held 0.5 s: the pause menu, once, and the release is no START.
  EXPECT_FALSE(c.start_down(20.0, false, false));
  EXPECT_TRUE(c.start_pause(20.5));
  EXPECT_FALSE(c.start_pause(20.6));
  c.start_up(20.7, true);
  EXPECT_FALSE(start_seen(0.01f));

  // During a race the press itself pauses.
  EXPECT_TRUE(c.start_down(30.0, true, false));
  // -1 means no press is being timed, so this press cannot pause a second time by being held.
  EXPECT_EQ(c.start_press_time, -1);

  // At the game's course select START is the game's while held, never the pause menu.
  EXPECT_FALSE(c.start_down(40.0, false, true));
  EXPECT_TRUE(start_seen(0.5f));
  EXPECT_FALSE(c.start_pause(41.0));
  EXPECT_TRUE(start_seen(0.5f));
  c.start_up(41.0, true);
  EXPECT_FALSE(start_seen(0.01f));
}
