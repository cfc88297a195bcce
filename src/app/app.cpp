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
#include "app/picture_loop.h"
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

}  // namespace

int app_main(int argc, char** argv) {
  Program p;
  int status = 0;
  if (!start_up(argc, argv, p, status)) return status;
  const Options& opt = p.opt;
  SaveSettings& save_args = p.settings.save_args;
  ShotFolder& shots = p.shots;
  sdl::Window* window = p.display.window;
  m3::VkRenderer& renderer = p.display.renderer;
  m3::Model3& board = *p.board;
  const std::string& board_save = p.board_save;
  sdl::AudioStream*& audio_stream = p.audio.stream;
  const char* wav_path = p.audio.wav_path;
  std::vector<int16_t>& wav_capture = p.audio.wav_capture;
  PictureRecord* records = p.hand.records;
  std::atomic<uint64_t>& sheet_changes = p.hand.sheet_changes;
  GameShared& shared = p.shared;
  const Clock& clock = p.clock;
  auto now_fn = [&clock] { return elapsed_seconds(clock); };
  const bool scene_inline = p.scene_inline;
  SceneHandOver& scenes = p.scenes;
  std::thread scene_thread = start_scene_thread(scenes, scene_inline, clock);

  GameThread game(board, board_save, opt, p.audio, p.hand, shared, scenes, scene_inline, clock);
  std::thread game_thread = game.start();

  PictureLoop loop(p.display, p.settings, shots, opt, audio_stream, p.hand, shared, clock);
  loop.run();
  const PictureLoop::Figures& f = loop.figures();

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
      game.board_seconds(), game.scene_seconds(), game.handover_seconds(), f.tile_seconds, f.renderer_seconds,
      (unsigned long long)f.pictures_drawn, (unsigned long long)sheet_changes.load());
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
  std::printf("motion smoothing: %llu pictures drawn between the board's\n", (unsigned long long)f.smoothed);
  if (!opt.unthrottled)
    std::printf("time dropped for running slow: %.2f s; frames run late: %llu\n", shared.seconds_dropped,
                (unsigned long long)shared.frames_run_late);
  {
    double secs = now_fn();
    uint64_t frames = shared.stats.frames_run.load();
    double divisor = (secs < 1e-6 ? 1e-6 : secs) * m3::kFrameRate;
    std::printf("%llu game frames in %.1f s (%.1f%% of arcade speed); %.1f s shown\n", (unsigned long long)frames,
                secs, 100.0 * double(frames) / divisor, f.seconds_shown);
  }
  save_at_exit(board, board_save, nvram_saved_at_exit(shared.link_phase.load()), save_args);
  board.jit.reset();
  sdl::destroy_audio_stream(audio_stream);
  audio_stream = nullptr;
  if (wav_path && *wav_path) write_wav(wav_path, wav_capture);
  loop.release_scenes();
  for (int k = 0; k < 3; ++k) records[k].scene.reset();
  loop.close_devices();
  renderer.destroy();
  sdl::destroy_window(window);
  sdl::quit();
  return plat::stop_signal() ? 128 + plat::stop_signal() : 0;
}
