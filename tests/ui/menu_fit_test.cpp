// Every screen of the modern look, drawn headless through the menu model at 1280x720 and
// 1920x1080 with long real-world content (error lines, folder lists, race problems) and the
// cursor on each item in turn: every text stays inside the panel it is laid out in, and text
// outside any panel inside the window.
#include <algorithm>
#include <functional>
#include <tuple>

#include "menu_draw_fixture.h"

namespace {

using namespace menutest;

constexpr float kSlack = 0.5f;  // rounding of glyph positions

// The texts of the last frame that leave their panel (the last panel drawn before the text that
// holds the text's anchor point: the one it is drawn on) or, outside every panel, the window.
std::vector<std::string> overflows(const Drawn& d) {
  std::vector<std::string> out;
  for (size_t i = 0; i < d.o.text_runs.size(); ++i) {
    const TextRun& r = d.o.text_runs[i];
    if (r.text.empty() || r.colour.a <= 0.01f || r.style == -2) continue;
    const float left = r.x - r.width * float(r.align) / 2, right = left + r.width;
    const float h = r.style >= 0 ? d.o.line_height(r.style) : 16 * float(d.o.arcade_scale(int(r.scale)));
    const float ay = r.y + h / 2;
    const Overlay::Panel* in = nullptr;
    for (const Overlay::Panel& p : d.o.panels)
      if (p.first_text <= i && r.x >= p.x && r.x <= p.x + p.width && ay >= p.y && ay <= p.y + p.height) in = &p;
    const float lo = in ? in->x : 0, hi = in ? in->x + in->width : d.W;
    if (left < lo - kSlack || right > hi + kSlack || r.y < -kSlack || r.y + h > d.H + kSlack)
      out.push_back("\"" + r.text + "\" spans x " + std::to_string(left) + ".." + std::to_string(right) +
                    (in ? " in a panel " : " in the window ") + std::to_string(lo) + ".." + std::to_string(hi));
  }
  return out;
}

// Long content of the kind the program hands the menus.
void fill(Menu& m) {
  m.roms.rows = {{"Daytona USA 2: Power Edition (dayto2pe.zip)", "Ready", 1},
                 {"Battle on the Edge, its dome (daytona2.zip)", "47 chips missing", 0},
                 {"Scud Race Plus (scudplus.zip and scud.zip)", "33 chips missing (scud.zip?)", 0}};
  m.roms.message =
      "Not made: /home/someone/Downloads/Emulation/roms/arcade/model3/data/dayto2pe.part/crom_bank.bin: could not be "
      "written (No space left on device)";
  m.roms.other_folders = {"~/Emulation/roms/model3", "~/Emulation/roms/arcade", "~/arcade/roms",
                          "/media/someone/SD card/Emulation/roms/arcade", "/run/media/someone/USB/Arcade/roms"};
  m.roms.making = "Daytona USA 2";
  m.preparing.prepare_rows = {{"Daytona USA 2: the menus from your ROMs", "Making 40%", 0},
                              {"Scud Race Plus: the scenery of its courses, made once from your zips", "Waiting", 0},
                              {"Battle on the Edge: its dome", "Made", 1}};
  m.status_line = "Preparing in the background: 1 of 3 made";
  m.link.link_message =
      "The race could not be joined: 192.168.100.200:50123 answered with another Ostrel version "
      "(0.9.3), this PC has another";
  m.link.races = {{"192.168.100.200", 50123, 2, "Daytona USA 2, 8 laps, expert", "another Ostrel version (0.9.3)"},
                  {"living-room-pc.local", 50123, 3, "", ""}};
  m.link.race_status = "Waiting for the main cabinet to start the race: 3 PCs are in, the next race begins soon";
  m.link.linked_race_running = true;
}

struct Shown {
  std::string what;
  std::function<void(Drawn&)> open;
  bool behind = false;
};

// Draws the screen with the cursor on each item of its list in turn (hints differ by item).
void check_every_cursor(Drawn& d, const Shown& s, const std::string& size) {
  const size_t n = std::max<size_t>(1, d.m.items(d.m.nav.screen).size());
  for (size_t i = 0; i < n; ++i) {
    if (d.m.items(d.m.nav.screen).size() > i) d.m.nav.cursor = int32_t(i);
    d.settle();
    for (int k = 0; k < 3; ++k) d.frame(10, s.behind);  // the scroll settles on the cursor
    for (const std::string& o : overflows(d)) ADD_FAILURE() << size << " " << s.what << " cursor " << i << ": " << o;
  }
}

TEST(UiMenuFit, NoTextLeavesItsPanel) {
  const std::vector<Shown> screens = {
      {"title", [](Drawn& d) { d.m.reset(); }},
      {"main", [](Drawn& d) { d.m.open_main(); }},
      {"pause", [](Drawn& d) { d.m.open_pause(); }, true},
      {"settings", [](Drawn& d) { d.open(Id::OpenSettings); }},
      {"controls", [](Drawn& d) { d.open(Id::OpenControls); }},
      {"game options", [](Drawn& d) { d.open(Id::OpenGameOptions); }},
      {"credits", [](Drawn& d) { d.open(Id::OpenCredits); }},
      {"link play", [](Drawn& d) { d.m.open_link_play(d.m.link.link_message); }},
      {"linked race", [](Drawn& d) { d.m.start_linked_race(); }},
      {"roms", [](Drawn& d) { d.m.open_roms(false); }},
      {"roms, first run", [](Drawn& d) { d.m.open_roms(true); }},
      {"roms, busy",
       [](Drawn& d) {
         d.m.roms.busy = true;
         d.m.open_roms(false);
       }},
      {"roms, typed path",
       [](Drawn& d) {
         d.m.zip.zip_path_typed = true;
         d.m.open_roms(true);
       }},
      {"preparing", [](Drawn& d) { d.m.open_preparing(true); }},
      {"scud dialog",
       [](Drawn& d) {
         d.m.game = "scudplus";
         d.m.open_main();
         d.m.scud_dialog.dialog_open = true;
         d.m.scud_dialog.dialog_time = 5;
       }},
  };
  // Without the game's font every screen but the first-run ones is in the modern look; with
  // it the menus' screens are in the arcade look.
  for (const auto& [w, h, font] : {std::tuple{1280, 720, false}, std::tuple{1920, 1080, false},
                                   std::tuple{1280, 720, true}, std::tuple{1920, 1080, true}}) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h) + (font ? " arcade font" : "");
    for (const Shown& s : screens) {
      Drawn d(w, h, font);
      fill(d.m);
      s.open(d);
      d.m.build_dynamic_items();
      check_every_cursor(d, s, size);
      ASSERT_FALSE(d.o.text_runs.empty()) << s.what;
    }
  }
}

}  // namespace
