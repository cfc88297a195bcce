// Scene-build time per frame of the synthetic set: the board runs the set's program and every
// frame's display lists (two viewports, four placements, 17 polygons) are built into a pooled
// scene; only the builds are timed, on the thread's CPU time (wall beside it; goal: a small
// share of the 17.4 ms frame period). bench_scene_synthetic [frames] (default 2000), both steps.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench_time.h"
#include "board/model3.h"
#include "synthetic_set/synthetic_set.h"
#include "real3d/real3d.h"
#include "scene/build.h"
#include "scene/scene_walk.h"

namespace {

bool run(const char* name, const synth::Variant& v, int frames) {
  std::string dir = "/tmp/bench_scene_synth-XXXXXX", error;
  if (!mkdtemp(dir.data()) || !synth::write_data_folder(dir + "/" + v.set, v, error)) {
    std::fprintf(stderr, "bench_scene_synthetic: %s\n", error.empty() ? "no temporary folder" : error.c_str());
    return false;
  }
  auto b = std::make_unique<m3::Model3>();
  const bool loaded = b->load_roms(dir + "/" + v.set, error);
  std::system(("rm -rf '" + dir + "'").c_str());
  if (!loaded) {
    std::fprintf(stderr, "bench_scene_synthetic: %s\n", error.c_str());
    return false;
  }
  b->reset();
  b->sound_on = 0;
  m3::Scene scene, next, mid;
  m3::SceneBuilder builder;
  double build = 0, smooth = 0, worst = 0, build_wall = 0;
  uint64_t vertices = 0;
  int built = 0, smoothed = 0;
  for (int f = 0; f < frames; ++f) {
    b->run_frame();
    if (!b->real3d_frame_ready) continue;
    b->real3d_frame_ready = 0;
    std::swap(scene, next);
    bench::Timer t;
    m3::build_scene(next, b->real3d, &builder);
    const double us = t.cpu() * 1e6;
    build_wall += t.wall() * 1e6;
    build += us;
    worst = us > worst ? us : worst;
    vertices += next.opaque.size() + next.see_through.size();
    ++built;
    if (built > 1) {
      t.restart();
      smoothed += m3::smooth_scene(scene, next, 0.5f, mid);
      smooth += t.cpu() * 1e6;
    }
  }
  if (!built) {
    std::fprintf(stderr, "bench_scene_synthetic: %s: no display list completed\n", name);
    return false;
  }
  std::printf("synthetic set %s: %d frames built, %.1f vertices a frame: build %.2f us of thread CPU a frame "
              "(worst %.2f; %.2f us wall), smoothing %.2f us of thread CPU (%d of %d paired)\n",
              name, built, double(vertices) / built, build / built, worst, build_wall / built,
              built > 1 ? smooth / (built - 1) : 0.0, smoothed, built - 1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (frames < 2) {
    std::fprintf(stderr, "usage: bench_scene_synthetic [frames >= 2]\n");
    return 2;
  }
  bool ok = run("step 2.1", synth::step21(), frames);
  ok = run("step 1.5", synth::step15(), frames) && ok;
  return ok ? 0 : 1;
}
