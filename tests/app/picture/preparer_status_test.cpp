// The menus' view of the background jobs: the status line, the game choice handing the preparer
// its priority and jobs, and the once-a-second Scud courses question.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/picture/rom_import.h"
#include "scenery/scenery_packs.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ui::Preparer;

// The romset.json is what makes a set count as made; its content can be an empty object here.
void make_set(const std::string& root, const std::string& set) {
  fs::create_directories(root + "/" + set);
  test_support::write_text(root + "/" + set + "/romset.json", "{}");
}

// Title runs held until the stop, so every job stays where add left it.
Preparer::Bodies held_bodies() {
  Preparer::Bodies b;
  // Runs until stop is set and then reports failure, so a title run that has started can't finish
  // while the test checks its rows.
  b.run_to_title = [](const std::string&, ui::LogoSource&, std::string& error,
                      const std::function<void(ui::LogoSource&)>&, const std::function<void(uint64_t, uint64_t)>&,
                      const std::atomic<bool>* stop) {
    while (!stop->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    error = "stopped";
    return false;
  };
  // The other two bodies make nothing and fail at once.
  b.make_dome = [](const std::string&, const std::string&, std::string&, const std::function<void(float)>&,
                   const std::atomic<bool>*) { return false; };
  b.make_pictures = [](const std::string&, std::string&, const std::atomic<bool>*) { return false; };
  return b;
}

TEST(AppPreparerStatus, TheLineCountsTheFinishedRows) {
  using Row = Preparer::Row;
  EXPECT_EQ(preparer_status_text({}), "");
  EXPECT_EQ(preparer_status_text({Row{"a", "Done", true}, Row{"b", "Failed", true}}), "");
  // The flag decides, not the text: Done and Failed both carry true, 37% and Waiting don't, hence
  // 2 of 4. With no unfinished row, as in the checks above, the line is empty.
  EXPECT_EQ(preparer_status_text(
                {Row{"a", "Done", true}, Row{"b", "Failed", true}, Row{"c", "37%", false}, Row{"d", "Waiting", false}}),
            "Preparing in the background: 2 of 4 made");
}

// The choice goes to the preparer first, then the status line copies the preparer's rows into the
// menu. Both sets get a logo job, and the held title run keeps the count at 0 of 2.
TEST(AppPreparerStatus, TheChoiceGivesThePreparerItsPriorityAndJobs) {
  test_support::TempDir d;
  const std::string root = d / "data";
  make_set(root, "dayto2pe");
  make_set(root, "scudplus");
  Preparer preparer(root, nullptr, held_bodies());
  ui::Menu menu;
  RomImportState s(&menu, root);
  s.preparer = &preparer;
  ui::Settings st;
  st.game = "scudplus";
  choose_game(root, st, -1, &preparer);
  {
    // The preparer's own threads share this field, so it is read under the mutex. The block
    // releases it before the next call that is given the preparer, as a std::mutex can't be locked
    // twice by one thread.
    std::lock_guard<std::mutex> lock(preparer.mutex);
    EXPECT_EQ(preparer.priority_set, "scudplus");
  }
  menu.game = "scudplus";
  preparer_status_line(s, 0);
  ASSERT_EQ(menu.preparing.prepare_rows.size(), 2u);
  // Priority doesn't reorder the rows: Daytona's comes first although scudplus was chosen.
  EXPECT_EQ(menu.preparing.prepare_rows[0].title, "Daytona USA 2: its logo, from the title screen");
  EXPECT_EQ(menu.preparing.prepare_rows[0].state, 0);
  EXPECT_FALSE(menu.preparing.all_made);
  EXPECT_EQ(menu.status_line, "Preparing in the background: 0 of 2 made");
  EXPECT_EQ(menu.preparing.first_run_sets, (std::vector<std::string>{"dayto2pe", "scudplus"}));
  EXPECT_EQ(menu.preparing.first_run_progress, 0.0f);
  EXPECT_TRUE(menu.scud_dialog.ask_scud) << "Scud Race Plus made and its course pictures missing";
  // Worked out from the same maker count, so the check holds no fixed number of minutes that would
  // vary with the machine.
  EXPECT_EQ(menu.scud_dialog.scud_minutes, ui::scud_scenery_minutes(m3::SceneryPacks::maker_count()));
  choose_game(root, st, -1, &preparer);
  preparer_status_line(s, 0.1);
  EXPECT_EQ(menu.preparing.prepare_rows.size(), 2u) << "asked again, no job is made twice";
}

// The look at 10 finds no set. At 10.5 only half a second has passed and the old answer stands; 11
// is a full second on, so the new set is seen. 2 lies before the last look, which also forces a
// fresh one.
TEST(AppPreparerStatus, TheScudQuestionIsRefreshedOnceASecond) {
  test_support::TempDir d;
  const std::string root = d / "data";
  fs::create_directories(root);
  Preparer preparer(root, nullptr, held_bodies());
  ui::Menu menu;
  RomImportState s(&menu, root);
  s.preparer = &preparer;
  preparer_status_line(s, 10);
  EXPECT_FALSE(menu.scud_dialog.ask_scud) << "Scud Race Plus is not made";
  // No rows at all counts as all made, with the progress full rather than 0 of 0.
  EXPECT_TRUE(menu.preparing.all_made);
  EXPECT_EQ(menu.preparing.prepare_progress, 1.0f);
  make_set(root, "scudplus");
  preparer_status_line(s, 10.5);
  EXPECT_FALSE(menu.scud_dialog.ask_scud) << "the files are looked at once a second";
  preparer_status_line(s, 11);
  EXPECT_TRUE(menu.scud_dialog.ask_scud);
  // Only the file goes and the folder stays, so the answer must follow romset.json.
  fs::remove(root + "/scudplus/romset.json");
  preparer_status_line(s, 2);  // a clock that starts again (another screen's) refreshes
  EXPECT_FALSE(menu.scud_dialog.ask_scud);
}

// The variable lifts the need for pending jobs but not the need for Scud Race Plus, so the first
// look still says no.
TEST(AppPreparerStatus, AskVariableAsksEvenWithNothingPending) {
  ::setenv("M3_UI_ASK", "1", 1);  // read once, before the first status line of this process
  test_support::TempDir d;
  const std::string root = d / "data";
  make_set(root, "dayto2pe");
  ui::Menu menu;
  RomImportState s(&menu, root);  // no preparer: nothing pending
  preparer_status_line(s, 0);
  EXPECT_FALSE(menu.scud_dialog.ask_scud) << "not without Scud Race Plus";
  make_set(root, "scudplus");
  // A whole second after the look at 0, or the set just made would go unnoticed.
  preparer_status_line(s, 1);
  EXPECT_TRUE(menu.scud_dialog.ask_scud);
}

}  // namespace
