/*
 * Pins down the rows the menu gives for its screens: labels, kinds, ids, hints and the extra
 * number a row carries. A test changes the settings, the game list, or the link, ROM and preparing
 * state on a Fixture, then asks items() for a screen's list. The lists made from link, ROM and
 * preparing state are refreshed with build_dynamic_items() after such a change. The tests also
 * hold the cursor and the per-item animation values in motion to the shown list when it grows or
 * shrinks, and check the value texts and toggle states derived from the settings.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ui/menu.h"
#include "version.h"

namespace {

using Menu = ui::Menu;
using Screen = Menu::Screen;
using Id = Menu::ItemId;
using Kind = Menu::ItemKind;

const Menu::Game kDaytona = {"dayto2pe", "Daytona USA 2"};
const Menu::Game kScud = {"scudplus", "Scud Race Plus"};

// The menu gets the address of s and sees later changes to it, so s must be declared before m: it
// is then constructed first and destroyed last. A copied Fixture would have a menu still tied to
// the settings of the original.
struct Fixture {
  ui::Settings s;
  Menu m{&s};
  // Calls items() afresh on every use, so a changed setting shows in the next call. The call is
  // not a plain read: for the shown screen it can also move the cursor and resize the animation
  // values.
  const std::vector<Menu::Item>& list() { return m.items(m.nav.screen); }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const auto& it : list()) out.push_back(it.label);
    return out;
  }
  // list() is evaluated before the cursor is read, so a cursor moved by that very call is already
  // taken into account. The index is unchecked and must lie within the list.
  const Menu::Item& cursor_item() { return list()[m.nav.cursor]; }
};

// Makes a bare item for value_label(), whose expected results here depend on the id and, for the
// Scud laps, on extra. The kind is Choice even for an id such as Fullscreen that is a toggle.
Menu::Item with(Id id, int32_t extra = -1) { return Menu::Item{"", "", Kind::Choice, id, extra}; }

}  // namespace

// Sizes count headings and text lines as well as selectable rows, so adding any row to one of
// these lists means changing its number here.
TEST(UiMenuItems, FixedTables) {
  Fixture f;
  struct Case {
    Screen screen;
    const char* game;
    size_t size;
    const char* first;
    const char* last_hint;
  };
  // The last two screens are numbers cast to Screen. They expect the same single Back row as
  // Title, Credits and CourseSelect, so a screen without a list of its own still offers a way out
  // instead of an empty list.
  const Case cases[] = {
      {Screen::Main, "dayto2pe", 8, "Play", "Back to the desktop."},
      {Screen::Pause, "dayto2pe", 6, "Resume", "Back to the desktop."},
      {Screen::Settings, "dayto2pe", 21, "Display", "Settings are saved as you change them."},
      {Screen::GameOptions, "dayto2pe", 13, "Race",
       "Kept in the board's EEPROM, as on the cabinet; changed here, they apply when the board starts."},
      {Screen::GameOptions, "scudplus", 13, "Race",
       "Kept in the board's EEPROM, as on the cabinet; changed here, they apply when the board starts."},
      {Screen::Controls, "dayto2pe", 35, "Driving",
       "Esc or the pad's Start held: pause menu (a tap is the cabinet's START). F9 widescreen, F11 fullscreen."},
      {Screen::Title, "dayto2pe", 1, "Back", ""},
      {Screen::Credits, "dayto2pe", 1, "Back", ""},
      {Screen::CourseSelect, "dayto2pe", 1, "Back", ""},
      {Screen(12), "dayto2pe", 1, "Back", ""},
      {Screen(-1), "dayto2pe", 1, "Back", ""},
  };
  for (const Case& c : cases) {
    // Only the current game changes; m.games stays as constructed. That is why the options list
    // has 13 rows here, while ScudStartListedOnlyWithTheCombinedGame gets 14 once both games are
    // listed and scud_courses is set.
    f.m.game = c.game;
    const auto& l = f.m.items(c.screen);
    // Must be an ASSERT: front() and back() below are undefined on an empty list. The screen
    // number in the message tells which case stopped the test.
    ASSERT_EQ(l.size(), c.size) << int(c.screen);
    EXPECT_EQ(l.front().label, c.first);
    EXPECT_EQ(l.back().hint, c.last_hint);
  }

  // The Scud laps items carry their slot; their shared hint names both games.
  f.m.game = "scudplus";
  const auto& scud = f.m.items(Screen::GameOptions);
  // The rows are shown in another order than their slots. Row 2, "Super Beginner laps", carries
  // slot 4, and row 5 (i = 3) carries slot 1, which ValueLabels ties to laps_medium. Reordering
  // the rows must keep each slot with its label.
  const int32_t slots[] = {4, 0, 2, 1, 3};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(scud[2 + i].id, Id::ScudLaps);
    EXPECT_EQ(scud[2 + i].extra, slots[i]);
  }
  EXPECT_EQ(scud[2].label, "Super Beginner laps");

  // Controls: bindings of the 20 controls in order, under their headings.
  const auto& controls = f.m.items(Screen::Controls);
  std::vector<int32_t> extras;
  for (const auto& it : controls)
    if (it.kind == Kind::Binding) {
      // For a binding, extra is the control's number, and the label must be the one
      // control_label() gives for that number.
      EXPECT_EQ(it.id, Id::Bind);
      EXPECT_EQ(it.label, ui::control_label(it.extra));
      extras.push_back(it.extra);
    }
  std::vector<int32_t> all(20);
  for (int i = 0; i < 20; ++i) all[i] = i;
  // Comparing with 0 to 19 in order catches a missing, doubled or misplaced control at once,
  // whatever headings stand between the bindings.
  EXPECT_EQ(extras, all);
  EXPECT_EQ(controls[1].label, "Steer left");
  // A heading with an empty label serves as a blank spacer row, here before the reset button.
  EXPECT_EQ(controls[32].kind, Kind::Heading);
  EXPECT_EQ(controls[32].label, "");
  EXPECT_EQ(controls[33].id, Id::ResetControls);
}

// The first row depends on the number of games: with one it is a plain Play action without a
// value, with two it becomes a choice whose value names the current game. The list stays at 8 rows
// either way.
TEST(UiMenuItems, MainListFilteredForTheGames) {
  Fixture f;
  f.m.open_main();
  // The coin value goes into the settings of the case's current game. Only the start and end of
  // the hint are compared, because the text between them differs from game to game.
  struct Case {
    std::vector<Menu::Game> games;
    const char* game;
    bool scud_courses;
    int32_t coin;
    Kind kind;
    Id id;
    std::string value;
    const char* hint_start;
    const char* hint_end;
  };
  const char* coin_line = "insert a coin (5) and press start (1).";
  // Expected with coin setting 27, the value that ToggleValues also reads as free play; setting 1
  // gives the coin line.
  const char* free_line = "on free play: press start (1).";
  const Case cases[] = {
      {{kDaytona}, "dayto2pe", false, 1, Kind::Action, Id::Play, "", "The arcade board", coin_line},
      {{kDaytona}, "dayto2pe", false, 27, Kind::Action, Id::Play, "", "The arcade board", free_line},
      {{kDaytona, kScud},
       "dayto2pe",
       false,
       1,
       Kind::Choice,
       Id::GameChoice,
       "Daytona USA 2",
       "Daytona USA 2: Power Edition, the arcade game.",
       coin_line},
      {{kDaytona, kScud},
       "dayto2pe",
       true,
       1,
       Kind::Choice,
       Id::GameChoice,
       "Daytona USA 2 + Scud",
       "Scud Race's courses in Daytona USA 2's arcade engine",
       coin_line},
      {{kDaytona, kScud},
       "scudplus",
       true,
       1,
       Kind::Choice,
       Id::GameChoice,
       "Scud Race Plus",
       "Scud Race Plus, the original arcade game",
       coin_line},
      {{kScud}, "dayto2pe", true, 1, Kind::Action, Id::Play, "", "The arcade board", coin_line},
  };
  for (const Case& c : cases) {
    f.m.games = c.games;
    f.m.game = c.game;
    f.s.scud_courses = c.scud_courses;
    (f.m.game == "scudplus" ? f.s.scud.coin_setting : f.s.daytona.coin_setting) = c.coin;
    const auto& l = f.m.items(Screen::Main);
    ASSERT_EQ(l.size(), 8u);
    const Menu::Item& play = l[0];
    EXPECT_EQ(play.label, "Play");
    EXPECT_EQ(play.kind, c.kind);
    EXPECT_EQ(play.id, c.id);
    EXPECT_EQ(f.m.value_label(play), c.value);
    // rfind with position 0 can match only at the very start, so a result of 0 means the hint has
    // this prefix.
    EXPECT_EQ(play.hint.rfind(c.hint_start, 0), 0u) << play.hint;
    EXPECT_TRUE(play.hint.ends_with(c.hint_end)) << play.hint;
    EXPECT_EQ(l[1].id, Id::OpenLinkPlay);
    EXPECT_EQ(l[7].id, Id::Quit);
    // The settings are shared by the cases, and a case writes the coin value of one game only.
    // Resetting both keeps a 27 from leaking into a later case that uses the other game.
    f.s.daytona.coin_setting = f.s.scud.coin_setting = 1;
  }
  // The choice's hint is the description, a new line and the play line.
  f.m.games = {kDaytona, kScud};
  f.m.game = "scudplus";
  EXPECT_EQ(f.m.items(Screen::Main)[0].hint,
            "Scud Race Plus, the original arcade game, with enhanced lighting (Settings).\nNeeds: scudplus.zip, "
            "scud.zip\nThe arcade board, booted and in its attract: insert a coin (5) and press start (1).");
}

// The item needs three things together: both games present, scud_courses set, and Daytona USA 2 as
// the current game. The steps below break one condition at a time.
TEST(UiMenuItems, ScudStartListedOnlyWithTheCombinedGame) {
  Fixture f;
  // Also checks the item's place, right after the beginner course. It uses EXPECT because gtest's
  // ASSERT macros return void and so cannot stand in a lambda that returns bool.
  auto has_scud_start = [&] {
    const auto& l = f.m.items(Screen::GameOptions);
    for (size_t i = 0; i < l.size(); ++i)
      if (l[i].id == Id::ScudStart) {
        EXPECT_EQ(l[i - 1].id, Id::BeginnerCourse);
        EXPECT_EQ(l[i].kind, Kind::Choice);
        return true;
      }
    return false;
  };
  f.m.games = {kDaytona};
  f.s.scud_courses = true;
  EXPECT_FALSE(has_scud_start());
  f.m.games = {kDaytona, kScud};
  EXPECT_TRUE(has_scud_start());
  EXPECT_EQ(f.m.items(Screen::GameOptions).size(), 14u);
  f.s.scud_courses = false;
  EXPECT_FALSE(has_scud_start());
  f.s.scud_courses = true;
  f.m.game = "scudplus";
  EXPECT_FALSE(has_scud_start());
}

// The options list grows from 13 to 14 items when Scud Race Plus is made while it is shown:
// the per-item animation values and the cursor follow it.
TEST(UiMenuItems, GrownOptionsListKeepsItsStateMatched) {
  Fixture f;
  f.m.games = {kDaytona};
  // Set before the second game exists, so that adding the game is the one change that makes the
  // list grow.
  f.s.scud_courses = true;
  f.m.open_main();
  f.m.go_to(Screen::GameOptions, true);
  ASSERT_EQ(f.list().size(), 13u);
  f.m.nav.cursor = 8;  // "Free play"
  // Free play sits below the place where the new item goes in. ScudStart takes row 7, which pushes
  // Free play from row 8 to row 9, so a cursor left at 8 would land on the heading.
  ASSERT_EQ(f.cursor_item().id, Id::FreePlay);

  f.m.games.push_back(kScud);  // the program mirrors the newly made game
  // This call alone has to bring the animation values and the cursor in line; no other menu call
  // comes between the new game and the checks.
  const auto& grown = f.m.items(Screen::GameOptions);
  ASSERT_EQ(grown.size(), 14u);
  EXPECT_EQ(f.m.motion.item_glow.size(), 14u);
  EXPECT_EQ(f.m.motion.item_value_anim.size(), 14u);
  EXPECT_EQ(f.m.motion.item_glow[13], 0);
  // The added entry starts at -1 here but at 0 in item_glow, so the two vectors need different
  // fill values when they grow.
  EXPECT_EQ(f.m.motion.item_value_anim[13], -1);
  EXPECT_EQ(f.cursor_item().id, Id::FreePlay);
  // at() throws on a bad index, which gtest reports as a failure. The casts to void discard the
  // unused results.
  for (size_t i = 0; i < grown.size(); ++i) (void)f.m.motion.item_glow.at(i), (void)f.m.motion.item_value_anim.at(i);

  // Shrinking with the cursor on the vanished item: the next selectable item.
  f.m.nav.cursor = 7;
  ASSERT_EQ(f.cursor_item().id, Id::ScudStart);
  // Removes the item under the cursor. The next items() call, made through list(), must then find
  // the cursor a new row.
  f.s.scud_courses = false;
  ASSERT_EQ(f.list().size(), 13u);
  EXPECT_EQ(f.m.motion.item_glow.size(), 13u);
  EXPECT_EQ(f.m.motion.item_value_anim.size(), 13u);
  EXPECT_EQ(f.cursor_item().id, Id::FreePlay);  // index 7 is now a heading: the next one

  // A list for another screen (a preview) leaves the shown list's state alone.
  f.m.open_main();
  f.s.scud_courses = true;
  // Main is the shown screen now. Asking for the options list returns its 14 rows, yet item_glow
  // must keep the 8 entries of the main list.
  EXPECT_EQ(f.m.items(Screen::GameOptions).size(), 14u);
  EXPECT_EQ(f.m.motion.item_glow.size(), 8u);
}

TEST(UiMenuItems, LinkPlayList) {
  Fixture f;
  f.m.open_main();
  f.m.go_to(Screen::LinkPlay, true);
  // Built from OSTREL_VERSION, so the expected line follows the program's version without an edit
  // here.
  const std::string version = std::string("This PC: Ostrel ") + OSTREL_VERSION;
  // With no races found, row 3 is a placeholder text line. The byte escapes keep the expected
  // UTF-8 text independent of how this source file is encoded.
  EXPECT_EQ(f.labels(),
            (std::vector<std::string>{version, "Host a race", "Races on your network", "Looking for races\xE2\x80\xA6",
                                      "By address", "Host's address", "Join this address", "", "Back"}));
  EXPECT_EQ(f.list()[3].kind, Kind::Info);
  EXPECT_EQ(f.list()[5].kind, Kind::TextField);

  f.m.link.link_message = "The link was lost.";
  // The third value is the number of PCs. The last string is a reason the race can't be joined:
  // when it is filled in, it replaces the PC count in the label and the row becomes Info instead
  // of an action.
  f.m.link.races = {{"192.168.1.20", 9178, 1, "", ""},
                    {"den", 9178, 3, "", ""},
                    {"attic", 9178, 2, "Ostrel 0.1.11", "another version"},
                    {"cellar", 9178, 2, "", "full"}};
  f.m.build_dynamic_items();
  const auto& l = f.list();
  // The message goes in above the version line and four races replace the placeholder: 9 + 1 - 1 +
  // 4 = 13. The first race therefore moves from row 3 to row 4.
  ASSERT_EQ(l.size(), 13u);
  EXPECT_EQ(l[0].label, "The link was lost.");
  EXPECT_EQ(l[4].label, "192.168.1.20   \xC2\xB7   1 PC");
  EXPECT_EQ(l[4].kind, Kind::Action);
  EXPECT_EQ(l[4].id, Id::JoinRace);
  // extra is the race's index in link.races, not its row: row 4 holds race 0 and row 5 holds race
  // 1.
  EXPECT_EQ(l[4].extra, 0);
  EXPECT_EQ(l[4].hint, "Join this race.");
  EXPECT_EQ(l[5].label, "den   \xC2\xB7   3 PCs");
  EXPECT_EQ(l[5].extra, 1);
  EXPECT_EQ(l[6].label, "attic   \xC2\xB7   Ostrel 0.1.11   \xC2\xB7   another version");
  EXPECT_EQ(l[6].kind, Kind::Info);
  EXPECT_EQ(l[7].label, "cellar   \xC2\xB7   full");
  EXPECT_EQ(l[8].label, "By address");
  EXPECT_EQ(f.m.motion.item_glow.size(), l.size());
  EXPECT_EQ(f.m.motion.item_value_anim.size(), l.size());
}

// Races come and go while the list is shown, so the cursor has to follow the race itself. If it
// merely kept its row, a player could join a different race from the one selected.
TEST(UiMenuItems, BuiltListKeepsTheCursorOnItsRace) {
  Fixture f;
  f.m.open_main();
  f.m.link.races = {{"alpha", 1, 1, "", ""}, {"beta", 2, 2, "", ""}, {"gamma", 3, 1, "", ""}};
  f.m.go_to(Screen::LinkPlay, true);
  // Without a link message the races start at row 3, so alpha is 3, beta 4 and gamma 5.
  f.m.nav.cursor = 4;  // beta
  ASSERT_EQ(f.cursor_item().label, "beta   \xC2\xB7   2 PCs");

  f.m.link.races.erase(f.m.link.races.begin());  // alpha leaves: beta is now race 0, one row up
  f.m.build_dynamic_items();
  EXPECT_EQ(f.cursor_item().label, "beta   \xC2\xB7   2 PCs");
  EXPECT_EQ(f.cursor_item().extra, 0);

  // A race inserted in front pushes beta from row 3 back to row 4, the opposite move to the one
  // above.
  f.m.link.races.insert(f.m.link.races.begin(), {"delta", 4, 1, "", ""});
  f.m.build_dynamic_items();
  EXPECT_EQ(f.cursor_item().label, "beta   \xC2\xB7   2 PCs");

  f.m.link.races = {{"gamma", 3, 1, "", ""}};  // beta gone: its row is now a heading, so the next item
  f.m.build_dynamic_items();
  // Row 3 is gamma, row 4 the "By address" heading and row 5 the host's address, the first
  // selectable row from the old position on.
  EXPECT_EQ(f.cursor_item().id, Id::HostAddress);

  f.m.nav.cursor = 3;  // gamma; when it goes, never onto the info or heading lines
  ASSERT_EQ(f.cursor_item().id, Id::JoinRace);
  f.m.link.races.clear();
  f.m.build_dynamic_items();
  // With no races left, row 3 is the placeholder and row 4 a heading; both are skipped.
  EXPECT_EQ(f.cursor_item().id, Id::HostAddress);
  EXPECT_EQ(f.m.motion.item_glow.size(), f.list().size());

  f.m.nav.cursor = 1;  // a button stays under the cursor while races come
  // The new races go in below row 1, so the host button neither moves nor loses the cursor.
  f.m.link.races = {{"alpha", 1, 1, "", ""}, {"beta", 2, 2, "", ""}};
  f.m.build_dynamic_items();
  EXPECT_EQ(f.cursor_item().id, Id::HostRace);
}

// The lobby role decides the buttons: role 2 gets only Leave, role 1 also gets Start above it. The
// PC count changes the Start hint and not whether the row is there.
TEST(UiMenuItems, LinkedRaceList) {
  Fixture f;
  f.m.go_to(Screen::LinkedRace, false);
  f.m.link.race_status = "Joining den\xE2\x80\xA6";
  f.m.link.lobby_role = 2;
  f.m.build_dynamic_items();
  EXPECT_EQ(f.labels(), (std::vector<std::string>{"Joining den\xE2\x80\xA6", "Leave"}));
  EXPECT_EQ(f.list()[1].id, Id::LeaveRace);
  f.m.link.lobby_role = 1;
  f.m.link.race_pcs = 1;
  f.m.build_dynamic_items();
  ASSERT_EQ(f.list().size(), 3u);
  EXPECT_EQ(f.list()[1].id, Id::StartRace);
  // With one PC the row is still listed, and its hint says what is lacking.
  EXPECT_EQ(f.list()[1].hint, "Needs another PC: on it, Link play, then this race.");
  f.m.link.race_pcs = 2;
  f.m.build_dynamic_items();
  EXPECT_EQ(f.list()[1].hint, "Every PC powers on its board together; each player then puts in a coin and starts.");
}

TEST(UiMenuItems, RomsList) {
  Fixture f;
  f.m.roms.rows = {{"Daytona USA 2", "found", 1}, {"Scud Race Plus", "missing", 0}};
  // The flag picks the variant: true gives the text for having no game yet and ends with Quit,
  // false gives the general text and ends with Back.
  f.m.open_roms(true);
  // A copy, not a reference, so that it can be assigned again after the rebuild further down.
  auto l = f.list();
  ASSERT_EQ(l.size(), 8u);
  EXPECT_EQ(l[0].label,
            "No game is set up yet: give the program your arcade zips (the usual arcade sets); each game is made "
            "from them once, on this computer.");
  EXPECT_EQ(l[1].label, "The zips to find");
  EXPECT_EQ(l[2].kind, Kind::Progress);
  EXPECT_EQ(l[2].hint, "found");
  // The third value of a ROM row is passed on as extra, the second as the hint.
  EXPECT_EQ(l[2].extra, 1);
  EXPECT_EQ(l[3].extra, 0);
  EXPECT_EQ(l[4].label, "Choose zips\xE2\x80\xA6");
  EXPECT_TRUE(l[4].hint.ends_with("Or drop them on this window."));
  EXPECT_EQ(l[5].label, "Look in roms/ again");
  EXPECT_EQ(l[6].label, "Also looked in: EmuDeck's, RetroDECK's or other arcade ROM folders (none here)");
  EXPECT_EQ(l[7].id, Id::Quit);
  // The cursor starts on row 4, past the text, heading and Progress rows.
  EXPECT_EQ(f.cursor_item().id, Id::ChooseZips);

  f.m.open_roms(false);
  f.m.roms.busy = true;
  f.m.roms.message = "scud.zip: a chip is damaged";
  f.m.roms.making = "Scud Race Plus";
  // 42.4 percent must show as 42%. PreparingList has the matching case where 0.425 shows as 43%,
  // so the two together require rounding to the nearest whole percent, not cutting off or rounding
  // up.
  f.m.roms.making_progress = 0.424f;
  f.m.roms.roms_folder = "zips";
  f.m.roms.other_folders = {"~/Emulation/roms/arcade", "/media/usb"};
  f.m.build_dynamic_items();
  l = f.list();
  // The message and the making row are added between the zips and the buttons: 8 + 2 = 10. "Choose
  // zips" moves from row 4 to row 6.
  ASSERT_EQ(l.size(), 10u);
  EXPECT_EQ(l[0].label.rfind("Give the program", 0), 0u);
  EXPECT_EQ(l[4].label, "scud.zip: a chip is damaged");
  EXPECT_EQ(l[4].kind, Kind::Info);
  EXPECT_EQ(l[5].label, "Found: making the menus from Scud Race Plus\xE2\x80\xA6");
  EXPECT_EQ(l[5].hint, "42%");
  EXPECT_EQ(l[5].kind, Kind::Progress);
  // While a game is being made, the button hints gain this ending; the buttons stay in the list.
  EXPECT_TRUE(l[6].hint.ends_with("on this window. (when this one is done)"));
  EXPECT_EQ(l[7].label, "Look in zips/ again");
  EXPECT_EQ(l[7].hint,
            "The folder zips/ next to the program is looked in at the start: put the zips there, then this. Then the "
            "folders below, for zips named dayto2pe, daytona2, scudplus, scud. (when this one is done)");
  // The folders are joined with commas and take the place of the text that says none were found.
  EXPECT_EQ(l[8].label, "Also looked in: ~/Emulation/roms/arcade, /media/usb");
  EXPECT_EQ(l[9].id, Id::Back);
}

TEST(UiMenuItems, PreparingList) {
  Fixture f;
  f.m.preparing.prepare_rows = {{"Daytona USA 2: logo", "made", 1}, {"The dome", "making", 0}};
  f.m.preparing.prepare_progress = 0.425f;
  f.m.open_preparing(true);
  // The prepare rows stand between two blank rows, so the total is at row 5 with two of them;
  // another prepare row would shift it.
  EXPECT_EQ(f.labels(), (std::vector<std::string>{"Made from your ROMs once, on this computer; then kept.", "",
                                                  "Daytona USA 2: logo", "The dome", "", "All of it: 43%",
                                                  "Continue in the background"}));
  EXPECT_EQ(f.list()[3].hint, "making");
  EXPECT_EQ(f.list()[2].extra, 1);
  // The only button in this list, so the cursor belongs on it although it is the last row.
  EXPECT_EQ(f.cursor_item().id, Id::ContinueInBackground);
  f.m.preparing.all_made = true;
  f.m.build_dynamic_items();
  // all_made takes precedence over the percentage: prepare_progress is still 0.425 here.
  EXPECT_EQ(f.list()[5].label, "All made.");
}

// Checks the text shown for a setting's value, including special values such as 0 or 100, singular
// against plural, and numbers that have no name of their own.
TEST(UiMenuItems, ValueLabels) {
  Fixture f;
  f.m.games = {kDaytona, kScud};
  struct Case {
    Menu::Item item;
    const char* game;
    // Changes the setting under test in otherwise default settings.
    std::function<void(ui::Settings&)> set;
    const char* label;
  };
  // Odd values must still give a label: texture filter 9 reads "Sharp" and -1 reads "Arcade", and
  // Scud laps slot 9 reads the same field as slot 4. A game that is not in m.games, such as
  // "daytona2", shows its raw name. Where both games have a setting, the current game selects
  // which one is read. Fullscreen, a toggle, has no value text.
  const Case cases[] = {
      {with(Id::HostAddress), "dayto2pe", [](auto& s) { s.link_address = "den:9000"; }, "den:9000"},
      {with(Id::BeginnerCourse), "dayto2pe", [](auto& s) { s.beginner = 1; }, "The dome"},
      {with(Id::BeginnerCourse), "dayto2pe", [](auto& s) { s.beginner = 0; }, "Outdoor"},
      {with(Id::Lighting), "dayto2pe", [](auto& s) { s.lighting = 0; }, "Arcade"},
      {with(Id::Lighting), "dayto2pe", [](auto& s) { s.lighting = 5; }, "Enhanced"},
      {with(Id::Textures), "dayto2pe", [](auto& s) { s.texture_filter = 9; }, "Sharp"},
      {with(Id::Textures), "dayto2pe", [](auto& s) { s.texture_filter = -1; }, "Arcade"},
      {with(Id::AntiAliasing), "dayto2pe", [](auto& s) { s.msaa = 1; }, "Off"},
      {with(Id::AntiAliasing), "dayto2pe", [](auto& s) { s.msaa = 8; }, "8x"},
      {with(Id::Resolution), "dayto2pe", [](auto& s) { s.render_height = 0; }, "Full"},
      {with(Id::Resolution), "dayto2pe", [](auto& s) { s.render_height = 720; }, "720p"},
      {with(Id::MusicVolume), "dayto2pe", [](auto& s) { s.music_volume = 35; }, "35"},
      {with(Id::EffectsVolume), "dayto2pe", [](auto& s) { s.sfx_volume = 0; }, "0"},
      {with(Id::MenuMusic), "dayto2pe", [](auto& s) { s.menu_music = 9; }, "Tune 9"},
      {with(Id::MenuMusic), "dayto2pe", [](auto& s) { s.menu_music = 10; }, "Selects"},
      {with(Id::MenuMusic), "dayto2pe", [](auto& s) { s.menu_music = 5; }, "Attract"},
      {with(Id::MenuMusic), "scudplus", [](auto& s) { s.scud_menu_music = 4; }, "Super beginner"},
      {with(Id::MenuMusic), "scudplus", [](auto& s) { s.scud_menu_music = 9; }, "Tune 9"},
      {with(Id::MenuColours), "dayto2pe", [](auto& s) { s.menu_colours = 1; }, "Blue"},
      {with(Id::MaxAspect), "dayto2pe", [](auto& s) { s.max_aspect = 7; }, "21:9 at most"},
      {with(Id::WheelDeadZone), "dayto2pe", [](auto& s) { s.wheel_dead_zone = 5; }, "5%"},
      {with(Id::WheelRange), "dayto2pe", [](auto& s) { s.wheel_range = 30; }, "30% of the turn"},
      {with(Id::WheelRange), "dayto2pe", [](auto& s) { s.wheel_range = 100; }, "Whole turn"},
      {with(Id::StickDeadZone), "dayto2pe", [](auto& s) { s.dead_zone = 15; }, "15%"},
      {with(Id::ForceStrength), "dayto2pe", [](auto& s) { s.force_strength = 0; }, "Off"},
      {with(Id::ForceStrength), "dayto2pe", [](auto& s) { s.force_strength = 85; }, "85%"},
      {with(Id::GameMode), "dayto2pe", [](auto& s) { s.daytona.game_mode = -3; }, "Normal (sprint)"},
      {with(Id::GameMode), "dayto2pe", [](auto& s) { s.daytona.game_mode = 4; }, "300 miles"},
      {with(Id::GameMode), "scudplus", [](auto& s) { s.scud.game_mode = 6; }, "Endurance"},
      {with(Id::LapsBeginner), "dayto2pe", [](auto& s) { s.daytona.laps_beginner = 8; }, "8 laps"},
      {with(Id::LapsExpert), "dayto2pe", [](auto& s) { s.daytona.laps_expert = 1; }, "1 lap"},
      {with(Id::Difficulty), "dayto2pe", [](auto& s) { s.daytona.difficulty = 7; }, "Hardest"},
      {with(Id::Difficulty), "scudplus", [](auto& s) { s.scud.difficulty = 0; }, "Easy"},
      {with(Id::Announcer), "dayto2pe", [](auto& s) { s.daytona.vocal = 0; }, "First voice"},
      {with(Id::Announcer), "dayto2pe", [](auto& s) { s.daytona.vocal = 3; }, "Second voice"},
      {with(Id::Region), "dayto2pe", [](auto& s) { s.daytona.country = 4; }, "Australia"},
      {with(Id::GameChoice), "scudplus", [](auto&) {}, "Scud Race Plus"},
      {with(Id::GameChoice), "dayto2pe", [](auto& s) { s.scud_courses = true; }, "Daytona USA 2 + Scud"},
      {with(Id::GameChoice), "daytona2", [](auto&) {}, "daytona2"},
      {with(Id::ScudRegion), "scudplus", [](auto& s) { s.scud.country = 2; }, "Export"},
      {with(Id::ScudLaps, 4), "scudplus", [](auto& s) { s.scud.laps_super_beginner = 7; }, "7 laps"},
      {with(Id::ScudLaps, 9), "scudplus", [](auto& s) { s.scud.laps_super_beginner = 6; }, "6 laps"},
      {with(Id::ScudLaps, 1), "scudplus", [](auto& s) { s.scud.laps_medium = 5; }, "5 laps"},
      {with(Id::ScudStart), "dayto2pe", [](auto& s) { s.scud_start = true; }, "Rolling"},
      {with(Id::ScudStart), "dayto2pe", [](auto&) {}, "Default"},
      {with(Id::Fullscreen), "dayto2pe", [](auto&) {}, ""},
  };
  for (const Case& c : cases) {
    // Assigning into s instead of replacing the object keeps its address, so the menu still reads
    // the right settings. It also drops whatever the previous case set.
    f.s = ui::Settings();
    f.m.game = c.game;
    c.set(f.s);
    EXPECT_EQ(f.m.value_label(c.item), c.label) << int(c.item.id);
  }
}

TEST(UiMenuItems, ToggleValues) {
  Fixture f;
  f.s.fullscreen = false;
  f.s.car_shadow = true;
  f.s.force_reverse = true;
  // Free play is not stored as a flag of its own: the toggle reads as on because the coin setting
  // is 27.
  f.s.daytona.coin_setting = 27;
  f.s.scud.attract_sound = false;
  EXPECT_FALSE(f.m.toggle_value(Id::Fullscreen));
  EXPECT_TRUE(f.m.toggle_value(Id::CarShadow));
  EXPECT_TRUE(f.m.toggle_value(Id::ForceReverse));
  EXPECT_TRUE(f.m.toggle_value(Id::FreePlay));
  EXPECT_TRUE(f.m.toggle_value(Id::AttractSound));
  // Volume is not a toggle; asking for its state gives false.
  EXPECT_FALSE(f.m.toggle_value(Id::Volume));
  // Only the current game changes, yet both answers flip: these two toggles read the current
  // game's settings, and Scud Race Plus has its default coin setting and the attract sound turned
  // off above.
  f.m.game = "scudplus";
  EXPECT_FALSE(f.m.toggle_value(Id::FreePlay));
  EXPECT_FALSE(f.m.toggle_value(Id::AttractSound));
}
