// Light-bake throughput: a generated course baked with one worker and with all of them,
// printing wall seconds beside the CPU seconds of all its threads, rays a second of each, the
// speedup (a wall figure: the goal is about spreading the work) and whether both bakes gave the
// same bytes.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench_time.h"
#include "scenery/bake.h"

namespace {

struct Course {
  std::vector<float> tris;
  std::vector<uint8_t> unlit;
  std::vector<float> samples, light;
  std::vector<std::vector<float>> items;

  void triangle(const float* a, const float* b, const float* c, bool dark) {
    for (const float* p : {a, b, c}) tris.insert(tris.end(), p, p + 3);
    unlit.push_back(dark);
  }
  void quad(const float* a, const float* b, const float* c, const float* d, bool dark = false) {
    triangle(a, b, c, dark);
    triangle(a, c, d, dark);
  }
  // A box: four walls and a roof (10 triangles).
  void box(float x, float z, float w, float d, float h, bool dark) {
    const float p[8][3] = {{x, 0, z}, {x + w, 0, z}, {x + w, 0, z + d}, {x, 0, z + d},
                           {x, h, z}, {x + w, h, z}, {x + w, h, z + d}, {x, h, z + d}};
    quad(p[0], p[1], p[5], p[4], dark);
    quad(p[1], p[2], p[6], p[5], dark);
    quad(p[2], p[3], p[7], p[6], dark);
    quad(p[3], p[0], p[4], p[7], dark);
    quad(p[4], p[5], p[6], p[7], dark);
  }
};

// A ring road of radius 950 with rolling ground, boxes beside it, tunnels over parts of it,
// and the bake polygons on the ground and the boxes' walls.
Course make_course() {
  Course c;
  std::mt19937 rng(2024);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  const float radius = 950.0f;
  auto ground = [](float x, float z) { return 2.0f * std::sin(x * 0.01f) * std::cos(z * 0.013f); };
  // Ground: a 240 x 240 grid of quads over the course (115,200 triangles).
  const int grid = 240;
  const float cell = 2200.0f / float(grid), x0 = -1100.0f;
  for (int i = 0; i < grid; ++i)
    for (int j = 0; j < grid; ++j) {
      const float ax = x0 + float(i) * cell, az = x0 + float(j) * cell, bx = ax + cell, bz = az + cell;
      const float a[3] = {ax, ground(ax, az), az}, b[3] = {bx, ground(bx, az), az};
      const float cc[3] = {bx, ground(bx, bz), bz}, d[3] = {ax, ground(ax, bz), bz};
      c.quad(a, d, cc, b);
    }
  // Boxes along the road (about 3,000 boxes: 30,000 triangles).
  for (int k = 0; k < 3000; ++k) {
    const float a = float(k) * 6.2831853f / 3000.0f, side = (k & 1) ? 1.0f : -1.0f;
    const float r = radius + side * (20.0f + 30.0f * u(rng));
    c.box(r * std::cos(a), r * std::sin(a), 3 + 6 * u(rng), 3 + 6 * u(rng), 4 + 20 * u(rng), k % 9 == 0);
  }
  // Tunnels: roofs over a few stretches of the road (the rest of the 150,000).
  for (int k = 0; k < 2400; ++k) {
    if ((k / 200) % 3 != 0) continue;
    const float a0 = float(k) * 6.2831853f / 2400.0f, a1 = float(k + 1) * 6.2831853f / 2400.0f;
    const float in = radius - 15.0f, out = radius + 15.0f, h = 9.0f;
    const float p[4][3] = {{in * std::cos(a0), h, in * std::sin(a0)},
                           {out * std::cos(a0), h, out * std::sin(a0)},
                           {out * std::cos(a1), h, out * std::sin(a1)},
                           {in * std::cos(a1), h, in * std::sin(a1)}};
    c.quad(p[0], p[1], p[2], p[3]);
    c.quad(p[0], p[3], p[2], p[1]);
  }
  // Camera samples around the ring.
  const int samples = 6000;
  for (int s = 0; s < samples; ++s) {
    const float a = float(s) * 6.2831853f / float(samples);
    const float x = radius * std::cos(a), z = radius * std::sin(a);
    c.samples.insert(c.samples.end(), {x, ground(x, z) + 1.5f, z});
    c.light.insert(c.light.end(), {0.4f, 0.8f, 0.3f, 1, 0.5f, 0, 0, 0, 0, 0, 0});
  }
  // 60,000 bake polygons in 600 items: quads on the ground near the road.
  c.items.resize(600);
  for (int k = 0; k < 60000; ++k) {
    const float a = float(k) * 6.2831853f / 60000.0f, r = radius + 60.0f * (u(rng) - 0.5f);
    const float x = r * std::cos(a), z = r * std::sin(a);
    auto& it = c.items[size_t(k) / 100];
    it.insert(it.end(), {x, ground(x, z), z, x + 1, ground(x + 1, z), z, x + 1, ground(x + 1, z + 1), z + 1, x,
                         ground(x, z + 1), z + 1, 0, 1, 0, float(3 + (k & 1))});
  }
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  const Course course = make_course();
  m3::bake::Source src;
  src.triangles = course.tris;
  src.unlit = course.unlit;
  src.samples = &course.samples;
  src.sample_light = &course.light;
  src.items = course.items.size();
  src.item_records = [&](size_t k, std::vector<float>& out) {
    out = course.items[k];
    return true;
  };
  const unsigned all = argc > 1 ? unsigned(std::atoi(argv[1])) : m3::bake::default_workers();
  std::printf("bench_bake: %zu triangles, %zu samples, %zu polygons\n", course.unlit.size(), course.samples.size() / 3,
              size_t(60000));

  struct Run {
    std::vector<float> probes;
    std::vector<uint8_t> records;
    std::vector<uint32_t> starts;
    m3::bake::Figures f;
  } one, many;
  for (auto* r : {&one, &many}) {
    const unsigned workers = r == &one ? 1 : all;
    const double cpu0 = bench::process_cpu_now();
    m3::bake::run(src, r->probes, true, &r->records, &r->starts, workers, &r->f);
    const double cpu = bench::process_cpu_now() - cpu0;
    const double rays = double(r->f.probe_rays + r->f.vertex_rays) / 1e6;
    std::printf(
        "bench_bake: %2u workers: %.2f s wall (probes %.2f s, vertices %.2f s), %.2f s of CPU in all threads, "
        "%.1f M rays, %.2f M rays/s wall, %.2f M rays a CPU second\n",
        r->f.workers, r->f.total_seconds, r->f.probe_seconds, r->f.vertex_seconds, cpu, rays, rays / r->f.total_seconds,
        rays / cpu);
  }
  const bool same = one.probes.size() == many.probes.size() &&
                    std::memcmp(one.probes.data(), many.probes.data(), 4 * one.probes.size()) == 0 &&
                    one.records == many.records && one.starts == many.starts;
  std::printf("bench_bake: speedup %.2fx with %u workers (goal 6x on 15 cores), outputs %s\n",
              one.f.total_seconds / many.f.total_seconds, many.f.workers, same ? "identical" : "DIFFERENT");
  return same ? 0 : 1;
}
