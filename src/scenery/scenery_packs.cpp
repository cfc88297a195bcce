// The course pack manager.
#include "scenery/scenery_packs.h"

#include <cstdio>
#include <cstdlib>

#include "plat/env.h"
#include "plat/system.h"
#include "scenery/core/dome_pack.h"
#include "scenery/pack_record.h"

namespace m3 {

std::string scenery_pack_path(int course) { return "cache/scudplus/scenery" + std::to_string(course) + ".bin"; }

// A course outside 0..4 gives 0 instead of reading past the table.
uint32_t scenery_course_root(int course) {
  static const uint32_t kRoots[5] = {0x413A4, 0x4152A, 0x41318, 0x41458, 0x483C6};
  return course >= 0 && course < 5 ? kRoots[course] : 0;
}

int maker_count_for(const char* env, unsigned threads, uint64_t memory) {
  auto clamp = [](int64_t v, int64_t lo, int64_t hi) { return int(v < lo ? lo : v > hi ? hi : v); };
  // Text without a leading number parses as 0 and so becomes 1 maker, and 9 becomes 4.
  if (env) return clamp(std::strtol(env, nullptr, 10), 1, 4);
  const int64_t q = threads / 4;
  // A quarter GiB is added before the shift, so a machine reporting slightly under a whole size
  // still counts as that size: 15.8 GiB gives 16.
  const int64_t g = int64_t((memory + 0x10000000ull) >> 30);
  if (g <= 0) return threads >= 16 ? 3 : clamp(q, 1, 3);
  // Four GiB are set aside and each maker needs two more, with at most one maker per four hardware
  // threads. 16 GiB and 8 threads give min(6, 2) = 2; a small machine can go negative here, and
  // the clamp lifts it to 1.
  int64_t f = (g - 4) / 2;
  if (f > q) f = q;
  return clamp(f, 1, 3);
}

int SceneryPacks::maker_count() {
  static const int n = maker_count_for(plat::env("M3_PACK_MAKERS"), std::thread::hardware_concurrency(),
                                       plat::total_memory());
  return n;
}

SceneryPacks::SceneryPacks(std::string folder, std::function<ScenerySource(int)> source_of)
    : folder_(std::move(folder)), source_of_(std::move(source_of)) {
  for (int i = 0; i < 5; ++i) {
    state[i] = kUnseen;
    progress[i] = 0.0f;
  }
}

SceneryPacks::~SceneryPacks() {
  {
    // The flags change under the lock, so a worker that has just tested stop_ cannot miss the
    // wake-up before it waits. The joins come after the lock is released because the workers need
    // it to finish.
    std::lock_guard<std::mutex> g(lock_);
    stop_ = true;
    stop_flag_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : makers_)
    if (t.joinable()) t.join();
  if (loader_.joinable()) loader_.join();
  loaded_pack_.reset();
  queue_.clear();
}

bool SceneryPacks::check_file(int course) {
  const bool current = DomePack::file_is_current(scenery_pack_path(course));
  const int s = state[course].load();
  // Only an unseen or missing course takes its state from the disk; making, present and failed
  // stay as they are. Callers must therefore go by the return value to know whether the file is
  // current now.
  if (s == kUnseen || s == kMissing) state[course].exchange(current ? kPresent : kMissing);
  return current;
}

// Calling this again is harmless, since each kind of thread is created only once. New threads
// block on lock_ until the caller lets it go.
void SceneryPacks::start() {
  if (makers_.empty())
    for (int i = 0; i < maker_count(); ++i) makers_.emplace_back([this] { run(); });
  if (!loader_.joinable()) loader_ = std::thread([this] { load_loop(); });
}

void SceneryPacks::want(int course) {
  if (course < 0 || course > 4) return;
  {
    std::lock_guard<std::mutex> g(lock_);
    // There is one slot, so a newer request replaces the older one, though a pack already being
    // made is still finished.
    wanted_ = course;
    start();
  }
  wake_.notify_all();
}

std::shared_ptr<DomePack> SceneryPacks::loaded(int course) {
  std::lock_guard<std::mutex> g(lock_);
  // The caller shares ownership, so its pack stays alive after the loader replaces loaded_pack_.
  return loaded_course_ == course ? loaded_pack_ : nullptr;
}

void SceneryPacks::make_missing() {
  {
    std::lock_guard<std::mutex> g(lock_);
    // Repeated calls can queue a course twice or while it is being made; run() tests each job
    // again and drops such entries.
    for (int c = 0; c < 5; ++c)
      if (!check_file(c) && state[c].load() != kFailed) queue_.push_back(c);
    if (queue_.empty()) return;
    start();
  }
  wake_.notify_all();
}

bool SceneryPacks::any_missing() {
  std::lock_guard<std::mutex> g(lock_);
  for (int c = 0; c < 5; ++c)
    if (state[c].load() != kFailed && !check_file(c)) return true;
  return false;
}

int SceneryPacks::wanted_course() {
  std::lock_guard<std::mutex> g(lock_);
  return wanted_;
}

bool SceneryPacks::started() {
  std::lock_guard<std::mutex> g(lock_);
  return !makers_.empty() || loader_.joinable();
}

void SceneryPacks::run() {
  plat::set_background_thread("pack maker");
  std::unique_lock<std::mutex> g(lock_);
  while (!stop_) {
    int job = -1;
    // The wanted course goes ahead of the queue. The state tests come first, which spares the file
    // check for a course that is being made or has failed.
    if (wanted_ >= 0 && state[wanted_] != kMaking && state[wanted_] != kFailed && !check_file(wanted_)) {
      job = wanted_;
    } else if (!queue_.empty()) {
      job = queue_.front();
      queue_.pop_front();
    } else {
      wake_.wait(g);
      continue;
    }
    // A queued course may have been made, claimed or failed since it was queued. Testing and
    // setting kMaking under one hold of the lock keeps two makers off the same course.
    if (state[job] == kMaking || state[job] == kFailed || check_file(job)) continue;
    state[job].exchange(kMaking);
    progress[job].exchange(0.0f);
    // The recording is long, so it runs unlocked; otherwise want() and loaded() would block until
    // it ended.
    g.unlock();
    std::printf("Scud course %d's scenery: making it (about a minute, once)\n", job);
    std::fflush(stdout);
    const ScenerySource source = source_of_ ? source_of_(job) : scud_course_source(job);
    std::string error;
    const bool ok = make_scenery_pack(
        folder_, source, scenery_pack_path(job), error, [this, job](float f) { progress[job].exchange(f); },
        &stop_flag_);
    if (!ok) std::fprintf(stderr, "Scud course %d's scenery: %s\n", job, error.c_str());
    g.lock();
    // A recording cut short by the stop has not failed: the pack is made at the next start.
    state[job].exchange(ok ? kPresent : stop_ ? kMissing : kFailed);
    g.unlock();
    // This also wakes the loader, which sleeps while its wanted course is in kMaking.
    wake_.notify_all();
    g.lock();
  }
}

void SceneryPacks::load_loop() {
  plat::set_thread_name("pack loader");
  std::unique_lock<std::mutex> g(lock_);
  while (!stop_) {
    const int c = wanted_;
    if (c < 0 || c == loaded_course_ || state[c] == kFailed || state[c] == kMaking || !check_file(c)) {
      wake_.wait(g);
      continue;
    }
    g.unlock();
    auto pack = std::make_shared<DomePack>();
    std::string error;
    bool rejected = false;
    const std::string path = scenery_pack_path(c);
    const bool ok = pack->load(path, folder_ + "/vrom.bin", error, &rejected);
    if (ok) {
      // These fields are set before the pack is published under the lock, so no reader sees it
      // half prepared.
      pack->course_root = scenery_course_root(c);
      pack->pack_light = 1;
    } else {
      std::fprintf(stderr, "Scud course %d's scenery: %s\n", c, error.c_str());
      // A file refused for its own content is made again at the next start.
      if (rejected) std::remove(path.c_str());
      pack.reset();
    }
    g.lock();
    if (ok) {
      loaded_pack_ = std::move(pack);
      loaded_course_ = c;
      std::printf("Scud course %d's scenery: loaded\n", c);
      std::fflush(stdout);
    } else {
      state[c].exchange(kFailed);
      // The request is cleared only if it still names this course, so one made during the load is
      // kept.
      if (wanted_ == c) wanted_ = -1;
    }
    g.unlock();
    wake_.notify_all();
    g.lock();
  }
}

}  // namespace m3
