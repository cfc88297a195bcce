/*
 * Drives ui::Menu as plain state, with no window or drawing: a test writes public fields, calls an
 * operation and reads the fields back. Navigation lives in nav, whose stack holds the screens to
 * go back to while screen and cursor say where the user is. The open, go_to and back calls change
 * these together with the edit, motion, course and dialog state, so many tests dirty that state
 * first to tell a reset from a value never touched. Steps inside a test often build on one
 * another, so their order matters.
 */
#include <gtest/gtest.h>

#include "ui/menu.h"

namespace {

using Menu = ui::Menu;
using Screen = Menu::Screen;
using Id = Menu::ItemId;
using Kind = Menu::ItemKind;

// s is declared before m because m is built with its address; members are constructed in
// declaration order and destroyed in reverse, so s outlives m.
struct Fixture {
  ui::Settings s;
  Menu m{&s};
  Fixture() {
    // Both games are in place before reset() runs, so whatever reset() derives from the list sees
    // them.
    m.games = {{"dayto2pe", "Daytona USA 2"}, {"scudplus", "Scud Race Plus"}};
    m.reset();
  }
  // Indexes without a bounds check, so the current screen needs a non-empty list with the cursor
  // inside it.
  Id cursor_id() { return m.items(m.nav.screen)[m.nav.cursor].id; }
};

Menu::Item make(Kind k, Id id = Id::None) { return Menu::Item{"x", "", k, id, -1}; }

}  // namespace

// Uses a bare Menu without settings or reset(), so these values come from construction alone.
TEST(UiMenuModel, ConstructorDefaults) {
  Menu m;
  EXPECT_EQ(m.nav.screen, Screen::Title);
  EXPECT_EQ(m.game, "dayto2pe");
  EXPECT_EQ(m.course.course_index, 1);
  EXPECT_FLOAT_EQ(m.course.course_time_limit, 20);
  EXPECT_FLOAT_EQ(m.course.course_progress, -1);
  // -1 means the timer is not running. 0 could not serve for that, because a transition that has
  // just begun stands at 0, as the start_linked_race() test shows.
  EXPECT_FLOAT_EQ(m.nav.open_timer, -1);
  EXPECT_FLOAT_EQ(m.nav.close_timer, -1);
  EXPECT_EQ(m.edit.capture_index, -1);
  EXPECT_EQ(m.edit.saved_coin, 1);
  EXPECT_EQ(m.edit.saved_scud_coin, 1);
  EXPECT_EQ(m.scud_dialog.scud_minutes, 5);
  EXPECT_EQ(m.course.wheel_zone, -1);
  EXPECT_EQ(m.roms.roms_folder, "roms");
  EXPECT_EQ(m.lists.main_list_key, -1);
  EXPECT_EQ(m.lists.options_list_key, -1);
  EXPECT_TRUE(m.course.course_flags[0] && m.course.course_flags[1] && m.course.course_flags[2]);
}

TEST(UiMenuModel, NextSelectableSkipsHeadingsInfoAndProgress) {
  Fixture f;
  f.m.nav.screen = Screen::LinkPlay;  // its list is dynamic_list, set by hand here
  f.m.lists.dynamic_list = {make(Kind::Heading), make(Kind::Action),   make(Kind::Info),
                            make(Kind::Toggle),  make(Kind::Progress), make(Kind::Heading)};
  // Only rows 1 and 3 can be selected. From 4 going forward the search passes 4 and 5, wraps to 0,
  // a heading, and stops at 1.
  EXPECT_EQ(f.m.next_selectable(0, 1), 1);
  EXPECT_EQ(f.m.next_selectable(2, 1), 3);
  EXPECT_EQ(f.m.next_selectable(4, 1), 1);    // wraps past the end
  EXPECT_EQ(f.m.next_selectable(-1, -1), 3);  // from the last (a heading) backwards
  // Row 0 is a heading, so the backward search wraps to 5 and passes 5 and 4 before reaching 3.
  EXPECT_EQ(f.m.next_selectable(0, -1), 3);

  // With nothing selectable the search still has to end, and it gives 0 rather than the start
  // index 1. An empty list gives 0 too, so a result of 0 does not prove that a selectable row
  // exists.
  f.m.lists.dynamic_list = {make(Kind::Heading), make(Kind::Info)};
  EXPECT_EQ(f.m.next_selectable(1, 1), 0);
  f.m.lists.dynamic_list.clear();
  EXPECT_EQ(f.m.next_selectable(0, 1), 0);
}

TEST(UiMenuModel, GoToResetsTheScreensState) {
  Fixture f;
  f.m.open_main();
  f.m.edit.editing = true;
  f.m.edit.capture_index = 3;
  f.m.motion.scroll = f.m.motion.scroll_target = 40;
  f.m.nav.screen_time = 5;
  f.m.targets.item_areas.push_back({});
  f.m.targets.tab_areas.push_back({});
  f.m.go_to(Screen::Settings, true);
  // The true passed to go_to() puts the screen being left on the stack, which is what a later back
  // step returns to.
  EXPECT_EQ(f.m.nav.stack, std::vector<Screen>{Screen::Main});
  EXPECT_EQ(f.m.nav.cursor, 1);  // past the "Display" heading
  // The animation arrays hold one entry per row of the new screen, so adding a row to Settings
  // changes the 21 here. Glow rests at 0, while the value animation uses -1 for idle.
  EXPECT_EQ(f.m.motion.item_glow, std::vector<float>(21, 0.0f));
  EXPECT_EQ(f.m.motion.item_value_anim, std::vector<float>(21, -1.0f));
  EXPECT_FALSE(f.m.edit.editing);
  EXPECT_EQ(f.m.edit.capture_index, -1);
  EXPECT_EQ(f.m.motion.scroll, 0);
  EXPECT_EQ(f.m.motion.scroll_target, 0);
  EXPECT_EQ(f.m.nav.screen_time, 0);
  EXPECT_TRUE(f.m.targets.item_areas.empty() && f.m.targets.tab_areas.empty());
  EXPECT_FLOAT_EQ(f.m.motion.cursor_y, -1);
}

// One fixture runs through all the open calls, each starting from what the previous one left
// behind.
TEST(UiMenuModel, OpenOperations) {
  Fixture f;
  // Values that differ from the defaults show what each call keeps: open_pause() stops both timers
  // but leaves the fade at 0.5, whereas open_main() sets it to 0.
  f.m.motion.fade = 0.5f;
  f.m.nav.open_timer = f.m.nav.close_timer = 0.2f;
  f.m.open_pause();
  EXPECT_TRUE(f.m.nav.from_pause);
  EXPECT_EQ(f.m.nav.screen, Screen::Pause);
  EXPECT_TRUE(f.m.nav.stack.empty());
  EXPECT_EQ(f.m.nav.open_timer, -1);
  EXPECT_EQ(f.m.nav.close_timer, -1);
  EXPECT_EQ(f.m.motion.fade, 0.5f);

  f.m.open_main();
  EXPECT_FALSE(f.m.nav.from_pause);
  EXPECT_EQ(f.m.motion.fade, 0);

  f.m.open_preparing(false);
  EXPECT_EQ(f.m.nav.stack, std::vector<Screen>{Screen::Main});
  // The extra stack entry is a marker: if the next call reopened the screen, the size would not
  // stay 2.
  f.m.nav.stack.push_back(Screen::Settings);
  f.m.open_preparing(true);  // already shown: nothing
  EXPECT_EQ(f.m.nav.stack.size(), 2u);
  // Leaving the preparing screen first makes the next call take effect. With true it empties the
  // stack, so there is no way back, and it closes the dialog.
  f.m.open_main();
  f.m.scud_dialog.dialog_open = true;
  f.m.open_preparing(true);
  EXPECT_TRUE(f.m.nav.stack.empty());
  EXPECT_FALSE(f.m.scud_dialog.dialog_open);

  f.m.course.mirror = f.m.course.mirror_shown = f.m.course.mirror_chosen = f.m.course.course_waiting = true;
  f.m.course.chosen_course = 3;
  f.m.course.course_index = 4;
  f.m.course.wheel_zone = 2;
  // The argument becomes course_time_limit, replacing the default of 20.
  f.m.open_course_select(1000000);
  EXPECT_EQ(f.m.nav.screen, Screen::CourseSelect);
  EXPECT_FALSE(f.m.course.mirror || f.m.course.mirror_shown || f.m.course.mirror_chosen || f.m.course.course_waiting);
  EXPECT_EQ(f.m.course.chosen_course, 0);
  EXPECT_EQ(f.m.course.course_index, 1);
  EXPECT_EQ(f.m.course.wheel_zone, -1);
  EXPECT_FLOAT_EQ(f.m.course.course_time_limit, 1000000);
  EXPECT_EQ(f.m.items(f.m.nav.screen).size(), 1u);  // the one-item Back list

  f.m.reset();
  EXPECT_EQ(f.m.nav.screen, Screen::Title);
  EXPECT_EQ(f.m.items(Screen::Title).size(), f.m.motion.item_glow.size());
}

TEST(UiMenuModel, OpenRomsWayBack) {
  Fixture f;
  f.m.open_roms(false);
  EXPECT_EQ(f.m.nav.screen, Screen::Roms);
  // The fixture starts on the title, yet going back leads to Main, with the cursor on the row that
  // opens the screen just left.
  f.m.back_action();
  EXPECT_EQ(f.m.nav.screen, Screen::Main);
  EXPECT_EQ(f.cursor_id(), Id::OpenRoms);

  // With true there is no screen to return to, so back_action() stays on Roms and the list ends in
  // Quit.
  f.m.open_roms(true);
  EXPECT_TRUE(f.m.nav.stack.empty());
  f.m.back_action();
  EXPECT_EQ(f.m.nav.screen, Screen::Roms);
  EXPECT_EQ(f.m.items(Screen::Roms).back().id, Id::Quit);
}

TEST(UiMenuModel, OpenLinkPlayFromPauseGoesByTheMainMenu) {
  Fixture f;
  f.m.open_pause();
  // Opening link play drops the pause state: the stack becomes Main alone, so going back cannot
  // return to Pause. The message takes row 0 and the cursor starts further down, on HostRace.
  f.m.open_link_play("The link was lost.");
  EXPECT_EQ(f.m.nav.screen, Screen::LinkPlay);
  EXPECT_FALSE(f.m.nav.from_pause);
  EXPECT_EQ(f.m.nav.stack, std::vector<Screen>{Screen::Main});
  const auto& list = f.m.items(Screen::LinkPlay);
  EXPECT_EQ(list[0].label, "The link was lost.");
  EXPECT_EQ(list[f.m.nav.cursor].id, Id::HostRace);
  f.m.back_action();
  EXPECT_EQ(f.m.nav.screen, Screen::Main);
  EXPECT_EQ(f.cursor_id(), Id::OpenLinkPlay);
}

TEST(UiMenuModel, TabScreens) {
  Fixture f;
  using V = std::vector<Screen>;
  struct Case {
    V stack;
    Screen screen;
    V tabs;
  };
  const V main_tabs = {Screen::LinkPlay, Screen::Settings, Screen::GameOptions,
                       Screen::Controls, Screen::Roms,     Screen::Credits};
  const V pause_tabs = {Screen::Settings, Screen::GameOptions, Screen::Controls};
  // Tabs appear here only when the stack is exactly Main or Pause and the current screen is among
  // that menu's tabs; the other cases give an empty list.
  const Case cases[] = {
      {{Screen::Main}, Screen::Settings, main_tabs},
      {{Screen::Main}, Screen::Credits, main_tabs},
      {{Screen::Pause}, Screen::Controls, pause_tabs},
      {{Screen::Pause}, Screen::Credits, {}},  // not a tab of the pause menu
      {{Screen::Main, Screen::LinkPlay}, Screen::LinkedRace, {}},
      {{}, Screen::Settings, {}},
      {{Screen::Main}, Screen::Main, {}},
  };
  for (const Case& c : cases) {
    f.m.nav.stack = c.stack;
    f.m.nav.screen = c.screen;
    EXPECT_EQ(f.m.tab_screens(), c.tabs) << int(c.screen);
  }
}

TEST(UiMenuModel, OpenerIds) {
  // LinkedRace shares its id with LinkPlay, so an id does not identify one screen. The value 42
  // checks that a number outside the listed screens gives None.
  const std::pair<Screen, Id> cases[] = {
      {Screen::Title, Id::None},
      {Screen::Main, Id::None},
      {Screen::Settings, Id::OpenSettings},
      {Screen::Controls, Id::OpenControls},
      {Screen::Credits, Id::OpenCredits},
      {Screen::Pause, Id::None},
      {Screen::GameOptions, Id::OpenGameOptions},
      {Screen::LinkPlay, Id::OpenLinkPlay},
      {Screen::LinkedRace, Id::OpenLinkPlay},
      {Screen::CourseSelect, Id::None},
      {Screen::Roms, Id::OpenRoms},
      {Screen::Preparing, Id::None},
      {Screen(42), Id::None},
  };
  for (auto [s, id] : cases) EXPECT_EQ(Menu::opener_id(s), id) << int(s);
}

TEST(UiMenuModel, ArcadeLook) {
  Fixture f;
  using V = std::vector<Screen>;
  struct Case {
    V stack;
    Screen screen;
    bool first_run, font, look;
  };
  // Without the font, only Preparing and a first-run Roms have the look. With it, Main and Pause
  // have it, as do their own tabs directly above them, and LinkedRace when the stack is Main then
  // LinkPlay. Credits over Pause fails for the same reason as in TabScreens.
  const Case cases[] = {
      {{}, Screen::Preparing, false, false, true},
      {{}, Screen::Roms, true, false, true},
      {{Screen::Main}, Screen::Roms, false, false, false},
      {{}, Screen::Main, false, false, false},
      {{}, Screen::Main, false, true, true},
      {{}, Screen::Pause, false, true, true},
      {{Screen::Pause}, Screen::Settings, false, true, true},
      {{Screen::Main}, Screen::GameOptions, false, true, true},
      {{Screen::Main}, Screen::Credits, false, true, true},
      {{Screen::Pause}, Screen::Credits, false, true, false},
      {{Screen::Main}, Screen::Roms, false, true, true},
      {{Screen::Main, Screen::LinkPlay}, Screen::LinkedRace, false, true, true},
      {{Screen::Pause, Screen::LinkPlay}, Screen::LinkedRace, false, true, false},
      {{Screen::Main, Screen::Settings}, Screen::Controls, false, true, false},
      {{}, Screen::Settings, false, true, false},
      {{Screen::Title}, Screen::Settings, false, true, false},
  };
  for (const Case& c : cases) {
    f.m.nav.stack = c.stack;
    f.m.nav.screen = c.screen;
    // All three fields are written for each case, so nothing carries over in the shared fixture.
    f.m.nav.first_run = c.first_run;
    EXPECT_EQ(f.m.arcade_look(c.font), c.look) << int(c.screen) << " stack " << c.stack.size();
  }
}

TEST(UiMenuModel, ArcadeFadeLeftMarginAndUpperCase) {
  Menu m;
  m.motion.fade = 0.5f;
  // The fade is squared: 0.5 * 0.5 = 0.25. A closing timer at 0.35 multiplies that by another
  // 0.25, giving 0.0625.
  EXPECT_FLOAT_EQ(m.arcade_fade(), 0.25f);
  m.nav.close_timer = 0.35f;
  m.nav.close_code = Menu::Code::Start;
  EXPECT_FLOAT_EQ(m.arcade_fade(), 0.0625f);
  m.nav.close_code = Menu::Code::Resume;  // only Start, Quit and StartLinkedRace fade the arcade look
  EXPECT_FLOAT_EQ(m.arcade_fade(), 0.25f);
  m.nav.close_code = Menu::Code::Quit;
  m.nav.close_timer = 1.0f;
  EXPECT_FLOAT_EQ(m.arcade_fade(), 0);

  EXPECT_FLOAT_EQ(Menu::left_margin(1920, 1080, 1), 128);
  // The margin is 128 times the scale plus half the width beyond 16:9. At height 1080 that shape
  // is 1920 wide, so 2560 adds (2560 - 1920) / 2 = 320. A narrower window adds 0, not a negative
  // amount.
  EXPECT_FLOAT_EQ(Menu::left_margin(2560, 1080, 1), 320 + 128);
  EXPECT_FLOAT_EQ(Menu::left_margin(1000, 1080, 0.5f), 64);
  ui::Overlay o;  // the overlay's own window size and Q
  o.window_width = 2560;
  o.window_height = 1080;
  o.scale = 1;
  EXPECT_FLOAT_EQ(Menu::left_margin(o), 320 + 128);
  m.nav.screen = Menu::Screen::Main;
  EXPECT_FALSE(m.arcade_look(o));  // no arcade font in the atlas
  o.arcade_font[1].present = true;
  EXPECT_TRUE(m.arcade_look(o));

  // Only ASCII letters change. The two bytes of each accented letter pass through untouched, which
  // keeps the UTF-8 valid.
  EXPECT_EQ(ui::to_upper("Play \xC3\xA9t\xC3\xA9 1x"), "PLAY \xC3\xA9T\xC3\xA9 1X");
}

TEST(UiMenuModel, WheelPicksCoursesOnlyAfterAMoveAndWithoutFlicker) {
  Fixture f;
  f.m.open_course_select(1000000);
  f.m.course_select_wheel(0.5f);  // the reference
  EXPECT_EQ(f.m.course.course_index, 1);
  f.m.course_select_wheel(0.53f);  // within 0.04 of the reference: nothing
  EXPECT_FALSE(f.m.course.wheel_moved);
  EXPECT_EQ(f.m.course.wheel_zone, -1);
  f.m.course_select_wheel(0.6f);  // v = 204.2: zone 4
  EXPECT_TRUE(f.m.course.wheel_moved);
  EXPECT_EQ(f.m.course.course_index, 4);
  // chosen_course is not the list index: in this test index 4 gives 3, 2 gives 2, 3 gives 1 and 0
  // gives 4.
  EXPECT_EQ(f.m.course.chosen_course, 3);

  // Zone borders at v = 112, 142, 171, 199; x = (v - 128) / 127.
  auto at = [](float v) { return (v - 128) / 127; };
  // 160 lies between the borders 142 and 171, which is zone 2. From here on a zone is held until
  // the wheel passes its border by 2, so jitter around a border cannot flip the choice.
  f.m.course_select_wheel(at(160));
  EXPECT_EQ(f.m.course.course_index, 2);
  EXPECT_EQ(f.m.course.chosen_course, 2);
  f.m.course_select_wheel(at(172));  // just past the border: inside the widened zone 2
  EXPECT_EQ(f.m.course.course_index, 2);
  f.m.course_select_wheel(at(170));
  f.m.course_select_wheel(at(173.5f));  // beyond 171 + 2
  EXPECT_EQ(f.m.course.course_index, 3);
  EXPECT_EQ(f.m.course.chosen_course, 1);
  f.m.course_select_wheel(at(169.5f));  // above 171 - 2 = 169: still zone 3
  EXPECT_EQ(f.m.course.course_index, 3);
  // x = -1 gives v = 1, far below the first border.
  f.m.course_select_wheel(-1);
  EXPECT_EQ(f.m.course.course_index, 0);
  EXPECT_EQ(f.m.course.chosen_course, 4);

  // Three conditions block the wheel, each tried with the other two lifted: a waiting course, a
  // running close timer (0 counts as running) and another screen. x = 1 gives v = 255, which would
  // pick index 4, so an index still at 0 proves the block.
  f.m.course.course_waiting = true;
  f.m.course_select_wheel(1);
  EXPECT_EQ(f.m.course.course_index, 0);
  f.m.course.course_waiting = false;
  f.m.nav.close_timer = 0;
  f.m.course_select_wheel(1);
  EXPECT_EQ(f.m.course.course_index, 0);
  f.m.nav.close_timer = -1;
  f.m.nav.screen = Screen::Main;
  f.m.course_select_wheel(1);
  EXPECT_EQ(f.m.course.course_index, 0);
}

TEST(UiMenuModel, StartLinkedRaceOnlyOnTheLinkedRaceScreen) {
  Fixture f;
  f.m.open_main();
  f.m.start_linked_race();
  EXPECT_EQ(f.m.nav.close_timer, -1);
  f.m.go_to(Screen::LinkedRace, true);
  f.m.start_linked_race();
  EXPECT_EQ(f.m.nav.close_timer, 0);
  EXPECT_EQ(f.m.nav.close_code, Menu::Code::StartLinkedRace);
  // Quit differs from the code the call would set, so finding it unchanged shows that a running
  // transition keeps its own outcome.
  f.m.nav.close_timer = 0.3f;
  f.m.nav.close_code = Menu::Code::Quit;
  f.m.start_linked_race();  // a closing transition runs already
  EXPECT_EQ(f.m.nav.close_code, Menu::Code::Quit);
}
