// The program's main function: command line, settings, window and renderer, the board and
// its saved memory, audio, the scene and game threads, the picture loop and shutdown.
#include "app/app.h"


#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/arcade_settings.h"
#include "app/autopilot.h"
#include "app/command_line.h"
#include "app/controls.h"
#include "app/data_folder.h"
#include "app/force_feedback.h"
#include "app/game_loop.h"
#include "app/handover.h"
#include "app/saves.h"
#include "app/settings.h"
#include "app/shot_folder.h"
#include "board/eeprom.h"
#include "board/model3.h"
#include "plat/env.h"
#include "plat/sdl/sdl.h"
#include "plat/stop_signal.h"
#include "plat/system.h"
#include "roms/job.h"
#include "video/real3d.h"
#include "video/scene.h"
#include "video/tile_layers.h"
#include "video/vk_renderer.h"

namespace sdl = plat::sdl;

namespace {

struct Clock {
  uint64_t start = 0, frequency = 1;
};

double elapsed_seconds(const Clock& c) {
  return double(sdl::performance_counter() - c.start) / double(c.frequency);
}

std::atomic<uint8_t> g_in_background{0}, g_went_away{0}, g_came_back{0};

void on_app_lifecycle_event(sdl::EventType t) {
  if (t == sdl::EventType::WillEnterBackground) {
    g_in_background.exchange(1);
    g_went_away.exchange(1);
  } else if (t == sdl::EventType::DidEnterForeground) {
    g_in_background.exchange(0);
    g_came_back.exchange(1);
  }
}

std::string window_title(const std::string& set) {
  const m3::GameProfile* g = m3::find_game(set);
  return std::string("Ostrel  \xC2\xB7  ") + std::string(g ? g->title : m3::kFirstGame.title);
}

void make_folder(const std::string& path) {
  if (!path.empty()) plat::make_folders(path);
}

struct VideoRecord {
  int* width;
  int* height;
  ui::Settings* settings;
  bool* full_size;
  m3::VkRenderer* renderer;
};

void apply_video_settings(VideoRecord& v, int width, int height) {
  *v.width = width;
  *v.height = height;
  const ui::Settings& s = *v.settings;
  int dw = width, dh = height;
  if (s.render_height > 0 && s.render_height < height && !*v.full_size) {
    dh = s.render_height;
    dw = int(int64_t(s.render_height) * width / height);
    *v.width = dw;
    *v.height = dh;
  }
  m3::VkRenderer::Settings r;
  r.width = std::max(dw, 64);
  r.height = std::max(dh, 48);
  r.widescreen = s.widescreen;
  r.max_aspect = s.max_aspect == 1 ? 16.0f / 9.0f : s.max_aspect == 2 ? 7.0f / 3.0f : 0.0f;
  r.lighting = s.lighting;
  r.texture_filter = s.texture_filter;
  r.msaa = s.msaa;
  r.bloom = s.bloom;
  r.spread = 1;
  r.bloom_strength = 1.0f;
  r.picture_scale = 1.0f;
  m3::scene_car_shadow.exchange(s.car_shadow);
  m3::scene_baked_light.exchange(s.baked_light);
  m3::scene_flame_light.exchange(s.flame_light);
  std::string error;
  if (!v.renderer->apply_settings(r, &error)) std::fprintf(stderr, "%s\n", error.c_str());
}

void apply_volumes(const ui::Settings& s, m3::Model3& board) {
  board.sound_gain = float(s.sfx_volume) / 100.0f;
  board.dsb2.gain = float(s.music_volume) / 100.0f;
  board.dsbz80.gain = float(s.music_volume) / 100.0f;
}

void write_le32(FILE* f, uint32_t v) {
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  std::fwrite(b, 1, 4, f);
}

void write_le16(FILE* f, uint16_t v) {
  uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  std::fwrite(b, 1, 2, f);
}

// The WAV capture, written through "<path>.tmp".
void write_wav(const std::string& path, const std::vector<int16_t>& samples) {
  std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return;
  uint32_t n = uint32_t(samples.size() * 2);
  std::fwrite("RIFF", 1, 4, f);
  write_le32(f, n + 36);
  std::fwrite("WAVEfmt ", 1, 8, f);
  write_le32(f, 16);
  write_le16(f, 1);
  write_le16(f, 2);
  write_le32(f, 44100);
  write_le32(f, 176400);
  write_le16(f, 4);
  write_le16(f, 16);
  std::fwrite("data", 1, 4, f);
  write_le32(f, n);
  bool ok = true;
  for (int16_t s : samples) {  // little-endian whatever the host
    uint8_t b[2] = {uint8_t(uint16_t(s)), uint8_t(uint16_t(s) >> 8)};
    ok = ok && std::fwrite(b, 1, 2, f) == 2;
  }
  ok = (std::fclose(f) == 0) && ok;
  if (!ok || !plat::move_file(tmp, path)) {
    std::fprintf(stderr, "wav: %s could not be written\n", path.c_str());
    std::remove(tmp.c_str());
  }
}

bool copy_file(const std::string& from, const std::string& to) {
  FILE* in = std::fopen(from.c_str(), "rb");
  if (!in) return false;
  std::string tmp = to + ".tmp";
  FILE* out = std::fopen(tmp.c_str(), "wb");
  if (!out) {
    std::fclose(in);
    return false;
  }
  std::vector<char> buf(65536);
  bool ok = true;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), in)) > 0) ok = ok && std::fwrite(buf.data(), 1, n, out) == n;
  ok = !std::ferror(in) && ok;
  std::fclose(in);
  ok = (std::fclose(out) == 0) && ok;
  if (!ok || !plat::move_file(tmp, to)) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

// The scene inputs of a frame without the combined mode: the frame number, nothing else.
void set_scene_inputs(m3::Scene& s, const m3::Model3& board) {
  s.pack = nullptr;
  s.pack_ref.reset();
  s.mirrored = 0;
  s.dome_blue = 0;
  s.hidden.clear();
  s.select_blue = 0;
  s.objects.clear();
  s.left_out_node = 0;
  s.toys.clear();
  s.toy_lifts.clear();
  s.player_toy_kind = -1;
  s.past_race = 0;
  s.graft = 0;
  s.board_laps_done = -1;
  s.board_laps_total = 0;
  s.frame = board.frame;
  s.player_path.clear();
}

// The three retained scenes of motion smoothing, with their record times.
struct Retained {
  std::shared_ptr<m3::Scene> scene;
  double time = 0;
};

}  // namespace

int app_main(int argc, char** argv) {
  plat::attach_console();
  Options opt;
  switch (parse_command_line(argc, argv, opt)) {
    case ParseResult::ExitOk:
      return 0;
    case ParseResult::ExitUsage:
      return 2;
    case ParseResult::Run:
      break;
  }
  // From here on SIGTERM and SIGINT end the run through the shutdown below, with its saves.
  plat::install_stop_signals();
  plat::pin_thread(plat::parse_cpu_list(plat::env("M3_MAIN_CPU")));
  if (opt.header_tint) m3::scene_tint_all.exchange(0);

  if (opt.list_controllers) {
    std::string errors;
    uint32_t up = sdl::init(sdl::kJoystick | sdl::kGamepad, errors);
    if (up != (sdl::kJoystick | sdl::kGamepad)) {
      std::fprintf(stderr, "SDL: %s\n", errors.c_str());
      sdl::quit();
      return 1;
    }
    std::vector<sdl::Device> devices = sdl::list_devices();
    if (devices.empty()) std::printf("no controllers\n");
    for (const sdl::Device& d : devices) {
      if (d.gamepad)
        std::printf("%s: gamepad (pad_ names: a, leftx-, righttrigger...)\n", d.name.c_str());
      else
        std::printf("%s: joystick, %d axes (jaxis0..), %d buttons (jbutton0..), %d hats; M3_LOG_PAD=1 ./ostrel "
                    "prints each one as it moves\n",
                    d.name.c_str(), d.axes, d.buttons, d.hats);
    }
    sdl::quit();
    return 0;
  }

  // An empty save folder (--save with nothing after it) is the current folder, never "/".
  const std::string save_folder = opt.save_folder.empty() ? "." : opt.save_folder;
  make_folder(save_folder);
  const std::string settings_path = save_folder + "/settings.ini";
  ui::Settings settings;
  ui::read_settings(settings, settings_path);

  std::string data_path = opt.data_path;
  size_t slash = data_path.rfind('/');
  std::string data_root = slash == std::string::npos ? "." : data_path.substr(0, slash);
  std::vector<std::pair<std::string, std::string>> made_games;
  for (const m3::GameProfile& g : m3::kGames)
    if (g.offered && m3::roms::set_ready(data_root, std::string(g.set)))
      made_games.emplace_back(std::string(g.set), std::string(g.title));
  if (!opt.data_given) {
    if (m3::roms::set_ready(data_root, settings.game)) data_path = data_root + "/" + settings.game;
    if (made_games.empty()) {
      // Without the ROM import screen the menu start ends here too.
      std::fputs(no_game_lines(data_root, synthetic_set_tool()).c_str(), stderr);
      return 1;
    }
  } else {
    std::string data_error;
    if (!check_set_folder(data_path, data_error)) {
      std::fprintf(stderr, "%s\n", data_error.c_str());
      return 1;
    }
  }

  const ui::Settings file_settings = settings;
  bool display_override = opt.display_override, aspect_override = opt.aspect_override;
  if (opt.size_given) settings.fullscreen = false;
  if (opt.fullscreen_given) settings.fullscreen = true;
  if (opt.four_three) settings.widescreen = false;
  SaveSettings save_args{&settings, &display_override, &file_settings, &aspect_override, &settings_path};
  save_settings(save_args);
  // A folder named for the pictures is made now, so that one that cannot be is said at start.
  ShotFolder shots(opt.shot_folder.empty() ? save_folder + "/shots" : opt.shot_folder);
  if (!opt.shot_folder.empty()) shots.prepare();

  std::string sdl_errors;
  uint32_t up = sdl::init(sdl::kAudio | sdl::kVideo | sdl::kJoystick | sdl::kHaptic | sdl::kGamepad, sdl_errors);
  if (!(up & sdl::kVideo)) {
    std::fprintf(stderr, "SDL: %s\n", sdl_errors.c_str());
    sdl::quit();
    return 1;
  }

  std::string last_part = slash == std::string::npos ? data_path : data_path.substr(slash + 1);
  uint32_t wflags = sdl::kWindowVulkan | sdl::kWindowHighPixelDensity | sdl::kWindowResizable;
  if (settings.fullscreen) wflags |= sdl::kWindowFullscreen;
  sdl::Window* window = sdl::create_window(window_title(last_part), opt.width, opt.height, wflags);
  if (!window) {
    std::fprintf(stderr, "SDL window: %s\n", sdl::get_error().c_str());
    sdl::quit();
    return 1;
  }

  m3::VkRenderer renderer;
  std::string error;
  auto fail = [&](const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    renderer.destroy();
    sdl::destroy_window(window);
    sdl::quit();
    return 1;
  };
  {
    std::vector<const char*> extensions = sdl::vulkan_instance_extensions(window);
    if (!renderer.init(extensions, error)) return fail(error);
  }
  sdl::add_lifecycle_watch(on_app_lifecycle_event);
  VkInstance instance = renderer.instance();
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  if (!sdl::vulkan_create_surface(window, instance, &surface)) return fail("surface: " + sdl::get_error());
  int pixel_w = 0, pixel_h = 0;
  sdl::window_size_in_pixels(window, pixel_w, pixel_h);
  if (!renderer.attach_surface(surface, pixel_w, pixel_h, error)) return fail(error);
  renderer.surface_maker = [window, instance]() {
    VkSurfaceKHR s = VK_NULL_HANDLE;
    return sdl::vulkan_create_surface(window, instance, &s) ? s : VkSurfaceKHR(VK_NULL_HANDLE);
  };
  std::printf("GPU: %s%s\n", renderer.gpu_name().c_str(), renderer.emulate_passes() ? " (Vulkan 1.1: render passes)" : "");
  int video_w = 0, video_h = 0;
  bool full_size = true;
  VideoRecord video{&video_w, &video_h, &settings, &full_size, &renderer};
  apply_video_settings(video, pixel_w, pixel_h);

  // The board lives to the end of the process and is never destroyed: an exit() from inside a
  // library (Xlib on a lost display) must not free its memories under the running game thread.
  static m3::Model3& board = *new m3::Model3;
  board.stop = &plat::stop_flag();
  if (!board.load_roms(data_path, error)) return fail(error);
  const std::string board_save = save_folder + "/" + board.set_name;
  make_folder(board_save);
  {
    // Saves of an older layout lay directly in the save folder: they move to dayto2pe's.
    std::string target = save_folder + "/dayto2pe";
    if (FILE* f = std::fopen((target + "/eeprom.bin").c_str(), "rb")) {
      std::fclose(f);
    } else {
      make_folder(target);
      for (const char* name : {"eeprom.bin", "backup.bin"}) {
        std::string from = save_folder + "/" + name;
        if (FILE* g = std::fopen(from.c_str(), "rb")) {
          std::fclose(g);
          copy_file(from, target + "/" + name);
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
  sdl::set_window_title(window, window_title(board.set_name));

  // Audio.
  sdl::AudioStream* audio_stream = nullptr;
  {
    std::string audio_error;
    if (up & sdl::kAudio) audio_stream = sdl::open_audio_stream(44100, 2, audio_error);
    else audio_error = sdl_errors;
    if (audio_stream) {
      sdl::resume_audio_stream(audio_stream);
      sdl::set_audio_stream_gain(audio_stream, float(settings.volume) / 100.0f);
    } else {
      std::fprintf(stderr, "no sound: %s\n", audio_error.c_str());
    }
  }
  const char* wav_path = plat::env("M3_AUDIO_WAV");
  std::vector<int16_t> wav_capture;

  // Shared records.
  static PictureRecord records[3];
  PictureHandOver picture;
  std::vector<uint16_t> sheet_copies[2] = {std::vector<uint16_t>(2097152, 0), std::vector<uint16_t>(2097152, 0)};
  std::mutex texture_mutex;
  std::atomic<uint64_t> sheet_changes{0};
  uint8_t cabinet[13] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x80, 0x80, 0x80, 0x80, 0x80};
  std::mutex input_mutex;
  m3::DriveOutput drive_copy{};
  GameShared shared;
  if (plat::stop_flag().load()) shared.running.store(false);  // asked during start-up: straight to shutdown
  // Without the menus the game starts at once, as with --no-menu.
  shared.window_mode.store(1);
  shared.unthrottled = opt.unthrottled;
  shared.frame_limit = opt.frame_limit;
  std::atomic<bool> course_select_shown{false}, race_running{false};
  std::atomic<uint64_t> shot_frame_taken{0};  // the picture loop's last shot frame
  Clock clock{sdl::performance_counter(), sdl::performance_frequency()};
  auto now_fn = [&clock] { return elapsed_seconds(clock); };
  apply_volumes(settings, board);

  const bool scene_inline = plat::env_set("M3_SCENE_INLINE");
  SceneHandOver scenes;
  std::thread scene_thread;
  if (!scene_inline)
    scene_thread = std::thread([&] {
      scene_thread_body(scenes, [](m3::Scene& s, const m3::Real3D& r) { m3::build_scene(s, r); }, now_fn);
    });

  // Game thread.
  double board_seconds = 0, scene_seconds = 0, handover_seconds = 0;
  std::thread game_thread([&] {
    plat::set_thread_name("game");
    plat::pin_thread(plat::parse_cpu_list(plat::env("M3_GAME_CPU")));
    std::vector<std::shared_ptr<m3::Scene>> scene_pool;
    std::vector<std::shared_ptr<m3::Real3D>> snapshot_pool;
    auto current = std::make_shared<m3::Scene>();
    const m3::GameProfile* game = m3::find_game(board.set_name);
    const m3::GameProfile& profile = game ? *game : m3::kFirstGame;
    AutoDriver driver;
    GameHooks hooks;
    hooks.now = now_fn;
    hooks.delay_precise = sdl::delay_precise;
    hooks.delay = sdl::delay;
    hooks.held_away = [&](bool save) {
      if (save) board.save_nvram(board_save);
      std::printf("app away: board held, EEPROM saved (frame %llu)\n", (unsigned long long)board.frame);
      std::fflush(stdout);
    };
    hooks.mode_byte = [&] { return int(board.ram[profile.mode_byte]); };
    hooks.dropped = [&](double behind, double now) {
      if (plat::env_set("M3_LOG_LATE"))
        std::fprintf(stderr, "frame %llu: %.2f s behind, dropped (at %.1f s)\n", (unsigned long long)board.frame,
                     behind, now);
    };
    hooks.frame = [&](int mode) {
      static const uint8_t kNeutral[13] = {0xFF, 0xFF, 0xAF, 0xFF, 0xFF, 0x80, 0, 0, 0x80, 0x80, 0x80, 0x80, 0x80};
      if (mode == 1) {
        shared.board_live.store(true);
        std::lock_guard<std::mutex> lock(input_mutex);
        for (int b : {0, 2, 5, 6, 7}) board.inputs[b] = cabinet[b];
      } else {
        std::memcpy(board.inputs, kNeutral, 13);
      }
      if (!opt.press_script.empty()) apply_press_script(board.inputs, board.frame, opt.press_script);
      if (opt.drive_frame != 0 && board.frame >= opt.drive_frame)
        driver.step(DriveBoardView{board.set_name, board.ram, board.crom, board.frame, board.inputs});
      double t0 = now_fn();
      board.run_frame();
      {
        std::lock_guard<std::mutex> lock(input_mutex);
        drive_copy = board.drive.output;
      }
      const uint8_t m = board.ram[profile.mode_byte];
      course_select_shown.store(profile.course_select != 0 && m == profile.course_select);
      race_running.store(m3::in_race(profile, m));
      double t1 = now_fn();
      board_seconds += t1 - t0;
      if (board.real3d_frame_ready) {
        std::shared_ptr<m3::Scene> scene = take_pooled_scene(scene_pool);
        set_scene_inputs(*scene, board);
        if (scene_inline) {
          m3::build_scene(*scene, board.real3d);
          current = scene;
        } else {
          std::shared_ptr<m3::Real3D> snap = take_pooled_snapshot(snapshot_pool);
          scenes.snapshot_bytes += snap->copy_changed_pages(board.real3d);
          post_scene_job(scenes, std::move(scene), std::move(snap));
        }
        board.real3d_frame_ready = 0;
      }
      if (!scene_inline) take_newest_scene(scenes, current);
      double t2 = now_fn();
      scene_seconds += t2 - t1;
      shared.stats.frame.store(board.frame);
      shared.stats.board_us.fetch_add(uint64_t((t1 - t0) * 1e6));
      shared.stats.scene_us.fetch_add(uint64_t((t2 - t1) * 1e6));
      shared.stats.game_mode.store(m);

      if ((mode == 1) && audio_stream && !board.audio.empty()) {
        if (!g_in_background.load() && sdl::audio_stream_queued(audio_stream) <= 21167) {
          sdl::put_audio_stream_data(audio_stream, board.audio.data(), uint32_t(board.audio.size() * 2));
          if (wav_path) wav_capture.insert(wav_capture.end(), board.audio.begin(), board.audio.end());
        }
      }
      board.audio.clear();

      auto& dirty = board.real3d.dirty;
      if (std::any_of(dirty.begin(), dirty.end(), [](uint8_t d) { return d != 0; })) {
        std::lock_guard<std::mutex> lock(texture_mutex);
        for (int k = 0; k < 2; ++k)
          std::copy(board.real3d.sheets[k].begin(),
                    board.real3d.sheets[k].begin() + std::min(board.real3d.sheets[k].size(), sheet_copies[k].size()),
                    sheet_copies[k].begin());
        sheet_changes.fetch_add(1);
        std::fill(dirty.begin(), dirty.end(), 0);
      }
      if ((mode & ~2) == 1) {
        PictureRecord& r = records[picture.write];
        r.scene = current;
        r.tiles.snapshot(board);
        r.hidden_layers = 0;
        r.box[0] = -1;
        r.frame = board.frame;
        r.time = now_fn();
        picture.publish();
      }
      handover_seconds += now_fn() - t2;
      // A frame listed in --shot-at waits until the picture loop has taken its picture, so a
      // game faster than the pictures never runs past it unseen.
      if ((mode & ~2) == 1) {
        auto due = opt.shot_frames.upper_bound(shot_frame_taken.load());
        while (due != opt.shot_frames.end() && *due <= board.frame && shared.running.load() &&
               (shared.window_mode.load() & ~2) == 1) {
          sdl::delay(1);
          due = opt.shot_frames.upper_bound(shot_frame_taken.load());
        }
      }
    };
    shared.in_background.store(false);
    GameLoop loop(shared, std::move(hooks));
    // The app-away flags are the lifecycle watch's; mirror them each iteration.
    while (shared.running.load()) {
      shared.in_background.store(g_in_background.load());
      shared.went_away.store(g_went_away.load());
      if (!loop.step()) break;
    }
    scene_pool.clear();
    snapshot_pool.clear();
    current.reset();
  });

  ui::Controls controls;
  controls.apply_bindings(settings);
  ui::ForceFeedback force;
  force.configure(settings.force_strength, settings.pad_rumble, settings.force_reverse);
  sdl::hide_cursor();

  // Picture loop.
  std::vector<Retained> retained(3);  // older, middle, newest
  uint64_t last_frame_seen = 0;
  m3::Scene scratch;
  uint64_t pictures_drawn = 0, smoothed = 0;
  double renderer_seconds = 0, tile_seconds = 0, seconds_shown = 0;
  int64_t last_sheet_counter = -1;
  uint64_t last_shot_frame = 0;
  bool shot_request = false;
  double start_press_time = -1;
  bool start_handled = false;
  double previous_now = now_fn();
  double picture_ms = plat::env_double("M3_PICTURE_MS", 0.0);
  double pacing_point = previous_now;
  bool previous_full_size = true;
  std::vector<uint32_t> pixels;
  std::vector<uint32_t> back_picture, front_picture;
  uint8_t line_record[m3::kTileLines] = {};
  int last_layer_width = 0;

  while (shared.running.load()) {
    if (plat::stop_flag().load()) {
      shared.running.store(false);
      break;
    }
    double now = now_fn();
    float dt = float(now - previous_now);
    previous_now = now;
    int mode = shared.window_mode.load();
    full_size = mode != 1;
    if (full_size != previous_full_size) {
      previous_full_size = full_size;
      sdl::window_size_in_pixels(window, pixel_w, pixel_h);
      apply_video_settings(video, pixel_w, pixel_h);
    }
    if (g_came_back.exchange(0)) {
      if (audio_stream) sdl::clear_audio_stream(audio_stream);
      g_went_away.exchange(0);
      std::printf("app back: the board goes on (frame %llu)\n", (unsigned long long)shared.stats.frame.load());
    }
    sdl::Event e;
    while (sdl::poll_event(window, e)) {
      switch (e.type) {
        case sdl::EventType::Quit:
          shared.running.store(false);
          break;
        case sdl::EventType::KeyDown:
          if (e.key == "Escape") {
            if (!e.repeat) shared.running.store(false);  // no menu to pause into: Escape ends the run
          } else if ((e.key == "F11" || (e.key == "Return" && e.alt)) && !e.repeat) {
            display_override = false;
            settings.fullscreen = !settings.fullscreen;
            sdl::set_window_fullscreen(window, settings.fullscreen);
            save_settings(save_args);
          } else if (e.key == "F9" && !e.repeat) {
            aspect_override = false;
            settings.widescreen = !settings.widescreen;
            apply_video_settings(video, pixel_w, pixel_h);
            save_settings(save_args);
          } else if (e.key == "F12" && !e.repeat) {
            shot_request = true;
          } else {
            controls.key_event(e.key, true);
          }
          break;
        case sdl::EventType::KeyUp:
          controls.key_event(e.key, false);
          break;
        case sdl::EventType::JoystickAdded:
          controls.device_added(e.index);
          break;
        case sdl::EventType::JoystickRemoved:
          force.device_removed(uint32_t(e.id));
          controls.device_removed(e.id);
          break;
        case sdl::EventType::PixelSizeChanged:
          pixel_w = e.width;
          pixel_h = e.height;
          renderer.request_size(e.width, e.height);
          apply_video_settings(video, e.width, e.height);
          break;
        case sdl::EventType::FullscreenChanged:
          settings.fullscreen = e.fullscreen;  // not saved
          break;
        case sdl::EventType::GamepadButtonDown:
          if (e.button_name == "start" && mode == 1) {
            // The pause menu is not built: a held START stays START for the game.
            start_press_time = now;
            start_handled = course_select_shown.load();
            if (start_handled) {
              controls.hold_start = 1;
              controls.start_timer = 0.15f;
            }
          }
          break;
        case sdl::EventType::GamepadButtonUp:
          if (e.button_name == "start") {
            if (mode == 1 && start_press_time >= 0) {
              if (!start_handled && now - start_press_time < 0.5) controls.start_timer = 0.15f;
              start_handled = false;
              start_press_time = -1;
            }
            controls.hold_start = 0;
          }
          break;
        default:
          break;
      }
    }
    {
      std::lock_guard<std::mutex> lock(input_mutex);
      controls.special_starts = race_running.load();
      controls.read_devices();
      controls.update_cabinet(cabinet, dt);
      force.update(controls.force_device(), controls.gamepads(), drive_copy, shared.window_mode.load() == 1);
    }
    if (!shared.running.load()) break;

    if (mode == 1 || mode == 3) {
      bool fresh = picture.take();
      bool smooth = settings.smooth && !opt.unthrottled && !plat::env_set("M3_NO_SMOOTH");
      PictureRecord& r = records[picture.display];
      int width = renderer.layer_width();
      if (!fresh) {
        bool draw = shot_request ||
                    (smooth && retained[1].scene && r.scene == retained[2].scene && width == last_layer_width);
        if (!draw) {
          sdl::delay_precise(1000000);
          continue;
        }
      } else {
        if (r.frame < last_frame_seen)
          for (auto& k : retained) k = Retained{};
        if (r.scene != retained[2].scene) {
          retained[0] = retained[1];
          retained[1] = retained[2];
          retained[2] = Retained{r.scene, r.time};
        }
        last_frame_seen = r.frame;
      }
      ++pictures_drawn;
      seconds_shown += dt;
      double t_tiles = now_fn();
      if (fresh || shot_request || width != last_layer_width) {
        back_picture.assign(size_t(width) * m3::kTileLines, 0);
        front_picture.assign(size_t(width) * m3::kTileLines, 0);
        std::memset(line_record, 0, sizeof line_record);
        m3::TileLayerView view = r.tiles.view();
        view.hidden = r.hidden_layers;
        view.box_layer = r.box[0];
        view.box_x0 = r.box[1];
        view.box_y0 = r.box[2];
        view.box_x1 = r.box[3];
        view.box_y1 = r.box[4];
        m3::draw_tile_layers(view, 0, back_picture.data(), width, nullptr);
        m3::draw_tile_layers(view, 1, front_picture.data(), width, line_record);
        renderer.set_layers(back_picture.data(), front_picture.data(), width, line_record, nullptr);
        last_layer_width = width;
      }

      const m3::Scene* draw_scene = r.scene.get();
      if (smooth && retained[1].scene && retained[2].scene && r.scene == retained[2].scene) {
        double target = now - 0.017384;
        const Retained *a, *b;
        int pair = 1;
        if (!retained[0].scene || retained[1].time <= target) {
          a = &retained[1];
          b = &retained[2];
        } else {
          a = &retained[0];
          b = &retained[1];
          pair = 0;
        }
        double span = b->time - a->time;
        double t = span > 0 ? (target - a->time) / span : 1;
        if (plat::env_set("M3_PRINT_SMOOTH_T"))
          std::fprintf(stderr, "frame %llu fresh %d pair %d span %.4f t %.3f\n", (unsigned long long)r.frame, fresh,
                       pair, span, t);
        if (t <= 0) draw_scene = a->scene.get();
        else if (t >= 0.999 || span >= 0.052152) draw_scene = b->scene.get();
        else if (m3::smooth_scene(*a->scene, *b->scene, float(t), scratch)) {
          draw_scene = &scratch;
          ++smoothed;
        } else {
          draw_scene = b->scene.get();
        }
      }
      double t_render = now_fn();
      tile_seconds += t_render - t_tiles;
      {
        std::lock_guard<std::mutex> lock(texture_mutex);
        uint64_t changes = sheet_changes.load();
        renderer.render(draw_scene ? draw_scene : &m3::empty_scene(), sheet_copies[0].data(), sheet_copies[1].data(),
                        int64_t(changes) != last_sheet_counter, nullptr);
        last_sheet_counter = int64_t(changes);
      }
      bool due = shot_request;
      if (!due) {
        auto it = opt.shot_frames.upper_bound(last_shot_frame);
        due = it != opt.shot_frames.end() && *it <= r.frame;
      }
      if (due) {
        last_shot_frame = r.frame;
        if (renderer.read_back(pixels)) {
          char name[32];
          std::snprintf(name, sizeof name, "f%06llu.png", (unsigned long long)r.frame);
          int w = renderer.settings().width, h = renderer.settings().height;
          if (pixels.size() == size_t(w) * size_t(h)) shots.write(name, pixels.data(), w, h);
        }
        shot_request = false;
        shot_frame_taken.store(last_shot_frame);
      }
      renderer.present();
      renderer_seconds += now_fn() - t_render;
    } else {
      {
        std::lock_guard<std::mutex> lock(texture_mutex);
        const PictureRecord& r = records[picture.display];
        uint64_t changes = sheet_changes.load();
        if (mode == 2 && r.scene) {
          // The paused picture stays: its last tile layers again, then its scene.
          if (!back_picture.empty())
            renderer.set_layers(back_picture.data(), front_picture.data(), int(back_picture.size() / m3::kTileLines), nullptr,
                                nullptr);
          renderer.render(r.scene.get(), sheet_copies[0].data(), sheet_copies[1].data(),
                          int64_t(changes) != last_sheet_counter, nullptr);
        } else {
          renderer.render_frame(nullptr, &m3::empty_scene(), nullptr);
        }
        if (mode == 2) last_sheet_counter = int64_t(changes);
      }
      renderer.present();
    }
    if (picture_ms > 0) {
      double since = (now_fn() - pacing_point) * 1000.0;
      if (since < picture_ms) sdl::delay_precise(uint64_t((picture_ms - since) * 1e6));
      pacing_point = now_fn();
    }
  }

  // Shutdown.
  shared.running.exchange(false);
  game_thread.join();
  if (scene_thread.joinable()) {
    stop_scene_thread(scenes);
    scene_thread.join();
  }
  std::printf(
      "time: game thread: board %.1f s, 3D scene %.1f s, hand-over %.1f s; picture thread: tile layers %.1f s, "
      "renderer %.1f s; %llu pictures, texture sheets changed %llu times\n",
      board_seconds, scene_seconds, handover_seconds, tile_seconds, renderer_seconds,
      (unsigned long long)pictures_drawn, (unsigned long long)sheet_changes.load());
  if (!scene_inline) {
    double building;
    {
      std::lock_guard<std::mutex> lock(scenes.mutex);
      building = scenes.building_seconds;
    }
    std::printf(
        "scene thread: building %.1f s; the game thread's copies %.1f MB (in its 3D scene time), %llu scenes "
        "replaced before they were built\n",
        building, double(scenes.snapshot_bytes) / 1048576.0, (unsigned long long)scenes.replaced);
  }
  std::printf("motion smoothing: %llu pictures drawn between the board's\n", (unsigned long long)smoothed);
  if (!opt.unthrottled)
    std::printf("time dropped for running slow: %.2f s; frames run late: %llu\n", shared.seconds_dropped,
                (unsigned long long)shared.frames_run_late);
  {
    double secs = now_fn();
    uint64_t frames = shared.stats.frames_run.load();
    double divisor = (secs < 1e-6 ? 1e-6 : secs) * m3::kFrameRate;
    std::printf("%llu game frames in %.1f s (%.1f%% of arcade speed); %.1f s shown\n", (unsigned long long)frames,
                secs, 100.0 * double(frames) / divisor, seconds_shown);
  }
  save_at_exit(board, board_save, nvram_saved_at_exit(shared.link_phase.load()), save_args);
  board.jit.reset();
  sdl::destroy_audio_stream(audio_stream);
  audio_stream = nullptr;
  if (wav_path && *wav_path) write_wav(wav_path, wav_capture);
  for (auto& k : retained) k = Retained{};
  for (auto& r : records) r.scene.reset();
  force.close();
  controls.close_all();
  renderer.destroy();
  sdl::destroy_window(window);
  sdl::quit();
  return plat::stop_signal() ? 128 + plat::stop_signal() : 0;
}
