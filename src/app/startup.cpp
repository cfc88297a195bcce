// Start-up in its order: command line, settings and data folder, SDL and the window, the
// renderer, the board and its saved memory, audio, the shared records.
#include "app/startup.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/arcade_settings.h"
#include "app/controls.h"
#include "app/data_folder.h"
#include "app/dome.h"
#include "app/rom_screen.h"
#include "board/eeprom.h"
#include "board/model3.h"
#include "plat/atomic_file.h"
#include "plat/env.h"
#include "plat/open_file.h"
#include "plat/stop_signal.h"
#include "plat/system.h"
#include "roms/job.h"
#include "real3d/real3d.h"
#include "scene/build.h"

namespace sdl = plat::sdl;

namespace {

// What one step of start-up leaves for the later ones.
struct StartData {
  std::string data_path;
  std::string data_root;
  bool import_screen = false;  // no game is made: the first-run ROM import screen runs
  std::string last_part;  // the data path after its last '/', for the first window title
  uint32_t up = 0;        // the SDL subsystems that came up
  std::string sdl_errors;
};

std::string window_title(const std::string& set) {
  const m3::GameProfile* g = m3::find_game(set);
  return std::string("Ostrel  \xC2\xB7  ") + std::string(g ? g->title : m3::kFirstGame.title);
}

void make_folder(const std::string& path) {
  if (!path.empty()) plat::make_folders(path);
}

bool copy_file(const std::string& from, const std::string& to) {
  FILE* in = plat::open_file(from, "rb");
  if (!in) return false;
  std::string error;
  bool ok = plat::write_file_atomic(
      to,
      [&](plat::FileSink& out) {
        std::vector<char> buf(65536);
        size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), in)) > 0 && out.write(buf.data(), n)) {
        }
        if (std::ferror(in)) out.fail(from + " could not be read");
      },
      error, plat::Sync::kYes);
  std::fclose(in);
  return ok;
}

// --controllers: lists the pads and wheels; the exit status.
int list_controllers() {
  std::string errors;
  uint32_t up = sdl::init(sdl::kJoystick | sdl::kGamepad, errors);
  if (up != (sdl::kJoystick | sdl::kGamepad)) {
    std::fprintf(stderr, "SDL: %s\n", errors.c_str());
    sdl::quit();
    return 1;
  }
  ui::list_controllers();
  sdl::quit();
  return 0;
}

// The save folder and the settings, the data folder to play, the overrides for this run and
// the picture folder. False after the failure line.
bool read_settings_and_data(Program& p, StartData& d) {
  const Options& opt = p.opt;
  RunSettings& run = p.settings;
  ui::Settings& settings = run.settings;
  // An empty save folder (--save with nothing after it) is the current folder, never "/".
  p.save_folder = opt.save_folder.empty() ? "." : opt.save_folder;
  const std::string& save_folder = p.save_folder;
  make_folder(save_folder);
  p.slow_log.set_folder(save_folder);
  run.path = save_folder + "/settings.ini";
  ui::read_settings(settings, run.path);

  std::string& data_path = d.data_path;
  data_path = opt.data_path;
  size_t slash = data_path.rfind('/');
  std::string data_root = slash == std::string::npos ? "." : data_path.substr(0, slash);
  p.data_root = data_root;
  std::vector<std::pair<std::string, std::string>> made_games;
  for (const m3::GameProfile& g : m3::kGames)
    if (g.offered && m3::roms::set_ready(data_root, std::string(g.set)))
      made_games.emplace_back(std::string(g.set), std::string(g.title));
  d.data_root = data_root;
  if (!opt.data_given) {
    if (m3::roms::set_ready(data_root, settings.game)) data_path = data_root + "/" + settings.game;
    if (made_games.empty()) {
      if (opt.no_menu) {
        std::fputs(no_game_lines(data_root, synthetic_set_tool()).c_str(), stderr);
        return false;
      }
      d.import_screen = true;
    }
  } else {
    std::string data_error;
    if (!check_set_folder(data_path, data_error)) {
      std::fprintf(stderr, "%s\n", data_error.c_str());
      return false;
    }
  }
  d.last_part = slash == std::string::npos ? data_path : data_path.substr(slash + 1);

  run.file_settings = settings;
  run.display_override = opt.display_override;
  run.aspect_override = opt.aspect_override;
  if (opt.size_given) settings.fullscreen = false;
  if (opt.fullscreen_given) settings.fullscreen = true;
  if (opt.four_three) settings.widescreen = false;
  save_settings(run.save_args);
  // A folder named for the pictures is made now, so that one that cannot be is said at start.
  p.shots = ShotFolder(opt.shot_folder.empty() ? save_folder + "/shots" : opt.shot_folder);
  if (!opt.shot_folder.empty()) p.shots.prepare();
  return true;
}

// A failure once the window exists: its line, then the renderer and the window released.
bool fail(Display& display, const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  display.renderer.destroy();
  sdl::destroy_window(display.window);
  sdl::quit();
  return false;
}

// SDL, the window and the renderer on it. False after the failure line.
bool open_window(Program& p, StartData& d) {
  ui::Settings& settings = p.settings.settings;
  Display& display = p.display;
  m3::VkRenderer& renderer = display.renderer;
  d.up = sdl::init(sdl::kAudio | sdl::kVideo | sdl::kJoystick | sdl::kHaptic | sdl::kGamepad, d.sdl_errors);
  if (!(d.up & sdl::kVideo)) {
    std::fprintf(stderr, "SDL: %s\n", d.sdl_errors.c_str());
    sdl::quit();
    return false;
  }

  uint32_t wflags = sdl::kWindowVulkan | sdl::kWindowHighPixelDensity | sdl::kWindowResizable;
  if (settings.fullscreen) wflags |= sdl::kWindowFullscreen;
  sdl::Window* window = sdl::create_window(window_title(d.last_part), p.opt.width, p.opt.height, wflags);
  if (!window) {
    std::fprintf(stderr, "SDL window: %s\n", sdl::get_error().c_str());
    sdl::quit();
    return false;
  }
  display.window = window;

  std::string error;
  {
    std::vector<const char*> extensions = sdl::vulkan_instance_extensions(window);
    if (!renderer.init(extensions, error)) return fail(display, error);
  }
  sdl::add_lifecycle_watch(on_app_lifecycle_event);
  VkInstance instance = renderer.instance();
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  if (!sdl::vulkan_create_surface(window, instance, &surface)) return fail(display, "surface: " + sdl::get_error());
  int& pixel_w = display.pixel_w;
  int& pixel_h = display.pixel_h;
  sdl::window_size_in_pixels(window, pixel_w, pixel_h);
  if (!renderer.attach_surface(surface, pixel_w, pixel_h, error)) return fail(display, error);
  renderer.surface_maker = [window, instance]() {
    VkSurfaceKHR s = VK_NULL_HANDLE;
    return sdl::vulkan_create_surface(window, instance, &s) ? s : VkSurfaceKHR(VK_NULL_HANDLE);
  };
  std::printf("GPU: %s%s\n", renderer.gpu_name().c_str(),
              renderer.emulate_passes() ? " (Vulkan 1.1: render passes)" : "");
  display.full_size = true;
  display.video.settings = &settings;
  apply_video_settings(display.video, pixel_w, pixel_h);
  // The front end's faces and its atlas for this window's size.
  if (!ui::load_builtin_fonts(error)) return fail(display, error);
  refresh_ui_atlas(display);
  return true;
}

// The Scud course packs and the preparer with its dome job's two steps; the preparer lives to
// the end of the process (shutdown stops its jobs).
void make_background_work(Program& p) {
  p.scenery_packs = std::make_unique<m3::SceneryPacks>(p.data_root + "/scudplus");
  static ui::Preparer* const preparer = new ui::Preparer(p.data_root, p.scenery_packs.get());
  const std::string vrom = dome_vrom_path(p.data_root);
  preparer->load_dome = [vrom](std::string& error) { return load_static_dome(vrom, error); };
  preparer->on_dome_loaded = [] { dome_ready().exchange(1); };
  p.preparer = preparer;
}

// Moves the steps not yet taken by seconds earlier (never before 0), so that the script's
// time runs on from one loop into the next.
void shift_script(std::vector<UiScriptStep>& steps, std::vector<UiShot>& shots, double seconds) {
  shift_ui_script(steps, seconds);
  shift_ui_shots(shots, seconds);
}

// The first-run ROM import screen. False when the program ends there (a quit: status 0; a
// stop signal: 128 + its number), with the renderer and the window released.
bool import_first_game(Program& p, StartData& d, int& status) {
  p.rom_import = std::make_unique<RomImportState>(&p.menu, d.data_root);
  p.rom_import->preparer = p.preparer;
  p.pictures.data_root = p.data_root;
  RomScreenResult r =
      run_rom_screen(p.display, p.settings, *p.rom_import, p.menu, p.pictures, p.opt.shot_folder, p.ui_script);
  if (r.quit) {
    save_settings(p.settings.save_args);
    p.display.renderer.destroy();
    sdl::destroy_window(p.display.window);
    sdl::quit();
    status = plat::stop_signal() ? 128 + plat::stop_signal() : 0;
    return false;
  }
  d.data_path = r.data_path;
  p.import_screen_ran = true;
  shift_script(p.ui_script, p.ui_shots, r.seconds);
  return true;
}

// The board: its ROMs, its saved memory (moving saves of the older layout), the recompiler,
// the EEPROM settled and the arcade settings exchanged with it. False after the failure line.
bool load_board(Program& p, const StartData& d) {
  ui::Settings& settings = p.settings.settings;
  const std::string& save_folder = p.save_folder;
  std::string error;
  // The board lives to the end of the process and is never destroyed: an exit() from inside a
  // library (Xlib on a lost display) must not free its memories under the running game thread.
  static m3::Model3& board = *new m3::Model3;
  p.board = &board;
  board.stop = &plat::stop_flag();
  if (!board.load_roms(d.data_path, error)) return fail(p.display, error);
  p.board_save = save_folder + "/" + board.set_name;
  const std::string& board_save = p.board_save;
  make_folder(board_save);
  {
    // Saves of an older layout lay directly in the save folder: they move to dayto2pe's.
    std::string target = save_folder + "/dayto2pe";
    // Anything standing there (a FIFO too) keeps the old saves where they are: the load
    // below says what is wrong with it.
    plat::RomFile::Failure there;
    if (FILE* f = plat::open_file(target + "/eeprom.bin", "rb", &there)) {
      std::fclose(f);
    } else if (there == plat::RomFile::kMissing) {
      make_folder(target);
      for (const char* name : {"eeprom.bin", "backup.bin"}) {
        std::string from = save_folder + "/" + name;
        plat::RomFile::Failure why;
        if (FILE* g = plat::open_file(from, "rb", &why)) {
          std::fclose(g);
          copy_file(from, target + "/" + name);
        } else if (why != plat::RomFile::kMissing) {
          std::fprintf(stderr, "nvram: %s, not moved\n", plat::open_error(from, why).c_str());
        }
      }
    }
  }
  ArcadeSettings working = working_arcade_settings(settings);
  board.load_nvram(board_save);
  board.reset();
  if (!plat::env_set("M3_NO_JIT")) board.start_jit();
  if (!board.settle_eeprom(error)) std::fprintf(stderr, "%s\n", error.c_str());
  if (m3::eeprom_settings_valid(board.eeprom.words)) {
    int id = m3::eeprom_byte(board.eeprom.words, 12 + 18);
    if (id != 0) {
      std::printf("%s: LINK ID %d saved: SINGLE again\n", board.set_name.c_str(), id);
      m3::eeprom_settings_set_byte(board.eeprom.words, 18, 0);
      board.reset();
    }
  }
  put_arcade_settings_into_eeprom(working, board.set_name, board.eeprom.words);
  take_arcade_settings_from_eeprom(working, settings);
  sdl::set_window_title(p.display.window, window_title(board.set_name));
  return true;
}

// The audio stream, or none with its line: the run goes on silent.
void open_audio(Program& p, const StartData& d) {
  sdl::AudioStream*& audio_stream = p.audio.stream;
  audio_stream = nullptr;
  {
    std::string audio_error;
    if (d.up & sdl::kAudio) audio_stream = sdl::open_audio_stream(44100, 2, audio_error);
    else audio_error = d.sdl_errors;
    if (audio_stream) {
      sdl::resume_audio_stream(audio_stream);
      sdl::set_audio_stream_gain(audio_stream, float(p.settings.settings.volume) / 100.0f);
    } else {
      std::fprintf(stderr, "no sound: %s\n", audio_error.c_str());
    }
  }
  p.audio.wav_path = plat::env("M3_AUDIO_WAV");
}

// The menu-music boards, the menu values and volumes for the game thread, and the volumes set.
void start_menu_music(Program& p) {
  p.menu_music = &menu_music_boards(p.data_root);
  p.music.take(p.settings.settings);
  apply_volumes(p.music, *p.menu_music, {p.board->dsb2, p.board->dsbz80, p.board->sound_gain});
}

// The records the threads share, the game loop's state and the clock.
void make_shared_records(Program& p) {
  // Made once and never destroyed, like the board: an exit() from inside a library must not
  // free the records under the running game thread.
  static PictureRecord* const records = new PictureRecord[3];
  p.hand.records = records;
  for (auto& copy : p.hand.sheet_copies) copy.assign(2097152, 0);
  GameShared& shared = p.shared;
  if (plat::stop_flag().load()) shared.running.store(false);  // asked during start-up: straight to shutdown
  shared.window_mode.store(p.opt.no_menu ? 1 : 0);
  shared.unthrottled = p.opt.unthrottled;
  shared.frame_limit = p.opt.frame_limit;
  p.clock = Clock{sdl::performance_counter(), sdl::performance_frequency()};
  p.scene_inline = plat::env_set("M3_SCENE_INLINE");
}

// The menus at start: reset in menu mode, the game chosen among the made ones, the status
// line, and the preparing screen while background work is unfinished.
void prepare_menus(Program& p) {
  ui::Menu& menu = p.menu;
  ui::Settings& settings = p.settings.settings;
  menu.settings = &settings;
  if (!p.rom_import) p.rom_import = std::make_unique<RomImportState>(&menu, p.data_root);
  p.rom_import->preparer = p.preparer;
  menu.zip_path_typed = !p.rom_import->picker.available();
  menu.games = made_games(p.data_root);
  menu.game = p.board->set_name;
  const bool in_menu = p.shared.window_mode.load() == 0;
  if (in_menu) menu.reset();
  // The Scud course work, when the combined mode is on, starts before this (on_scud_made).
  choose_game(p.data_root, settings, forced_scud_course(), p.preparer);
  preparer_status_line(*p.rom_import, elapsed_seconds(p.clock));
  p.front.working_arcade = working_arcade_settings(settings);
  if (in_menu && !menu.all_made && !p.import_screen_ran) menu.open_preparing(false);
  else sdl::hide_cursor();
}

}  // namespace

void set_up_combined_mode(Program& p) {
  CourseSelectShared& c = p.courses;
  const ui::Settings& s = p.settings.settings;
  c.forced_course = forced_scud_course();
  c.scud_courses_on.store(combined_mode_on(p.data_root, s, c.forced_course));
  c.forced_mirror = plat::env_set("M3_MIRROR");
  c.scud_start.store(s.scud_start);
  c.beginner.store(s.beginner);
}

bool start_up(int argc, char** argv, Program& p, int& status) {
  plat::attach_console();
  switch (parse_command_line(argc, argv, p.opt)) {
    case ParseResult::ExitOk:
      status = 0;
      return false;
    case ParseResult::ExitUsage:
      status = 2;
      return false;
    case ParseResult::Run:
      break;
  }
  // From here on SIGTERM and SIGINT end the run through shutdown, with its saves.
  plat::install_stop_signals();
  plat::pin_thread(plat::parse_cpu_list(plat::env("M3_MAIN_CPU")));
  if (p.opt.header_tint) m3::scene_tint_all.exchange(0);
  if (p.opt.list_controllers) {
    status = list_controllers();
    return false;
  }
  StartData d;
  status = 1;
  if (!read_settings_and_data(p, d)) return false;
  {
    std::string script_errors;
    const char* script = plat::env("M3_UI_SCRIPT");
    p.ui_script = parse_ui_script(script ? script : "", script_errors);
    std::fputs(script_errors.c_str(), stderr);
    const char* shots = plat::env("M3_UI_SHOTS");
    p.ui_shots = parse_ui_shots(shots ? shots : "");
  }
  if (!open_window(p, d)) return false;
  make_background_work(p);
  if (d.import_screen && !import_first_game(p, d, status)) return false;
  if (!load_board(p, d)) return false;
  open_audio(p, d);
  start_menu_music(p);
  make_shared_records(p);
  prepare_menus(p);
  set_up_combined_mode(p);
  status = 0;
  return true;
}

std::thread start_scene_thread(SceneHandOver& scenes, bool scene_inline, const Clock& clock) {
  if (scene_inline) return std::thread();
  return std::thread([&scenes, &clock] {
    scene_thread_body(
        scenes, [](m3::Scene& s, const m3::Real3D& r) { m3::build_scene(s, r); },
        [&clock] { return elapsed_seconds(clock); });
  });
}

std::string game_window_title(const std::string& set) { return window_title(set); }
