#pragma once
// The state dump's own records: the history of one-second samples behind history.csv, the
// time-stamped dump folders, the "state dump" thread that measures the threads for
// threads.txt, and the small file helpers a dump uses. Free of SDL and of the board: the
// program fills the samples and calls these.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "plat/system.h"

namespace ui {

// Local time now as "%Y-%m-%d %H:%M:%S".
std::string time_stamp_text();
// One row of threads.txt.
struct ThreadRow {
  double cpu_pct = 0;
  int32_t id = 0;
  std::string name;
  char state = '?';
  int32_t core = -1;
  double total_seconds = 0;
  std::string waits_in;
};

// What the thread sampler reads at the key and again some seconds later.
struct ThreadReading {
  std::string machine;  // plat::system_info
  std::vector<plat::ThreadTime> threads;
  double cpu_seconds = 0;  // the process's
  int64_t clock_ns = 0;    // monotonic
};
// The whole text of threads.txt from the two readings.
std::string threads_text(const ThreadReading& at_key, const ThreadReading& later);

class StateDump {
 public:
  static constexpr size_t kMaxSamples = 600;  // ten minutes at one a second

  // One row of history.csv, columns in this order. Intervals are those since the previous
  // sample.
  struct Sample {
    double t_s = 0;              // seconds since start
    double board_fps = 0;        // frames run a second
    double pictures_fps = 0;     // pictures drawn a second
    double board_ms = 0;         // a frame run
    double scene_ms = 0;         // a frame run
    double tiles_ms = 0;         // a picture
    double renderer_ms = 0;      // a picture
    double process_cpu_pct = 0;  // 100 = one core
    uint64_t frame = 0;          // the board's frame number
    uint64_t late_frames = 0;    // growth over the interval
    int32_t ui_mode = 0;         // 0 menu, 1 game, 2 paused, 3 courses
    int32_t game_mode = -1;      // the game's mode byte, -1 no game
    int32_t course = -1;
    int32_t special = -1;
    bool pack_making = false;
    double rss_mb = 0;
    double heap_mb = -1;  // -1 when the platform does not know
  };

  StateDump();
  StateDump(const StateDump&) = delete;
  StateDump& operator=(const StateDump&) = delete;

  // Appends; the oldest samples go beyond kMaxSamples.
  void add_sample(const Sample& s);
  size_t samples() const;
  // history.csv in folder; false when it could not be written.
  bool write_history(const std::string& folder) const;
  // A new folder dumps/<stamp>, or <stamp>-2 to -9 when taken; "" when none could be made.
  std::string make_dump_folder(const std::string& save_folder) const;
  // Starts the detached "state dump" thread that writes threads.txt in folder after
  // measuring for seconds.
  static void sample_threads(const std::string& folder, double seconds);
  // At shutdown: every sampler still measuring stops now and writes threads.txt over the
  // time it measured; true once all have written, false when some did not within seconds.
  // Samplers started after it measure nothing.
  static bool finish_thread_samples(double seconds);
  // Appends "missing: <what>" to folder's info.txt, for a part the dump could not finish.
  static void note_missing(const std::string& folder, const std::string& what);

  // The stamp of dump folders ("%Y%m%d-%H%M%S" of the local time unless replaced) and the
  // seconds the thread sampler measures for.
  void set_stamp(std::function<std::string()> stamp) { stamp_ = std::move(stamp); }
  void set_thread_seconds(double s) { thread_seconds_ = s; }
  double thread_seconds() const { return thread_seconds_; }

 private:
  mutable std::mutex mutex_;
  std::deque<Sample> samples_;
  std::function<std::string()> stamp_;
  double thread_seconds_ = 3.0;
};

}  // namespace ui
