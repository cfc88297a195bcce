// The first-run ROM import screen's loop: its input, the import logic, the menu, drawing and
// the test variables, on a clock of its own.
#include "app/rom_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/click.h"
#include "app/front_pictures.h"
#include "board/games.h"
#include "plat/env.h"
#include "prep/finished_logo.h"
#include "plat/stop_signal.h"
#include "roms/import_screen.h"
#include "roms/job.h"
#include "real3d/scene.h"
#include "tiles/tile_layers.h"

namespace sdl = plat::sdl;

// Reads "WHEN:PATH|PATH", split at the first colon, so later colons stay in the paths.
// "2.5:/a.zip|/b.zip" gives at 2.5 and two paths; "@roms:/a.zip" gives on "roms", and at stays 0
// because atof finds no number there.
RomsDrop parse_roms_drop(const std::string& value) {
  RomsDrop d;
  d.at = std::atof(value.c_str());
  const size_t colon = value.find(':');
  // The count is colon - 1 because the name starts after the '@': in "@roms:/a.zip" the colon is
  // at 5, so 4 characters are taken.
  if (!value.empty() && value[0] == '@') d.on = value.substr(1, colon == std::string::npos ? std::string::npos : colon - 1);
  const std::string text = colon == std::string::npos ? "" : value.substr(colon + 1);
  size_t start = 0;
  // The part after the last bar is pushed before the loop ends, so paths has at least one entry,
  // an empty one when there is no text.
  for (;;) {
    const size_t bar = text.find('|', start);
    d.paths.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return d;
}

// The order of the ids here is the order of the list, and game_to_play falls back on its first
// entry. A set without a profile is shown by its id.
std::vector<ui::Menu::Game> made_games(const std::string& data_root) {
  std::vector<ui::Menu::Game> games;
  for (const char* set : {"dayto2pe", "scudplus"})
    if (m3::roms::set_ready(data_root, set)) {
      const m3::GameProfile* g = m3::find_game(set);
      games.push_back({set, std::string(g ? g->title : set)});
    }
  return games;
}

namespace {

// The pads the screen opened for its menu input, and the device-added events it saw, put back
// into the queue at the end so that the controls open those devices too.
struct ScreenPads {
  std::vector<sdl::Pad*> opened;
  std::vector<sdl::Event> added;
  bool stick_armed = true;  // the left stick came back inside 9000 since its last move
  // Runs on every way out of run_rom_screen. The pads are closed first, then the added events go
  // back in the order they came.
  ~ScreenPads() {
    for (sdl::Pad* p : opened) sdl::close_pad(p);
    for (const sdl::Event& e : added) sdl::push_device_added(e.type, e.index);
  }
};

// The game to play: the settings' game when it is made, else the first made game.
std::string game_to_play(const ui::Settings& settings, const std::vector<ui::Menu::Game>& games) {
  for (const ui::Menu::Game& g : games)
    if (g.id == settings.game) return g.id;
  // "" only for an empty list; run_rom_screen asks for a game only once one is made.
  return games.empty() ? "" : games.front().id;
}

}  // namespace

// Called in each pass once a game is made. It refreshes the status line, takes what the preparer
// has ready, and then decides whether the ROMs screen goes on showing progress or gives way to the
// preparing screen. The preparer may be null.
void first_run_made_pass(RomImportState& state, ui::Menu& menu, FrontPictures& pictures, Display& display,
                         const std::string& game, double now, const PreparerResultSteps& steps) {
  preparer_status_line(state, now);
  if (state.preparer) take_preparer_results(*state.preparer, pictures, display, nullptr, game, steps);
  // The game's own menus still to come: the ROMs screen says so; then the preparing screen,
  // which ends this screen once everything is made.
  if (menu.screen != ui::Menu::Screen::Roms) return;
  // True while the game to be played is still among the sets the menu waits for; other pending
  // sets do not hold the screen back.
  bool coming = false;
  for (const std::string& pending : menu.first_run_sets) coming = coming || pending == game;
  if (coming) {
    menu.roms.making = game == "scudplus" ? "Scud Race Plus" : "Daytona USA 2";
    menu.roms.making_progress = menu.first_run_progress;
  } else {
    menu.roms.making.clear();
    menu.open_preparing(true);
  }
}

// Each pass pushes scripted input, gathers the events into one menu input, runs the import logic,
// lets the menu act, draws, and then deals with games already made. It ends with quit set, or with
// the data path of a made game; seconds tells how long this clock ran.
RomScreenResult run_rom_screen(Display& display, RunSettings& run, RomImportState& state, ui::Menu& menu,
                               FrontPictures& pictures, const std::string& shot_folder,
                               std::vector<UiScriptStep>& script) {
  RomScreenResult result;
  ui::Settings& settings = run.settings;
  m3::VkRenderer& renderer = display.renderer;
  const Clock clock{sdl::performance_counter(), sdl::performance_frequency()};
  ScreenPads pads;
  // The menu keeps a pointer into run, so run must live as long as the menu uses its settings.
  menu.settings = &settings;
  // Without a file picker the PickZips code below takes the path typed in the menu instead.
  menu.zip_path_typed = !state.picker.available();
  scan_for_zips(state);
  menu.open_roms(true);

  const char* drop_value = plat::env("M3_ROMS_DROP");
  bool drop_pending = drop_value != nullptr;
  const RomsDrop drop = parse_roms_drop(drop_value ? drop_value : "");
  UiState last_shown;
  bool roms_shot_taken = false;
  const char* roms_shot_at = plat::env("M3_UI_SHOTS_ROMS");  // a time, or @roms: once the screen stands
  std::vector<UiShot> roms_shot = parse_ui_shots(roms_shot_at ? roms_shot_at : "");
  // One picture at most, since its file name is fixed.
  roms_shot.resize(std::min<size_t>(roms_shot.size(), 1));
  bool text_input = false;
  std::vector<ui::Menu::Game> games;
  std::vector<uint32_t> pixels;
  double previous = 0;

  for (;;) {
    const double t = elapsed_seconds(clock);
    const float dt = float(t - previous);
    previous = t;
    if (plat::stop_flag().load()) {
      result.quit = true;
      break;
    }
    // Mouse positions come in window units and the menu works in pixels: at density 2, x = 100
    // becomes 200. Read in each pass because the window can move to another display.
    const float density = sdl::window_pixel_density(display.window);
    // Taken before this pass's input, so a keyed drop, script step or picture goes by what the
    // menu showed when the pass began.
    const UiState shown = steady_ui_state(menu_ui_state(menu), last_shown);
    if (drop_pending && (drop.on.empty() ? drop.at <= t : shown.holds(drop.on))) {
      drop_pending = false;
      // The picker is given the same list and mutex, so an addition to pending needs the lock.
      std::lock_guard<std::mutex> lock(state.pending_mutex);
      state.pending.insert(state.pending.end(), drop.paths.begin(), drop.paths.end());
    }
    // Before the polling below, so that the pushed events are read in this same pass.
    replay_ui_script(script, t, shown);

    // The events of this pass as one menu input.
    ui::Menu::Input in;
    // While a path is typed, Space, W and S must not act as menu keys: they arrive as text too.
    const bool editing = menu.editing;
    auto act = [&](ui::Menu::Action a) { in.actions.push_back(int32_t(a)); };
    sdl::Event e;
    while (sdl::poll_event(display.window, e)) {
      switch (e.type) {
        case sdl::EventType::Quit:
          result.quit = true;
          break;
        case sdl::EventType::PixelSizeChanged:
          display.pixel_w = e.width;
          display.pixel_h = e.height;
          renderer.request_size(e.width, e.height);
          apply_video_settings(display.video, e.width, e.height);
          refresh_ui_atlas(display);
          break;
        // Keeps the setting in step when the window system, rather than F11, changes the window.
        case sdl::EventType::FullscreenChanged:
          settings.fullscreen = e.fullscreen;
          break;
        case sdl::EventType::KeyDown: {
          in.key_pressed = true;
          in.key_name = e.key;
          in.from_pad = false;
          const std::string& k = e.key;
          if (k == "Return" || k == "Keypad Enter" || (k == "Space" && !editing)) {
            // A held key selects once. Up and Down below do take repeats, so holding them keeps
            // moving.
            if (!e.repeat) act(ui::Menu::Action::Select);
          } else if (k == "Escape") {
            if (!e.repeat) {
              act(ui::Menu::Action::Back);
              in.cancel = true;
            }
          } else if (k == "Backspace") {
            in.erase = true;
          } else if (k == "Down" || (k == "S" && !editing)) {
            act(ui::Menu::Action::Down);
          } else if (k == "Up" || (k == "W" && !editing)) {
            act(ui::Menu::Action::Up);
          } else if (k == "F11" && !e.repeat) {
            run.display_override = false;
            settings.fullscreen = !settings.fullscreen;
            sdl::set_window_fullscreen(display.window, settings.fullscreen);
            save_settings(run.save_args);
          }
          break;
        }
        case sdl::EventType::TextInput:
          // Appended, as one pass can bring several text events.
          in.text += e.text;
          break;
        case sdl::EventType::MouseMotion:
          in.pointer_x = e.x * density;
          in.pointer_y = e.y * density;
          in.pointer_moved = true;
          break;
        case sdl::EventType::MouseButtonDown:
          if (e.button == 1) {
            in.pointer_x = e.x * density;
            // The position is taken from the click as well, since a click can come with no motion
            // before it.
            in.pointer_y = e.y * density;
            in.clicked = true;
          }
          break;
        case sdl::EventType::GamepadAxis:
          if (e.button_name == "lefty") {
            // One push is one move: 20000 gives Down and disarms, 12000 does nothing, 8000 arms
            // again. The gap between 9000 and 18000 keeps a trembling stick from moving twice. All
            // pads share the one flag.
            if (pads.stick_armed && (e.axis_value < -18000 || e.axis_value > 18000)) {
              act(e.axis_value < 0 ? ui::Menu::Action::Up : ui::Menu::Action::Down);
              in.from_pad = true;
              pads.stick_armed = false;
            } else if (e.axis_value > -9000 && e.axis_value < 9000) {
              pads.stick_armed = true;
            }
          }
          break;
        case sdl::EventType::GamepadButtonDown: {
          const std::string& b = e.button_name;
          // A button without a menu role leaves the input untouched.
          bool used = true;
          if (b == "a" || b == "start") act(ui::Menu::Action::Select);
          else if (b == "b") act(ui::Menu::Action::Back);
          else if (b == "dpup") act(ui::Menu::Action::Up);
          else if (b == "dpdown") act(ui::Menu::Action::Down);
          else used = false;
          if (used) {
            in.from_pad = true;
            in.key_pressed = true;
            // Only ever added to, so that a later button in the same pass cannot undo an Escape.
            in.cancel = in.cancel || b == "b";
          }
          break;
        }
        case sdl::EventType::GamepadAdded:
          if (sdl::Pad* p = sdl::open_pad(e.index)) pads.opened.push_back(p);
          // Kept even when the pad could not be opened here.
          pads.added.push_back(e);
          break;
        case sdl::EventType::JoystickAdded:
          pads.added.push_back(e);
          break;
        case sdl::EventType::DropFile:
          if (!e.text.empty()) hand_in(state, e.text);
          break;
        default:
          break;
      }
    }
    // Leaves before the import logic and the menu see this pass's input.
    if (result.quit) break;

    // The result is held until after the picture is presented, where the made games are looked up.
    const bool made_now = rom_import_screen(state);
    const ui::Menu::Code code = menu.handle_input(dt, in);
    if (code == ui::Menu::Code::Quit) {
      result.quit = true;
      break;
    }
    if (code == ui::Menu::Code::PickZips) {
      if (menu.zip_path_typed) {
        hand_in(state, typed_path(menu.typed_zip, m3::roms::home_folder()));
        menu.typed_zip.clear();
      } else {
        // The picker works on the shared list under its mutex; what it adds is handled like
        // dropped or typed paths.
        state.picker.pick(state.pending_mutex, state.pending);
      }
    } else if (code == ui::Menu::Code::SearchAgain) {
      scan_for_zips(state);
    } else if (code == ui::Menu::Code::ContinueInBackground && !games.empty()) {
      break;
    }
    // Switched only on a change; text_input remembers the state for the stop after the loop.
    if (menu.editing != text_input) {
      text_input = menu.editing;
      if (text_input) sdl::start_text_input();
      else sdl::stop_text_input();
    }

    display.overlay.begin_frame(float(t));
    menu.draw(display.overlay, float(t), false);
    // No frame and an empty scene: the picture is the menu's overlay alone.
    renderer.render_frame(nullptr, &m3::empty_scene(), &display.overlay.draw_list);
    if (!roms_shot_taken && !shot_folder.empty()) {
      if (ui_shots_due(roms_shot, t, shown)) {
        // Set before the read-back, so a failed read is not tried again.
        roms_shot_taken = true;
        const int w = renderer.settings().width, h = renderer.settings().height;
        // The size check keeps the writer from reading past a buffer that does not match width
        // times height.
        if (renderer.read_back(pixels) && pixels.size() == size_t(w) * size_t(h)) {
          ShotFolder shots(shot_folder);
          shots.write("roms.png", pixels.data(), w, h);
          std::fflush(stdout);  // its line is what a test waits for
        }
      }
    }
    renderer.present();

    // Looked up once: when no set proves ready, games stays empty and the next finished import
    // tries again.
    if (made_now && games.empty()) {
      games = made_games(state.data_root);
      if (!games.empty()) {
        // Comes first because it is handed the settings and the preparer, which the lines below
        // read.
        choose_game(state.data_root, settings, forced_scud_course(), state.preparer);
        menu.games = games;
        menu.game = game_to_play(settings, games);
        preparer_status_line(state, t);
        // Nothing left to prepare, so the preparing screen is skipped.
        if (menu.all_made) break;
      }
    }
    if (!games.empty()) {
      // Built anew in each pass and used only within the call below, so the references to locals
      // hold. Without a preparer only the click is set.
      PreparerResultSteps steps;
      if (state.preparer) {
        steps.finished_logo = [&] { return ui::handle_finished_logo(*state.preparer, renderer, state.data_root); };
        steps.give_layers_back = [&] {
          const int width = renderer.layer_width();
          // One zeroed buffer of the layers' width times kTileLines serves for both layers.
          const std::vector<uint32_t> clear(size_t(width) * m3::kTileLines, 0);
          renderer.set_layers(clear.data(), clear.data(), width, nullptr, nullptr);
        };
      }
      steps.click = [&] { ui::play_click(float(settings.volume) / 100.0f); };
      first_run_made_pass(state, menu, pictures, display, game_to_play(settings, games), t, steps);
    }
    // Nothing to wait for on screen but the next event: a picture each 10 ms at most.
    const double spent = elapsed_seconds(clock) - t;
    // A pass that took 4 ms sleeps 6000000 ns; one that already took 10 ms or more, for instance
    // waiting in present, does not sleep.
    if (spent < 0.010) sdl::delay_precise(uint64_t((0.010 - spent) * 1e9));
  }
  // The loop can end while a path is being typed.
  if (text_input) sdl::stop_text_input();
  result.seconds = elapsed_seconds(clock);
  // Both ways out without quit need a made game, so the folder name is not empty here.
  if (!result.quit) result.data_path = state.data_root + "/" + game_to_play(settings, games);
  return result;
}
