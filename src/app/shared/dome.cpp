/*
 * Keeps one dome pack for the process and loads it on a background thread. The loader starts only
 * if the pack file is current and the vrom file exists; otherwise the caller gets a thread that is
 * not joinable. The ready flag is raised only after a successful load.
 */
#include "app/shared/dome.h"

#include <cstdio>

#include "plat/open_file.h"
#include "plat/system.h"

m3::DomePack& static_dome() {
  // Never deleted, so no destructor runs at exit.
  static m3::DomePack& dome = []() -> m3::DomePack& {
    m3::DomePack* d = new m3::DomePack;
    d->flipbook_fill = 1;
    return *d;
  }();
  return dome;
}

std::atomic<uint8_t>& dome_ready() {
  static std::atomic<uint8_t> ready{0};
  return ready;
}

std::string dome_vrom_path(const std::string& data_root) { return data_root + "/daytona2/vrom.bin"; }

bool load_static_dome(const std::string& vrom_path, std::string& error) {
  bool rejected = false;
  if (static_dome().load(kDomePackPath, vrom_path, error, &rejected)) return true;
  // Other failures leave the pack file in place.
  if (rejected) std::remove(kDomePackPath);
  return false;
}

void load_static_dome(const std::string& vrom_path) {
  std::string error;
  if (load_static_dome(vrom_path, error)) dome_ready().exchange(1);
  else std::fprintf(stderr, "the dome: %s\n", error.c_str());
}

std::thread start_dome_loader(const std::string& data_root) {
  std::string refused;
  if (!m3::DomePack::file_is_current(kDomePackPath, &refused)) {
    if (!refused.empty()) std::fprintf(stderr, "the dome: %s\n", refused.c_str());
    return std::thread();
  }
  const std::string vrom = dome_vrom_path(data_root);
  if (!plat::regular_file(vrom)) return std::thread();
  // The path is captured by copy because the thread outlives this call.
  return std::thread([vrom] {
    plat::set_thread_name("dome loader");
    load_static_dome(vrom);
  });
}
