// The picture loop's menus: entering and leaving the game, one picture's menu input, the ROM
// import while its screen shows, what each menu result does, and the menu picture.
#include <cstdio>
#include <mutex>

#include "app/picture/menu_results.h"
#include "app/picture/picture_loop.h"
#include "app/shared/window_title.h"
#include "roms/import_screen.h"
#include "roms/job.h"

namespace sdl = plat::sdl;
using Code = ui::Menu::Code;
using Screen = ui::Menu::Screen;

void PictureLoop::set_menu(MenuSide side) {
  menu_ = std::move(side);
  link_menu_.reset();
  if (menu_.menu && menu_.lobby && menu_.switching) {
    link_menu_ = std::make_unique<LinkMenu>(*menu_.lobby, *menu_.menu, shared_, *menu_.front, *menu_.switching);
    link_menu_->enter_game = [this] { enter_game_mode(); };
    link_menu_->back_to_menu = [this] {
      if (audio_stream_) sdl::clear_audio_stream(audio_stream_);
      sdl::show_cursor();
    };
  }
}

// What the game thread reports of a switch: another set loaded (the menus adopt it), or no set
// loaded at all; then the link's messages and the lobby.
void PictureLoop::switch_messages() {
  SwitchShared* sw = menu_.switching;
  if (!sw) return;
  if (sw->game_loaded.exchange(false)) {
    std::string game;
    {
      std::lock_guard<std::mutex> lock(sw->error_mutex);
      game = sw->loaded_game;
    }
    menu_.game = game;
    if (menu_.menu) menu_.menu->game = game;
    {
      std::lock_guard<std::mutex> lock(menu_.front->settings_mutex);
      take_arcade_settings_from_eeprom(menu_.front->working_arcade, settings_);
    }
    save_settings(run_.save_args);
    diag_.game_id = game;
    diag_.window_title = game_window_title(game);
    sdl::set_window_title(display_.window, diag_.window_title);
  }
  if (sw->load_failed.exchange(false)) {
    std::string error;
    {
      std::lock_guard<std::mutex> lock(sw->error_mutex);
      error = sw->load_error;
    }
    shared_.window_mode.exchange(kWindowMenu);
    if (audio_stream_) sdl::clear_audio_stream(audio_stream_);
    sdl::show_cursor();
    if (menu_.menu) {
      menu_.menu->open_main();
      menu_.menu->status_line = "No game could be loaded: " + error;
    }
  }
  if (link_menu_) link_menu_->pass(settings_.link_port, menu_.game);
}

void PictureLoop::enter_game_mode() {
  if (audio_stream_) sdl::clear_audio_stream(audio_stream_);
  shared_.window_mode.exchange(kWindowGame);
  sdl::hide_cursor();
}

void PictureLoop::open_pause_menu() {
  shared_.window_mode.exchange(kWindowPaused);
  if (audio_stream_) sdl::clear_audio_stream(audio_stream_);
  if (menu_.menu) menu_.menu->open_pause();
  sdl::show_cursor();
  controls_.start_reset();
}

void PictureLoop::course_select_pass(int mode, double now) {
  if (!menu_.menu || !courses_) return;
  ui::Menu& m = *menu_.menu;
  if (open_course_select_if_asked(mode, *courses_, shared_.window_mode, m, course_choice_)) {
    if (audio_stream_) sdl::clear_audio_stream(audio_stream_);
    sdl::show_cursor();
    controls_.start_handled = false;
    controls_.start_press_time = -1;
  }
  if (shared_.window_mode.load() != kWindowCourseSelect) return;
  if (course_select_step(m, *courses_, course_packs_, course_choice_, now)) enter_game_mode();
}

void PictureLoop::menu_key(const sdl::Event& e, int) {
  menu_in_.key_down(e.key, e.repeat, menu_.menu && menu_.menu->edit.editing);
}

void PictureLoop::match_text_input() {
  const bool wanted = menu_.menu && menu_.menu->edit.editing && shared_.window_mode.load() != kWindowGame;
  if (wanted == text_input_) return;
  text_input_ = wanted;
  if (wanted) sdl::start_text_input();
  else sdl::stop_text_input();
}

// Outside game mode: the pads' part of the input, the ROM import, then the menu's result.
void PictureLoop::menu_pass(int mode, float dt) {
  if (!menu_.menu) return;
  ui::Menu& m = *menu_.menu;
  const bool sideways = menu_in_.pad_directions(controls_.pads, dt, m.nav.screen, controls_.bindings);
  menu_in_.axis_names(controls_.pads);
  menu_in_.joystick_name(controls_.capture_binding());
  if (m.nav.screen == Screen::CourseSelect) {
    if (!sideways) m.course_select_wheel(controls_.menu_steer);
    if (controls_.accel_pressed) menu_in_.in.actions.push_back(int32_t(ui::Menu::Action::Select));
  }
  roms_pass();
  if (restart_request_ && m.nav.screen != Screen::GameOptions) {
    if (!shared_.board_live.load()) menu_.front->switch_asked.exchange(true);
    restart_request_ = false;
  }
  act_on(m.handle_input(dt, menu_in_.in), mode);
}

// The ROMs screen: a search when it is entered; the import's step while it shows or runs.
void PictureLoop::roms_pass() {
  ui::Menu& m = *menu_.menu;
  RomImportState* roms = menu_.roms;
  const bool entered = m.nav.screen == Screen::Roms && previous_screen_ != Screen::Roms;
  previous_screen_ = m.nav.screen;
  if (!roms) return;
  if (entered) scan_for_zips(*roms);
  if (m.nav.screen != Screen::Roms && !roms->job.running.load()) return;
  if (!rom_import_screen(*roms)) return;
  games_made_in_menus(m, *roms, settings_, pictures_, courses_, elapsed(), result_steps());
}

void PictureLoop::act_on(Code code, int mode) {
  ui::Menu& m = *menu_.menu;
  FrontEndShared& front = *menu_.front;
  switch (code) {
    case Code::Start:
    case Code::Resume:
      if (!shared_.no_game.load()) enter_game_mode();  // a board without a set stays in the menu
      break;
    case Code::MainMenu: {
      int linked = 2;
      shared_.link_phase.compare_exchange_strong(linked, 3);  // the link closes at the switch
      front.switch_asked.exchange(true);
      shared_.window_mode.exchange(kWindowMenu);
      m.open_main();
      break;
    }
    case Code::Quit: shared_.running.store(false); break;
    case Code::SettingsChanged: settings_changed(); break;
    case Code::ArcadeSettingsChanged: {
      std::lock_guard<std::mutex> lock(front.settings_mutex);
      front.working_arcade = working_arcade_settings(settings_);
    }
      save_settings(run_.save_args);
      if (mode == kWindowMenu && !shared_.board_live.load()) restart_request_ = true;
      break;
    case Code::ControlsChanged:
      controls_.apply_bindings(settings_);
      force_.configure(settings_.force_strength, settings_.pad_rumble, settings_.force_reverse);
      save_settings(run_.save_args);
      break;
    case Code::Join:
      if (link_menu_) link_menu_->act_on(code, settings_.link_port, menu_.game);
      save_settings(run_.save_args);
      break;
    case Code::Host:
    case Code::LeaveLobby:
      if (link_menu_) link_menu_->act_on(code, settings_.link_port, menu_.game);
      break;
    case Code::StartLinkedRace:
      if (link_menu_) link_menu_->act_on(code, settings_.link_port, menu_.game);
      else m.open_link_play("The race could not start: the other PCs left.");
      break;
    case Code::GameSwitched:
      game_switched_in_menus(settings_, menu_.data_root, pictures_, courses_, result_steps());
      break;
    case Code::CourseChosen: course_chosen(m, course_packs_, course_choice_); break;
    case Code::PickZips:
      if (!menu_.roms) break;
      if (m.zip.zip_path_typed) {
        hand_in(*menu_.roms, typed_path(m.zip.typed_zip, m3::roms::home_folder()));
        m.zip.typed_zip.clear();
      } else {
        menu_.roms->picker.pick(menu_.roms->pending_mutex, menu_.roms->pending);
      }
      break;
    case Code::SearchAgain:
      if (menu_.roms) scan_for_zips(*menu_.roms);
      break;
    case Code::ScudCoursesChosen:
      scud_courses_chosen(m, settings_, menu_.data_root, menu_.roms, pictures_, courses_, elapsed(), result_steps());
      break;
    default:  // none, continue in the background, and what the lobby answers
      break;
  }
}

// Saving and the game switch for the results worked out in menu_results.
MadeSteps PictureLoop::result_steps() {
  MadeSteps steps;
  steps.current_game = menu_.game;
  steps.save = [this] { save_settings(run_.save_args); };
  steps.switch_game = [this] { ask_game_switch(); };
  return steps;
}

// Display and sound settings: the window, the drawn size, the atlas, the audio gain, the
// combined mode.
void PictureLoop::settings_changed() {
  display_and_sound_changed(display_, run_, audio_stream_, volumes_changed, pictures_, courses_);
}

// The game switch request: the menu's game for the game thread, then the flag that asks.
void PictureLoop::ask_game_switch() {
  {
    std::lock_guard<std::mutex> lock(menu_.front->settings_mutex);
    menu_.front->pending_game = menu_.menu->game;
  }
  if (pictures_) {
    pictures_->set_current(menu_.menu->game);
    reload_ui_assets(*pictures_, display_);
  } else {
    refresh_ui_atlas(display_);
  }
  menu_.front->switch_asked.exchange(true);
}

// The menu over the title picture (mode 0), over the paused game (mode 2) or over the game's own
// course select (mode 3).
void PictureLoop::draw_menu(int mode, double now) {
  ui::Overlay& overlay = display_.overlay;
  overlay.begin_frame(float(now));
  float x = 0, y = 0, w = 0, h = 0;
  m3::VkRenderer::picture_rect_for(renderer_.settings(), x, y, w, h);
  overlay.screen_origin_x = x;
  overlay.screen_origin_y = y;
  overlay.screen_scale = h / 384.0f;
  menu_.menu->draw(overlay, float(now), mode == kWindowPaused || mode == kWindowCourseSelect);
}
