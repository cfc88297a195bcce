// The course pictures: which frames of the select count, what is kept of them, and the files.
#include "prep/course_pictures.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "prep/logo.h"
#include "support/temp_dir.h"
#include "synthetic_set/persona_art.h"
#include "synthetic_set/synthetic_set.h"

namespace {

constexpr int W = 496, H = 384;

// Layer 0 of the select: five opaque 88 x 184 panels at x = 16 + 96 s on rows 72-255.
struct Select {
  // Row-major pixels with alpha in the top byte. They start as 0, which is transparent, so only
  // what rect and light write counts as drawn.
  std::vector<uint32_t> a = std::vector<uint32_t>(size_t(W) * H, 0);
  void rect(int x0, int y0, int x1, int y1, uint32_t c) {  // ends excluded
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) a[size_t(y) * W + x] = c;
  }
  // Six panels are narrower to fit: 70 wide, 80 apart.
  explicit Select(int panels = 5, int rows = 184) {
    // A sixth panel at the usual pitch would start at x = 16 + 96 * 5 = 496, already past the last
    // column, and rect does no clipping. At 80 apart the sixth ends at 475.
    for (int s = 0; s < panels; ++s)
      if (panels == 6) rect(5 + 80 * s, 72, 75 + 80 * s, 72 + rows, 0xFF402010u);
      else rect(16 + 96 * s, 72, 104 + 96 * s, 72 + rows, 0xFF402010u);
  }
  void light(int s, int pixels) {  // a lit patch of this many pixels, 80 a row
    // The patch starts 4 columns inside the panel and 8 rows below its top, so it stays within the
    // panel's box. 4,000 pixels fill rows 80 to 129 exactly, and 3,999 leave the last pixel of row
    // 129 in the panel's own colour.
    for (int i = 0; i < pixels; ++i) a[size_t(80 + i / 80) * W + size_t(20 + 96 * s + i % 80)] = 0xFFF0F5FAu;
  }
};

// Each case draws its own select and checks both results of find_course_panels: whether five
// panels were found, and which single slot is lit. The second is -1 when no slot or more than one
// is lit, and also when the panels themselves are refused.
TEST(CoursePanels, WhichFramesShowOneLitCourse) {
  struct Case {
    const char* name;
    int panels, rows;
    std::vector<std::pair<int, int>> lit;  // slot, pixels
    bool five;
    int lit_slot;
  };
  // The cases sit in pairs on both sides of a limit: 4,000 against 3,999 lit pixels, and 120
  // against 119 rows. The 120-row case has nothing lit, so it shows that five panels are accepted
  // without a lit one.
  const Case cases[] = {
      {"slot 2 lit", 5, 184, {{2, 4000}}, true, 2},
      {"3,999 lit pixels are not lit", 5, 184, {{2, 3999}}, true, -1},
      {"two lit", 5, 184, {{1, 4000}, {3, 4000}}, true, -1},
      {"four panels", 4, 184, {{2, 4000}}, false, -1},
      {"six panels", 6, 184, {{2, 4000}}, false, -1},
      {"119 rows", 5, 119, {{2, 4000}}, false, -1},
      {"120 rows", 5, 120, {}, true, -1},
  };
  for (const Case& c : cases) {
    Select sel(c.panels, c.rows);
    for (auto [s, n] : c.lit) sel.light(s, n);
    std::vector<ui::PanelBox> boxes;
    // Starts at a value no case expects, so the check fails unless the call sets it, also when it
    // returns false.
    int lit = 7;
    EXPECT_EQ(ui::find_course_panels(sel.a, boxes, lit), c.five) << c.name;
    EXPECT_EQ(lit, c.lit_slot) << c.name;
    // Only full-height panels end at row 256. For slot 3 the box is x 304 to 392 and y 72 to 256,
    // with the ends excluded as in rect.
    if (c.five && c.rows == 184) {
      ASSERT_EQ(boxes.size(), 5u);
      EXPECT_EQ(boxes[3].x0, 16 + 96 * 3);
      EXPECT_EQ(boxes[3].x1, 104 + 96 * 3);
      EXPECT_EQ(boxes[3].y0, 72);
      EXPECT_EQ(boxes[3].y1, 256);
    }
  }
  // Narrow runs are ignored, and drawing outside rows 58-279 is not counted.
  Select sel;
  // Ten columns wide, with six empty columns before panel 0 at x = 16, so it is a run of its own.
  // Counted as a panel it would make six and the select would be refused.
  sel.rect(0, 60, 10, 300, 0xFF000000u);
  // These two bands span the full width and stop right at the edges of the counted rows. If row 57
  // or row 280 counted, the gaps between the panels would be filled and no separate panels would
  // remain.
  sel.rect(0, 0, W, 58, 0xFF000000u);
  sel.rect(0, 280, W, H, 0xFF000000u);
  sel.light(0, 5000);
  std::vector<ui::PanelBox> boxes;
  int lit = -1;
  ASSERT_TRUE(ui::find_course_panels(sel.a, boxes, lit));
  EXPECT_EQ(lit, 0);
  EXPECT_EQ(boxes[0].y0, 72);
  EXPECT_EQ(boxes[0].y1, 256);
}

TEST(CoursePanels, TheRecordKeepsThePhotoAndTheCard) {
  Select sel;
  // The alpha of 0x11 is not 0, so the pixel still belongs to the panel and the box is unchanged.
  // It also shows that the card keeps its alpha, while the picture's is forced to 0xFF.
  sel.a[size_t(72) * W + 16 + 96] = 0x11223344u;  // slot 1's top-left pixel, kept as drawn
  std::vector<ui::PanelBox> boxes;
  int lit = 0;
  ASSERT_TRUE(ui::find_course_panels(sel.a, boxes, lit));
  // The layer has 496 * 384 = 190,464 pixels and nine tenths of that is 171,417.6. 171,417 covered
  // pixels are enough for a photo and one fewer is not.
  for (int covered : {171417, 171416}) {
    std::vector<uint32_t> b(size_t(W) * H, 0);
    // Each covered pixel holds its own index under an alpha of 1, so a shifted copy would show.
    // Pixel 5 goes in as 0x01000005 and must come out as 0xFF000005. The pixels after the covered
    // ones stay 0 and come out as opaque black.
    for (int i = 0; i < covered; ++i) b[size_t(i)] = 0x01000000u | uint32_t(i & 0xFFFFFF);
    ui::CoursePicture p;
    std::string error;
    const bool ok = ui::take_course(sel.a, boxes[1], b, p, error);
    EXPECT_EQ(ok, covered == 171417) << covered;
    if (!ok) {
      EXPECT_EQ(error, "Scud's course select: no photo in layer 2");
      continue;
    }
    EXPECT_EQ(p.width, W);
    EXPECT_EQ(p.height, H);
    EXPECT_EQ(p.picture[5], 0xFF000005u);
    EXPECT_EQ(p.picture.back(), 0xFF000000u) << "every alpha byte set";
    EXPECT_EQ(p.card_width, 88);
    EXPECT_EQ(p.card_height, 184);
    EXPECT_EQ(p.card[0], 0x11223344u);
    EXPECT_EQ(p.card[1], 0xFF402010u);
  }
}

// A made-up record whose colours depend on n, so a file written under the wrong course number is
// noticed. The card's alpha of 0x80 must survive the PNG round trip.
ui::CoursePicture record(int n) {
  ui::CoursePicture p;
  p.picture.assign(size_t(W) * H, 0xFF000000u | uint32_t(n * 40));
  p.width = W;
  p.height = H;
  p.card.assign(size_t(88) * 184, 0x80000000u | uint32_t(n));
  p.card_width = 88;
  p.card_height = 184;
  return p;
}

TEST(CourseFiles, WrittenInOrderAndStoppedAtTheFirstFailure) {
  test_support::TempDir dir;
  ui::CoursePicture pictures[ui::kCourses];
  for (int n = 0; n < ui::kCourses; ++n) pictures[n] = record(n);
  EXPECT_FALSE(ui::course_pictures_present(dir.path));
  std::string error;
  ASSERT_TRUE(ui::write_course_pictures(dir.path, pictures, error)) << error;
  EXPECT_TRUE(ui::course_pictures_present(dir.path));
  std::vector<uint32_t> px;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(ui::load_png(ui::course_card_path(dir.path, 3), px, w, h));
  EXPECT_EQ(px, pictures[3].card);
  ASSERT_TRUE(ui::load_png(ui::course_picture_path(dir.path, 2), px, w, h));
  EXPECT_EQ(px, pictures[2].picture);
  EXPECT_EQ(ui::course_picture_path("d", 4), "d/course4.png");
  EXPECT_EQ(ui::course_card_path("d", 0), "d/course0_card.png");

  // The last card is the one removed, so the presence check has to look at cards as well as
  // pictures and go on to the final course.
  std::filesystem::remove(ui::course_card_path(dir.path, 4));
  EXPECT_FALSE(ui::course_pictures_present(dir.path)) << "only card 4 missing";

  // Course 3's card cannot be written: the message names it and course 4 is not written.
  test_support::TempDir other;
  // Creating a child makes the card's path a directory that is not empty, which a file cannot
  // replace. Course 3's picture is written before its card and so exists after the failure, and no
  // temporary file may be left behind.
  std::filesystem::create_directories(ui::course_card_path(other.path, 3) + "/x");
  EXPECT_FALSE(ui::write_course_pictures(other.path, pictures, error));
  EXPECT_EQ(error, "cannot write " + ui::course_card_path(other.path, 3));
  EXPECT_TRUE(std::filesystem::exists(ui::course_picture_path(other.path, 3)));
  EXPECT_FALSE(std::filesystem::exists(ui::course_picture_path(other.path, 4)));
  EXPECT_FALSE(std::filesystem::exists(ui::course_card_path(other.path, 4)));
  EXPECT_FALSE(std::filesystem::exists(ui::course_card_path(other.path, 3) + ".tmp"));
}

TEST(CourseCapture, ASetWithoutTheSelectFailsInItsFirstWindow) {
  test_support::TempDir dir;
  synth::Variant v = synth::step15();
  std::string error;
  ASSERT_TRUE(synth::write_data_folder(dir / v.set, v, error)) << error;
  EXPECT_FALSE(ui::make_course_pictures(dir / v.set, dir / v.set, error));
  // rfind with position 0 tests for a prefix, which leaves the count at the end of the message
  // open.
  EXPECT_EQ(error.rfind("Scud's course select: course 4 not seen lit (the select shows ", 0), 0u) << error;
  EXPECT_FALSE(std::filesystem::exists(ui::course_picture_path(dir / v.set, 0)));
  EXPECT_FALSE(ui::make_course_pictures(dir / "missing", dir.path, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace

namespace {

// What the scudplus persona's select shows, as the tile generator turns its 5-bit colours into
// 8-bit ones.
uint32_t select_colour(int tile) {
  // Tile numbers from SYNTH_ST_CLEAR up have no entry in the colour table and stand for
  // transparent pixels.
  if (tile >= SYNTH_ST_CLEAR) return 0;
  const uint32_t v = synth_select_colours[tile];
  auto c = [&](int shift) {
    uint32_t x = (v >> shift) & 31;
    // The top three bits are repeated at the bottom so that the full range is reached: 31 becomes
    // 255, 16 becomes 132 and 0 stays 0.
    return (x << 3) | (x >> 2);
  };
  return c(0) | c(5) << 8 | c(10) << 16 | 0xFF000000u;
}

ui::CoursePicture expected(int course) {
  // The table gives the course shown in each slot, so this searches it backwards. The loop has no
  // bound and relies on every course number being in the table.
  int slot = 0;
  while (synth_select_course[slot] != course) ++slot;
  ui::CoursePicture p;
  p.width = W;
  p.height = H;
  // Tiles are 8 x 8 pixels, so the picture covers 62 x 48 of them. The card's left edge, 16 + 96 *
  // slot, and its top, 72, are multiples of 8 too, so it starts on a tile boundary.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) p.picture.push_back(select_colour(synth_select_layer2(course, y / 8, x / 8)));
  p.card_width = 88;
  p.card_height = 184;
  for (int y = 72; y < 256; ++y)
    for (int x = 16 + 96 * slot; x < 104 + 96 * slot; ++x)
      p.card.push_back(select_colour(synth_select_layer0(slot, y / 8, x / 8)));
  return p;
}

TEST(CourseCapture, ThePersonasSelectGivesEveryCourseByNumber) {
  test_support::TempDir dir;
  synth::Variant v;
  ASSERT_TRUE(synth::persona_variant("scudplus", v));
  std::string error;
  ASSERT_TRUE(synth::write_data_folder(dir / v.set, v, error)) << error;
  ui::CoursePicture got[ui::kCourses];
  ASSERT_TRUE(ui::capture_course_pictures(dir / v.set, got, error)) << error;
  for (int n = 0; n < ui::kCourses; ++n) {
    SCOPED_TRACE(n);
    // got is indexed by course number while the card is drawn at the course's slot, so a capture
    // that stored by slot would fail wherever the two differ.
    const ui::CoursePicture want = expected(n);
    EXPECT_EQ(got[n].width, W);
    EXPECT_EQ(got[n].height, H);
    EXPECT_TRUE(got[n].picture == want.picture);
    EXPECT_EQ(got[n].card_width, 88);
    EXPECT_EQ(got[n].card_height, 184);
    EXPECT_TRUE(got[n].card == want.card);
  }
  // The whole make: ten files that load back as captured.
  const std::string out = dir / "out";
  std::filesystem::create_directories(out);
  // This captures again from the start, so the comparison below also needs the second run to give
  // the same pixels as the first.
  ASSERT_TRUE(ui::make_course_pictures(dir / v.set, out, error)) << error;
  EXPECT_TRUE(ui::course_pictures_present(out));
  std::vector<uint32_t> px;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(ui::load_png(ui::course_card_path(out, 4), px, w, h));
  EXPECT_TRUE(px == got[4].card);
}

TEST(CourseCapture, AStopWritesNothing) {
  test_support::TempDir dir;
  synth::Variant v;
  ASSERT_TRUE(synth::persona_variant("scudplus", v));
  std::string error;
  ASSERT_TRUE(synth::write_data_folder(dir / v.set, v, error)) << error;
  // Set before the call, so the capture has to notice it by itself and report the stop instead of
  // a course that was not seen.
  const std::atomic<bool> stop{true};
  EXPECT_FALSE(ui::make_course_pictures(dir / v.set, dir / v.set, error, &stop));
  EXPECT_EQ(error, "stopped");
  EXPECT_FALSE(std::filesystem::exists(ui::course_picture_path(dir / v.set, 0)));
}

TEST(CourseCapture, TheDaytonaPersonaUnderScudsNameShowsNoSelect) {
  test_support::TempDir dir;
  synth::Variant v = synth::step15();
  // Only the persona changes. The set name stays that of the step15 variant, so the folder is
  // accepted as before and the failure comes from what is drawn.
  v.persona = SYNTH_PERSONA_DAYTO2PE;
  std::string error;
  ASSERT_TRUE(synth::write_data_folder(dir / v.set, v, error)) << error;
  EXPECT_FALSE(ui::make_course_pictures(dir / v.set, dir / v.set, error));
  EXPECT_EQ(error, "Scud's course select: course 4 not seen lit (the select shows 0)");
}

}  // namespace
