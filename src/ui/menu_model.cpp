// Screens and the way back, the open operations, the transitions' helpers and the wheel
// course picker.
#include <algorithm>
#include <cmath>

#include "ui/menu.h"

namespace ui {

// Moves the menu from screen to screen and keeps the stack, the cursor and the per-item state
// matched to the list being shown. The open operations prepare the stack, then switch through
// go_to, which may rebuild the list before it places the cursor. tab_screens and arcade_look read
// the stack to tell how a screen was reached, so its depth and root matter. Closing is only
// started here, as a timer and a code. The course picker turns wheel positions into one of five
// cards.
std::string to_upper(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

namespace {

// Screens whose item list go_to rebuilds on entry.
bool built_screen(Menu::Screen s) {
  return s == Menu::Screen::LinkPlay || s == Menu::Screen::LinkedRace || s == Menu::Screen::Roms ||
         s == Menu::Screen::Preparing;
}

}  // namespace

bool Menu::selectable(const Item& item) {
  return item.kind != ItemKind::Heading && item.kind != ItemKind::Info && item.kind != ItemKind::Progress;
}

// The fallback is static, so the reference stays valid when no settings are attached.
const ui::Settings& Menu::cfg() const {
  static const ui::Settings defaults;
  return settings ? *settings : defaults;
}

bool Menu::installed(const char* id) const {
  for (const Game& g : games)
    if (g.id == id) return true;
  return false;
}

// With push the screen being left becomes the way back; without it the stack stays as the caller
// prepared it.
void Menu::go_to(Screen s, bool push) {
  if (push) nav.stack.push_back(nav.screen);
  nav.screen = s;
  nav.screen_time = 0;
  edit.editing = false;
  // Must come before the list is measured and searched, or the cursor and the animation arrays
  // would fit the old list.
  if (built_screen(s)) build_dynamic_items();
  const size_t n = items(nav.screen).size();
  nav.cursor = next_selectable(0, 1);
  motion.cursor_y = -1;
  motion.item_glow.assign(n, 0.0f);
  motion.item_value_anim.assign(n, -1.0f);
  // Hit areas hold indices into the previous screen's list.
  targets.item_areas.clear();
  targets.tab_areas.clear();
  edit.capture_index = -1;
  motion.scroll = motion.scroll_target = 0;
}

void Menu::reset() {
  nav.screen = Screen::Title;
  nav.stack.clear();
  nav.from_pause = false;
  nav.cursor = 0;
  nav.screen_time = 0;
  nav.open_timer = nav.close_timer = -1;
  targets.item_areas.clear();
  motion.fade = 0;
  fit_list_state();
}

void Menu::open_main() {
  nav.from_pause = false;
  nav.stack.clear();
  // Not pushed, so Main is the root of an empty stack.
  go_to(Screen::Main, false);
  motion.fade = 0;
  nav.open_timer = nav.close_timer = -1;
}

void Menu::open_pause() {
  nav.from_pause = true;
  nav.stack.clear();
  go_to(Screen::Pause, false);
  nav.open_timer = nav.close_timer = -1;
}

void Menu::open_course_select(float time_limit) {
  nav.from_pause = false;
  nav.stack.clear();
  go_to(Screen::CourseSelect, false);
  course.course_progress = -1;
  // Card 1 is also where a centred wheel lands: x = 0 gives 128, between the borders 112 and 142.
  course.course_index = 1;
  nav.open_timer = nav.close_timer = -1;
  course.wheel_ref_taken = course.wheel_moved = false;
  course.wheel_zone = -1;
  course.chosen_course = 0;
  course.mirror = course.mirror_shown = course.mirror_chosen = course.course_waiting = false;
  course.course_other_first = false;
  course.course_time_limit = time_limit;
}

void Menu::open_roms(bool first_run_screen) {
  nav.from_pause = false;
  nav.stack.clear();
  nav.first_run = first_run_screen;
  // Main is pushed by hand, whatever screen was showing, so the way back and the tab row work as
  // if entered from there.
  if (!first_run_screen) nav.stack.push_back(Screen::Main);
  go_to(Screen::Roms, false);
  nav.open_timer = nav.close_timer = -1;
}

void Menu::open_preparing(bool from_start) {
  // A repeated call must not push Preparing on top of itself or restart its screen time.
  if (nav.screen == Screen::Preparing) return;
  nav.from_pause = false;
  if (from_start) nav.stack.clear();
  scud_dialog.dialog_open = false;
  go_to(Screen::Preparing, !from_start);
  nav.open_timer = nav.close_timer = -1;
}

void Menu::open_link_play(const std::string& message) {
  if (nav.screen != Screen::Main) open_main();
  go_to(Screen::LinkPlay, true);
  link.link_message = message;
  // go_to built the list before the message was stored, so it is built again and the cursor placed
  // anew.
  build_dynamic_items();
  nav.cursor = next_selectable(0, 1);
}

void Menu::start_linked_race() {
  // The timer check keeps a second call from restarting a close already under way.
  if (nav.screen == Screen::LinkedRace && nav.close_timer < 0) start_close(Code::StartLinkedRace);
}

void Menu::course_select_wheel(float x) {
  if (nav.screen != Screen::CourseSelect || course.course_waiting || nav.close_timer >= 0) return;
  // The first reading only sets the reference, so a wheel resting off centre does not change the
  // card until it has moved by more than 0.04. After that the threshold no longer applies.
  if (!course.wheel_ref_taken) {
    course.wheel_ref = x;
    course.wheel_ref_taken = true;
    return;
  }
  if (!course.wheel_moved) {
    if (std::fabs(x - course.wheel_ref) <= 0.04f) return;
    course.wheel_moved = true;
  }
  static constexpr float kBorder[4] = {112, 142, 171, 199};
  const float v = x * 127 + 128;
  // Above the last border, 199, no test matches and the fifth card stands.
  int32_t zone = 4;
  for (int32_t i = 0; i < 4; ++i)
    if (v <= kBorder[i]) {
      zone = i;
      break;
    }
  if (course.wheel_zone >= 0) {
    if (zone == course.wheel_zone) return;
    // Widened by 2 each side, so a wheel resting on a border does not flicker.
    const float low = course.wheel_zone == 0 ? -1e9f : kBorder[course.wheel_zone - 1] - 2;
    // The outer zones have no outer border, so a huge limit replaces an index outside kBorder.
    const float high = course.wheel_zone == 4 ? 1e9f : kBorder[course.wheel_zone] + 2;
    // From zone 1 the range kept is 110 to 144: x = 0.12 gives 143.24, zone 2 by the table, yet
    // zone 1 holds.
    if (low < v && v <= high) return;
  }
  course.wheel_zone = course.course_index = zone;
  course.chosen_course = kCardCourse[zone];
}

// Wraps in both directions: start -1 in a list of 5 gives row 4. Returns 0 for an empty list or
// one with no selectable row, so the result is not proof of one.
int32_t Menu::next_selectable(int32_t start, int32_t step) {
  const std::vector<Item>& list = items(nav.screen);
  const int32_t n = int32_t(list.size());
  for (int32_t i = 0; i < n; ++i) {
    const int32_t k = ((start + i * step) % n + n) % n;
    if (selectable(list[k])) return k;
  }
  return 0;
}

std::vector<Menu::Screen> Menu::tab_screens() const {
  std::vector<Screen> tabs;
  if (nav.stack.size() == 1 && nav.stack[0] == Screen::Main)
    tabs = {Screen::LinkPlay, Screen::Settings, Screen::GameOptions, Screen::Controls, Screen::Roms, Screen::Credits};
  else if (nav.stack.size() == 1 && nav.stack[0] == Screen::Pause)
    tabs = {Screen::Settings, Screen::GameOptions, Screen::Controls};
  // A screen can sit one level below Main without being a tab, such as Preparing; it gets no tab
  // row.
  if (std::find(tabs.begin(), tabs.end(), nav.screen) == tabs.end()) tabs.clear();
  return tabs;
}

// Indexed by the Screen value less 2, so the table must follow the order of the enum. Values
// outside 2 to 10 give None.
Menu::ItemId Menu::opener_id(Screen s) {
  static constexpr ItemId kOpener[9] = {
      ItemId::OpenSettings, ItemId::OpenControls, ItemId::OpenCredits, ItemId::None,    ItemId::OpenGameOptions,
      ItemId::OpenLinkPlay, ItemId::OpenLinkPlay, ItemId::None,        ItemId::OpenRoms};
  const int32_t i = int32_t(s) - 2;
  return i >= 0 && i < 9 ? kOpener[i] : ItemId::None;
}

bool Menu::arcade_look(bool has_arcade_font) const {
  if (nav.screen == Screen::Preparing) return true;
  if (nav.screen == Screen::Roms && nav.first_run) return true;
  // The two cases above hold even without the arcade font; the ones below depend on it.
  if (!has_arcade_font) return false;
  if (nav.screen == Screen::Main || nav.screen == Screen::Pause) return true;
  if (nav.stack.empty() || (nav.stack[0] != Screen::Main && nav.stack[0] != Screen::Pause)) return false;
  const bool options =
      nav.screen == Screen::Settings || nav.screen == Screen::Controls || nav.screen == Screen::GameOptions;
  const bool main_only = nav.screen == Screen::Credits || nav.screen == Screen::LinkPlay || nav.screen == Screen::Roms;
  if (nav.stack.size() == 1 && options) return true;
  if (nav.stack.size() == 1 && nav.stack[0] == Screen::Main && main_only) return true;
  return nav.stack.size() == 2 && nav.stack[0] == Screen::Main && nav.stack[1] == Screen::LinkPlay &&
         nav.screen == Screen::LinkedRace;
}

// Start, Quit and StartLinkedRace fade out until the timer reaches 0.7; other codes leave the fade
// alone. The product is squared: full fade at timer 0.35 gives 0.5, then 0.25.
float Menu::arcade_fade() const {
  float f = 1;
  if (nav.close_timer >= 0 &&
      (nav.close_code == Code::Start || nav.close_code == Code::Quit || nav.close_code == Code::StartLinkedRace))
    f = std::max(0.0f, 1 - nav.close_timer / 0.7f);
  const float a = motion.fade * f;
  return a * a;
}

// Left edge of a centred 16:9 area plus 128 units of q. A 2560 by 1080 window gives 320 + 128q;
// one narrower than 16:9 gives just 128q.
float Menu::left_margin(float window_width, float window_height, float q) {
  return (window_width - std::min(window_height * 16 / 9, window_width)) / 2 + 128 * q;
}

// Copies the row's identity beside its index, so area_current can tell later whether the same row
// is still there.
Menu::HitArea Menu::item_area(float x, float y, float width, float height, int32_t index) {
  HitArea a(x, y, width, height, index);
  const std::vector<Item>& list = items(nav.screen);
  if (index >= 0 && size_t(index) < list.size()) {
    a.id = list[index].id;
    a.extra = list[index].extra;
    a.label = list[index].label;
  }
  return a;
}

bool Menu::area_current(const HitArea& a) {
  const std::vector<Item>& list = items(nav.screen);
  if (a.index < 0 || size_t(a.index) >= list.size()) return false;
  const Item& it = list[a.index];
  return it.id == a.id && it.extra == a.extra && it.label == a.label;
}

void Menu::fit_list_state() { items(nav.screen); }

void Menu::cursor_to(ItemId id) {
  const std::vector<Item>& list = items(nav.screen);
  // Searches from the end, so the last match wins; with no match the cursor stays put.
  for (size_t i = list.size(); i-- > 0;)
    if (list[i].id == id) {
      nav.cursor = int32_t(i);
      return;
    }
}

void Menu::start_close(Code code) {
  // Zero marks a close as running, since the checks test for >= 0.
  nav.close_timer = 0;
  nav.close_code = code;
}

}  // namespace ui
