// Scene and picture hand-overs between the game, scene and picture threads.
#include "app/shared/handover.h"

#include "plat/env.h"
#include "plat/system.h"

// The copy returned for a free entry raises the count with an acquire-release step on the same
// counter the other threads' last releases lowered, so their reads of the object happen
// before the caller's new writes.
std::shared_ptr<m3::Scene> take_pooled_scene(std::vector<std::shared_ptr<m3::Scene>>& pool) {
  for (auto& s : pool)
    if (s.use_count() == 1) return s;
  pool.push_back(std::make_shared<m3::Scene>());
  return pool.back();
}

std::shared_ptr<m3::Real3D> take_pooled_snapshot(std::vector<std::shared_ptr<m3::Real3D>>& pool) {
  for (auto& s : pool)
    if (s.use_count() == 1) return s;
  pool.push_back(m3::Real3D::make_snapshot());
  return pool.back();
}

void post_scene_job(SceneHandOver& h, std::shared_ptr<m3::Scene> scene, std::shared_ptr<m3::Real3D> snapshot) {
  SceneJob old;
  {
    std::lock_guard<std::mutex> lock(h.mutex);
    if (h.input.scene) ++h.replaced;
    old = std::move(h.input);  // released outside the lock
    h.input.snapshot = std::move(snapshot);
    h.input.scene = std::move(scene);
  }
  h.cv.notify_one();
}

void take_newest_scene(SceneHandOver& h, std::shared_ptr<m3::Scene>& current) {
  std::lock_guard<std::mutex> lock(h.mutex);
  if (h.output) current = h.output;
}

void drain_scene_hand_over(SceneHandOver& h) {
  SceneJob old;
  std::shared_ptr<m3::Scene> out;
  std::unique_lock<std::mutex> lock(h.mutex);
  old = std::move(h.input);
  h.cv.wait(lock, [&] { return !h.busy; });
  out = std::move(h.output);
}

void scene_thread_body(SceneHandOver& h, const SceneBuildFn& build, const std::function<double()>& clock) {
  plat::set_thread_name("scene");
  plat::pin_thread(plat::parse_cpu_list(plat::env("M3_SCENE_CPU")));
  std::unique_lock<std::mutex> lock(h.mutex);
  for (;;) {
    h.cv.wait(lock, [&] { return h.stop || h.input.scene; });
    if (h.stop) return;
    SceneJob job = std::move(h.input);
    h.busy = true;
    lock.unlock();
    double t0 = clock();
    build(*job.scene, *job.snapshot);
    double t1 = clock();
    job.snapshot.reset();  // back to the pool's free entries
    std::shared_ptr<m3::Scene> previous;
    lock.lock();
    previous = std::move(h.output);
    h.output = std::move(job.scene);
    h.building_seconds += t1 - t0;
    h.busy = false;
    h.cv.notify_all();
    lock.unlock();
    previous.reset();
    lock.lock();
  }
}

void stop_scene_thread(SceneHandOver& h) {
  {
    std::lock_guard<std::mutex> lock(h.mutex);
    h.stop = true;
  }
  h.cv.notify_all();
}
