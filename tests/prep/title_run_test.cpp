// Title runs on the synthetic set (which boots like a game but draws no font, title or logo of
// its own), and the logo version files.
#include "prep/title_run.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "prep/title_scene.h"
#include "support/temp_dir.h"
#include "synthetic_set/synthetic_set.h"

namespace {

// What a run returned together with what its callbacks saw on the way. The callback fields hold
// facts that cannot be read from the source afterwards, such as whether the title scene was
// already there when on_source came.
struct TitleRunResult {
  bool ok = false;
  std::string error;
  ui::LogoSource source;
  std::vector<uint64_t> progress;
  uint64_t total = 0;
  int calls = 0;
  uint64_t called_after = 0;  // frames reported before on_source
  bool title_at_call = false;
};

// Writes the synthetic set into a folder named after it and runs it there to the end. A failed
// write is an EXPECT because ASSERT cannot be used in a function that returns a value; the run
// then goes ahead and its own error tells the rest.
TitleRunResult run_set(const test_support::TempDir& dir, synth::Variant v) {
  std::string error;
  const std::string folder = dir / v.set;
  EXPECT_TRUE(synth::write_data_folder(folder, v, error)) << error;
  TitleRunResult r;
  r.ok = ui::run_to_title(
      folder, r.source, r.error,
      [&](ui::LogoSource& s) {
        ++r.calls;
        // The number of frames reported so far, so 2000 means that the callback came after frame
        // 2000 and before the report of frame 2001.
        r.called_after = r.progress.size();
        r.title_at_call = bool(s.title_scene);
      },
      [&](uint64_t i, uint64_t n) {
        r.progress.push_back(i);
        r.total = n;
      });
  return r;
}

// True only for exactly 1, 2, ... n. With n = 3, {1, 3} fails on its size and {1, 2, 2} at index
// 2, so a skipped frame and one reported twice are both found.
bool counts_up(const std::vector<uint64_t>& p, uint64_t n) {
  if (p.size() != n) return false;
  for (size_t i = 0; i < p.size(); ++i)
    if (p[i] != i + 1) return false;
  return true;
}

// The whole course of a run with a 3D logo: on_source once after 2,000 of the 4,400 frames, with
// the title scene already taken, and the logo scene when the run has ended. The title sheets and
// the logo sheet are stored separately, as they are taken at different frames.
TEST(TitleRun, Dayto2peTakesTheTitleFrameAndTheLogoScene) {
  test_support::TempDir dir;
  TitleRunResult r = run_set(dir, synth::step21());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.total, 4400u);
  EXPECT_TRUE(counts_up(r.progress, 4400));
  EXPECT_EQ(r.calls, 1);
  EXPECT_EQ(r.called_after, 2000u) << "the title frame is taken before the font's frame";
  EXPECT_TRUE(r.title_at_call);
  ASSERT_TRUE(r.source.title_scene);
  EXPECT_EQ(r.source.title_scene->viewports.size(), size_t(SYNTH_SCENE_VIEWPORTS));
  EXPECT_EQ(r.source.title_scene->opaque.size(), size_t(SYNTH_SCENE_OPAQUE));
  EXPECT_EQ(r.source.title_sheet0.size(), size_t(2048 * 1024));
  EXPECT_EQ(r.source.title_sheet1.size(), size_t(2048 * 1024));
  EXPECT_TRUE(r.source.font_pixels.empty()) << "the synthetic set draws no font";
  ASSERT_TRUE(r.source.logo_scene);
  EXPECT_EQ(r.source.logo_scene->instances.size(), size_t(SYNTH_SCENE_INSTANCES));
  EXPECT_EQ(r.source.logo_sheet0.size(), size_t(2048 * 1024));
  // This set's logo comes as a scene to be drawn, so there are no finished pixels.
  EXPECT_TRUE(r.source.logo_pixels.empty());
}

TEST(TitleRun, Daytona2HasNoTitleFrame) {
  test_support::TempDir dir;
  synth::Variant v = synth::step21();
  // Only the name differs from the dayto2pe run. The title scene goes away with it, while the
  // callback's frame and the logo scene stay.
  v.set = "daytona2";
  TitleRunResult r = run_set(dir, v);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.calls, 1);
  EXPECT_EQ(r.called_after, 2000u);
  EXPECT_FALSE(r.source.title_scene);
  EXPECT_TRUE(r.source.font_pixels.empty());
  ASSERT_TRUE(r.source.logo_scene);
  EXPECT_FALSE(r.source.logo_scene->viewports.empty());
}

// M3_TITLE_FRAME is read once per process, and each case runs in its own.
TEST(TitleRun, TitleFrameLaterThanTheRun) {
  test_support::TempDir dir;
  ::setenv("M3_TITLE_FRAME", "5000", 1);
  // Frame 5000 lies beyond the 4,400 of the run. The callback waits for the title frame as long as
  // there are frames, and still comes once at the end, without a title scene.
  TitleRunResult r = run_set(dir, synth::step21());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.calls, 1);
  EXPECT_EQ(r.called_after, 4400u) << "after the last frame";
  EXPECT_FALSE(r.source.title_scene);
}

TEST(TitleRun, TitleFrameZeroIsNone) {
  test_support::TempDir dir;
  ::setenv("M3_TITLE_FRAME", "not a number", 1);
  // A text without digits reads as 0, and 0 asks for no title frame. So the callback has nothing
  // to wait for and comes at 2000, unlike with a frame that is too late.
  TitleRunResult r = run_set(dir, synth::step21());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.called_after, 2000u);
  EXPECT_FALSE(r.source.title_scene);
}

// A negative frame would wrap to one never reached: refused once, the set's own frame taken.
TEST(TitleRun, NegativeTitleFrameIsRefused) {
  test_support::TempDir dir;
  ::setenv("M3_TITLE_FRAME", "-5", 1);
  // Spans both runs, so a warning repeated by the second one would be in the captured text too.
  testing::internal::CaptureStderr();
  TitleRunResult r = run_set(dir, synth::step21());
  TitleRunResult again = run_set(dir, synth::step21());
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.called_after, 2000u);
  EXPECT_TRUE(r.source.title_scene) << "the default title frame";
  EXPECT_TRUE(again.source.title_scene);
  const std::string line = "M3_TITLE_FRAME: \"-5\" is not a frame number; the set's own title frame is used\n";
  // The first and the last place of the line are the same when it occurs once, but also when it
  // does not occur at all. The check after this one rules out the second case.
  EXPECT_EQ(err.find(line), err.rfind(line)) << err;
  EXPECT_NE(err.find(line), std::string::npos) << err;
}

// The number is read from the start of the text: blanks and a plus are skipped and reading ends at
// the first other character, so "12abc" is 12. No digits at all is a usable 0. A minus is refused
// even behind blanks, and so is a number too large for 64 bits; both leave the frame at 0.
TEST(TitleRun, TitleFrameText) {
  struct Case {
    const char* text;
    bool usable;
    uint64_t frame;
  };
  const Case cases[] = {{"1990", true, 1990},
                        {"0", true, 0},
                        {"not a number", true, 0},
                        {"", true, 0},
                        {"-5", false, 0},
                        {" \n-1", false, 0},
                        {"99999999999999999999999", false, 0},
                        {"+7", true, 7},
                        {"12abc", true, 12}};
  for (const Case& c : cases) {
    const ui::TitleFrameText t = ui::parse_title_frame(c.text);
    EXPECT_EQ(t.usable, c.usable) << c.text;
    EXPECT_EQ(t.frame, c.frame) << c.text;
  }
}

TEST(TitleRun, TitleFrameOneTakesTheFirstReadyFrame) {
  test_support::TempDir dir;
  ::setenv("M3_TITLE_FRAME", "1", 1);
  ::setenv("M3_LOG_TITLE", "1", 1);
  testing::internal::CaptureStdout();
  TitleRunResult r = run_set(dir, synth::step21());
  // Pushes out what stdio still holds, so the title line is in the captured text.
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(r.ok) << r.error;
  // The title frame is taken early here, yet the callback stays at 2000, the font's frame. It
  // comes with the later of the two, which in the run with 5000 was the title's side.
  EXPECT_EQ(r.called_after, 2000u);
  ASSERT_TRUE(r.source.title_scene);
  // The reset after the settling frames starts the board's frame counter again.
  EXPECT_NE(out.find("title: frame 1 (board 1)\n"), std::string::npos) << out;
}

// The synthetic set draws neither the font nor the logo that Scud's run looks for. The missing
// font is only reported on stderr and the callback still comes; the missing logo makes the run
// fail at its end, so a caller can get on_source from a run that returns false.
TEST(TitleRun, ScudWithoutItsLogoFailsAfterTheCallback) {
  test_support::TempDir dir;
  testing::internal::CaptureStderr();
  TitleRunResult r = run_set(dir, synth::step15());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "the title screen was not seen");
  EXPECT_EQ(r.total, 4300u);
  EXPECT_EQ(r.calls, 1);
  EXPECT_NE(err.find("font: scudplus: not seen in the tile RAM\n"), std::string::npos) << err;
  EXPECT_FALSE(r.source.logo_scene);
}

TEST(TitleRun, RefusedBeforeTheFrameLoop) {
  test_support::TempDir dir;
  ui::LogoSource s;
  std::string error;
  int calls = 0;
  auto count = [&](ui::LogoSource&) { ++calls; };
  // Nothing was written to this folder, so the run ends before its first frame. The progress
  // callback is left null, and on_source must not be called.
  EXPECT_FALSE(ui::run_to_title(dir / "dayto2pe", s, error, count, nullptr));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(calls, 0);
  ui::TitlePlan plan;
  // A set without a plan is refused by its name. "scud" is not taken for "scudplus", and an empty
  // name is refused too.
  EXPECT_FALSE(ui::title_plan("scud", plan));
  EXPECT_FALSE(ui::title_plan("", plan));
  ASSERT_TRUE(ui::title_plan("scudplus", plan));
  EXPECT_EQ(plan.frames, 4300u);
  EXPECT_EQ(plan.title_frame, 1970u);
}

TEST(TitleRun, AStopBetweenFramesEndsTheRunWithoutItsSource) {
  test_support::TempDir dir;
  std::string error;
  const std::string folder = dir / "dayto2pe";
  ASSERT_TRUE(synth::write_data_folder(folder, synth::step21(), error)) << error;
  std::atomic<bool> stop{false};
  ui::LogoSource s;
  int calls = 0;
  uint64_t last = 0;
  EXPECT_FALSE(ui::run_to_title(
      folder, s, error, [&](ui::LogoSource&) { ++calls; },
      [&](uint64_t i, uint64_t) {
        last = i;
        // Set from inside the report of frame 10. The run looks at the flag before it goes on, so
        // 10 stays the last frame reported, and on_source, due at 2000, is not called.
        if (i == 10) stop = true;
      },
      &stop));
  EXPECT_EQ(error, "stopped");
  EXPECT_EQ(last, 10u);
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(s.logo_scene);
}

TEST(LogoVersion, CurrentWhenThePngIsThereAndTheVersionIsTheSets) {
  test_support::TempDir dir;
  const std::string f = dir.path;
  EXPECT_FALSE(ui::logo_is_current(f, "dayto2pe")) << "no logo.png";
  ASSERT_TRUE(test_support::write_text(dir / "logo.png", "x"));
  // Each row gives one logo.version and whether it suits either set. No file and "junk" both count
  // as 1, which suits dayto2pe; "2" suits scudplus; "3" suits neither, so a newer version is as
  // out of date as an older one.
  struct Case {
    const char* version;  // null: no file
    bool dayto2pe, scudplus;
  };
  const Case cases[] = {
      {nullptr, true, false}, {"1\n", true, false}, {"2\n", false, true}, {"junk", true, false}, {"3", false, false},
  };
  for (const Case& c : cases) {
    // Clears the file of the row before, so that a null row really has none. Removing a file that
    // is not there is no error.
    std::filesystem::remove(dir / "logo.version");
    if (c.version) {
      ASSERT_TRUE(test_support::write_text(dir / "logo.version", c.version));
    }
    EXPECT_EQ(ui::logo_is_current(f, "dayto2pe"), c.dayto2pe) << (c.version ? c.version : "none");
    EXPECT_EQ(ui::logo_is_current(f, "scudplus"), c.scudplus) << (c.version ? c.version : "none");
  }
  ui::write_logo_version(f, "scudplus");
  // Scud's version is 2 and the other set's is 1, each written with a line end. The second write
  // replaces the first and does not add to it.
  EXPECT_EQ(test_support::read_text(dir / "logo.version"), "2\n");
  ui::write_logo_version(f, "daytona2");
  EXPECT_EQ(test_support::read_text(dir / "logo.version"), "1\n");
  ui::write_logo_version(dir / "missing", "daytona2");  // says nothing
}

}  // namespace

namespace {

// An unknown name marks the test as failed, but the variant is still returned, so the test runs on
// with the default one.
synth::Variant persona(const char* name) {
  synth::Variant v;
  EXPECT_TRUE(synth::persona_variant(name, v)) << name;
  return v;
}

TEST(TitleRunPersona, FontOfBothSetsThatHaveOne) {
  for (const char* name : {"dayto2pe", "scudplus"}) {
    SCOPED_TRACE(name);
    test_support::TempDir dir;
    TitleRunResult r = run_set(dir, persona(name));
    // ok is not asked for here: the font is handed over in the callback, before the run's outcome
    // is known.
    EXPECT_EQ(r.calls, 1);
    EXPECT_TRUE(r.source.font_pixels == synth::persona_font());
  }
}

TEST(TitleRunPersona, OtherSetsAndBadSettings) {
  test_support::TempDir dir;
  // Daytona USA 2's persona under its own name has no font to take.
  TitleRunResult r = run_set(dir, persona("daytona2"));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.source.font_pixels.empty());
  // The dayto2pe persona's font lies where the Scud Race set does not look.
  synth::Variant v = synth::step15();
  // Keeps the Scud set but draws with the other persona, so a font is on the screen and still not
  // found: each set is searched in its own place.
  v.persona = SYNTH_PERSONA_DAYTO2PE;
  // Replaces the whole result, so the calls and the progress below belong to this run alone.
  r = run_set(dir, v);
  EXPECT_EQ(r.calls, 1);
  EXPECT_TRUE(r.source.font_pixels.empty());

  synth::Variant bad = persona("dayto2pe");
  bad.bad_crc = true;
  r = run_set(dir, bad);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, dir / "dayto2pe" + ": its settings were not written");
  EXPECT_EQ(r.calls, 0);
  // The bad set is refused while it is being set up, before the first frame, so there is neither a
  // progress report nor a callback.
  EXPECT_TRUE(r.progress.empty());
  synth::Variant none;
  EXPECT_FALSE(synth::persona_variant("scud", none));
}

}  // namespace

namespace {

TEST(TitleRunPersona, TitleFrameIsStoredWithoutItsPriorityThreeViewport) {
  test_support::TempDir dir;
  TitleRunResult r = run_set(dir, persona("dayto2pe"));
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_TRUE(r.source.title_scene);
  const m3::Scene& t = *r.source.title_scene;
  EXPECT_EQ(t.viewports.size(), size_t(SYNTH_TITLE_VIEWPORTS));
  EXPECT_EQ(t.instances.size(), size_t(SYNTH_TITLE_INSTANCES));
  EXPECT_EQ(t.opaque.size(), size_t(SYNTH_TITLE_OPAQUE));
  EXPECT_EQ(t.see_through.size(), size_t(SYNTH_TITLE_SEE_THROUGH));
  // The logo scene at the end holds the logo model alone.
  ASSERT_TRUE(r.source.logo_scene);
  EXPECT_EQ(r.source.logo_scene->viewports.size(), 1u);
  EXPECT_EQ(r.source.logo_scene->instances.size(), 1u);
  EXPECT_EQ(r.source.logo_scene->opaque.size(), size_t(SYNTH_LOGO3D_OPAQUE));
  EXPECT_TRUE(r.source.logo_scene->see_through.empty());
  // 6.4 x 2.8 units five ahead: about 320 x 140 of the 496 x 384 screen.
  float wide = 0, high = 0;
  // x and y are measured from the middle of the view, so the largest values are half the model's
  // size: 6.4 / 2 = 3.2 and 2.8 / 2 = 1.4. The depth is compared without its sign.
  for (const auto& p : r.source.logo_scene->opaque) {
    EXPECT_NEAR(std::fabs(p.z), 5.0f, 0.01f);
    wide = std::max(wide, std::fabs(p.x));
    high = std::max(high, std::fabs(p.y));
  }
  EXPECT_NEAR(wide, 3.2f, 0.01f);
  EXPECT_NEAR(high, 1.4f, 0.01f);

  std::string error;
  // The scene in memory still has its priority 3 viewport, as the counts above show. It is emptied
  // on the way through the file, so the difference shows only in what is read back.
  ASSERT_TRUE(ui::write_title_scene(dir / "title.scene", t, r.source.title_sheet0, r.source.title_sheet1, error))
      << error;
  m3::Scene back;
  std::vector<uint16_t> s0, s1;
  ASSERT_TRUE(ui::read_title_scene(dir / "title.scene", back, s0, s1));
  ASSERT_EQ(back.viewports.size(), 3u);
  // One instance fewer than in memory: the one of the emptied viewport. The viewport itself stays
  // in the list with its counts at 0, which is why there are still three.
  EXPECT_EQ(back.instances.size(), size_t(SYNTH_TITLE_INSTANCES - 1));
  for (const auto& v : back.viewports) {
    if (v.priority == 3) {
      EXPECT_EQ(v.opaque_count + v.see_count + v.light_count, 0u);
    }
  }
  EXPECT_TRUE(s0 == r.source.title_sheet0);
}

}  // namespace

namespace {

// Scud's logo comes from the 2D search, so the run ends with finished pixels and no logo scene,
// the reverse of dayto2pe.
TEST(TitleRunPersona, ScudLogoIsCutFromTheTileLayers) {
  test_support::TempDir dir;
  TitleRunResult r = run_set(dir, persona("scudplus"));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.total, 4300u);
  EXPECT_FALSE(r.source.logo_scene);
  // Three 64 x 72 shapes 80 apart, three times larger, with halo and margin.
  EXPECT_GE(r.source.logo_width, 3 * 224);
  // The shapes start 80 apart and the last is 64 wide, so they span 80 + 80 + 64 = 224 pixels, or
  // 672 when three times larger. Halo and margin on both sides may add up to 30.
  EXPECT_LE(r.source.logo_width, 3 * 224 + 30);
  EXPECT_GE(r.source.logo_height, 3 * 72);
  EXPECT_LE(r.source.logo_height, 3 * 72 + 30);
  ASSERT_EQ(r.source.logo_pixels.size(), size_t(r.source.logo_width) * r.source.logo_height);
  auto count = [&](uint32_t c) { return std::count(r.source.logo_pixels.begin(), r.source.logo_pixels.end(), c); };
  // One screen pixel becomes 3 x 3 in the logo, so 9 * 1000 asks for more than 1,000 screen pixels
  // of that colour. Red is in the low byte of the word: 0xFF2121E7 has E7 there.
  EXPECT_GT(count(0xFF2121E7u), 9 * 1000) << "red";
  EXPECT_GT(count(0xFFF74221u), 9 * 1000) << "blue";
  EXPECT_GT(count(0xFF21F721u), 9 * 100) << "the badge of layer 1";
  EXPECT_EQ(count(0xFF1084FFu), 0) << "no stripe";
}

}  // namespace
