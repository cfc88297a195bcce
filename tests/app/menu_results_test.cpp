// The menus' display and sound settings result: the combined mode's part (the mode on, the
// rolling start, the Scud course work) and the settings saved; the sets an import run in the
// menus made; the Scud courses dialog accepted and the menu's game switched.
#include "app/menu_results.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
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

void make_scudplus(const TempDir& dir) {
  std::filesystem::create_directories(dir / "scudplus");
  ASSERT_TRUE(test_support::write_text(dir / "scudplus/romset.json", "{}"));
}

// Background jobs that make nothing and run until the preparer stops them.
ui::Preparer::Bodies endless_bodies() {
  const auto until_stopped = [](const std::atomic<bool>* stop) {
    while (stop && !stop->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  ui::Preparer::Bodies bodies;
  bodies.run_to_title = [until_stopped](const std::string&, ui::LogoSource&, std::string& error,
                                        const std::function<void(ui::LogoSource&)>&,
                                        const std::function<void(uint64_t, uint64_t)>&, const std::atomic<bool>* stop) {
    until_stopped(stop);
    error = "stopped";
    return false;
  };
  bodies.make_pictures = [until_stopped](const std::string&, std::string& error, const std::atomic<bool>* stop) {
    until_stopped(stop);
    error = "stopped";
    return false;
  };
  return bodies;
}

const std::string kPicturesJob = "Scud Race: the course pictures";

// Scud Race Plus was imported with the combined mode off (the game chosen, no course work);
// then the combined entry is chosen while Daytona runs, which comes as this result.
TEST(AppMenuResults, ChoosingTheCombinedModeLaterStartsItsCourseWork) {
  TempDir dir;
  make_scudplus(dir);
  ui::Preparer preparer(dir.path, nullptr, endless_bodies());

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
  ASSERT_FALSE(has_row(preparer, kPicturesJob));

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
  EXPECT_TRUE(has_row(preparer, kPicturesJob)) << "the course work did not start";
  EXPECT_EQ(volumes, 1);
  EXPECT_TRUE(d.renderer.settings().widescreen);
  EXPECT_FALSE(run.aspect_override) << "a changed widescreen clears the override";

  ui::Settings saved;
  ASSERT_TRUE(ui::read_settings(saved, run.path));
  EXPECT_TRUE(saved.scud_courses);
  EXPECT_TRUE(saved.scud_start);
  EXPECT_TRUE(saved.widescreen);
}

// Scud Race Plus made by an import in the menus, after a start without it: the combined mode
// follows the setting now, and its course work starts with it.
TEST(AppMenuResults, GamesMadeInTheMenusTurnTheCombinedModeOnWithScudRacePlusNew) {
  // Scud Race Plus just made is offered at once, whatever the setting; the game switch is asked
  // only when the menu's game is not the one running.
  for (const bool setting : {true, false}) {
    for (const std::string running : {"scudplus", "dayto2pe"}) {
      SCOPED_TRACE(std::string(setting ? "setting on, " : "setting off, ") + running + " running");
      TempDir dir;
      ui::Preparer preparer(dir.path, nullptr, endless_bodies());
      ui::Settings s;
      s.scud_courses = setting;
      ui::Menu menu;
      menu.settings = &s;
      menu.open_roms(false);
      RomImportState roms(&menu, dir.path);
      roms.preparer = &preparer;
      FrontPictures f;
      f.data_root = dir.path;
      f.scud_steps.choose_game = [&] { choose_game(dir.path, s, -1, &preparer); };
      CourseSelectShared courses;  // off: the start had no Scud Race Plus
      make_scudplus(dir);
      int saved = 0, switched = 0;
      MadeSteps steps;
      steps.current_game = running;
      steps.save = [&] { ++saved; };
      steps.switch_game = [&] { ++switched; };
      games_made_in_menus(menu, roms, s, &f, &courses, 0, steps);
      EXPECT_TRUE(courses.scud_courses_on.load());
      ASSERT_EQ(menu.games.size(), 1u);
      EXPECT_EQ(menu.games[0].id, "scudplus");
      EXPECT_EQ(saved, 1);
      EXPECT_EQ(switched, menu.game == running ? 0 : 1) << menu.game;
      EXPECT_TRUE(f.scud_made_done);
      EXPECT_TRUE(f.scud_work_asked);
      EXPECT_EQ(has_row(preparer, kPicturesJob), setting) << "the game choice asks for the course pictures by the setting";
      EXPECT_EQ(menu.screen, ui::Menu::Screen::Preparing) << "its logo is still to come";
    }
  }
}

// The Scud courses dialog accepted: the settings saved, the combined mode worked out again
// (on only with the setting) before any game switch, which is asked only when the menu's game
// is not the one running, the Scud course work by the setting, and the preparing screen while
// its jobs run.
TEST(AppMenuResults, TheScudCoursesDialogsResultFollowsTheSetting) {
  for (const bool setting : {true, false}) {
    for (const std::string running : {"dayto2pe", "scudplus"}) {
      SCOPED_TRACE(std::string(setting ? "setting on, " : "setting off, ") + running + " running");
      TempDir dir;
      make_scudplus(dir);
      ui::Preparer preparer(dir.path, nullptr, endless_bodies());
      ui::Settings s;
      s.scud_courses = setting;
      ui::Menu menu;
      menu.settings = &s;
      menu.game = "dayto2pe";
      RomImportState roms(&menu, dir.path);
      roms.preparer = &preparer;
      preparer.add({"dayto2pe"}, false);  // a job still running: not all is made
      FrontPictures f;
      f.data_root = dir.path;
      f.scud_steps.choose_game = [&] { choose_game(dir.path, s, -1, &preparer); };
      CourseSelectShared courses;
      courses.scud_courses_on.store(!setting);  // what the mode was before the dialog
      int saved = 0, switched = 0;
      bool on_at_switch = !setting;
      MadeSteps steps;
      steps.current_game = running;
      steps.save = [&] { ++saved; };
      steps.switch_game = [&] { ++switched, on_at_switch = courses.scud_courses_on.load(); };
      scud_courses_chosen(menu, s, dir.path, &roms, &f, &courses, 0, steps);
      EXPECT_EQ(saved, 1);
      EXPECT_EQ(courses.scud_courses_on.load(), setting);
      EXPECT_EQ(switched, running == "dayto2pe" ? 0 : 1);
      if (switched) { EXPECT_EQ(on_at_switch, setting) << "the new game must start with the mode as it is now"; }
      EXPECT_EQ(f.scud_made_done, setting);
      EXPECT_EQ(has_row(preparer, kPicturesJob), setting);
      EXPECT_EQ(menu.screen, ui::Menu::Screen::Preparing);
    }
  }
}

// The menu's game switched: the settings saved, the combined mode worked out again (on with the
// setting once Scud Race Plus is ready), the Scud course work when it is on, and the game
// switch asked after the mode is set.
TEST(AppMenuResults, AGameSwitchedInTheMenusWorksTheCombinedModeOutAgain) {
  for (const bool setting : {true, false}) {
    for (const bool ready : {true, false}) {
      SCOPED_TRACE(std::string(setting ? "setting on, " : "setting off, ") + (ready ? "ready" : "not made"));
      TempDir dir;
      if (ready) make_scudplus(dir);
      ui::Settings s;
      s.scud_courses = setting;
      FrontPictures f;
      f.data_root = dir.path;
      int chosen = 0;
      f.scud_steps.choose_game = [&] { ++chosen; };
      const bool on = setting && ready;
      CourseSelectShared courses;
      courses.scud_courses_on.store(!on);
      int saved = 0, switched = 0;
      bool on_at_switch = !on;
      MadeSteps steps;
      steps.current_game = "dayto2pe";
      steps.save = [&] { ++saved; };
      steps.switch_game = [&] { ++switched, on_at_switch = courses.scud_courses_on.load(); };
      game_switched_in_menus(s, dir.path, &f, &courses, steps);
      EXPECT_EQ(saved, 1);
      EXPECT_EQ(courses.scud_courses_on.load(), on);
      EXPECT_EQ(switched, 1);
      EXPECT_EQ(on_at_switch, on);
      EXPECT_EQ(f.scud_made_done, on);
      EXPECT_EQ(chosen, on ? 1 : 0);
    }
  }
}

}  // namespace
