// The file is opened for each line and never truncated: it grows across runs, and an append
// never touches the lines already there.
#include "app/slow_log.h"

#include <cstdint>
#include <cstdio>

void SlowLog::add(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int32_t n = count_;
  if (count_ < INT32_MAX) ++count_;
  if (n >= kLineLimit) return;
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  if (std::FILE* f = std::fopen(path().c_str(), "a")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fputc('\n', f);
    std::fclose(f);
  }
}

int32_t SlowLog::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}
