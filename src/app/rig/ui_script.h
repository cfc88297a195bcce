#pragma once
// Scripted front-end input (M3_UI_SCRIPT) and pictures at given times (M3_UI_SHOTS): the
// steps are pushed into SDL's own event queue, so the picture loop and the controls take them
// as they take real input. A step is due at a time on the program's clock, or keyed to what
// the program shows: "@main" waits until the main menu stands still, so a slow machine only
// makes a script slower.
#include <cstdint>
#include <string>
#include <vector>

namespace ui {
class Menu;
}

// What the program shows at the start of a picture loop pass, as the names a keyed step waits
// for: a menu screen that takes input and stands still ("title", "main", "settings",
// "controls", "credits", "pause", "game-options", "link-play", "linked-race", "roms",
// "preparing", and "course-select", the program's own course screen, until a course is
// chosen), "dialog" while the menu's dialog is open, "race-heard" on Link play with a race
// that can be joined, "pc-joined" on the host's Linked race once another PC is in it, and
// "game" once a game picture is on screen, with "pack" while that picture was drawn from a
// scenery pack; "frameN" holds with "game" once the game picture on screen is of board frame N
// or later. No name while anything moves or loads.
struct UiState {
  std::vector<std::string> names;
  uint64_t frame = 0;  // the board frame of the game picture on screen
  bool holds(const std::string& name) const;
  bool operator==(const UiState& o) const { return names == o.names; }
};
// The menu's names (see UiState): none during a screen's opening, closing or first 0.6 s, nor
// before the menus' fade-in is done.
UiState menu_ui_state(const ui::Menu& menu);
// A game picture on screen: "game", and "pack" when its scene drew from a scenery pack.
UiState game_ui_state(uint64_t frame, bool pack_drawn);
// now when the pass before showed the same (kept in last), else none: the first picture of a
// state may still be settling what it shows (a list rebuilt when a switched game comes in).
UiState steady_ui_state(const UiState& now, UiState& last);

struct UiScriptStep {
  double time = 0;   // seconds on the program's clock (keyed: after its state holds); -1 once done
  int32_t key = 0;   // SDL key code of a key step
  bool up = false;   // release rather than press
  std::string text;  // typed text of a text step
  bool pad_start = false;
  bool wait = false;         // pushes nothing: only holds the keyed steps after it
  std::string on;            // keyed: the state name it waits for; "" for a step at a time
  double since = -1;         // keyed: when it was first seen due but for its offset; -1 not yet
  bool after_press = false;  // the release of a keyed press: `time` counts from the press
};

// Items "TIME:WHAT" joined by ','; TIME is T or T-R (release at R, else T + 0.08), or @NAME,
// @NAME+T or @NAME+T-R: keyed to the state NAME. A keyed item is due T seconds (0 when not
// given) after NAME holds and every keyed item before it has run, at the earliest in the pass
// after the one before it; its release follows R - T seconds after its press (without R: 0.08 s,
// and a PadStart in the same pass, a tap however slowly the pictures come). WHAT is a key name, "=text", "PadStart" or "Wait" (nothing pushed).
// Items without ':' are skipped; an unknown key name adds the line M3_UI_SCRIPT: no key NAME to
// errors and skips its item.
std::vector<UiScriptStep> parse_ui_script(const std::string& value, std::string& errors);

// The steps due now in the state shown, in order, each marked done (a keyed press sets the
// time of its release).
std::vector<UiScriptStep> due_ui_steps(std::vector<UiScriptStep>& steps, double now, const UiState& state);
// Pushes every step due now and marks it done.
void replay_ui_script(std::vector<UiScriptStep>& steps, double now, const UiState& state);
// For a script handed from one loop to the next, whose clock starts again: times on the old
// clock move back by seconds (not below 0); keyed steps wait for their state anew.
void shift_ui_script(std::vector<UiScriptStep>& steps, double seconds);

// A UI picture's time, or the state it waits for (then after `time` seconds in it).
struct UiShot {
  double time = 0;  // -1 once taken
  std::string on;
  double since = -1;
  bool operator==(const UiShot& o) const { return time == o.time && on == o.on; }
};
// Numbers or @NAME / @NAME+T joined by ','; the list ends at the first number not followed by
// ','. Keyed shots are taken in order, each after the one before it.
std::vector<UiShot> parse_ui_shots(const std::string& value);
// Marks the shots due now taken; true when any was.
bool ui_shots_due(std::vector<UiShot>& shots, double now, const UiState& state);
void shift_ui_shots(std::vector<UiShot>& shots, double seconds);
// "ui_012.5.png" for a picture at 12.5 seconds.
std::string ui_shot_name(double now);
