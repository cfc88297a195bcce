/*
 * Drives the menu model without drawing anything: the tests put a menu on a screen, feed it
 * made-up input picture by picture and check the returned code together with the menu's state and
 * the settings. The menu works on the fixture's own settings through a pointer, so a change made
 * by an item shows there at once. Clickable areas and box positions are filled in by hand before a
 * click is sent. Some codes come back at once, while starting, quitting and resuming first run a
 * closing transition that has to be played out in further pictures. A few tests skip the input and
 * call the menu's apply or back directly.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ui/menu.h"

namespace {

using Menu = ui::Menu;
using Screen = Menu::Screen;
using Id = Menu::ItemId;
using Kind = Menu::ItemKind;
using Code = Menu::Code;
using Action = Menu::Action;
using Input = Menu::Input;

const Menu::Game kDaytona = {"dayto2pe", "Daytona USA 2"};
const Menu::Game kScud = {"scudplus", "Scud Race Plus"};
constexpr float kDt = 1.0f / 60;

// Even an empty action list sets key_pressed, so press({}) stands for a key that maps to no
// action. The cancel flag stays unset; tests that mean Escape set it themselves, because Backspace
// sends the same Back action.
Input press(std::initializer_list<Action> actions) {
  Input in;
  for (Action a : actions) in.actions.push_back(int32_t(a));
  in.key_pressed = true;
  return in;
}

// Leaves pointer_moved unset, so the click has to find its target from the position alone, without
// a hover before it.
Input click_at(float x, float y) {
  Input in;
  in.pointer_x = x;
  in.pointer_y = y;
  in.clicked = true;
  return in;
}

// A key with a name but no action, for the places that take any key: the title screen and the
// binding capture.
Input key_named(const std::string& name) {
  Input in;
  in.key_pressed = true;
  in.key_name = name;
  return in;
}

// Starts on the main menu with two games known. The settings are declared before the menu because
// members are built in that order and destroyed in reverse, so the pointer the menu gets is good
// for its whole life.
struct Fixture {
  ui::Settings s;
  Menu m{&s};
  Fixture() {
    m.games = {kDaytona, kScud};
    m.reset();
    m.open_main();
  }
  const std::vector<Menu::Item>& list() { return m.items(m.nav.screen); }
  // There is no range check here, so the cursor has to lie inside the current list when this is
  // called.
  Id cursor_id() { return list()[m.nav.cursor].id; }
  // Items can share an id, such as the rows of key bindings or of Scud laps; extra then tells them
  // apart. An extra of -1 takes the first item with the id, and a result of -1 means there is
  // none.
  int32_t index_of(Id id, int32_t extra = -1) {
    const auto& l = list();
    for (size_t i = 0; i < l.size(); ++i)
      if (l[i].id == id && (extra < 0 || l[i].extra == extra)) return int32_t(i);
    return -1;
  }
  Code input(const Input& in, float dt = kDt) { return m.handle_input(dt, in); }
  // The cursor onto an item, then the actions.
  Code on(Id id, std::initializer_list<Action> actions, int32_t extra = -1) {
    // The cursor is set directly instead of being stepped there, so a test doesn't depend on the
    // order of the list. A missing item gives -1, which the check below reports with the id.
    m.nav.cursor = index_of(id, extra);
    EXPECT_GE(m.nav.cursor, 0) << int(id);
    return input(press(actions));
  }
  // Runs pictures until the closing transition hands back its code; the seconds it took.
  float run_close(Code& code) {
    // Sends Down with every picture on purpose, so that a caller can also show that input is
    // ignored during the transition. It gives up after 200 steps of 0.01 s, that is 2 s, with the
    // code still None.
    float t = 0;
    for (int i = 0; i < 200; ++i) {
      code = input(press({Action::Down}), 0.01f);
      t += 0.01f;
      if (code != Code::None) break;
    }
    return t;
  }
};

}  // namespace

TEST(UiMenuInput, ClocksAndFade) {
  Fixture f;
  f.m.nav.menu_time = f.m.nav.screen_time = 0;
  // One long picture of 0.5 s counts as 0.1 s on all the clocks, so a stall can't skip an
  // animation. The fade gains 0.4 per second: 0.1 s gives 0.04, and the 0.05 s that follow bring
  // it to 0.06.
  f.input({}, 0.5f);
  EXPECT_FLOAT_EQ(f.m.nav.screen_time, 0.1f);
  EXPECT_FLOAT_EQ(f.m.nav.menu_time, 0.1f);
  EXPECT_FLOAT_EQ(f.m.motion.frame_dt, 0.1f);
  EXPECT_FLOAT_EQ(f.m.motion.fade, 0.04f);
  f.input({}, 0.05f);
  EXPECT_FLOAT_EQ(f.m.motion.fade, 0.06f);
  // A further 0.1 s would add 0.04 and reach 1.03; the fade has to stop at 1.
  f.m.motion.fade = 0.99f;
  f.input({}, 0.1f);
  EXPECT_FLOAT_EQ(f.m.motion.fade, 1);
}

TEST(UiMenuInput, PadModeFollowsTheLastInput) {
  Fixture f;
  Input pad = press({Action::Down});
  pad.from_pad = true;
  f.input(pad);
  EXPECT_TRUE(f.m.motion.pad_mode);
  // A picture without any input keeps the mode, so pad mode doesn't flicker off between two
  // presses. Moving the pointer is what ends it here.
  f.input({});
  EXPECT_TRUE(f.m.motion.pad_mode);
  Input moved;
  moved.pointer_moved = true;
  f.input(moved);
  EXPECT_FALSE(f.m.motion.pad_mode);
}

TEST(UiMenuInput, ClosingTransitionLengthsIgnoreInput) {
  struct Case {
    Id id;
    Code code;
    float seconds;
  };
  // The seconds are the lengths of the closing transitions: starting a game takes twice as long as
  // quitting.
  const Case cases[] = {{Id::Play, Code::Start, 0.7f}, {Id::Quit, Code::Quit, 0.35f}};
  for (const Case& c : cases) {
    Fixture f;
    // With a single game the list has a Play item to put the cursor on; with two games the list
    // begins with GameChoice instead.
    f.m.games = {kDaytona};
    EXPECT_EQ(f.on(c.id, {Action::Select}), Code::None);
    // Select hands back None and merely starts the clock, which goes from -1, meaning idle, to 0.
    // The real code waits in the menu until the time is up.
    EXPECT_EQ(f.m.nav.close_timer, 0);
    const int32_t cursor = f.m.nav.cursor;
    Code code;
    // The time is counted in steps of 0.01 s, so it can be off by one step; the extra 0.001 allows
    // for float rounding.
    EXPECT_NEAR(f.run_close(code), c.seconds, 0.011f);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(f.m.nav.cursor, cursor);  // the Down of every picture was ignored
    // Both values are back to idle once the code has been handed out, so it can't come a second
    // time.
    EXPECT_EQ(f.m.nav.close_timer, -1);
    EXPECT_EQ(f.m.nav.close_code, Code::None);
  }
  Fixture f;
  f.m.open_pause();
  EXPECT_EQ(f.input(press({Action::Back})), Code::None);  // Back on the pause menu resumes
  Code code;
  EXPECT_NEAR(f.run_close(code), 0.12f, 0.011f);
  EXPECT_EQ(code, Code::Resume);
}

TEST(UiMenuInput, TitleOpensTheMainMenuOnAnyKeyOrClick) {
  Input escape = press({Action::Back});
  escape.cancel = true;
  // Escape is one of the cases because its Back action must open the main menu here like any other
  // key, not leave the title.
  for (const Input& in : {escape, click_at(5, 5), key_named("x")}) {
    Fixture f;
    f.m.reset();
    EXPECT_EQ(f.input({}), Code::None);
    EXPECT_EQ(f.m.nav.screen, Screen::Title);
    EXPECT_EQ(f.input(in), Code::None);
    EXPECT_EQ(f.m.nav.screen, Screen::Main);
    EXPECT_EQ(f.m.nav.open_timer, 0);
    // Eight steps of 0.1 s bring the opening clock to about 0.8 with the animation still running,
    // and the bound of 0.75 leaves room for rounding. The ninth step passes the end and sets the
    // clock to -1.
    for (int i = 0; i < 8; ++i) f.input({}, 0.1f);
    EXPECT_GT(f.m.nav.open_timer, 0.75f);
    f.input({}, 0.1f);
    EXPECT_EQ(f.m.nav.open_timer, -1);
  }
}

TEST(UiMenuInput, ToggleAndSliderKeys) {
  Fixture f;
  f.m.go_to(Screen::Settings, true);
  f.s.fullscreen = true;
  // Right means on and Left means off, so Right on a toggle that is already on changes nothing and
  // returns None. Select flips it whichever way it stands.
  EXPECT_EQ(f.on(Id::Fullscreen, {Action::Right}), Code::None);
  EXPECT_TRUE(f.s.fullscreen);
  EXPECT_EQ(f.on(Id::Fullscreen, {Action::Select}), Code::SettingsChanged);
  EXPECT_FALSE(f.s.fullscreen);
  EXPECT_EQ(f.on(Id::Fullscreen, {Action::Left}), Code::None);
  EXPECT_EQ(f.on(Id::Fullscreen, {Action::Right}), Code::SettingsChanged);
  EXPECT_TRUE(f.s.fullscreen);

  f.s.volume = 80;
  // Select does nothing on a slider; Left and Right move it, here by 5.
  EXPECT_EQ(f.on(Id::Volume, {Action::Select}), Code::None);
  EXPECT_EQ(f.s.volume, 80);
  EXPECT_EQ(f.on(Id::Volume, {Action::Right}), Code::SettingsChanged);
  EXPECT_EQ(f.s.volume, 85);
  f.s.volume = 100;
  EXPECT_EQ(f.on(Id::Volume, {Action::Right}), Code::None);  // clamped: nothing changed
  EXPECT_EQ(f.s.volume, 100);

  // A click on the track: the nearest multiple of 5.
  const int32_t music = f.index_of(Id::MusicVolume);
  // Track and row are set by hand: the track runs from x 100 to 300 inside a row from x 0 to 400
  // and y 500 to 550. A click can therefore hit the row and still miss the track.
  f.m.targets.slider_x = 100;
  f.m.targets.slider_width = 200;
  f.m.targets.item_areas = {f.m.item_area(0, 500, 400, 50, music)};
  // x is 166, which is 66 of the track's 200, or 33 %; the nearest multiple of 5 is 35.
  EXPECT_EQ(f.input(click_at(100 + 200 * 0.33f, 520)), Code::SettingsChanged);
  EXPECT_EQ(f.s.music_volume, 35);
  EXPECT_EQ(f.m.nav.cursor, music);
  EXPECT_EQ(f.input(click_at(95, 520)), Code::SettingsChanged);  // within 12 left of the track
  EXPECT_EQ(f.s.music_volume, 0);
  EXPECT_EQ(f.input(click_at(50, 520)), Code::None);  // outside the track: nothing
  EXPECT_EQ(f.s.music_volume, 0);
  // The track ends at x 300, so 311 is still within the margin of 12 on the right and clamps to
  // 100.
  EXPECT_EQ(f.input(click_at(311, 520)), Code::SettingsChanged);
  EXPECT_EQ(f.s.music_volume, 100);
}

TEST(UiMenuInput, ApplyTable) {
  using S = ui::Settings;
  // One row per step: before prepares the settings, apply runs with the given id and step, then
  // after checks the result. The extra comes last with a default of -1, so that just the Scud laps
  // rows need to name it.
  struct Case {
    Id id;
    int32_t step;
    const char* game;
    std::function<void(S&)> before;
    std::function<bool(const S&)> after;
    Code code;
    int32_t extra = -1;
  };
  // The rows concentrate on the ends of each ring and on stored values that aren't among the
  // choices. Anti-aliasing, for example, wraps from 8 to 1 and takes a stray 3 up to 4, while a
  // lap count of 1, below its minimum, goes to 9. The code tells the caller which group changed:
  // general settings, controls or arcade settings. Arcade rows also check the given flag, which
  // may be set for the current game's block but not for the other one.
  const Case cases[] = {
      {Id::Widescreen, 1, "dayto2pe", [](S& s) { s.widescreen = true; }, [](const S& s) { return !s.widescreen; },
       Code::SettingsChanged},
      {Id::ShowFps, 1, "dayto2pe", [](S&) {}, [](const S& s) { return s.show_fps; }, Code::SettingsChanged},
      {Id::SmoothMotion, 1, "dayto2pe", [](S&) {}, [](const S& s) { return !s.smooth; }, Code::SettingsChanged},
      {Id::CarShadow, 1, "dayto2pe", [](S&) {}, [](const S& s) { return s.car_shadow; }, Code::SettingsChanged},
      {Id::BakedLight, 1, "dayto2pe", [](S&) {}, [](const S& s) { return !s.baked_light; }, Code::SettingsChanged},
      {Id::FlameLight, 1, "dayto2pe", [](S&) {}, [](const S& s) { return !s.flame_light; }, Code::SettingsChanged},
      {Id::Bloom, 1, "dayto2pe", [](S&) {}, [](const S& s) { return !s.bloom; }, Code::SettingsChanged},
      {Id::BeginnerCourse, 1, "dayto2pe", [](S& s) { s.beginner = 3; }, [](const S& s) { return s.beginner == 0; },
       Code::SettingsChanged},
      {Id::Lighting, -1, "dayto2pe", [](S& s) { s.lighting = 0; }, [](const S& s) { return s.lighting == 1; },
       Code::SettingsChanged},
      {Id::Textures, -1, "dayto2pe", [](S& s) { s.texture_filter = 0; },
       [](const S& s) { return s.texture_filter == 2; }, Code::SettingsChanged},
      {Id::Textures, 1, "dayto2pe", [](S& s) { s.texture_filter = 9; },
       [](const S& s) { return s.texture_filter == 0; }, Code::SettingsChanged},
      {Id::AntiAliasing, 1, "dayto2pe", [](S& s) { s.msaa = 8; }, [](const S& s) { return s.msaa == 1; },
       Code::SettingsChanged},
      {Id::AntiAliasing, -1, "dayto2pe", [](S& s) { s.msaa = 1; }, [](const S& s) { return s.msaa == 8; },
       Code::SettingsChanged},
      {Id::AntiAliasing, 1, "dayto2pe", [](S& s) { s.msaa = 3; }, [](const S& s) { return s.msaa == 4; },
       Code::SettingsChanged},
      {Id::Resolution, 1, "dayto2pe", [](S& s) { s.render_height = 0; },
       [](const S& s) { return s.render_height == 1080; }, Code::SettingsChanged},
      {Id::Resolution, 1, "dayto2pe", [](S& s) { s.render_height = 700; },
       [](const S& s) { return s.render_height == 0; }, Code::SettingsChanged},
      {Id::Resolution, -1, "dayto2pe", [](S& s) { s.render_height = 720; },
       [](const S& s) { return s.render_height == 1080; }, Code::SettingsChanged},
      {Id::EffectsVolume, -1, "dayto2pe", [](S& s) { s.sfx_volume = 3; }, [](const S& s) { return s.sfx_volume == 0; },
       Code::SettingsChanged},
      {Id::MenuMusic, 1, "dayto2pe", [](S& s) { s.menu_music = 18; }, [](const S& s) { return s.menu_music == 5; },
       Code::SettingsChanged},
      {Id::MenuMusic, -1, "dayto2pe", [](S& s) { s.menu_music = 0; }, [](const S& s) { return s.menu_music == 10; },
       Code::SettingsChanged},
      {Id::MenuMusic, 1, "dayto2pe", [](S& s) { s.menu_music = 9; }, [](const S& s) { return s.menu_music == 1; },
       Code::SettingsChanged},
      {Id::MenuMusic, 1, "scudplus", [](S& s) { s.scud_menu_music = 9; },
       [](const S& s) { return s.scud_menu_music == 0; }, Code::SettingsChanged},
      {Id::MenuMusic, -1, "scudplus", [](S& s) { s.scud_menu_music = 40; },
       [](const S& s) { return s.scud_menu_music == 8; }, Code::SettingsChanged},
      {Id::MenuColours, 1, "dayto2pe", [](S& s) { s.menu_colours = 2; }, [](const S& s) { return s.menu_colours == 0; },
       Code::SettingsChanged},
      {Id::MaxAspect, -1, "dayto2pe", [](S& s) { s.max_aspect = 0; }, [](const S& s) { return s.max_aspect == 2; },
       Code::SettingsChanged},
      {Id::WheelDeadZone, 1, "dayto2pe", [](S& s) { s.wheel_dead_zone = 3; },
       [](const S& s) { return s.wheel_dead_zone == 10; }, Code::ControlsChanged},
      {Id::StickDeadZone, 1, "dayto2pe", [](S& s) { s.dead_zone = 90; }, [](const S& s) { return s.dead_zone == 0; },
       Code::ControlsChanged},
      {Id::WheelRange, -1, "dayto2pe", [](S& s) { s.wheel_range = 20; },
       [](const S& s) { return s.wheel_range == 100; }, Code::ControlsChanged},
      {Id::ForceStrength, 1, "dayto2pe", [](S& s) { s.force_strength = 100; },
       [](const S& s) { return s.force_strength == 0; }, Code::ControlsChanged},
      {Id::ForceStrength, 1, "dayto2pe", [](S& s) { s.force_strength = 60; },
       [](const S& s) { return s.force_strength == 85; }, Code::ControlsChanged},
      {Id::PadRumble, 1, "dayto2pe", [](S&) {}, [](const S& s) { return !s.pad_rumble; }, Code::ControlsChanged},
      {Id::ForceReverse, 1, "dayto2pe", [](S&) {}, [](const S& s) { return s.force_reverse; }, Code::ControlsChanged},
      {Id::GameMode, 1, "dayto2pe", [](S& s) { s.daytona.game_mode = 6; },
       [](const S& s) { return s.daytona.game_mode == 0 && s.daytona.given && !s.scud.given; },
       Code::ArcadeSettingsChanged},
      {Id::GameMode, -1, "scudplus", [](S& s) { s.scud.game_mode = 0; },
       [](const S& s) { return s.scud.game_mode == 2 && s.scud.given && !s.daytona.given; },
       Code::ArcadeSettingsChanged},
      {Id::LapsBeginner, 1, "dayto2pe", [](S& s) { s.daytona.laps_beginner = 16; },
       [](const S& s) { return s.daytona.laps_beginner == 8; }, Code::ArcadeSettingsChanged},
      {Id::LapsBeginner, -1, "dayto2pe", [](S& s) { s.daytona.laps_beginner = 8; },
       [](const S& s) { return s.daytona.laps_beginner == 16; }, Code::ArcadeSettingsChanged},
      {Id::LapsAdvanced, 1, "dayto2pe", [](S& s) { s.daytona.laps_advanced = 12; },
       [](const S& s) { return s.daytona.laps_advanced == 4; }, Code::ArcadeSettingsChanged},
      {Id::LapsExpert, -1, "dayto2pe", [](S& s) { s.daytona.laps_expert = 2; },
       [](const S& s) { return s.daytona.laps_expert == 8; }, Code::ArcadeSettingsChanged},
      {Id::LapsBeginner, 1, "scudplus", [](S&) {},  // nothing in Scud Race Plus but its block's flag
       [](const S& s) { return s.daytona.laps_beginner == 8 && s.scud.given && !s.daytona.given; },
       Code::ArcadeSettingsChanged},
      {Id::Announcer, 1, "scudplus", [](S&) {}, [](const S& s) { return s.daytona.vocal == 1 && s.scud.given; },
       Code::ArcadeSettingsChanged},
      {Id::Difficulty, 1, "dayto2pe", [](S& s) { s.daytona.difficulty = 3; },
       [](const S& s) { return s.daytona.difficulty == 0; }, Code::ArcadeSettingsChanged},
      {Id::Difficulty, -1, "scudplus", [](S& s) { s.scud.difficulty = 0; },
       [](const S& s) { return s.scud.difficulty == 3; }, Code::ArcadeSettingsChanged},
      {Id::Announcer, 1, "dayto2pe", [](S& s) { s.daytona.vocal = 5; },
       [](const S& s) { return s.daytona.vocal == 0 && s.daytona.given; }, Code::ArcadeSettingsChanged},
      {Id::Region, 1, "dayto2pe", [](S& s) { s.daytona.country = 4; },
       [](const S& s) { return s.daytona.country == 0; }, Code::ArcadeSettingsChanged},
      {Id::Region, 1, "scudplus", [](S& s) { s.daytona.country = 4; },
       [](const S& s) { return s.daytona.country == 4 && s.scud.given; }, Code::ArcadeSettingsChanged},
      {Id::AttractSound, 1, "dayto2pe", [](S&) {},
       [](const S& s) { return !s.daytona.attract_sound && s.scud.attract_sound; }, Code::ArcadeSettingsChanged},
      {Id::AttractSound, 1, "scudplus", [](S&) {},
       [](const S& s) { return s.daytona.attract_sound && !s.scud.attract_sound; }, Code::ArcadeSettingsChanged},
      {Id::ScudRegion, 1, "scudplus", [](S& s) { s.scud.country = 7; },
       [](const S& s) { return s.scud.country == 0 && s.scud.given; }, Code::ArcadeSettingsChanged},
      {Id::ScudLaps, 1, "scudplus", [](S& s) { s.scud.laps_super_beginner = 9; },
       [](const S& s) { return s.scud.laps_super_beginner == 6 && s.scud.given; }, Code::ArcadeSettingsChanged, 4},
      {Id::ScudLaps, -1, "scudplus", [](S& s) { s.scud.laps_super_beginner = 6; },
       [](const S& s) { return s.scud.laps_super_beginner == 9; }, Code::ArcadeSettingsChanged, 4},
      {Id::ScudLaps, -1, "scudplus", [](S& s) { s.scud.laps_medium = 3; },
       [](const S& s) { return s.scud.laps_medium == 9; }, Code::ArcadeSettingsChanged, 1},
      {Id::ScudLaps, 1, "scudplus", [](S& s) { s.scud.laps_expert = 1; },  // below its minimum 3
       [](const S& s) { return s.scud.laps_expert == 9; }, Code::ArcadeSettingsChanged, 3},
      {Id::ScudLaps, 1, "scudplus", [](S& s) { s.scud.laps_super_beginner = 7; },  // slot clamped to 4
       [](const S& s) { return s.scud.laps_super_beginner == 8; }, Code::ArcadeSettingsChanged, 12},
      {Id::ScudStart, 1, "dayto2pe", [](S&) {}, [](const S& s) { return s.scud_start; }, Code::SettingsChanged},
      {Id::ResetControls, 1, "dayto2pe",
       [](S& s) {
         // Empties one binding first; the comparison with fresh settings then shows that the reset
         // really filled it in again.
         s.bindings[3] = {"", ""};
       },
       [](const S& s) { return s == S(); }, Code::ControlsChanged},
      {Id::None, 1, "dayto2pe", [](S&) {}, [](const S& s) { return s == S(); }, Code::None},
  };
  for (const Case& c : cases) {
    // A fresh fixture for each row, since many checks rely on default values and would see the
    // changes of the row before.
    Fixture f;
    f.m.game = c.game;
    c.before(f.s);
    // The item is made by hand, with the kind Choice even for toggles, so the row needn't be on
    // the current screen: apply goes by the id.
    const Menu::Item item{"", "", Kind::Choice, c.id, c.extra};
    // The last argument is the x of a click; -1 means there was none, so the step alone gives the
    // direction.
    EXPECT_EQ(f.m.apply(item, c.step, -1), c.code) << int(c.id) << " step " << c.step;
    EXPECT_TRUE(c.after(f.s)) << int(c.id) << " step " << c.step;
  }
}

TEST(UiMenuInput, ChoiceDirectionFromAClickOnTheValueBox) {
  Fixture f;
  f.m.go_to(Screen::Settings, true);
  const Menu::Item colours{"", "", Kind::Choice, Id::MenuColours, -1};
  f.m.targets.value_box_x = 1000;
  f.m.targets.value_box_width = 100;
  // Starts on the middle one of three colours, so a step in either direction shows without
  // wrapping round.
  f.s.menu_colours = 1;
  // A step of 0 leaves the direction to the click's x.
  f.m.apply(colours, 0, 1039);  // the left 40 %: back
  EXPECT_EQ(f.s.menu_colours, 0);
  // The box runs from 1000 to 1100, so 1040 lies exactly at 40 % and already belongs to the
  // forward part.
  f.m.apply(colours, 0, 1040);
  EXPECT_EQ(f.s.menu_colours, 1);
  f.m.targets.value_box_width = 0;  // no box drawn: a click steps forward
  f.m.apply(colours, 0, 1039);
  EXPECT_EQ(f.s.menu_colours, 2);
}

TEST(UiMenuInput, FreePlayRestoresTheCoinSetting) {
  Fixture f;
  f.m.go_to(Screen::GameOptions, true);
  f.s.daytona.coin_setting = 4;
  EXPECT_EQ(f.on(Id::FreePlay, {Action::Select}), Code::ArcadeSettingsChanged);
  // Free play is stored as coin setting 27, in the same field as the paid settings. The menu has
  // to remember the 4 that it overwrites, or switching free play off again couldn't bring it back.
  EXPECT_EQ(f.s.daytona.coin_setting, 27);
  EXPECT_TRUE(f.s.daytona.given);
  EXPECT_EQ(f.on(Id::FreePlay, {Action::Select}), Code::ArcadeSettingsChanged);
  EXPECT_EQ(f.s.daytona.coin_setting, 4);

  Fixture g;  // free play on from the start: off gives coin setting 1
  g.m.game = "scudplus";
  g.m.go_to(Screen::GameOptions, true);
  g.s.scud.coin_setting = 27;
  // Left switches the toggle off. No earlier coin setting was remembered, so the menu falls back
  // to 1; the checks after it show that the other game's block was left alone.
  EXPECT_EQ(g.on(Id::FreePlay, {Action::Left}), Code::ArcadeSettingsChanged);
  EXPECT_EQ(g.s.scud.coin_setting, 1);
  EXPECT_EQ(g.s.daytona.coin_setting, 1);
  EXPECT_FALSE(g.s.daytona.given);
}

TEST(UiMenuInput, DaytonaAndScudLapsCycle) {
  Fixture f;
  f.m.go_to(Screen::GameOptions, true);
  std::vector<int32_t> seen;
  // The ring holds the nine values from 8 to 16 and starts at 8, so ten steps run through all of
  // them and one past the wrap.
  for (int i = 0; i < 10; ++i) {
    f.on(Id::LapsBeginner, {Action::Right});
    seen.push_back(f.s.daytona.laps_beginner);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{9, 10, 11, 12, 13, 14, 15, 16, 8, 9}));

  f.m.game = "scudplus";
  f.m.go_to(Screen::GameOptions, false);
  seen.clear();
  // Extra 4 picks the super beginner course, whose laps run from 6 to 9: four values, so the fifth
  // step repeats the first.
  for (int i = 0; i < 5; ++i) {
    f.on(Id::ScudLaps, {Action::Right}, 4);
    seen.push_back(f.s.scud.laps_super_beginner);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{7, 8, 9, 6, 7}));
}

TEST(UiMenuInput, HostAddressEditing) {
  Fixture f;
  f.m.go_to(Screen::LinkPlay, true);
  f.s.link_address = "old";
  EXPECT_EQ(f.on(Id::HostAddress, {Action::Select}), Code::None);
  ASSERT_TRUE(f.m.edit.editing);
  // Editing works on the setting itself, while the text from before the edit is kept aside. That
  // is why Escape further down brings back "old" even though the field was emptied here.
  f.s.link_address.clear();
  Input typed;
  typed.text =
      "den / 1.2\xC3\xA9:\xE2\x86\x90"
      "9000\t";  // blanks, "/", a tab and non-ASCII bytes are dropped
  f.input(typed);
  EXPECT_EQ(f.s.link_address, "den1.2:9000");
  Input erase;
  erase.erase = true;
  erase.actions = {int32_t(Action::Back)};  // Backspace also sends Back: editing keeps it
  f.input(erase);
  EXPECT_EQ(f.s.link_address, "den1.2:900");
  EXPECT_EQ(f.m.nav.screen, Screen::LinkPlay);
  EXPECT_TRUE(f.m.edit.editing);

  Input escape = press({Action::Back});
  // Escape and Backspace both send Back; cancel is what tells them apart. Escape ends the edit and
  // restores the text, and its Back must not also leave the screen.
  escape.cancel = true;
  f.input(escape);
  EXPECT_EQ(f.s.link_address, "old");
  EXPECT_FALSE(f.m.edit.editing);
  EXPECT_EQ(f.m.nav.screen, Screen::LinkPlay);

  f.on(Id::HostAddress, {Action::Select});
  f.s.link_address = std::string(62, 'a');
  Input more;
  more.text = "bcd";
  f.input(more);
  EXPECT_EQ(f.s.link_address, std::string(62, 'a') + "b");  // 63 at most: the 64th is ignored
  EXPECT_TRUE(f.m.edit.editing);
  // Enter ends the edit and keeps the typed text, unlike Escape.
  f.input(press({Action::Select}));
  EXPECT_FALSE(f.m.edit.editing);
  EXPECT_EQ(f.s.link_address.size(), 63u);

  f.on(Id::HostAddress, {Action::Select});
  // A click ends the edit as well, even where it hits no item.
  f.input(click_at(1, 1));
  EXPECT_FALSE(f.m.edit.editing);
}

TEST(UiMenuInput, JoinThisAddressReadsThePortAsDecimal) {
  struct Case {
    const char* address;
    const char* host;
    int32_t port;
  };
  // A port counts only if everything after the last colon is digits and the value lies between 1
  // and 65535. Otherwise 9178 is used, with the host still cut at the colon. A leading blank, a
  // sign, trailing letters and a number too big for an integer all fall back this way, while 0080
  // is read as 80, not as octal.
  const Case cases[] = {
      {"192.168.1.20", "192.168.1.20", 9178},
      {"den:9000", "den", 9000},
      {"fe80::1:4000", "fe80::1", 4000},  // split at the last colon
      {"den:65535", "den", 65535},
      {"den:1", "den", 1},
      {"den:70000", "den", 9178},
      {"den:0", "den", 9178},
      {"den:-5", "den", 9178},
      {"den:80x", "den", 9178},
      {"den:x80", "den", 9178},
      {"den:", "den", 9178},
      {"den: 80", "den", 9178},
      {"den:99999999999999999999", "den", 9178},
      {"den:0080", "den", 80},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.m.go_to(Screen::LinkPlay, true);
    // Leftovers of an earlier lobby are put in on purpose, so that the checks after the join show
    // that it clears them.
    f.m.link.races = {{"elsewhere", 1, 2, "", ""}};
    f.m.link.lobby_role = 3;
    f.m.link.race_pcs = 2;
    f.m.link.link_message = "old";
    f.s.link_address = c.address;
    EXPECT_EQ(f.on(Id::JoinAddress, {Action::Select}), Code::Join) << c.address;
    EXPECT_EQ(f.m.link.join_host, c.host) << c.address;
    EXPECT_EQ(f.m.link.join_port, c.port) << c.address;
    EXPECT_EQ(f.m.nav.screen, Screen::LinkedRace);
    // Main was put on the stack by go_to and LinkPlay by the join, so Back leads from the race to
    // Link play and from there to the main menu.
    EXPECT_EQ(f.m.nav.stack, (std::vector<Screen>{Screen::Main, Screen::LinkPlay}));
    EXPECT_EQ(f.m.link.lobby_role, 0);
    EXPECT_EQ(f.m.link.race_pcs, 0);
    EXPECT_TRUE(f.m.link.races.empty() && f.m.link.link_message.empty() && f.m.link.race_status.empty());
  }
  Fixture f;  // no address yet: Join starts typing one
  f.m.go_to(Screen::LinkPlay, true);
  // With an empty address the code is None and the screen stays, so the caller is never asked to
  // join a host without a name.
  EXPECT_EQ(f.on(Id::JoinAddress, {Action::Select}), Code::None);
  EXPECT_TRUE(f.m.edit.editing);
  EXPECT_EQ(f.m.nav.screen, Screen::LinkPlay);
}

TEST(UiMenuInput, HostJoinStartAndLeave) {
  Fixture f;
  f.m.go_to(Screen::LinkPlay, true);
  f.m.link.races = {{"den", 9100, 1, "", ""}};
  // The race was added after the screen opened, so its row has to be built before the cursor can
  // be put on a JoinRace item.
  f.m.build_dynamic_items();
  EXPECT_EQ(f.on(Id::JoinRace, {Action::Select}), Code::Join);
  EXPECT_EQ(f.m.link.join_host, "den");
  EXPECT_EQ(f.m.link.join_port, 9100);
  EXPECT_EQ(f.m.nav.screen, Screen::LinkedRace);
  EXPECT_EQ(f.m.apply({"", "", Kind::Action, Id::JoinRace, 5}, 1, -1), Code::None);  // not a race heard

  // Back from a lobby does more than change the screen: the caller gets LeaveLobby, so that it can
  // end the connection too.
  EXPECT_EQ(f.input(press({Action::Back})), Code::LeaveLobby);
  EXPECT_EQ(f.m.nav.screen, Screen::LinkPlay);
  EXPECT_EQ(f.cursor_id(), Id::HostRace);

  EXPECT_EQ(f.on(Id::HostRace, {Action::Select}), Code::Host);
  EXPECT_EQ(f.m.link.lobby_role, 1);
  EXPECT_EQ(f.m.nav.screen, Screen::LinkedRace);
  f.m.link.race_pcs = 1;
  f.input({});
  EXPECT_EQ(f.on(Id::StartRace, {Action::Select}), Code::None);
  EXPECT_EQ(f.m.nav.close_timer, -1);  // alone: no race to start
  f.m.link.race_pcs = 2;
  // With two PCs in, Select still returns None, because the start waits for the closing
  // transition. close_code already holds what will come.
  EXPECT_EQ(f.on(Id::StartRace, {Action::Select}), Code::None);
  EXPECT_EQ(f.m.nav.close_code, Code::StartLinkedRace);
  Code code;
  EXPECT_NEAR(f.run_close(code), 0.7f, 0.011f);
  EXPECT_EQ(code, Code::StartLinkedRace);

  f.m.link.lobby_role = 3;
  f.input({});
  EXPECT_EQ(f.on(Id::LeaveRace, {Action::Select}), Code::LeaveLobby);
  EXPECT_EQ(f.m.nav.screen, Screen::LinkPlay);
}

TEST(UiMenuInput, BindingCapture) {
  Fixture f;
  f.m.go_to(Screen::Controls, true);
  // The extra of a Bind item is its index into the settings' bindings, so this row edits
  // bindings[3].
  const int32_t brake = f.index_of(Id::Bind, 3);
  // Begins a capture on the same row each time. capture_index holds the row's index in the list,
  // not the index of the binding.
  auto start = [&] {
    f.m.nav.cursor = brake;
    EXPECT_EQ(f.input(press({Action::Select})), Code::None);
    EXPECT_EQ(f.m.edit.capture_index, brake);
  };
  start();
  // Reserved keys are refused without ending the capture: it goes on waiting for a key that can be
  // used. The pad's start button below is treated alike.
  for (const char* reserved : {"F9", "F10", "F11", "F12"}) {
    EXPECT_EQ(f.input(key_named(reserved)), Code::None);
    EXPECT_EQ(f.m.edit.capture_index, brake) << reserved;
  }
  Input pad_start;
  pad_start.pad_name = "start";
  EXPECT_EQ(f.input(pad_start), Code::None);
  EXPECT_EQ(f.m.edit.capture_index, brake);
  EXPECT_EQ(f.input(key_named("Z")), Code::ControlsChanged);
  EXPECT_EQ(f.s.bindings[3].key, "Z");
  EXPECT_EQ(f.m.edit.capture_index, -1);

  start();
  Input pad;
  pad.pad_name = "lefttrigger";
  // Key and pad button are stored side by side, so binding one leaves the other as it was.
  EXPECT_EQ(f.input(pad), Code::ControlsChanged);
  EXPECT_EQ(f.s.bindings[3].pad, "lefttrigger");
  EXPECT_EQ(f.s.bindings[3].key, "Z");

  start();
  Input del;
  // Unbinding clears the key and the pad button together and counts as a change.
  del.key_pressed = del.unbind = true;
  EXPECT_EQ(f.input(del), Code::ControlsChanged);
  EXPECT_EQ(f.s.bindings[3].key, "");
  EXPECT_EQ(f.s.bindings[3].pad, "");

  Input escape = press({Action::Back});
  escape.cancel = true;
  Input start_button;
  start_button.cancel = true;
  start_button.key_pressed = true;
  // Three ways to give up: Escape, a click anywhere, and the start button when it arrives as
  // cancel without a pad name. None of them reports a change, so the bindings stay as they are.
  for (const Input& cancel : {escape, click_at(3, 3), start_button}) {
    start();
    EXPECT_EQ(f.input(cancel), Code::None);
    EXPECT_EQ(f.m.edit.capture_index, -1);
    EXPECT_EQ(f.m.nav.screen, Screen::Controls);  // the Back of Escape went to the capture
  }

  start();
  // 79 steps of 0.1 s make 7.9 s, just short of the limit. Two more are sent instead of one,
  // because summed float steps may fall slightly under 8 s.
  for (int i = 0; i < 79; ++i) f.input({}, 0.1f);
  EXPECT_EQ(f.m.edit.capture_index, brake);
  f.input({}, 0.1f);
  f.input({}, 0.1f);
  EXPECT_EQ(f.m.edit.capture_index, -1);  // 8 s without input
  EXPECT_EQ(f.s.bindings[3].key, "");
}

TEST(UiMenuInput, GameChoiceCyclesThroughTheCombinedGame) {
  Fixture f;
  f.m.games = {kDaytona, kScud};
  ASSERT_EQ(f.list()[0].id, Id::GameChoice);
  f.m.nav.cursor = 0;
  // The choice is a ring of three entries: Daytona, Scud, and Daytona with the Scud courses. The
  // first and the last share the game dayto2pe and differ in scud_courses alone, so a step between
  // them returns SettingsChanged; a step to or from Scud returns GameSwitched.
  EXPECT_EQ(f.input(press({Action::Right})), Code::GameSwitched);
  EXPECT_EQ(f.m.game, "scudplus");
  EXPECT_EQ(f.s.game, "scudplus");
  EXPECT_EQ(f.m.value_label(f.list()[0]), "Scud Race Plus");
  EXPECT_EQ(f.input(press({Action::Right})), Code::GameSwitched);
  EXPECT_EQ(f.m.game, "dayto2pe");
  EXPECT_TRUE(f.s.scud_courses);
  EXPECT_EQ(f.m.value_label(f.list()[0]), "Daytona USA 2 + Scud");
  EXPECT_EQ(f.input(press({Action::Right})), Code::SettingsChanged);
  EXPECT_FALSE(f.s.scud_courses);
  EXPECT_EQ(f.input(press({Action::Left})), Code::SettingsChanged);
  EXPECT_TRUE(f.s.scud_courses);
  // Going back from the combined entry leads to Scud and must also clear scud_courses, which
  // belongs to the combined entry.
  EXPECT_EQ(f.input(press({Action::Left})), Code::GameSwitched);
  EXPECT_EQ(f.m.game, "scudplus");
  EXPECT_FALSE(f.s.scud_courses);

  // A click on the value box: its halves step; a click elsewhere or Select plays.
  f.m.targets.game_box_x = 800;
  f.m.targets.game_box_width = 200;
  f.m.targets.item_areas = {f.m.item_area(0, 100, 1200, 60, 0)};
  // The box covers x 800 to 1000, so 850 lies in its left half and steps back from Scud to
  // Daytona, while 950 steps forward again.
  EXPECT_EQ(f.input(click_at(850, 120)), Code::GameSwitched);
  EXPECT_EQ(f.m.game, "dayto2pe");
  EXPECT_EQ(f.input(click_at(950, 120)), Code::GameSwitched);
  EXPECT_EQ(f.m.game, "scudplus");
  EXPECT_EQ(f.input(click_at(100, 120)), Code::None);
  EXPECT_EQ(f.m.nav.close_code, Code::Start);
  // Stops the closing transition by hand; as long as it runs, the Select below would be ignored.
  f.m.nav.close_timer = -1;
  EXPECT_EQ(f.input(press({Action::Select})), Code::None);
  EXPECT_EQ(f.m.nav.close_code, Code::Start);
}

TEST(UiMenuInput, GameChoiceWithOneGameAndTheScudDialog) {
  Fixture f;
  f.m.games.clear();
  // With no games, or just one, there is nothing to step to: the code is None and the game stays.
  EXPECT_EQ(f.m.apply({"", "", Kind::Choice, Id::GameChoice, -1}, 1, -1), Code::None);
  f.m.games = {kDaytona};
  EXPECT_EQ(f.m.apply({"", "", Kind::Choice, Id::GameChoice, -1}, 1, -1), Code::None);
  EXPECT_EQ(f.m.game, "dayto2pe");

  f.m.games = {kDaytona, kScud};
  f.m.game = "scudplus";
  // With this flag set, a step onto the combined entry opens a question instead of switching. Game
  // and settings must stay untouched until it is answered.
  f.m.scud_dialog.ask_scud = true;
  f.m.nav.cursor = 0;
  EXPECT_EQ(f.input(press({Action::Right})), Code::None);
  EXPECT_TRUE(f.m.scud_dialog.dialog_open);
  EXPECT_EQ(f.m.scud_dialog.dialog_choice, 0);
  EXPECT_EQ(f.m.game, "scudplus");
  EXPECT_FALSE(f.s.scud_courses);

  // Both actions arrive in one picture and are handled in order: Down moves to the second answer,
  // then Select takes it.
  EXPECT_EQ(f.input(press({Action::Down, Action::Select})), Code::None);  // Cancel
  EXPECT_FALSE(f.m.scud_dialog.dialog_open);
  EXPECT_EQ(f.m.game, "scudplus");

  f.input(press({Action::Right}));
  EXPECT_EQ(f.input(press({Action::Back})), Code::None);
  EXPECT_FALSE(f.m.scud_dialog.dialog_open);

  f.input(press({Action::Right}));
  // Each area is x, y, width, height and the answer's index, so the point 210, 110 used below lies
  // on answer 1, Cancel.
  f.m.targets.dialog_areas = {{100, 100, 50, 20, 0}, {200, 100, 50, 20, 1}};
  Input hover;
  hover.pointer_x = 210;
  hover.pointer_y = 110;
  hover.pointer_moved = true;
  f.input(hover);
  EXPECT_EQ(f.m.scud_dialog.dialog_choice, 1);
  EXPECT_EQ(f.input(click_at(210, 110)), Code::None);
  EXPECT_FALSE(f.m.scud_dialog.dialog_open);

  f.input(press({Action::Right}));
  // Accepting switches the courses on and the game to Daytona in one go, and reports this with its
  // own code instead of GameSwitched.
  EXPECT_EQ(f.input(press({Action::Up, Action::Select})), Code::ScudCoursesChosen);
  EXPECT_FALSE(f.m.scud_dialog.dialog_open);
  EXPECT_TRUE(f.s.scud_courses);
  EXPECT_EQ(f.m.game, "dayto2pe");
  EXPECT_EQ(f.s.game, "dayto2pe");
}

TEST(UiMenuInput, BackAndBackAction) {
  Fixture f;
  EXPECT_EQ(f.on(Id::OpenSettings, {Action::Select}), Code::None);
  EXPECT_EQ(f.m.nav.screen, Screen::Settings);
  f.input(press({Action::Back}));
  EXPECT_EQ(f.m.nav.screen, Screen::Main);
  EXPECT_EQ(f.cursor_id(), Id::OpenSettings);
  // Back on the main menu doesn't leave it; it moves the cursor to Quit, so leaving takes a
  // deliberate second press.
  f.input(press({Action::Back}));
  EXPECT_EQ(f.m.nav.screen, Screen::Main);
  EXPECT_EQ(f.cursor_id(), Id::Quit);

  f.on(Id::OpenCredits, {Action::Select});
  // The Back item does the same as the Back action, and in both cases the cursor returns to the
  // item that opened the screen.
  f.on(Id::Back, {Action::Select});
  EXPECT_EQ(f.m.nav.screen, Screen::Main);
  EXPECT_EQ(f.cursor_id(), Id::OpenCredits);

  // From the pause menu, Settings goes back to it.
  f.m.open_pause();
  f.on(Id::OpenGameOptions, {Action::Select});
  f.input(press({Action::Back}));
  EXPECT_EQ(f.m.nav.screen, Screen::Pause);
  EXPECT_EQ(f.cursor_id(), Id::OpenGameOptions);

  // back: an empty stack and a Title on the stack lead to the title screen.
  f.m.open_main();
  // Set to 1 so that the check below can see that going back to the title starts the fade anew.
  f.m.motion.fade = 1;
  f.m.back();
  EXPECT_EQ(f.m.nav.screen, Screen::Title);
  EXPECT_EQ(f.m.motion.fade, 0);
  // The last entry of the stack is the screen to return to. When that is the title, the rest is
  // dropped too, so Settings is not left behind.
  f.m.nav.stack = {Screen::Settings, Screen::Title};
  f.m.nav.screen = Screen::Credits;
  f.m.back();
  EXPECT_EQ(f.m.nav.screen, Screen::Title);
  EXPECT_TRUE(f.m.nav.stack.empty());
  // Returning to Pause empties the stack as well, although Main lies below it, and sets from_pause
  // again.
  f.m.nav.stack = {Screen::Main, Screen::Pause};
  f.m.back();
  EXPECT_EQ(f.m.nav.screen, Screen::Pause);
  EXPECT_TRUE(f.m.nav.from_pause);
  EXPECT_TRUE(f.m.nav.stack.empty());
  f.m.nav.stack = {Screen::Main};
  f.m.back();
  EXPECT_EQ(f.m.nav.screen, Screen::Main);
  EXPECT_EQ(f.cursor_id(), Id::GameChoice);
}

TEST(UiMenuInput, PreparingGoesBackWhenAllIsMade) {
  Fixture f;
  f.m.open_preparing(false);
  f.m.preparing.all_made = true;
  // When everything is made, the screen stays a moment so that the result can be read. Five
  // pictures of 0.1 s pass without a code; it comes with the seventh, and the screen then changes
  // by itself.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(f.input({}, 0.1f), Code::None);
  EXPECT_EQ(f.m.nav.screen, Screen::Preparing);
  f.input({}, 0.1f);
  EXPECT_EQ(f.input({}, 0.1f), Code::ContinueInBackground);
  EXPECT_EQ(f.m.nav.screen, Screen::Main);

  f.m.open_preparing(false);
  // With work still to do, Back and the item both leave at once with the same code.
  f.m.preparing.all_made = false;
  EXPECT_EQ(f.input(press({Action::Back})), Code::ContinueInBackground);
  EXPECT_EQ(f.m.nav.screen, Screen::Main);
  f.m.open_preparing(false);
  EXPECT_EQ(f.on(Id::ContinueInBackground, {Action::Select}), Code::ContinueInBackground);
  EXPECT_EQ(f.m.nav.screen, Screen::Main);
}

TEST(UiMenuInput, RomsActions) {
  Fixture f;
  f.on(Id::OpenRoms, {Action::Select});
  EXPECT_EQ(f.m.nav.screen, Screen::Roms);
  // These codes come back in the same picture, without a closing transition, because the menu
  // stays open while the caller does the work.
  EXPECT_EQ(f.on(Id::ChooseZips, {Action::Select}), Code::PickZips);
  EXPECT_EQ(f.on(Id::LookAgain, {Action::Select}), Code::SearchAgain);
  // While busy, choosing and searching are both refused, but the Back item still works, so the
  // player isn't held on the screen.
  f.m.roms.busy = true;
  EXPECT_EQ(f.on(Id::ChooseZips, {Action::Select}), Code::None);
  EXPECT_EQ(f.on(Id::LookAgain, {Action::Select}), Code::None);
  f.on(Id::Back, {Action::Select});
  EXPECT_EQ(f.m.nav.screen, Screen::Main);
  EXPECT_EQ(f.cursor_id(), Id::OpenRoms);
}

TEST(UiMenuInput, TabsByKeyAndByClick) {
  Fixture f;
  f.on(Id::OpenCredits, {Action::Select});
  f.m.link.link_message = "old";
  EXPECT_EQ(f.input(press({Action::PageNext, Action::PageNext})), Code::None);  // only the first counts
  EXPECT_EQ(f.m.nav.screen, Screen::LinkPlay);
  EXPECT_TRUE(f.m.link.link_message.empty());
  // Changing tabs replaces the screen instead of stacking it, so one Back still leads to the main
  // menu however many tabs were visited.
  EXPECT_EQ(f.m.nav.stack, std::vector<Screen>{Screen::Main});
  f.input(press({Action::PagePrevious}));
  EXPECT_EQ(f.m.nav.screen, Screen::Credits);

  // The last number of an area is a tab's index, or -1 for the previous tab and -2 for the next.
  // The clicks below use each kind in turn: index 3 opens Controls, -2 goes on to Roms, and -1
  // returns to Controls.
  f.m.targets.tab_areas = {{0, 0, 10, 10, -1}, {10, 0, 10, 10, -2}, {20, 0, 10, 10, 3}, {30, 0, 10, 10, 9}};
  f.input(click_at(25, 5));
  EXPECT_EQ(f.m.nav.screen, Screen::Controls);
  f.m.targets.tab_areas = {{0, 0, 10, 10, -1}, {10, 0, 10, 10, -2}, {30, 0, 10, 10, 9}};
  f.input(click_at(15, 5));
  EXPECT_EQ(f.m.nav.screen, Screen::Roms);
  f.m.targets.tab_areas = {{0, 0, 10, 10, -1}, {30, 0, 10, 10, 9}};
  f.input(click_at(5, 5));
  EXPECT_EQ(f.m.nav.screen, Screen::Controls);
  f.m.targets.tab_areas = {{30, 0, 10, 10, 9}};
  EXPECT_EQ(f.input(click_at(35, 5)), Code::None);  // past the tabs: nothing
  EXPECT_EQ(f.m.nav.screen, Screen::Controls);

  f.m.go_to(Screen::LinkedRace, true);  // a sub-screen of a sub-screen has no tabs
  f.input(press({Action::PageNext}));
  EXPECT_EQ(f.m.nav.screen, Screen::LinkedRace);
}

TEST(UiMenuInput, PointerOnItems) {
  Fixture f;
  f.m.go_to(Screen::Settings, true);
  const int32_t wide = f.index_of(Id::Widescreen);
  // Two rows, each 50 high: the heading at index 0 and Widescreen below it.
  f.m.targets.item_areas = {f.m.item_area(0, 0, 100, 50, 0), f.m.item_area(0, 50, 100, 50, wide)};
  Input hover;
  hover.pointer_moved = true;
  hover.pointer_x = 10;
  hover.pointer_y = 10;  // the heading
  f.input(hover);
  // Hovering over a heading leaves the cursor where it was, on the first item that can be
  // selected.
  EXPECT_EQ(f.cursor_id(), Id::Fullscreen);
  hover.pointer_y = 60;
  EXPECT_EQ(f.input(hover), Code::None);
  EXPECT_EQ(f.m.nav.cursor, wide);
  // The same input now both moves and clicks, so the item under the pointer is used in the picture
  // that hovers over it.
  hover.clicked = true;
  f.s.widescreen = true;
  EXPECT_EQ(f.input(hover), Code::SettingsChanged);
  EXPECT_FALSE(f.s.widescreen);
  EXPECT_EQ(f.input(click_at(10, 10)), Code::None);  // a click on the heading does nothing
  EXPECT_EQ(f.m.nav.cursor, wide);
}

// The Link play list is rebuilt between the picture that drew the areas and the click: an
// area whose race has gone (or whose index is past the list) is no target.
TEST(UiMenuInput, StaleAreasAreIgnored) {
  Fixture f;
  f.m.link.races = {{"alpha", 9001, 1, "", ""}, {"beta", 9002, 1, "", ""}};
  f.m.go_to(Screen::LinkPlay, true);
  const auto& drawn = f.list();
  // Pins the layout that the clicks below rely on: alpha is row 3 and beta row 4, at 50 units
  // each.
  ASSERT_EQ(drawn[3].extra, 0);
  f.m.targets.item_areas.clear();
  for (int32_t i = 0; i < int32_t(drawn.size()); ++i)
    f.m.targets.item_areas.push_back(f.m.item_area(0, 50.0f * i, 400, 50, i));
  f.m.targets.item_areas.push_back(f.m.item_area(500, 0, 50, 50, 40));  // past any list
  // The area gets a valid id but keeps an index of 40, so it is the range check on the index that
  // has to refuse it.
  f.m.targets.item_areas.back().id = Id::Back;

  f.m.link.races.erase(f.m.link.races.begin());  // alpha leaves before the click
  EXPECT_EQ(f.input(click_at(510, 10)), Code::None);
  EXPECT_EQ(f.m.nav.screen, Screen::LinkPlay);
  // Row 3 is a JoinRace item with extra 0 both before and after, so index, id and extra don't show
  // the change. The area has to remember which race it was drawn for, or this click would join
  // beta instead of alpha.
  EXPECT_EQ(f.input(click_at(10, 3 * 50 + 10)), Code::None);  // alpha's row: now beta's index 0
  EXPECT_EQ(f.m.nav.screen, Screen::LinkPlay);
  EXPECT_TRUE(f.m.link.join_host.empty());
  EXPECT_EQ(f.input(click_at(10, 4 * 50 + 10)), Code::None);  // beta's old row: now a heading
  EXPECT_EQ(f.m.nav.screen, Screen::LinkPlay);

  // Areas drawn from the current list work.
  f.m.targets.item_areas = {f.m.item_area(0, 0, 400, 50, 3)};
  EXPECT_EQ(f.input(click_at(10, 10)), Code::Join);
  EXPECT_EQ(f.m.link.join_host, "beta");
  EXPECT_EQ(f.m.link.join_port, 9002);
}

TEST(UiMenuInput, CourseSelect) {
  Fixture f;
  // The time limit is set so far away that it can't end the choice while the keys and the pointer
  // are tried.
  f.m.open_course_select(1000000);
  for (int32_t i = 0; i < 5; ++i) f.m.targets.item_areas.push_back({100.0f * i, 0, 100, 200, i});
  f.input(press({Action::Right, Action::Right}));
  // Two steps right lead to card 3, so the choice starts on card 1. Cards aren't in course order:
  // card 3 is course 1, card 1 is course 0 and card 0 is course 4.
  EXPECT_EQ(f.m.course.course_index, 3);
  EXPECT_EQ(f.m.course.chosen_course, 1);
  // Unlike the lists, the cards don't wrap: three steps from card 3 stop at card 4, and five steps
  // left stop at card 0.
  f.input(press({Action::Right, Action::Right, Action::Right}));
  EXPECT_EQ(f.m.course.course_index, 4);
  f.input(press({Action::Left, Action::Left, Action::Left, Action::Left, Action::Left}));
  EXPECT_EQ(f.m.course.course_index, 0);
  EXPECT_EQ(f.m.course.chosen_course, 4);
  Input hover;
  hover.pointer_moved = true;
  hover.pointer_x = 250;
  hover.pointer_y = 50;
  f.input(hover);
  EXPECT_EQ(f.m.course.course_index, 2);
  // Hovering moves the choice but must not confirm it, so no closing transition has begun.
  EXPECT_EQ(f.m.nav.close_timer, -1);

  // The click takes over the mirror flag together with the course, so both are fixed before the
  // code is handed out.
  f.m.course.mirror = true;
  EXPECT_EQ(f.input(click_at(150, 50)), Code::None);
  EXPECT_EQ(f.m.course.course_index, 1);
  EXPECT_EQ(f.m.course.chosen_course, 0);
  EXPECT_TRUE(f.m.course.mirror_chosen);
  EXPECT_FALSE(f.m.course.course_waiting);
  EXPECT_EQ(f.input({}), Code::CourseChosen);  // one picture later
  EXPECT_TRUE(f.m.course.course_waiting);
  f.input(press({Action::Right}));
  EXPECT_EQ(f.m.course.course_index, 1);  // waiting: no more input

  f.m.open_course_select(0.5f);  // confirms by itself at the time limit
  // Four pictures of 0.1 s stay below the limit of 0.5 s. The fifth reaches it and confirms, and
  // the sixth hands back the code, one picture later as with a click.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(f.input({}, 0.1f), Code::None);
  EXPECT_EQ(f.m.nav.close_timer, -1);
  f.input({}, 0.1f);
  EXPECT_EQ(f.m.nav.close_code, Code::CourseChosen);
  EXPECT_EQ(f.input({}, 0.1f), Code::CourseChosen);
  EXPECT_EQ(f.m.course.chosen_course, 0);
}

TEST(UiMenuInput, UpDownSkipAndWrap) {
  Fixture f;
  f.m.go_to(Screen::Settings, true);
  // Item 0 is a heading, which can't hold the cursor, so the screen opens on item 1.
  ASSERT_EQ(f.m.nav.cursor, 1);
  f.input(press({Action::Up}));
  EXPECT_EQ(f.cursor_id(), Id::Back);  // past the heading, round to the end
  f.input(press({Action::Down}));
  EXPECT_EQ(f.cursor_id(), Id::Fullscreen);
  f.m.nav.cursor = f.index_of(Id::MenuColours);
  f.input(press({Action::Down}));
  EXPECT_EQ(f.cursor_id(), Id::Volume);  // over the "Sound" heading
  f.m.nav.cursor = 99;                   // outside the list: first the first selectable item
  f.input(press({Action::Down}));
  // The stray cursor is first brought to Fullscreen, and the Down then moves one further, to
  // Widescreen.
  EXPECT_EQ(f.cursor_id(), Id::Widescreen);
}

// Without a file dialog "Choose zips…" is a text field: any printable characters up to 1023
// bytes, Backspace takes a whole character, Enter hands the path in once, Escape restores.
TEST(UiMenuInput, TypedZipPath) {
  Fixture f;
  // Has to be set before the screen is opened, since it decides whether the item is a text field
  // or opens the file dialog.
  f.m.zip.zip_path_typed = true;
  f.m.open_roms(true);
  f.m.roms.busy = true;  // a typed path is a plain path: never refused
  ASSERT_GE(f.index_of(Id::ChooseZips), 0);
  EXPECT_EQ(f.list()[f.index_of(Id::ChooseZips)].kind, Kind::TextField);
  EXPECT_EQ(f.on(Id::ChooseZips, {Action::Select}), Code::None);
  ASSERT_TRUE(f.m.edit.editing);
  Input typed;
  typed.text = "~/my zips/$(x); \"\xC3\xA9t\xC3\xA9\"\t\x7F.zip";  // the tab and DEL are not printable
  f.input(typed);
  EXPECT_EQ(f.m.zip.zip_path, "~/my zips/$(x); \"\xC3\xA9t\xC3\xA9\".zip");
  EXPECT_EQ(f.m.value_label(f.list()[f.index_of(Id::ChooseZips)]), f.m.zip.zip_path);
  Input erase;
  erase.erase = true;
  for (int i = 0; i < 6; ++i) f.input(erase);  // ".zip", the quote, then "é" as one character
  EXPECT_EQ(f.m.zip.zip_path, "~/my zips/$(x); \"\xC3\xA9t");
  EXPECT_TRUE(f.m.edit.editing);

  Input enter = press({Action::Select});
  EXPECT_EQ(f.input(enter), Code::PickZips);
  // Enter moves the path from the field into typed_zip and empties the field, so the caller reads
  // it from there and the next picture finds nothing left to hand in.
  EXPECT_EQ(f.m.zip.typed_zip, "~/my zips/$(x); \"\xC3\xA9t");
  EXPECT_EQ(f.m.zip.zip_path, "");
  EXPECT_FALSE(f.m.edit.editing);
  EXPECT_EQ(f.input(press({})), Code::None);  // handed in once

  // Escape restores the text from before; an empty field hands nothing in.
  f.m.zip.zip_path = "kept";
  f.on(Id::ChooseZips, {Action::Select});
  typed.text = "more";
  f.input(typed);
  Input escape = press({Action::Back});
  escape.cancel = true;
  f.input(escape);
  EXPECT_EQ(f.m.zip.zip_path, "kept");
  EXPECT_EQ(f.m.nav.screen, Screen::Roms);
  f.m.zip.zip_path.clear();
  f.on(Id::ChooseZips, {Action::Select});
  // Enter on an empty field just ends the edit; without a path there is nothing for the caller to
  // pick.
  EXPECT_EQ(f.input(press({Action::Select})), Code::None);
  EXPECT_FALSE(f.m.edit.editing);

  // 1023 bytes at most, never a character cut in two.
  f.m.zip.zip_path = std::string(1021, 'a');
  f.on(Id::ChooseZips, {Action::Select});
  // After 1021 bytes the b makes 1022. The two bytes of the accented letter would make 1024 and
  // are dropped together, yet the z after them still fits as byte 1023.
  typed.text = "b\xC3\xA9z";
  f.input(typed);
  EXPECT_EQ(f.m.zip.zip_path, std::string(1021, 'a') + "bz");
}
