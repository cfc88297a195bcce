// One picture's input: clocks and transitions, routing to the part of the menu that owns it,
// and what each item does when chosen.
#include <algorithm>
#include <cmath>
#include <optional>

#include "ui/menu.h"

namespace ui {

using Code = Menu::Code;
using Id = Menu::ItemId;
using Kind = Menu::ItemKind;
using Screen = Menu::Screen;

namespace {

// One call to handle_input serves one picture: it advances the clocks, finds the one owner of the
// input and returns at most one code for the program to act on. Owners are tried in a fixed order:
// a running close, course selection, the dialog, key capture, text editing, tabs, pointer and last
// the action list. Leaving is delayed, as start_close stores a code that comes back only after its
// closing time. Chosen items go through apply and its helpers, which change settings and say what
// changed. Pointer tests rely on the areas recorded by the last drawing.
float close_length(Code c) {
  switch (c) {
    case Code::Start:
    case Code::StartLinkedRace: return 0.7f;
    // With no closing time the code is returned by the next call that finds the timer running.
    case Code::CourseChosen: return 0;
    case Code::Resume: return 0.12f;
    default: return 0.35f;
  }
}

bool has_action(const Menu::Input& in, Menu::Action a) {
  return std::find(in.actions.begin(), in.actions.end(), int32_t(a)) != in.actions.end();
}

// A port typed after the address's last colon: decimal digits only, 1..65535.
bool read_port(const std::string& text, int32_t& port) {
  if (text.empty()) return false;
  int32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // Tested after each digit, so a long row of digits is refused before v can overflow. port is
    // written only on success, and the caller's default stays otherwise.
    if (v > 65535) return false;
  }
  if (v < 1) return false;
  port = v;
  return true;
}

// The typed zip path: whole UTF-8 characters of at least U+0020 (DEL excepted) while they fit;
// Backspace takes the last character; Enter hands a path in, Escape restores the old text.
Code edit_zip_path(Menu& m, const Menu::Input& in) {
  std::string& p = m.zip.zip_path;
  const std::string& t = in.text;
  for (size_t i = 0; i < t.size();) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    // The lead byte gives the character's length; a stray continuation byte counts as one so that
    // the loop moves on.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence cut short by the end of the text is taken as far as it goes, keeping append and i
    // within bounds.
    if (i + n > t.size()) n = t.size() - i;
    // Bytes 0x80 to 0xC1 cannot start a valid UTF-8 character and are dropped.
    const bool printable = c >= 0x80 ? c >= 0xC2 : c >= 32 && c != 127;
    // The size test covers the whole character, so the limit does not split one.
    if (printable && p.size() + n <= Menu::kZipPathBytes) p.append(t, i, n);
    i += n;
  }
  if (in.erase && !p.empty()) {
    // Steps back over continuation bytes to the lead byte; for a two-byte letter both bytes go.
    size_t end = p.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(p[end]) & 0xC0) == 0x80) --end;
    p.erase(end);
  }
  if (in.cancel) {
    p = m.edit.edit_backup;
    m.edit.editing = false;
  } else if (has_action(in, Menu::Action::Select)) {
    m.edit.editing = false;
    // An empty path just closes the field. A given path moves to typed_zip for the receiver of
    // PickZips, and the field starts empty next time.
    if (!p.empty()) {
      m.zip.typed_zip = p;
      p.clear();
      return Code::PickZips;
    }
  } else if (in.clicked) {
    m.edit.editing = false;
  }
  return Code::None;
}

bool address_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

// w(v, lo, hi): above hi gives lo, below lo gives hi.
int32_t wrap(int32_t v, int32_t lo, int32_t hi) { return v > hi ? lo : v < lo ? hi : v; }

// Position of v in a table: the first entry at or above it, at most the last.
template <size_t N>
int32_t step_table(const int32_t (&table)[N], int32_t& v, int32_t d) {
  // A value between two entries counts as the next higher one. In the table 0, 2, 5, 10, 15, 20,
  // 25, 30 the value 12 sits at 15, so a step up gives 20 and a step down gives 10.
  int32_t p = int32_t(N) - 1;
  for (size_t i = 0; i < N; ++i)
    if (table[i] >= v) {
      p = int32_t(i);
      break;
    }
  // The second addition keeps the index positive when d is negative, so a step down from the first
  // entry reaches the last.
  v = table[((p + d) % int32_t(N) + int32_t(N)) % int32_t(N)];
  return v;
}

}  // namespace

// The early returns matter: whoever owns the input consumes it, and nothing further down sees the
// same click or key. New modes must be placed with that order in mind.
Code Menu::handle_input(float dt, const Input& in) {
  // A long picture counts as a tenth of a second at most, so a stall does not skip through the
  // transitions.
  const float step = std::min(dt, 0.1f);
  motion.frame_dt = step;
  // The fade takes two and a half seconds; a picture longer than 0.1 adds only 0.04, so 0.2
  // seconds does not add 0.08.
  motion.fade = std::min(1.0f, motion.fade + (dt > 0.1f ? 0.04f : dt / 2.5f));
  nav.screen_time += step;
  nav.menu_time += step;

  // Remembers which kind of device was used last, for hints that name a button. With no input the
  // old answer stands.
  if (!in.actions.empty() || in.key_pressed) motion.pad_mode = in.from_pad;
  else if (in.pointer_moved || in.clicked) motion.pad_mode = false;

  // While the menu closes, input is ignored. The timer and code are cleared before the return, so
  // the code is delivered once.
  if (nav.close_timer >= 0) {
    nav.close_timer += step;
    if (nav.close_timer < close_length(nav.close_code)) return Code::None;
    const Code done = nav.close_code;
    // Set only now, when the choice is handed over; from here on the course screen takes no more
    // input.
    if (done == Code::CourseChosen) course.course_waiting = true;
    nav.close_timer = -1;
    nav.close_code = Code::None;
    return done;
  }
  if (nav.open_timer >= 0) {
    nav.open_timer += step;
    if (nav.open_timer >= 0.9f) nav.open_timer = -1;
  }

  if (nav.screen == Screen::CourseSelect) return course.course_waiting ? Code::None : course_select_input(in);
  if (scud_dialog.dialog_open) return dialog_input(in);
  if (nav.screen == Screen::Preparing) {
    // The screen stays for at least 0.6 seconds even if everything is already made, so that it
    // does not just flash by.
    if (preparing.all_made && nav.screen_time > 0.6f) {
      back();
      return Code::ContinueInBackground;
    }
    if (edit.capture_index >= 0) return binding_capture(in);
    build_dynamic_items();
  } else if (nav.screen == Screen::Title) {
    // The key or click that leaves the title is used up here and does not also choose something on
    // the main screen.
    if (in.key_pressed || in.clicked) {
      go_to(Screen::Main, false);
      nav.open_timer = 0;
    }
    return Code::None;
  } else {
    if (edit.capture_index >= 0) return binding_capture(in);
    // These lists can change without input, so they are rebuilt before the pointer and the cursor
    // are matched against them.
    if (nav.screen == Screen::LinkPlay || nav.screen == Screen::LinkedRace || nav.screen == Screen::Roms)
      build_dynamic_items();
  }

  // While text is edited the tabs and items get nothing, so Select ends the editing instead of
  // choosing the row.
  if (edit.editing) {
    if (nav.screen == Screen::Roms && zip.zip_path_typed) return edit_zip_path(*this, in);
    edit_address(in);
    return Code::None;
  }

  const float px = in.pointer_x, py = in.pointer_y;
  if (in.clicked) {
    for (const HitArea& a : targets.tab_areas) {
      if (!a.contains(px, py)) continue;
      // The tab bar uses -1 and -2 for its two arrows and numbers from 0 for the tabs themselves.
      if (a.index == -1) {
        switch_tab(-1);
      } else if (a.index == -2) {
        switch_tab(1);
      } else if (a.index >= 0) {
        const std::vector<Screen> tabs = tab_screens();
        if (size_t(a.index) < tabs.size() && tabs[a.index] != nav.screen) go_to(tabs[a.index], false);
      }
      // Even a click on the current tab ends here, so it cannot fall through to an item.
      return Code::None;
    }
  }
  for (int32_t a : in.actions) {
    if (a == int32_t(Action::PagePrevious) || a == int32_t(Action::PageNext)) {
      switch_tab(a == int32_t(Action::PagePrevious) ? -1 : 1);
      return Code::None;
    }
  }

  if (in.pointer_moved || in.clicked) {
    // Areas were drawn for the previous picture's list: one whose item has gone is no target.
    int32_t hit = -1;
    for (const HitArea& a : targets.item_areas)
      if (a.contains(px, py) && area_current(a)) hit = a.index;
    if (hit >= 0) {
      // A copy, because apply may rebuild the list that the item came from.
      const Item it = items(nav.screen)[hit];
      if (selectable(it)) {
        nav.cursor = hit;
        // Step 0 together with a pointer position marks a click; keys pass -1 as the position.
        if (in.clicked) return apply(it, 0, px);
      }
    }
  }

  for (int32_t a : in.actions) {
    // Fetched anew for each action, since the one before may have changed the screen.
    const std::vector<Item>& list = items(nav.screen);
    const int32_t n = int32_t(list.size());
    if (n == 0) break;
    // After a change of list the cursor may point past the end; it then goes to the first row that
    // can be selected.
    if (nav.cursor < 0 || nav.cursor >= n) nav.cursor = next_selectable(0, 1);
    const Item it = list[nav.cursor];
    Code r = Code::None;
    switch (Action(a)) {
      case Action::Up: nav.cursor = next_selectable(nav.cursor - 1, -1); break;
      case Action::Down: nav.cursor = next_selectable(nav.cursor + 1, 1); break;
      case Action::Select:
        // Select does nothing on a slider. On the game choice step 0 asks game_choice to start the
        // game, while other items take a step forward.
        if (it.kind != Kind::Slider) r = apply(it, it.id == Id::GameChoice ? 0 : 1, -1);
        break;
      case Action::Back: back_action(); break;
      case Action::Left:
      case Action::Right: {
        const int32_t s = Action(a) == Action::Left ? -1 : 1;
        if (it.kind == Kind::Toggle) {
          // Right means on and Left means off, so pressing Right on a toggle that is already on
          // changes nothing.
          if ((s > 0) != toggle_value(it.id)) r = apply(it, s, -1);
        } else if (it.kind == Kind::Slider || it.kind == Kind::Choice) {
          r = apply(it, s, -1);
        }
        break;
      }
      default: break;
    }
    // The first code ends the loop, because only one can be returned; later actions of this
    // picture are dropped.
    if (r != Code::None) return r;
    // Once a close has begun, the remaining actions must not change the menu being left.
    if (nav.close_timer >= 0) break;
  }

  // back_action returns nothing, so it leaves its code here. After a key it goes out in the same
  // call; after a click on an item, apply has already returned and the code waits for a later
  // call.
  if (nav.pending_code != Code::None) {
    const Code c = nav.pending_code;
    nav.pending_code = Code::None;
    return c;
  }
  return Code::None;
}

// Waits for one usable key or pad name and stores it. A refused name leaves the capture open until
// something else arrives or eight seconds have passed.
Code Menu::binding_capture(const Input& in) {
  edit.capture_time += motion.frame_dt;
  const std::vector<Item>& list = items(nav.screen);
  // The row and the settings are checked before either is used, and a failed check ends the
  // capture without a change.
  if (in.cancel || in.clicked || edit.capture_time > 8 || size_t(edit.capture_index) >= list.size() || !settings) {
    edit.capture_index = -1;
    return Code::None;
  }
  const int32_t c = list[edit.capture_index].extra;
  if (c < 0 || c >= kControlCount) {
    edit.capture_index = -1;
    return Code::None;
  }
  ui::Binding& b = settings->bindings[c];
  // Unbinding clears both halves. A key or a pad name replaces only its own half, and a key is
  // taken first if both arrive together.
  if (in.unbind) {
    b.key.clear();
    b.pad.clear();
  } else if (!in.key_name.empty() && !is_reserved_key(in.key_name)) {
    b.key = in.key_name;
  } else if (!in.pad_name.empty() && !is_start_name(in.pad_name)) {
    b.pad = in.pad_name;
  } else {
    return Code::None;
  }
  edit.capture_index = -1;
  return Code::ControlsChanged;
}

void Menu::edit_address(const Input& in) {
  if (!settings) {
    edit.editing = false;
    return;
  }
  std::string& a = settings->link_address;
  for (char c : in.text)
    if (address_byte(c) && a.size() <= 62) a += c;
  // Removing one byte is enough here, as the typing filter lets in only ASCII characters.
  if (in.erase && !a.empty()) a.pop_back();
  if (in.cancel) {
    // Typing changes the setting itself, so cancelling has to put the saved text back.
    a = edit.edit_backup;
    edit.editing = false;
  } else if (in.clicked || has_action(in, Action::Select)) {
    edit.editing = false;
  }
}

void Menu::enter_joined_race() {
  // The list of races is emptied here, so callers must copy the host and port out of it first, as
  // JoinRace does. Role 0 marks a guest; hosting sets 1.
  link.link_message.clear();
  link.races.clear();
  link.race_status.clear();
  link.lobby_role = 0;
  link.race_pcs = 0;
  go_to(Screen::LinkedRace, true);
}

// Offers the item to each group of settings in turn. An empty result means the item belongs to
// another group, while Code::None means it was handled and there is nothing to report.
Code Menu::apply(const Item& chosen, int32_t step, float pointer_x) {
  // A copy: the item may live in a list that this rebuilds.
  const Item item = chosen;
  // A click has step 0 and would otherwise go forward. With a value box at 1000 and 290 wide, a
  // click left of 1116 steps back.
  int32_t d = step != 0 ? step : 1;
  if (pointer_x >= 0 && targets.value_box_width > 0)
    d = pointer_x < targets.value_box_x + 0.4f * targets.value_box_width ? -1 : 1;
  if (const std::optional<Code> code = apply_action(item)) return *code;
  // The helpers below use settings without testing the pointer; only the actions above work
  // without it.
  if (!settings) return Code::None;
  if (const std::optional<Code> code = apply_setting(item, d, step, pointer_x)) return *code;
  if (const std::optional<Code> code = apply_controls(item, d)) return *code;
  return apply_arcade_setting(item, d);
}

// The items that open, close or start something.
std::optional<Code> Menu::apply_action(const Item& item) {
  switch (item.id) {
    case Id::Play: start_close(Code::Start); return Code::None;
    case Id::OpenLinkPlay:
      link.link_message.clear();
      go_to(Screen::LinkPlay, true);
      return Code::None;
    case Id::HostRace:
      link.link_message.clear();
      link.races.clear();
      link.race_status.clear();
      link.lobby_role = 1;
      link.race_pcs = 0;
      go_to(Screen::LinkedRace, true);
      return Code::Host;
    case Id::JoinRace:
      // The row may be older than the list of races, so its number is checked before use.
      if (item.extra < 0 || size_t(item.extra) >= link.races.size()) return Code::None;
      link.join_host = link.races[item.extra].name;
      link.join_port = link.races[item.extra].port;
      enter_joined_race();
      return Code::Join;
    case Id::OpenSettings: go_to(Screen::Settings, true); return Code::None;
    case Id::OpenControls: go_to(Screen::Controls, true); return Code::None;
    case Id::OpenCredits: go_to(Screen::Credits, true); return Code::None;
    case Id::OpenGameOptions: go_to(Screen::GameOptions, true); return Code::None;
    case Id::StartRace:
      // Only the host can start, and only when more than one computer has joined.
      if (link.lobby_role == 1 && link.race_pcs > 1) start_close(Code::StartLinkedRace);
      return Code::None;
    case Id::LeaveRace:
    case Id::Back: back_action(); return Code::None;
    case Id::Quit: start_close(Code::Quit); return Code::None;
    case Id::Resume: start_close(Code::Resume); return Code::None;
    case Id::MainMenu: start_close(Code::MainMenu); return Code::None;
    case Id::OpenRoms:
      // Roms opened from the menu can be left again; back_action refuses to leave it during the
      // first run.
      nav.first_run = false;
      go_to(Screen::Roms, true);
      return Code::None;
    case Id::ChooseZips:
      if (zip.zip_path_typed) {
        // Plain paths are never refused, so the field is open while a run goes too.
        edit.edit_backup = zip.zip_path;
        edit.editing = true;
        return Code::None;
      }
      return roms.busy ? Code::None : Code::PickZips;
    case Id::LookAgain: return roms.busy ? Code::None : Code::SearchAgain;
    case Id::ContinueInBackground: back(); return Code::ContinueInBackground;
    case Id::Bind: {
      const std::vector<Item>& list = items(nav.screen);
      edit.capture_index = -1;
      for (size_t i = 0; i < list.size(); ++i)
        if (list[i].id == Id::Bind && list[i].extra == item.extra) edit.capture_index = int32_t(i);
      edit.capture_time = 0;
      return Code::None;
    }
    default: break;
  }
  return std::nullopt;
}

// The program's own settings; d is the step, from the pointer's side of the value box when it
// points there.
std::optional<Code> Menu::apply_setting(const Item& item, int32_t d, int32_t step, float pointer_x) {
  // apply has already made sure that settings is set.
  ui::Settings& s = *settings;
  const bool scud = is_scud();
  switch (item.id) {
    case Id::HostAddress:
      edit.edit_backup = s.link_address;
      edit.editing = true;
      return Code::None;
    case Id::JoinAddress: {
      // With nothing to join yet, the row opens the text field instead.
      if (s.link_address.empty()) {
        edit.edit_backup = s.link_address;
        edit.editing = true;
        return Code::None;
      }
      // The configured port is the default. "myhost:99999" joins myhost on that default, because
      // read_port refuses the number and leaves join_port alone.
      link.join_port = s.link_port;
      const size_t colon = s.link_address.rfind(':');
      if (colon == std::string::npos) {
        link.join_host = s.link_address;
      } else {
        link.join_host = s.link_address.substr(0, colon);
        int32_t port;
        if (read_port(s.link_address.substr(colon + 1), port)) link.join_port = port;
      }
      enter_joined_race();
      return Code::Join;
    }
    case Id::Fullscreen: s.fullscreen = !s.fullscreen; return Code::SettingsChanged;
    case Id::Widescreen: s.widescreen = !s.widescreen; return Code::SettingsChanged;
    case Id::ShowFps: s.show_fps = !s.show_fps; return Code::SettingsChanged;
    case Id::SmoothMotion: s.smooth = !s.smooth; return Code::SettingsChanged;
    case Id::CarShadow: s.car_shadow = !s.car_shadow; return Code::SettingsChanged;
    case Id::BakedLight: s.baked_light = !s.baked_light; return Code::SettingsChanged;
    case Id::FlameLight: s.flame_light = !s.flame_light; return Code::SettingsChanged;
    case Id::Bloom: s.bloom = !s.bloom; return Code::SettingsChanged;
    case Id::BeginnerCourse: s.beginner = s.beginner ? 0 : 1; return Code::SettingsChanged;
    case Id::Lighting: s.lighting = s.lighting ? 0 : 1; return Code::SettingsChanged;
    case Id::Textures:
      // Adding 3 keeps the sum positive, so a step back from 0 gives 2. The clamp first brings a
      // stray stored value into range.
      s.texture_filter = (std::clamp(s.texture_filter, 0, 2) + d + 3) % 3;
      return Code::SettingsChanged;
    case Id::AntiAliasing: {
      // Rounds an odd stored count down to one that is offered: 5 counts as 4, and a step forward
      // gives 8.
      const int32_t p = s.msaa > 7 ? 3 : s.msaa > 3 ? 2 : s.msaa > 1 ? 1 : 0;
      static constexpr int32_t kSamples[4] = {1, 2, 4, 8};
      s.msaa = kSamples[((p + d) % 4 + 4) % 4];
      return Code::SettingsChanged;
    }
    case Id::Resolution: {
      const int32_t h = s.render_height;
      // Places any height in one of the four slots. A stored 900 counts as 720, and a step forward
      // gives 540.
      const int32_t p = h < 1 ? 0 : h > 1079 ? 1 : h >= 720 ? 2 : 3;
      static constexpr int32_t kLines[4] = {0, 1080, 720, 540};
      s.render_height = kLines[((p + d) % 4 + 4) % 4];
      return Code::SettingsChanged;
    }
    case Id::Volume:
    case Id::MusicVolume:
    case Id::EffectsVolume: {
      int32_t& v = item.id == Id::Volume ? s.volume : item.id == Id::MusicVolume ? s.music_volume : s.sfx_volume;
      int32_t nv;
      // A click on the track, with 12 pixels of slack at both ends, sets the volume in steps of 5:
      // at 37 percent of the width 7.4 rounds to 7 and gives 35.
      if (pointer_x >= 0 && targets.slider_width > 0 && pointer_x >= targets.slider_x - 12 &&
          pointer_x <= targets.slider_x + targets.slider_width + 12)
        nv = 5 * int32_t(std::lround((pointer_x - targets.slider_x) / targets.slider_width * 20));
      else if (step == 0) return Code::None;
      else nv = v + 5 * step;
      nv = std::clamp(nv, 0, 100);
      // At an end of the range nothing changes, so no change is reported.
      if (nv == v) return Code::None;
      v = nv;
      return Code::SettingsChanged;
    }
    case Id::MenuMusic:
      if (scud) {
        s.scud_menu_music = (std::clamp(s.scud_menu_music, 0, 9) + d + 10) % 10;
      } else {
        // The order in which tunes are stepped through, not their numerical order: after 4 comes
        // 12, and after 18 comes 5. A stored number not in the table counts as the first.
        static constexpr int32_t kTunes[14] = {0, 1, 2, 3, 4, 12, 13, 14, 18, 5, 6, 7, 8, 10};
        int32_t p = 0;
        for (int32_t i = 0; i < 14; ++i)
          if (kTunes[i] == s.menu_music) {
            p = i;
            break;
          }
        s.menu_music = kTunes[((p + d) % 14 + 14) % 14];
      }
      return Code::SettingsChanged;
    case Id::MenuColours: s.menu_colours = (std::clamp(s.menu_colours, 0, 2) + d + 3) % 3; return Code::SettingsChanged;
    case Id::MaxAspect: s.max_aspect = (std::clamp(s.max_aspect, 0, 2) + d + 3) % 3; return Code::SettingsChanged;
    // Gets step rather than d, because there 0 has its own meaning and d has already turned it
    // into a direction.
    case Id::GameChoice: return game_choice(step, pointer_x);
    case Id::ScudStart: s.scud_start = !s.scud_start; return Code::SettingsChanged;
    default: break;
  }
  return std::nullopt;
}

std::optional<Code> Menu::apply_controls(const Item& item, int32_t d) {
  ui::Settings& s = *settings;
  switch (item.id) {
    case Id::WheelDeadZone:
    case Id::StickDeadZone: {
      static constexpr int32_t kZones[8] = {0, 2, 5, 10, 15, 20, 25, 30};
      // step_table writes the new value into the setting chosen here.
      step_table(kZones, item.id == Id::WheelDeadZone ? s.wheel_dead_zone : s.dead_zone, d);
      return Code::ControlsChanged;
    }
    case Id::WheelRange: {
      static constexpr int32_t kRanges[10] = {20, 25, 30, 40, 50, 60, 70, 80, 90, 100};
      step_table(kRanges, s.wheel_range, d);
      return Code::ControlsChanged;
    }
    case Id::ForceStrength: {
      const int32_t f = s.force_strength;
      // Finds the slot whose strength is at or above the stored one: 50 counts as 55, and a step
      // forward gives 70.
      const int32_t p = f < 1 ? 0 : f < 26 ? 1 : f < 41 ? 2 : f < 56 ? 3 : f < 71 ? 4 : f <= 85 ? 5 : 6;
      static constexpr int32_t kStrengths[7] = {0, 25, 40, 55, 70, 85, 100};
      s.force_strength = kStrengths[((p + d) % 7 + 7) % 7];
      return Code::ControlsChanged;
    }
    case Id::PadRumble: s.pad_rumble = !s.pad_rumble; return Code::ControlsChanged;
    case Id::ForceReverse: s.force_reverse = !s.force_reverse; return Code::ControlsChanged;
    case Id::ResetControls: reset_controls(s.bindings); return Code::ControlsChanged;
    default: break;
  }
  return std::nullopt;
}

Code Menu::apply_arcade_setting(const Item& item, int32_t d) {
  ui::Settings& s = *settings;
  const bool scud = is_scud();
  // The arcade's own settings: each change marks the game's block as given.
  DaytonaSettings& dt = s.daytona;
  ScudSettings& sc = s.scud;
  switch (item.id) {
    case Id::GameMode:
      if (scud) sc.game_mode = wrap(sc.game_mode + d, 0, 2);
      else dt.game_mode = wrap(dt.game_mode + d, 0, 6);
      break;
    case Id::LapsBeginner:
      if (!scud)
        dt.laps_beginner = dt.laps_beginner + d > 16 ? 8 : dt.laps_beginner + d <= 7 ? 16 : dt.laps_beginner + d;
      break;
    case Id::LapsAdvanced:
      if (!scud)
        dt.laps_advanced = dt.laps_advanced + d > 12 ? 4 : dt.laps_advanced + d <= 3 ? 12 : dt.laps_advanced + d;
      break;
    case Id::LapsExpert:
      if (!scud) dt.laps_expert = dt.laps_expert + d > 8 ? 2 : dt.laps_expert + d <= 1 ? 8 : dt.laps_expert + d;
      break;
    case Id::Difficulty:
      if (scud) sc.difficulty = wrap(sc.difficulty + d, 0, 3);
      else dt.difficulty = wrap(dt.difficulty + d, 0, 3);
      break;
    case Id::FreePlay: {
      int32_t& coin = scud ? sc.coin_setting : dt.coin_setting;
      int32_t& saved = scud ? edit.saved_scud_coin : edit.saved_coin;
      // Switches between 27 and the setting used before. The old value is kept in edit, separately
      // for each game; if none fit for use was saved, the clamp gives a value from 1 to 26.
      if (coin == 27) {
        coin = std::clamp(saved, 1, 26);
      } else {
        saved = coin;
        coin = 27;
      }
      break;
    }
    case Id::Announcer:
      if (!scud) dt.vocal = dt.vocal == 0 ? 1 : 0;
      break;
    case Id::Region:
      if (!scud) dt.country = wrap(dt.country + d, 0, 4);
      break;
    case Id::AttractSound:
      if (scud) sc.attract_sound = !sc.attract_sound;
      else dt.attract_sound = !dt.attract_sound;
      break;
    case Id::ScudRegion:
      if (!scud) return Code::None;
      sc.country = (std::clamp(sc.country, 0, 2) + d + 3) % 3;
      break;
    case Id::ScudLaps: {
      if (!scud) return Code::None;
      // The lowest lap count for each course number, in the same order as the pointers below; 9 is
      // the highest for all five. At slot 4 a step down from 6 gives 9.
      static constexpr int32_t kMinimum[5] = {4, 3, 4, 3, 6};
      int32_t* laps[5] = {&sc.laps_beginner_day, &sc.laps_medium, &sc.laps_beginner_night, &sc.laps_expert,
                          &sc.laps_super_beginner};
      const int32_t slot = std::clamp(item.extra, 0, 4);
      const int32_t v = *laps[slot] + d;
      *laps[slot] = v > 9 ? kMinimum[slot] : v < kMinimum[slot] ? 9 : v;
      break;
    }
    default: return Code::None;
  }
  (scud ? sc.given : dt.given) = true;
  return Code::ArcadeSettingsChanged;
}

// A click in the game's box chooses a direction by its half, and a click or Select elsewhere on
// the row starts the game. Left and Right arrive as a step.
Code Menu::game_choice(int32_t step, float pointer_x) {
  int32_t dir;
  if (pointer_x >= 0 && targets.game_box_width > 0 && targets.game_box_x <= pointer_x &&
      pointer_x < targets.game_box_x + targets.game_box_width) {
    dir = pointer_x < targets.game_box_x + targets.game_box_width / 2 ? -1 : 1;
  } else if (step == 0) {
    start_close(Code::Start);
    return Code::None;
  } else {
    dir = step;
  }
  if (games.size() < 2) return Code::None;
  ui::Settings& s = *settings;
  // With both games installed there is one more entry after the real ones: the first game with the
  // other's courses. With two games the indices are 0, 1 and 2, and a step forward from 2 returns
  // to 0.
  const bool combined = installed("dayto2pe") && installed("scudplus");
  const int32_t count = int32_t(games.size());
  const int32_t n = count + int32_t(combined);
  int32_t current = 0;
  if (combined && game == "dayto2pe" && s.scud_courses) {
    current = count;
  } else {
    for (int32_t i = 0; i < count; ++i)
      if (games[i].id == game) {
        current = i;
        break;
      }
  }
  const int32_t next = ((current + dir) % n + n) % n;
  std::string chosen;
  if (combined && next == count) {
    // Nothing is changed before the question is answered; accept_scud_courses makes the switch.
    if (scud_dialog.ask_scud) {
      scud_dialog.dialog_open = true;
      scud_dialog.dialog_choice = 0;
      scud_dialog.dialog_time = 0;
      // Until the dialog has been drawn there are no buttons to hit, so old areas must not catch a
      // click.
      targets.dialog_areas.clear();
      return Code::None;
    }
    chosen = "dayto2pe";
    s.scud_courses = true;
  } else {
    chosen = games[next].id;
    s.scud_courses = false;
  }
  // The choice may differ only in its courses; then the same game stays and only the settings
  // changed.
  if (chosen == game) return Code::SettingsChanged;
  game = chosen;
  s.game = chosen;
  return Code::GameSwitched;
}

// Returns to the screen on top of the stack. An empty stack or a title screen there means starting
// over.
void Menu::back() {
  if (nav.stack.empty()) {
    reset();
    return;
  }
  const Screen top = nav.stack.back();
  nav.stack.pop_back();
  if (top == Screen::Title) {
    reset();
  } else if (top == Screen::Pause) {
    // Back at the pause screen the stack is dropped and both timers are stopped, so it appears
    // without a transition and takes input at once.
    nav.from_pause = true;
    nav.stack.clear();
    go_to(Screen::Pause, false);
    nav.open_timer = nav.close_timer = -1;
  } else {
    go_to(top, false);
    cursor_to(Id::GameChoice);
  }
}

void Menu::back_action() {
  // Goes back one screen and puts the cursor on the item that led away from it; with an empty
  // stack it stays put.
  auto pop_to = [&](Id id) {
    if (nav.stack.empty()) return;
    const Screen top = nav.stack.back();
    nav.stack.pop_back();
    go_to(top, false);
    cursor_to(id);
  };
  switch (nav.screen) {
    // The main screen has nothing to go back to, so the cursor moves to its last item.
    case Screen::Main: nav.cursor = std::max(0, int32_t(items(nav.screen).size()) - 1); break;
    case Screen::Pause: start_close(Code::Resume); break;
    case Screen::LinkedRace:
      // Left for handle_input to return, as this method has no result of its own.
      nav.pending_code = Code::LeaveLobby;
      pop_to(Id::HostRace);
      break;
    case Screen::Roms:
      if (!nav.first_run) pop_to(Id::OpenRoms);
      break;
    case Screen::Preparing:
      back();
      nav.pending_code = Code::ContinueInBackground;
      break;
    default: {
      const Screen left = nav.screen;
      const Id id = left == Screen::Settings      ? Id::OpenSettings
                    : left == Screen::Controls    ? Id::OpenControls
                    : left == Screen::GameOptions ? Id::OpenGameOptions
                    : left == Screen::LinkPlay    ? Id::OpenLinkPlay
                                                  : Id::OpenCredits;
      pop_to(id);
      break;
    }
  }
}

void Menu::switch_tab(int32_t step) {
  const std::vector<Screen> tabs = tab_screens();
  if (tabs.empty()) return;
  const int32_t n = int32_t(tabs.size());
  const int32_t p = int32_t(std::find(tabs.begin(), tabs.end(), nav.screen) - tabs.begin());
  // Goes round at both ends: with four tabs, a step back from the first gives the last.
  const Screen next = tabs[((p + step) % n + n) % n];
  if (next == Screen::LinkPlay) link.link_message.clear();
  go_to(next, false);
}

void Menu::pick_card(int32_t card) {
  course.course_index = std::clamp(card, 0, 4);
  // Position and course number differ, so both are kept in step here.
  course.chosen_course = kCardCourse[course.course_index];
}

void Menu::confirm_course() {
  // Frozen at this moment; while waiting the drawing uses this copy, and later changes of mirror
  // do not show.
  course.mirror_chosen = course.mirror;
  start_close(Code::CourseChosen);
}

Code Menu::course_select_input(const Input& in) {
  int32_t card = -1;
  for (const HitArea& a : targets.item_areas)
    if (a.contains(in.pointer_x, in.pointer_y)) card = std::clamp(a.index, 0, 4);
  bool confirmed = false;
  // A resting pointer does not select, or it would pull the choice back after every key press.
  if (in.pointer_moved && card >= 0) {
    pick_card(card);
    if (in.clicked) {
      confirm_course();
      return Code::None;
    }
  } else if (in.clicked && card >= 0) {
    pick_card(card);
    confirm_course();
    return Code::None;
  } else {
    for (int32_t a : in.actions) {
      if (a == int32_t(Action::Left)) {
        // The choice stops at the outer cards instead of going round.
        pick_card(std::max(0, course.course_index - 1));
      } else if (a == int32_t(Action::Right)) {
        pick_card(std::min(4, course.course_index + 1));
      } else if (a == int32_t(Action::Select)) {
        confirm_course();
        confirmed = true;
        break;
      }
    }
  }
  // When the time runs out the current card is taken. The flag prevents a second confirmation in
  // the same picture.
  if (!confirmed && nav.screen_time >= course.course_time_limit) confirm_course();
  return Code::None;
}

// The menu's own game and the stored setting are changed together; the first is set even without
// settings.
Code Menu::accept_scud_courses() {
  if (settings) {
    settings->scud_courses = true;
    settings->game = "dayto2pe";
  }
  game = "dayto2pe";
  return Code::ScudCoursesChosen;
}

Code Menu::dialog_input(const Input& in) {
  // Both dialog drawings take their fade from this clock.
  scud_dialog.dialog_time += motion.frame_dt;
  for (const HitArea& a : targets.dialog_areas) {
    if (!a.contains(in.pointer_x, in.pointer_y) || a.index < 0 || a.index > 1) continue;
    // The pointer marks a button only when it moves, so the keys can move the mark while it rests
    // on one. A click outside both buttons does nothing.
    if (in.pointer_moved) scud_dialog.dialog_choice = a.index;
    if (in.clicked) {
      scud_dialog.dialog_open = false;
      return a.index == 1 ? Code::None : accept_scud_courses();
    }
  }
  for (int32_t a : in.actions) {
    switch (Action(a)) {
      case Action::Down:
      case Action::Right: scud_dialog.dialog_choice = 1; break;
      case Action::Up:
      case Action::Left: scud_dialog.dialog_choice = 0; break;
      case Action::Select:
        scud_dialog.dialog_open = false;
        // The dialog is closed before the answer is passed on; choice 0 accepts and choice 1
        // leaves everything as it was.
        return scud_dialog.dialog_choice == 0 ? accept_scud_courses() : Code::None;
      case Action::Back: scud_dialog.dialog_open = false; return Code::None;
      default: break;
    }
  }
  return Code::None;
}

}  // namespace ui
