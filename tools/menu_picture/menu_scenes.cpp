/*
 * Turns a screen's number or name into a menu state that can be drawn without any game files.
 * find_scene picks an entry from the fixed list, give_pictures paints pixel arrays in code and
 * hands them to the overlay, and set_up fills in sample rows and steers the menu to the screen.
 * The overlay needs its window size before set_up runs, because course select derives the game
 * picture's scale and origin from it.
 */
#include "menu_scenes.h"

#include <cmath>

#include "ui/arcade_font.h"

namespace menuscene {

using Menu = ui::Menu;
using Screen = Menu::Screen;

namespace {

// Red is the lowest byte and alpha the highest: pack(255, 220, 40) is 0xFF28DCFF. Clamping keeps
// an out-of-range channel from spilling into its neighbour.
uint32_t pack(int r, int g, int b, int a = 255) {
  auto c = [](int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
  return c(r) | c(g) << 8 | c(b) << 16 | c(a) << 24;
}

// A wordless logo: a red-to-orange slanted plate with a white rim and three stripes.
std::vector<uint32_t> logo(int w, int h) {
  // Pixels outside the plate stay 0, which is fully transparent.
  std::vector<uint32_t> px(size_t(w) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The left edge moves with the row: for 600 x 200 it is 66 at the top and 0 at the bottom,
      // and the right edge moves along with it, so each row of the plate is 534 wide.
      const int slant = (h - y) / 3;
      if (x < slant || x >= w - h / 3 + slant) continue;
      const bool rim = y < 6 || y >= h - 6 || x < slant + 6 || x >= w - h / 3 + slant - 6;
      // Bands of 18 pixels are counted from the slanted edge, so the stripes lean with the plate;
      // one band in five is yellow, in the middle half of the height.
      const bool stripe = ((x - slant) / 18) % 5 == 0 && y > h / 4 && y < 3 * h / 4;
      const int f = 255 * x / w;
      px[size_t(y) * w + x] = rim      ? pack(255, 255, 255)
                              : stripe ? pack(255, 220, 40)
                                       : pack(200 + f / 5, 30 + f / 3, 20);
    }
  return px;
}

// A title scene: sky, hills and a road to the horizon.
std::vector<uint32_t> title(int w, int h) {
  std::vector<uint32_t> px(size_t(w) * h);
  const int horizon = h * 11 / 20;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c;
      if (y < horizon) {
        const int k = 255 * y / horizon;
        c = pack(40 + k / 2, 90 + k / 3, 200 + k / 5);
        // The sine term runs from 0 to 2, so the crest lies between the horizon and 12% of the
        // height above it.
        const float hill = float(horizon) - float(h) * 0.06f * (1 + std::sin(float(x) / float(w) * 9.0f));
        if (float(y) > hill) c = pack(50, 110, 60);
      } else {
        // d goes from 0 at the horizon to just under 1 at the bottom row. It widens the road from
        // 8% of the width to nearly 98%, and the centre line with it.
        const float d = float(y - horizon) / float(h - horizon);
        const float half = 0.04f * float(w) + d * 0.45f * float(w);
        const bool road = std::fabs(float(x) - float(w) / 2) < half;
        // The ground is cut into 40 bands by d and every other one is painted, which makes the
        // dashes.
        const bool line = road && std::fabs(float(x) - float(w) / 2) < 2 + 6 * d && (int(d * 40) % 2 == 0);
        c = line ? pack(240, 240, 230) : road ? pack(70, 70, 78) : pack(60 + int(40 * d), 140, 60);
      }
      px[size_t(y) * w + x] = c;
    }
  return px;
}

// A course card: a header band (rows 0-39), a photo whose left and right halves differ (40-167)
// and a name plate with a mark at its left end (168-183).
std::vector<uint32_t> card(int n) {
  std::vector<uint32_t> px(size_t(88) * 184);
  const int hue = 40 * n;
  for (int y = 0; y < 184; ++y)
    for (int x = 0; x < 88; ++x) {
      uint32_t c;
      if (y < 40) {
        // The white bar tells cards apart by length: it ends at x = 15 for card 0 and at 65 for
        // card 5. Card 6 has card 0's bar again but other photo colours.
        c = (y > 14 && y < 26 && x > 8 && x < 16 + 10 * (n % 6)) ? pack(255, 255, 255) : pack(20, 30, 90);
      } else if (y < 168) {
        // A five-pixel line that moves one pixel right for every two rows, from around x = 4 at
        // the top of the photo to around 67 at its foot.
        const bool diagonal = std::abs((x - 4) - (y - 40) / 2) < 3;
        c = diagonal ? pack(255, 255, 255)
            : x < 44 ? pack(180 + hue % 70, 60 + hue % 120, 40)
                     : pack(30, 90 + hue % 100, 170);
      } else {
        c = x < 20 ? pack(240, 200, 0) : pack(15, 15, 20);
      }
      px[size_t(y) * 88 + x] = c;
    }
  return px;
}

void sample_roms(Menu& m) {
  m.roms.rows = {{"Daytona USA 2: Power Edition (dayto2pe.zip)", "Ready", 1},
                 {"Battle on the Edge, its dome (daytona2.zip)", "Not found", 0},
                 {"Scud Race Plus (scudplus.zip and scud.zip)", "12 chips missing (scud.zip?)", 0}};
  m.roms.other_folders = {"~/Games/arcade"};
}

}  // namespace

// The position in this list is the number find_scene accepts, so the order matters, and a screen
// added among the first twelve shifts the numbers after it. The list is built on the first call
// and lives until the program ends, so references to it stay valid.
const std::vector<Scene>& scenes() {
  static const std::vector<Scene> list = {
      {Screen::Title, false, "title"},
      {Screen::Main, false, "main"},
      {Screen::Settings, false, "settings"},
      {Screen::Controls, false, "controls"},
      {Screen::Credits, false, "credits"},
      {Screen::Pause, false, "pause"},
      {Screen::GameOptions, false, "game-options"},
      {Screen::LinkPlay, false, "link-play"},
      {Screen::LinkedRace, false, "linked-race"},
      {Screen::CourseSelect, false, "course-select"},
      {Screen::Roms, false, "roms"},
      {Screen::Preparing, false, "preparing"},
      {Screen::Roms, true, "first-run-roms"},
  };
  return list;
}

bool find_scene(const std::string& text, Scene& out, std::string& error) {
  // The two-digit limit means stoi cannot overflow. "07" gives link-play; "12" passes this test
  // but not the range, then matches no name and ends in the error. The first-run screen is thus
  // reached by name only.
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos && text.size() <= 2) {
    const int n = std::stoi(text);
    if (n >= 0 && n <= 11) {
      out = scenes()[size_t(n)];
      return true;
    }
  }
  for (const Scene& s : scenes())
    if (s.name == text) {
      out = s;
      return true;
    }
  // The names come from the list itself, so the message follows any change to it. out is left
  // untouched on failure.
  error = "no screen named \"" + text + "\" (a number 0-11, or";
  for (const Scene& s : scenes()) error += " " + s.name;
  error += ")";
  return false;
}

// A flag that is off leaves the overlay's picture as it was. Only the title is painted at the
// window's size; the sizes passed must match the arrays.
void give_pictures(ui::Overlay& o, const Pictures& p, int width, int height) {
  if (p.logo) o.set_logo_picture(logo(600, 200), 600, 200);
  if (p.title) o.set_title_picture(title(width, height), width, height);
  if (p.cards) {
    std::vector<ui::Overlay::CoursePicture> cards;
    for (int i = 0; i < 10; ++i) cards.push_back({card(i), 88, 184, false});
    o.set_course_pictures(std::move(cards));
  }
  if (p.font) o.set_arcade_font(ui::synthetic_arcade_capture());
}

bool set_up(Menu& m, ui::Overlay& o, const Scene& scene) {
  m.games = {{"dayto2pe", "Daytona USA 2"}, {"scudplus", "Scud Race Plus"}};
  m.reset();
  bool behind = false;
  switch (scene.screen) {
    // Nothing is opened here: this scene relies on the reset above alone.
    case Screen::Title: break;
    case Screen::Main:
      m.open_main();
      m.status_line = "Preparing in the background: 2 of 5 made";
      break;
    case Screen::Pause:
      m.open_pause();
      behind = true;
      break;
    case Screen::CourseSelect: {
      m.open_course_select(20);
      m.course.course_index = 1;
      // The game's 496 x 384 picture at the window's height, centred.
      const float k = float(o.window_height) / 384;
      o.screen_scale = k;
      o.screen_origin_x = std::round((float(o.window_width) - 496 * k) / 2);
      o.screen_origin_y = 0;
      break;
    }
    case Screen::Roms:
      sample_roms(m);
      if (scene.first_run) {
        m.open_roms(true);
      } else {
        m.open_main();
        m.go_to(Screen::Roms, true);
      }
      break;
    case Screen::Preparing:
      m.preparing.prepare_rows = {{"Daytona USA 2: the logo", "made", 1},
                                  {"Daytona USA 2: the title scene", "made", 1},
                                  {"Battle on the Edge: the dome", "making: 40 %", 0},
                                  {"Scud Race Plus: the course pictures", "waiting", 0}};
      // A fixed sample value, not worked out from the rows above.
      m.preparing.prepare_progress = 0.55f;
      m.open_preparing(true);
      break;
    // Reached by way of link play, with the race's fields filled in before the last step.
    case Screen::LinkedRace:
      m.open_main();
      m.go_to(Screen::LinkPlay, true);
      m.link.lobby_role = 1;
      m.link.race_pcs = 2;
      m.link.race_status = "Hosting on port 9178: 2 PCs in this race";
      m.go_to(Screen::LinkedRace, true);
      break;
    case Screen::LinkPlay:
      m.link.races = {{"192.168.1.20", 9178, 2, "", ""}, {"den-pc", 9178, 1, "version 0.1.11", "another version"}};
      m.open_main();
      m.go_to(scene.screen, true);
      break;
    // Settings, controls, credits and game options come here: they get no sample rows of their
    // own.
    default:
      m.open_main();
      m.go_to(scene.screen, true);
      break;
  }
  // Set after the switch, so these values hold whatever the open and go_to calls did to the
  // timers.
  m.nav.menu_time = 5;
  m.nav.screen_time = 5;
  m.motion.frame_dt = 0;
  return behind;
}

}  // namespace menuscene
