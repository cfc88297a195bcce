// The UI script and UI picture times as parsed, and the text split for SDL's text events.
#include <gtest/gtest.h>

#include "app/rig/ui_script.h"
#include "ui/menu.h"
#include "plat/sdl/sdl.h"

namespace {

struct Expected {
  double time;
  int32_t key;
  bool up;
  std::string text;
  bool pad_start;
};

TEST(UiScript, ParsesEachKindOfItem) {
  const int32_t up = plat::sdl::key_from_name("Up"), ret = plat::sdl::key_from_name("Return");
  ASSERT_NE(up, 0);
  struct Case {
    const char* value;
    std::vector<Expected> steps;
    const char* errors;
  } cases[] = {
      {"1.0:Return", {{1.0, ret, false, "", false}, {1.08, ret, true, "", false}}, ""},
      {"2-2.5:Up", {{2.0, up, false, "", false}, {2.5, up, true, "", false}}, ""},
      {"3:=abc", {{3.0, 0, false, "abc", false}}, ""},
      {"4:PadStart", {{4.0, 0, false, "", true}, {4.08, 0, true, "", true}}, ""},
      {"1:NoSuchKey,nocolon,2:Up",
       {{2.0, up, false, "", false}, {2.08, up, true, "", false}},
       "M3_UI_SCRIPT: no key NoSuchKey\n"},
      {"", {}, ""},
      {"5:", {}, "M3_UI_SCRIPT: no key \n"},
  };
  for (const Case& c : cases) {
    std::string errors;
    std::vector<UiScriptStep> got = parse_ui_script(c.value, errors);
    EXPECT_EQ(errors, c.errors) << c.value;
    ASSERT_EQ(got.size(), c.steps.size()) << c.value;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].time, c.steps[i].time, 1e-9) << c.value << " " << i;
      EXPECT_EQ(got[i].key, c.steps[i].key) << c.value << " " << i;
      EXPECT_EQ(got[i].up, c.steps[i].up) << c.value << " " << i;
      EXPECT_EQ(got[i].text, c.steps[i].text) << c.value << " " << i;
      EXPECT_EQ(got[i].pad_start, c.steps[i].pad_start) << c.value << " " << i;
    }
  }
}

TEST(UiScript, ShotTimesAndNames) {
  auto times = [](const std::vector<UiShot>& shots) {
    std::vector<double> t;
    for (const UiShot& s : shots) t.push_back(s.time);
    return t;
  };
  EXPECT_EQ(times(parse_ui_shots("2.5,10,12.25")), (std::vector<double>{2.5, 10, 12.25}));
  EXPECT_EQ(times(parse_ui_shots("1 2,3")), (std::vector<double>{1}));  // ends at a number without ','
  EXPECT_EQ(times(parse_ui_shots("x")), std::vector<double>{});
  EXPECT_EQ(parse_ui_shots("@title,3,@pause+1.5"), (std::vector<UiShot>{{0, "title"}, {3, ""}, {1.5, "pause"}}));
  std::vector<UiShot> shots = parse_ui_shots("1,3");
  EXPECT_FALSE(ui_shots_due(shots, 0.5, {}));
  EXPECT_TRUE(ui_shots_due(shots, 1.2, {}));
  EXPECT_EQ(times(shots), (std::vector<double>{-1, 3}));
  EXPECT_FALSE(ui_shots_due(shots, 2, {}));
  EXPECT_EQ(ui_shot_name(12.5), "ui_012.5.png");
  EXPECT_EQ(ui_shot_name(2.54), "ui_002.5.png");
}

// Keyed shots wait for their state however late it comes, one picture each, in order.
TEST(UiScript, KeyedShotsWaitForTheirState) {
  std::vector<UiShot> shots = parse_ui_shots("@main,@main,@pause+1");
  const UiState main{{"main"}}, pause{{"pause"}};
  EXPECT_FALSE(ui_shots_due(shots, 100, {}));
  EXPECT_FALSE(ui_shots_due(shots, 101, pause));  // the first waits for main, the rest behind it
  EXPECT_TRUE(ui_shots_due(shots, 102, main));
  EXPECT_TRUE(ui_shots_due(shots, 102.1, main));  // the second in a picture of its own
  EXPECT_FALSE(ui_shots_due(shots, 102.2, main));
  EXPECT_FALSE(ui_shots_due(shots, 103, pause));  // a second in the pause menu from here
  EXPECT_FALSE(ui_shots_due(shots, 103.9, pause));
  EXPECT_TRUE(ui_shots_due(shots, 104, pause));
  EXPECT_FALSE(ui_shots_due(shots, 200, pause));
}

TEST(UiScript, KeyedItemsParse) {
  const int32_t up = plat::sdl::key_from_name("Up"), ret = plat::sdl::key_from_name("Return");
  std::string errors;
  std::vector<UiScriptStep> got = parse_ui_script(
      "@main:Return,@game+1.0-4.0:Up,@roms+0.5:=a b,@game:Wait,@game:PadStart,@game+1-1.3:PadStart", errors);
  EXPECT_EQ(errors, "");
  ASSERT_EQ(got.size(), 10u);
  struct Want {
    const char* on;
    double time;
    int32_t key;
    bool up, after_press, wait;
    const char* text;
  } want[] = {{"main", 0, ret, false, false, false, ""},
              {"", 0.08, ret, true, true, false, ""},
              {"game", 1, up, false, false, false, ""},
              {"", 3, up, true, true, false, ""},
              {"roms", 0.5, 0, false, false, false, "a b"},
              {"game", 0, 0, false, false, true, ""},
              // A pad tap's release in its press's picture unless a release time is given.
              {"game", 0, 0, false, false, false, ""},
              {"", 0, 0, true, true, false, ""},
              {"game", 1, 0, false, false, false, ""},
              {"", 0.3, 0, true, true, false, ""}};
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].on, want[i].on);
    EXPECT_NEAR(got[i].time, want[i].time, 1e-9);
    EXPECT_EQ(got[i].key, want[i].key);
    EXPECT_EQ(got[i].up, want[i].up);
    EXPECT_EQ(got[i].after_press, want[i].after_press);
    EXPECT_EQ(got[i].wait, want[i].wait);
    EXPECT_EQ(got[i].text, want[i].text);
  }
}

// Passes of the picture loop, each with its clock and what it shows, and the steps each one
// pushes: keyed steps wait for their state and for every keyed step before them, however long
// that takes, one a pass; steps at a time go on by the clock meanwhile.
TEST(UiScript, KeyedStepsRunInOrderOnceTheirStateHolds) {
  const int32_t ret = plat::sdl::key_from_name("Return"), down = plat::sdl::key_from_name("Down"),
                f12 = plat::sdl::key_from_name("F12"), up = plat::sdl::key_from_name("Up");
  std::string errors;
  std::vector<UiScriptStep> steps =
      parse_ui_script("@title:Return,@main:Down,@main:Return,5:F12,@game+2-3:Up,@game:Wait,@pause:Return", errors);
  ASSERT_EQ(errors, "");
  struct Pass {
    double now;
    std::vector<std::string> shown;
    std::vector<std::pair<int32_t, bool>> pushed;  // key, up
  } passes[] = {
      {0.5, {}, {}},                           // the title still fading in
      {4.0, {"main"}, {}},                     // main, but the title's step comes first
      {6.0, {}, {{f12, false}, {f12, true}}},  // the timed step goes by the clock
      {30.0, {"title"}, {{ret, false}}},       // a slow start: the title only now
      {30.04, {}, {}},                         // the menu opens; the release waits its 0.08 s
      {30.1, {}, {{ret, true}}},
      {31.0, {"main"}, {{down, false}}},  // main's steps a pass each
      {31.05, {"main"}, {{ret, false}}},
      {31.2, {"game"}, {{down, true}, {ret, true}}},
      {32.0, {"game"}, {}},               // two seconds in the game from 31.2
      {33.3, {"game"}, {{up, false}}},    // press, held one second
      {33.4, {"game"}, {}},               // the wait; pause next
      {34.0, {"pause"}, {{ret, false}}},  // the release of Up not due yet
      {34.3, {"pause"}, {{up, true}, {ret, true}}},
      {90.0, {"pause"}, {}},
  };
  for (const Pass& p : passes) {
    SCOPED_TRACE(p.now);
    std::vector<std::pair<int32_t, bool>> pushed;
    for (const UiScriptStep& s : due_ui_steps(steps, p.now, UiState{p.shown}))
      if (!s.wait) pushed.push_back({s.key, s.up});
    EXPECT_EQ(pushed, p.pushed);
  }
}

// A keyed offset counts in its state without a break, and a script handed to the next loop
// keeps its keyed steps waiting while its timed ones move onto the new clock.
TEST(UiScript, KeyedOffsetsRestartWhenTheStateBreaksAndOnANewClock) {
  const int32_t esc = plat::sdl::key_from_name("Escape"), f9 = plat::sdl::key_from_name("F9");
  std::string errors;
  std::vector<UiScriptStep> steps = parse_ui_script("@main+1:Escape,10:F9", errors);
  auto keys = [&](double now, std::vector<std::string> shown) {
    std::vector<int32_t> k;
    for (const UiScriptStep& s : due_ui_steps(steps, now, UiState{std::move(shown)}))
      if (!s.up) k.push_back(s.key);
    return k;
  };
  EXPECT_EQ(keys(1.0, {"main"}), std::vector<int32_t>{});
  EXPECT_EQ(keys(1.5, {}), std::vector<int32_t>{});        // main left before its second
  EXPECT_EQ(keys(2.2, {"main"}), std::vector<int32_t>{});  // counts from here again
  shift_ui_script(steps, 8.0);                             // the next loop's clock: 10 s is now 2 s
  EXPECT_EQ(keys(0.5, {"main"}), std::vector<int32_t>{});  // seen anew on the new clock
  EXPECT_EQ(keys(1.4, {"main"}), std::vector<int32_t>{});
  EXPECT_EQ(keys(1.6, {"main"}), std::vector<int32_t>{esc});
  EXPECT_EQ(keys(2.0, {}), std::vector<int32_t>{f9});
}

// A keyed pad START tap is pressed and released in one picture, however far apart pictures are:
// the controls tell a tap from a hold by the pictures' clock.
TEST(UiScript, AKeyedPadTapGoesInOnePicture) {
  std::string errors;
  std::vector<UiScriptStep> steps = parse_ui_script("@game:PadStart,@game+1:PadStart", errors);
  std::vector<std::pair<bool, bool>> pushed;  // pad start, up
  for (double now : {5.0, 6.5, 7.6})
    for (const UiScriptStep& s : due_ui_steps(steps, now, UiState{{"game"}})) pushed.push_back({s.pad_start, s.up});
  EXPECT_EQ(pushed, (std::vector<std::pair<bool, bool>>{{true, false}, {true, true}, {true, false}, {true, true}}));
}

// "frameN" holds in the game once its picture on screen is of frame N or later.
TEST(UiScript, FrameKeysHoldFromTheirFrameOnInTheGame) {
  const struct {
    const char* name;
    std::vector<std::string> names;
    uint64_t frame;
    bool holds;
  } cases[] = {
      {"frame150", {"game"}, 149, false},  {"frame150", {"game"}, 150, true}, {"frame150", {"game"}, 170, true},
      {"frame150", {"pause"}, 170, false}, {"frame", {"game"}, 170, false},   {"frame1x", {"game"}, 170, false},
  };
  for (const auto& c : cases) EXPECT_EQ(UiState({c.names, c.frame}).holds(c.name), c.holds) << c.name << " " << c.frame;
}

// A game picture shows "game" and its frame, and "pack" only when it was drawn from a pack.
TEST(UiScript, AGamePictureDrawnFromAPackHoldsPack) {
  const UiState own = game_ui_state(1900, false), packed = game_ui_state(1900, true);
  EXPECT_TRUE(own.holds("game"));
  EXPECT_TRUE(own.holds("frame1900"));
  EXPECT_FALSE(own.holds("pack"));
  EXPECT_TRUE(packed.holds("pack"));
  EXPECT_TRUE(packed.holds("frame1900"));
  EXPECT_FALSE(packed.holds("frame1901"));
}

// The names a menu shows: none while it fades in, opens, closes or has just changed screen.
TEST(UiScript, TheMenusStateNamesOnlyAStillScreen) {
  using Screen = ui::Menu::Screen;
  struct Case {
    const char* what;
    void (*set)(ui::Menu&);
    std::vector<std::string> names;
  } cases[] = {
      {"still title", [](ui::Menu&) {}, {"title"}},
      {"fading in", [](ui::Menu& m) { m.motion.fade = 0.96f; }, {}},
      {"just opened", [](ui::Menu& m) { m.nav.screen_time = 0.5f; }, {}},
      {"opening", [](ui::Menu& m) { m.nav.open_timer = 0.2f; }, {}},
      {"closing", [](ui::Menu& m) { m.nav.close_timer = 0; }, {}},
      {"pause", [](ui::Menu& m) { m.nav.screen = Screen::Pause; }, {"pause"}},
      {"dialog", [](ui::Menu& m) { m.scud_dialog.dialog_open = true; }, {"dialog"}},
      {"typing a path", [](ui::Menu& m) { m.nav.screen = Screen::Roms, m.edit.editing = true; }, {"roms", "editing"}},
      {"a race that cannot be joined",
       [](ui::Menu& m) {
         m.nav.screen = Screen::LinkPlay, m.link.races = {{"pc", 1, 1, "", "another game"}};
       },
       {"link-play"}},
      {"a race heard",
       [](ui::Menu& m) {
         m.nav.screen = Screen::LinkPlay, m.link.races = {{"a", 1, 1, "", "full"}, {"b", 1, 1, "", ""}};
       },
       {"link-play", "race-heard"}},
      {"hosting alone",
       [](ui::Menu& m) { m.nav.screen = Screen::LinkedRace, m.link.lobby_role = 1, m.link.race_pcs = 1; },
       {"linked-race"}},
      {"hosting two",
       [](ui::Menu& m) { m.nav.screen = Screen::LinkedRace, m.link.lobby_role = 1, m.link.race_pcs = 2; },
       {"linked-race", "pc-joined"}},
      {"joined two",
       [](ui::Menu& m) { m.nav.screen = Screen::LinkedRace, m.link.lobby_role = 3, m.link.race_pcs = 2; },
       {"linked-race"}},
      {"the course screen", [](ui::Menu& m) { m.open_course_select(60), m.nav.screen_time = 0.6f; }, {"course-select"}},
      {"a course chosen",
       [](ui::Menu& m) { m.open_course_select(60), m.nav.screen_time = 0.6f, m.course.course_waiting = true; },
       {}},
  };
  for (const Case& c : cases) {
    ui::Menu m;
    m.motion.fade = 1;
    m.nav.screen_time = 0.6f;
    c.set(m);
    EXPECT_EQ(menu_ui_state(m).names, c.names) << c.what;
  }
}

// A state counts from its second picture running on: the first may still be settling.
TEST(UiScript, AStateHoldsFromItsSecondPassOn) {
  UiState last;
  const UiState main{{"main"}}, game{{"game"}, 10}, later{{"game"}, 40};
  EXPECT_EQ(steady_ui_state(main, last).names, std::vector<std::string>{});
  EXPECT_EQ(steady_ui_state(main, last).names, main.names);
  EXPECT_EQ(steady_ui_state(game, last).names, std::vector<std::string>{});
  const UiState shown = steady_ui_state(later, last);  // a new frame is the same state
  EXPECT_EQ(shown.names, game.names);
  EXPECT_EQ(shown.frame, 40u);
}

TEST(UiScript, TextSplitsAtCharacterBoundaries) {
  EXPECT_EQ(plat::sdl::split_text("", 31), std::vector<size_t>{});
  EXPECT_EQ(plat::sdl::split_text("abc", 31), std::vector<size_t>{3});
  // 30 ASCII bytes then a two-byte character: it goes whole into the second piece.
  std::string t = std::string(30, 'a') + "\xC3\xA9" + "b";
  EXPECT_EQ(plat::sdl::split_text(t, 31), (std::vector<size_t>{30, 3}));
  std::string euros;
  for (int i = 0; i < 11; ++i) euros += "\xE2\x82\xAC";  // 33 bytes of three-byte characters
  EXPECT_EQ(plat::sdl::split_text(euros, 31), (std::vector<size_t>{30, 3}));
}

}  // namespace
