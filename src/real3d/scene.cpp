// Scene switches and the empty scene.
#include "real3d/scene.h"

namespace m3 {

std::atomic<uint8_t> scene_baked_light{1};
std::atomic<uint8_t> scene_flame_light{1};
std::atomic<uint8_t> scene_car_shadow{0};
std::atomic<uint8_t> scene_tint_all{1};

const Scene& empty_scene() {
  static const Scene scene;
  return scene;
}

}  // namespace m3
