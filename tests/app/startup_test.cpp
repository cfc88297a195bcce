// The start-up's combined mode: on only when the setting asks for it, Scud Race Plus is made
// and no course is forced.
#include "app/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "plat/env.h"
#include "support/temp_dir.h"

namespace {

using test_support::TempDir;

void make_scudplus(const TempDir& dir) {
  std::filesystem::create_directories(dir / "scudplus");
  ASSERT_TRUE(test_support::write_text(dir / "scudplus/romset.json", "{}"));
}

TEST(AppStartUp, TheCombinedModeNeedsTheSettingAndScudRacePlusMade) {
  const struct { bool setting, made, on; } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
  for (const auto& c : cases) {
    TempDir dir;
    if (c.made) make_scudplus(dir);
    Program p;
    p.data_root = dir.path;
    p.settings.settings.scud_courses = c.setting;
    p.settings.settings.scud_start = true;
    set_up_combined_mode(p);
    EXPECT_EQ(p.courses.scud_courses_on.load(), c.on) << c.setting << c.made;
    EXPECT_EQ(p.courses.forced_course, -1);
    EXPECT_TRUE(p.courses.scud_start.load());
  }
}

// A forced course is the game thread's own start: the program's course select stays off.
TEST(AppStartUp, AForcedCourseLeavesTheCombinedModeOff) {
  plat::env_put("M3_SCUD_COURSE", "3");
  plat::env_put("M3_MIRROR", "1");
  TempDir dir;
  make_scudplus(dir);
  Program p;
  p.data_root = dir.path;
  p.settings.settings.scud_courses = true;
  set_up_combined_mode(p);
  EXPECT_FALSE(p.courses.scud_courses_on.load());
  EXPECT_EQ(p.courses.forced_course, 3);
  EXPECT_TRUE(p.courses.forced_mirror);
}

}  // namespace
