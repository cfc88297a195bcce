// A set's title assets from its folder, Scud Race's course pictures into the overlay, the store
// and the crops, what starts once Scud Race Plus is made, and the title still's frame.
#include "app/picture/front_pictures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/program.h"
#include "app/startup.h"
#include "app/picture/title_picture.h"
#include "board/model3.h"
#include "plat/env.h"
#include "prep/preparer.h"
#include "prep/course_pictures.h"
#include "prep/title_scene.h"
#include "support/temp_dir.h"
#include "ui/png.h"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// The pixels depend only on size and seed, so a test writes a file and later calls this again with
// the same arguments for the expected pixels. The multiplier is odd, which keeps neighbouring
// pixels different, so a shifted or swapped row shows up. The top byte is alpha: the final OR
// keeps it between 0x80 and 0xFF, so no pixel is fully transparent. Pixel 0 with seed 1 is
// 0x80000001.
std::vector<uint32_t> pattern(int w, int h, uint32_t seed) {
  std::vector<uint32_t> px(size_t(w) * size_t(h));
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint32_t(i * 2654435761u + seed) | 0x80000000u;
  return px;
}

// With alpha false the file holds RGB only and the pattern's alpha is lost, so a reader gets 0xFF
// there. A failed ASSERT in this void helper leaves only the helper; the calling test goes on
// unless it wraps the call in ASSERT_NO_FATAL_FAILURE.
void write_picture(const std::string& path, int w, int h, uint32_t seed, bool alpha = true) {
  fs::create_directories(fs::path(path).parent_path());
  ASSERT_TRUE(ui::write_png(path, pattern(w, h, seed), w, h, alpha)) << path;
}

// A title scene of n opaque vertices (the count tells one file from another).
void write_scene(const std::string& path, size_t n) {
  m3::Scene s;
  s.opaque.resize(n);
  // Both sheets get the same filler texels. The tests look at their size or whether they are
  // empty, not at their content.
  std::vector<uint16_t> sheet(ui::kSheetTexels, 7);
  std::string error;
  fs::create_directories(fs::path(path).parent_path());
  ASSERT_TRUE(ui::write_title_scene(path, s, sheet, sheet, error)) << error;
}

// A scratch data root with its own picture state and overlay, as one running program would have.
// dir is declared first, so its path exists when the constructor hands it to f, and it outlives f
// and overlay. set() builds a path one folder down: set("dayto2pe", "logo.png") is
// dayto2pe/logo.png under the root.
struct Root {
  TempDir dir;
  FrontPictures f;
  ui::Overlay overlay;
  Root() { f.data_root = dir.path; }
  std::string set(const std::string& name, const std::string& file) const { return dir / (name + "/" + file); }
};

TEST(AppFrontPictures, LoadsTheLogoTheFontOfExactSizeAndTheTitleScene) {
  Root r;
  write_picture(r.set("dayto2pe", "logo.png"), 40, 20, 1);
  // One row short of the 128 x 96 that the loader accepts, so the size check must turn it down
  // while the logo and the scene beside it still load.
  write_picture(r.set("dayto2pe", "font.png"), 128, 95, 2);
  write_scene(r.set("dayto2pe", "title.scene"), 6);
  load_title_assets(r.f, r.overlay, "dayto2pe");
  EXPECT_TRUE(r.f.logo_present);
  EXPECT_EQ(r.f.logo_path, r.set("dayto2pe", "logo.png"));
  EXPECT_EQ(r.overlay.logo_input, pattern(40, 20, 1));
  EXPECT_EQ(r.overlay.logo_input_width, 40);
  EXPECT_TRUE(r.overlay.arcade_font_image.empty()) << "a 128 x 95 font is no font";
  ASSERT_TRUE(r.f.title_scene);
  EXPECT_EQ(r.f.title_scene->opaque.size(), 6u);
  EXPECT_EQ(r.f.title_sheet0.size(), ui::kSheetTexels);
  EXPECT_EQ(r.f.title_set, "dayto2pe");

  // Another set without files: every item empty, and the overlay told so.
  r.overlay.title_input = {1, 2, 3};
  // The overlay's title picture is filled by hand just above, so its emptiness below shows that
  // this load cleared it. Leftovers from the set before would otherwise be drawn for a game they
  // don't belong to.
  load_title_assets(r.f, r.overlay, "scudplus");
  EXPECT_FALSE(r.f.logo_present);
  EXPECT_TRUE(r.overlay.logo_input.empty());
  EXPECT_FALSE(r.f.title_scene);
  EXPECT_TRUE(r.f.title_sheet0.empty() && r.f.title_sheet1.empty());
  EXPECT_TRUE(r.overlay.title_input.empty());
  EXPECT_EQ(r.overlay.title_input_width, 0);

  // The set is the one already loaded, so this also shows that the font is looked for again on a
  // repeated load, unlike a held scene.
  write_picture(r.set("scudplus", "font.png"), 128, 96, 3);
  load_title_assets(r.f, r.overlay, "scudplus");
  // The overlay's font image has 112 rows for the file's 96, so it is 128 * 112 = 14336 pixels and
  // not a plain copy of the file.
  EXPECT_EQ(r.overlay.arcade_font_image.size(), size_t(128) * 112);
}

// Follows one scene file through three states, told apart by vertex count: 3 when first read, 9
// once rewritten on disk, and the moment when the rewrite is noticed. A repeated load of the same
// set keeps the scene in memory; loading another set in between drops it.
TEST(AppFrontPictures, TheHeldSceneStaysForItsSetAndIsReadAgainAfterAnother) {
  Root r;
  write_scene(r.set("dayto2pe", "title.scene"), 3);
  load_title_assets(r.f, r.overlay, "dayto2pe");
  ASSERT_TRUE(r.f.title_scene);
  // A size set by hand stands for a title picture already rendered. It must survive as long as the
  // scene it was made from and go back to 0 with a new scene, or the old picture would be shown
  // for the new scene.
  r.f.picture_width = 800;
  r.f.picture_height = 600;
  // The address is compared as well as the count, because a scene read again could be equal in
  // content and still be a new object.
  const m3::Scene* held = r.f.title_scene.get();

  write_scene(r.set("dayto2pe", "title.scene"), 9);
  load_title_assets(r.f, r.overlay, "dayto2pe");
  EXPECT_EQ(r.f.title_scene.get(), held) << "the same set keeps its scene unread";
  EXPECT_EQ(r.f.title_scene->opaque.size(), 3u);
  EXPECT_EQ(r.f.picture_width, 800) << "and its title picture";

  // daytona2 has no files here, so this load lets go of the dayto2pe scene. The next load then has
  // nothing to keep and reads the file with 9 vertices.
  load_title_assets(r.f, r.overlay, "daytona2");
  load_title_assets(r.f, r.overlay, "dayto2pe");
  ASSERT_TRUE(r.f.title_scene);
  EXPECT_EQ(r.f.title_scene->opaque.size(), 9u);
  EXPECT_EQ(r.f.picture_width, 0) << "a new scene makes a new picture";
}

// A failed read must leave no scene and no sheets, and must not count as holding the set.
// Otherwise the rule that the same set keeps its scene would block the second load, and a repaired
// file would be ignored until another game was chosen.
TEST(AppFrontPictures, ADamagedSceneIsNotHeldAndIsTriedAgain) {
  Root r;
  fs::create_directories(r.dir / "dayto2pe");
  ASSERT_TRUE(test_support::write_text(r.set("dayto2pe", "title.scene"), "OTS1 and nothing after"));
  load_title_assets(r.f, r.overlay, "dayto2pe");
  EXPECT_FALSE(r.f.title_scene);
  EXPECT_TRUE(r.f.title_sheet0.empty());
  write_scene(r.set("dayto2pe", "title.scene"), 3);
  load_title_assets(r.f, r.overlay, "dayto2pe");
  EXPECT_TRUE(r.f.title_scene);
}

TEST(AppFrontPictures, ReloadTakesTheCurrentSetAndSaysTheAssetsAreReady) {
  std::string error;
  // The built-in fonts come first because the reload below builds the overlay's atlas.
  ASSERT_TRUE(ui::load_builtin_fonts(error)) << error;
  TempDir dir;
  write_picture(dir / "scudplus/logo.png", 30, 10, 4);
  FrontPictures f;
  f.data_root = dir.path;
  Display d;
  d.pixel_w = 1280;
  d.pixel_h = 720;
  // reload_ui_assets takes no set name; it uses the one stored here, so this has to come before
  // it.
  f.set_current("scudplus");
  reload_ui_assets(f, d);
  EXPECT_TRUE(f.assets_ready.load());
  EXPECT_TRUE(f.logo_present);
  EXPECT_TRUE(d.overlay.logo.present) << "the atlas was built with the logo";
  EXPECT_FALSE(update_title_picture(f, d)) << "no title scene, no title picture";
}

// Course N: picture and card as listed (0 x 0 for no file).
struct CourseFiles {
  int picture_w, picture_h, card_w, card_h;
};
// The second row misses each exact size by one pixel, 495 for 496 and 183 for 184. The later rows
// leave out one file each, or give a card of the wrong width, so that picture and card are judged
// apart from each other.
constexpr CourseFiles kFiles[5] = {
    {496, 384, 88, 184},                    // both usable
    {495, 384, 88, 183},                    // the overlay takes both; neither reaches the store or the crops
    {0, 0, 88, 184},                        // no picture
    {496, 384, 90, 184}, {496, 384, 0, 0},  // no card
};

TEST(AppScudPictures, TheOverlayGetsEveryFileTheStoreAndCropsOnlyExactSizes) {
  TempDir dir;
  const std::string folder = dir / "scudplus";
  for (int n = 0; n < 5; ++n) {
    if (kFiles[n].picture_w)
      write_picture(ui::course_picture_path(folder, n), kFiles[n].picture_w, kFiles[n].picture_h, 10 + n, false);
    // Cards are written with their alpha, pictures without. The seeds 10 + n and 20 + n keep the
    // ten files different, so a picture under the wrong course number would not match.
    if (kFiles[n].card_w) write_picture(ui::course_card_path(folder, n), kFiles[n].card_w, kFiles[n].card_h, 20 + n);
  }
  FrontPictures f;
  f.data_root = dir.path;
  f.course_pictures[4] = {1, 2, 3};  // replaced as a whole
  CourseSelectShared shared;
  // A stale crop for a course that has no card. The load has to empty it, not just fill in the
  // crops it can make.
  shared.course_crops[4] = {9, 9};
  Display d;
  load_scud_course_pictures(f, d, shared);

  const std::vector<ui::Overlay::CoursePicture>& list = d.overlay.course_inputs;
  // The list always has ten places: pictures at 0 to 4, then cards at 5 to 9. A missing file
  // leaves a 0 x 0 entry in its place, so course n's card stays at 5 + n; course 2 has no picture,
  // and its card is still at 7.
  ASSERT_EQ(list.size(), 10u);
  for (int n = 0; n < 5; ++n) {
    const ui::Overlay::CoursePicture& p = list[size_t(n)];
    const ui::Overlay::CoursePicture& c = list[size_t(5 + n)];
    EXPECT_EQ(p.width, kFiles[n].picture_w) << n;
    EXPECT_EQ(p.height, kFiles[n].picture_h) << n;
    EXPECT_EQ(c.width, kFiles[n].card_w) << n;
    EXPECT_EQ(c.height, kFiles[n].card_h) << n;
    EXPECT_EQ(c.pixels.size(), size_t(c.width) * size_t(c.height)) << n;
    EXPECT_FALSE(p.doubled || c.doubled) << n;
    // The width alone decides here because each 496-wide picture in the table is also 384 high.
    const bool full = kFiles[n].picture_w == 496;
    EXPECT_EQ(f.course_pictures[size_t(n)].size(), full ? size_t(496) * 384 : 0u) << n;
    const bool crop = kFiles[n].card_w == 88 && kFiles[n].card_h == 184;
    // A crop is 128 x 128 pixels of four bytes, 65536 in all, whatever the card's size; a card of
    // the wrong size gives an empty one.
    EXPECT_EQ(shared.course_crops[size_t(n)].size(), crop ? size_t(128) * 128 * 4 : 0u) << n;
  }
  // The picture is RGB on disk: it comes back opaque.
  std::vector<uint32_t> opaque = pattern(496, 384, 10);
  for (uint32_t& p : opaque) p |= 0xFF000000u;
  EXPECT_EQ(f.course_pictures[0], opaque);
}

// The crop keeps the card's scale and takes a window from it: crop pixel (x, y) is card pixel (x -
// 20, y + 40). Crop columns 23 to 104 hold card columns 3 to 84, and the 128 rows hold card rows
// 40 to 167. The columns on either side are white.
TEST(AppScudPictures, TheCropIsTheCardsMiddleOpaqueOnWhite) {
  std::vector<uint32_t> card = pattern(88, 184, 5);
  card[size_t(40) * 88 + 3] = 0x00123456;  // transparent in the card, opaque in the crop
  const std::vector<uint8_t> crop = course_crop(card, 88, 184);
  ASSERT_EQ(crop.size(), size_t(128) * 128 * 4);
  // Puts four bytes back into one value with the first byte lowest, the layout of the card's own
  // pixels, so the two can be compared directly.
  auto at = [&](int x, int y) {
    const uint8_t* p = &crop[(size_t(y) * 128 + size_t(x)) * 4];
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  };
  // The crop's first filled column on its top row: 23 - 20 = 3 and 0 + 40 = 40, the card pixel
  // made transparent above. Its colour must come through unblended, with only the alpha raised to
  // 0xFF.
  EXPECT_EQ(at(23, 0), 0xFF123456u);
  // The opposite corner: 104 - 20 = 84 and 127 + 40 = 167.
  EXPECT_EQ(at(104, 127), card[size_t(167) * 88 + 84] | 0xFF000000u);
  EXPECT_EQ(at(60, 70), card[size_t(110) * 88 + 40] | 0xFF000000u);
  // Columns 22 and 105 are the first ones outside the card's part, so a window one pixel too wide
  // on either side fails here.
  for (auto [x, y] : {std::pair{22, 0}, {105, 0}, {0, 127}, {127, 64}}) EXPECT_EQ(at(x, y), 0xFFFFFFFFu) << x;
  // With the sides swapped the pixel count is still 16192, so width and height must be checked
  // themselves and not just their product.
  EXPECT_TRUE(course_crop(card, 184, 88).empty());
  EXPECT_TRUE(course_crop({}, 88, 184).empty());
}

// Scud Race Plus made in folder, with all five course pictures and cards.
void make_scud_with_pictures(const std::string& folder) {
  fs::create_directories(folder);
  // The romset.json is what makes the folder count as a made set. The pictures can be 4 x 4
  // because the tests that use this folder replace loading with a counter, so only the files'
  // presence matters.
  ASSERT_TRUE(test_support::write_text(folder + "/romset.json", "{}"));
  for (int n = 0; n < 5; ++n) {
    write_picture(ui::course_picture_path(folder, n), 4, 4, 1);
    write_picture(ui::course_card_path(folder, n), 4, 4, 1);
  }
}

// on_scud_made has three steps, counted here in order: load the pictures, choose the game, ask for
// the course. Its number is the forced course, with -1 for none, and its flag is the combined
// mode. A call before the set exists must leave scud_made_done clear, or the later call would do
// nothing.
TEST(AppScudPictures, ScudMadeActsOnceAndOnlyOnceTheSetIsMade) {
  TempDir dir;
  FrontPictures f;
  f.data_root = dir.path;
  int loads = 0, choices = 0, asks = 0;
  const ScudMadeSteps steps{[&] { ++loads; }, [&] { ++choices; }, [&] { ++asks; }};
  EXPECT_FALSE(on_scud_made(f, 2, false, steps)) << "not made yet";
  EXPECT_FALSE(f.scud_made_done);
  EXPECT_EQ(choices, 0);

  const std::string folder = dir / "scudplus";
  ASSERT_NO_FATAL_FAILURE(make_scud_with_pictures(folder));
  EXPECT_TRUE(on_scud_made(f, 2, false, steps));
  // Asking for the combined mode does not make it act again here, because a course was forced the
  // first time. With no forced course the same change does, as the next test shows.
  EXPECT_FALSE(on_scud_made(f, 2, true, steps));
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(choices, 1);
  EXPECT_EQ(asks, 1);

  // Without the forced course nothing is asked; without every picture nothing is loaded.
  FrontPictures g;
  g.data_root = dir.path;
  // Taking away one of the ten files is enough to hold back the loading.
  fs::remove(ui::course_card_path(folder, 4));
  EXPECT_TRUE(on_scud_made(g, -1, false, steps));
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(choices, 2);
  EXPECT_EQ(asks, 1);
}

// Having acted with the combined mode off (the import's games made), it acts once more when the
// mode is asked for: the game chosen again, whose choice now asks for the course work.
TEST(AppScudPictures, ScudMadeActsAgainOnceTheCombinedModeIsAskedFor) {
  TempDir dir;
  const std::string folder = dir / "scudplus";
  ASSERT_NO_FATAL_FAILURE(make_scud_with_pictures(folder));
  FrontPictures f;
  f.data_root = dir.path;
  int loads = 0, choices = 0, asks = 0;
  const ScudMadeSteps steps{[&] { ++loads; }, [&] { ++choices; }, [&] { ++asks; }};
  EXPECT_TRUE(on_scud_made(f, -1, false, steps));
  EXPECT_FALSE(on_scud_made(f, -1, false, steps));
  EXPECT_EQ(choices, 1);
  EXPECT_TRUE(on_scud_made(f, -1, true, steps)) << "the combined mode chosen later";
  EXPECT_EQ(choices, 2);
  // Acting for the combined mode is final: neither keeping the mode nor turning it off again
  // brings another choice.
  EXPECT_FALSE(on_scud_made(f, -1, true, steps));
  EXPECT_FALSE(on_scud_made(f, -1, false, steps));
  EXPECT_EQ(choices, 2);
  EXPECT_EQ(loads, 1) << "the pictures are loaded once";
  EXPECT_EQ(asks, 0);
}

// With only M3_SCUD_COURSE set (the setting off), the start still takes the Scud course steps.
TEST(AppScudPictures, StartUpTakesTheScudStepsForAForcedCourse) {
  plat::env_put("M3_SCUD_COURSE", "1");
  std::string error;
  ASSERT_TRUE(ui::load_builtin_fonts(error)) << error;
  TempDir dir;
  fs::create_directories(dir / "scudplus");
  ASSERT_TRUE(test_support::write_text(dir / "scudplus/romset.json", "{}"));
  // The board is declared before the program that points to it, so it is destroyed after it. Its
  // set is another game than Scud Race Plus, so the steps can't come from the game being run.
  m3::Model3 board;
  board.set_name = "dayto2pe";
  Program p;
  p.board = &board;
  p.data_root = dir.path;
  p.settings.settings.scud_courses = false;
  start_front_pictures(p);
  // The folder holds a made set, so this flag is set only if the start went through on_scud_made's
  // steps.
  EXPECT_TRUE(p.pictures.scud_made_done);
}

// A display and sound settings change hands the rolling start over, and starts the Scud
// course work once the combined mode is on and no course is forced.
TEST(AppScudPictures, SettingsChangedStartsTheScudWorkOnlyForTheCombinedMode) {
  TempDir dir;
  fs::create_directories(dir / "scudplus");
  ASSERT_TRUE(test_support::write_text(dir / "scudplus/romset.json", "{}"));
  // Each row differs from the first in one thing: the rolling start off, the combined mode off, or
  // course 2 forced. Only the last two stop the work; the rolling start is passed on in every row.
  const struct {
    bool combined, rolling;
    int forced;
    bool acts;  // and the mode is on
  } cases[] = {{true, true, -1, true}, {true, false, -1, true}, {false, true, -1, false}, {true, true, 2, false}};
  for (const auto& c : cases) {
    FrontPictures f;
    f.data_root = dir.path;
    int choices = 0;
    // Only this step is filled in. The folder has no course pictures to load, and the rows that
    // act force no course to ask for.
    f.scud_steps.choose_game = [&] { ++choices; };
    CourseSelectShared courses;
    // Both shared values start as the opposite of what is expected, so a call that forgot to store
    // one of them fails in every row.
    courses.scud_start.store(!c.rolling);
    courses.scud_courses_on.store(!c.acts);
    ui::Settings s;
    s.scud_courses = c.combined;
    s.scud_start = c.rolling;
    scud_settings_changed(f, courses, s, c.forced);
    EXPECT_EQ(courses.scud_start.load(), c.rolling) << c.combined << c.rolling << c.forced;
    EXPECT_EQ(choices, c.acts ? 1 : 0) << c.combined << c.rolling << c.forced;
    EXPECT_EQ(courses.scud_courses_on.load(), c.acts) << c.combined << c.rolling << c.forced;
  }
}

// New title assets load only for the set on screen; a logo just made clicks once it is there.
TEST(AppFrontPictures, NewTitleAssetsShowForTheSetOnScreenAndALogoClicks) {
  std::string error;
  ASSERT_TRUE(ui::load_builtin_fonts(error)) << error;
  Root r;
  write_picture(r.set("dayto2pe", "logo.png"), 40, 20, 1);
  Display d;
  d.pixel_w = 640;
  d.pixel_h = 480;
  int clicks = 0;
  const auto click = [&] { ++clicks; };
  // The two set names differ, so the call reports false and loads nothing, although a logo file is
  // there and the logo flag is set.
  EXPECT_FALSE(show_new_title_assets(r.f, d, "dayto2pe", "scudplus", true, click));
  EXPECT_FALSE(r.f.logo_present);
  EXPECT_TRUE(d.overlay.logo_input.empty());
  EXPECT_TRUE(show_new_title_assets(r.f, d, "dayto2pe", "dayto2pe", false, click));
  EXPECT_EQ(d.overlay.logo_input, pattern(40, 20, 1)) << "written assets are loaded";
  EXPECT_TRUE(d.overlay.logo.present) << "and the atlas rebuilt with them";
  EXPECT_EQ(clicks, 0) << "only a new logo clicks";
  // The same files again, now flagged as a new logo: the flag alone makes the difference between
  // no click and one.
  EXPECT_TRUE(show_new_title_assets(r.f, d, "dayto2pe", "dayto2pe", true, click));
  EXPECT_EQ(clicks, 1);
  // The flag is set but scudplus has no logo file. The load still happens and clears the logo of
  // the set before, so the click depends on what was loaded and not on the flag alone.
  EXPECT_TRUE(show_new_title_assets(r.f, d, "scudplus", "scudplus", true, click));
  EXPECT_FALSE(r.f.logo_present);
  EXPECT_EQ(clicks, 1) << "a logo job that made no logo";
}

// One pass over the background work's results: the course pictures made reach the overlay and
// the crops; the title assets a job wrote load for the set on screen; a finished logo gives
// the renderer's layers back and clicks when it is the game on screen's.
TEST(AppFrontPictures, ThePreparersResultsReachTheScreen) {
  std::string error;
  ASSERT_TRUE(ui::load_builtin_fonts(error)) << error;
  Root r;
  const std::string scud = r.dir / "scudplus";
  for (int n = 0; n < 5; ++n) {
    write_picture(ui::course_picture_path(scud, n), 496, 384, 10 + n);
    write_picture(ui::course_card_path(scud, n), 88, 184, 20 + n);
  }
  fs::create_directories(r.dir / "dayto2pe");
  ui::Preparer::Bodies bodies;
  // Replaces the game run with a stub that hands over a finished font at once, so no ROM set is
  // needed. on_source passes the source on for writing while the job is still going; the false
  // return then ends it without a logo.
  bodies.run_to_title = [](const std::string&, ui::LogoSource& source, std::string&,
                           const std::function<void(ui::LogoSource&)>& on_source,
                           const std::function<void(uint64_t, uint64_t)>&, const std::atomic<bool>*) {
    source.font_pixels.assign(128 * 96, 0xFFFFFFFFu);  // the title assets: a font, no scene
    on_source(source);
    return false;  // and no logo
  };
  ui::Preparer preparer(r.dir.path, nullptr, bodies);
  Display d;
  d.pixel_w = 640;
  d.pixel_h = 480;
  CourseSelectShared courses;
  int given_back = 0, clicks = 0;
  std::string logo_done;
  PreparerResultSteps steps;
  // Hands out the finished logo's set once and leaves an empty name, which means that nothing
  // finished. Without the exchange each later pass would give the layers back and click again.
  steps.finished_logo = [&] { return std::exchange(logo_done, ""); };
  steps.give_layers_back = [&] { ++given_back; };
  steps.click = [&] { ++clicks; };

  // The flag is raised by hand in place of a finished picture job. The pass has to clear it, or
  // the pictures would be loaded again on each pass.
  preparer.pictures_made.store(true);
  take_preparer_results(preparer, r.f, d, &courses, "dayto2pe", steps);
  EXPECT_FALSE(preparer.pictures_made.load());
  // Course 2 was written with seed 10 + 2 = 12. These pictures kept their alpha on disk, so they
  // are compared with the plain pattern.
  EXPECT_EQ(r.f.course_pictures[2], pattern(496, 384, 12));
  {
    // course_crops is read under its mutex, and the block ends the lock before the next pass.
    std::lock_guard<std::mutex> lock(courses.crops_mutex);
    EXPECT_EQ(courses.course_crops[2].size(), size_t(128) * 128 * 4);
  }
  EXPECT_EQ(given_back, 0);

  preparer.add({"dayto2pe"}, false);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // bounds a hang only
  // The job runs on its own, so the passes are repeated until its font arrives. Results reach the
  // overlay only through these calls, so waiting without them would never end the loop early.
  while (d.overlay.arcade_font_image.empty() && std::chrono::steady_clock::now() < until) {
    take_preparer_results(preparer, r.f, d, &courses, "dayto2pe", steps);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_FALSE(d.overlay.arcade_font_image.empty()) << "the written font was never loaded";
  EXPECT_EQ(clicks, 0);

  write_picture(r.set("dayto2pe", "logo.png"), 30, 10, 4);
  // The dayto2pe logo is on disk by now but has not been announced. A pass that loaded the current
  // set for any finished logo would show it here and click.
  logo_done = "scudplus";  // another game's logo: layers back, nothing shown
  take_preparer_results(preparer, r.f, d, &courses, "dayto2pe", steps);
  EXPECT_EQ(given_back, 1);
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(d.overlay.logo_input.empty());
  logo_done = "dayto2pe";
  take_preparer_results(preparer, r.f, d, &courses, "dayto2pe", steps);
  EXPECT_EQ(given_back, 2);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(d.overlay.logo_input, pattern(30, 10, 4));
  take_preparer_results(preparer, r.f, d, &courses, "dayto2pe", steps);
  EXPECT_EQ(given_back, 2) << "nothing finished: nothing given back";
  EXPECT_EQ(clicks, 1);
}

// The render is 1.2 times the window with the fraction dropped: 1001 x 601 gives 1201 x 721. For
// scudplus and daytona2, x0 is half the extra width, (960 - 800) / 2 = 80 and (1201 - 1001) / 2 =
// 100; dayto2pe sits further right at 145. x0 plus the window's width stays within the render,
// exactly so at 16 x 16, where 3 + 16 = 19. A side of 15 is refused, 16 is taken.
TEST(AppTitlePicture, FrameForTheWindow) {
  struct Case {
    int w, h;
    const char* set;
    bool ok;
    int render_w, render_h, x0;
  };
  for (const Case& c : {Case{800, 600, "dayto2pe", true, 960, 720, 145}, Case{800, 600, "scudplus", true, 960, 720, 80},
                        Case{1001, 601, "daytona2", true, 1201, 721, 100}, Case{16, 16, "dayto2pe", true, 19, 19, 3},
                        Case{15, 600, "dayto2pe", false, 0, 0, 0}, Case{600, 15, "scudplus", false, 0, 0, 0}}) {
    ui::TitleFrame f;
    // Stops the test on a mismatch, since the frame's fields are checked only for a window that
    // was accepted.
    ASSERT_EQ(ui::title_frame(c.w, c.h, c.set, f), c.ok) << c.w << "x" << c.h;
    if (!c.ok) continue;
    EXPECT_EQ(f.render_width, c.render_w) << c.w;
    EXPECT_EQ(f.render_height, c.render_h) << c.w;
    EXPECT_EQ(f.x0, c.x0) << c.w << " " << c.set;
  }
}

TEST(AppTitlePicture, SettingsForTheRender) {
  // Each value that the title render must override starts as something else, so a field merely
  // copied through fails. Lighting, bloom and msaa start non-zero to show that they are carried
  // over.
  m3::VkRenderer::Settings kept;
  kept.widescreen = 0;
  kept.max_aspect = 16.0f / 9;
  kept.spread = 1;
  kept.picture_scale = 0.6f;
  kept.lighting = 2;
  kept.bloom = 1;
  kept.msaa = 8;
  ui::TitleFrame f;
  ASSERT_TRUE(ui::title_frame(800, 600, "dayto2pe", f));
  const m3::VkRenderer::Settings d = ui::title_settings(kept, f, "dayto2pe");
  EXPECT_EQ(d.width, 960);
  EXPECT_EQ(d.height, 720);
  EXPECT_EQ(d.widescreen, 1);
  EXPECT_EQ(d.max_aspect, 0.0f);
  EXPECT_EQ(d.spread, 0);
  EXPECT_EQ(d.picture_scale, 1.0f);
  EXPECT_EQ(d.lighting, 2);
  EXPECT_EQ(d.bloom, 1);
  EXPECT_EQ(d.msaa, 8);
  // The same settings and frame with only the set changed: scudplus turns lighting and bloom off,
  // where dayto2pe kept 2 and 1.
  const m3::VkRenderer::Settings s = ui::title_settings(kept, f, "scudplus");
  EXPECT_EQ(s.lighting, 0);
  EXPECT_EQ(s.bloom, 0);
}

}  // namespace
