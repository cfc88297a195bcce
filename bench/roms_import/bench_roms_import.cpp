// Scans and imports one forged set and prints the time and the peak resident memory.
// Usage: bench_roms_import [set] [work folder]   (defaults: dayto2pe, a folder under /tmp)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "plat/system.h"
#include "roms/import.h"
#include "roms/scan.h"
#include "support/forged_zips.h"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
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
  double t0 = now();
  if (!forge::write_set_zips(set, work + "/zips", {}, error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return 1;
  }
  double t1 = now();
  uint64_t zip_bytes = 0;
  for (auto& e : std::filesystem::directory_iterator(work + "/zips")) zip_bytes += e.file_size();
  bool peak_reset = reset_peak();
  int64_t before = plat::process_memory().resident;

  double t2 = now();
  m3::roms::ZipScan scan = m3::roms::scan_zips({work + "/zips"}, {});
  double t3 = now();
  bool ok = m3::roms::import_set(scan, set, work + "/data", {}, error);
  double t4 = now();
  plat::MemoryFigures mem = plat::process_memory();
  std::filesystem::remove_all(work);
  if (!ok) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return 1;
  }
  std::printf("set: %s\n", set.c_str());
  std::printf("forged zips: %.1f KB in %.2f s\n", double(zip_bytes) / 1024.0, t1 - t0);
  std::printf("scan: %.1f ms\n", (t3 - t2) * 1000.0);
  std::printf("import: %.2f s\n", t4 - t3);
  std::printf("peak resident: %.0f MB%s (resident before the import: %.0f MB)\n", mb(mem.peak_resident),
              peak_reset ? " during the scan and import" : " over the whole run", mb(before));
  return 0;
}
