// The item list of every screen: seven fixed tables, the main menu and Daytona options filtered
// for the installed games, the lists built from live data, and the value labels.
#include <algorithm>
#include <cstdio>
#include <string>

#include "ui/menu.h"
#include "version.h"

namespace ui {

using Item = Menu::Item;
using Kind = Menu::ItemKind;
using Id = Menu::ItemId;
using Screen = Menu::Screen;

namespace {

// Shorthand for one table row, with the id placed before the hint; Item itself takes the hint
// second. extra is a number whose meaning depends on the id: the control for Bind, the course slot
// for ScudLaps, the place in the race list for JoinRace. -1 stands for no number.
Item item(const char* label, Kind kind, Id id, const char* hint, int32_t extra = -1) {
  return Item{label, hint, kind, id, extra};
}

constexpr const char kPlayHint[] =
    "The arcade board, booted and in its attract: insert a coin (5) and press start (1).";
constexpr const char kPlayFreeHint[] = "The arcade board, booted and in its attract, on free play: press start (1).";
constexpr const char kOptionsBackHint[] =
    "Kept in the board's EEPROM, as on the cabinet; changed here, they apply when the board starts.";
constexpr const char kFreePlayHint[] = "No coins needed: press start. Off: insert a coin first (5 or Back).";
constexpr const char kDifficultyHint[] = "How fast the other cars are, and the time you have.";
constexpr const char kAttractHint[] = "Sound while the game waits between races.";
constexpr const char kControlsHint[] = "See and change the keys, gamepad buttons and wheel inputs.";
constexpr const char kScudLapsHint[] =
    "Laps in a normal race, also of this course in Daytona USA 2. In Scud Race itself only for region USA or "
    "Export: Japan's cabinets keep the game's own.";
// The two bytes are the UTF-8 form of the dot. A hex escape swallows all the hex digits that
// follow it, so the blank after \xB7 also ends the escape; a letter from A to F put there would
// become part of it.
constexpr const char kSeparator[] = "   \xC2\xB7   ";  // three blanks, a middle dot, three blanks

// Built on the first call and shared from then on, so callers must copy it before changing a row.
// items() rewrites list[0] as the Play row, so Play has to stay first here.
const std::vector<Item>& main_table() {
  static const std::vector<Item> t = {
      item("Play", Kind::Action, Id::Play, kPlayHint),
      item("Link play", Kind::Action, Id::OpenLinkPlay,
           "Race other PCs on your network, a cabinet each: host a race or join one."),
      item("Settings", Kind::Action, Id::OpenSettings, "Display and sound."),
      item("Game options", Kind::Action, Id::OpenGameOptions,
           "The arcade's own settings: race, laps, difficulty, free play, region, the announcer."),
      item("Controls", Kind::Action, Id::OpenControls, kControlsHint),
      item("ROMs", Kind::Action, Id::OpenRoms,
           "Add games from your zips: Battle on the Edge (its dome for the beginner course), Scud Race Plus."),
      item("Credits", Kind::Action, Id::OpenCredits, "Who made what, and the licences."),
      item("Quit", Kind::Action, Id::Quit, "Back to the desktop."),
  };
  return t;
}

const std::vector<Item>& pause_table() {
  static const std::vector<Item> t = {
      item("Resume", Kind::Action, Id::Resume, "Back to the race."),
      item("Settings", Kind::Action, Id::OpenSettings, "Display and sound."),
      item("Game options", Kind::Action, Id::OpenGameOptions,
           "The arcade's own settings (they apply when the board next starts: Main menu)."),
      item("Controls", Kind::Action, Id::OpenControls, kControlsHint),
      item("Main menu", Kind::Action, Id::MainMenu, "Leave this game: the board starts again behind the menu."),
      item("Quit game", Kind::Action, Id::Quit, "Back to the desktop."),
  };
  return t;
}

// These rows hold no values. The text of a Choice or Slider comes from value_label() and the state
// of a Toggle from toggle_value(), both looked up by id. A row added here needs a case there too,
// or it shows an empty text or reads as off.
const std::vector<Item>& settings_table() {
  static const std::vector<Item> t = {
      item("Display", Kind::Heading, Id::None, ""),
      item("Fullscreen", Kind::Toggle, Id::Fullscreen, "Fill the whole screen. F11 or Alt+Enter also switch it."),
      item("Widescreen", Kind::Toggle, Id::Widescreen,
           "The 3D fills a wide screen; the HUD keeps the arcade's 4:3. F9 also switches it."),
      item("Picture width", Kind::Choice, Id::MaxAspect,
           "With widescreen: as wide as the screen, or no wider than 16:9 or 21:9 (bars beyond) on very wide "
           "screens."),
      item("Lighting", Kind::Choice, Id::Lighting,
           "Enhanced: light worked out for every pixel, and the Real3D's own shine on cars and glass. Arcade: as "
           "the arcade board draws it."),
      item("Textures", Kind::Choice, Id::Textures,
           "Smooth: distant textures without the shimmer. Sharp: also close ones upscaled (crisper; costs more "
           "GPU). Arcade: as the arcade board draws them."),
      item("Anti-aliasing", Kind::Choice, Id::AntiAliasing,
           "Smooths the jagged edges of the 3D (multisampling). More samples cost more of the graphics card."),
      item("Resolution", Kind::Choice, Id::Resolution,
           "The picture drawn at fewer lines and scaled up to the screen: much faster on a phone or a small "
           "graphics chip, a little softer. Full: the screen's own."),
      item("Smooth motion", Kind::Toggle, Id::SmoothMotion,
           "The 3D drawn at your screen's refresh rate, moved between the arcade's 57.5 pictures a second (shown "
           "about a frame later). Off: the arcade's own pictures."),
      item("Car shadow", Kind::Toggle, Id::CarShadow,
           "Your car gets the shadow the arcade draws under the other cars. Off: none under yours, as in the "
           "arcade."),
      item("Baked light", Kind::Toggle, Id::BakedLight,
           "On Scud Race's courses the cars and the scenery darken in tunnels, halls and under bridges, and "
           "buildings cast shadows, from light worked out when the course is made. Off: the same light "
           "everywhere, as in the arcade."),
      item("Flame light", Kind::Toggle, Id::FlameLight,
           "On Scud Race's courses the torches and braziers light the cars and the walls round them, flickering. "
           "Off: the arcade's light."),
      item("Bloom", Kind::Toggle, Id::Bloom,
           "A soft glow round the brightest things: lamps, torches, tail lights and the sun's glints on the cars. "
           "Off: the arcade's picture."),
      item("Show frame rate", Kind::Toggle, Id::ShowFps, "A small counter in the corner while you play."),
      item("Menu colour", Kind::Choice, Id::MenuColours, "The colour of these menus."),
      item("Sound", Kind::Heading, Id::None, ""),
      item("Volume", Kind::Slider, Id::Volume, "All of the game's sound."),
      item("Music", Kind::Slider, Id::MusicVolume, "The music board: the races' music and the menu's."),
      item("Effects", Kind::Slider, Id::EffectsVolume, "The sound board: engines, crashes, the announcer."),
      item("Menu music", Kind::Choice, Id::MenuMusic,
           "A tune from the game's own music board behind the menus (Daytona 2: the first ones are those it "
           "never plays)."),
      item("Back", Kind::Action, Id::Back, "Settings are saved as you change them."),
  };
  return t;
}

// items() copies this table and puts the Scud start row right after the BeginnerCourse one, which
// it finds by id, so that row must stay in the table.
const std::vector<Item>& daytona_options_table() {
  static const std::vector<Item> t = {
      item("Race", Kind::Heading, Id::None, ""),
      item("Game mode", Kind::Choice, Id::GameMode,
           "Normal: a sprint of the laps below. Grand prix: the three courses in turn. Or an endurance race of 100 "
           "to 500 miles."),
      item("Beginner laps", Kind::Choice, Id::LapsBeginner, "Laps of the beginner course in a normal race."),
      item("Advanced laps", Kind::Choice, Id::LapsAdvanced, "Laps of the advanced course in a normal race."),
      item("Expert laps", Kind::Choice, Id::LapsExpert, "Laps of the expert course in a normal race."),
      item("Difficulty", Kind::Choice, Id::Difficulty, kDifficultyHint),
      item("Beginner course", Kind::Choice, Id::BeginnerCourse,
           "Outdoor: Power Edition's speedway. The dome: the indoor speedway of the original Battle on the Edge "
           "(needs daytona2.zip; made from it the first time, about a minute)."),
      item("Cabinet", Kind::Heading, Id::None, ""),
      item("Free play", Kind::Toggle, Id::FreePlay, kFreePlayHint),
      item("Region", Kind::Choice, Id::Region,
           "The cabinet's country: the language of the game's words and its warning screens. The announcer stays "
           "your choice."),
      item("Announcer", Kind::Choice, Id::Announcer, "The voice and songs of the race (in any region)."),
      item("Attract sound", Kind::Toggle, Id::AttractSound, kAttractHint),
      item("Back", Kind::Action, Id::Back, kOptionsBackHint),
  };
  return t;
}

// Scud Race has its own table: five lap rows in place of three, and no announcer or choice of
// beginner course. The lap rows share Id::ScudLaps and differ in extra, the slot value_label()
// reads: 4 Super Beginner, 0 Beginner Day, 2 Beginner Night, 1 Medium, 3 Expert. The rows can be
// put in another order freely, but the numbers must keep to the array there.
const std::vector<Item>& scud_options_table() {
  static const std::vector<Item> t = {
      item("Race", Kind::Heading, Id::None, ""),
      item("Game mode", Kind::Choice, Id::GameMode,
           "Normal: a sprint of the laps below. Grand prix: the courses in turn. Endurance: a long race."),
      item("Super Beginner laps", Kind::Choice, Id::ScudLaps, kScudLapsHint, 4),
      item("Beginner Day laps", Kind::Choice, Id::ScudLaps, kScudLapsHint, 0),
      item("Beginner Night laps", Kind::Choice, Id::ScudLaps, kScudLapsHint, 2),
      item("Medium laps", Kind::Choice, Id::ScudLaps, kScudLapsHint, 1),
      item("Expert laps", Kind::Choice, Id::ScudLaps, kScudLapsHint, 3),
      item("Difficulty", Kind::Choice, Id::Difficulty, kDifficultyHint),
      item("Cabinet", Kind::Heading, Id::None, ""),
      item("Free play", Kind::Toggle, Id::FreePlay, kFreePlayHint),
      item("Region", Kind::Choice, Id::ScudRegion,
           "The cabinet's country: Japan, or USA (as Sega Super GT) and Export for the game's words in English."),
      item("Attract sound", Kind::Toggle, Id::AttractSound, kAttractHint),
      item("Back", Kind::Action, Id::Back, kOptionsBackHint),
  };
  return t;
}

// Pushed row by row instead of written as a literal, because the binding rows come from ranges of
// control numbers. The four ranges, 0 to 3, 4 to 9, 10 to 14 and 15 to 19, cover 0 to 19 without a
// gap or an overlap; a control added in the middle shifts the ranges after it.
std::vector<Item> make_controls_table() {
  std::vector<Item> t;
  const char* bind_hint =
      "Select, then press the key or the button (or move a stick, wheel or pedal). Esc cancels, Delete unbinds.";
  auto bindings = [&](int32_t first, int32_t last) {
    // Both ends count: bindings(0, 3) makes four rows. They all carry Id::Bind, so extra is what
    // tells one control's row from another's.
    for (int32_t c = first; c <= last; ++c) t.push_back(Item{control_label(c), bind_hint, Kind::Binding, Id::Bind, c});
  };
  Menu::add_heading(t, "Driving");
  bindings(0, 3);
  Menu::add_heading(t, "Wheel and stick");
  t.push_back(item("Wheel dead zone", Kind::Choice, Id::WheelDeadZone,
                   "How much of the wheel's middle is ignored. 0 for most wheels; more only if the car drifts with "
                   "the wheel let go."));
  // The hint's example: 30% of 900 degrees is 270 degrees from lock to lock, which is 135 to each
  // side.
  t.push_back(item("Wheel turn for full lock", Kind::Choice, Id::WheelRange,
                   "How far the wheel turns for the car's full lock: the whole turn, or part of it (a 900-degree "
                   "wheel at 30%: 135 degrees each way). Many wheels' drivers can also set their own rotation."));
  t.push_back(
      item("Stick dead zone", Kind::Choice, Id::StickDeadZone, "How much of a gamepad stick's middle is ignored."));
  Menu::add_heading(t, "Force feedback");
  t.push_back(item("Force feedback strength", Kind::Choice, Id::ForceStrength,
                   "How hard a wheel pushes back, from the cabinet's own drive board: it centres the wheel, pulls in "
                   "the turns, shakes on the kerbs and kicks in a crash. The arcade's MOTOR POWER (Game options) "
                   "still counts."));
  t.push_back(item("Gamepad rumble", Kind::Toggle, Id::PadRumble,
                   "Gamepads rumble on the kerbs and in crashes (as strong as the force feedback)."));
  t.push_back(item("Reverse the wheel's force", Kind::Toggle, Id::ForceReverse,
                   "On only if the wheel pushes away from the middle instead of back to it."));
  Menu::add_heading(t, "4-speed lever (MANUAL-4)");
  bindings(4, 9);
  Menu::add_heading(t, "View");
  bindings(10, 14);
  Menu::add_heading(t, "Cabinet");
  bindings(15, 19);
  Menu::add_heading(t, "");
  t.push_back(item("Reset to defaults", Kind::Action, Id::ResetControls, "Every key and button back to how it came."));
  t.push_back(item("Back", Kind::Action, Id::Back,
                   "Esc or the pad's Start held: pause menu (a tap is the cabinet's START). F9 widescreen, F11 "
                   "fullscreen."));
  return t;
}

// make_controls_table() runs once, on the first call, so the names control_label() gave then stay
// for the rest of the run. What a control is bound to is not part of these rows.
const std::vector<Item>& controls_table() {
  static const std::vector<Item> t = make_controls_table();
  return t;
}

// The fallback of items(): a screen without a case there still gets a way back.
const std::vector<Item>& back_table() {
  static const std::vector<Item> t = {item("Back", Kind::Action, Id::Back, "")};
  return t;
}

// Guards the name tables in value_label(): a setting outside its range shows the nearest end
// instead of reading past the array. A texture_filter of 7 gives slot 2, "Sharp".
int32_t clamped(int32_t v, int32_t lo, int32_t hi) { return std::clamp(v, lo, hi); }

// Adding 0.5 before the cut to a whole number rounds to the nearest percent, for progress from 0
// to 1: 0.756 gives 76.1, so "76%". From 0.995 or so it already reads "100%", so the text is no
// sign that the work is finished.
std::string percent_of(float progress) { return std::to_string(int32_t(100 * progress + 0.5f)) + "%"; }

// Where the cursor was, so a rebuilt list can put it back on the same item.
struct CursorMark {
  // None doubles as "no mark": callers then skip the search, since headings, info and progress
  // rows all share this id and would match one another.
  Id id = Id::None;
  int32_t extra = -1;
  // A copy, not a reference: the list it came from is cleared or overwritten before the mark is
  // looked up.
  std::string label;
};

// An empty list or a cursor outside it gives the default mark, with id None. The test for a
// negative cursor must come before the cast, which would turn -1 into a huge number.
CursorMark mark_of(const std::vector<Item>& list, int32_t cursor) {
  if (cursor < 0 || size_t(cursor) >= list.size()) return {};
  const Item& it = list[cursor];
  return {it.id, it.extra, it.label};
}

// The last item equal in id, extra and label; else the last with the same id and label (a race
// whose index moved); else the last with the same id and extra. -1 when none.
int32_t find_mark(const std::vector<Item>& list, const CursorMark& m) {
  int32_t by_label = -1, by_extra = -1;
  // The test compares before it counts down, so the body sees size - 1 to 0 and the unsigned index
  // stops in time; an empty list skips the loop. Going backwards, the first hit of each kind is
  // the last one in the list, which is why the two fallbacks are set once and then left alone.
  for (size_t i = list.size(); i-- > 0;) {
    const Item& it = list[i];
    if (it.id != m.id) continue;
    if (it.extra == m.extra && it.label == m.label) return int32_t(i);
    if (by_label < 0 && it.label == m.label) by_label = int32_t(i);
    if (by_extra < 0 && it.extra == m.extra) by_extra = int32_t(i);
  }
  // Label beats number because numbers shift. With the cursor on race B at 1, a new race in front
  // moves B to 2 and puts A at 1: the number alone would jump to A, the label stays on B. The
  // number helps in the opposite case, when B keeps its place but its label goes from "2 PCs" to
  // "3 PCs".
  return by_label >= 0 ? by_label : by_extra;
}

}  // namespace

// Headings get id None and extra -1, so a cursor mark is not searched for on them. An empty label
// is used as a plain break between groups of rows.
void Menu::add_heading(std::vector<Item>& list, const std::string& label) {
  list.push_back(Item{label, "", ItemKind::Heading, ItemId::None, -1});
}

// Brings the cursor and the two per-row animation arrays in line with a list. It works on
// nav.cursor, so the list must be that of the screen being shown. Rows that stay keep their
// animation by position, not by item; new ones start with no glow and with -1 as their value
// animation.
void Menu::fit_to(const std::vector<Item>& list) {
  const int32_t n = int32_t(list.size());
  motion.item_glow.resize(n, 0.0f);
  motion.item_value_anim.resize(n, -1.0f);
  // An empty list has to leave here: below, the clamp would get an upper end of -1 and the search
  // would divide by zero.
  if (n == 0) {
    nav.cursor = 0;
    return;
  }
  // The range tests come first, so the list is not indexed with a cursor left over from a longer
  // one.
  if (nav.cursor < 0 || nav.cursor >= n || !selectable(list[nav.cursor])) {
    const int32_t start = std::clamp(nav.cursor, 0, n - 1);
    nav.cursor = start;
    // Looks from the old place downwards and wraps round: with 5 rows and a start of 3 it tries 3,
    // 4, 0, 1, 2. If no row can be selected, the cursor rests on the clamped start.
    for (int32_t i = 0; i < n; ++i) {
      const int32_t k = (start + i) % n;
      if (selectable(list[k])) {
        nav.cursor = k;
        break;
      }
    }
  }
}

// Swaps a stored list for a rebuilt one and keeps the cursor on its item. For a screen that is not
// shown just the list changes, because nav.cursor and the animations belong to another list then.
void Menu::relist(Screen s, std::vector<Item>& list, std::vector<Item>&& fresh) {
  if (s != nav.screen) {
    list = std::move(fresh);
    return;
  }
  // The mark must be taken before the move, which replaces the old rows. If the item is gone from
  // the new list, the cursor keeps its number and fit_to() then moves it to a row that exists and
  // can be selected.
  const CursorMark m = mark_of(list, nav.cursor);
  list = std::move(fresh);
  if (m.id != ItemId::None) {
    const int32_t k = find_mark(list, m);
    if (k >= 0) nav.cursor = k;
  }
  fit_to(list);
}

// Hands back the same list it was given, not a copy, so the reference holds until that list is
// next rebuilt. Just the sizes are compared: a list whose rows change while their number stays the
// same has to go through relist() to keep the cursor on its item.
const std::vector<Item>& Menu::current(Screen s, const std::vector<Item>& list) {
  // Drawing reads one glow and one value animation per item: whatever changed the list's size
  // (a game made while its options are shown), they follow it here.
  if (s == nav.screen && (motion.item_glow.size() != list.size() || motion.item_value_anim.size() != list.size()))
    fit_to(list);
  return list;
}

// The list for a screen, from one of three sources: a fixed table, a filtered copy kept in lists
// and rebuilt when its key changes, or the rows build_dynamic_items() last made. A call can
// therefore change the stored lists and, for the shown screen, the cursor.
const std::vector<Item>& Menu::items(Screen s) {
  const ui::Settings& c = cfg();
  switch (s) {
    case Screen::Main: {
      const bool scud = is_scud();
      // A coin setting of 27 is what counts as free play; toggle_value() makes the same test for
      // the Free play row, and the two must agree.
      const bool free = (scud ? c.scud.coin_setting : c.daytona.coin_setting) == 27;
      const bool combined = !scud && c.scud_courses && installed("scudplus");
      const bool many = games.size() > 1;
      // Packs the four answers into one number, one bit each: many 1, scud 2, free 4, combined 8.
      // Daytona with Scud's courses, several games and free play gives 1 + 4 + 8 = 13. Whatever
      // else the list comes to depend on must get a bit too, or the old list stays up after it
      // changes.
      const int32_t key = int32_t(scud) * 2 + int32_t(many) + int32_t(free) * 4 + int32_t(combined) * 8;
      if (key != lists.main_list_key) {
        std::vector<Item> list = main_table();
        const char* play_line = free ? kPlayFreeHint : kPlayHint;
        if (!many) {
          // With a single game the row stays a plain Play action. The table already carries the
          // coin hint, so only free play needs to change it.
          if (free) list[0].hint = play_line;
        } else {
          const char* about =
              scud ? "Scud Race Plus, the original arcade game, with enhanced lighting (Settings).\nNeeds: "
                     "scudplus.zip, scud.zip"
              : combined
                  ? "Scud Race's courses in Daytona USA 2's arcade engine: Scud's scenery with Daytona's cars and "
                    "mirror courses.\nNeeds: dayto2pe.zip, scudplus.zip, scud.zip"
                  : "Daytona USA 2: Power Edition, the arcade game. Optional: Battle on the Edge's indoor dome as "
                    "the beginner course.\nNeeds: dayto2pe.zip\nThe dome: daytona2.zip";
          // With several games the first row becomes a Choice with another id, so the cursor's
          // mark no longer finds it when this switches. That does no harm: the cursor keeps its
          // number, 0, which is still this row.
          list[0] = Item{"Play", std::string(about) + "\n" + play_line, ItemKind::Choice, ItemId::GameChoice, -1};
        }
        lists.main_list_key = key;
        relist(s, lists.main_list, std::move(list));
      }
      return current(s, lists.main_list);
    }
    case Screen::Settings: return current(s, settings_table());
    case Screen::Controls: return current(s, controls_table());
    case Screen::Pause: return current(s, pause_table());
    case Screen::GameOptions: {
      if (is_scud()) return current(s, scud_options_table());
      // Not 0 only when the Scud courses are switched on and scudplus is installed, the same
      // condition as for the combined game on the main menu. Scud Race itself has returned above,
      // so this key is about the Daytona list alone.
      const int32_t key = installed("scudplus") ? int32_t(c.scud_courses) : 0;
      if (key != lists.options_list_key) {
        std::vector<Item> list = daytona_options_table();
        if (key) {
          auto at =
              std::find_if(list.begin(), list.end(), [](const Item& it) { return it.id == ItemId::BeginnerCourse; });
          // at is used without a test for end(), so this relies on the table having its
          // BeginnerCourse row. The new row lands behind it, as the last one under Race, before
          // the Cabinet heading.
          list.insert(at + 1, Item{"Scud start",
                                   "Scud Race's courses: each starts as in Scud Race (Medium and Expert from a "
                                   "standing grid), or all rolling.",
                                   ItemKind::Choice, ItemId::ScudStart, -1});
        }
        lists.options_list_key = key;
        relist(s, lists.options_list, std::move(list));
      }
      return current(s, lists.options_list);
    }
    // These four screens share one list, which holds the rows of whichever was last built.
    // build_dynamic_items() has to run after a change of screen, before the list is asked for
    // here.
    case Screen::LinkPlay:
    case Screen::LinkedRace:
    case Screen::Roms:
    case Screen::Preparing: return current(s, lists.dynamic_list);
    default: return current(s, back_table());
  }
}

// Rebuilds the shared list from the live state of the shown screen; on a screen without live rows
// it returns and leaves the list alone. The cursor is marked before the clear and looked up again
// at the end, so it stays on its item while races come and go or progress moves.
void Menu::build_dynamic_items() {
  if (nav.screen != Screen::LinkPlay && nav.screen != Screen::LinkedRace && nav.screen != Screen::Roms &&
      nav.screen != Screen::Preparing)
    return;
  const CursorMark m = mark_of(lists.dynamic_list, nav.cursor);
  std::vector<Item>& l = lists.dynamic_list;
  l.clear();
  auto add = [&](ItemKind kind, ItemId id, std::string label, std::string hint = "", int32_t extra = -1) {
    l.push_back(Item{std::move(label), std::move(hint), kind, id, extra});
  };
  switch (nav.screen) {
    case Screen::Preparing:
      add(ItemKind::Info, ItemId::None, "Made from your ROMs once, on this computer; then kept.");
      add_heading(l, "");
      // Progress rows use the fields in their own way: the hint carries the status text and extra
      // the state number.
      for (const Row& r : preparing.prepare_rows) add(ItemKind::Progress, ItemId::None, r.title, r.status, r.state);
      add_heading(l, "");
      add(ItemKind::Info, ItemId::None,
          preparing.all_made ? "All made." : "All of it: " + percent_of(preparing.prepare_progress));
      add(ItemKind::Action, ItemId::ContinueInBackground, "Continue in the background",
          "Go on to the game now: these are finished meanwhile (the game runs slower until then; what is not made "
          "yet is waited for or left out).");
      break;
    case Screen::Roms: {
      const std::string when_done = roms.busy ? " (when this one is done)" : "";
      add(ItemKind::Info, ItemId::None,
          std::string(nav.first_run ? "No game is set up yet: give" : "Give") +
              " the program your arcade zips (the usual arcade sets); each game is made from them once, on this "
              "computer.");
      add_heading(l, "The zips to find");
      for (const Row& r : roms.rows) add(ItemKind::Progress, ItemId::None, r.title, r.status, r.state);
      if (!roms.message.empty()) add(ItemKind::Info, ItemId::None, roms.message);
      // Here the hint is the percentage, and extra stays at -1 because there is no row state to
      // pass on.
      if (!roms.making.empty())
        add(ItemKind::Progress, ItemId::None, "Found: making the menus from " + roms.making + "\xE2\x80\xA6",
            percent_of(roms.making_progress));
      // Both forms have the same id and label, so the cursor stays on the row if typing is
      // switched on or off. As a text field its value comes from value_label(), which gives the
      // path only while zip_path_typed is set.
      if (zip.zip_path_typed)
        add(ItemKind::TextField, ItemId::ChooseZips, "Choose zips\xE2\x80\xA6",
            "Select and type the path of a zip, or of a folder holding them (~/ is your home folder); Enter when "
            "done. Or drop them on this window.");
      else
        add(ItemKind::Action, ItemId::ChooseZips, "Choose zips\xE2\x80\xA6",
            "Pick the zips (several at once, from any folder): dayto2pe.zip; daytona2.zip; scudplus.zip with "
            "scud.zip. Or drop them on this window." +
                when_done);
      add(ItemKind::Action, ItemId::LookAgain, "Look in " + roms.roms_folder + "/ again",
          "The folder " + roms.roms_folder +
              "/ next to the program is looked in at the start: put the zips there, then this. Then the folders "
              "below, for zips named dayto2pe, daytona2, scudplus, scud." +
              when_done);
      std::string others;
      // The comma goes in front of a name once others has text, so two folders give "a, b" with
      // none at either end.
      for (const std::string& f : roms.other_folders) others += (others.empty() ? "" : ", ") + f;
      add(ItemKind::Info, ItemId::None,
          "Also looked in: " + (roms.other_folders.empty()
                                    ? std::string("EmuDeck's, RetroDECK's or other arcade ROM folders (none here)")
                                    : others));
      if (nav.first_run) add(ItemKind::Action, ItemId::Quit, "Quit");
      else add(ItemKind::Action, ItemId::Back, "Back");
      break;
    }
    case Screen::LinkPlay:
      if (!link.link_message.empty()) add(ItemKind::Info, ItemId::None, link.link_message);
      add(ItemKind::Info, ItemId::None, std::string("This PC: Ostrel ") + OSTREL_VERSION,
          "Every PC in a race needs the same Ostrel version.");
      add(ItemKind::Action, ItemId::HostRace, "Host a race",
          "This PC is the main cabinet: the others join it, and its Game options are everyone's.");
      add_heading(l, "Races on your network");
      // A race that can be joined carries its place in link.races as extra, which fits that list
      // just as it was when these rows were built; after the races change, the rows must be built
      // again before one is chosen. A race with a problem becomes an info row without a number, so
      // it shows its reason but offers no join.
      for (size_t i = 0; i < link.races.size(); ++i) {
        const Race& r = link.races[i];
        if (!r.problem.empty())
          add(ItemKind::Info, ItemId::None,
              r.name + kSeparator + (r.info.empty() ? "" : r.info + kSeparator) + r.problem);
        else
          add(ItemKind::Action, ItemId::JoinRace,
              r.name + kSeparator + std::to_string(r.pcs) + (r.pcs == 1 ? " PC" : " PCs"), "Join this race.",
              int32_t(i));
      }
      if (link.races.empty()) add(ItemKind::Info, ItemId::None, "Looking for races\xE2\x80\xA6");
      add_heading(l, "By address");
      add(ItemKind::TextField, ItemId::HostAddress, "Host's address",
          "Select and type the host PC's address (192.168.1.20, or name:port); Enter when done.");
      add(ItemKind::Action, ItemId::JoinAddress, "Join this address",
          "When the race is not heard above (another network, a firewall).");
      add_heading(l, "");
      add(ItemKind::Action, ItemId::Back, "Back");
      break;
    case Screen::LinkedRace:
      add(ItemKind::Info, ItemId::None, link.race_status);
      // Only role 1 gets the Start row. It is there with a single PC as well, and its hint then
      // says that another one is needed.
      if (link.lobby_role == 1)
        add(ItemKind::Action, ItemId::StartRace, "Start the race",
            link.race_pcs > 1 ? "Every PC powers on its board together; each player then puts in a coin and starts."
                              : "Needs another PC: on it, Link play, then this race.");
      add(ItemKind::Action, ItemId::LeaveRace, "Leave");
      break;
    default: break;
  }
  if (!l.empty() && m.id != ItemId::None) {
    const int32_t k = find_mark(l, m);
    if (k >= 0) nav.cursor = k;
  }
  fit_to(l);
}

// The text beside a row, read from the settings at each call, so the fixed tables need no rebuild
// when a value changes. Ids without a value give an empty text. The order of names in the small
// arrays is the order of the stored numbers, so names must not be moved around.
std::string Menu::value_label(const Item& it) const {
  const ui::Settings& c = cfg();
  const bool scud = is_scud();
  switch (it.id) {
    case ItemId::HostAddress: return c.link_address;
    case ItemId::ChooseZips: return zip.zip_path_typed ? zip.zip_path : "";
    case ItemId::BeginnerCourse: return c.beginner ? "The dome" : "Outdoor";
    case ItemId::Lighting: return c.lighting ? "Enhanced" : "Arcade";
    case ItemId::Textures: {
      static const char* const k[] = {"Arcade", "Smooth", "Sharp"};
      return k[clamped(c.texture_filter, 0, 2)];
    }
    // 0 and 1 samples both mean no smoothing and read "Off"; 4 reads "4x".
    case ItemId::AntiAliasing: return c.msaa < 2 ? "Off" : std::to_string(c.msaa) + "x";
    case ItemId::Resolution: return c.render_height <= 0 ? "Full" : std::to_string(c.render_height) + "p";
    case ItemId::Volume: return std::to_string(c.volume);
    case ItemId::MusicVolume: return std::to_string(c.music_volume);
    case ItemId::EffectsVolume: return std::to_string(c.sfx_volume);
    case ItemId::MenuMusic: {
      const int32_t v = scud ? c.scud_menu_music : c.menu_music;
      const char* name = nullptr;
      if (scud) {
        static const char* const k[] = {"None",           "Medium", "Beginner night", "Beginner day",
                                        "Super beginner", "Expert", "Selects"};
        // A range test rather than a clamp: a number outside the names must not borrow the nearest
        // one, but falls through to tune_text() below.
        if (v >= 0 && v <= 6) name = k[v];
      } else {
        // Daytona's named tunes have gaps: 1 to 4 and 9, for instance, have no name here, so name
        // stays null and tune_text() supplies the text.
        switch (v) {
          case 0: name = "None"; break;
          case 5: name = "Attract"; break;
          case 6: name = "Beginner"; break;
          case 7: name = "Advanced"; break;
          case 8: name = "Expert"; break;
          case 10: name = "Selects"; break;
          default: break;
        }
      }
      if (name) return name;
      return tune_text(v);
    }
    case ItemId::MenuColours: {
      static const char* const k[] = {"Yellow", "Blue", "Red"};
      return k[clamped(c.menu_colours, 0, 2)];
    }
    case ItemId::MaxAspect: {
      static const char* const k[] = {"Whole screen", "16:9 at most", "21:9 at most"};
      return k[clamped(c.max_aspect, 0, 2)];
    }
    case ItemId::WheelDeadZone: return std::to_string(c.wheel_dead_zone) + "%";
    case ItemId::WheelRange:
      // 30 reads "30% of the turn"; 100 and above read "Whole turn".
      return c.wheel_range < 100 ? std::to_string(c.wheel_range) + "% of the turn" : "Whole turn";
    case ItemId::StickDeadZone: return std::to_string(c.dead_zone) + "%";
    case ItemId::ForceStrength: return c.force_strength <= 0 ? "Off" : std::to_string(c.force_strength) + "%";
    // The same id reads a different setting and a different table for each game, since Scud Race
    // has one endurance mode and Daytona has five distances. A stored 2 is "Endurance" in one and
    // "100 miles" in the other.
    case ItemId::GameMode: {
      if (scud) {
        static const char* const k[] = {"Normal (sprint)", "Grand prix", "Endurance"};
        return k[clamped(c.scud.game_mode, 0, 2)];
      }
      static const char* const k[] = {"Normal (sprint)", "Grand prix", "100 miles", "200 miles",
                                      "300 miles",       "400 miles",  "500 miles"};
      return k[clamped(c.daytona.game_mode, 0, 6)];
    }
    case ItemId::LapsBeginner:
    case ItemId::LapsAdvanced:
    case ItemId::LapsExpert: {
      const int32_t v = it.id == ItemId::LapsBeginner   ? c.daytona.laps_beginner
                        : it.id == ItemId::LapsAdvanced ? c.daytona.laps_advanced
                                                        : c.daytona.laps_expert;
      return std::to_string(v) + (v == 1 ? " lap" : " laps");
    }
    case ItemId::Difficulty: {
      static const char* const k[] = {"Easy", "Normal", "Hard", "Hardest"};
      return k[clamped(scud ? c.scud.difficulty : c.daytona.difficulty, 0, 3)];
    }
    case ItemId::Announcer: return c.daytona.vocal ? "Second voice" : "First voice";
    case ItemId::Region: {
      static const char* const k[] = {"International", "Japan", "USA", "Export", "Australia"};
      return k[clamped(c.daytona.country, 0, 4)];
    }
    case ItemId::GameChoice:
      // Must come before the loop, which would find dayto2pe among the games and give its ordinary
      // name. A game that is not in the list shows its id.
      if (game == "dayto2pe" && c.scud_courses && installed("scudplus")) return "Daytona USA 2 + Scud";
      for (const Game& g : games)
        if (g.id == game) return g.name;
      return game;
    case ItemId::ScudRegion: {
      static const char* const k[] = {"Japan", "USA", "Export"};
      return k[clamped(c.scud.country, 0, 2)];
    }
    case ItemId::ScudLaps: {
      // The slots answer to the extra numbers in scud_options_table(): the Beginner Night row has
      // 2 and so reads laps_beginner_night. Change one side and the rows show another course's
      // laps.
      const int32_t* laps[5] = {&c.scud.laps_beginner_day, &c.scud.laps_medium, &c.scud.laps_beginner_night,
                                &c.scud.laps_expert, &c.scud.laps_super_beginner};
      return std::to_string(*laps[clamped(it.extra, 0, 4)]) + " laps";
    }
    case ItemId::ScudStart: return c.scud_start ? "Rolling" : "Default";
    default: return "";
  }
}

// The on or off state of the Toggle rows, the counterpart of value_label(). An id without a case
// reads as off.
bool Menu::toggle_value(ItemId id) const {
  const ui::Settings& c = cfg();
  switch (id) {
    case ItemId::Fullscreen: return c.fullscreen;
    case ItemId::Widescreen: return c.widescreen;
    case ItemId::ShowFps: return c.show_fps;
    case ItemId::SmoothMotion: return c.smooth;
    case ItemId::CarShadow: return c.car_shadow;
    case ItemId::BakedLight: return c.baked_light;
    case ItemId::FlameLight: return c.flame_light;
    case ItemId::Bloom: return c.bloom;
    case ItemId::PadRumble: return c.pad_rumble;
    case ItemId::ForceReverse: return c.force_reverse;
    // Free play has no setting of its own: it is on when the current game's coin setting is 27.
    // The two games keep theirs apart, so this row and Attract sound can change when the game
    // does.
    case ItemId::FreePlay: return (is_scud() ? c.scud.coin_setting : c.daytona.coin_setting) == 27;
    case ItemId::AttractSound: return is_scud() ? c.scud.attract_sound : c.daytona.attract_sound;
    default: return false;
  }
}

}  // namespace ui
