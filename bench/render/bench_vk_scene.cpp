// CPU time of VkRenderer::render for scene pictures (vertex assembly, sheet, layer and point-
// light uploads, recording): the synthetic set's frames, and a 100,000-polygon scene of eight
// viewports and 2,000 instances. Prints the milliseconds render reports (recording to submit),
// the whole call (with the wait for the previous picture's fence) and the vertex assembly
// alone. BENCH_VK_PICTURES sets the number of pictures (default 60).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_time.h"
#include "board/model3.h"
#include "synthetic_set/synthetic_set.h"
#include "scene/build.h"
#include "render/vk_renderer.h"

#include <filesystem>
#include <stdlib.h>

namespace {

// Builds the scene from a fixed seed, so repeated runs time the same triangles. The division by
// 2,000 instances rounds down: 100,000 polygons give 50 each, 5 see-through and 45 opaque, hence
// 270,000 opaque and 30,000 see-through vertices in all.
m3::Scene big_scene(size_t polygons) {
  m3::Scene s;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(-1.0f, 1.0f), depth(-60.0f, -2.0f);
  const int viewports = 8, instances = 2000;
  const size_t per_instance = polygons / instances;
  for (int i = 0; i < instances; ++i) {
    // Integer division keeps the viewport numbers in ascending order: instances 0 to 249 get
    // viewport 0, and 250 starts viewport 1. The ranges worked out further down depend on this
    // order.
    const int vp = i * viewports / instances;
    m3::SceneInstance in{};
    in.viewport = uint32_t(vp);
    // Taken before this instance's triangles are appended; the count is the growth of the list
    // since then, so an instance's opaque vertices must stay in one unbroken run.
    in.opaque_first = uint32_t(s.opaque.size());
    for (size_t t = 0; t < per_instance; ++t) {
      const float cx = pos(rng), cy = pos(rng), z = depth(rng);
      const bool see = t % 10 == 0;
      for (int k = 0; k < 3; ++k) {
        m3::SceneVertex v{};
        // Multiplying by the distance cancels a later perspective divide, so triangles keep one
        // projected size at any depth. With cx 0.5 and z -10, x is 5 at the first corner and 5.2
        // at the second, which divide back to 0.5 and 0.52.
        v.x = (cx + 0.02f * float(k == 1)) * -z;
        v.y = (cy + 0.02f * float(k == 2)) * -z;
        v.z = z;
        v.light = 1;
        v.colour = 0xFF808080u;
        // Of an instance's 50 triangles, numbers 0, 10, 20, 30 and 40 are see-through, and 0, 20
        // and 40 also carry the first-class flag.
        v.mode = see ? m3::scene_mode::kSeeThrough | (t % 20 == 0 ? m3::scene_mode::kFirstSeeClass : 0u) : 0u;
        v.nz = 1;
        v.probe_sun = v.probe_sky = 1;
        (see ? s.see_through : s.opaque).push_back(v);
      }
    }
    in.opaque_count = uint32_t(s.opaque.size() - in.opaque_first);
    s.instances.push_back(in);
  }
  // Viewport ranges follow the instances (instances are in viewport order).
  for (int vp = 0; vp < viewports; ++vp) {
    m3::SceneViewport v{};
    v.priority = vp < 6 ? 1 : 3;
    v.width = 496;
    v.height = 384;
    v.scale_x = v.scale_y = 2;
    // The opaque range runs from the first instance's start to the last instance's end. Viewport 1
    // covers instances 250 to 499: it starts at vertex 33,750 and holds 33,750.
    const size_t first_i = size_t(vp) * instances / viewports, end_i = size_t(vp + 1) * instances / viewports;
    v.opaque_first = s.instances[first_i].opaque_first;
    v.opaque_count = s.instances[end_i - 1].opaque_first + s.instances[end_i - 1].opaque_count - v.opaque_first;
    // An equal share is right only because each viewport has the same number of instances and each
    // instance the same number of see-through triangles: 250 times 15 vertices is 3,750. Uneven
    // instances would need ranges recorded as the opaque ones are.
    const size_t see_per = s.see_through.size() / viewports;
    v.see_first = uint32_t(see_per * size_t(vp));
    v.see_count = uint32_t(see_per);
    s.viewports.push_back(v);
  }
  s.polygons = uint32_t((s.opaque.size() + s.see_through.size()) / 3);
  return s;
}

// Running sums over the pictures, divided by their number only when printed. add_call reads a
// timer that is still running, so call it straight after the work being measured.
struct Figures {
  double recorded = 0, call = 0, call_cpu = 0;  // ms; call on wall time and on thread CPU
  void add_call(const bench::Timer& t) {
    call += t.wall() * 1e3;
    call_cpu += t.cpu() * 1e3;
  }
};

}  // namespace

int main() {
  if (!getenv("VK_ICD_FILENAMES")) setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
  const int pictures = getenv("BENCH_VK_PICTURES") ? std::atoi(getenv("BENCH_VK_PICTURES")) : 60;
  m3::VkRenderer r;
  m3::VkRenderer::Settings s;
  s.width = 992;
  s.height = 768;
  s.msaa = 4;
  r.apply_settings(s);
  std::string err;
  if (!r.init({}, err)) {
    std::fprintf(stderr, "bench_vk_scene: %s\n", err.c_str());
    return 1;
  }
  std::vector<uint32_t> back(496 * 384, 0), front(496 * 384, 0);
  for (size_t i = 0; i < back.size(); i += 7) back[i] = 0xFF204060u;
  ui::DrawList no_ui;

  // The synthetic set: one board frame, then its picture, with new layer pictures each time.
  std::string dir = (std::filesystem::temp_directory_path() / "bench_vk_scene-XXXXXX").string();
  // mkdtemp replaces the X's inside dir itself, so the paths built from it afterwards, and the
  // removal at the end, use the real folder name.
  if (!mkdtemp(dir.data()) || !synth::write_data_folder(dir + "/dayto2pe", synth::step21(), err)) {
    std::fprintf(stderr, "bench_vk_scene: synthetic set: %s\n", err.c_str());
    return 1;
  }
  auto board = std::make_unique<m3::Model3>();
  if (!board->load_roms(dir + "/dayto2pe", err)) {
    std::fprintf(stderr, "bench_vk_scene: %s\n", err.c_str());
    return 1;
  }
  board->reset();
  m3::Scene scene;
  Figures syn;
  // Read before the loop so that the difference afterwards counts only the uploads made during
  // these pictures.
  uint64_t uploads_before = r.sheet_uploads();
  for (int i = 0; i < pictures; ++i) {
    board->run_frame();
    board->audio.clear();
    // The scene is rebuilt only when the board has flagged a new frame, and clearing the flag
    // stops the same frame being built twice. Otherwise the previous scene is drawn again.
    if (board->real3d_frame_ready) {
      m3::build_scene(scene, board->real3d);
      board->real3d_frame_ready = 0;
    }
    r.set_layers(back.data(), front.data(), 496, nullptr, nullptr);
    // Started after the board frame, the scene build and set_layers, so their time stays out of
    // the figures.
    bench::Timer t;
    syn.recorded += r.render_frame(&board->real3d, &scene, &no_ui);
    syn.add_call(t);
  }
  const uint64_t syn_uploads = r.sheet_uploads() - uploads_before;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);

  // 100,000 polygons.
  const m3::Scene big = big_scene(100000);
  std::vector<uint16_t> sheet(2048 * 1024, 0x7FFF);
  Figures many;
  // Nothing is read back between pictures, so the calls follow one another directly.
  for (int i = 0; i < pictures; ++i) {
    bench::Timer t;
    many.recorded += r.render(&big, sheet.data(), sheet.data(), false, &no_ui);
    many.add_call(t);
  }
  // Room for both vertex lists together, 300,000 vertices here; the same buffer is written over on
  // each pass.
  std::vector<m3::SceneVertex> out(big.opaque.size() + big.see_through.size());
  m3::VkRenderer::Assembly as;
  // One timer spans the whole loop and is divided by the number of pictures, unlike the sums
  // above, which time each call separately.
  bench::Timer ta;
  for (int i = 0; i < pictures; ++i) m3::VkRenderer::assemble_vertices(big, out.data(), true, as);
  const double assembly = ta.cpu() * 1e3 / pictures, assembly_wall = ta.wall() * 1e3 / pictures;
  std::vector<uint32_t> px;
  r.read_back(px);

  std::printf("vk scene 992x768 msaa %d on %s, %d pictures\n", r.samples(), r.gpu_name().c_str(), pictures);
  std::printf("  synthetic set: render %.3f ms (recording to submit), call %.3f ms of thread CPU (%.3f ms wall) a "
              "picture; %llu sheet uploads, %zu viewports\n",
              syn.recorded / pictures, syn.call_cpu / pictures, syn.call / pictures, (unsigned long long)syn_uploads,
              scene.viewports.size());
  std::printf("  %u polygons (%zu viewports, %zu instances): render %.3f ms (recording to submit), call %.3f ms of "
              "thread CPU (%.3f ms wall, with the wait for the previous picture), vertex assembly alone %.3f ms of "
              "thread CPU (%.3f ms wall) a picture\n",
              big.polygons, big.viewports.size(), big.instances.size(), many.recorded / pictures,
              many.call_cpu / pictures, many.call / pictures, assembly, assembly_wall);
  // Comes after the printing, which still asks the renderer for its sample count and device name.
  r.destroy();
  return 0;
}
