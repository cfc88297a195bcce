#pragma once
// The menu music: outside a game the game thread plays a tune of the games' own music boards
// (a DSB2 of Daytona USA 2, a DSB1 of Scud Race Plus), two boards of their own loaded at
// start-up, into the audio stream. In the combined mode Scud's course-select tune goes on into
// Daytona's course select, mixed into the board's own audio.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "plat/sdl/sdl.h"
#include "sound/dsb2.h"
#include "sound/dsbz80.h"

namespace ui {
struct Settings;
}

// Where the menu music goes: the audio stream, or a stand-in.
class MusicOutput {
 public:
  virtual ~MusicOutput() = default;
  virtual uint32_t queued() = 0;  // bytes waiting
  virtual bool put(const int16_t* samples, uint32_t bytes) = 0;
  virtual void clear() = 0;
};

// The audio stream as the menu music's output.
class StreamOutput : public MusicOutput {
 public:
  explicit StreamOutput(plat::sdl::AudioStream* s) : s_(s) {}
  uint32_t queued() override { return plat::sdl::audio_stream_queued(s_); }
  bool put(const int16_t* samples, uint32_t bytes) override {
    return plat::sdl::put_audio_stream_data(s_, samples, bytes);
  }
  void clear() override { plat::sdl::clear_audio_stream(s_); }

 private:
  plat::sdl::AudioStream* s_;
};

// The two menu-music boards, made once and never destroyed (menu_music_boards): an exit()
// from a library on the main thread must not free them under the running game thread.
struct MenuMusicBoards {
  m3::Dsb2 dsb2;    // Daytona USA 2's tunes
  m3::DsbZ80 dsb1;  // Scud Race Plus's tunes
  bool dsb2_loaded = false, dsb1_loaded = false;
};
// The process's menu-music boards, loaded from data_root + "/dayto2pe" and "/scudplus" by the
// first call (later calls return them as they are).
MenuMusicBoards& menu_music_boards(const std::string& data_root);

// What the picture thread changes and the game thread reads: the menu tunes and the volumes
// (applied by the game thread between frames, never by the picture thread).
struct MusicShared {
  std::atomic<int32_t> menu_music{18};      // 0 off, 1..18 a DSB2 tune
  std::atomic<int32_t> scud_menu_music{1};  // 0 off, 1..9 a DSB1 tune
  std::atomic<int32_t> sfx_volume{100};     // percent
  std::atomic<int32_t> music_volume{100};   // percent

  // The menu values and the volumes of the settings (the menus call it after each change).
  void take(const ui::Settings& s);
  void set_volumes(int32_t sfx, int32_t music) {
    sfx_volume.store(sfx);
    music_volume.store(music);
  }
  void set_tunes(int32_t daytona, int32_t scud) {
    menu_music.store(daytona);
    scud_menu_music.store(scud);
  }
};

// The game board's boards the menu music reads and whose gains it sets.
struct GameMusicBoards {
  m3::Dsb2& dsb2;
  m3::DsbZ80& dsb1;
  float& sound_gain;
};

// The shared volumes into the game board's sound gain and the four music boards' gains (the
// music volume). Between frames only: the sound thread reads them while a frame runs.
void apply_volumes(const MusicShared& shared, MenuMusicBoards& menu, GameMusicBoards game);

// The game thread's menu music.
class MenuMusic {
 public:
  static constexpr int kStepFrames = 1323;        // stereo frames a step
  static constexpr uint32_t kQueueBelow = 26459;  // feed while at most this many bytes wait
  static constexpr int kSelectsTune = 0x106;      // the DSB1's course-select tune
  static constexpr uint64_t kRestartGap = 88200;  // samples after a tune's last command

  // out null: no audio stream. wav (may be null) takes a copy of what is fed.
  MenuMusic(MenuMusicBoards& menu, GameMusicBoards game, const MusicShared& shared, MusicOutput* out,
            std::vector<int16_t>* wav);

  // apply_volumes with this music's boards, on the game thread between frames.
  void apply_volumes() { ::apply_volumes(shared_, menu_, game_); }
  // Once per game-thread iteration with the window mode: the tune wanted, the switch to it,
  // its restart at the end, and the output fed while a tune plays.
  void play(int mode);
  // After the frame's statistics: Scud's selects tune carried over Daytona's, mixed into the
  // board's audio in modes 1 and 3; says so when that begins or ends. True while it holds.
  bool after_frame(int mode, std::vector<int16_t>& audio, uint64_t frame, double seconds);

  int tune() const { return tune_; }  // 0 none, 1..18 a DSB2 tune, 0x100 | n a DSB1 tune

 private:
  bool carried_over(int mode) const;
  void stop();
  void switch_to(int wanted);
  void restart_at_end();
  void feed(int mode);

  MenuMusicBoards& menu_;
  GameMusicBoards game_;
  const MusicShared& shared_;
  MusicOutput* const out_;
  std::vector<int16_t>* const wav_;
  int tune_ = 0;
  bool carried_ = false;
  std::vector<int16_t> step_ = std::vector<int16_t>(2 * kStepFrames);
};
