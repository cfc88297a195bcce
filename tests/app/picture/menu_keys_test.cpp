// One picture's menu input from keys, pad buttons and held pad directions, and the names a
// binding capture takes from the gamepads' axes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/picture/menu_keys.h"

using Action = ui::Menu::Action;
using Screen = ui::Menu::Screen;
using PadState = ui::Controls::PadState;

namespace {

std::vector<int32_t> acts(std::initializer_list<Action> a) {
  std::vector<int32_t> out;
  for (Action x : a) out.push_back(int32_t(x));
  return out;
}

// A gamepad at rest: six axes, SDL's 21 buttons.
PadState pad(int32_t id = 1) {
  PadState p;
  p.gamepad = true;
  p.id = id;
  p.axes.assign(6, 0);
  p.buttons.assign(21, 0);
  return p;
}

const ui::Controls::Binding kNoSteer[2] = {};

}  // namespace

TEST(AppMenuKeys, KeysToActionsWithAndWithoutRepeat) {
  const struct Row {
    const char* key;
    bool repeat, editing;
    std::vector<int32_t> actions;
    bool cancel, erase, unbind;
    const char* name;  // the key name the input carries
  } rows[] = {
      {"Up", false, false, acts({Action::Up}), false, false, false, "Up"},
      {"W", true, false, acts({Action::Up}), false, false, false, "W"},  // moves repeat
      {"S", false, false, acts({Action::Down}), false, false, false, "S"},
      {"A", true, false, acts({Action::Left}), false, false, false, "A"},
      {"Right", true, false, acts({Action::Right}), false, false, false, "Right"},
      {"Return", false, false, acts({Action::Select}), false, false, false, "Return"},
      {"Return", true, false, {}, false, false, false, "Return"},  // no select on repeat
      {"Keypad Enter", false, false, acts({Action::Select}), false, false, false, "Keypad Enter"},
      {"Space", false, false, acts({Action::Select}), false, false, false, "Space"},
      {"Space", false, true, {}, false, false, false, "Space"},  // typed into the field instead
      {"Escape", false, false, acts({Action::Back}), true, false, false, ""},
      {"Escape", true, false, {}, false, false, false, ""},
      {"Backspace", false, false, acts({Action::Back}), false, true, false, "Backspace"},
      {"Backspace", true, false, {}, false, true, false, "Backspace"},  // only the erase repeats
      {"Delete", false, false, {}, false, false, true, ""},
      {"PageUp", false, false, acts({Action::PagePrevious}), false, false, false, "PageUp"},
      {"Q", true, false, {}, false, false, false, "Q"},
      {"E", false, false, acts({Action::PageNext}), false, false, false, "E"},
      {"F5", false, false, {}, false, false, false, "F5"},  // only its name, for a binding
  };
  for (const Row& r : rows) {
    MenuInputBuilder b;
    b.in.from_pad = true;
    b.key_down(r.key, r.repeat, r.editing);
    const std::string what = std::string(r.key) + (r.repeat ? " repeat" : "") + (r.editing ? " editing" : "");
    EXPECT_EQ(b.in.actions, r.actions) << what;
    EXPECT_TRUE(b.in.key_pressed) << what;
    EXPECT_FALSE(b.in.from_pad) << what;
    EXPECT_EQ(b.in.cancel, r.cancel) << what;
    EXPECT_EQ(b.in.erase, r.erase) << what;
    EXPECT_EQ(b.in.unbind, r.unbind) << what;
    EXPECT_EQ(b.in.key_name, r.name) << what;
  }
}

TEST(AppMenuKeys, MouseTimesPixelDensityAndOnlyTheLeftButtonClicks) {
  MenuInputBuilder b;
  b.pointer_moved(100, 50, 2);
  EXPECT_TRUE(b.in.pointer_moved);
  EXPECT_FLOAT_EQ(b.in.pointer_x, 200);
  EXPECT_FLOAT_EQ(b.in.pointer_y, 100);
  b.mouse_down(3, 10, 10, 2);
  EXPECT_FALSE(b.in.clicked);
  b.mouse_down(1, 30, 40, 1.5f);
  EXPECT_TRUE(b.in.clicked);
  EXPECT_FLOAT_EQ(b.in.pointer_x, 45);
  EXPECT_FLOAT_EQ(b.in.pointer_y, 60);
  b.text("ab");
  b.text("c");
  EXPECT_EQ(b.in.text, "abc");
  b.begin();
  EXPECT_FALSE(b.in.clicked);
  EXPECT_TRUE(b.in.text.empty());
}

// START resumes from the pause menu (with cancel) and selects elsewhere; on the course select
// it gives no action. Other buttons name themselves for a binding.
TEST(AppMenuKeys, PadButtonsAndStartByMode) {
  const struct Row {
    const char* button;
    int mode;
    Screen screen;
    std::vector<int32_t> actions;
    bool cancel;
    const char* name;
  } rows[] = {
      {"start", 0, Screen::Main, acts({Action::Select}), false, ""},
      {"start", 2, Screen::Pause, acts({Action::Back}), true, ""},
      {"start", 3, Screen::CourseSelect, {}, false, ""},
      {"a", 0, Screen::Main, acts({Action::Select}), false, "a"},
      {"b", 2, Screen::Pause, acts({Action::Back}), false, "b"},
      {"leftshoulder", 0, Screen::Main, acts({Action::PagePrevious}), false, "leftshoulder"},
      {"rightshoulder", 0, Screen::Main, acts({Action::PageNext}), false, "rightshoulder"},
      {"y", 0, Screen::Controls, {}, false, "y"},
      {"dpup", 0, Screen::Main, {}, false, "dpup"},  // directions come from the held state
  };
  for (const Row& r : rows) {
    MenuInputBuilder b;
    b.pad_button(r.button, r.mode, r.screen);
    const std::string what = std::string(r.button) + " in mode " + std::to_string(r.mode);
    EXPECT_EQ(b.in.actions, r.actions) << what;
    EXPECT_TRUE(b.in.from_pad && b.in.key_pressed) << what;
    EXPECT_EQ(b.in.cancel, r.cancel) << what;
    EXPECT_EQ(b.in.pad_name, r.name) << what;
    EXPECT_EQ(b.pad_start, std::string(r.button) == "start") << what;
  }
}

// A held direction moves at once, at 0.4 s, then every 0.11 s; letting go starts over.
TEST(AppMenuKeys, HeldPadDirectionRepeats) {
  for (const bool stick : {false, true}) {
    MenuInputBuilder b;
    std::vector<PadState> pads = {pad()};
    if (stick) pads[0].axes[1] = 32767;  // left stick down
    else pads[0].buttons[12] = 1;        // D-pad down
    std::vector<double> fired;
    const float dt = 0.001f;
    for (int i = 0; i < 660; ++i) {
      b.begin();
      b.pad_directions(pads, dt, Screen::Main, kNoSteer);
      for (int32_t a : b.in.actions) {
        EXPECT_EQ(a, int32_t(Action::Down));
        EXPECT_TRUE(b.in.from_pad);
        fired.push_back(i * dt);  // the time held before this pass
      }
    }
    ASSERT_EQ(fired.size(), 4u) << (stick ? "stick" : "D-pad");
    const double want[4] = {0, 0.4, 0.51, 0.62};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(fired[size_t(k)], want[k], 0.0015) << k;

    pads[0] = pad();
    b.begin();
    b.pad_directions(pads, dt, Screen::Main, kNoSteer);
    EXPECT_TRUE(b.in.actions.empty());
    pads[0].axes[1] = -32767;  // up: at once again
    b.begin();
    b.pad_directions(pads, dt, Screen::Main, kNoSteer);
    EXPECT_EQ(b.in.actions, acts({Action::Up}));
  }
}

// On the course select a left stick bound to steering (a half axis of axis 0) steers the
// course through the wheel path: no left or right, and it does not count as sideways.
TEST(AppMenuKeys, CourseSelectStickSteersInsteadOfMoving) {
  ui::Controls::Binding steer[2];
  steer[0].kind = 2, steer[0].index = 0, steer[0].sign = -1;
  ui::Controls::Binding other[2];
  other[0].kind = 2, other[0].index = 2;  // the right stick steers
  const struct Row {
    const char* what;
    Screen screen;
    const ui::Controls::Binding* bindings;
    bool dpad;
    std::vector<int32_t> actions;
    bool sideways;
  } rows[] = {
      {"course select, stick steers", Screen::CourseSelect, steer, false, {}, false},
      {"course select, D-pad", Screen::CourseSelect, steer, true, acts({Action::Right}), true},
      {"course select, other binding", Screen::CourseSelect, other, false, acts({Action::Right}), true},
      {"main menu", Screen::Main, steer, false, acts({Action::Right}), true},
  };
  for (const Row& r : rows) {
    MenuInputBuilder b;
    std::vector<PadState> pads = {pad()};
    if (r.dpad) pads[0].buttons[14] = 1;
    else pads[0].axes[0] = 30000;
    EXPECT_EQ(b.pad_directions(pads, 0.016f, r.screen, r.bindings), r.sideways) << r.what;
    EXPECT_EQ(b.in.actions, r.actions) << r.what;
  }
  // A small push counts as sideways without moving.
  MenuInputBuilder b;
  std::vector<PadState> pads = {pad()};
  pads[0].axes[0] = -10000;
  EXPECT_TRUE(b.pad_directions(pads, 0.016f, Screen::CourseSelect, other));
  EXPECT_TRUE(b.in.actions.empty());
}

// Sticks name themselves with + or - when they cross 0.6 (from inside it); triggers without a
// suffix and never downwards. Each gamepad keeps its own last values.
TEST(AppMenuKeys, AxisNamesForBindingCapture) {
  const struct Step {
    int pad_index, axis;
    int16_t value;
    const char* name;
  } steps[] = {
      {0, 0, 19000, ""},         // 0.58: not past 0.6
      {0, 0, 20000, "leftx+"},   // 0.61: crosses
      {0, 0, 25000, ""},         // stays past: no new name
      {0, 0, -20000, "leftx-"},  // straight across to the other side
      {0, 3, -32768, "righty-"},
      {0, 4, 32767, "lefttrigger"},  // a trigger: no suffix
      {0, 4, 0, ""},
      {0, 5, -32768, ""},       // a trigger never names a downward move
      {1, 0, 20000, "leftx+"},  // the second pad's own memory
  };
  MenuInputBuilder b;
  std::vector<PadState> pads = {pad(7), pad(9)};
  for (const Step& s : steps) {
    pads[size_t(s.pad_index)].axes[size_t(s.axis)] = s.value;
    b.begin();
    b.axis_names(pads);
    const std::string what =
        "pad " + std::to_string(s.pad_index) + " axis " + std::to_string(s.axis) + " at " + std::to_string(s.value);
    EXPECT_EQ(b.in.pad_name, s.name) << what;
    EXPECT_EQ(b.in.key_pressed, *s.name != 0) << what;
  }
  // A joystick that is no gamepad is the controls' to name.
  PadState wheel = pad(11);
  wheel.gamepad = false;
  wheel.axes[0] = 32767;
  b.begin();
  b.axis_names({wheel});
  EXPECT_TRUE(b.in.pad_name.empty());
  b.joystick_name("jaxis0+@Wheel");
  EXPECT_EQ(b.in.pad_name, "jaxis0+@Wheel");
}

// A dropped file always goes to the import; on the main menu side the ROMs screen opens over
// the main menu, once; paused, the pause menu stays.
TEST(AppMenuKeys, DroppedFileWithAndWithoutTheRomsScreen) {
  ui::Settings settings;
  ui::Menu menu(&settings);
  RomImportState roms(&menu, "data");
  menu.reset();
  drop_file(roms, menu, 0, "");
  EXPECT_TRUE(roms.pending.empty());
  EXPECT_EQ(menu.nav.screen, Screen::Title);

  drop_file(roms, menu, 0, "a.zip");
  EXPECT_EQ(roms.pending, std::vector<std::string>{"a.zip"});
  EXPECT_EQ(menu.nav.screen, Screen::Roms);
  EXPECT_FALSE(menu.nav.first_run);
  ASSERT_EQ(menu.nav.stack.size(), 1u);
  EXPECT_EQ(menu.nav.stack[0], Screen::Main);

  drop_file(roms, menu, 0, "notes.txt");  // not a zip: the import's to say so
  EXPECT_EQ(roms.pending, (std::vector<std::string>{"a.zip", "notes.txt"}));
  EXPECT_EQ(menu.nav.stack.size(), 1u);

  menu.open_pause();
  drop_file(roms, menu, 2, "b.zip");
  EXPECT_EQ(roms.pending.size(), 3u);
  EXPECT_EQ(menu.nav.screen, Screen::Pause);
}
