#include "roms/job.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "plat/stop_signal.h"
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

// The program's exit stops a run between reads instead of waiting for it to end.
Job::~Job() { stop(); }

void Job::stop() {
  stop_asked.exchange(1);
  if (thread.joinable()) thread.join();
  stop_asked.exchange(0);
}

bool Job::stopping() const { return stop_asked.load() != 0 || plat::stop_flag().load(); }

bool Job::start(const std::vector<std::string>& paths, const std::string& data_root,
                const std::vector<std::string>& folders) {
  if (running.load()) return false;
  if (thread.joinable()) thread.join();
  launch(paths, data_root, folders, false);
  return true;
}

void Job::restart(const std::vector<std::string>& paths, const std::string& data_root,
                  const std::vector<std::string>& folders) {
  // The sets a stopped run made, or a finished run whose result was not taken yet, stay in
  // the next result, as nothing else would tell of them.
  const bool keep = running.load() != 0 || done.load() != 0;
  stop();
  launch(paths, data_root, folders, keep);
}

void Job::launch(const std::vector<std::string>& paths, const std::string& data_root,
                 const std::vector<std::string>& folders, bool keep_made) {
  running.exchange(1);
  done.exchange(0);
  {
    std::lock_guard<std::mutex> lock(mutex);
    status = "Looking in the zips\u2026";
    error.clear();
    if (!keep_made) made.clear();
    zips_read = 0;
    unreadable.clear();
  }
  thread = std::thread(&Job::work, this, paths, data_root, folders);
}

bool Job::take_result(JobResult& out) {
  if (done.exchange(0) == 0) return false;
  std::lock_guard<std::mutex> lock(mutex);
  out.made = made;
  out.error = error;
  out.zips_read = zips_read;
  out.unreadable = unreadable;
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
  const auto stop_test = [this] { return stopping(); };
  ZipScan scan = scan_zips(paths, folders, stop_test);
  std::vector<SetStatus> found = make_catalogue(scan);
  {
    std::lock_guard<std::mutex> lock(mutex);
    // A stopped scan saw only some of the zips: the last full catalogue stands.
    if (!stopping()) catalogue = found;
    zips_read = int32_t(scan.zips.size());
    unreadable = scan.unreadable;
  }
  for (const SetStatus& s : found) {
    if (stopping()) break;
    if (s.wanted == 0 || s.found != s.wanted || set_ready(data_root, s.name)) continue;
    std::string err;
    const std::string description = s.description;
    auto progress = [this, &description](float p) {
      std::string line = making_line(description, p);
      std::lock_guard<std::mutex> lock(mutex);
      status = std::move(line);
    };
    bool ok = import_set(scan, s.name, data_root, progress, err, stop_test);
    std::lock_guard<std::mutex> lock(mutex);
    if (!ok) {
      if (!stopping()) error = err;  // a stop is no failure of the zips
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
