/*
 * Parses script and picture lists into steps and shots, finds which are due, and pushes due script
 * steps into SDL. An item waits for a clock time or, when it names a state, for that state to have
 * lasted its offset. Progress lives in the caller's vectors: a negative time marks an item done
 * and since holds when its state was first seen, so the same vector has to come back on the next
 * pass. menu_ui_state supplies names to match, and steady_ui_state holds back a state until two
 * calls agree.
 */
#include "app/ui_script.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plat/sdl/sdl.h"
#include "ui/menu.h"

namespace sdl = plat::sdl;

// "frame120" holds once "game" is held and frame has reached 120; plain "frame", or one with other
// characters after it, is looked up as an ordinary name.
bool UiState::holds(const std::string& name) const {
  if (name.size() > 5 && name.compare(0, 5, "frame") == 0 &&
      name.find_first_not_of("0123456789", 5) == std::string::npos)
    return holds("game") && frame >= std::strtoull(name.c_str() + 5, nullptr, 10);
  return std::find(names.begin(), names.end(), name) != names.end();
}

UiState menu_ui_state(const ui::Menu& m) {
  using Screen = ui::Menu::Screen;
  // Indexed by the value of m.screen, so the order here has to follow the Screen enum.
  static const char* const kScreenNames[] = {"title",     "main",        "settings",      "controls",
                                             "credits",   "pause",       "game-options",  "link-play",
                                             "linked-race", "course-select", "roms",      "preparing"};
  UiState s;
  const size_t screen = size_t(m.screen);
  if (screen >= sizeof kScreenNames / sizeof *kScreenNames) return s;
  // Keys in a closing screen are dropped, and a picture of an opening one shows it half drawn.
  if (m.close_timer >= 0 || m.open_timer >= 0 || m.fade < 1 || m.screen_time < 0.6f) return s;
  // An open dialog hides the screen's own name, so steps keyed to the screen wait until it closes.
  if (m.dialog_open) {
    s.names.push_back("dialog");
    return s;
  }
  s.names.push_back(kScreenNames[screen]);
  if (m.editing) s.names.push_back("editing");
  if (m.screen == Screen::LinkPlay)
    for (const ui::Menu::Race& r : m.races)
      if (r.problem.empty()) {
        s.names.push_back("race-heard");
        break;
      }
  if (m.screen == Screen::LinkedRace && m.lobby_role == 1 && m.race_pcs >= 2) s.names.push_back("pc-joined");
  return s;
}

// last is replaced even when the states differ, so a new state counts from the second call in a
// row that sees it. Until then the result is an empty state, which holds no name.
UiState steady_ui_state(const UiState& now, UiState& last) {
  const bool same = now == last;
  last = now;
  return same ? now : UiState{};
}

namespace {

// "@NAME", "@NAME+T" or "@NAME+T-R" -> on = NAME, t = T (0 when not given), r = R (t + 0.08
// when not given). False for a TIME without '@'.
bool parse_keyed(const std::string& when, std::string& on, double& t, double& r) {
  // "@main+1.5-2" gives main, 1.5 and 2; "@main+1.5" gives a release at 1.58. The dash is looked
  // for after the plus, so the one in "@game-options+1" stays part of the name.
  if (when.empty() || when[0] != '@') return false;
  const size_t plus = when.find('+');
  on = when.substr(1, plus == std::string::npos ? std::string::npos : plus - 1);
  t = 0;
  r = 0.08;
  if (plus == std::string::npos) return true;
  const std::string offsets = when.substr(plus + 1);
  t = std::atof(offsets.c_str());
  const size_t dash = offsets.find('-');
  r = dash == std::string::npos ? t + 0.08 : std::atof(offsets.c_str() + dash + 1);
  return true;
}

}  // namespace

std::vector<UiScriptStep> parse_ui_script(const std::string& value, std::string& errors) {
  std::vector<UiScriptStep> steps;
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find(',', start);
    if (end == std::string::npos) end = value.size();
    const std::string item = value.substr(start, end - start);
    start = end + 1;
    // The first colon splits the item, so typed text may contain colons, but a comma ends it.
    const size_t colon = item.find(':');
    if (colon == std::string::npos) continue;
    const std::string when = item.substr(0, colon), what = item.substr(colon + 1);
    UiScriptStep press, release;
    double t = 0, r = 0;
    if (parse_keyed(when, press.on, t, r)) {
      // The release counts from the press, whenever that comes.
      release.after_press = true;
      // "@main+1-1.5" stores 0.5 here; an R before T becomes 0, as a negative time would mean
      // done.
      release.time = std::max(0.0, r - t);
    } else {
      t = std::atof(when.c_str());
      const size_t dash = when.find('-');
      r = dash == std::string::npos ? t + 0.08 : std::atof(when.c_str() + dash + 1);
      release.time = r;
    }
    press.time = t;
    release.up = true;
    if (!what.empty() && what[0] == '=') {
      press.text = what.substr(1);
      steps.push_back(press);
    } else if (what == "Wait") {
      press.wait = true;
      steps.push_back(press);
    } else if (what == "PadStart") {
      press.pad_start = release.pad_start = true;
      // The release has to follow its press directly: due_ui_steps looks for it at the next index.
      steps.push_back(press);
      steps.push_back(release);
    } else {
      const int32_t key = sdl::key_from_name(what);
      if (key == 0) {
        errors += "M3_UI_SCRIPT: no key " + what + "\n";
        continue;
      }
      press.key = release.key = key;
      steps.push_back(press);
      steps.push_back(release);
    }
  }
  return steps;
}

// Steps with a plain time run as soon as it is reached, whatever the keyed ones do. Keyed steps
// run in list order, at most one a call, and one that is still waiting holds back the keyed steps
// after it.
std::vector<UiScriptStep> due_ui_steps(std::vector<UiScriptStep>& steps, double now, const UiState& state) {
  std::vector<UiScriptStep> due;
  bool held = false;  // a keyed step before this one has not run yet
  for (size_t i = 0; i < steps.size(); ++i) {
    UiScriptStep& s = steps[i];
    if (s.time < 0 || s.after_press) continue;
    if (s.on.empty()) {
      if (s.time > now) continue;
    } else {
      if (held) continue;
      if (!state.holds(s.on)) {
        s.since = -1;  // the offset counts in the state without a break
        held = true;
        continue;
      }
      if (s.since < 0) s.since = now;
      if (now < s.since + s.time) {
        held = true;
        continue;
      }
      // Turns the release's length into a clock time: a press at 12 with 0.08 is released at
      // 12.08. From here it is a plain timed step, so a length of 0 is released in this same pass,
      // after the press.
      if (i + 1 < steps.size() && steps[i + 1].after_press) {
        steps[i + 1].after_press = false;
        steps[i + 1].time += now;
      }
      held = true;  // the next keyed step sees what this one did: not before the next pass
    }
    due.push_back(s);
    s.time = -1;
  }
  return due;
}

void replay_ui_script(std::vector<UiScriptStep>& steps, double now, const UiState& state) {
  for (const UiScriptStep& s : due_ui_steps(steps, now, state)) {
    // A wait step pushes nothing; its effect was to hold back later keyed steps until its state
    // came.
    if (s.wait) continue;
    if (s.pad_start) sdl::push_pad_start(!s.up);
    else if (s.key != 0) sdl::push_key(s.key, !s.up);
    else sdl::push_text(s.text);
  }
}

void shift_ui_script(std::vector<UiScriptStep>& steps, double seconds) {
  for (UiScriptStep& s : steps) {
    if (s.time < 0) continue;
    // Moving by 3 turns 5 into 2, and moving by 8 gives 0 rather than a negative time that would
    // read as done. Offsets and the lengths of releases still waiting for their press are not
    // clock times and stay.
    if (s.on.empty() && !s.after_press) s.time = std::max(0.0, s.time - seconds);
    // The start was taken on the old clock, so the offset counts afresh from the next pass.
    s.since = -1;
  }
}

std::vector<UiShot> parse_ui_shots(const std::string& value) {
  std::vector<UiShot> shots;
  const char* p = value.c_str();
  while (*p) {
    UiShot shot;
    const char* end = nullptr;
    if (*p == '@') {
      end = std::strchr(p, ',');
      if (!end) end = p + std::strlen(p);
      double r = 0;
      parse_keyed(std::string(p, end), shot.on, shot.time, r);
    } else {
      char* e = nullptr;
      shot.time = std::strtod(p, &e);
      // Without a number strtod leaves e at p; stopping here keeps the shots read so far.
      if (e == p) break;
      end = e;
    }
    shots.push_back(shot);
    if (*end != ',') break;
    p = end + 1;
  }
  return shots;
}

// Several timed shots due together are all marked taken and share one true result, hence one
// picture. Keyed shots wait in list order as the keyed script steps do.
bool ui_shots_due(std::vector<UiShot>& shots, double now, const UiState& state) {
  bool due = false, held = false;
  for (UiShot& s : shots) {
    if (s.time < 0) continue;
    if (s.on.empty()) {
      if (s.time > now) continue;
    } else {
      if (held) continue;
      if (!state.holds(s.on)) {
        s.since = -1;
        held = true;
        continue;
      }
      if (s.since < 0) s.since = now;
      if (now < s.since + s.time) {
        held = true;
        continue;
      }
      held = true;  // the next keyed shot is a picture of its own
    }
    s.time = -1;
    due = true;
  }
  return due;
}

void shift_ui_shots(std::vector<UiShot>& shots, double seconds) {
  for (UiShot& s : shots) {
    if (s.time < 0) continue;
    if (s.on.empty()) s.time = std::max(0.0, s.time - seconds);
    s.since = -1;
  }
}

std::string ui_shot_name(double now) {
  // Times that round to the same tenth share a name: 3.01 and 3.04 both give ui_003.0.png.
  char name[48];
  std::snprintf(name, sizeof name, "ui_%05.1f.png", now);
  return name;
}
