#pragma once
// The five Scud Race Plus course packs: which have a current file, making the missing ones in
// the background on one to four "pack maker" threads, and loading the wanted course's pack on
// the "pack loader" thread for the game and picture threads to take.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scenery/source.h"

namespace m3 {

struct DomePack;

// "cache/scudplus/scenery<course>.bin", relative to the working folder.
std::string scenery_pack_path(int course);
// The walk's entry node of course 0..4's pack image.
uint32_t scenery_course_root(int course);

// Maker threads: M3_PACK_MAKERS clamped to 1..4 when given (env not null); else from the
// hardware threads and the physical memory (0 unknown).
int maker_count_for(const char* env, unsigned threads, uint64_t memory);

class SceneryPacks {
 public:
  enum State { kUnseen = 0, kMissing = 1, kMaking = 2, kPresent = 3, kFailed = 4 };

  // folder: the scudplus set's data folder. source_of (tests) replaces the course presets.
  explicit SceneryPacks(std::string folder, std::function<ScenerySource(int)> source_of = {});
  // Stops the makers within a frame (a pack being made is not written) and joins every thread.
  ~SceneryPacks();
  SceneryPacks(const SceneryPacks&) = delete;
  SceneryPacks& operator=(const SceneryPacks&) = delete;

  // Courses 0..4: load this course's pack, making it first when missing.
  void want(int course);
  // The loaded pack when it is this course's, else empty.
  std::shared_ptr<DomePack> loaded(int course);
  // Queues every course without a current file that has not failed.
  void make_missing();
  // Some course has not failed and has no current file.
  bool any_missing();
  // The course wanted now, -1 none.
  int wanted_course();
  // Whether any thread was started.
  bool started();
  static int maker_count();

  std::atomic<int> state[5];
  std::atomic<float> progress[5];

 private:
  bool check_file(int course);  // caller holds lock
  void start();                 // caller holds lock
  void run();
  void load_loop();

  const std::string folder_;
  const std::function<ScenerySource(int)> source_of_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<std::thread> makers_;
  std::thread loader_;
  bool stop_ = false;
  std::atomic<bool> stop_flag_{false};  // the makers' recordings test it between frames
  int wanted_ = -1;
  std::deque<int> queue_;
  int loaded_course_ = -1;
  std::shared_ptr<DomePack> loaded_pack_;
};

}  // namespace m3
