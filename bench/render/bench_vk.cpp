// Prints the CPU milliseconds of VkRenderer::render for a menu picture (landscape, boxes,
// atlas text) and of a whole render + read-back (wall, and the calling thread's CPU: the
// software driver draws on threads of its own), at 992 x 768 with 1 and 4 samples.
// BENCH_VK_PICTURES sets the number of pictures (default 60).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_time.h"
#include "render/vk_renderer.h"

namespace {

// Appends one rectangle as six vertices. In mode 1, u and v become offsets from the centre in the
// units of x and y: the 360 by 40 box below runs from -180 to 180 and from -20 to 20. In the other
// modes they run from 0 to 1. A null shape leaves all four shape values at zero.
void quad(ui::DrawList& dl, float x0, float y0, float x1, float y1, uint32_t mode, const float shape[4]) {
  const float hw = (x1 - x0) * 0.5f, hh = (y1 - y0) * 0.5f;
  auto v = [&](float x, float y, float u, float w) {
    ui::DrawVertex d{};
    d.x = x;
    d.y = y;
    d.u = mode == 1 ? (u - 0.5f) * 2 * hw : u;
    d.v = mode == 1 ? (w - 0.5f) * 2 * hh : w;
    d.colour = 200u | 180u << 8 | 255u << 16 | 200u << 24;
    for (int i = 0; i < 4; ++i) d.shape[i] = shape ? shape[i] : 0.0f;
    d.mode = mode;
    dl.vertices.push_back(d);
  };
  // Two triangles share the diagonal from top right to bottom left, and both turn the same way
  // round.
  v(x0, y0, 0, 0);
  v(x1, y0, 1, 0);
  v(x0, y1, 0, 1);
  v(x1, y0, 1, 0);
  v(x1, y1, 1, 1);
  v(x0, y1, 0, 1);
}

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main() {
  // Set only when the caller has chosen no driver, and before init, because the Vulkan loader
  // reads it while creating the instance.
  if (!getenv("VK_ICD_FILENAMES")) setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
  const int pictures = getenv("BENCH_VK_PICTURES") ? std::atoi(getenv("BENCH_VK_PICTURES")) : 60;
  const int W = 992, H = 768;
  // Each sample count gets a renderer of its own, so init is timed afresh and nothing carries over
  // from the previous pass.
  for (int msaa : {1, 4}) {
    m3::VkRenderer r;
    m3::VkRenderer::Settings s;
    s.width = W;
    s.height = H;
    s.msaa = msaa;
    r.apply_settings(s);
    std::string err;
    double t0 = now_ms();
    if (!r.init({}, err)) {
      std::fprintf(stderr, "bench_vk: %s\n", err.c_str());
      return 1;
    }
    const double init_ms = now_ms() - t0;
    std::vector<uint32_t> atlas(2048 * 64, 0xFFFFFFFFu);
    r.set_picture(atlas.data(), 2048, 64);
    ui::DrawList dl;
    quad(dl, 0, 0, W, H, 2, nullptr);
    // Boxes 40 high at steps of 17 overlap their neighbours, so pixels are covered more than once.
    // With the full-size quad this makes 81 quads, or 486 vertices.
    for (int i = 0; i < 40; ++i) {
      const float shape[4] = {180, 18, 12, 0};
      float y = 40.0f + 17.0f * float(i);
      quad(dl, 100, y, 460, y + 40, 1, shape);
      quad(dl, 520, y, 900, y + 14, 0, nullptr);
    }
    double record = 0, whole = 0, whole_cpu = 0;
    std::vector<uint32_t> px;
    for (int i = 0; i < pictures; ++i) {
      dl.time = float(i) / 60.0f;
      bench::Timer t;
      // record adds up the milliseconds that render itself returns, while the timer also spans the
      // read-back, so the two printed figures measure different stretches.
      record += r.render(nullptr, nullptr, nullptr, false, &dl);
      r.read_back(px);
      whole += t.wall() * 1e3;
      whole_cpu += t.cpu() * 1e3;
    }
    std::printf("vk %dx%d msaa %d on %s: init %.1f ms; render (CPU) %.3f ms, render + read-back %.2f ms a picture "
                "wall, %.3f ms of the calling thread's CPU (%d pictures, %zu UI vertices)\n",
                W, H, r.samples(), r.gpu_name().c_str(), init_ms, record / pictures, whole / pictures,
                whole_cpu / pictures, pictures, dl.vertices.size());
    r.destroy();
  }
  return 0;
}
