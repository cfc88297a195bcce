#pragma once
// Wall time beside the CPU time of the thread doing the work. On a shared machine the wall
// figure moves with the load while the thread's CPU time holds, so every bench states its
// goal on the CPU time and prints both.
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace bench {

inline double clock_seconds(clockid_t id) {
  timespec t{};
  clock_gettime(id, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
inline double wall_now() { return clock_seconds(CLOCK_MONOTONIC); }
// CPU seconds of the calling thread.
inline double thread_cpu_now() { return clock_seconds(CLOCK_THREAD_CPUTIME_ID); }
// CPU seconds of another thread of this process (0 when it has gone).
inline double thread_cpu_of(pthread_t thread) {
  clockid_t id;
  if (pthread_getcpuclockid(thread, &id) != 0) return 0;
  return clock_seconds(id);
}
// CPU seconds of the whole process, all threads together.
inline double process_cpu_now() { return clock_seconds(CLOCK_PROCESS_CPUTIME_ID); }

// Wall and calling-thread CPU time since construction or the last restart.
struct Timer {
  double wall0 = wall_now(), cpu0 = thread_cpu_now();
  void restart() {
    wall0 = wall_now();
    cpu0 = thread_cpu_now();
  }
  double wall() const { return wall_now() - wall0; }
  double cpu() const { return thread_cpu_now() - cpu0; }
};

// One measurement: both clocks, for "best of" and ratio figures.
struct Span {
  double wall = 0, cpu = 0;
  static Span of(const Timer& t) { return {t.wall(), t.cpu()}; }
};

// Repeated measurements of one thing; medians and bests on either clock, in seconds.
struct Samples {
  std::vector<double> wall, cpu;
  void add(const Timer& t) { add(Span::of(t)); }
  void add(Span s) {
    wall.push_back(s.wall);
    cpu.push_back(s.cpu);
  }
  static double median_of(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  double median_wall() const { return median_of(wall); }
  double median_cpu() const { return median_of(cpu); }
  double best_wall() const { return wall.empty() ? 0 : *std::min_element(wall.begin(), wall.end()); }
  double best_cpu() const { return cpu.empty() ? 0 : *std::min_element(cpu.begin(), cpu.end()); }
};

// Runs a program (output to /dev/null) and measures it: wall time, and the user plus system
// time of the child and all its threads, which stands for its working thread on a program
// that has one. exited is false when it could not be started or was killed.
struct ChildRun {
  Span span;
  bool exited = false;
  int status = 0;
};
inline ChildRun run_child(std::vector<const char*> argv) {
  ChildRun r;
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  double w0 = wall_now();
  pid_t pid;
  int e = posix_spawnp(&pid, argv[0], &fa, nullptr, const_cast<char* const*>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (e != 0) return r;
  rusage ru{};
  int status = 0;
  if (wait4(pid, &status, 0, &ru) != pid) return r;
  r.span.wall = wall_now() - w0;
  r.span.cpu =
      double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
  r.exited = WIFEXITED(status);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace bench
