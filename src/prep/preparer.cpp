/*
 * Decides which prepared assets are missing or out of date, runs a job for each on its own thread
 * and reports how far they are. add makes the jobs; each maker first waits for the priority set's
 * title assets, then runs its body from bodies_. run_logo leaves its results in messages_ and
 * logos_, and whoever drains those must call finish_logo, the step that ends a successful logo
 * job. The mutex guards the job list, the queues and live_, while state and progress are atomics
 * so that running bodies can update them without the lock.
 */
#include "prep/preparer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "plat/open_file.h"
#include "plat/system.h"
#include "prep/course_pictures.h"
#include "prep/title_scene.h"
#include "scenery/core/dome_pack.h"
#include "scenery/pack_record.h"
#include "scenery/scenery_packs.h"
#include "scenery/source.h"
#include "ui/png.h"

namespace ui {

namespace {

constexpr char kDomePath[] = "cache/daytona2/dome.bin";
constexpr const char* kCourseNames[5] = {"Beginner Day", "Medium", "Beginner Night", "Expert", "Super Beginner"};

// A failed job counts as ended, so it neither holds back the jobs waiting for it nor keeps the
// overall progress below 1.
bool ended(int32_t state) { return state == 2 || state == 3; }

// An empty marker file, created or truncated.
void write_marker(const std::string& path) {
  // The file's existence is the whole message: needs_logo looks for it so that a set whose font or
  // title failed is not run again for that alone.
  if (std::FILE* f = plat::open_file(path, "wb")) std::fclose(f);
}

// A course pack's maker state read as a job state.
int32_t pack_job_state(int s) {
  switch (s) {
    case m3::SceneryPacks::kMaking: return 1;
    case m3::SceneryPacks::kPresent: return 2;
    case m3::SceneryPacks::kFailed: return 3;
    default: return 0;
  }
}

}  // namespace

std::string job_status_text(int32_t state, float progress) {
  switch (state) {
    case 0: return "Waiting";
    case 1:
      if (progress < 0) return "Making";
      // Adding 0.5 before the cut rounds to the nearest: 0.426 gives 43%, and 0.996 already reads
      // 100% while the job is still running.
      return std::to_string(int(progress * 100.0f + 0.5f)) + "%";
    case 2: return "Done";
    default: return "Failed";
  }
}

int32_t scud_scenery_minutes(int makers) {
  const int m = makers < 1 ? 1 : makers;
  // (m + 4) / m is 5 / m rounded up, the rounds needed for five packs, at 75 seconds each. Two
  // makers need 3 rounds, 225 seconds, quoted as 4 minutes; one maker needs 5 rounds, 375 seconds,
  // quoted as 7.
  const int seconds = ((m + 4) / m) * 75;
  return seconds > 60 ? (seconds + 59) / 60 : 1;
}

Preparer::Bodies Preparer::headless_bodies() {
  Bodies b;
  b.run_to_title = [](const std::string& folder, LogoSource& source, std::string& error,
                      const std::function<void(LogoSource&)>& on_source,
                      const std::function<void(uint64_t, uint64_t)>& on_progress, const std::atomic<bool>* stop) {
    return run_to_title(folder, source, error, on_source, on_progress, stop);
  };
  b.make_dome = [](const std::string& folder, const std::string& path, std::string& error,
                   const std::function<void(float)>& progress, const std::atomic<bool>* stop) {
    return m3::make_scenery_pack(folder, m3::dome_scenery_source(), path, error, progress, stop);
  };
  b.make_pictures = [](const std::string& folder, std::string& error, const std::atomic<bool>* stop) {
    return make_course_pictures(folder, folder, error, stop);
  };
  return b;
}

Preparer::Preparer(std::string data_root, m3::SceneryPacks* packs, Bodies bodies)
    : data_root_(std::move(data_root)), packs_(packs), bodies_(std::move(bodies)) {}

Preparer::~Preparer() {
  stop_and_wait();
  // The job threads hold raw Job pointers, so the jobs may go only after stop_and_wait has seen
  // live_ reach 0.
  for (Job* j : job_list_) delete j;
}

void Preparer::stop_and_wait() {
  std::unique_lock<std::mutex> lock(mutex);
  // Set with the mutex held: a maker in wait_for_priority_logo tests it under the same lock and so
  // cannot miss the wake-up, and add cannot start a thread after the count below was found to be
  // 0.
  stop_.store(true);
  changed_.notify_all();
  changed_.wait(lock, [this] { return live_ == 0; });
}

void Preparer::start(std::function<void()> body) {
  // Counted here and not in the new thread; otherwise stop_and_wait could see 0 and return before
  // the thread had begun.
  ++live_;
  std::thread([this, body = std::move(body)] {
    body();
    // The count falls and the notice goes out under one lock, so a waiting destructor cannot free
    // changed_ between the two.
    std::lock_guard<std::mutex> lock(mutex);
    --live_;
    changed_.notify_all();
  }).detach();
}

bool Preparer::file_readable(const std::string& path) const {
  return plat::regular_file(path);
}

Preparer::Job* Preparer::add_job(const std::string& key, const std::string& title) {
  // Keys are unique for the preparer's lifetime. An ended job keeps its key, so a later add does
  // not retry a failed one; null tells the caller to start no thread.
  for (Job* j : job_list_)
    if (j->key == key) return nullptr;
  Job* j = new Job;
  j->key = key;
  j->title = title;
  job_list_.push_back(j);
  return j;
}

// True when at least one of the set's assets has to be made by a title run. Since one run yields
// them all, a missing font alone also brings the logo job back.
bool Preparer::needs_logo(const std::string& set) {
  if (set != "dayto2pe" && set != "daytona2" && set != "scudplus") return false;
  const std::string folder = data_root_ + "/" + set;
  if (!logo_is_current(folder, set)) return true;
  // daytona2 has neither a font nor a title picture in its plan, so its logo settles the matter.
  if (set == "daytona2") return false;
  if (!file_readable(folder + "/font.png") && !file_readable(folder + "/font.failed")) return true;
  // The header is checked and not just the file's presence, so a still written with another
  // version or other struct sizes is made again.
  if (title_scene_header_ok(folder + "/title.scene")) return false;
  return !file_readable(folder + "/title.failed");
}

// May be called repeatedly: add_job drops the keys it already knows, and after a stop nothing is
// added. Jobs are listed in the order of sets.
void Preparer::add(const std::vector<std::string>& sets, bool pictures) {
  std::lock_guard<std::mutex> lock(mutex);
  if (stop_.load()) return;
  for (const std::string& set : sets) {
    // The set named by dome_set gets the dome job here and no logo job, even if it is one
    // needs_logo knows.
    if (set != dome_set) {
      if (!needs_logo(set)) continue;
      const std::string name = set == "dayto2pe" ? "Daytona USA 2" : set == "scudplus" ? "Scud Race Plus" : set;
      if (Job* job = add_job("logo " + set, name + ": its logo, from the title screen"))
        start([this, job, set] { logo_maker(job, set); });
    } else if (load_dome && !m3::DomePack::file_is_current(kDomePath)) {
      if (Job* job = add_job("dome", "Battle on the Edge's dome (Beginner's other scenery)"))
        start([this, job] { dome_maker(job); });
    }
  }
  // Once a pack was found missing, packs_started_ closes this branch for later calls. While all
  // five are current it stays false, and the packs add no rows and no share to the progress.
  if (pictures && !packs_started_) {
    const std::string folder = data_root_ + "/scudplus";
    if (!course_pictures_present(folder))
      if (Job* job = add_job("pictures", "Scud Race: the course pictures"))
        start([this, job, folder] { pictures_maker(job, folder); });
    for (int n = 0; n < 5; ++n)
      if (!m3::DomePack::file_is_current(m3::scenery_pack_path(n))) packs_started_ = true;
    if (packs_) packs_->make_missing();
  }
}

// Holds a maker back so that the played game's title assets come first. It looks the job up again
// on each pass, because priority_set may change and add may append jobs while it sleeps.
bool Preparer::wait_for_priority_logo(const Job* self) {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    if (stop_.load()) return false;
    const Job* first = nullptr;
    for (const Job* j : job_list_)
      if (j->key == "logo " + priority_set) first = j;
    // The priority may have moved to the caller's own set: it then waits for nobody.
    if (!first || first == self || first->title_written || ended(first->state.load())) return true;
    // The timeout matters: a changed priority_set or a bare state store sends no notice, so the
    // conditions are read again every 50 ms.
    changed_.wait_for(lock, std::chrono::milliseconds(50));
  }
}

void Preparer::logo_maker(Job* job, std::string set) {
  plat::set_background_thread("logo maker");
  // A false return means the preparer is stopping; the job is then marked failed without having
  // run.
  if (wait_for_priority_logo(job)) run_logo(job, set);
  else job->state.store(3);
}

void Preparer::dome_maker(Job* job) {
  plat::set_background_thread("dome maker");
  if (wait_for_priority_logo(job)) run_dome(job);
  else job->state.store(3);
}

void Preparer::pictures_maker(Job* job, std::string folder) {
  plat::set_background_thread("course pic");
  if (!wait_for_priority_logo(job)) {
    job->state.store(3);
    return;
  }
  job->state.store(1);
  std::string error;
  const bool ok = bodies_.make_pictures(folder, error, &stop_);
  // Tested before ok, so a run cut short by a stop prints no error and is not announced as made.
  if (stop_.load()) {
    job->state.store(3);
    return;
  }
  if (ok) {
    std::printf("course pictures: made\n");
    std::fflush(stdout);
    pictures_made.store(true);
    job->progress.store(1);
    job->state.store(2);
  } else {
    std::fprintf(stderr, "course pictures: %s\n", error.c_str());
    job->progress.store(1);
    job->state.store(3);
  }
}

// Runs one title run on the job's thread. on_source writes the title assets in the middle of the
// run, and the logo material is queued at its end. After a success the state stays 1 until
// finish_logo is called.
void Preparer::run_logo(Job* job, const std::string& set) {
  job->state.store(1);
  auto logo = std::make_shared<Logo>();
  logo->set = set;
  const std::string folder = data_root_ + "/" + set;
  const bool own_font = set == "dayto2pe" || set == "scudplus";
  auto on_progress = [job](uint64_t frame, uint64_t total) {
    job->progress.store(float(frame) / float(total));
    // Measured against frame 2000, not the whole run: at frame 1000 of 4400 the title progress is
    // 0.5 while the job's own is about 0.23.
    const float t = float(double(frame) / 2000.0);
    job->title_progress.store(t < 1 ? t : 1);
  };
  // Called by run_to_title on this same thread between two frames, so the board stands still while
  // the files are written.
  auto on_source = [&](LogoSource& source) {
    if (stop_.load()) return;  // a stopped job writes nothing
    if (own_font) {
      const std::string path = folder + "/font.png";
      if (!source.font_pixels.empty() && write_png(path, source.font_pixels, 128, 96, true)) {
        std::printf("font: %s\n", path.c_str());
      } else {
        std::fprintf(stderr, "font: not made for %s\n", set.c_str());
        write_marker(folder + "/font.failed");
      }
      const std::string scene_path = folder + "/title.scene";
      // Stands only when no title scene was captured; otherwise write_title_scene puts its own
      // reason here.
      std::string why = "its frame was not drawn";
      if (source.title_scene &&
          write_title_scene(scene_path, *source.title_scene, source.title_sheet0, source.title_sheet1, why)) {
        std::printf("title picture: %s\n", scene_path.c_str());
      } else {
        std::fprintf(stderr, "title picture: %s: %s\n", set.c_str(), why.c_str());
        write_marker(folder + "/title.failed");
      }
      std::fflush(stdout);
      // The scene and both sheets are on disk or given up by now. Swapping with empty vectors
      // returns their memory at once, while the run still has frames to go.
      source.title_scene.reset();
      std::vector<uint16_t>().swap(source.title_sheet0);
      std::vector<uint16_t>().swap(source.title_sheet1);
    }
    // The news is queued after the files or markers exist, so whoever takes the message finds
    // them. The flag and the message change under one lock because pending_logo_sets reads both.
    std::lock_guard<std::mutex> lock(mutex);
    messages_.push_back(set);
    job->title_written = true;
    changed_.notify_all();
  };
  std::string error;
  const bool ok = bodies_.run_to_title(folder, logo->source, error, on_source, on_progress, &stop_);
  if (stop_.load()) {
    job->state.store(3);
    return;
  }
  if (!ok) {
    std::fprintf(stderr, "logo: %s\n", error.c_str());
    job->state.store(3);
    std::lock_guard<std::mutex> lock(mutex);
    changed_.notify_all();  // the jobs waiting for this one go on
    return;
  }
  std::printf("logo: %s's title reached\n", set.c_str());
  std::fflush(stdout);
  std::lock_guard<std::mutex> lock(mutex);
  // The source is complete from here on; the shared pointer lets it outlive this thread once
  // next_logo has handed it over.
  logo->ready = true;
  logos_.push_back(logo);
}

void Preparer::run_dome(Job* job) {
  job->state.store(1);
  std::printf("the dome: making it (about a minute, once)\n");
  std::fflush(stdout);
  std::string error;
  bool ok = bodies_.make_dome(data_root_ + "/" + dome_set, kDomePath, error,
                              [job](float value) { job->progress.store(value); }, &stop_);
  if (stop_.load()) {
    job->state.store(3);
    return;
  }
  // A pack that was written but cannot be loaded fails the job too, with load_dome's reason.
  // load_dome and on_dome_loaded both run on this thread without the mutex.
  if (ok) ok = load_dome(error);
  if (ok) {
    std::printf("the dome: ready\n");
    std::fflush(stdout);
    if (on_dome_loaded) on_dome_loaded();
    job->progress.store(1);
    job->state.store(2);
  } else {
    std::fprintf(stderr, "the dome: %s\n", error.c_str());
    job->state.store(3);
  }
}

// The mean share over all jobs and, once started, the five packs; 1 when there is nothing to do.
float Preparer::progress() {
  std::lock_guard<std::mutex> lock(mutex);
  float sum = 0;
  int n = 0;
  for (const Job* j : job_list_) {
    const int32_t s = j->state.load();
    if (ended(s)) sum += 1;
    else if (s == 1) sum += std::max(0.3f, j->progress.load());
    ++n;
  }
  if (n == 0 && !packs_started_) return 1;
  if (packs_started_ && packs_) {
    // Packs that were already present count as finished: with one logo job done, three packs
    // present and two not begun, the result is 4 / 6.
    for (int c = 0; c < 5; ++c) {
      const int s = packs_->state[c].load();
      if (s == m3::SceneryPacks::kPresent || s == m3::SceneryPacks::kFailed) sum += 1;
      else if (s == m3::SceneryPacks::kMaking) sum += packs_->progress[c].load();
    }
    n += 5;
  }
  return n == 0 ? 1 : sum / float(n);
}

std::vector<Preparer::Row> Preparer::jobs() {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<Row> rows;
  for (const Job* j : job_list_) {
    const int32_t s = j->state.load();
    rows.push_back({j->title, job_status_text(s, j->progress.load()), ended(s)});
  }
  if (packs_started_ && packs_)
    for (int c = 0; c < 5; ++c) {
      const int32_t s = pack_job_state(packs_->state[c].load());
      rows.push_back({std::string("Scud Race: ") + kCourseNames[c] + "'s scenery",
                      job_status_text(s, packs_->progress[c].load()), ended(s)});
    }
  return rows;
}

// The sets whose title assets are still to come: the logo job has not ended, no message is queued
// and title_written is unset.
std::vector<std::string> Preparer::pending_logo_sets() {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<std::string> sets;
  for (const Job* j : job_list_) {
    if (j->key.size() < 5 || j->key.compare(0, 5, "logo ") != 0 || ended(j->state.load())) continue;
    const std::string set = j->key.substr(5);
    bool queued = false;
    for (const std::string& m : messages_) queued = queued || m == set;
    // title_written keeps a set out of the list after next_message has taken its message from the
    // queue.
    if (!queued && !j->title_written) sets.push_back(set);
  }
  return sets;
}

// 1 once the title files or markers are written, the capped frame share before that, and 0 for a
// set without a logo job.
float Preparer::logo_state(const std::string& set) {
  std::lock_guard<std::mutex> lock(mutex);
  for (const Job* j : job_list_)
    if (j->key == "logo " + set) return j->title_written ? 1.0f : j->title_progress.load();
  return 0;
}

// Oldest first; an empty string means that no news is waiting.
std::string Preparer::next_message() {
  std::lock_guard<std::mutex> lock(mutex);
  if (messages_.empty()) return "";
  std::string m = messages_.front();
  messages_.erase(messages_.begin());
  return m;
}

std::shared_ptr<Preparer::Logo> Preparer::next_logo() {
  std::lock_guard<std::mutex> lock(mutex);
  if (logos_.empty()) return nullptr;
  std::shared_ptr<Logo> l = logos_.front();
  logos_.erase(logos_.begin());
  return l;
}

// Closes a logo job after the caller has dealt with what next_logo gave it. The notice wakes
// makers that wait for this job to end.
void Preparer::finish_logo(const std::string& set, bool ok) {
  std::lock_guard<std::mutex> lock(mutex);
  for (Job* j : job_list_)
    if (j->key == "logo " + set) {
      j->progress.store(1);
      j->state.store(ok ? 2 : 3);
    }
  changed_.notify_all();
}

bool Preparer::scud_courses_pending() {
  if (!course_pictures_present(data_root_ + "/scudplus")) return true;
  for (int c = 0; c < 5; ++c) {
    // A pack given up by its maker is passed over, or its missing file would keep the answer true
    // for good.
    if (packs_ && packs_->state[c].load() == m3::SceneryPacks::kFailed) continue;
    if (!m3::DomePack::file_is_current(m3::scenery_pack_path(c))) return true;
  }
  return false;
}

}  // namespace ui
