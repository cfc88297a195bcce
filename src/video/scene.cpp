// Scene pool, switches and the empty scene.
#include "video/scene.h"

namespace m3 {

std::atomic<uint8_t> scene_baked_light{1};
std::atomic<uint8_t> scene_flame_light{1};
std::atomic<uint8_t> scene_car_shadow{0};
std::atomic<uint8_t> scene_tint_all{1};

void delete_scene(Scene* scene) { delete scene; }

const Scene& empty_scene() {
  static const Scene scene;
  return scene;
}

std::shared_ptr<Scene> ScenePool::acquire() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& s : scenes_) {
    if (s.use_count() == 1) {
      // The count alone does not order the other threads' last reads of the scene before
      // our writes to it: their releases happen before this fence's acquire.
      std::atomic_thread_fence(std::memory_order_acquire);
      return s;
    }
  }
  scenes_.push_back(std::make_shared<Scene>());
  return scenes_.back();
}

size_t ScenePool::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return scenes_.size();
}

}  // namespace m3
