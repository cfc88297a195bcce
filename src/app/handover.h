#pragma once
// The records between the game, scene and picture threads: the scene and snapshot pools, the
// one-slot scene hand-over, the three rotating picture records, and the shared atomics.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "graft/bowling.h"
#include "real3d/real3d.h"
#include "real3d/scene.h"
#include "tiles/tile_layers.h"

// One scene to build: a pooled scene with its inputs set and the frame's Real3D snapshot.
struct SceneJob {
  std::shared_ptr<m3::Scene> scene;
  std::shared_ptr<m3::Real3D> snapshot;
  SceneJob() = default;
  SceneJob(SceneJob&&) = default;
  SceneJob& operator=(SceneJob&& o) noexcept {
    snapshot = std::move(o.snapshot);
    scene = std::move(o.scene);
    return *this;
  }
  ~SceneJob() { snapshot.reset(); }  // the snapshot first, then the scene
};

struct SceneHandOver {
  std::mutex mutex;
  std::condition_variable cv;
  bool stop = false;
  SceneJob input;
  bool busy = false;
  std::shared_ptr<m3::Scene> output;
  double building_seconds = 0;
  uint64_t replaced = 0;        // game thread's own
  uint64_t snapshot_bytes = 0;  // game thread's own
};

// Pools owned by the game thread: an entry is free when the pool holds its only reference.
std::shared_ptr<m3::Scene> take_pooled_scene(std::vector<std::shared_ptr<m3::Scene>>& pool);
std::shared_ptr<m3::Real3D> take_pooled_snapshot(std::vector<std::shared_ptr<m3::Real3D>>& pool);

// Game thread: puts a job into the input slot (an unbuilt job is replaced and counted).
void post_scene_job(SceneHandOver& h, std::shared_ptr<m3::Scene> scene, std::shared_ptr<m3::Real3D> snapshot);
// Game thread: the newest built scene into current (unchanged when none was built).
void take_newest_scene(SceneHandOver& h, std::shared_ptr<m3::Scene>& current);
// Game switch: empties both slots, waiting for a running build.
void drain_scene_hand_over(SceneHandOver& h);
// The scene thread's body: builds with build(scene, snapshot) until stopped; clock for the
// building time.
using SceneBuildFn = std::function<void(m3::Scene&, const m3::Real3D&)>;
void scene_thread_body(SceneHandOver& h, const SceneBuildFn& build, const std::function<double()>& clock);
void stop_scene_thread(SceneHandOver& h);

struct PictureRecord {
  std::shared_ptr<m3::Scene> scene;
  m3::TileLayers tiles;
  uint8_t hidden_layers = 0;
  int32_t box[5] = {-1, 0, 0, 0, 0};
  m3::BowlingStatus bowling;  // off course 4 all zero with frame 1
  uint8_t mirrored = 0;
  uint8_t card_shown = 0;
  uint8_t card_bytes[3] = {};
  std::shared_ptr<const std::vector<uint8_t>> card_picture;
  uint64_t frame = 0;
  double time = 0;
  int32_t course_key = -1;
};

// Three records rotate: write (game thread), ready, display (picture thread).
struct PictureHandOver {
  std::mutex mutex;
  int write = 0, ready = 1, display = 2;
  bool fresh = false;
  // Game thread, after filling records[write].
  void publish() {
    std::lock_guard<std::mutex> lock(mutex);
    std::swap(write, ready);
    fresh = true;
  }
  // Picture thread: true when a new record became records[display].
  bool take() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!fresh) return false;
    std::swap(display, ready);
    fresh = false;
    return true;
  }
};

struct GameStats {
  std::atomic<uint64_t> frames_run{0}, frame{0}, board_us{0}, scene_us{0}, late_frames{0};
  std::atomic<int32_t> game_mode{-1}, course{-1}, special{-1};
  std::atomic<bool> pack_making{false};
};
