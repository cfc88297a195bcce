/*
 * Turns running totals into rates by keeping the values of the last reading and dividing the
 * growth by the time or the count since. SampleClock does this about once a second for the
 * history, and SlowPictures over windows of at least 5 s for the slow log. Neither resets the
 * totals it is given; each moves its own baseline, so the two can share the same PictureSums.
 */
#include "app/picture/picture_figures.h"

#include <algorithm>
#include <cstdio>

#include "ui/state_dump.h"

namespace {

// A negative size stays -1 as a mark for no figure, rather than becoming a tiny negative number of
// megabytes.
double megabytes(int64_t bytes) { return bytes < 0 ? -1.0 : double(bytes) / 1048576.0; }

// Growth of a count, 1 when it did not grow, where it divides.
double divisor(uint64_t now, uint64_t before) { return now > before ? double(now - before) : 1.0; }

}  // namespace

bool SampleClock::pass(double now, const GameStats& game, int32_t window_mode, const PictureSums& sums,
                       ui::StateDump& history) {
  if (now < next_) return false;
  // next_ is the previous sample's time plus 1, so this is the real time since then: sampled at
  // 7.0 and now 8.25 gives 1.25 s. A late pass therefore does not inflate the rates.
  const double interval = now - (next_ - 1.0);
  // Each counter is read once, and the same value serves both the sample and the new baseline, so
  // counts added meanwhile fall into the next sample.
  const uint64_t frames_run = game.frames_run.load(), board_us = game.board_us.load(), scene_us = game.scene_us.load(),
                 late = game.late_frames.load();
  const double cpu = hooks_.cpu_seconds ? hooks_.cpu_seconds() : plat::process_cpu_seconds();
  const plat::MemoryFigures memory = hooks_.memory ? hooks_.memory() : plat::process_memory();
  ui::StateDump::Sample s;
  s.t_s = now;
  s.board_fps = double(frames_run - frames_run_) / interval;
  s.pictures_fps = double(sums.pictures - pictures_) / interval;
  const double frames = divisor(frames_run, frames_run_), pictures = divisor(sums.pictures, pictures_);
  // Microseconds per frame to milliseconds: 600000 over 50 frames gives 12.
  s.board_ms = double(board_us - board_us_) / frames * 0.001;
  s.scene_ms = double(scene_us - scene_us_) / frames * 0.001;
  s.tiles_ms = (sums.tile_seconds - tile_seconds_) / pictures * 1000;
  s.renderer_ms = (sums.renderer_seconds - renderer_seconds_) / pictures * 1000;
  s.process_cpu_pct = (cpu - cpu_seconds_) / interval * 100;
  s.frame = game.frame.load();
  s.late_frames = late - late_frames_;
  s.ui_mode = window_mode;
  s.game_mode = game.game_mode.load();
  s.course = game.course.load();
  s.special = game.special.load();
  s.pack_making = game.pack_making.load();
  s.rss_mb = megabytes(memory.resident);
  s.heap_mb = megabytes(memory.heap);
  history.add_sample(s);

  frames_run_ = frames_run;
  board_us_ = board_us;
  scene_us_ = scene_us;
  late_frames_ = late;
  pictures_ = sums.pictures;
  tile_seconds_ = sums.tile_seconds;
  renderer_seconds_ = sums.renderer_seconds;
  cpu_seconds_ = cpu;
  // Counted from now, not from the missed time, so a long stall yields one sample and no burst to
  // catch up.
  next_ = now + 1.0;
  return true;
}

void SlowPictures::picture(double now, const PictureSums& sums, uint64_t frames_run, bool unthrottled, SlowLog& log) {
  // A negative start_ means no window is open. The first picture only sets the baseline and is not
  // counted in the window.
  if (start_ < 0) {
    start_ = now;
    pictures_ = sums.pictures;
    frames_run_ = frames_run;
    tile_seconds_ = sums.tile_seconds;
    renderer_seconds_ = sums.renderer_seconds;
    return;
  }
  const double seconds = now - start_;
  if (seconds < kWindowSeconds) return;
  const uint64_t pictures = sums.pictures - pictures_;
  const double rate = double(pictures) / seconds;
  // 130 pictures in 5 s is 26 a second, under the limit, so a line is written. Unthrottled running
  // writes none, but the window still ends.
  if (rate < kSlowRate && !unthrottled) {
    const double per = double(std::max<uint64_t>(1, pictures));
    char line[kLineLength + 1];
    std::snprintf(line, sizeof line,
                  "%s slow pictures: %.1f a second over %.1f s (the board %.1f frames a second); tile layers %.1f ms, "
                  "renderer %.1f ms a picture",
                  ui::time_stamp_text().c_str(), rate, seconds, double(frames_run - frames_run_) / seconds,
                  (sums.tile_seconds - tile_seconds_) * 1000 / per,
                  (sums.renderer_seconds - renderer_seconds_) * 1000 / per);
    log.add(line);
  }
  // The next picture opens a new window, so a lasting slowdown writes one line per window.
  start_ = -1;
}
