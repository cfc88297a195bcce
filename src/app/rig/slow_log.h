#pragma once
// The run's slow log: slow.log in the save folder, one time-stamped line whenever pictures
// come too slowly, frames run late or a state dump is made. The picture and game threads
// share it; at most kLineLimit lines are offered in one run, each also printed on stdout.
#include <cstdint>
#include <mutex>
#include <string>

class SlowLog {
 public:
  static constexpr int32_t kLineLimit = 200;

  SlowLog() = default;
  explicit SlowLog(std::string save_folder) : folder_(std::move(save_folder)) {}
  // The save folder, when it is known only after construction; before the threads start.
  void set_folder(std::string save_folder) { folder_ = std::move(save_folder); }
  SlowLog(const SlowLog&) = delete;
  SlowLog& operator=(const SlowLog&) = delete;

  // Echoes line (no line end) and appends it to slow.log, unless kLineLimit lines were
  // offered before. A file that cannot be opened still gets the line printed and counted; the
  // first such refusal of a run is said once on stderr (a FIFO there is never opened).
  void add(const std::string& line);
  int32_t count() const;
  std::string path() const { return folder_ + "/slow.log"; }

 private:
  mutable std::mutex mutex_;
  int32_t count_ = 0;
  bool refusal_said_ = false;
  std::string folder_ = ".";
};
