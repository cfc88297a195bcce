// The menus' display and sound settings result: the combined mode's part (the mode on, the
// rolling start, the Scud course work) and the settings saved.
#include "app/settings_result.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "prep/preparer.h"
#include "support/temp_dir.h"
#include "ui/settings.h"

namespace {

using test_support::TempDir;

bool has_row(ui::Preparer& preparer, const std::string& title) {
  for (const ui::Preparer::Row& r : preparer.jobs())
    if (r.title == title) return true;
  return false;
}

// Scud Race Plus was imported with the combined mode off (the game chosen, no course work);
// then the combined entry is chosen while Daytona runs, which comes as this result.
TEST(AppSettingsResult, ChoosingTheCombinedModeLaterStartsItsCourseWork) {
  TempDir dir;
  std::filesystem::create_directories(dir / "scudplus");
  ASSERT_TRUE(test_support::write_text(dir / "scudplus/romset.json", "{}"));
  ui::Preparer::Bodies bodies;
  bodies.run_to_title = [](const std::string&, ui::LogoSource&, std::string& error,
                           const std::function<void(ui::LogoSource&)>&, const std::function<void(uint64_t, uint64_t)>&,
                           const std::atomic<bool>*) {
    error = "no title here";
    return false;
  };
  bodies.make_pictures = [](const std::string&, std::string& error, const std::atomic<bool>*) {
    error = "no pictures here";
    return false;
  };
  ui::Preparer preparer(dir.path, nullptr, bodies);

  RunSettings run;
  run.path = dir / "settings.ini";
  ui::Settings& s = run.settings;
  s.scud_courses = false;
  s.widescreen = run.file_settings.widescreen = false;
  run.aspect_override = true;  // widescreen from the command line, for this run only
  FrontPictures f;
  f.data_root = dir.path;
  f.scud_steps.choose_game = [&] { choose_game(dir.path, s, -1, &preparer); };
  ASSERT_TRUE(on_scud_made(f, -1, false, f.scud_steps)) << "the import's games made";
  const std::string pictures_job = "Scud Race: the course pictures";
  ASSERT_FALSE(has_row(preparer, pictures_job));

  Display d;
  d.video.settings = &s;
  d.pixel_w = 640;
  d.pixel_h = 480;
  CourseSelectShared courses;
  int volumes = 0;
  s.scud_courses = true;
  s.scud_start = true;
  s.widescreen = true;
  display_and_sound_changed(d, run, nullptr, [&](const ui::Settings&) { ++volumes; }, &f, &courses);
  EXPECT_TRUE(courses.scud_courses_on.load());
  EXPECT_TRUE(courses.scud_start.load());
  EXPECT_TRUE(has_row(preparer, pictures_job)) << "the course work did not start";
  EXPECT_EQ(volumes, 1);
  EXPECT_TRUE(d.renderer.settings().widescreen);
  EXPECT_FALSE(run.aspect_override) << "a changed widescreen clears the override";

  ui::Settings saved;
  ASSERT_TRUE(ui::read_settings(saved, run.path));
  EXPECT_TRUE(saved.scud_courses);
  EXPECT_TRUE(saved.scud_start);
  EXPECT_TRUE(saved.widescreen);
}

}  // namespace
