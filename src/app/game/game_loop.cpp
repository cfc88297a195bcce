// Frame pacing of the game thread.
#include "app/game/game_loop.h"

#include <cstdio>

#include "plat/env.h"

// Paces the frame hook against a clock. due_ holds the previous frame's due time, so a frame may
// run once now reaches due_ + period. Each step() takes one path: a hold that sleeps 5 ms, a sleep
// until the frame is due, or one frame run.
GameLoop::GameLoop(GameShared& shared, GameHooks hooks) : s_(shared), h_(std::move(hooks)) {
  due_ = h_.now();
  previous_mode_ = s_.window_mode.load();
}

void GameLoop::run() {
  while (step()) {}
}

bool GameLoop::step() {
  if (!s_.running.load()) return false;
  const double period = s_.frame_period;
  int mode = s_.window_mode.load();
  if (h_.before) h_.before(mode);
  double now = h_.now();
  // Also ends a pause cleanly: the paused branch leaves due_ behind, and this keeps that time from
  // counting as lag.
  if (mode != previous_mode_) due_ = now - period;  // the next frame runs at once
  int link = s_.link_phase.load();
  auto end_early = [&](bool keep_held) {
    if (!keep_held) held_ = false;
    previous_mode_ = mode;
    return true;
  };

  if (s_.no_game.load()) {
    h_.delay(5);
    due_ = h_.now() - period;
    return end_early(false);
  }
  if ((s_.in_background.load() || s_.went_away.load()) && link != 2) {
    // held_ limits this to one call per hold; any pass that gets beyond this branch clears it.
    if (!held_ && h_.held_away) h_.held_away(link == 0);
    h_.delay(5);
    due_ = h_.now() - period;
    held_ = true;
    return end_early(true);
  }
  if (mode == kWindowPaused && link != 2) {
    h_.delay(5);
    return end_early(false);
  }
  if (s_.hold_board.load() && link != 2) {
    h_.delay(5);
    due_ = h_.now() - period;
    return end_early(false);
  }
  if (h_.course_select_hold && h_.course_select_hold()) {
    h_.delay(5);
    due_ = h_.now() - period;
    return end_early(false);
  }

  bool unpaced = false;
  if (fresh_start_) {
    int b = h_.mode_byte ? h_.mode_byte() : -1;
    // An unknown mode byte (-1) leaves the frames paced and the fresh start pending.
    if (b > 1) fresh_start_ = false;
    else if (b >= 0 && (s_.unthrottled || link == 0)) unpaced = true;
  }
  if (!unpaced && s_.unthrottled) unpaced = true;
  if (!unpaced && h_.forced_auto_start && h_.forced_auto_start()) unpaced = true;
  if (unpaced) {
    due_ = now - period;
  } else if (due_ + period > now) {
    // No frame runs after this sleep; the next step reads the mode and holds anew.
    h_.delay_precise(uint64_t((due_ + period - now) * 1e9));
    return end_early(false);
  }

  double behind = now - due_;
  timing_.counted = !unpaced && mode == kWindowGame;
  timing_.behind = behind;
  timing_.late = behind - period > 2 * period;
  // With period 0.02 and behind 0.30, 0.28 s is dropped and the next frame falls due at now +
  // 0.02.
  if (behind > 0.25) {
    s_.seconds_dropped += behind - period;
    if (h_.dropped) h_.dropped(behind, now);
    due_ = now - period;
  }
  if (timing_.counted && behind > 2 * period) ++s_.frames_run_late;

  h_.frame(mode);
  due_ += period;

  uint64_t n = s_.stats.frames_run.fetch_add(1) + 1;
  if (s_.frame_limit >= 0 && n >= uint64_t(s_.frame_limit)) s_.running.store(false);
  return end_early(false);
}
