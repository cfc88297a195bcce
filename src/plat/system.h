#pragma once
// Thin operating-system layer: files, threads, process and machine figures.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace plat {

// Renames from onto to, replacing a file already there. True on success.
bool move_file(const std::string& from, const std::string& to);
// Makes a folder and its parents; true when it exists afterwards. error gets the reason.
bool make_folders(const std::string& path, std::string* error = nullptr);
// Makes one folder whose parent exists; false when it exists already or cannot be made, so
// two callers never both get the same new folder.
bool make_new_folder(const std::string& path);
// An ordinary environment variable (HOME, USER, USERPROFILE), "" when unset. The M3_
// switches go through plat::env, which caches them.
std::string user_variable(const char* name);
// Seconds since 1970 (UTC) from the host's clock.
int64_t wall_seconds();
// Broken-down time of t, in UTC or in the host's time zone.
std::tm calendar_time(int64_t t, bool local);
// Windows attaches to a parent console here; a POSIX process already has its streams.
void attach_console();
// Names the calling thread; Linux keeps at most 15 bytes (cut at a UTF-8 boundary).
void set_thread_name(const char* name);
// Marks the calling thread as background work: named name + " (bg)" (so name should be at most
// 10 bytes) and run ten nice steps below the main thread (at most 19), so that on a machine
// with few processors the game thread keeps its frame rate. Threads it starts afterwards
// inherit the lower priority. False when the system refused it; the name is set either way.
bool set_background_thread(const char* name);
// CPU seconds the calling thread has run.
double thread_cpu_seconds();
// Pins the calling thread to the listed processors; false when the list is empty or refused.
bool pin_thread(const std::vector<int>& cpus);
// "2,4-6" -> 2,4,5,6. Null or malformed text gives an empty list; numbers cap at 1023.
std::vector<int> parse_cpu_list(const char* text);

struct ThreadTime {
  int32_t id = 0;
  std::string name;
  char state = '?';
  int32_t core = -1;
  double cpu_seconds = 0;
  std::string waits_in;
};
std::vector<ThreadTime> thread_cpu_times();

// Byte counts; -1 where the platform gives none.
struct MemoryFigures {
  int64_t resident = 0;
  int64_t heap = -1;
  int64_t virtual_size = -1;
  int64_t peak_resident = -1;
};
MemoryFigures process_memory();
double process_cpu_seconds();
uint64_t total_memory();
// "memory: A MB free of T MB (P% used)\nlogical processors: N\n"
std::string system_info();

}  // namespace plat
