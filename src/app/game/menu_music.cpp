// The menu music on the game thread: the tune choice, the switch, the restart, the feed and
// the selects tune carried over.
#include "app/game/menu_music.h"

#include <algorithm>
#include <cstdio>

#include "app/shared/game_shared.h"
#include "ui/settings.h"

namespace {

constexpr uint64_t kDsb2Start = 44100;  // reset_and_play's command time on the DSB2
constexpr uint64_t kDsb1Start = 66150;  // and on the DSB1

// The tune has played out: nothing waits for the board, nothing plays, and its last command
// is more than the restart gap old.
template <class Board>
bool ended(const Board& b, bool playing) {
  return b.timed.empty() && b.uart.empty() && !playing && b.time > b.last_command + MenuMusic::kRestartGap;
}

bool ended(const m3::Dsb2& b) { return ended(b, b.playing); }
bool ended(const m3::DsbZ80& b) { return ended(b, b.mode != 0); }

// A tune command to a running board, stamped with its current sample.
template <class Board>
void command(Board& b, uint8_t first, uint8_t second, uint8_t tune) {
  for (uint8_t x : {first, second, tune}) b.timed.push_back({b.time, x});
  b.last_command = b.time;
}

}  // namespace

MenuMusicBoards& menu_music_boards(const std::string& data_root) {
  static MenuMusicBoards& boards = [&]() -> MenuMusicBoards& {
    MenuMusicBoards& b = *new MenuMusicBoards;
    b.dsb2_loaded = b.dsb2.load(data_root + "/dayto2pe");
    b.dsb1_loaded = b.dsb1.load(data_root + "/scudplus");
    return b;
  }();
  return boards;
}

void MusicShared::take(const ui::Settings& s) {
  set_tunes(s.menu_music, s.scud_menu_music);
  set_volumes(s.sfx_volume, s.music_volume);
}

MenuMusic::MenuMusic(MenuMusicBoards& menu, GameMusicBoards game, const MusicShared& shared, MusicOutput* out,
                     std::vector<int16_t>* wav)
    : menu_(menu), game_(game), shared_(shared), out_(out), wav_(wav) {}

void apply_volumes(const MusicShared& shared, MenuMusicBoards& menu, GameMusicBoards game) {
  game.sound_gain = float(shared.sfx_volume.load()) / 100.0f;
  const float music = float(shared.music_volume.load()) / 100.0f;
  game.dsb2.gain = music;
  game.dsb1.gain = music;
  menu.dsb2.gain = music;
  menu.dsb1.gain = music;
}

bool MenuMusic::carried_over(int mode) const {
  const m3::Dsb2& d = game_.dsb2;
  return mode >= kWindowGame && mode <= kWindowCourseSelect && out_ && menu_.dsb1_loaded && tune_ == kSelectsTune &&
         d.playing && d.muted && d.mute_start[1] != 0 && d.play_start == d.mute_start[1];
}

void MenuMusic::stop() {
  if (tune_ == 0) return;
  if (out_) out_->clear();
  tune_ = 0;
}

void MenuMusic::play(int mode) {
  int wanted = 0;
  switch (mode) {
    case 3:
      if (!out_) {
        tune_ = 0;
        return;
      }
      if (!menu_.dsb1_loaded) return stop();
      wanted = kSelectsTune;
      break;
    case 0: {
      if (!out_) {
        tune_ = 0;
        return;
      }
      // A loaded Scud Race Plus (the game board has a DSB1) plays Scud's tunes, else Daytona's.
      const bool scud = !game_.dsb1.program.empty();
      const int n = scud ? shared_.scud_menu_music.load() : shared_.menu_music.load();
      if (n == 0 || !(scud ? menu_.dsb1_loaded : menu_.dsb2_loaded)) return stop();
      wanted = scud ? 0x100 | n : n;
      break;
    }
    case 1:
    case 2:
      if (carried_over(mode) || tune_ == 0) return;
      if (!out_) {
        tune_ = 0;
      } else if (tune_ == kSelectsTune && mode == kWindowGame) {
        tune_ = 0;  // the queued course-screen music plays out into the race's start
      } else {
        stop();
      }
      return;
    default: return stop();
  }
  if (wanted != tune_) switch_to(wanted);
  restart_at_end();
  if (carried_over(mode)) return;  // the game thread mixes it into the board's audio
  feed(mode);
}

void MenuMusic::switch_to(int wanted) {
  out_->clear();
  const bool board_changes = tune_ == 0 || ((tune_ ^ wanted) & 0x100) != 0;
  const uint8_t n = uint8_t(wanted);
  if (wanted & 0x100) {
    m3::DsbZ80& b = menu_.dsb1;
    if (board_changes || b.time < kDsb1Start) b.reset_and_play(n);
    else command(b, 0xAF, 0x6F, n);
  } else {
    m3::Dsb2& b = menu_.dsb2;
    if (board_changes || b.time < kDsb2Start) b.reset_and_play(n);
    else command(b, 0xAE, 0x10, n);
  }
  tune_ = wanted;
}

void MenuMusic::restart_at_end() {
  if (tune_ & 0x100) {
    if (ended(menu_.dsb1)) menu_.dsb1.reset_and_play(uint8_t(tune_));
  } else if (tune_ != 0) {
    if (ended(menu_.dsb2)) menu_.dsb2.reset_and_play(uint8_t(tune_));
  }
}

void MenuMusic::feed(int mode) {
  if (tune_ == 0 || !out_) return;
  const uint32_t bytes = uint32_t(step_.size() * sizeof(int16_t));
  while (out_->queued() <= kQueueBelow) {
    std::fill(step_.begin(), step_.end(), 0);
    if (tune_ & 0x100) {
      // The course screen's tune plays at the level Daytona's own would have.
      if (mode == kWindowCourseSelect) menu_.dsb1.gain = 2.0f * game_.dsb2.gain;
      menu_.dsb1.run(kStepFrames, step_, 0);
      menu_.dsb1.gain = game_.dsb2.gain;
    } else {
      menu_.dsb2.run(kStepFrames, step_, 0);
    }
    if (!out_->put(step_.data(), bytes)) return;  // a stream that takes nothing is not waited on
    if (wav_) wav_->insert(wav_->end(), step_.begin(), step_.end());
  }
}

bool MenuMusic::after_frame(int mode, std::vector<int16_t>& audio, uint64_t frame, double seconds) {
  const bool c = carried_over(mode);
  if (c != carried_) {
    carried_ = c;
    std::printf("music: Scud's selects tune %s (frame %llu, %.1f s)\n", c ? "carried over Daytona's selects" : "ends",
                (unsigned long long)frame, seconds);
  }
  if (c && (mode == kWindowGame || mode == kWindowCourseSelect)) {
    m3::DsbZ80& b = menu_.dsb1;
    b.gain = game_.dsb2.gain * game_.dsb2.muted_volume * 2.0f;
    if (ended(b)) b.reset_and_play(uint8_t(kSelectsTune));
    b.run(int(audio.size() / 2), audio, 0);
    b.gain = game_.dsb2.gain;
  }
  return c;
}
