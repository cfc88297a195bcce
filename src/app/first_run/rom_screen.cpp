// The first-run ROM import screen's loop: its input, the import logic, the menu, drawing and
// the test variables, on a clock of its own.
#include "app/first_run/rom_screen.h"
#include "app/shared/switches.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/picture/click.h"
#include "app/picture/front_pictures.h"
#include "app/shared/clock.h"
#include "app/shared/shot_folder.h"
#include "board/games.h"
#include "plat/env.h"
#include "prep/finished_logo.h"
#include "plat/stop_signal.h"
#include "roms/import_screen.h"
#include "roms/job.h"
#include "real3d/scene.h"
#include "tiles/tile_layers.h"

namespace sdl = plat::sdl;

// Runs the ROM import screen until the player quits, a stop signal comes, or a made game can be
// played. Each pass applies scripted steps, gathers window and pad events into one menu input,
// advances the import, acts on the menu's answer, draws, and then takes up finished background
// work. The import state is shared with the file picker, whose pending list is guarded by a mutex.
// The result carries either quit or the chosen game's folder.
RomsDrop parse_roms_drop(const std::string& value) {
  RomsDrop d;
  d.at = std::atof(value.c_str());
  const size_t colon = value.find(':');
  if (!value.empty() && value[0] == '@')
    d.on = value.substr(1, colon == std::string::npos ? std::string::npos : colon - 1);
  // Only the first colon splits, so paths may hold colons. "2.5:a.zip|b.zip" gives time 2.5 and
  // two paths, and "@roms:a.zip" waits for the state "roms". Without a colon the list still holds
  // one empty path.
  const std::string text = colon == std::string::npos ? "" : value.substr(colon + 1);
  size_t start = 0;
  for (;;) {
    const size_t bar = text.find('|', start);
    d.paths.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return d;
}

namespace {

// The pads the screen opened for its menu input, and the device-added events it saw, put back
// into the queue at the end so that the controls open those devices too.
struct ScreenPads {
  std::vector<sdl::Pad*> opened;
  std::vector<sdl::Event> added;
  bool stick_armed = true;  // the left stick came back inside 9000 since its last move
  // Runs when the screen object goes, after its loop. The pads are closed before their events go
  // back into the queue.
  ~ScreenPads() {
    for (sdl::Pad* p : opened) sdl::close_pad(p);
    for (const sdl::Event& e : added) sdl::push_device_added(e.type, e.index);
  }
};

// The game to play: the settings' game when it is made, else the first made game.
std::string game_to_play(const ui::Settings& settings, const std::vector<ui::Menu::Game>& games) {
  // The settings may name a game that is not made, so its id counts only when it is in the list.
  // An empty result means that nothing is made.
  for (const ui::Menu::Game& g : games)
    if (g.id == settings.game) return g.id;
  return games.empty() ? "" : games.front().id;
}

}  // namespace

// One round of background work once a game exists: refresh the status line, take finished results,
// then choose what the ROMs screen shows. Without a preparer only the status is refreshed, and a
// menu on another screen is left as it is.
void first_run_made_pass(RomImportState& state, ui::Menu& menu, FrontPictures& pictures, Display& display,
                         const std::string& game, double now, const PreparerResultSteps& steps) {
  preparer_status_line(state, now);
  if (state.preparer) take_preparer_results(*state.preparer, pictures, display, nullptr, game, steps);
  // The game's own menus still to come: the ROMs screen says so; then the preparing screen,
  // which ends this screen once everything is made.
  if (menu.nav.screen != ui::Menu::Screen::Roms) return;
  bool coming = false;
  // The played game still counts as pending while its id is among the sets in preparation.
  for (const std::string& pending : menu.preparing.first_run_sets) coming = coming || pending == game;
  if (coming) {
    menu.roms.making = game == "scudplus" ? "Scud Race Plus" : "Daytona USA 2";
    menu.roms.making_progress = menu.preparing.first_run_progress;
  } else {
    menu.roms.making.clear();
    menu.open_preparing(true);
  }
}

// Adds one event to the pass's menu input. True means the event is used up, which includes unused
// pad buttons and other axes; false leaves it to the caller's own switch.
bool rom_screen_event(MenuInputBuilder& b, const sdl::Event& e, bool editing, float density, bool& stick_armed) {
  switch (e.type) {
    case sdl::EventType::KeyDown: b.key_down(e.key, e.repeat, editing); return true;
    case sdl::EventType::TextInput: b.text(e.text); return true;
    case sdl::EventType::MouseMotion: b.pointer_moved(e.x, e.y, density); return true;
    case sdl::EventType::MouseButtonDown: b.mouse_down(e.button, e.x, e.y, density); return true;
    case sdl::EventType::GamepadAxis: {
      ui::Menu::Input& in = b.in;
      if (e.button_name == "lefty") {
        // Two thresholds make one push of the stick one move: at 20000 it steps down and disarms,
        // and falling to 12000 and rising again does nothing. It must come back inside 9000 first.
        if (stick_armed && (e.axis_value < -18000 || e.axis_value > 18000)) {
          in.actions.push_back(int32_t(e.axis_value < 0 ? ui::Menu::Action::Up : ui::Menu::Action::Down));
          in.from_pad = true;
          stick_armed = false;
        } else if (e.axis_value > -9000 && e.axis_value < 9000) {
          stick_armed = true;
        }
      }
      return true;
    }
    case sdl::EventType::GamepadButtonDown: {
      ui::Menu::Input& in = b.in;
      const std::string& n = e.button_name;
      bool used = true;
      if (n == "a" || n == "start") in.actions.push_back(int32_t(ui::Menu::Action::Select));
      else if (n == "b") in.actions.push_back(int32_t(ui::Menu::Action::Back));
      else if (n == "dpup") in.actions.push_back(int32_t(ui::Menu::Action::Up));
      else if (n == "dpdown") in.actions.push_back(int32_t(ui::Menu::Action::Down));
      else used = false;
      if (used) {
        in.from_pad = true;
        in.key_pressed = true;
        // Button b counts as cancel as well as the Back action, and an earlier cancel in the same
        // pass is kept.
        in.cancel = in.cancel || n == "b";
      }
      return true;
    }
    default: return false;
  }
}

namespace {

// The screen's loop, a pass at a time on a clock of its own.
class RomScreen {
 public:
  RomScreen(Display& display, RunSettings& run, RomImportState& state, ui::Menu& menu, FrontPictures& pictures,
            const std::string& shot_folder, std::vector<UiScriptStep>& script)
      : display_(display),
        run_(run),
        settings_(run.settings),
        state_(state),
        menu_(menu),
        pictures_(pictures),
        shot_folder_(shot_folder),
        script_(script) {}

  RomScreenResult run();

 private:
  void start();
  // The test variables' steps due at t: the dropped paths and the UI script.
  void scripted_steps(double t, const UiState& shown);
  // The events of this pass as one menu input; false on Quit.
  bool take_events();
  // What the menu's code asks; false when the screen ends here (result_.quit says how).
  bool act_on(ui::Menu::Code code);
  void draw(double t, const UiState& shown);
  // Once a game is made: the games offered and the background work's results; false when the
  // screen ends because all is made.
  bool made_pass(bool made_now, double t);

  Display& display_;
  RunSettings& run_;
  ui::Settings& settings_;
  RomImportState& state_;
  ui::Menu& menu_;
  FrontPictures& pictures_;
  const std::string& shot_folder_;
  std::vector<UiScriptStep>& script_;

  RomScreenResult result_;
  ScreenPads pads_;
  MenuInputBuilder input_;
  bool drop_pending_ = false;
  RomsDrop drop_;
  bool roms_shot_taken_ = false;
  std::vector<UiShot> roms_shot_;
  bool text_input_ = false;
  std::vector<ui::Menu::Game> games_;
  std::vector<uint32_t> pixels_;
};

void RomScreen::start() {
  menu_.settings = &settings_;
  // Without a usable file picker the player types the path, and act_on follows the same flag.
  menu_.zip.zip_path_typed = !state_.picker.available();
  scan_for_zips(state_);
  menu_.open_roms(true);
  const char* drop_value = app_switches().roms_drop;
  drop_pending_ = drop_value != nullptr;
  drop_ = parse_roms_drop(drop_value ? drop_value : "");
  const char* roms_shot_at = app_switches().ui_shots_roms;  // a time, or @roms: once the screen stands
  roms_shot_ = parse_ui_shots(roms_shot_at ? roms_shot_at : "");
  // Only the first time or state is kept, since this screen takes a single picture.
  roms_shot_.resize(std::min<size_t>(roms_shot_.size(), 1));
}

void RomScreen::scripted_steps(double t, const UiState& shown) {
  // The drop happens once, at its time or, when a state is named, as soon as that state is shown.
  if (drop_pending_ && (drop_.on.empty() ? drop_.at <= t : shown.holds(drop_.on))) {
    drop_pending_ = false;
    // The picker is handed this same mutex and list, so the paths go in under the lock.
    std::lock_guard<std::mutex> lock(state_.pending_mutex);
    state_.pending.insert(state_.pending.end(), drop_.paths.begin(), drop_.paths.end());
  }
  replay_ui_script(script_, t, shown);
}

bool RomScreen::take_events() {
  input_.begin();
  // Read once for the whole batch, because the menu handles the input only after all events are
  // gathered.
  const bool editing = menu_.edit.editing;
  const float density = sdl::window_pixel_density(display_.window);
  sdl::Event e;
  while (sdl::poll_event(display_.window, e)) {
    // Has to come before rom_screen_event, which uses up every key press. Repeats are dropped as
    // well, or holding the key would keep switching the window back and forth.
    if (e.type == sdl::EventType::KeyDown && e.key == "F11") {
      if (!e.repeat) {
        // The player's own choice ends the override from the command line before the settings are
        // saved.
        run_.display_override = false;
        settings_.fullscreen = !settings_.fullscreen;
        sdl::set_window_fullscreen(display_.window, settings_.fullscreen);
        save_settings(run_.save_args);
      }
      continue;
    }
    if (rom_screen_event(input_, e, editing, density, pads_.stick_armed)) continue;
    switch (e.type) {
      // The remaining events are still drained; the loop in run ends afterwards.
      case sdl::EventType::Quit: result_.quit = true; break;
      case sdl::EventType::PixelSizeChanged:
        display_.pixel_w = e.width;
        display_.pixel_h = e.height;
        display_.renderer.request_size(e.width, e.height);
        apply_video_settings(display_.video, e.width, e.height);
        refresh_ui_atlas(display_);
        break;
      case sdl::EventType::FullscreenChanged: settings_.fullscreen = e.fullscreen; break;
      case sdl::EventType::GamepadAdded:
        if (sdl::Pad* p = sdl::open_pad(e.index)) pads_.opened.push_back(p);
        // Kept even when the pad could not be opened, so the controls get their own try later.
        pads_.added.push_back(e);
        break;
      case sdl::EventType::JoystickAdded: pads_.added.push_back(e); break;
      case sdl::EventType::DropFile:
        if (!e.text.empty()) hand_in(state_, e.text);
        break;
      default: break;
    }
  }
  return !result_.quit;
}

// Carries out the menu's answer. False ends the loop, and result_.quit tells leaving the program
// from going on to a game.
bool RomScreen::act_on(ui::Menu::Code code) {
  if (code == ui::Menu::Code::Quit) {
    result_.quit = true;
    return false;
  }
  if (code == ui::Menu::Code::PickZips) {
    if (menu_.zip.zip_path_typed) {
      hand_in(state_, typed_path(menu_.zip.typed_zip, m3::roms::home_folder()));
      menu_.zip.typed_zip.clear();
    } else {
      state_.picker.pick(state_.pending_mutex, state_.pending);
    }
  } else if (code == ui::Menu::Code::SearchAgain) {
    // Continuing in the background counts only once a game is made, otherwise there would be
    // nothing to start.
    scan_for_zips(state_);
  } else if (code == ui::Menu::Code::ContinueInBackground && !games_.empty()) {
    return false;
  }
  // Switched only when editing changes, so start and stop are not called on every pass. An early
  // return above skips this, which is why run stops text input after its loop.
  if (menu_.edit.editing != text_input_) {
    text_input_ = menu_.edit.editing;
    if (text_input_) sdl::start_text_input();
    else sdl::stop_text_input();
  }
  return true;
}

void RomScreen::draw(double t, const UiState& shown) {
  m3::VkRenderer& renderer = display_.renderer;
  display_.overlay.begin_frame(float(t));
  menu_.draw(display_.overlay, float(t), false);
  renderer.render_frame(nullptr, &m3::empty_scene(), &display_.overlay.draw_list);
  if (!roms_shot_taken_ && !shot_folder_.empty() && ui_shots_due(roms_shot_, t, shown)) {
    // Set before the picture is read back, so a failed attempt is not repeated.
    roms_shot_taken_ = true;
    const int w = renderer.settings().width, h = renderer.settings().height;
    // The pixel count must match the renderer's size, because the writer is given width and height
    // separately.
    if (renderer.read_back(pixels_) && pixels_.size() == size_t(w) * size_t(h)) {
      ShotFolder shots(shot_folder_);
      shots.write("roms.png", pixels_.data(), w, h);
      std::fflush(stdout);  // its line is what a test waits for
    }
  }
  renderer.present();
}

// The list of games is read once, at the first pass that finds any; games made later do not join
// it. The first game is then settled and the status refreshed, so that all_made is current when
// tested.
bool RomScreen::made_pass(bool made_now, double t) {
  if (made_now && games_.empty()) {
    games_ = made_games(state_.data_root);
    if (!games_.empty()) {
      choose_game(state_.data_root, settings_, forced_scud_course(), state_.preparer);
      menu_.games = games_;
      menu_.game = game_to_play(settings_, games_);
      preparer_status_line(state_, t);
      // With everything already made there is no preparing to show, so the screen ends here.
      if (menu_.preparing.all_made) return false;
    }
  }
  if (games_.empty()) return true;
  m3::VkRenderer& renderer = display_.renderer;
  // The steps capture locals of this pass by reference, so they must not be kept beyond it.
  PreparerResultSteps steps;
  if (state_.preparer) {
    steps.finished_logo = [&] { return ui::handle_finished_logo(*state_.preparer, renderer, state_.data_root); };
    steps.give_layers_back = [&] {
      const int width = renderer.layer_width();
      // Zeroed pixels leave both tile layers blank, at the renderer's current layer width.
      const std::vector<uint32_t> clear(size_t(width) * m3::kTileLines, 0);
      renderer.set_layers(clear.data(), clear.data(), width, nullptr, nullptr);
    };
  }
  // The volume setting is a percentage: 80 plays at 0.8.
  steps.click = [&] { ui::play_click(float(settings_.volume) / 100.0f); };
  first_run_made_pass(state_, menu_, pictures_, display_, game_to_play(settings_, games_), t, steps);
  return true;
}

RomScreenResult RomScreen::run() {
  const Clock clock{sdl::performance_counter(), sdl::performance_frequency()};
  start();
  UiState last_shown;
  double previous = 0;
  for (;;) {
    const double t = elapsed_seconds(clock);
    const float dt = float(t - previous);
    previous = t;
    // A stop signal is checked at the start of each pass and ends the screen like a quit.
    if (plat::stop_flag().load()) {
      result_.quit = true;
      break;
    }
    const UiState shown = steady_ui_state(menu_ui_state(menu_), last_shown);
    scripted_steps(t, shown);
    if (!take_events()) break;
    // Runs after the scripted drop and the window's events, so files handed in during this pass
    // are already there.
    const bool made_now = rom_import_screen(state_);
    if (!act_on(menu_.handle_input(dt, input_.in))) break;
    draw(t, shown);
    if (!made_pass(made_now, t)) break;
    // Nothing to wait for on screen but the next event: a picture each 10 ms at most.
    const double spent = elapsed_seconds(clock) - t;
    // A pass that took 4 ms waits another 6 ms, given in nanoseconds.
    if (spent < 0.010) sdl::delay_precise(uint64_t((0.010 - spent) * 1e9));
  }
  if (text_input_) sdl::stop_text_input();
  result_.seconds = elapsed_seconds(clock);
  // Each way out without quit needs a made game, so the name after the slash is not empty.
  if (!result_.quit) result_.data_path = state_.data_root + "/" + game_to_play(settings_, games_);
  return result_;
}

}  // namespace

RomScreenResult run_rom_screen(Display& display, RunSettings& run, RomImportState& state, ui::Menu& menu,
                               FrontPictures& pictures, const std::string& shot_folder,
                               std::vector<UiScriptStep>& script) {
  // The temporary object is destroyed as this returns, which closes its pads and puts the device
  // events back before the caller goes on.
  return RomScreen(display, run, state, menu, pictures, shot_folder, script).run();
}
