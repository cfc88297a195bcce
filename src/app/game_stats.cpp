/*
 * Turns each frame's timings into running totals, shared counters for other readers, a log line
 * when the game runs slow, and a measured report when a state dump is asked for. Every frame
 * passes through after_frame, which brings the totals up to date before it looks at dump requests,
 * because a span starts by copying those totals and its report subtracts the copies. While a span
 * is open the board holds a pointer to this object's sample list, so the span's end or the
 * destructor must take it back. finish closes whatever is still open when the program ends.
 */
#include "app/game_stats.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "board/games.h"
#include "board/model3.h"
#include "plat/atomic_file.h"
#include "plat/concat.h"
#include "plat/system.h"
#include "rec/jit.h"
#include "ui/state_dump.h"
#include "real3d/scene.h"

namespace {

// A set name that find_game doesn't know gives null and counts as not Daytona.
bool is_daytona(const m3::Model3& board) {
  const m3::GameProfile* g = m3::find_game(board.set_name);
  return g && g->family == m3::GameFamily::Daytona;
}

// The combined mode runs only in the Power Edition.
bool is_power_edition(const m3::Model3& board) {
  const m3::GameProfile* g = m3::find_game(board.set_name);
  return g && g->id == m3::GameId::DaytonaPowerEdition;
}

// True when at least one pack is in the making state; the others don't matter.
bool pack_making(const GameState& s) {
  return std::any_of(std::begin(s.pack_states), std::end(s.pack_states),
                     [](int32_t p) { return p == GameStatistics::kPackMaking; });
}

// The board may have no such sound board at all, so the pointer is tested before started is read.
bool scud_sound_on(const m3::Model3& board) { return board.scud_sound_board && board.scud_sound_board->started; }

// Ram byte at a guest address of main RAM (the slow-game line names Daytona's mode byte).
uint8_t ram_byte(const m3::Model3& board, uint32_t address) {
  // An address past the end of RAM reads as 0 instead of running off the vector.
  return address < board.ram.size() ? board.ram[address] : 0;
}

}  // namespace

// stats, log and dump are kept by reference and must outlive this object. scenes may be null,
// which means that the game thread builds its scenes itself.
GameStatistics::GameStatistics(GameStats& stats, SlowLog& log, GameDumpRequest& dump, SceneHandOver* scenes,
                               double frame_period, Hooks hooks)
    : stats_(stats), log_(log), dump_(dump), scenes_(scenes), frame_period_(frame_period), hooks_(std::move(hooks)) {}

// With a span still open, the board would go on holding a pointer to places_, which dies here. The
// traced board must therefore still exist when this runs.
GameStatistics::~GameStatistics() {
  if (traced_) {
    traced_->trace = nullptr;
    traced_->profile = 0;
  }
}

// The hook replaces the process's own CPU clock when one is set.
double GameStatistics::cpu_seconds() const {
  return hooks_.cpu_seconds ? hooks_.cpu_seconds() : plat::process_cpu_seconds();
}

// The total is read under the hand-over's mutex; without a scene thread there is nothing to add
// up, hence 0.
double GameStatistics::building_seconds() const {
  if (!scenes_) return 0;
  std::lock_guard<std::mutex> lock(scenes_->mutex);
  return scenes_->building_seconds;
}

void GameStatistics::after_frame(m3::Model3& board, const FrameTiming& timing, const FrameTimes& times,
                                 const GameState& state) {
  // A load followed by a store is not one atomic step, so these totals allow a single writing
  // thread; other threads may only read them.
  board_seconds_.store(board_seconds_.load() + times.board_seconds);
  scene_seconds_.store(scene_seconds_.load() + times.scene_seconds);
  count_frame(board, timing, times, state);

  const bool pe = is_power_edition(board);
  stats_.frame.store(board.frame);
  // Stored as whole microseconds: 0.0125 s adds 12500, and the fraction is dropped on each frame.
  stats_.board_us.fetch_add(uint64_t(times.board_seconds * 1e6));
  stats_.scene_us.fetch_add(uint64_t(times.scene_seconds * 1e6));
  if (timing.counted && timing.late) stats_.late_frames.fetch_add(1);
  // -1 tells readers that there is no Daytona mode byte to show; the course and special car use it
  // the same way outside the Power Edition.
  stats_.game_mode.store(is_daytona(board) ? int32_t(ram_byte(board, m3::game_data::kDaytonaModeByte)) : -1);
  stats_.course.store(pe ? state.course : -1);
  stats_.special.store(pe ? state.special_car : -1);
  // Refreshed on every 60th board frame, so readers may see a state up to 59 frames old.
  if (board.frame % 60 == 0) stats_.pack_making.store(pack_making(state));

  const double now = times.after_scene;
  std::string folder;
  // Taken after this frame was added to the totals, so the span measures from the next frame on.
  if (dump_.take(folder)) start_span(board, folder, now);  // a second request restarts the span
  if (!span_folder_.empty()) {
    const bool went_back = board.frame < start_.frame;  // a game switch or reset
    const uint64_t frames = span_frames(board);
    // The time limit ends a span that runs too slowly to reach its frame count, and a frame number
    // that went back ends it because the difference no longer means anything.
    if (frames >= kSpanFrames || went_back || now - start_.time > kSpanSeconds) end_span(board, frames, now, state);
  }
}

// The counters are unsigned: going from frame 5000 back to 10 would wrap to a huge number, so it
// gives 0.
uint64_t GameStatistics::span_frames(const m3::Model3& board) const {
  return board.frame < start_.frame ? 0 : board.frame - start_.frame;
}

// A request still waiting is answered too: its span starts and ends in this call with 0 frames,
// and the report's fallback divisors cover that case.
void GameStatistics::finish(m3::Model3& board, double now, const GameState& state) {
  std::string folder;
  if (dump_.take(folder)) start_span(board, folder, now);
  if (!span_folder_.empty()) end_span(board, span_frames(board), now, state, true);
}

// The slow-game window: counted frames only; any other frame starts it again.
void GameStatistics::count_frame(const m3::Model3& board, const FrameTiming& timing, const FrameTimes& times,
                                 const GameState& state) {
  if (!timing.counted) {
    window_ = {};
    return;
  }
  Window& w = window_;
  if (w.n == 0) {
    w.start = times.after_scene;
    // The board's worker times are running totals, so their values here are kept and subtracted
    // when the line is written.
    w.wait_at_start = board.worker_wait_seconds;
    w.busy_at_start = board.worker_busy_seconds;
  }
  w.n += 1;
  w.board_sum += times.board_seconds;
  w.scene_sum += times.scene_seconds;
  w.largest = std::max(w.largest, times.board_seconds);
  if (timing.late) w.late += 1;
  const double seconds = times.after_scene - w.start;
  if (seconds >= kWindowSeconds) {
    // More than a quarter of the frames must be late: with 120 frames, 30 late ones give 120 > 120
    // and stay silent, while 31 give 124 and are logged. Early frames, up to kQuietFrames, are
    // never reported.
    if (4 * w.late > w.n && board.frame > kQuietFrames) slow_game_line(board, seconds, state);
    window_ = {};
  }
}

void GameStatistics::slow_game_line(const m3::Model3& board, double seconds, const GameState& state) {
  const Window& w = window_;
  const double n = double(w.n);
  char line[400];
  // snprintf cuts the text to fit the buffer, so a long line loses its end but never overruns.
  std::snprintf(line, sizeof line,
                "%s slow game: %llu of %llu frames late in %.1f s; board %.1f ms a frame (max %.1f; waiting for the "
                "sound thread %.1f, its work %.1f), scene %.1f ms; frame %llu, mode %02x, course %d, special %d (its "
                "sound board %s), Scud pack being made %s",
                ui::time_stamp_text().c_str(), (unsigned long long)w.late, (unsigned long long)w.n, seconds,
                w.board_sum / n * 1000, w.largest * 1000, (board.worker_wait_seconds - w.wait_at_start) / n * 1000,
                (board.worker_busy_seconds - w.busy_at_start) / n * 1000, w.scene_sum / n * 1000,
                (unsigned long long)board.frame, unsigned(ram_byte(board, m3::game_data::kDaytonaModeByte)),
                int(state.course), int(state.special_car), scud_sound_on(board) ? "on" : "off",
                pack_making(state) ? "yes" : "no");
  log_.add(line);
}

// Opening a span while another is open overwrites its folder, start values and samples, so the
// earlier request gets no report.
void GameStatistics::start_span(m3::Model3& board, const std::string& folder, double now) {
  span_folder_ = folder;
  std::string error;
  plat::write_file_atomic(folder + "/ram.bin", board.ram.data(), board.ram.size(), error);  // skipped when it fails
  SpanStart& s = start_;
  s.frame = board.frame;
  s.time = now;
  s.board = board_seconds();
  s.scene = scene_seconds();
  s.handover = handover_seconds();
  s.building = building_seconds();
  s.replaced = scenes_ ? scenes_->replaced : 0;
  s.snapshot_bytes = scenes_ ? scenes_->snapshot_bytes : 0;
  s.cpu = cpu_seconds();
  s.dma = board.dma_starts;
  s.scsi = board.scsi_starts;
  s.unknown = board.unmapped_reads + board.unmapped_writes;
  s.jit = {};
  if (board.jit)
    s.jit = {board.jit->ready, board.jit->asked, board.jit->dropped, board.jit->invalidations,
             board.jit->compile_seconds};
  places_.clear();
  // Room is reserved up front so that adding samples needn't reallocate in the middle of a
  // measured frame.
  places_.reserve(kPlacesRoom);
  board.trace = &places_;
  board.profile = 1;
  // These counters are set to zero instead of being copied, so the report uses them without
  // subtracting a start value.
  board.profile_cpu_seconds = board.profile_sound_seconds = board.profile_music_seconds =
      board.profile_scud_seconds = 0;
  board.profile_frames = 0;
  traced_ = &board;
}

void GameStatistics::end_span(m3::Model3& board, uint64_t frames, double now, const GameState& state,
                              bool cut_short) {
  // Sampling stops before the report is made, because report sorts places_ in place.
  board.profile = 0;
  board.trace = nullptr;
  traced_ = nullptr;
  std::string text = report(board, frames, now, state);
  if (cut_short) text += "\nthe span was cut short: the program ended\n";
  const std::string path = span_folder_ + "/game.txt";
  std::string error;
  // A failed write is only printed; the span is closed either way and not tried again.
  if (plat::write_file_atomic(path, text.data(), text.size(), error))
    std::printf("state dump: the game's part written (%s)\n", path.c_str());
  else
    std::printf("state dump: %s could not be written\n", path.c_str());
  std::fflush(stdout);
  // An empty folder name is what marks that no span is open.
  span_folder_.clear();
  // Swapping with an empty vector gives the reserved memory back, which clear() would not do.
  std::vector<uint32_t>().swap(places_);
}

std::string GameStatistics::report(const m3::Model3& board, uint64_t frames, double now, const GameState& state) {
  const SpanStart& s = start_;
  const double wall = now - s.time;
  // The divisors fall back to 1 when no time passed, no frame was run or nothing was profiled, so
  // the averages never divide by zero.
  const double per = wall > 0 ? wall : 1.0;  // a span finished in the frame it began
  const double f = frames ? double(frames) : 1.0;
  const double profiled = board.profile_frames ? double(board.profile_frames) : 1.0;
  const bool pe = is_power_edition(board);
  std::string t;
  m3::appendf(t,
              "the game thread over %llu frames from %llu, %.2f s of wall time (%s); %.1f frames a second (the "
              "arcade's %.2f)\nprocess CPU %.0f%% (100 = one core)\n\n",
              (unsigned long long)frames, (unsigned long long)s.frame, wall, ui::time_stamp_text().c_str(),
              double(frames) / per, m3::kFrameRate, (cpu_seconds() - s.cpu) / per * 100);
  // Two divisors are in use: the span's frame count for the totals kept here, and the board's own
  // profile_frames for the parts it timed itself.
  m3::appendf(t,
              "ms a frame: board %.2f (main CPU %.2f, sound board %.2f, music boards %.2f, SB special's sound board "
              "%.2f), 3D scene %.2f, hand-over %.2f; the arcade's frame %.2f\n",
              (board_seconds() - s.board) / f * 1000, board.profile_cpu_seconds / profiled * 1000,
              board.profile_sound_seconds / profiled * 1000, board.profile_music_seconds / profiled * 1000,
              board.profile_scud_seconds / profiled * 1000, (scene_seconds() - s.scene) / f * 1000,
              (handover_seconds() - s.handover) / f * 1000, frame_period_ * 1000);
  if (!scenes_) {
    t += "the 3D scene built on the game thread (M3_SCENE_INLINE)\n";
  } else {
    m3::appendf(t,
                "the scene thread: building %.2f ms a frame, %llu scenes replaced before they were built; the game "
                "thread's 3D scene time holds the copies: %.0f KB a frame\n",
                (building_seconds() - s.building) / f * 1000, (unsigned long long)(scenes_->replaced - s.replaced),
                double(scenes_->snapshot_bytes - s.snapshot_bytes) / f / 1024);
  }
  // -1 bytes in the report means that no audio hook was given.
  const int32_t queued = hooks_.audio_queued ? hooks_.audio_queued() : -1;
  // The mode is masked to a byte, so the -1 of a set that isn't Daytona prints as ff.
  m3::appendf(t,
              "state: set %s, window mode %d (0 menu 1 game 2 paused 3 courses), game mode %02x, course %d, mirrored "
              "%d, special %d (its sound board %s), Scud race music %s, link phase %d, audio queued %d bytes\n",
              board.set_name.c_str(), int(state.window_mode), unsigned(stats_.game_mode.load()) & 0xFF,
              int(stats_.course.load()), pe && state.mirrored ? 1 : 0, int(stats_.special.load()),
              scud_sound_on(board) ? "on" : "off", board.scud_music.program.empty() ? "no" : "loaded",
              int(state.link_phase), int(queued));
  t += "Scud packs (0..4):";
  for (int32_t p : state.pack_states) m3::appendf(t, " %d", int(p));
  m3::appendf(t, " (states, MAKING = %d)\n", int(kPackMaking));
  if (const m3::Scene* sc = state.scene)
    m3::appendf(t,
                "the last 3D scene: %zu opaque and %zu see-through vertices, %zu viewports, %zu instances, %zu "
                "objects, %zu toy cars, %zu point lights\n",
                sc->opaque.size(), sc->see_through.size(), sc->viewports.size(), sc->instances.size(),
                sc->objects.size(), sc->toys.size(), sc->point_light_count());
  m3::appendf(t, "board: DMA runs %llu, SCSI runs %llu, unknown accesses %llu (in the span)\n",
              (unsigned long long)(board.dma_starts - s.dma), (unsigned long long)(board.scsi_starts - s.scsi),
              (unsigned long long)(board.unmapped_reads + board.unmapped_writes - s.unknown));
  // Without a recompiler these stay zero, and the line still prints, with "off".
  JitCounts j;
  uint64_t from_cache = 0;
  if (board.jit) {
    j = {board.jit->ready, board.jit->asked, board.jit->dropped, board.jit->invalidations,
         board.jit->compile_seconds};
    // No start value is kept for this one, so it prints as a total without a change over the span.
    from_cache = board.jit->from_cache;
  }
  const JitCounts& j0 = s.jit;
  m3::appendf(t,
              "recompiler: %s; blocks ready %llu (+%llu), asked %llu (+%llu), dropped %llu (+%llu), invalidations "
              "%llu (+%llu), from the cache %llu, compiling %.2f s (+%.2f)\n",
              board.jit ? "on" : "off", (unsigned long long)j.ready, (unsigned long long)(j.ready - j0.ready),
              (unsigned long long)j.asked, (unsigned long long)(j.asked - j0.asked), (unsigned long long)j.dropped,
              (unsigned long long)(j.dropped - j0.dropped), (unsigned long long)j.invalidations,
              (unsigned long long)(j.invalidations - j0.invalidations), (unsigned long long)from_cache,
              j.compile_seconds, j.compile_seconds - j0.compile_seconds);

  // The busiest places: counts per program counter, highest first, equal counts by place.
  std::sort(places_.begin(), places_.end());
  // Sorting put equal addresses side by side, so each run becomes one pair of count and place:
  // 100, 100, 200 gives (2, 100) and (1, 200).
  std::vector<std::pair<uint64_t, uint32_t>> counted;
  for (size_t i = 0; i < places_.size();) {
    size_t k = i;
    while (k < places_.size() && places_[k] == places_[i]) ++k;
    counted.emplace_back(k - i, places_[i]);
    i = k;
  }
  // Pairs compare by count first and then by place, both descending, so among equal counts the
  // higher address comes first.
  std::sort(counted.begin(), counted.end(), [](const auto& a, const auto& b) { return a > b; });
  m3::appendf(t, "\nthe main CPU's places at the end of its run slices (%zu samples, %zu places), the busiest:\n",
              places_.size(), counted.size());
  // At most 40 places are listed. With no samples counted is empty, so the division by
  // places_.size() is never reached.
  for (size_t i = 0; i < counted.size() && i < 40; ++i)
    m3::appendf(t, "  %08x %6.2f%%\n", unsigned(counted[i].second),
                double(counted[i].first) * 100 / double(places_.size()));
  return t;
}
