#include "roms/job.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "plat/system.h"
#include "roms/import.h"

namespace m3::roms {

bool set_ready(const std::string& data_root, const std::string& set) {
  std::error_code ec;
  return std::filesystem::exists(data_root + "/" + set + "/romset.json", ec);
}

std::string making_line(const std::string& description, float p) {
  int percent = int(100.0f * p);
  char tail[16];
  std::snprintf(tail, sizeof tail, " %d%%", percent);
  return "Making " + description + "\u2026" + tail;
}

Job::~Job() {
  if (thread.joinable()) thread.join();
}

bool Job::start(const std::vector<std::string>& paths, const std::string& data_root,
                const std::vector<std::string>& folders) {
  if (running.load()) return false;
  if (thread.joinable()) thread.join();
  running.exchange(1);
  done.exchange(0);
  {
    std::lock_guard<std::mutex> lock(mutex);
    status = "Looking in the zips\u2026";
    error.clear();
    made.clear();
  }
  thread = std::thread(&Job::work, this, paths, data_root, folders);
  return true;
}

bool Job::take_result(std::vector<std::string>& made_out, std::string& error_out) {
  if (done.exchange(0) == 0) return false;
  std::lock_guard<std::mutex> lock(mutex);
  made_out = made;
  error_out = error;
  return true;
}

std::vector<SetStatus> Job::sets() {
  std::lock_guard<std::mutex> lock(mutex);
  return catalogue;
}

std::string Job::status_line() {
  std::lock_guard<std::mutex> lock(mutex);
  return status;
}

void Job::work(std::vector<std::string> paths, std::string data_root, std::vector<std::string> folders) {
  plat::set_thread_name("rom import");
  ZipScan scan = scan_zips(paths, folders);
  std::vector<SetStatus> found = make_catalogue(scan);
  {
    std::lock_guard<std::mutex> lock(mutex);
    catalogue = found;
  }
  for (const SetStatus& s : found) {
    if (s.wanted == 0 || s.found != s.wanted || set_ready(data_root, s.name)) continue;
    std::string err;
    const std::string description = s.description;
    auto progress = [this, &description](float p) {
      std::string line = making_line(description, p);
      std::lock_guard<std::mutex> lock(mutex);
      status = std::move(line);
    };
    bool ok = import_set(scan, s.name, data_root, progress, err);
    std::lock_guard<std::mutex> lock(mutex);
    if (!ok) {
      error = err;
      break;
    }
    made.push_back(s.name);
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    status.clear();
  }
  done.exchange(1);
  running.exchange(0);
}

}  // namespace m3::roms
