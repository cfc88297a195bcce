// The file is opened for each line and never truncated: it grows across runs, and an append
// never touches the lines already there.
#include "app/rig/slow_log.h"

#include <cstdint>
#include <cstdio>

#include "plat/open_file.h"

void SlowLog::add(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int32_t n = count_;
  if (count_ < INT32_MAX) ++count_;
  if (n >= kLineLimit) return;
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  plat::RomFile::Failure why;
  if (std::FILE* f = plat::open_file(path(), "a", &why)) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fputc('\n', f);
    std::fclose(f);
  } else if (!refusal_said_) {
    refusal_said_ = true;
    std::fprintf(stderr, "slow log: %s\n", plat::open_error(path(), why).c_str());
  }
}

int32_t SlowLog::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}
