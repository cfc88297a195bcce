// The preparer: which jobs the files ask for, its rows and progress, and with doubles in place of
// the headless runs the order the jobs start in, a priority moved to a waiting job, and a stop.
#include "prep/preparer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "scenery/core/dome_pack.h"
#include "support/dome_pack_fixture.h"
#include "support/temp_dir.h"

namespace {

using ui::Preparer;
namespace fs = std::filesystem;

// Makes the parent folders first, so a test can name a file in a set's folder before that folder
// exists. ASSERT_TRUE returns from this helper alone: a failed write marks the test as failed, but
// the caller runs on. Without a text the file is empty, which is enough for markers such as
// font.failed.
void touch(const std::string& path, const std::string& text = "") {
  fs::create_directories(fs::path(path).parent_path());
  ASSERT_TRUE(test_support::write_bytes(path, text.data(), text.size())) << path;
}

// Polls cond for up to a minute (the job threads may be slow under load): whether it held.
template <typename F>
bool eventually(F cond) {
  // 6,000 rounds of 10 ms are the minute. A condition that holds early ends the wait at once, so
  // the long limit costs time only in a failing test.
  for (int i = 0; i < 6000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One more look after the last sleep, so a condition that came true during it still counts.
  return cond();
}

// A gate the test opens for a double waiting at it (or the stop opens).
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  // Opens the gate for good: nothing sets open back to false, so a runner that arrives after the
  // release passes without waiting.
  void release() {
    std::lock_guard<std::mutex> lock(m);
    open = true;
    cv.notify_all();
  }
  // False when stop ended the wait.
  bool pass(const std::atomic<bool>* stop) {
    std::unique_lock<std::mutex> lock(m);
    while (!open) {
      // Looked at only while the gate is closed. A runner at an open gate passes even when the
      // stop is already set.
      if (stop && stop->load()) return false;
      // Waits in slices of 5 ms because setting the stop flag does not notify cv. With a plain
      // wait, a runner at a gate that is not released would sleep through the stop.
      cv.wait_for(lock, std::chrono::milliseconds(5));
    }
    return true;
  }
};

// Title-run doubles by set: how far each got, and gates before and after its title assets.
struct TitleDoubles {
  std::mutex m;
  std::map<std::string, int> started;
  std::map<std::string, Gate> before_title, before_end;
  std::map<std::string, bool> fail;

  // The runner captures this, so a TitleDoubles has to outlive the Preparer that uses it. The
  // tests declare d before p, which destroys p first.
  Preparer::Bodies bodies() {
    Preparer::Bodies b;
    b.run_to_title = [this](const std::string& folder, ui::LogoSource& source, std::string& error,
                            const std::function<void(ui::LogoSource&)>& on_source,
                            const std::function<void(uint64_t, uint64_t)>& on_progress,
                            const std::atomic<bool>* stop) {
      // The last part of the folder is the set's name and the key of all the maps: data/dayto2pe
      // gives dayto2pe.
      const std::string set = fs::path(folder).filename().string();
      Gate *title, *end;
      bool failing;
      {
        // Held only for the look-up, not while waiting at a gate, so the runs of several sets can
        // be held side by side. The two pointers stay valid after the unlock because a std::map
        // does not move its elements when others are inserted.
        std::lock_guard<std::mutex> lock(m);
        // Counted before the failure and before both gates, so a count of 1 means that the run has
        // begun, not that it got anywhere.
        ++started[set];
        title = &before_title[set];
        end = &before_end[set];
        failing = fail[set];
      }
      // 440 of 4,400 frames is a tenth, which a held job shows as "10%".
      on_progress(440, 4400);
      if (failing) {
        error = set + ": its settings were not written";
        return false;
      }
      if (!title->pass(stop)) {
        error = "stopped";
        return false;
      }
      // Only the font is filled in and title_scene stays empty. This is why the logo job test
      // expects font.png next to title.failed.
      source.font_pixels.assign(128 * 96, 0xFFFFFFFFu);
      on_source(source);
      // Holds the run between its title assets and its logo, so a test can look at the state where
      // the first are handed over and the second does not exist yet.
      if (!end->pass(stop)) {
        error = "stopped";
        return false;
      }
      source.logo_pixels.assign(4, 0xFF0000FFu);
      return true;
    };
    // The dome and picture makers fail at once by default, so their jobs end by themselves. Tests
    // that care about them put their own body in place.
    b.make_dome = [](const std::string&, const std::string&, std::string& error, const std::function<void(float)>&,
                     const std::atomic<bool>*) {
      error = "no dome here";
      return false;
    };
    b.make_pictures = [](const std::string&, std::string& error, const std::atomic<bool>*) {
      error = "no pictures here";
      return false;
    };
    return b;
  }
  int count(const std::string& set) {
    std::lock_guard<std::mutex> lock(m);
    return started[set];
  }
};

struct PreparerJobs : ::testing::Test {
  test_support::TempDir dir;
  // Built from dir, so it has to stay declared after it: members are initialised in the order of
  // their declaration.
  std::string root = dir / "data";
  void SetUp() override {
    fs::create_directories(root);
    ASSERT_EQ(::chdir(dir.path.c_str()), 0);  // the packs' paths are relative to the working folder
  }
  bool needs(Preparer& p, const std::string& set) {
    // needs_logo is called with the preparer's mutex held, as the test does for priority_set once
    // jobs are running.
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.needs_logo(set);
  }
};

// The progress shows in state 1 alone: 0.5 in state 0 is still "Waiting" and 0.1 in state 2 is
// "Done". A negative progress gives "Making" instead of a number, and percentages are rounded, so
// 0.374 is 37% and 0.995 is already 100%. A state outside the known ones, here 9, reads as
// "Failed".
TEST(PreparerText, StatusTextsAndMinutes) {
  struct Case {
    int32_t state;
    float progress;
    const char* text;
  };
  for (const Case& c : {Case{0, 0.5f, "Waiting"}, Case{1, -0.5f, "Making"}, Case{1, 0.374f, "37%"},
                        Case{1, 0.995f, "100%"}, Case{1, 0.0f, "0%"}, Case{2, 0.1f, "Done"}, Case{3, 1, "Failed"},
                        Case{9, 1, "Failed"}})
    EXPECT_EQ(ui::job_status_text(c.state, c.progress), c.text) << c.state << " " << c.progress;
  EXPECT_EQ(ui::scud_scenery_minutes(1), 7);
  EXPECT_EQ(ui::scud_scenery_minutes(2), 4);
  EXPECT_EQ(ui::scud_scenery_minutes(3), 3);
  EXPECT_EQ(ui::scud_scenery_minutes(4), 3);
}

// One story told in steps: each expectation rests on the files the steps before it left, so the
// order of the lines matters. No job is added, so nothing but the test changes the files.
TEST_F(PreparerJobs, TheFilesDecideWhichSetNeedsALogoJob) {
  TitleDoubles d;
  Preparer p(root, nullptr, d.bodies());
  const std::string pe = root + "/dayto2pe", scud = root + "/scudplus", d2 = root + "/daytona2";
  EXPECT_TRUE(needs(p, "dayto2pe")) << "nothing there";
  EXPECT_FALSE(needs(p, "other"));
  touch(pe + "/logo.png", "png");
  touch(pe + "/logo.version", "1\n");
  EXPECT_TRUE(needs(p, "dayto2pe")) << "no font and no marker";
  touch(pe + "/font.failed");
  touch(pe + "/title.failed");
  EXPECT_FALSE(needs(p, "dayto2pe")) << "both markers";
  // With no logo.version the logo counts as version 1, which is the one dayto2pe wants, so the set
  // still needs nothing.
  fs::remove(pe + "/logo.version");
  EXPECT_FALSE(needs(p, "dayto2pe")) << "a missing version counts as 1";
  fs::remove(pe + "/title.failed");
  touch(pe + "/title.scene", "not a title scene of this version");
  EXPECT_TRUE(needs(p, "dayto2pe")) << "a title scene refused by its header and no marker";
  fs::remove(pe + "/font.failed");
  // From here the font is there as a picture while the title has only its marker. Either form
  // settles its asset, and the two assets are judged separately.
  touch(pe + "/font.png", "png");
  touch(pe + "/title.failed");
  EXPECT_FALSE(needs(p, "dayto2pe")) << "font.png stands for the font";
  fs::remove(pe + "/logo.png");
  EXPECT_TRUE(needs(p, "dayto2pe")) << "no logo";

  touch(scud + "/logo.png", "png");
  touch(scud + "/logo.version", "1\n");
  touch(scud + "/font.failed");
  touch(scud + "/title.failed");
  EXPECT_TRUE(needs(p, "scudplus")) << "Scud's logo is of version 2";
  touch(scud + "/logo.version", "2\n");
  EXPECT_FALSE(needs(p, "scudplus"));

  EXPECT_TRUE(needs(p, "daytona2")) << "no logo";
  // No logo.version is written here either: the logo alone settles this set.
  touch(d2 + "/logo.png", "png");
  EXPECT_FALSE(needs(p, "daytona2")) << "no font or title scene of its own";
}

TEST_F(PreparerJobs, NothingMadeMakesNoJob) {
  TitleDoubles d;
  Preparer p(root, nullptr, d.bodies());
  p.add({}, false);
  // An empty list counts as finished, so progress is 1 and not 0.
  EXPECT_EQ(p.progress(), 1.0f);
  EXPECT_TRUE(p.jobs().empty());
  EXPECT_TRUE(p.pending_logo_sets().empty());
  EXPECT_EQ(p.logo_state("dayto2pe"), 0.0f);
  EXPECT_EQ(p.next_message(), "");
  EXPECT_FALSE(p.next_logo());
}

TEST_F(PreparerJobs, EachJobIsMadeOnceAndAFailedOneNotAgain) {
  TitleDoubles d;
  // Set before add, because the runner reads fail as soon as its job starts.
  d.fail["dayto2pe"] = true;
  d.fail["scudplus"] = true;
  Preparer p(root, nullptr, d.bodies());
  // Needed for the dome job to be made at all. The default make_dome fails, so this loader has
  // nothing to load.
  p.load_dome = [](std::string&) { return true; };
  p.add({"dayto2pe", "scudplus", "daytona2"}, false);
  // The second add comes while the first one's jobs may be waiting, running or already failed;
  // none of these may give a second row. The add further down repeats this once all three have
  // surely failed.
  p.add({"dayto2pe", "scudplus", "daytona2"}, false);
  std::vector<Preparer::Row> rows = p.jobs();
  ASSERT_EQ(rows.size(), 3u) << "two logos and the dome; daytona2 never gets a logo job";
  EXPECT_EQ(rows[0].title, "Daytona USA 2: its logo, from the title screen");
  EXPECT_EQ(rows[1].title, "Scud Race Plus: its logo, from the title screen");
  EXPECT_EQ(rows[2].title, "Battle on the Edge's dome (Beginner's other scenery)");
  ASSERT_TRUE(eventually([&] {
    for (const Preparer::Row& r : p.jobs())
      if (!r.finished) return false;
    return true;
  }));
  for (const Preparer::Row& r : p.jobs()) EXPECT_EQ(r.status, "Failed") << r.title;
  // Failed jobs count as complete in the progress, otherwise it would stay below 1 for good.
  EXPECT_EQ(p.progress(), 1.0f);
  p.add({"dayto2pe", "scudplus", "daytona2"}, false);
  EXPECT_EQ(p.jobs().size(), 3u);
  EXPECT_EQ(d.count("dayto2pe"), 1);
  EXPECT_EQ(d.count("scudplus"), 1);
}

TEST_F(PreparerJobs, TheDomeJobOnlyWithItsLoaderAndNoCurrentFile) {
  TitleDoubles d;
  {
    Preparer p(root, nullptr, d.bodies());
    p.add({"daytona2"}, false);
    EXPECT_TRUE(p.jobs().empty()) << "no load_dome";
  }
  {
    m3::DomePack pack;
    dome_test::full_pack(pack);
    fs::create_directories("cache/daytona2");
    ASSERT_TRUE(dome_test::write_file("cache/daytona2/dome.bin", dome_test::dome_bytes(pack)));
    // Checks the test's own footing: if the written pack were not current, the empty job list
    // below would not be explained by it.
    ASSERT_TRUE(m3::DomePack::file_is_current("cache/daytona2/dome.bin"));
    Preparer p(root, nullptr, d.bodies());
    p.load_dome = [](std::string&) { return true; };
    p.add({"daytona2"}, false);
    EXPECT_TRUE(p.jobs().empty()) << "a current dome.bin";
    // Clears the way for the second half, which needs a set without a current dome file.
    fs::remove("cache/daytona2/dome.bin");
  }
  // Made and loaded: the maker's folder and path, then the loader and its done step.
  Preparer::Bodies b = d.bodies();
  // Plain strings written on the job's thread. The test reads them only after it has seen the
  // status "Done".
  std::string folder, path;
  b.make_dome = [&](const std::string& f, const std::string& p, std::string&, const std::function<void(float)>& progress,
                    const std::atomic<bool>*) {
    folder = f;
    path = p;
    progress(0.5f);
    return true;
  };
  Preparer p(root, nullptr, b);
  std::atomic<int> loaded{0}, done{0};
  // Counts the call and reports success in one expression, as the count after the increment is
  // above 0.
  p.load_dome = [&](std::string&) { return ++loaded > 0; };
  p.on_dome_loaded = [&] { ++done; };
  p.add({"daytona2"}, false);
  ASSERT_EQ(p.jobs().size(), 1u);
  ASSERT_TRUE(eventually([&] { return p.jobs()[0].status == "Done"; })) << p.jobs()[0].status;
  EXPECT_EQ(folder, root + "/daytona2");
  EXPECT_EQ(path, "cache/daytona2/dome.bin");
  EXPECT_EQ(loaded.load(), 1);
  EXPECT_EQ(done.load(), 1);
  EXPECT_EQ(p.progress(), 1.0f);
}

TEST_F(PreparerJobs, ALogoJobsTitleAssetsThenItsLogo) {
  TitleDoubles d;
  Preparer p(root, nullptr, d.bodies());
  // The folder has to be there for font.png and title.failed to be written into it.
  fs::create_directories(root + "/dayto2pe");
  p.priority_set = "dayto2pe";
  p.add({"dayto2pe"}, false);
  ASSERT_TRUE(eventually([&] { return d.count("dayto2pe") == 1 && p.jobs()[0].status == "10%"; }));
  EXPECT_FLOAT_EQ(p.progress(), 0.3f) << "a running job counts at least 0.3";
  // The same tenth of the run gives three numbers: 10% in the row, 0.3 in the overall progress and
  // 0.22 in the set's logo state.
  EXPECT_FLOAT_EQ(p.logo_state("dayto2pe"), 0.22f);
  EXPECT_EQ(p.pending_logo_sets(), std::vector<std::string>{"dayto2pe"});

  // The runner now hands its source to on_source and then stops at the second gate, so everything
  // checked until that gate opens comes from the title assets alone.
  d.before_title["dayto2pe"].release();
  ASSERT_TRUE(eventually([&] { return p.logo_state("dayto2pe") == 1.0f; }));
  EXPECT_TRUE(p.pending_logo_sets().empty()) << "its message is queued";
  EXPECT_TRUE(fs::exists(root + "/dayto2pe/font.png"));
  EXPECT_TRUE(fs::exists(root + "/dayto2pe/title.failed")) << "the double drew no title frame";
  EXPECT_EQ(p.next_message(), "dayto2pe");
  EXPECT_EQ(p.next_message(), "");
  EXPECT_FALSE(p.next_logo()) << "not queued before the run ends";

  d.before_end["dayto2pe"].release();
  std::shared_ptr<Preparer::Logo> logo;
  // The polled condition also stores the logo it found, because the checks below need that very
  // object.
  ASSERT_TRUE(eventually([&] { return bool(logo = p.next_logo()); }));
  EXPECT_EQ(logo->set, "dayto2pe");
  EXPECT_TRUE(logo->ready);
  EXPECT_EQ(logo->source.logo_pixels.size(), 4u);
  EXPECT_FALSE(logo->source.title_scene);
  EXPECT_EQ(p.jobs()[0].status, "10%") << "running until the picture thread has made logo.png";
  p.finish_logo("dayto2pe", true);
  EXPECT_EQ(p.jobs()[0].status, "Done");
  EXPECT_TRUE(p.jobs()[0].finished);
}

TEST_F(PreparerJobs, ThePriorityNeverWaitsAndTheOthersWaitForItsTitle) {
  TitleDoubles d;
  Preparer::Bodies b = d.bodies();
  std::atomic<int> pictures{0};
  b.make_pictures = [&](const std::string&, std::string& error, const std::atomic<bool>*) {
    ++pictures;
    error = "none";
    return false;
  };
  Preparer p(root, nullptr, b);
  p.priority_set = "scudplus";
  // dayto2pe comes first in the list but scudplus has the priority, so a start in list order would
  // show up here. The true adds the job for the pictures.
  p.add({"dayto2pe", "scudplus"}, true);
  ASSERT_TRUE(eventually([&] { return d.count("scudplus") == 1; }));
  // Time for a wrong start to show itself. The check can miss a late one but cannot fail a correct
  // run, since the priority is held at its gate.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(d.count("dayto2pe"), 0) << "went before the priority's title";
  EXPECT_EQ(pictures.load(), 0);
  // Only the title gate opens. The priority's run is still held before its end, so the others
  // start after its title assets and not after its whole run.
  d.before_title["scudplus"].release();
  EXPECT_TRUE(eventually([&] { return d.count("dayto2pe") == 1 && pictures.load() == 1; }));
}

TEST_F(PreparerJobs, AFailedPriorityLetsTheOthersGo) {
  TitleDoubles d;
  // A failing run returns before on_source, so the priority's title assets do not come. Its
  // failure itself has to let scudplus start.
  d.fail["dayto2pe"] = true;
  Preparer p(root, nullptr, d.bodies());
  p.priority_set = "dayto2pe";
  p.add({"dayto2pe", "scudplus"}, false);
  EXPECT_TRUE(eventually([&] { return d.count("scudplus") == 1; }));
}

TEST_F(PreparerJobs, APriorityMovedToAWaitingJobStartsIt) {
  TitleDoubles d;
  Preparer::Bodies b = d.bodies();
  std::atomic<int> domes{0};
  b.make_dome = [&](const std::string&, const std::string&, std::string& error, const std::function<void(float)>&,
                    const std::atomic<bool>*) {
    ++domes;
    error = "none";
    return false;
  };
  Preparer p(root, nullptr, b);
  p.load_dome = [](std::string&) { return true; };
  p.priority_set = "dayto2pe";
  p.add({"dayto2pe", "scudplus", "daytona2"}, false);
  ASSERT_TRUE(eventually([&] { return d.count("dayto2pe") == 1; }));
  // The player picks Scud Race while Daytona's run is held before its title.
  {
    // Taken because jobs are running by now and read the priority on their threads. The first
    // assignment above came before any job existed.
    std::lock_guard<std::mutex> lock(p.mutex);
    p.priority_set = "scudplus";
  }
  // The sets are the same as before, so no row is added. Daytona's gate stays closed to the end of
  // the test: scudplus has to start on the strength of the new priority alone.
  p.add({"dayto2pe", "scudplus", "daytona2"}, false);
  ASSERT_TRUE(eventually([&] { return d.count("scudplus") == 1; })) << "the moved priority waited for itself";
  EXPECT_EQ(domes.load(), 0) << "the dome waits for the new priority's title";
  d.before_title["scudplus"].release();
  EXPECT_TRUE(eventually([&] { return domes.load() == 1; }));
}

TEST_F(PreparerJobs, AStopEndsTheJobsAndWritesNoFileOrMarker) {
  // A runner that runs on after the stop and still hands its source over: nothing is written.
  Preparer::Bodies b;
  // Shared by both logo runs, so it counts their frames together.
  std::atomic<int> frames{0};
  b.run_to_title = [&](const std::string&, ui::LogoSource& source, std::string& error,
                       const std::function<void(ui::LogoSource&)>& on_source,
                       const std::function<void(uint64_t, uint64_t)>& on_progress, const std::atomic<bool>* stop) {
    while (!stop->load()) {
      on_progress(uint64_t(++frames), 4400);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    on_source(source);
    error = "stopped";
    return false;
  };
  std::atomic<bool> pictures_stopped{false};
  b.make_pictures = [&](const std::string&, std::string& error, const std::atomic<bool>* stop) {
    while (!stop->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pictures_stopped = true;
    error = "stopped";
    return false;
  };
  std::atomic<bool> loaded{false};
  b.make_dome = [&](const std::string&, const std::string&, std::string& error, const std::function<void(float)>&,
                    const std::atomic<bool>* stop) {
    while (!stop->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    error = "stopped";
    return true;  // even a maker that says it finished: nothing is loaded after a stop
  };
  Preparer p(root, nullptr, b);
  // The assignment yields true, so the loader would report success, and the flag shows whether it
  // was called at all.
  p.load_dome = [&](std::string&) { return loaded = true; };
  // No priority: every job runs at once, and each is inside its run when the stop comes.
  for (const char* set : {"dayto2pe", "scudplus"}) fs::create_directories(root + "/" + set);
  p.add({"dayto2pe", "scudplus", "daytona2"}, true);
  // Rows 2 and 3 are the dome and the pictures, after the two logos. Both must have left
  // "Waiting", or the stop would find them not started and their makers would go untested.
  ASSERT_TRUE(eventually([&] { return frames.load() > 10 && p.jobs()[2].status != "Waiting" && p.jobs()[3].status != "Waiting"; }));
  p.stop_and_wait();
  EXPECT_TRUE(pictures_stopped.load());
  EXPECT_FALSE(loaded.load());
  EXPECT_FALSE(p.pictures_made.load());
  // The set folders were made before the jobs started, so a file absent here was held back and did
  // not fail for want of a folder.
  for (const char* set : {"dayto2pe", "scudplus"})
    for (const char* file : {"font.png", "font.failed", "title.scene", "title.failed", "logo.png"})
      EXPECT_FALSE(fs::exists(root + "/" + set + "/" + file)) << set << "/" << file;
  EXPECT_EQ(p.next_message(), "");
  EXPECT_FALSE(p.next_logo());
  for (const Preparer::Row& r : p.jobs()) EXPECT_TRUE(r.finished) << r.title;
  p.add({"scudplus"}, false);  // nothing starts after the stop
  EXPECT_EQ(p.jobs().size(), 4u);
}

}  // namespace
