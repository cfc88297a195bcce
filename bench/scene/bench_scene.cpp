// A generated display list of 1000 model placements of 100 polygons each (quads and
// triangles, with shared vertices, lit and textured, half of them seen from behind) under
// one viewport; prints the build time per frame and the smoothing time between two frames, on
// the thread's CPU time beside wall time (goal: a build well inside the 17.4 ms frame period).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench_time.h"
#include "scene_fixture.h"
#include "real3d/real3d.h"
#include "scene/build.h"
#include "scene/scene_walk.h"

using namespace scene_test;

namespace {

constexpr uint32_t kVp = 0x800000, kTable = 0x830000;
constexpr int kModels = 20, kPlacements = 1000, kPolygons = 100;

std::vector<uint32_t> make_model(int seed) {
  std::vector<Polygon> polys;
  for (int p = 0; p < kPolygons; ++p) {
    const float a = float(p + seed) * 0.37f;
    const float x = std::cos(a) * 3.0f, y = float(p % 10) * 0.3f, z = std::sin(a) * 3.0f;
    Polygon q;
    if (p % 2 == 0) {
      q = facing({{x, y, z}, {x + 0.3f, y, z}, {x + 0.3f, y + 0.3f, z}, {x, y + 0.3f, z}});
    } else {
      q = facing({{x + 0.3f, y + 0.6f, z}, {x, y + 0.6f, z}});  // reuses two corners of the quad
      q.h[0] |= 0x40 | 0x6;
    }
    q.normal(std::cos(a), 0, std::sin(a));
    q.h[6] |= 1u << 10 | (p % 3 == 0 ? 0x10000u : 0);  // textured; some unlit
    q.h[3] |= 3u << 3 | 3u;
    polys.push_back(q);
  }
  return model_words(polys);
}

// Milliseconds a frame: thread CPU and wall.
bench::Span build_ms(m3::Scene& scene, const m3::Real3D& r, m3::SceneBuilder& b, int frames) {
  bench::Timer t;
  for (int i = 0; i < frames; ++i) m3::build_scene(scene, r, &b);
  return {t.wall() * 1e3 / frames, t.cpu() * 1e3 / frames};
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 100;
  auto r = std::make_unique<m3::Real3D>();
  r->step = 0x21;
  DisplayList dl(*r);
  ViewportSpec v;
  v.scene = 0x1000;
  dl.viewport(kVp, v);
  uint32_t at = 0x10000;
  uint32_t model_at[kModels];
  for (int m = 0; m < kModels; ++m) {
    const auto w = make_model(m);
    dl.model(at, w);
    model_at[m] = at;
    at += uint32_t(w.size()) + 16;
  }
  for (uint32_t i = 1; i < 64; ++i) {
    const float a = float(i) * 0.1f;
    const float rows[9] = {std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)};
    dl.matrix(kTable, i, rows, float(i % 8) * 10.0f - 40.0f, -5.0f, 30.0f + float(i / 8) * 10.0f);
  }
  // A root with a sibling chain of groups; each group node holds a matrix and a list of 10
  // placements (translation-only nodes with a model child).
  uint32_t node = 0x1000, list = 0x40000;
  const int groups = kPlacements / 10;
  for (int g = 0; g < groups; ++g) {
    const uint32_t group_node = node;
    node += 10;
    std::vector<uint32_t> entries;
    for (int k = 0; k < 10; ++k) {
      const int p = g * 10 + k;
      NodeSpec leaf{.flags = 0x10, .t = {float(k % 5) * 2.0f, 0, float(k / 5) * 2.0f}, .child = model_ptr(model_at[p % kModels])};
      dl.node(node, leaf);
      entries.push_back(node);
      node += 10;
    }
    entries.back() |= 0x02000000;
    dl.words(list, entries);
    dl.node(group_node, NodeSpec{.matrix = uint32_t(1 + g % 63), .child = list_ptr(list),
                                 .sibling = g + 1 < groups ? node : 0});
    list += 16;
  }

  m3::Scene scene;
  m3::SceneBuilder builder;
  build_ms(scene, *r, builder, 3);  // warm: the lists reach their capacity
  const bench::Span ms = build_ms(scene, *r, builder, frames);
  std::printf("scene build: %.3f ms of thread CPU per frame (%.3f ms wall) (%d frames), %u polygons decoded, %u models, %u nodes, "
              "%zu opaque + %zu see-through vertices, %zu instances, %zu viewports\n",
              ms.cpu, ms.wall, frames, scene.polygons, scene.models_walked, scene.nodes_walked, scene.opaque.size(),
              scene.see_through.size(), scene.instances.size(), scene.viewports.size());

  // Smoothing between this frame and one whose group matrices moved a little.
  m3::Scene next;
  for (uint32_t i = 1; i < 64; ++i) {
    const float a = float(i) * 0.1f + 0.01f;
    const float rows[9] = {std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)};
    dl.matrix(kTable, i, rows, float(i % 8) * 10.0f - 39.8f, -5.0f, 30.2f + float(i / 8) * 10.0f);
  }
  m3::build_scene(next, *r, &builder);
  m3::Scene out;
  bool ok = m3::smooth_scene(scene, next, 0.5f, out);
  bench::Timer t;
  for (int i = 0; i < frames; ++i) ok &= m3::smooth_scene(scene, next, 0.5f, out);
  std::printf("smoothing: %.3f ms of thread CPU per picture (%.3f ms wall) (%zu instances)%s\n",
              t.cpu() * 1e3 / frames, t.wall() * 1e3 / frames, next.instances.size(), ok ? "" : " (refused)");
  return 0;
}
