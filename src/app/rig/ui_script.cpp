#include "app/rig/ui_script.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/rig/switches.h"
#include "plat/sdl/sdl.h"
#include "ui/menu.h"

namespace sdl = plat::sdl;

bool UiState::holds(const std::string& name) const {
  if (name.size() > 5 && name.compare(0, 5, "frame") == 0 &&
      name.find_first_not_of("0123456789", 5) == std::string::npos)
    return holds("game") && frame >= std::strtoull(name.c_str() + 5, nullptr, 10);
  return std::find(names.begin(), names.end(), name) != names.end();
}

UiState menu_ui_state(const ui::Menu& m) {
  using Screen = ui::Menu::Screen;
  // In the order of ui::Menu::Screen.
  static const char* const kScreenNames[] = {"title",       "main",          "settings",     "controls",
                                             "credits",     "pause",         "game-options", "link-play",
                                             "linked-race", "course-select", "roms",         "preparing"};
  UiState s;
  const size_t screen = size_t(m.nav.screen);
  if (screen >= sizeof kScreenNames / sizeof *kScreenNames) return s;
  // Keys in a closing screen are dropped, and a picture of an opening one shows it half drawn.
  if (m.nav.close_timer >= 0 || m.nav.open_timer >= 0 || m.motion.fade < 1 || m.nav.screen_time < 0.6f) return s;
  if (m.scud_dialog.dialog_open) {
    s.names.push_back("dialog");
    return s;
  }
  // A chosen course waits for its course to load and takes no keys.
  if (m.nav.screen == Screen::CourseSelect && m.course.course_waiting) return s;
  s.names.push_back(kScreenNames[screen]);
  if (m.edit.editing) s.names.push_back("editing");
  if (m.nav.screen == Screen::LinkPlay)
    for (const ui::Menu::Race& r : m.link.races)
      if (r.problem.empty()) {
        s.names.push_back("race-heard");
        break;
      }
  if (m.nav.screen == Screen::LinkedRace && m.link.lobby_role == 1 && m.link.race_pcs >= 2)
    s.names.push_back("pc-joined");
  return s;
}

UiState game_ui_state(uint64_t frame, bool pack_drawn) {
  UiState s{{"game"}, frame};
  if (pack_drawn) s.names.push_back("pack");
  return s;
}

UiState steady_ui_state(const UiState& now, UiState& last) {
  const bool same = now == last;
  last = now;
  return same ? now : UiState{};
}

namespace {

// "@NAME", "@NAME+T" or "@NAME+T-R" -> on = NAME, t = T (0 when not given), r = R (-1 when
// not given). False for a TIME without '@'.
bool parse_keyed(const std::string& when, std::string& on, double& t, double& r) {
  if (when.empty() || when[0] != '@') return false;
  const size_t plus = when.find('+');
  on = when.substr(1, plus == std::string::npos ? std::string::npos : plus - 1);
  t = 0;
  r = -1;
  if (plus == std::string::npos) return true;
  const std::string offsets = when.substr(plus + 1);
  t = std::atof(offsets.c_str());
  const size_t dash = offsets.find('-');
  if (dash != std::string::npos) r = std::atof(offsets.c_str() + dash + 1);
  return true;
}

// Whether a keyed item's turn has come: its state has held for offset seconds without a break
// (since: when that began, -1 before).
bool keyed_turn(const std::string& on, double offset, double& since, double now, const UiState& state) {
  if (!state.holds(on)) {
    since = -1;
    return false;
  }
  if (since < 0) since = now;
  return now >= since + offset;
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
    const size_t colon = item.find(':');
    if (colon == std::string::npos) continue;
    const std::string when = item.substr(0, colon), what = item.substr(colon + 1);
    UiScriptStep press, release;
    double t = 0, r = 0;
    if (parse_keyed(when, press.on, t, r)) {
      // The release counts from the press, whenever that comes. A pad START tap goes in the
      // press's own picture: the controls time a tap by the pictures, which a slow machine
      // spaces out beyond a tap's half second.
      release.after_press = true;
      release.time = r >= 0 ? std::max(0.0, r - t) : what == "PadStart" ? 0 : 0.08;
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
      steps.push_back(press);
      steps.push_back(release);
    } else {
      const int32_t key = sdl::key_from_name(what);
      if (key == 0) {
        errors += std::string(kUiScriptSwitch) + ": no key " + what + "\n";
        continue;
      }
      press.key = release.key = key;
      steps.push_back(press);
      steps.push_back(release);
    }
  }
  return steps;
}

std::vector<UiScriptStep> due_ui_steps(std::vector<UiScriptStep>& steps, double now, const UiState& state) {
  std::vector<UiScriptStep> due;
  // One keyed step a pass at most, so that the next one sees what this one did.
  bool held = false;
  for (size_t i = 0; i < steps.size(); ++i) {
    UiScriptStep& s = steps[i];
    if (s.time < 0 || s.after_press) continue;
    if (s.on.empty()) {
      if (s.time > now) continue;
    } else {
      if (held) continue;
      held = true;
      if (!keyed_turn(s.on, s.time, s.since, now, state)) continue;
      if (i + 1 < steps.size() && steps[i + 1].after_press) {
        steps[i + 1].after_press = false;
        steps[i + 1].time += now;
      }
    }
    due.push_back(s);
    s.time = -1;
  }
  return due;
}

void replay_ui_script(std::vector<UiScriptStep>& steps, double now, const UiState& state) {
  for (const UiScriptStep& s : due_ui_steps(steps, now, state)) {
    if (s.wait) continue;
    if (s.pad_start) sdl::push_pad_start(!s.up);
    else if (s.key != 0) sdl::push_key(s.key, !s.up);
    else sdl::push_text(s.text);
  }
}

void shift_ui_script(std::vector<UiScriptStep>& steps, double seconds) {
  for (UiScriptStep& s : steps) {
    if (s.time < 0) continue;
    if (s.on.empty() && !s.after_press) s.time = std::max(0.0, s.time - seconds);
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
      if (e == p) break;
      end = e;
    }
    shots.push_back(shot);
    if (*end != ',') break;
    p = end + 1;
  }
  return shots;
}

bool ui_shots_due(std::vector<UiShot>& shots, double now, const UiState& state) {
  bool due = false, held = false;
  for (UiShot& s : shots) {
    if (s.time < 0) continue;
    if (s.on.empty()) {
      if (s.time > now) continue;
    } else {
      if (held) continue;
      held = true;  // each keyed shot a picture of its own
      if (!keyed_turn(s.on, s.time, s.since, now, state)) continue;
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
  char name[48];
  std::snprintf(name, sizeof name, "ui_%05.1f.png", now);
  return name;
}
