// The modern look's frames read back through their draw lists: accents, the left edge, which
// title shows, fades, the Credits page, hit areas and value boxes as the next input uses them,
// and the item panel's scrolling, fading and rows.
#include "menu_draw_fixture.h"

namespace {

using namespace menutest;
using Code = Menu::Code;
using Action = Menu::Action;

// Settings outside 0 to 2 take the nearest end: -1 gives the yellow of 0, and 7 gives the red of
// 2. The accents are read from the ui namespace, not from the menu, so they must be compared after
// this case's frame and before the next one draws.
TEST(UiMenuDraw, AccentByMenuColourClamped) {
  struct Case {
    int32_t setting;
    Colour accent, dark;
  };
  const Colour yellow = rgb(255, 255, 0), blue = rgb(0, 165, 255), red = rgb(255, 0, 0);
  const Case cases[] = {{-1, yellow, rgb(138, 106, 0)},
                        {0, yellow, rgb(138, 106, 0)},
                        {1, blue, rgb(12, 60, 150)},
                        {2, red, rgb(150, 12, 12)},
                        {7, red, rgb(150, 12, 12)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    Drawn d;
    d.s.menu_colours = c.setting;
    d.m.open_pause();
    // open_pause comes after the fixture's own settle, so the timers are set past the fade-ins
    // again. Otherwise the colour compared below, alpha included, could be caught partway through
    // a fade.
    d.settle();
    d.frame(10, true);
    EXPECT_TRUE(same(ui::accent, c.accent));
    EXPECT_TRUE(same(ui::accent_dark, c.dark));
    const TextRun* paused = d.run("PAUSED");
    ASSERT_NE(paused, nullptr);
    EXPECT_TRUE(same(paused->colour, c.accent));
  }
}

// The left edge S is 128 units into the centred 16:9 area. At 720 high that area is 1280 wide, so
// a 2000 wide window leaves (2000 - 1280) / 2 = 360 on its left, while 1000 and 1280 leave
// nothing.
TEST(UiMenuDraw, LeftEdgeInNarrowAndWideWindows) {
  struct Case {
    int w, h;
    float wide_left;  // left edge of the centred 16:9 area
  };
  for (const Case c : {Case{1000, 720, 0}, Case{1280, 720, 0}, Case{2000, 720, 360}}) {
    SCOPED_TRACE(c.w);
    Drawn d(c.w, c.h);
    d.frame();
    const float S = c.wide_left + 128 * d.Q;
    // run() compares whole strings, so the footer has to match to the byte. The two escapes are
    // the UTF-8 bytes of a middle dot.
    const TextRun* footer = d.run("Ostrel  \xC2\xB7  Daytona USA 2: Power Edition (Model 3, 1998)");
    ASSERT_NE(footer, nullptr);
    EXPECT_FLOAT_EQ(footer->x, S - 10 * d.Q);
    const auto quit = d.runs("Quit");  // its shadow, then the label; not the cursor row: no glow
    ASSERT_EQ(quit.size(), 2u);
    EXPECT_NEAR(quit[1]->x, S + 14 * d.Q, 1e-3);
  }
}

TEST(UiMenuDraw, WhichTitleShows) {
  const std::string start = "PRESS START BUTTON", any = "PRESS ANY BUTTON";
  {
    Drawn d;
    // The fixture starts on the main menu, and reset goes back to the title. With neither an
    // arcade font nor a title picture the prompt asks for any button, and with either of them it
    // asks for START.
    d.m.reset();
    d.settle();
    d.frame(0.5f);
    EXPECT_NE(d.run(any), nullptr);
    EXPECT_EQ(d.run(start), nullptr);
  }
  Drawn font(1280, 720, true);
  Drawn picture;
  picture.o.set_title_picture(std::vector<uint32_t>(64 * 36, 0xFF804020u), 64, 36);
  // The fixture built its atlas before the picture was set, so the atlas is built again to give
  // the picture a place in it.
  picture.o.build_atlas(1280, 720);
  for (Drawn* d : {&font, &picture}) {
    d->m.reset();
    d->settle();
    // Shown 0.6 s of every second.
    for (float t : {0.0f, 0.5f, 0.59f, 3.2f}) {
      // The blink depends on the fraction of the second: 3.2 falls at 0.2 and shows the prompt,
      // 3.7 falls at 0.7 and hides it. The times 0.59 and 0.61 sit close on either side of the
      // switch.
      d->frame(t);
      EXPECT_NE(d->run(start), nullptr) << t;
      EXPECT_EQ(d->run(any), nullptr);
    }
    for (float t : {0.61f, 0.9f, 3.7f}) {
      d->frame(t);
      EXPECT_EQ(d->run(start), nullptr) << t;
    }
  }
}

// The quads drawing a picture over the whole window (mode 0, from that picture's atlas place).
std::vector<Quad> window_pictures(const Drawn& d, const Overlay::AtlasPicture& pic) {
  // Draw list vertices come six to a quad. A quad is matched by its first vertex, which has to
  // carry the picture's smallest u and v.
  std::vector<Quad> out;
  const auto& v = d.o.draw_list.vertices;
  for (size_t i = 0; i + 6 <= v.size(); i += 6)
    if (v[i].mode == 0 && std::fabs(v[i].u - pic.u_min) < 1e-6f && std::fabs(v[i].v - pic.v_min) < 1e-6f) {
      // quads() walks the same vertices in sixes, so quad i / 6 is the one that starts at vertex
      // i.
      const Quad q = d.quads()[i / 6];
      // Only the width is tested: a picture that spans the window from side to side counts,
      // whatever its height.
      if (q.x0 <= 0 && q.x1 >= d.W) out.push_back(q);
    }
  return out;
}

TEST(UiMenuDraw, HandOverFromTheTitle) {
  // Halfway through the hand-over: p = 0.5.
  for (bool font : {false, true}) {
    SCOPED_TRACE(font);
    Drawn d(1280, 720, font);
    d.o.set_title_picture(std::vector<uint32_t>(64 * 36, 0xFF804020u), 64, 36);
    d.o.set_logo_picture(std::vector<uint32_t>(100 * 50, 0xFFFFFFFFu), 100, 50);
    d.o.build_atlas(1280, 720);
    d.m.reset();
    d.settle();
    d.press(Menu::Action::Select);  // any button: the main menu, the hand-over starting
    ASSERT_EQ(d.m.nav.screen, Screen::Main);
    // The timer has to start at 0 here, which shows that the key press began the hand-over. The
    // next line then moves it to the halfway point by hand, as frames alone do not advance it in
    // this test.
    ASSERT_EQ(d.m.nav.open_timer, 0);
    d.m.nav.open_timer = 0.45f;
    d.frame(0.5f);
    // The arcade menu keeps the title at full strength under a darkening veil; the modern one fades it out.
    const std::vector<Quad> title = window_pictures(d, d.o.title);
    ASSERT_FALSE(title.empty());
    // The quad drawn last is the one judged. Half strength is 0.5 * 255 = 127.5, which rounds to
    // 128.
    EXPECT_EQ(title.back().colour >> 24, font ? 255u : 128u);
    bool veil = false;
    for (const Quad& q : d.quads())
      veil = veil || (q.mode == 1 && (q.colour & 0xFFFFFF) == 0 && q.colour >> 24 == 79 && q.x1 >= d.W);
    // The veil must be there with the arcade font and absent without it, so a veil in the modern
    // look fails as well.
    EXPECT_EQ(veil, font);
    // The logo halfway between its title place and the menu's.
    const float Q = d.Q;
    // The logo is 620 units wide on the title. Halfway to the arcade menu's 420 it is (620 + 420)
    // / 2 = 520 units wide, and halfway to the modern menu's 640 it is 630.
    const float target = font ? 420 * Q : 640 * Q;
    bool logo = false;
    for (const Quad& q : d.quads())
      logo =
          logo || (q.mode == 0 && (q.colour >> 24) == 255 && std::fabs((q.x1 - q.x0) - (620 * Q + target) / 2) < 0.01f);
    EXPECT_TRUE(logo);
  }
}

TEST(UiMenuDraw, LogoOfTheMainAndPauseMenus) {
  Drawn d;
  d.o.set_logo_picture(std::vector<uint32_t>(100 * 50, 0xFFFFFFFFu), 100, 50);
  d.o.build_atlas(1280, 720);
  // Finds the logo by its width among the opaque textured quads and returns its top edge. With no
  // such quad it returns -1, which is far from the expected tops, so a missing logo fails the
  // comparison.
  auto logo_top = [&](float width) {
    for (const Quad& q : d.quads())
      if (q.mode == 0 && (q.colour >> 24) == 255 && std::fabs((q.x1 - q.x0) - width) < 0.01f) return q.y0;
    return -1.0f;
  };
  const float Q = d.Q;
  // At time 0 the sine is 0, so this frame gives the resting height that the next one is measured
  // against.
  d.frame(0);
  EXPECT_NEAR(logo_top(640 * Q), 64 * Q, 1e-3);
  d.frame(1.7f);  // bobbing by 4 sin(0.9 t)
  EXPECT_NEAR(logo_top(640 * Q), 64 * Q + 4 * Q * std::sin(0.9f * 1.7f), 1e-3);
  d.m.open_pause();
  d.settle();
  // The pause menu's logo is narrower and stays still. At 1.7 s the main menu's is almost at its
  // peak, as sin(1.53) is about 0.999, so a bob carried over to this menu would show as nearly 4
  // units.
  for (float t : {0.0f, 1.7f}) {
    d.frame(t, true);
    EXPECT_NEAR(logo_top(480 * Q), 64 * Q, 1e-3);
  }
}

TEST(UiMenuDraw, CreditsClickAnywhereActsOnItemZero) {
  for (bool font : {false, true}) {
    SCOPED_TRACE(font);
    // Two points near opposite corners and one in the middle stand for the whole page. A new
    // fixture is made for each, because the click leaves the Credits page.
    for (auto [x, y] : {std::pair{3.0f, 3.0f}, std::pair{1270.0f, 700.0f}, std::pair{640.0f, 360.0f}}) {
      Drawn d(1280, 720, font);
      d.open(Id::OpenCredits);
      ASSERT_EQ(d.m.nav.screen, Screen::Credits);
      ASSERT_EQ(d.m.arcade_look(d.o), font);
      // The click is looked up in the areas recorded while drawing, so the page must be drawn
      // before it is clicked.
      d.frame();
      ASSERT_EQ(d.m.targets.item_areas.size(), 1u);
      d.click(x, y);  // the page's only item: Back
      EXPECT_EQ(d.m.nav.screen, Screen::Main);
    }
  }
}

TEST(UiMenuDraw, ClosingAndStartFades) {
  {  // Resume closes without a fade.
    Drawn d;
    d.m.open_pause();
    d.settle();
    d.m.nav.close_timer = 0.1f;
    d.m.nav.close_code = Code::Resume;
    d.frame(10, true);
    // -1 means that the last quad is not a black one over the whole window. A fully transparent
    // fade that was still drawn would give 0 and fail here.
    EXPECT_EQ(d.last_black_over_window(), -1);
  }
  // Alpha grows with the close timer up to a full length of 0.7 s for the two starts and 0.35 s
  // for Quit. Half of either gives 127.5, rounded to 128, and a timer past the end, such as 2 s,
  // stays at 255.
  struct Case {
    Code code;
    float timer;
    int alpha;
  };
  for (const Case c :
       {Case{Code::Start, 0.35f, 128}, Case{Code::Start, 0.7f, 255}, Case{Code::Start, 2, 255},
        Case{Code::StartLinkedRace, 0.7f, 255}, Case{Code::Quit, 0.175f, 128}, Case{Code::Quit, 0.35f, 255}}) {
    Drawn d;
    d.m.nav.close_timer = c.timer;
    d.m.nav.close_code = c.code;
    d.frame();
    EXPECT_EQ(d.last_black_over_window(), c.alpha) << int(c.code) << " " << c.timer;
  }
  // The program opens from black over 0.8 s, in the modern look only.
  for (auto [time, alpha] : {std::pair{-1.0f, 255}, std::pair{0.0f, 255}, std::pair{0.4f, 32}, std::pair{0.8f, -1}}) {
    // The fade from black is not linear: at half its length the alpha is 32, about an eighth of
    // 255, where a straight line would give 128. A time before the start counts as fully black,
    // and at 0.8 s the quad is gone.
    Drawn d;
    d.m.nav.menu_time = time;
    d.frame();
    EXPECT_EQ(d.last_black_over_window(), alpha) << time;
  }
  Drawn arcade(1280, 720, true);
  // The same moment gives full black in the modern look, so finding nothing here shows that the
  // arcade look skips the opening fade.
  arcade.m.nav.menu_time = 0;
  arcade.frame();
  EXPECT_EQ(arcade.last_black_over_window(), -1);
}

TEST(UiMenuDraw, CourseSelectDrawsNothingElse) {
  for (bool behind : {false, true}) {
    Drawn d;
    d.m.open_course_select(20);
    // The dialog, a closing fade and the opening fade are all switched on together. Each would add
    // something to another screen's frame, so the checks below fail if course select lets one of
    // them through.
    d.m.scud_dialog.dialog_open = true;
    d.m.nav.close_timer = 0.3f;
    d.m.nav.close_code = Code::Start;
    d.m.nav.menu_time = 0;
    d.frame(10, behind);
    for (const TextRun& r : d.o.text_runs) EXPECT_EQ(r.style, -2) << r.text;
    EXPECT_TRUE(d.m.targets.dialog_areas.empty());
    EXPECT_EQ(d.last_black_over_window(), -1);
    const Quad first = d.quads().front();
    // The first quad must cover the window's width exactly when no game is behind. With a game
    // behind, a backdrop there would hide it.
    EXPECT_EQ(first.x0 <= 0 && first.x1 >= d.W, !behind);  // the backdrop only without a game
  }
}

// Every recorded item area, pointed at in the next input, moves the cursor onto its item; every
// tab area switches to its tab.
void check_round_trip(Drawn& d) {
  d.frame();
  // These are copies, because later frames record areas of their own into the menu.
  const std::vector<Menu::HitArea> areas = d.m.targets.item_areas, tabs = d.m.targets.tab_areas;
  const Screen screen = d.m.nav.screen;
  ASSERT_FALSE(areas.empty());
  for (const Menu::HitArea& a : areas) {
    // The areas are put back before each input, so each one is tested against the layout of the
    // single frame drawn above, whatever the previous input left there.
    d.m.targets.item_areas = areas;
    d.point(a.x + a.width / 2, a.y + a.height / 2);
    EXPECT_EQ(d.m.nav.cursor, a.index) << a.label;
  }
  const std::vector<Screen> order = d.m.tab_screens();
  for (const Menu::HitArea& t : tabs) {
    // A negative index does not name a tab, and it would be out of range in the order list below.
    if (t.index < 0) continue;
    // The previous click may have left on another tab, so the starting screen is opened and drawn
    // again before the next one. The tab places come from the first frame, so they must not have
    // moved.
    d.m.go_to(screen, false);
    d.frame();
    d.click(t.x + t.width / 2, t.y + t.height / 2);
    EXPECT_EQ(d.m.nav.screen, order[size_t(t.index)]);
  }
}

TEST(UiMenuDraw, HitAreasLieWhereTheInputLooks) {
  for (bool font : {false, true}) {
    SCOPED_TRACE(font);
    {
      Drawn d(1280, 720, font);
      check_round_trip(d);
    }
    for (Id opener : {Id::OpenSettings, Id::OpenControls, Id::OpenGameOptions, Id::OpenRoms, Id::OpenLinkPlay}) {
      Drawn d(1280, 720, font);
      d.open(opener);
      SCOPED_TRACE(int(d.m.nav.screen));
      check_round_trip(d);
    }
    Drawn pause(1280, 720, font);
    pause.m.open_pause();
    pause.settle();
    check_round_trip(pause);
  }
}

TEST(UiMenuDraw, ValueBoxesAndSliderTrackTakeClicks) {
  for (bool font : {false, true}) {
    SCOPED_TRACE(font);
    Drawn d(1280, 720, font);
    d.open(Id::OpenSettings);
    d.m.nav.cursor = d.index_of(Id::MaxAspect);
    // Starts at 1 so that a step up and a step back down can both be seen.
    d.s.max_aspect = 1;
    d.frame();
    ASSERT_GT(d.m.targets.value_box_width, 0);
    auto row_centre = [&](int32_t index) {
      for (const Menu::HitArea& a : d.m.targets.item_areas)
        if (a.index == index) return a.y + a.height / 2;
      // ASSERT macros return without a value and cannot be used in a lambda that returns a float,
      // so the failure is added by hand and -1 is returned.
      ADD_FAILURE() << "no area for item " << index;
      return -1.0f;
    };
    const float y = row_centre(d.m.nav.cursor);
    // The value box reacts by side: a click at nine tenths of its width steps the value up, and
    // one at a tenth steps it down. The box gives only x and width, so y comes from the row's own
    // area.
    d.click(d.m.targets.value_box_x + 0.9f * d.m.targets.value_box_width, y);
    EXPECT_EQ(d.s.max_aspect, 2);
    d.frame();
    d.click(d.m.targets.value_box_x + 0.1f * d.m.targets.value_box_width, y);
    EXPECT_EQ(d.s.max_aspect, 1);

    d.m.nav.cursor = d.index_of(Id::Volume);
    d.frame();
    // With frame_dt at 0 the list does not ease towards its target, so the scroll is set there by
    // hand. The next frame then records the row and the slider at their scrolled places.
    d.m.motion.scroll = d.m.motion.scroll_target;  // the list scrolled there
    d.frame();
    // A click sets the volume from its share of the track, so a quarter of the width gives 25.
    d.click(d.m.targets.slider_x + 0.25f * d.m.targets.slider_width, row_centre(d.m.nav.cursor));
    EXPECT_EQ(d.s.volume, 25);
  }
}

TEST(UiMenuDraw, MainListHighlightAndGameBox) {
  Drawn d;
  d.m.nav.cursor = 0;  // the game choice with two games
  d.frame();
  const float y = 180 * d.Q;
  EXPECT_FLOAT_EQ(d.m.motion.cursor_y, y);  // in place on the first frame
  ASSERT_GT(d.m.targets.game_box_width, 0);
  EXPECT_NEAR(d.m.targets.game_box_x + d.m.targets.game_box_width, d.m.left_margin(d.o) + 418 * d.Q, 1e-3);
  d.m.nav.cursor = 3;
  // The fixture freezes motion with a frame_dt of 0. One real step of 1/60 s must move the
  // highlight part of the way from row 0 at 180 units to row 3 at 180 + 3 * 70 = 390, reaching
  // neither end.
  d.m.motion.frame_dt = 1.0f / 60;
  d.frame();
  EXPECT_GT(d.m.motion.cursor_y, y);
  EXPECT_LT(d.m.motion.cursor_y, y + 3 * 70 * d.Q);
  EXPECT_EQ(d.m.targets.game_box_width, 0);  // only on the cursor row
}

// The Settings panel's geometry as the player sees it.
struct Panel {
  // Top of the panel, visible height, full content height and height of an ordinary row, in window
  // pixels with the overlay's scale already applied. The list scrolls when D is greater than V.
  float y, V, D, K;
  std::vector<float> tops;  // content tops of the rows
  std::vector<float> heights;
};

// Works out the panel's layout from the item list and the drawn title, apart from the menu's own
// scrolling state, so that the scroll tests have something independent to compare with.
Panel settings_panel(Drawn& d) {
  Panel p;
  d.frame();
  const TextRun* title = d.run("Settings");
  EXPECT_NE(title, nullptr);
  p.y = title->y + d.o.line_height(0) + 30 * d.Q;
  p.K = 64 * d.Q;
  float at = 20 * d.Q;
  for (const Menu::Item& it : d.m.items(Screen::Settings)) {
    // A heading without a label is only a gap, 0.4 * 54 = 21.6 units high. The content also has 20
    // units of padding above the first row and 16 below the last.
    const float h = it.kind == Kind::Heading ? (it.label.empty() ? 0.4f * 54 : 54) * d.Q : p.K;
    p.tops.push_back(at);
    p.heights.push_back(h);
    at += h;
  }
  p.D = at + 16 * d.Q;
  // Room under the panel for the longest hint of the list, wrapped to the panel's width.
  size_t hint_lines = 1;
  // The longest hint of the whole list sets the room, not the hint of the cursor row, so the panel
  // keeps its height while the cursor moves.
  for (const Menu::Item& it : d.m.items(Screen::Settings)) {
    std::string flat = it.hint;
    for (char& ch : flat)
      if (ch == '\n') ch = ' ';
    if (!flat.empty()) hint_lines = std::max(hint_lines, d.o.wrap_lines(4, flat, 0, 852 * d.Q).size());
  }
  // The 150 units already hold one line of hint, so only the further lines are taken off. A list
  // shorter than the room makes the panel shorter too.
  p.V = std::min(d.H - p.y - 150 * d.Q - float(hint_lines - 1) * d.o.line_height(4), p.D);
  return p;
}

// Boxes 4 units wide: the panel's scrollbar.
int scrollbars(const Drawn& d) {
  int n = 0;
  // The comparison adds 1 for a match and 0 otherwise. hw is a half width, hence the doubling.
  for (const Quad& q : d.quads()) n += q.mode == 1 && std::fabs(2 * q.hw - 4 * d.Q) < 1e-3f;
  return n;
}

TEST(UiMenuDraw, ItemPanelScrollTargets) {
  {  // A list that fits does not scroll.
    Drawn d;
    d.open(Id::OpenLinkPlay);
    d.open(Id::HostRace);
    ASSERT_EQ(d.m.nav.screen, Screen::LinkedRace);
    // Motion is running here, so a list with a wrong target would start to scroll and be noticed.
    d.m.motion.frame_dt = 1.0f / 60;
    d.frame();
    EXPECT_EQ(d.m.motion.scroll_target, 0);
    EXPECT_EQ(d.m.motion.scroll, 0);
    EXPECT_EQ(scrollbars(d), 0);
  }
  Drawn d;
  d.open(Id::OpenSettings);
  Panel p = settings_panel(d);
  ASSERT_GT(p.D, p.V);
  EXPECT_EQ(scrollbars(d), 1);
  const int32_t last = int32_t(p.tops.size()) - 1, middle = d.index_of(Id::ShowFps);
  d.m.nav.cursor = middle;
  d.frame();
  // Going down, the target leaves 1.5 rows visible below the cursor row: the row's bottom is its
  // top plus K, and V less 1.5 K is where that bottom may lie in the panel.
  EXPECT_NEAR(d.m.motion.scroll_target, p.tops[size_t(middle)] + p.K - p.V + 1.5f * p.K, 1e-3);
  d.m.nav.cursor = last;
  d.frame();
  EXPECT_NEAR(d.m.motion.scroll_target, p.D - p.V, 1e-3);  // the last row's margin would pass the end
  // Back to the top: the target comes down to keep 1.5 rows above the cursor, then to 0.
  d.m.nav.cursor = d.index_of(Id::Textures);
  d.frame();
  EXPECT_NEAR(d.m.motion.scroll_target, p.tops[size_t(d.m.nav.cursor)] - 1.5f * p.K, 1e-3);
  // Item 1 starts at most 20 + 64 = 84 units down the list, less than the 1.5 * 64 = 96 kept above
  // the cursor. The target would be negative and is held at 0.
  d.m.nav.cursor = 1;
  d.frame();
  EXPECT_EQ(d.m.motion.scroll_target, 0);
}

TEST(UiMenuDraw, ItemPanelEdgeFading) {
  // inside is the share of the row's height within the visible band. The values fit a fade from 0
  // at 0.6 to 1 at 1.0: (0.79 - 0.6) / 0.4 = 0.475, and 0.5 lies below it. The row at 0.79 is
  // drawn but cannot be pointed at.
  struct Case {
    float inside;
    bool drawn;
    float vis;  // -1: not drawn
    bool area;
  };
  const Case cases[] = {{0.5f, false, -1, false}, {0.79f, true, 0.475f, false}, {1.0f, true, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inside);
    Drawn d;
    d.open(Id::OpenSettings);
    Panel p = settings_panel(d);
    const int32_t j = d.index_of(Id::CarShadow);
    // The cursor goes to the last row so that the label read below has the plain row's alpha of
    // 0.66, not the cursor row's look. The scroll set next stays put because frame_dt is 0.
    d.m.nav.cursor = int32_t(p.tops.size()) - 1;
    // The row's top goes (1 - inside) of a row above the band's top, y + 6.
    d.m.motion.scroll = p.tops[size_t(j)] - 6 * d.Q + (1 - c.inside) * p.K;
    d.frame();
    const TextRun* label = d.run("Car shadow");
    bool area = false;
    for (const Menu::HitArea& a : d.m.targets.item_areas) area = area || a.index == j;
    EXPECT_EQ(area, c.area);
    // Stops the test when the label's presence is wrong. The null check after it is for the case
    // where the row is rightly not drawn.
    ASSERT_EQ(label != nullptr, c.drawn);
    if (label) {
      EXPECT_NEAR(label->colour.a, 0.66f * c.vis, 1e-3);
    }
  }
}

TEST(UiMenuDraw, ItemPanelSliderDotAndRowHeights) {
  for (int32_t volume : {0, 100}) {
    Drawn d;
    d.s.volume = volume;
    // The other two sliders are set to half so that their fills are neither 6 nor 220 units wide.
    // Only the volume's fill can then match the search below.
    d.s.music_volume = d.s.sfx_volume = 50;
    d.open(Id::OpenSettings);
    d.m.nav.cursor = d.index_of(Id::Volume);
    d.frame();
    d.m.motion.scroll = d.m.motion.scroll_target;
    d.frame();
    // At volume 0 the fill keeps a width equal to its 6 unit height, which leaves a dot instead of
    // nothing. At 100 it is as long as the track.
    const float fill = volume == 0 ? 6 * d.Q : 220 * d.Q;
    int fills = 0;  // in the accent; the tracks under them are white
    for (const Quad& q : d.boxes(d.m.targets.slider_x, -1, fill, 6 * d.Q))
      fills += (q.colour & 0xFFFFFF) == (Overlay::pack_colour(ui::accent) & 0xFFFFFF);
    EXPECT_EQ(fills, 1) << volume;
  }
  struct Case {
    Id opener;
    float row, heading;
  };
  for (const Case c : {Case{Id::OpenControls, 56, 48}, Case{Id::OpenSettings, 64, 54}}) {
    Drawn d;
    d.open(c.opener);
    d.frame();
    const auto& list = d.m.items(d.m.nav.screen);
    const Menu::HitArea* previous = nullptr;
    for (const Menu::HitArea& a : d.m.targets.item_areas) {
      EXPECT_NEAR(a.height, c.row * d.Q, 1e-3);
      if (previous) {
        // Headings record no area, so an index that jumps by 2 over a heading means that one lies
        // between the two rows. On the Controls screen the step is then 56 + 48 = 104 units
        // instead of 56.
        const bool across = a.index == previous->index + 2 && list[size_t(a.index - 1)].kind == Kind::Heading;
        EXPECT_NEAR(a.y - previous->y, (across ? c.row + c.heading : c.row) * d.Q, 1e-3);
      }
      previous = &a;
    }
  }
}

TEST(UiMenuDraw, ItemPanelRows) {
  Drawn d;
  d.open(Id::OpenControls);
  // Both the key and the pad of one input are cleared, so exactly two dashes are expected. A third
  // would mean that another input is unbound by default.
  d.s.bindings[1].key.clear();
  d.s.bindings[1].pad.clear();
  d.frame();
  // An unbound input is a dimmed dash in both columns.
  int dashes = 0;
  for (const TextRun& r : d.o.text_runs)
    if (r.text == "\xE2\x80\x94") {
      ++dashes;
      EXPECT_NEAR(r.colour.a, 0.35f, 1e-4);
    }
  EXPECT_EQ(dashes, 2);
  EXPECT_NE(d.run("KEYBOARD"), nullptr);
  // The row being captured shows the pulsing box instead of both columns.
  d.m.edit.capture_index = 0;
  d.frame();
  EXPECT_NE(d.run("Press a key or a gamepad button\xE2\x80\xA6"), nullptr);
  EXPECT_EQ(d.run(ui::key_label(d.s.bindings[0].key)), nullptr);

  // The hint under the panel is one paragraph: its line feeds are spaces, and it breaks only
  // where the panel's width makes it.
  Drawn main;
  main.m.nav.cursor = 0;
  // The panel is drawn directly here and not through the menu's draw, so the overlay's frame has
  // to be begun by hand first.
  main.o.begin_frame(10);
  main.m.draw_item_panel(main.o, 100, 100, 860 * main.Q, 1);
  const std::string& hint = main.m.items(Screen::Main)[0].hint;
  // Without a line feed in this hint the check below would prove nothing, so its presence is
  // required first.
  ASSERT_NE(hint.find('\n'), std::string::npos);
  std::string flat = hint;
  for (char& ch : flat)
    if (ch == '\n') ch = ' ';
  std::string shown;
  for (const std::string& line : main.o.wrap_lines(4, flat, 0, 852 * main.Q)) {
    EXPECT_NE(main.run(line), nullptr) << line;
    // The lines are joined again with single spaces. Comparing the result with the flattened hint
    // shows that wrapping neither lost nor repeated a word.
    shown += (shown.empty() ? "" : " ") + line;
  }
  EXPECT_EQ(shown, flat);
}

TEST(UiMenuDraw, DialogEasesInAndMarksTheChoice) {
  for (bool font : {false, true}) {
    SCOPED_TRACE(font);
    Drawn d(1280, 720, font);
    d.m.scud_dialog.dialog_open = true;
    const float whole = font ? 0.2f : 0.25f;
    const std::string title = font ? "SCUD RACE'S COURSES" : "Scud Race's courses";
    d.m.scud_dialog.dialog_time = 0;
    d.frame();
    const TextRun* r = d.run(title);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->colour.a, 0);
    // The height is copied because r points into the overlay's text runs, which the next frame
    // records anew.
    const float hidden_y = r->y;
    d.m.scud_dialog.dialog_time = whole / 2;
    d.frame();
    EXPECT_GT(d.run(title)->colour.a, 0);
    EXPECT_LT(d.run(title)->colour.a, 1);
    d.m.scud_dialog.dialog_time = whole;
    d.frame();
    EXPECT_FLOAT_EQ(d.run(title)->colour.a, 1);
    if (!font) {
      EXPECT_NEAR(hidden_y - d.run(title)->y, 20 * d.Q, 1e-3);  // rises into place
      EXPECT_NE(d.run("computer: about 5 minutes, ~150 MB kept in cache/."), nullptr);
    }
    ASSERT_EQ(d.m.targets.dialog_areas.size(), 2u);
    d.m.scud_dialog.dialog_choice = 1;
    d.frame();
    // A copy, as the frames and inputs that follow may replace the recorded areas, and the button
    // is clicked only at the end.
    const Menu::HitArea b = d.m.targets.dialog_areas[1];
    if (font) {
      const TextRun* cursor = d.runs("\xE2\x96\xB6").back();  // after the menu's own
      EXPECT_FLOAT_EQ(cursor->x, b.x + 8 * float(d.o.arcade_scale(3)));
    } else {
      const auto fill = d.boxes(b.x, b.y, b.width, b.height);
      ASSERT_FALSE(fill.empty());
      EXPECT_EQ(fill[0].colour, Overlay::pack_colour(ui::accent));
    }
    // The next input finds the buttons where they were drawn.
    d.point(d.m.targets.dialog_areas[0].x + 5, d.m.targets.dialog_areas[0].y + 5);
    EXPECT_EQ(d.m.scud_dialog.dialog_choice, 0);
    EXPECT_EQ(d.click(b.x + 5, b.y + 5), Code::None);  // Cancel
    EXPECT_FALSE(d.m.scud_dialog.dialog_open);
  }
}

TEST(UiMenuDraw, CreditRowsNameWhatTheBuildUses) {
  // The line feed after each row keeps a name from matching across the end of one row and the
  // start of the next.
  std::string all;
  for (const ui::CreditRow& r : ui::credit_rows()) all += std::string(r.text) + "\n";
  EXPECT_EQ(ui::credit_rows().size(), 11u);
  for (const char* named :
       {"SDL2 (zlib licence)", "libtcc (LGPL-2.1)", "68000 and Z80 cores", "libzip (BSD-3-Clause)",
        "zlib (zlib licence)", "stb_image (public domain)", "SIL Open Font License 1.1", "Vulkan headers"})
    EXPECT_NE(all.find(named), std::string::npos) << named;
  for (const char* gone : {"SDL3", "(MIT)", "stb_image_write"}) EXPECT_EQ(all.find(gone), std::string::npos) << gone;
}

TEST(UiMenuDraw, StringHelpers) {
  EXPECT_EQ(ui::tune_text(7), "Tune 7");
  EXPECT_EQ(ui::tune_text(-12), "Tune -12");
  // n counts characters, not bytes: two characters of the accented text take three bytes. Zero and
  // negative counts give an empty string. In the last case the lead byte announces three bytes but
  // only two are left, and the result stops at the end of the text.
  struct Case {
    const char* text;
    int32_t n;
    const char* want;
  };
  const Case cases[] = {
      {"abc", 2, "ab"},
      {"abc", 9, "abc"},
      {"abc", 0, ""},
      {"abc", -1, ""},
      {"\xC3\xA9t\xC3\xA9", 2, "\xC3\xA9t"},
      {"\xE2\x96\xB6x", 1, "\xE2\x96\xB6"},
      {"\xF0\x9F\x98\x80yz", 2, "\xF0\x9F\x98\x80y"},
      {"a\xE2\x96", 2, "a\xE2\x96"},  // a sequence cut by the end
  };
  for (const Case& c : cases) EXPECT_EQ(ui::utf8_prefix(c.text, c.n), c.want) << c.text << " " << c.n;
}

TEST(UiMenuDraw, WrapText) {
  using Lines = std::vector<std::string>;
  // max counts characters, so the accented text of 5 characters and 9 bytes fits in 5. Runs of
  // spaces become one and trailing ones go. An empty line between two line feeds is kept, but a
  // final line feed adds none. A word longer than max stays whole.
  struct Case {
    const char* text;
    int32_t max;
    Lines want;
  };
  const Case cases[] = {
      {"a  b", 10, {"a b"}},
      {"abc def", 5, {"abc", "def"}},
      {"abc def", 7, {"abc def"}},
      {"abcdefghijkl", 5, {"abcdefghijkl"}},
      {"a\n\nb", 10, {"a", "", "b"}},
      {"", 10, {}},
      {"last\n", 10, {"last"}},
      {"trailing ", 10, {"trailing"}},
      {"\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9", 5, {"\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9"}},  // é counts one
      {"\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9", 4, {"\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9"}},
      {"one two three four", 9, {"one two", "three", "four"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::wrap_text(c.text, c.max), c.want) << c.text << " " << c.max;

  // The cutting form: a word longer than the line is cut, after a '/' when one fits.
  const Case cut[] = {
      {"abcdefghijkl", 5, {"abcde", "fghij", "kl"}},
      {"at /home/user/roms/x.zip now", 10, {"at", "/home/", "user/roms/", "x.zip", "now"}},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 2, {"\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9", "\xC3\xA9"}},
      {"abc def", 5, {"abc", "def"}},
      {"", 5, {}},
  };
  // In the path the first ten characters are "/home/user", so the cut falls after the second '/',
  // and the next ten end on a '/' by themselves. A word that is cut shares no line with its
  // neighbours: "x.zip now" has 9 characters and would fit in 10, yet it is split.
  for (const Case& c : cut) EXPECT_EQ(ui::wrap_text_cut(c.text, c.max), c.want) << c.text << " " << c.max;
}

}  // namespace
