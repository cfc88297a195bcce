/*
 * Gathers and writes the pieces of a state dump: its folder, a CSV of recent samples, a report of
 * CPU use by thread and notes of missing parts. Samples collect in a bounded queue under the
 * object's mutex and become text only when the history is written. Thread measurement is
 * independent of the object: each request runs on a detached thread, and all of them share one
 * process-wide record of how many are running and whether to finish. Shutdown sets that flag,
 * wakes them and waits for the count to reach zero.
 */
#include "ui/state_dump.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <thread>
#include <unordered_map>

#include "plat/atomic_file.h"
#include "plat/concat.h"
#include "plat/open_file.h"

namespace ui {

namespace {

std::string local_time_text(const char* format) {
  std::tm tm = plat::calendar_time(plat::wall_seconds(), true);
  char buf[32];
  // strftime returns 0 when the text does not fit the buffer, so a format that is too long gives
  // an empty string.
  size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

int64_t monotonic_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The clock is read last in both readings, so the span between two clocks closely matches the span
// between their CPU times.
ThreadReading read_threads() {
  ThreadReading r;
  r.machine = plat::system_info();
  r.threads = plat::thread_cpu_times();
  r.cpu_seconds = plat::process_cpu_seconds();
  r.clock_ns = monotonic_ns();
  return r;
}

// The running thread samplers, so shutdown can cut their measurement short and wait for their
// files. Never destroyed: a detached sampler may outlive the program's statics.
struct Samplers {
  std::mutex mutex;
  // Signalled for two conditions: samplers wait on it for finishing, and shutdown waits on it for
  // running to reach 0. Hence notify_all, and a predicate on both waits.
  std::condition_variable changed;
  int running = 0;
  bool finishing = false;
};

Samplers& samplers() {
  static Samplers* s = new Samplers;
  return *s;
}

// Waits the whole span, or until shutdown asks the samplers to finish.
void measure_for(double seconds) {
  // Written as a negation so that NaN also returns here; seconds <= 0 would let it through.
  if (!(seconds > 0)) return;
  Samplers& s = samplers();
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::unique_lock<std::mutex> lock(s.mutex);
  // The predicate is tested before sleeping, so a sampler that starts after shutdown began returns
  // at once, and a wake caused by another sampler ending does not cut this one short.
  s.changed.wait_until(lock, until, [&] { return s.finishing; });
}

}  // namespace

std::string time_stamp_text() { return local_time_text("%Y-%m-%d %H:%M:%S"); }

// Percentages are CPU seconds used between the readings over the wall time between them: 1.5 s
// used in 3.0 s is 50%. A process busy on several cores can exceed 100%.
std::string threads_text(const ThreadReading& at_key, const ThreadReading& later) {
  const double r = double(later.clock_ns - at_key.clock_ns) / 1e9;
  std::string s;
  m3::appendf(s, "threads' CPU over %.1f s from the key (100%% = one core); process %.0f%%\n\n", r,
              (later.cpu_seconds - at_key.cpu_seconds) / r * 100);
  if (later.threads.empty()) s += "(no thread times on this system)\n";
  std::unordered_map<int32_t, double> before;
  for (const plat::ThreadTime& t : at_key.threads) before[t.id] = t.cpu_seconds;
  std::vector<ThreadRow> rows;
  rows.reserve(later.threads.size());
  for (const plat::ThreadTime& t : later.threads) {
    auto it = before.find(t.id);
    // A thread absent from the first reading started in between, so its whole total counts. One
    // that ended before the second reading gets no row.
    double used = it == before.end() ? t.cpu_seconds : t.cpu_seconds - it->second;
    rows.push_back({used / r * 100, t.id, t.name, t.state, t.core, t.cpu_seconds, t.waits_in});
  }
  std::sort(rows.begin(), rows.end(), [](const ThreadRow& a, const ThreadRow& b) { return a.cpu_pct > b.cpu_pct; });
  m3::appendf(s, "%6s %8s  %-16s %5s %4s %10s  %s\n", "cpu%", "id", "name", "state", "core", "total s", "waits in");
  for (const ThreadRow& t : rows)
    m3::appendf(s, "%6.1f %8ld  %-16s %5c %4d %10.1f  %s\n", t.cpu_pct, long(t.id), t.name.c_str(), t.state,
                int(t.core), t.total_seconds, t.waits_in.c_str());
  m3::appendf(s, "\nthe machine at the key:\n%s\nthe machine %.1f s later:\n%s", at_key.machine.c_str(), r,
              later.machine.c_str());
  return s;
}

StateDump::StateDump() : stamp_([] { return local_time_text("%Y%m%d-%H%M%S"); }) {}

void StateDump::add_sample(const Sample& s) {
  std::lock_guard<std::mutex> lock(mutex_);
  samples_.push_back(s);
  while (samples_.size() > kMaxSamples) samples_.pop_front();
}

size_t StateDump::samples() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return samples_.size();
}

// The reason for a failure is dropped; the caller learns only that it failed.
bool StateDump::write_history(const std::string& folder) const {
  std::string error;
  return plat::write_file_atomic(
      folder + "/history.csv",
      [&](plat::FileSink& out) {
        out.write(
            "t_s,board_fps,pictures_fps,board_ms,scene_ms,tiles_ms,renderer_ms,process_cpu_pct,frame,late_frames,"
            "ui_mode,game_mode,course,special,pack_making,rss_mb,heap_mb\n");
        // Held until the last row is written, so the rows are one consistent history and
        // add_sample waits meanwhile.
        std::lock_guard<std::mutex> lock(mutex_);
        std::string row;
        for (const Sample& s : samples_) {
          row.clear();
          // The mode is masked to one byte, so the -1 of no game prints as ff.
          m3::appendf(row, "%.1f,%.1f,%.1f,%.2f,%.2f,%.2f,%.2f,%.0f,%llu,%llu,%d,%02x,%d,%d,%d,%.1f,%.1f\n", s.t_s,
                      s.board_fps, s.pictures_fps, s.board_ms, s.scene_ms, s.tiles_ms, s.renderer_ms, s.process_cpu_pct,
                      (unsigned long long)s.frame, (unsigned long long)s.late_frames, int(s.ui_mode),
                      unsigned(s.game_mode) & 0xFF, int(s.course), int(s.special), s.pack_making ? 1 : 0, s.rss_mb,
                      s.heap_mb);
          if (!out.write(row)) return;
        }
      },
      error);
}

std::string StateDump::make_dump_folder(const std::string& save_folder) const {
  const std::string dumps = save_folder + "/dumps";
  plat::make_folders(dumps);
  // Taken once, so that each try shares the same stamp even if the second changes during the loop.
  const std::string stamp = stamp_();
  for (int k = 1; k <= 9; ++k) {
    std::string path = dumps + "/" + stamp;
    if (k > 1) {
      path += '-';
      path += char('0' + k);
    }
    if (plat::make_new_folder(path)) return path;
  }
  return "";
}

void StateDump::sample_threads(const std::string& folder, double seconds) {
  {
    // Counted before the thread exists; otherwise a shutdown right after this call could see 0
    // running and not wait for it.
    std::lock_guard<std::mutex> lock(samplers().mutex);
    ++samplers().running;
  }
  // The folder and span are captured by value because the detached thread outlives this call.
  std::thread([folder, seconds] {
    plat::set_thread_name("state dump");
    ThreadReading at_key = read_threads();
    measure_for(seconds);
    ThreadReading later = read_threads();
    const std::string text = threads_text(at_key, later);
    std::string error;
    // Written before the count drops, so shutdown does not stop waiting while a file is still in
    // progress.
    plat::write_file_atomic(folder + "/threads.txt", text.data(), text.size(), error);
    Samplers& s = samplers();
    std::lock_guard<std::mutex> lock(s.mutex);
    --s.running;
    s.changed.notify_all();
  }).detach();
}

bool StateDump::finish_thread_samples(double seconds) {
  Samplers& s = samplers();
  std::unique_lock<std::mutex> lock(s.mutex);
  // Nothing clears this flag again, so this belongs at the end of the program's run.
  s.finishing = true;
  s.changed.notify_all();
  return s.changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return s.running == 0; });
}

void StateDump::note_missing(const std::string& folder, const std::string& what) {
  // Append mode keeps earlier notes. If the file cannot be opened, the note is silently dropped.
  if (std::FILE* f = plat::open_file(folder + "/info.txt", "a")) {
    std::fprintf(f, "missing: %s\n", what.c_str());
    std::fclose(f);
  }
}

}  // namespace ui
