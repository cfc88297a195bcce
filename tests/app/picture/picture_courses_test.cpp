// The picture thread's course select over the menu and the shared atomics, with packs the
// test answers for: the screen opened at the game's select, its deadline and screen state,
// the choice handed over once its scenery is ready or given up, the wait shown meanwhile,
// and game mode again once the game took the choice (or 10 s on).
#include "app/picture/picture_courses.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "scenery/scenery_packs.h"

namespace {

using Code = ui::Menu::Code;
using State = m3::SceneryPacks::State;

struct Rig {
  ui::Settings settings;
  ui::Menu menu{&settings};
  CourseSelectShared courses;
  std::atomic<int32_t> window_mode{1};
  CourseChoice choice;
  // The packs: states and progress by course, the loaded course, the courses asked for.
  std::array<int, 5> states{State::kPresent, State::kPresent, State::kPresent, State::kPresent, State::kPresent};
  std::array<float, 5> progress{};
  int loaded = -1;
  std::vector<int> wanted;
  CoursePacksView packs;

  Rig() {
    packs.loaded = [this](int c) { return c == loaded; };
    packs.state = [this](int c) { return states[size_t(c)]; };
    packs.progress = [this](int c) { return progress[size_t(c)]; };
    packs.want = [this](int c) { wanted.push_back(c); };
  }

  // The game at its select, the screen opened by the loop.
  void open() {
    courses.select_state = 1;
    ASSERT_TRUE(open_course_select_if_asked(1, courses, window_mode, menu, choice));
  }
  // The menu's own input until it reports the choice (Select, then its closing transition),
  // acted on as the loop does; the stdout of it.
  // steps: cards to the right (negative: to the left) from the middle-left card, course 0.
  std::string choose(int32_t steps) {
    ui::Menu::Input in;
    for (int32_t i = 0; i < steps; ++i) in.actions.push_back(int32_t(ui::Menu::Action::Right));
    for (int32_t i = 0; i > steps; --i) in.actions.push_back(int32_t(ui::Menu::Action::Left));
    in.actions.push_back(int32_t(ui::Menu::Action::Select));
    testing::internal::CaptureStdout();
    Code c = menu.handle_input(0.02f, in);
    for (int i = 0; i < 50 && c != Code::CourseChosen; ++i) c = menu.handle_input(0.02f, {});
    if (c == Code::CourseChosen) course_chosen(menu, packs, choice);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c, Code::CourseChosen);
    return out;
  }
  std::string step(double now, bool* back = nullptr) {
    testing::internal::CaptureStdout();
    const bool b = course_select_step(menu, courses, packs, choice, now);
    if (back) *back = b;
    return testing::internal::GetCapturedStdout();
  }
};

TEST(PictureCourses, OpensOnlyInGameModeWhenTheGameWaits) {
  struct Case {
    int mode, select_state;
    bool opens;
  };
  for (const Case& c : {Case{1, 1, true}, Case{0, 1, false}, Case{2, 1, false}, Case{3, 1, false}, Case{1, 0, false},
                        Case{1, 2, false}}) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " state " << c.select_state);
    Rig r;
    r.window_mode = c.mode;
    r.courses.select_state = c.select_state;
    r.choice.course = 3;
    EXPECT_EQ(open_course_select_if_asked(c.mode, r.courses, r.window_mode, r.menu, r.choice), c.opens);
    EXPECT_EQ(r.window_mode.load(), c.opens ? 3 : c.mode);
    EXPECT_EQ(r.menu.nav.screen == ui::Menu::Screen::CourseSelect, c.opens);
    EXPECT_EQ(r.choice.course, c.opens ? -1 : 3);
    if (c.opens) {
      EXPECT_GE(r.menu.course.course_time_limit, 999999.0f);
    }
  }
}

TEST(PictureCourses, DeadlineFollowsTheGamesCountdownUntilAChoice) {
  Rig r;
  r.open();
  r.menu.nav.screen_time = 2;
  r.courses.select_frames_left = 575;
  r.step(0);
  EXPECT_NEAR(r.menu.course.course_time_limit, 2 + 575 / 57.524158, 1e-3);
  r.courses.select_frames_left = -1;  // not counting: no deadline
  r.step(0);
  EXPECT_GE(r.menu.course.course_time_limit, 999999.0f);
  // The countdown at its end: the menu confirms its card by itself at the next input.
  r.courses.select_frames_left = 0;
  r.step(0);
  EXPECT_EQ(r.choose(0).rfind("our course select: Scud Race's 0\n", 0), 0u);
  r.courses.select_frames_left = 300;  // a chosen course keeps its deadline
  const float kept = r.menu.course.course_time_limit;
  r.step(0);
  EXPECT_EQ(r.menu.course.course_time_limit, kept);
}

TEST(PictureCourses, SelectDisplayUnpacksFlagsAndSignedBytes) {
  struct Case {
    uint32_t word;
    bool flags[3];
    int32_t values[3];
  };
  const Case cases[] = {
      {0x00000000, {false, false, false}, {0, 0, 0}},
      {0x00000007, {true, true, true}, {0, 0, 0}},
      {0x00000005, {true, false, true}, {0, 0, 0}},
      {0x807F0102, {false, true, false}, {1, 127, -128}},
      {0xFF80FF00, {false, false, false}, {-1, -128, -1}},
      {0x000000F8, {false, false, false}, {0, 0, 0}},  // bits 3-7 are nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word);
    ui::Menu m;
    unpack_select_display(c.word, m);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(m.course.course_flags[i], c.flags[i]) << i;
      EXPECT_EQ(m.course.course_values[i], c.values[i]) << i;
    }
  }
  Rig r;  // and each pass of the course select takes the word
  r.open();
  r.courses.select_display = 0x807F0102;
  r.step(0);
  EXPECT_EQ(r.menu.course.course_values[2], -128);
  EXPECT_FALSE(r.menu.course.course_flags[0]);
}

TEST(PictureCourses, ChoiceWaitsForItsPackThenGoesToTheGame) {
  Rig r;
  r.open();
  r.states[3] = State::kMaking;  // another course is being made first
  r.progress[3] = 0.25f;
  EXPECT_EQ(r.choose(1), "our course select: Scud Race's 2\n");  // the third card
  EXPECT_EQ(r.wanted, std::vector<int>{2});
  EXPECT_TRUE(r.menu.course.course_waiting);

  EXPECT_EQ(r.step(1), "");
  EXPECT_EQ(r.courses.select_state.load(), 1);
  EXPECT_TRUE(r.menu.course.course_other_first);
  EXPECT_FLOAT_EQ(r.menu.course.course_progress, 0.25f);

  r.states[3] = State::kPresent;  // now the chosen course itself
  r.states[2] = State::kMaking;
  r.progress[2] = 0.5f;
  r.step(2);
  EXPECT_FALSE(r.menu.course.course_other_first);
  EXPECT_FLOAT_EQ(r.menu.course.course_progress, 0.5f);

  r.states[2] = State::kPresent;  // made, not loaded yet: the shown progress stays
  r.step(3);
  EXPECT_FLOAT_EQ(r.menu.course.course_progress, 0.5f);
  EXPECT_EQ(r.courses.select_state.load(), 1);

  r.loaded = 2;
  r.menu.course.mirror_chosen = true;
  EXPECT_EQ(r.step(4), "our course select: course 2's scenery ready\n");
  EXPECT_EQ(r.courses.select_state.load(), 2);
  EXPECT_EQ(r.courses.chosen_course.load(), 2);
  EXPECT_TRUE(r.courses.chosen_mirror.load());
  EXPECT_TRUE(r.courses.auto_start_running.load());
  EXPECT_EQ(r.menu.course.course_progress, -1);
  EXPECT_EQ(r.choice.course, -1);
  EXPECT_EQ(r.choice.time, 4);

  // Game mode once the game took the choice and its automatic start is over.
  bool back = true;
  r.step(5, &back);
  EXPECT_FALSE(back);
  r.courses.select_state = 0;
  r.step(6, &back);
  EXPECT_FALSE(back);
  r.courses.auto_start_running = false;
  r.step(7, &back);
  EXPECT_TRUE(back);
  EXPECT_FALSE(r.menu.course.course_waiting);
}

TEST(PictureCourses, WaitWithNothingBeingMadeShowsNoLessThanZero) {
  Rig r;
  r.open();
  r.choose(0);
  r.step(1);
  EXPECT_EQ(r.menu.course.course_progress, 0);  // from -1
  EXPECT_FALSE(r.menu.course.course_other_first);
  r.menu.course.course_progress = 0.75f;
  r.step(2);
  EXPECT_FLOAT_EQ(r.menu.course.course_progress, 0.75f);
}

TEST(PictureCourses, ReadyAtOnceOrGivenUpAnswersWithoutTheReadyLine) {
  for (const bool given_up : {false, true}) {
    SCOPED_TRACE(given_up ? "state 4" : "loaded");
    Rig r;
    r.open();
    if (given_up) r.states[4] = State::kFailed;
    else r.loaded = 4;
    EXPECT_EQ(r.choose(-1), "our course select: Scud Race's 4\n");
    EXPECT_EQ(r.step(1), "");
    EXPECT_EQ(r.courses.select_state.load(), 2);
    EXPECT_EQ(r.courses.chosen_course.load(), 4);
  }
}

TEST(PictureCourses, GameModeTenSecondsAfterAChoiceTheGameNeverTook) {
  Rig r;
  r.open();
  r.loaded = 0;
  r.choose(0);
  r.step(20);
  ASSERT_EQ(r.courses.select_state.load(), 2);
  bool back = true;
  r.step(30, &back);
  EXPECT_FALSE(back);
  r.step(30.01, &back);
  EXPECT_TRUE(back);
}

TEST(PictureCourses, WithoutPacksAChoiceIsAnsweredAtOnce) {
  Rig r;
  r.packs = CoursePacksView{};
  r.open();
  r.choose(1);
  r.step(1);
  EXPECT_EQ(r.courses.select_state.load(), 2);
  EXPECT_EQ(r.courses.chosen_course.load(), 2);
}

}  // namespace

namespace {

// Each select-picture pixel names its own column and row.
std::vector<uint32_t> named_picture() {
  std::vector<uint32_t> p(496 * 384);
  for (uint32_t y = 0; y < 384; ++y)
    for (uint32_t x = 0; x < 496; ++x) p[y * 496 + x] = y << 12 | x;
  return p;
}

TEST(PictureCourses, CourseCardFillsOnlyTransparentPixelsScaledAboutTheMiddleRow) {
  struct Case {
    int width, x, y;
    uint32_t column, row;  // of the select picture, worked out by hand
  };
  const Case cases[] = {
      {496, 0, 0, 0, 0},         {496, 495, 383, 495, 383}, {496, 100, 200, 100, 200},
      {662, 0, 0, 0, 49},        {662, 661, 383, 495, 335}, {662, 1, 192, 0, 192},
      {662, 331, 191, 248, 192}, {662, 2, 193, 1, 192},  // truncated toward zero, not down
  };
  const std::vector<uint32_t> picture = named_picture();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " at " << c.x << ", " << c.y);
    std::vector<uint32_t> back(size_t(c.width) * 384, 0x00FFFFFF);  // transparent, whatever its colour
    back[5] = 0x80123456;                                           // a layer pixel with alpha
    draw_course_card(picture, back.data(), c.width);
    EXPECT_EQ(back[size_t(c.y) * size_t(c.width) + size_t(c.x)], 0xFF000000u | c.row << 12 | c.column);
    EXPECT_EQ(back[5], 0x80123456u);
  }
  std::vector<uint32_t> back(496 * 384, 0), wrong(496 * 383, 1);  // a picture of another size: nothing
  draw_course_card(wrong, back.data(), 496);
  EXPECT_EQ(back[0], 0u);
}

TEST(PictureCourses, CourseCardIsTheSelectedCardsCourseWhenItsPictureIsThere) {
  std::array<std::vector<uint32_t>, 5> pictures;
  pictures[4] = named_picture();
  ui::Menu m;
  m.course.course_index = 0;  // the left card: course 4
  EXPECT_EQ(course_card(m, pictures), 4);
  m.course.course_index = 1;  // course 0, no picture
  EXPECT_EQ(course_card(m, pictures), -1);
  m.course.course_index = 5;
  EXPECT_EQ(course_card(m, pictures), -1);
}

}  // namespace
