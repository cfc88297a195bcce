// The arcade look with a stand-in for the game's font (and without it), and the course-select
// overlay, read back through their draw lists.
#include <algorithm>
#include <map>

#include "menu_draw_fixture.h"

namespace {

using namespace menutest;
using Code = Menu::Code;
using Action = Menu::Action;

const Colour kAmber = rgb(240, 192, 0);

struct Cells {
  float c2, c3, h2, h3;
  explicit Cells(const Overlay& o)
      : c2(8.0f * float(o.arcade_scale(2))),
        c3(8.0f * float(o.arcade_scale(3))),
        h2(16.0f * float(o.arcade_scale(2))),
        h3(16.0f * float(o.arcade_scale(3))) {}
};

TEST(UiMenuArcade, SettingsFromPause) {
  Drawn d(1280, 720, true);
  d.m.open_pause();
  d.settle();
  d.open(Id::OpenSettings);
  ASSERT_EQ(d.m.screen, Screen::Settings);
  ASSERT_TRUE(d.m.arcade_look(d.o));
  d.frame(10, true);
  const TextRun* title = d.run("PAUSE");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->scale, 5);
  EXPECT_EQ(d.run("SETTINGS") != nullptr && d.run("SETTINGS")->scale == 5, false);
  // The root list is the pause menu's with Settings marked: amber on a dimmer bar; the others dimmed.
  const TextRun* marked = d.run("SETTINGS");
  ASSERT_NE(marked, nullptr);
  EXPECT_TRUE(same(marked->colour, kAmber));
  EXPECT_TRUE(same(d.run("RESUME")->colour, {kAmber.r, kAmber.g, kAmber.b, 0.6f}));
  bool dim_bar = false;
  for (const Quad& q : d.quads()) dim_bar = dim_bar || q.colour == Overlay::pack_colour({0.588235f, 0.047059f, 0.047059f, 0.55f});
  EXPECT_TRUE(dim_bar);
  EXPECT_FLOAT_EQ(d.o.draw_list.dim, 0.6f);
  // The lower part of the window darkens to 0.45 behind the hint lines.
  bool darkened = false;
  for (const Quad& q : d.quads())
    darkened = darkened || (q.mode == 1 && q.colour == 0x73000000u && q.x1 >= d.W && q.y1 >= d.H && q.y0 > d.H / 2);
  EXPECT_TRUE(darkened);
  // A click on another root row switches tabs.
  const TextRun* controls = d.run("CONTROLS");
  ASSERT_NE(controls, nullptr);
  d.click(controls->x + 4, controls->y + 4);
  EXPECT_EQ(d.m.screen, Screen::Controls);
  EXPECT_EQ(d.m.stack, std::vector<Screen>{Screen::Pause});
}

TEST(UiMenuArcade, MainMenuPreviews) {
  Drawn d(1280, 720, true);
  ASSERT_TRUE(d.m.arcade_look(d.o));
  d.m.cursor = d.index_of(Id::OpenSettings);
  d.frame();
  const TextRun* preview = d.run("FULLSCREEN");
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(same(preview->colour, {kAmber.r, kAmber.g, kAmber.b, 0.75f}));
  EXPECT_EQ(d.m.item_areas.size(), d.m.items(Screen::Main).size());  // previews take no clicks

  d.m.cursor = d.index_of(Id::OpenCredits);
  d.frame();
  EXPECT_NE(d.run("THE GAME"), nullptr);

  d.m.cursor = d.index_of(Id::OpenControls);
  d.frame();
  EXPECT_NE(d.run("KEYBOARD"), nullptr);

  // Any other item: its label, its value between arrows and its hint; the game choice takes clicks.
  d.m.cursor = d.index_of(Id::GameChoice);
  d.frame();
  const Cells c(d.o);
  const TextRun* value = d.run("DAYTONA USA 2");
  ASSERT_NE(value, nullptr);
  EXPECT_TRUE(same(value->colour, kAmber));
  EXPECT_FLOAT_EQ(d.m.game_box_width, (13 + 4) * c.c3);
  EXPECT_FLOAT_EQ(d.m.game_box_x, value->x - 2 * c.c3);
  EXPECT_EQ(d.m.item_areas.size(), d.m.items(Screen::Main).size() + 1);
  EXPECT_EQ(d.click(d.m.game_box_x + d.m.game_box_width - 2, value->y + 2), Code::GameSwitched);
  EXPECT_EQ(d.m.game, "scudplus");
  d.m.cursor = d.index_of(Id::Quit);
  d.frame();
  EXPECT_NE(d.run("Back to the desktop."), nullptr);
  EXPECT_NE(d.run("\xE2\x86\x91\xE2\x86\x93 MOVE   ENTER SELECT   ESC BACK"), nullptr);
}

// Settings from the main menu, scrolled to a row and drawn again in place.
Drawn& settings_at(Drawn& d, Id id) {
  d.open(Id::OpenSettings);
  d.m.cursor = d.index_of(id);
  d.frame();
  d.m.scroll = d.m.scroll_target;
  d.frame();
  return d;
}

TEST(UiMenuArcade, TogglesAndSliders) {
  Drawn d(1280, 720, true);
  d.s.fullscreen = true;
  d.s.widescreen = false;
  settings_at(d, Id::Fullscreen);
  const Cells c(d.o);
  const TextRun* on = d.run("ON");
  const TextRun* off = d.run("OFF");
  ASSERT_TRUE(on && off);
  EXPECT_TRUE(same(on->colour, {1, 1, 1, 1}));  // the cursor row's colour
  EXPECT_TRUE(same(off->colour, rgb(140, 140, 140)));
  const float on_width = d.m.value_box_width;
  EXPECT_FLOAT_EQ(on_width, 7 * c.c3);
  d.m.cursor = d.index_of(Id::Widescreen);
  d.frame();
  EXPECT_FLOAT_EQ(d.m.value_box_width, on_width);  // three code points either way

  Drawn s(1280, 720, true);
  s.s.volume = 44;
  s.s.music_volume = 45;
  s.s.sfx_volume = 100;
  settings_at(s, Id::EffectsVolume);
  std::map<float, int> lit;  // "=" cells in the row colour, by row
  for (const TextRun& r : s.o.text_runs)
    if (r.text == "=") lit[r.y] += r.colour.r > 0.5f ? 1 : 0;
  ASSERT_EQ(lit.size(), 3u);
  std::vector<int> counts;
  for (const auto& [y, n] : lit) counts.push_back(n);
  EXPECT_EQ(counts, (std::vector<int>{4, 5, 10}));
  EXPECT_FLOAT_EQ(s.m.slider_width, 10 * c.c3);
}

TEST(UiMenuArcade, LongFieldsAndLabels) {
  Drawn d(1280, 720, true);
  d.s.link_address = "abcdefghijklmnopqrstuvwxyz";
  d.open(Id::OpenLinkPlay);
  ASSERT_TRUE(d.m.arcade_look(d.o));
  d.m.cursor = d.index_of(Id::HostAddress);
  d.frame();
  d.m.scroll = d.m.scroll_target;
  d.frame();
  EXPECT_NE(d.run("...mnopqrstuvwxyz"), nullptr);
  d.s.link_address.clear();
  d.frame();
  EXPECT_NE(d.run("TYPE IT HERE"), nullptr);

  // A label that does not fit before the value column drops to the small scale and is cut.
  const Cells c(d.o);
  const std::vector<Menu::Item> list = {{"Short", "", Kind::Action, Id::Back, -1},
                                        {std::string(60, 'w'), "", Kind::Action, Id::Back, -1}};
  const float x = 100, width = 400;
  d.o.begin_frame(1);
  d.m.draw_arcade_list(d.o, list, -1, x, 100, width, 400, 1, false);
  const TextRun* shortl = d.run("SHORT");
  ASSERT_NE(shortl, nullptr);
  EXPECT_EQ(shortl->scale, 3);
  const float lx = x + 3 * c.c3, rl = x + width - 2 * c.c3;
  const TextRun* cut = d.run(std::string(size_t(std::floor((rl - lx) / c.c2)) - 1, 'W'));
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->scale, 2);
}

// The Preparing screen's label rows: their pitch and whether the list scrolls.
struct Prepared {
  float pitch;
  float scroll_target;
  std::vector<Menu::HitArea> areas;
  std::vector<std::pair<float, float>> places;
};

Prepared prepare(size_t rows, bool font) {
  Drawn d(1280, 720, font);
  for (size_t i = 0; i < rows; ++i) d.m.prepare_rows.push_back({"Job " + std::to_string(i), "waiting", 0});
  d.m.open_preparing(true);
  d.settle();
  EXPECT_TRUE(d.m.arcade_look(d.o));
  d.frame();
  Prepared p;
  p.pitch = d.run("JOB 1")->y - d.run("JOB 0")->y;
  p.scroll_target = d.m.scroll_target;
  p.areas = d.m.item_areas;
  for (const TextRun& r : d.o.text_runs)
    if (r.text != "WAITING") p.places.emplace_back(r.x, r.y);  // a value's column follows its width
  return p;
}

TEST(UiMenuArcade, PreparingShrinksBeforeItScrolls) {
  Drawn probe(1280, 720, true);
  const Cells c(probe.o);
  const float full = std::round(1.4f * c.h3), least = std::round(0.95f * c.h3);
  bool shrunk = false, scrolled = false;
  for (size_t rows : {3, 6, 8, 10, 12, 14, 20, 40}) {
    SCOPED_TRACE(rows);
    const Prepared p = prepare(rows, true);
    EXPECT_LE(p.pitch, full);
    EXPECT_GE(p.pitch, least);
    if (p.pitch > least) { EXPECT_EQ(p.scroll_target, 0); }  // it scrolls only once the rows are at their least
    shrunk = shrunk || (p.pitch < full && p.pitch > least);
    scrolled = scrolled || p.scroll_target > 0;  // the cursor is on the last row
  }
  EXPECT_TRUE(shrunk);
  EXPECT_TRUE(scrolled);

  // Without the game's font the same layout, in the fall-back styles.
  for (size_t rows : {size_t(3), size_t(10), size_t(30)}) {
    const Prepared with = prepare(rows, true), without = prepare(rows, false);
    ASSERT_EQ(with.areas.size(), without.areas.size());
    for (size_t i = 0; i < with.areas.size(); ++i) {
      EXPECT_EQ(with.areas[i].y, without.areas[i].y);
      EXPECT_EQ(with.areas[i].height, without.areas[i].height);
    }
    EXPECT_EQ(with.places, without.places);
  }
}

TEST(UiMenuArcade, FirstRunRomsWithoutTheFont) {
  Drawn d;
  d.m.roms.rows = {{"Daytona USA 2", "dayto2pe.zip: not found", 0}, {"Scud Race Plus", "made", 1}};
  d.m.open_roms(true);
  d.settle();
  ASSERT_TRUE(d.m.arcade_look(d.o));
  d.frame();
  const TextRun* title = d.run("ROMS");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->scale, 5);
  const TextRun* made = d.run("MADE");
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(same(made->colour, kAmber));
  const TextRun* missing = d.run("DAYTO2PE.ZIP: NOT FOUND");
  ASSERT_NE(missing, nullptr);
  EXPECT_TRUE(same(missing->colour, rgb(140, 140, 140)));
  // Choose zips... is clickable where it was drawn.
  const int32_t choose = d.index_of(Id::ChooseZips);
  for (const Menu::HitArea& a : d.m.item_areas)
    if (a.index == choose) { EXPECT_EQ(d.click(a.x + a.width / 2, a.y + a.height / 2), Code::PickZips); }
}

// --- the course select ---

struct Course : Drawn {
  explicit Course(size_t pictures = 10) {
    std::vector<Overlay::CoursePicture> cards;
    for (size_t i = 0; i < pictures; ++i)
      cards.push_back({std::vector<uint32_t>(88 * 184, 0xFF000000u | uint32_t(i * 20)), 88, 184, false});
    o.set_course_pictures(std::move(cards));
    o.build_atlas(1280, 720);
    o.screen_origin_x = 100;
    o.screen_origin_y = 50;
    o.screen_scale = 1.5f;
    m.open_course_select(20);
    settle();
  }
  // Width in window pixels of the amber progress fill (the box has a 1.5-pixel soft margin).
  float amber_bar() const {
    for (const Quad& q : quads())
      if (q.mode == 1 && q.colour == Overlay::pack_colour(kAmber)) return q.x1 - q.x0 - 3;
    return -1;
  }
  std::vector<Quad> pictures() const {
    std::vector<Quad> out;
    for (const Quad& q : quads())
      if (q.mode == 3) out.push_back(q);
    return out;
  }
};

TEST(UiCourseSelect, CardAreasInWindowPixels) {
  Course d;
  d.frame(10, true);
  ASSERT_EQ(d.m.item_areas.size(), 5u);
  for (int j = 0; j < 5; ++j) {
    const Menu::HitArea& a = d.m.item_areas[size_t(j)];
    EXPECT_FLOAT_EQ(a.x, 1.5f * float(98 * j + 8) + 100);
    EXPECT_FLOAT_EQ(a.y, 1.5f * 72 + 50);
    EXPECT_FLOAT_EQ(a.width, 132);
    EXPECT_FLOAT_EQ(a.height, 276);
    EXPECT_EQ(a.index, j);
  }
  // The next input picks the card under the pointer.
  const Menu::HitArea third = d.m.item_areas[3];
  d.point(third.x + 10, third.y + 10);
  EXPECT_EQ(d.m.course_index, 3);
}

TEST(UiCourseSelect, MissingCardsArePlaceholders) {
  Course d(7);  // cards of courses 0 and 1 only: positions 1 and 3
  d.frame(10, true);
  for (const char* number : {"1", "3", "5"}) EXPECT_NE(d.run(number), nullptr) << number;
  for (const char* number : {"2", "4"}) EXPECT_EQ(d.run(number), nullptr) << number;
  EXPECT_EQ(d.pictures().size(), 4u);  // header and photo of each present card
  const TextRun* one = d.run("1");
  EXPECT_FLOAT_EQ(one->x, 1.5f * (8 + 44) + 100);
  EXPECT_EQ(one->align, 1);
}

TEST(UiCourseSelect, PhotoOffsets) {
  struct Case {
    int32_t offset_y;
    int photos;
    float top, height;  // of a photo part, arcade pixels
  };
  for (const Case c : {Case{0, 5, 112, 144}, Case{-10, 5, 112, 134}, Case{12, 5, 124, 144}, Case{-143, 5, 112, 1},
                       Case{-144, 0, 0, 0}, Case{-300, 0, 0, 0}}) {
    SCOPED_TRACE(c.offset_y);
    Course d;
    d.m.course_values[1] = 3;
    d.m.course_values[2] = c.offset_y;
    d.frame(10, true);
    std::vector<Quad> photos;
    for (const Quad& q : d.pictures())
      if (q.y0 != std::round(1.5f * 72 + 50)) photos.push_back(q);
    ASSERT_EQ(int(photos.size()), c.photos);
    if (photos.empty()) continue;
    EXPECT_EQ(photos[0].x0, std::round(1.5f * (8 + 3) + 100));
    EXPECT_EQ(photos[0].y0, std::round(1.5f * c.top + 50));
    EXPECT_EQ(photos[0].y1, std::round(1.5f * (c.top + c.height) + 50));
  }
}

TEST(UiCourseSelect, CaptionProgressAndDimmedWait) {
  const std::string pct99 = "PREPARING THE COURSE 99%";
  for (float progress : {0.999f, 1.0f, 1.5f}) {
    Course d;
    d.m.course_waiting = true;
    d.m.course_progress = progress;
    d.frame(10, true);
    EXPECT_NE(d.run(pct99), nullptr) << progress;
    EXPECT_FLOAT_EQ(d.amber_bar(), std::round(1.5f * (116 + 362 * std::min(progress, 1.0f)) + 100) - 274) << progress;
  }
  {
    Course d;
    d.m.course_waiting = true;
    d.m.course_progress = 0;
    d.m.course_other_first = true;
    d.frame(10, true);
    EXPECT_NE(d.run("ANOTHER COURSE FIRST 0%"), nullptr);
    EXPECT_FLOAT_EQ(d.amber_bar(), std::round(1.5f * 118 + 100) - 274);  // at least 2 pixels
  }
  // Waiting without progress: no frame, every card dimmed, the chosen mirror state in the caption.
  Course d;
  d.m.course_index = 1;
  d.m.course_waiting = true;
  d.m.course_progress = -1;
  d.m.mirror_shown = false;
  d.m.mirror_chosen = true;
  d.s.scud.laps_beginner_day = 4;
  d.frame(10, true);
  const uint32_t red = Overlay::pack_colour(rgb(235, 0, 0));
  int red_quads = 0;
  for (const Quad& q : d.quads()) red_quads += q.colour == red && q.mode == 1;
  EXPECT_EQ(red_quads, 0);
  for (const Quad& q : d.pictures()) EXPECT_EQ(q.colour, Overlay::pack_colour({0.55f, 0.55f, 0.55f, 1}));
  EXPECT_NE(d.run("SHORT COURSE x 4 LAPS"), nullptr);
  EXPECT_NE(d.run("MIRROR"), nullptr);
  // Not waiting: the frame's eight bars and the selected card at full strength.
  d.m.course_waiting = false;
  d.frame(10, true);
  red_quads = 0;
  for (const Quad& q : d.quads()) red_quads += q.colour == red && q.mode == 1;
  EXPECT_EQ(red_quads, 8);
  EXPECT_EQ(d.run("MIRROR"), nullptr);
  EXPECT_NE(d.run("\xE2\x86\x90\xE2\x86\x92 ENTER"), nullptr);
  d.m.wheel_moved = true;
  d.frame(10, true);
  EXPECT_EQ(d.run("\xE2\x86\x90\xE2\x86\x92 ENTER"), nullptr);
}

}  // namespace
