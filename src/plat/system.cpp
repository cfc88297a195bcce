/*
 * Answers for files, threads, time and memory with Linux calls and the text files under /proc. The
 * functions keep no state between calls, and those about the calling thread must run on the thread
 * they are meant for. Where a function reports failure, it does so through its result: false,
 * zero, an empty list or a field left at its default.
 */
#include "plat/system.h"

#include <dirent.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace plat {
namespace {
// Below the main thread by this much: about a tenth of its weight when both want a processor.
constexpr int kBackgroundNice = 10;
}  // namespace

bool make_folders(const std::string& path, std::string* error) {
  std::error_code ec;
  if (path.empty()) {
    if (error) *error = "no folder given";
    return false;
  }
  std::filesystem::create_directories(path, ec);
  // The folder's presence decides, not the call above, which also reports that it made nothing
  // when the folder was there already.
  if (std::filesystem::is_directory(path)) return true;
  if (error) *error = ec ? ec.message() : "not a folder";
  return false;
}

bool make_new_folder(const std::string& path) { return !path.empty() && ::mkdir(path.c_str(), 0777) == 0; }

std::string user_variable(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

int64_t wall_seconds() { return int64_t(std::time(nullptr)); }

// The _r calls fill the caller's own record, so threads do not share a static one. As usual for
// tm, months count from 0 and years from 1900.
std::tm calendar_time(int64_t t, bool local) {
  std::time_t tt = std::time_t(t);
  std::tm out{};
  if (local) localtime_r(&tt, &out);
  else gmtime_r(&tt, &out);
  return out;
}

// A rename works only within one file system; across two it fails and gives false, with the source
// left in place.
bool move_file(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

void attach_console() {}

void set_thread_name(const char* name) {
  if (!name) return;
  size_t n = std::strlen(name);
  // The kernel's limit is 16 bytes with the closing zero, and a longer name would be refused
  // whole. With 14 ASCII bytes and then a two-byte character, name[15] is a continuation byte, so
  // n steps back to 14 and the character is dropped entirely.
  if (n > 15) {
    n = 15;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;  // keep whole characters
  }
  char cut[16];
  std::memcpy(cut, name, n);
  cut[n] = 0;
  pthread_setname_np(pthread_self(), cut);
}

bool set_background_thread(const char* name) {
  set_thread_name((std::string(name ? name : "") + " (bg)").c_str());
  // On Linux the nice value belongs to the thread (its task id); getpid() names the main
  // thread, whose value stands for the game's. A thread already that low stays as it is.
  errno = 0;
  // -1 is a valid nice value, so only errno, cleared beforehand, tells a failure from a result.
  const int main_nice = getpriority(PRIO_PROCESS, id_t(getpid()));
  const int now = getpriority(PRIO_PROCESS, id_t(gettid()));
  if (errno != 0) return false;
  // A main thread at 0 gives 10; one at 12 gives 19, the weakest value Linux has.
  const int want = std::min(main_nice + kBackgroundNice, 19);
  // Returning here also avoids raising the priority again, which an ordinary process may not be
  // allowed to do.
  if (now >= want) return true;
  return setpriority(PRIO_PROCESS, id_t(gettid()), want) == 0;
}

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

bool pin_thread(const std::vector<int>& cpus) {
  if (cpus.empty()) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  // Numbers outside the set are dropped, as CPU_SET must not index past it. If none is left, the
  // system refuses the empty set and the result is false.
  for (int c : cpus)
    if (c >= 0 && c < CPU_SETSIZE) CPU_SET(c, &set);
  return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

// Reads a number or a range per turn, then needs a comma or the end. Order and duplicates are
// kept, a trailing comma is accepted, and one bad character discards everything read so far.
std::vector<int> parse_cpu_list(const char* text) {
  std::vector<int> out;
  if (!text) return out;
  const char* p = text;
  while (*p) {
    char* end = nullptr;
    // strtol would also skip tabs and line breaks, so the first character is checked here; spaces
    // and signs may still lead a number.
    if (!(*p >= '0' && *p <= '9') && *p != '+' && *p != '-' && *p != ' ') return {};
    errno = 0;
    long n = std::strtol(p, &end, 10);
    if (end == p) return {};
    p = end;
    if (*p == '-') {
      ++p;
      long m = std::strtol(p, &end, 10);
      if (end == p) return {};
      p = end;
      // A range is cut at the cap before the loop, so 1022-5000 gives 1022 and 1023, while a
      // single 5000 is dropped. A reversed range such as 6-4 adds nothing.
      if (m > 1023) m = 1023;
      for (long i = n; i <= m; ++i)
        if (i >= 0) out.push_back(int(i));
    } else if (n >= 0 && n <= 1023) {
      out.push_back(int(n));
    }
    if (*p == ',') {
      ++p;
    } else if (*p) {
      return {};
    }
  }
  return out;
}

std::vector<ThreadTime> thread_cpu_times() {
  std::vector<ThreadTime> out;
  DIR* d = opendir("/proc/self/task");
  if (!d) return out;
  const double tick = double(sysconf(_SC_CLK_TCK));
  while (dirent* e = readdir(d)) {
    // Skips the "." and ".." entries; the others are thread ids.
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string base = std::string("/proc/self/task/") + e->d_name;
    std::ifstream stat(base + "/stat");
    std::string line;
    // A thread may end between the listing and this read; it is then left out.
    if (!std::getline(stat, line)) continue;
    // The name sits in parentheses and may itself hold spaces or parentheses.
    size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    ThreadTime t;
    t.id = std::atoi(e->d_name);
    t.name = line.substr(open + 1, close - open - 1);
    // Skips the closing parenthesis and the space after it, so f[0] is field 3 and field n is f[n
    // - 3]: utime is f[11], processor f[36].
    std::istringstream rest(line.substr(close + 2));
    std::vector<std::string> f;
    for (std::string w; rest >> w;) f.push_back(w);
    // Fields after the name start at field 3 (state): utime is 14, stime 15, processor 39.
    if (f.size() > 36) {
      t.state = f[0].empty() ? '?' : f[0][0];
      t.cpu_seconds = (std::strtod(f[11].c_str(), nullptr) + std::strtod(f[12].c_str(), nullptr)) / tick;
      t.core = std::atoi(f[36].c_str());
    }
    std::ifstream wchan(base + "/wchan");
    std::getline(wchan, t.waits_in);
    // The kernel writes 0 for a thread that is not waiting in it.
    if (t.waits_in == "0") t.waits_in.clear();
    out.push_back(std::move(t));
  }
  closedir(d);
  return out;
}

MemoryFigures process_memory() {
  MemoryFigures m;
  long page = sysconf(_SC_PAGESIZE);
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    long long vsz = 0, rss = 0;
    if (std::fscanf(f, "%lld %lld", &vsz, &rss) == 2) {
      // statm counts in pages, so both figures are scaled by the page size.
      m.virtual_size = vsz * page;
      m.resident = rss * page;
    }
    std::fclose(f);
  }
  struct mallinfo2 mi = mallinfo2();
  // Bytes in use in the heap arenas plus the blocks malloc mapped separately, which the first
  // figure leaves out.
  m.heap = int64_t(mi.uordblks + mi.hblkhd);
  struct rusage ru;
  // Linux gives ru_maxrss in kilobytes.
  if (getrusage(RUSAGE_SELF, &ru) == 0) m.peak_resident = int64_t(ru.ru_maxrss) * 1024;
  return m;
}

double process_cpu_seconds() {
  struct timespec ts;
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return 0;
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

uint64_t total_memory() {
  struct sysinfo si;
  if (sysinfo(&si) != 0) return 0;
  // totalram counts units of mem_unit bytes; it is widened first so that the product cannot
  // overflow 32 bits.
  return uint64_t(si.totalram) * si.mem_unit;
}

std::string system_info() {
  std::string s;
  struct sysinfo si;
  if (sysinfo(&si) == 0) {
    uint64_t total = uint64_t(si.totalram) * si.mem_unit;
    // Stands only when /proc/meminfo cannot be opened or has no MemAvailable line.
    uint64_t avail = uint64_t(si.freeram + si.bufferram) * si.mem_unit;
    // MemAvailable counts reclaimable caches, as the memory load figure does elsewhere.
    if (FILE* f = std::fopen("/proc/meminfo", "r")) {
      char key[64];
      unsigned long long kb;
      // A line without a kB unit still yields both values, so the scan goes on past it.
      while (std::fscanf(f, "%63s %llu kB\n", key, &kb) == 2)
        if (std::strcmp(key, "MemAvailable:") == 0) avail = kb * 1024;
      std::fclose(f);
    }
    // With 8000 bytes in total and 2000 available this gives 75; a total of zero gives 0 instead
    // of a division by zero.
    unsigned load = total ? unsigned((total - avail) * 100 / total) : 0;
    s += "memory: " + std::to_string(avail >> 20) + " MB free of " + std::to_string(total >> 20) + " MB (" +
         std::to_string(load) + "% used)\n";
  }
  s += "logical processors: " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + "\n";
  return s;
}

}  // namespace plat
