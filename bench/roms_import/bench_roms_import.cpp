// Scans and imports one forged set and prints the time (the calling thread's CPU, the whole
// process's CPU and wall; the goal is on the CPU figures) and the peak resident memory.
// Usage: bench_roms_import [set] [work folder]   (defaults: dayto2pe, a folder under /tmp)
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_time.h"
#include "plat/system.h"
#include "roms/import.h"
#include "roms/scan.h"
#include "support/forged_zips.h"

namespace {

// Wall, calling-thread CPU and whole-process CPU seconds at one moment.
struct Clocks {
  double wall = bench::wall_now(), cpu = bench::thread_cpu_now(), process = bench::process_cpu_now();
};
void print_step(const char* what, const Clocks& a, const Clocks& b, double scale, const char* unit) {
  std::printf("%s: %.2f %s thread CPU, %.2f %s of the process's CPU, %.2f %s wall\n", what, (b.cpu - a.cpu) * scale,
              unit, (b.process - a.process) * scale, unit, (b.wall - a.wall) * scale, unit);
}

// Linux: writing 5 to clear_refs restarts the peak-resident figure.
bool reset_peak() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
  return bool(f.flush());
}

double mb(int64_t bytes) { return double(bytes) / 1048576.0; }

}  // namespace

int main(int argc, char** argv) {
  std::string set = argc > 1 ? argv[1] : "dayto2pe";
  std::string work = argc > 2 ? argv[2] : "/tmp/bench_roms_import." + std::to_string(getpid());
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work + "/zips");

  std::string error;
  Clocks t0;
  if (!forge::write_set_zips(set, work + "/zips", {}, error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return 1;
  }
  Clocks t1;
  uint64_t zip_bytes = 0;
  for (auto& e : std::filesystem::directory_iterator(work + "/zips")) zip_bytes += e.file_size();
  bool peak_reset = reset_peak();
  int64_t before = plat::process_memory().resident;

  Clocks t2;
  m3::roms::ZipScan scan = m3::roms::scan_zips({work + "/zips"}, {});
  Clocks t3;
  bool ok = m3::roms::import_set(scan, set, work + "/data", {}, error);
  Clocks t4;
  plat::MemoryFigures mem = plat::process_memory();
  std::filesystem::remove_all(work);
  if (!ok) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return 1;
  }
  std::printf("set: %s\n", set.c_str());
  std::printf("forged zips: %.1f KB\n", double(zip_bytes) / 1024.0);
  print_step("forging them", t0, t1, 1, "s");
  print_step("scan", t2, t3, 1000, "ms");
  print_step("import", t3, t4, 1, "s");
  std::printf("peak resident: %.0f MB%s (resident before the import: %.0f MB)\n", mb(mem.peak_resident),
              peak_reset ? " during the scan and import" : " over the whole run", mb(before));
  return 0;
}
