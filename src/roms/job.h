#pragma once
// The ROM import job: one "rom import" thread scans the zips, makes the catalogue and
// imports every complete set not made yet. The picture thread starts it, polls `running`
// and `status`, copies the catalogue and takes the result once. A run stops between reads
// when it is asked to (stop, restart, the destructor) or a stop signal came.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "roms/scan.h"

namespace m3::roms {

// What a finished run gives: the sets made, the import's error, the zips the scan read and
// those it could not read.
struct JobResult {
  std::vector<std::string> made;
  std::string error;
  int32_t zips_read = 0;
  std::vector<ZipProblem> unreadable;
};

class Job {
 public:
  std::thread thread;
  std::atomic<uint8_t> running{0};
  std::atomic<uint8_t> done{0};
  std::atomic<uint8_t> stop_asked{0};
  std::mutex mutex;  // guards the fields below
  std::string status;
  std::string error;
  std::vector<std::string> made;
  std::vector<SetStatus> catalogue;
  int32_t zips_read = 0;
  std::vector<ZipProblem> unreadable;

  Job() = default;
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  ~Job();

  // Starts a run over the user's paths and the search folders; false, changing nothing,
  // while one is running.
  bool start(const std::vector<std::string>& paths, const std::string& data_root,
             const std::vector<std::string>& folders);
  // A new request: a running run is stopped (its set left unmade) and a new one started; the
  // sets made by the stopped run, or by a finished run not yet taken, come with its result.
  void restart(const std::vector<std::string>& paths, const std::string& data_root,
               const std::vector<std::string>& folders);
  // Asks a running run to stop between reads and waits for its thread.
  void stop();
  // The finished run's result, once per run.
  bool take_result(JobResult& out);
  // A copy of the last completed scan's catalogue.
  std::vector<SetStatus> sets();
  // A copy of the status line.
  std::string status_line();

 private:
  void launch(const std::vector<std::string>& paths, const std::string& data_root,
              const std::vector<std::string>& folders, bool keep_made);
  bool stopping() const;
  void work(std::vector<std::string> paths, std::string data_root, std::vector<std::string> folders);
};

// The status line while a set is made: "Making " + description + "… N%" (N = 100p truncated).
std::string making_line(const std::string& description, float p);

// True when data_root/set/romset.json exists: the set is made.
bool set_ready(const std::string& data_root, const std::string& set);

}  // namespace m3::roms
