/*
 * Runs the scene builder on a thread of its own.
 */
#include "app/game/scene_thread.h"

#include "real3d/scene.h"
#include "scene/build.h"

std::thread start_scene_thread(SceneHandOver& scenes, bool scene_inline, const Clock& clock) {
  if (scene_inline) return std::thread();
  // Both are captured by reference, so scenes and clock must outlive the thread.
  return std::thread([&scenes, &clock] {
    scene_thread_body(
        scenes, [](m3::Scene& s, const m3::Real3D& r) { m3::build_scene(s, r); },
        [&clock] { return elapsed_seconds(clock); });
  });
}
