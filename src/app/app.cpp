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
#include "app/game_thread.h"
#include "app/handover.h"
#include "app/saves.h"
#include "app/settings.h"
#include "app/shot_folder.h"
#include "app/startup.h"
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

// The three retained scenes of motion smoothing, with their record times.
struct Retained {
  std::shared_ptr<m3::Scene> scene;
  double time = 0;
};

}  // namespace

int app_main(int argc, char** argv) {
  Program p;
  int status = 0;
  if (!start_up(argc, argv, p, status)) return status;
  const Options& opt = p.opt;
  ui::Settings& settings = p.settings.settings;
  bool& display_override = p.settings.display_override;
  bool& aspect_override = p.settings.aspect_override;
  SaveSettings& save_args = p.settings.save_args;
  ShotFolder& shots = p.shots;
  sdl::Window* window = p.display.window;
  m3::VkRenderer& renderer = p.display.renderer;
  int& pixel_w = p.display.pixel_w;
  int& pixel_h = p.display.pixel_h;
  bool& full_size = p.display.full_size;
  VideoRecord& video = p.display.video;
  m3::Model3& board = *p.board;
  const std::string& board_save = p.board_save;
  sdl::AudioStream*& audio_stream = p.audio.stream;
  const char* wav_path = p.audio.wav_path;
  std::vector<int16_t>& wav_capture = p.audio.wav_capture;
  PictureRecord* records = p.hand.records;
  PictureHandOver& picture = p.hand.picture;
  std::vector<uint16_t>(&sheet_copies)[2] = p.hand.sheet_copies;
  std::mutex& texture_mutex = p.hand.texture_mutex;
  std::atomic<uint64_t>& sheet_changes = p.hand.sheet_changes;
  uint8_t(&cabinet)[13] = p.hand.cabinet;
  std::mutex& input_mutex = p.hand.input_mutex;
  m3::DriveOutput& drive_copy = p.hand.drive_copy;
  GameShared& shared = p.shared;
  std::atomic<bool>& course_select_shown = p.hand.course_select_shown;
  std::atomic<bool>& race_running = p.hand.race_running;
  std::atomic<uint64_t>& shot_frame_taken = p.hand.shot_frame_taken;
  const Clock& clock = p.clock;
  auto now_fn = [&clock] { return elapsed_seconds(clock); };
  std::atomic<uint8_t>& g_went_away = away_flags().went_away;
  std::atomic<uint8_t>& g_came_back = away_flags().came_back;
  const bool scene_inline = p.scene_inline;
  SceneHandOver& scenes = p.scenes;
  std::thread scene_thread = start_scene_thread(scenes, scene_inline, clock);

  GameThread game(board, board_save, opt, p.audio, p.hand, shared, scenes, scene_inline, clock);
  std::thread game_thread = game.start();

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
      game.board_seconds(), game.scene_seconds(), game.handover_seconds(), tile_seconds, renderer_seconds,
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
  for (int k = 0; k < 3; ++k) records[k].scene.reset();
  force.close();
  controls.close_all();
  renderer.destroy();
  sdl::destroy_window(window);
  sdl::quit();
  return plat::stop_signal() ? 128 + plat::stop_signal() : 0;
}
