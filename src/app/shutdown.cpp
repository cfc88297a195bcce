// Shutdown in its order: joins, statistics, saves, the WAV capture, then the devices.
#include "app/shutdown.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "board/model3.h"
#include "plat/atomic_file.h"
#include "plat/stop_signal.h"
#include "plat/system.h"
#include "rec/jit.h"
#include "ui/state_dump.h"

namespace sdl = plat::sdl;

namespace {

void put_le(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The WAV capture, written through "<path>.tmp".
void write_wav(const std::string& path, const std::vector<int16_t>& samples) {
  const uint32_t n = uint32_t(samples.size() * 2);
  uint8_t head[44];
  std::memcpy(head, "RIFF", 4);
  put_le(head + 4, n + 36, 4);
  std::memcpy(head + 8, "WAVEfmt ", 8);
  put_le(head + 16, 16, 4);
  put_le(head + 20, 1, 2);
  put_le(head + 22, 2, 2);
  put_le(head + 24, 44100, 4);
  put_le(head + 28, 176400, 4);
  put_le(head + 32, 4, 2);
  put_le(head + 34, 16, 2);
  std::memcpy(head + 36, "data", 4);
  put_le(head + 40, n, 4);
  std::string error;
  bool ok = plat::write_file_atomic(
      path,
      [&](plat::FileSink& out) {
        out.write(head, sizeof head);
        uint8_t chunk[16384];  // little-endian whatever the host
        for (size_t at = 0; at < samples.size() && out.ok();) {
          size_t k = 0;
          for (; k < sizeof chunk / 2 && at < samples.size(); ++k, ++at)
            put_le(chunk + 2 * k, uint16_t(samples[at]), 2);
          out.write(chunk, 2 * k);
        }
      },
      error);
  if (!ok) std::fprintf(stderr, "wav: %s could not be written\n", path.c_str());
}

// The lines at exit: where the threads spent their time, smoothing, dropped time and speed.
void print_statistics(Program& p, const GameThread& game, const PictureLoop::Figures& f) {
  const GameShared& shared = p.shared;
  std::printf(
      "time: game thread: board %.1f s, 3D scene %.1f s, hand-over %.1f s; picture thread: tile layers %.1f s, "
      "renderer %.1f s; %llu pictures, texture sheets changed %llu times\n",
      game.board_seconds(), game.scene_seconds(), game.handover_seconds(), f.tile_seconds, f.renderer_seconds,
      (unsigned long long)f.pictures_drawn, (unsigned long long)p.hand.sheet_changes.load());
  if (!p.scene_inline) {
    SceneHandOver& scenes = p.scenes;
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
  if (!p.opt.unthrottled)
    std::printf("time dropped for running slow: %.2f s; frames run late: %llu\n", shared.seconds_dropped.load(),
                (unsigned long long)shared.frames_run_late.load());
  {
    double secs = elapsed_seconds(p.clock);
    uint64_t frames = shared.stats.frames_run.load();
    double divisor = (secs < 1e-6 ? 1e-6 : secs) * m3::kFrameRate;
    std::printf("%llu game frames in %.1f s (%.1f%% of arcade speed); %.1f s shown\n", (unsigned long long)frames, secs,
                100.0 * double(frames) / divisor, f.seconds_shown);
    const double cpu = game.cpu_seconds();
    std::printf("game thread: %.2f s of CPU time, %.1f frames a CPU second (%.1fx real time)\n", cpu,
                cpu > 0 ? double(frames) / cpu : 0.0, cpu > 0 ? double(frames) / cpu / m3::kFrameRate : 0.0);
  }
  if (p.board->jit) std::printf("%s\n", p.board->jit->summary().c_str());
}

}  // namespace

int shut_down(Program& p, const GameThread& game, std::thread& game_thread, std::thread& scene_thread,
              PictureLoop& loop) {
  p.shared.running.exchange(false);
  // A linked frame waiting on the other PCs ends now rather than when its time runs out.
  p.lobby.link.abandon.store(true);
  game_thread.join();
  if (scene_thread.joinable()) {
    stop_scene_thread(p.scenes);
    scene_thread.join();
  }
  // A state dump made just before the quit: its game part was finished by the game thread; its
  // thread measurement is cut short and written, its picture noted as missing.
  if (!ui::StateDump::finish_thread_samples(2.0)) std::printf("state dump: threads.txt not written in time\n");
  loop.finish_dump();
  // The loader touches only the dome, which outlives this function.
  if (p.dome_loader.joinable()) p.dome_loader.detach();
  // Its jobs stop within a frame and write nothing more; then the packs its jobs asked for.
  if (p.preparer) p.preparer->stop_and_wait();
  p.scenery_packs.reset();  // its makers stop within a frame; no board outlives this
  print_statistics(p, game, loop.figures());
  // A board holding half a set after a failed switch has no saved memory of its own.
  const bool nvram = nvram_saved_at_exit(p.shared.link_phase.load()) && !p.shared.no_game.load();
  save_at_exit(*p.board, p.board_save, nvram, p.settings.save_args);
  p.board->jit.reset();
  sdl::destroy_audio_stream(p.audio.stream);
  p.audio.stream = nullptr;
  if (p.audio.wav_path && *p.audio.wav_path) write_wav(p.audio.wav_path, p.audio.wav_capture);
  loop.release_scenes();
  for (int k = 0; k < 3; ++k) p.hand.records[k].scene.reset();
  loop.close_devices();
  p.display.renderer.destroy();
  sdl::destroy_window(p.display.window);
  sdl::quit();
  return plat::stop_signal() ? 128 + plat::stop_signal() : 0;
}
