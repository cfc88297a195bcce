#pragma once
// The background jobs that run the games headless for what the front end shows: each game's
// logo, font and title still, Scud Race's course pictures and the dome's scenery pack, and the
// Scud course packs asked of their maker. One detached thread per job; the played game's logo
// job goes first. The picture thread drains the finished logos and the news of written title
// assets, and asks about progress every picture.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "prep/title_run.h"

namespace m3 {
class SceneryPacks;
}

namespace ui {

// "Waiting", "Done", "Failed", "Making" (progress below 0) or the rounded percentage.
std::string job_status_text(int32_t state, float progress);
// The minutes quoted for the five Scud course packs made by makers threads.
int32_t scud_scenery_minutes(int makers);

class Preparer {
 public:
  struct Job {
    std::string title;
    std::string key;                       // "logo " + set, "dome" or "pictures"
    std::atomic<int32_t> state{0};         // 0 waiting, 1 running, 2 done, 3 failed
    std::atomic<float> progress{0};        // 0..1; below 0: no known amount
    bool title_written = false;            // under mutex: the set's title files (or markers) are written
    std::atomic<float> title_progress{0};  // frames run / 2000, at most 1
  };

  // A finished title run for the picture thread; its title members are already released.
  struct Logo {
    std::string set;
    LogoSource source;
    bool ready = false;
  };

  struct Row {
    std::string title;
    std::string status;
    bool finished = false;
  };

  // What the job threads run. The defaults are the headless runs; tests put doubles in. Each
  // tests stop between frames and returns false once it is set, having written nothing.
  struct Bodies {
    std::function<bool(const std::string& folder, LogoSource& source, std::string& error,
                       const std::function<void(LogoSource&)>& on_source,
                       const std::function<void(uint64_t, uint64_t)>& on_progress, const std::atomic<bool>* stop)>
        run_to_title;
    // Records the dome's pack from the set in folder into path.
    std::function<bool(const std::string& folder, const std::string& path, std::string& error,
                       const std::function<void(float)>& progress, const std::atomic<bool>* stop)>
        make_dome;
    // Captures the course pictures of the set in folder and writes them there.
    std::function<bool(const std::string& folder, std::string& error, const std::atomic<bool>* stop)> make_pictures;
  };
  static Bodies headless_bodies();

  // packs (may be null: no course packs) is not owned.
  Preparer(std::string data_root, m3::SceneryPacks* packs, Bodies bodies = headless_bodies());
  // Stops the jobs and waits for them; the program never destroys its preparer (stop_and_wait
  // at shutdown instead), tests do.
  ~Preparer();
  Preparer(const Preparer&) = delete;
  Preparer& operator=(const Preparer&) = delete;

  std::string priority_set;                           // under mutex: the played game's set, whose logo job goes first
  std::function<bool(std::string& error)> load_dome;  // empty: no dome job is ever made
  std::function<void()> on_dome_loaded;               // may be empty
  std::string dome_set = "daytona2";
  std::atomic<bool> pictures_made{false};  // the picture loop exchanges it with false
  std::mutex mutex;

  // Makes the jobs the sets need (in the order dayto2pe, scudplus, daytona2) and, with
  // pictures, the course pictures and the missing course packs; each new job's thread starts.
  void add(const std::vector<std::string>& sets, bool pictures);
  float progress();
  std::vector<Row> jobs();
  std::vector<std::string> pending_logo_sets();
  float logo_state(const std::string& set);
  std::string next_message();
  std::shared_ptr<Logo> next_logo();
  void finish_logo(const std::string& set, bool ok);
  // Scud course pictures or a course pack (one not given up) still to make. No lock.
  bool scud_courses_pending();

  // Called with mutex held.
  bool needs_logo(const std::string& set);
  Job* add_job(const std::string& key, const std::string& title);

  // Sets the stop that the job threads test between frames and returns once every job thread
  // has left its body. A job stopped writes no file and no marker.
  void stop_and_wait();
  bool stopping() const { return stop_.load(); }

  const std::string& data_root() const { return data_root_; }

 private:
  // The thread bodies.
  void logo_maker(Job* job, std::string set);
  void dome_maker(Job* job);
  void pictures_maker(Job* job, std::string folder);
  // Until the played game's title assets are written (or its job ended, or there is none, or it
  // is the caller's own). False when stopped.
  bool wait_for_priority_logo(const Job* self);
  void run_logo(Job* job, const std::string& set);
  void run_dome(Job* job);
  // Starts body on a detached thread counted in live_; mutex held.
  void start(std::function<void()> body);
  bool file_readable(const std::string& path) const;

  const std::string data_root_;
  m3::SceneryPacks* const packs_;
  const Bodies bodies_;
  std::vector<Job*> job_list_;  // owned, never freed: a detached thread may still hold its job
  bool packs_started_ = false;
  std::vector<std::shared_ptr<Logo>> logos_;
  std::vector<std::string> messages_;
  std::atomic<bool> stop_{false};
  int live_ = 0;                     // under mutex: job threads inside their bodies
  std::condition_variable changed_;  // live_ fell or stop was set
};

}  // namespace ui
