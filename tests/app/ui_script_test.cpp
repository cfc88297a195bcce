// The UI script and UI picture times as parsed, and the text split for SDL's text events.
#include <gtest/gtest.h>

#include "app/ui_script.h"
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
  // A key without an end time is released 0.08 s after it goes down, so 1.0 gives 1.08, while
  // 2-2.5 names both times. Text makes a single step with key 0 and no release. An unknown or
  // empty key name adds an error line, an item without a colon is dropped silently, and the items
  // after them are still parsed.
  struct Case {
    const char* value;
    std::vector<Expected> steps;
    const char* errors;
  } cases[] = {
      {"1.0:Return", {{1.0, ret, false, "", false}, {1.08, ret, true, "", false}}, ""},
      {"2-2.5:Up", {{2.0, up, false, "", false}, {2.5, up, true, "", false}}, ""},
      {"3:=abc", {{3.0, 0, false, "abc", false}}, ""},
      {"4:PadStart", {{4.0, 0, false, "", true}, {4.08, 0, true, "", true}}, ""},
      {"1:NoSuchKey,nocolon,2:Up", {{2.0, up, false, "", false}, {2.08, up, true, "", false}},
       "M3_UI_SCRIPT: no key NoSuchKey\n"},
      {"", {}, ""},
      {"5:", {}, "M3_UI_SCRIPT: no key \n"},
  };
  for (const Case& c : cases) {
    std::string errors;
    std::vector<UiScriptStep> got = parse_ui_script(c.value, errors);
    EXPECT_EQ(errors, c.errors) << c.value;
    // The sizes must agree before the loop, which indexes both lists with the same i.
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
  EXPECT_EQ(parse_ui_shots("2.5,10,12.25"), (std::vector<double>{2.5, 10, 12.25}));
  EXPECT_EQ(parse_ui_shots("1 2,3"), (std::vector<double>{1}));  // ends at a number without ','
  EXPECT_EQ(parse_ui_shots("x"), std::vector<double>{});
  std::vector<double> times = {1, 3};
  // A time that has come due is overwritten with -1, so it fires once: 1 is reported at 1.2 but
  // not again at 2, when 3 is still ahead.
  EXPECT_FALSE(ui_shots_due(times, 0.5));
  EXPECT_TRUE(ui_shots_due(times, 1.2));
  EXPECT_EQ(times, (std::vector<double>{-1, 3}));
  EXPECT_FALSE(ui_shots_due(times, 2));
  EXPECT_EQ(ui_shot_name(12.5), "ui_012.5.png");
  EXPECT_EQ(ui_shot_name(2.54), "ui_002.5.png");
}

TEST(UiScript, TextSplitsAtCharacterBoundaries) {
  // The result lists the length of each piece in bytes, not its offset, and empty text has no
  // pieces.
  EXPECT_EQ(plat::sdl::split_text("", 31), std::vector<size_t>{});
  EXPECT_EQ(plat::sdl::split_text("abc", 31), std::vector<size_t>{3});
  // 30 ASCII bytes then a two-byte character: it goes whole into the second piece.
  std::string t = std::string(30, 'a') + "\xC3\xA9" + "b";
  EXPECT_EQ(plat::sdl::split_text(t, 31), (std::vector<size_t>{30, 3}));
  std::string euros;
  for (int i = 0; i < 11; ++i) euros += "\xE2\x82\xAC";  // 33 bytes of three-byte characters
  // Ten characters fill 30 bytes; an eleventh would end at 33, past the limit of 31, so it moves
  // whole into the next piece.
  EXPECT_EQ(plat::sdl::split_text(euros, 31), (std::vector<size_t>{30, 3}));
}

}  // namespace
