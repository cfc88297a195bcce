// Screens and the way back, the open operations, the transitions' helpers and the wheel
// course picker.
#include <algorithm>
#include <cmath>

#include "ui/menu.h"

namespace ui {

std::string to_upper(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

namespace {

bool built_screen(Menu::Screen s) {
  return s == Menu::Screen::LinkPlay || s == Menu::Screen::LinkedRace || s == Menu::Screen::Roms ||
         s == Menu::Screen::Preparing;
}

}  // namespace

bool Menu::selectable(const Item& item) {
  return item.kind != ItemKind::Heading && item.kind != ItemKind::Info && item.kind != ItemKind::Progress;
}

const ui::Settings& Menu::cfg() const {
  static const ui::Settings defaults;
  return settings ? *settings : defaults;
}

bool Menu::installed(const char* id) const {
  for (const Game& g : games)
    if (g.id == id) return true;
  return false;
}

void Menu::go_to(Screen s, bool push) {
  if (push) stack.push_back(screen);
  screen = s;
  screen_time = 0;
  editing = false;
  if (built_screen(s)) build_dynamic_items();
  const size_t n = items(screen).size();
  cursor = next_selectable(0, 1);
  cursor_y = -1;
  item_glow.assign(n, 0.0f);
  item_value_anim.assign(n, -1.0f);
  item_areas.clear();
  tab_areas.clear();
  capture_index = -1;
  scroll = scroll_target = 0;
}

void Menu::reset() {
  screen = Screen::Title;
  stack.clear();
  from_pause = false;
  cursor = 0;
  screen_time = 0;
  open_timer = close_timer = -1;
  item_areas.clear();
  fade = 0;
  fit_list_state();
}

void Menu::open_main() {
  from_pause = false;
  stack.clear();
  go_to(Screen::Main, false);
  fade = 0;
  open_timer = close_timer = -1;
}

void Menu::open_pause() {
  from_pause = true;
  stack.clear();
  go_to(Screen::Pause, false);
  open_timer = close_timer = -1;
}

void Menu::open_course_select(float time_limit) {
  from_pause = false;
  stack.clear();
  go_to(Screen::CourseSelect, false);
  course_progress = -1;
  course_index = 1;
  open_timer = close_timer = -1;
  wheel_ref_taken = wheel_moved = false;
  wheel_zone = -1;
  chosen_course = 0;
  mirror = mirror_shown = mirror_chosen = course_waiting = false;
  course_other_first = false;
  course_time_limit = time_limit;
}

void Menu::open_roms(bool first_run_screen) {
  from_pause = false;
  stack.clear();
  first_run = first_run_screen;
  if (!first_run_screen) stack.push_back(Screen::Main);
  go_to(Screen::Roms, false);
  open_timer = close_timer = -1;
}

void Menu::open_preparing(bool from_start) {
  if (screen == Screen::Preparing) return;
  from_pause = false;
  if (from_start) stack.clear();
  dialog_open = false;
  go_to(Screen::Preparing, !from_start);
  open_timer = close_timer = -1;
}

void Menu::open_link_play(const std::string& message) {
  if (screen != Screen::Main) open_main();
  go_to(Screen::LinkPlay, true);
  link_message = message;
  build_dynamic_items();
  cursor = next_selectable(0, 1);
}

void Menu::start_linked_race() {
  if (screen == Screen::LinkedRace && close_timer < 0) start_close(Code::StartLinkedRace);
}

void Menu::course_select_wheel(float x) {
  if (screen != Screen::CourseSelect || course_waiting || close_timer >= 0) return;
  if (!wheel_ref_taken) {
    wheel_ref = x;
    wheel_ref_taken = true;
    return;
  }
  if (!wheel_moved) {
    if (std::fabs(x - wheel_ref) <= 0.04f) return;
    wheel_moved = true;
  }
  static constexpr float kBorder[4] = {112, 142, 171, 199};
  const float v = x * 127 + 128;
  int32_t zone = 4;
  for (int32_t i = 0; i < 4; ++i)
    if (v <= kBorder[i]) {
      zone = i;
      break;
    }
  if (wheel_zone >= 0) {
    if (zone == wheel_zone) return;
    // Widened by 2 each side, so a wheel resting on a border does not flicker.
    const float low = wheel_zone == 0 ? -1e9f : kBorder[wheel_zone - 1] - 2;
    const float high = wheel_zone == 4 ? 1e9f : kBorder[wheel_zone] + 2;
    if (low < v && v <= high) return;
  }
  wheel_zone = course_index = zone;
  chosen_course = kCardCourse[zone];
}

int32_t Menu::next_selectable(int32_t start, int32_t step) {
  const std::vector<Item>& list = items(screen);
  const int32_t n = int32_t(list.size());
  for (int32_t i = 0; i < n; ++i) {
    const int32_t k = ((start + i * step) % n + n) % n;
    if (selectable(list[k])) return k;
  }
  return 0;
}

std::vector<Menu::Screen> Menu::tab_screens() const {
  std::vector<Screen> tabs;
  if (stack.size() == 1 && stack[0] == Screen::Main)
    tabs = {Screen::LinkPlay, Screen::Settings, Screen::GameOptions, Screen::Controls, Screen::Roms, Screen::Credits};
  else if (stack.size() == 1 && stack[0] == Screen::Pause)
    tabs = {Screen::Settings, Screen::GameOptions, Screen::Controls};
  if (std::find(tabs.begin(), tabs.end(), screen) == tabs.end()) tabs.clear();
  return tabs;
}

Menu::ItemId Menu::opener_id(Screen s) {
  static constexpr ItemId kOpener[9] = {ItemId::OpenSettings,    ItemId::OpenControls, ItemId::OpenCredits,
                                        ItemId::None,            ItemId::OpenGameOptions, ItemId::OpenLinkPlay,
                                        ItemId::OpenLinkPlay,    ItemId::None,         ItemId::OpenRoms};
  const int32_t i = int32_t(s) - 2;
  return i >= 0 && i < 9 ? kOpener[i] : ItemId::None;
}

bool Menu::arcade_look(bool has_arcade_font) const {
  if (screen == Screen::Preparing) return true;
  if (screen == Screen::Roms && first_run) return true;
  if (!has_arcade_font) return false;
  if (screen == Screen::Main || screen == Screen::Pause) return true;
  if (stack.empty() || (stack[0] != Screen::Main && stack[0] != Screen::Pause)) return false;
  const bool options = screen == Screen::Settings || screen == Screen::Controls || screen == Screen::GameOptions;
  const bool main_only = screen == Screen::Credits || screen == Screen::LinkPlay || screen == Screen::Roms;
  if (stack.size() == 1 && options) return true;
  if (stack.size() == 1 && stack[0] == Screen::Main && main_only) return true;
  return stack.size() == 2 && stack[0] == Screen::Main && stack[1] == Screen::LinkPlay &&
         screen == Screen::LinkedRace;
}

float Menu::arcade_fade() const {
  float f = 1;
  if (close_timer >= 0 &&
      (close_code == Code::Start || close_code == Code::Quit || close_code == Code::StartLinkedRace))
    f = std::max(0.0f, 1 - close_timer / 0.7f);
  const float a = fade * f;
  return a * a;
}

float Menu::left_margin(float window_width, float window_height, float q) {
  return (window_width - std::min(window_height * 16 / 9, window_width)) / 2 + 128 * q;
}

Menu::HitArea Menu::item_area(float x, float y, float width, float height, int32_t index) {
  HitArea a(x, y, width, height, index);
  const std::vector<Item>& list = items(screen);
  if (index >= 0 && size_t(index) < list.size()) {
    a.id = list[index].id;
    a.extra = list[index].extra;
    a.label = list[index].label;
  }
  return a;
}

bool Menu::area_current(const HitArea& a) {
  const std::vector<Item>& list = items(screen);
  if (a.index < 0 || size_t(a.index) >= list.size()) return false;
  const Item& it = list[a.index];
  return it.id == a.id && it.extra == a.extra && it.label == a.label;
}

void Menu::fit_list_state() { items(screen); }

void Menu::cursor_to(ItemId id) {
  const std::vector<Item>& list = items(screen);
  for (size_t i = list.size(); i-- > 0;)
    if (list[i].id == id) {
      cursor = int32_t(i);
      return;
    }
}

void Menu::start_close(Code code) {
  close_timer = 0;
  close_code = code;
}

}  // namespace ui
