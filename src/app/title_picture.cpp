/*
 * Draws one scene offscreen larger than the window and copies a window-sized cut of it into
 * pixels. title_frame works out the render size and cut, title_settings adapts the renderer's
 * current settings to them, and render_title_picture applies those, draws, reads back and restores
 * the old ones before it copies. The renderer is shared state: its settings are only borrowed,
 * while its layers stay replaced.
 */
#include "app/title_picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tiles/tile_layers.h"

namespace ui {

namespace {

constexpr size_t kSheetTexels = 2048 * 1024;

}  // namespace

bool title_frame(int32_t width, int32_t height, const std::string& set, TitleFrame& frame) {
  if (width < 16 || height < 16) return false;
  frame.render_width = int32_t(std::lround(double(width) * 1.2));
  frame.render_height = int32_t(std::lround(double(height) * 1.2));
  // Daytona USA 2 Power Edition's title stands right of the middle.
  const double anchor = set == "dayto2pe" ? 0.568 : 0.5;
  // Puts the anchor at the middle of the cut: 1920 x 1080 renders at 2304 x 1296, so x0 is 192 at
  // 0.5 and 349 at 0.568.
  const int64_t x0 = std::lround(double(frame.render_width) * anchor - double(width) * 0.5);
  // Keeps x0 + width within render_width, which the row copy relies on.
  frame.x0 = int32_t(std::clamp<int64_t>(x0, 0, frame.render_width - width));
  return true;
}

m3::VkRenderer::Settings title_settings(const m3::VkRenderer::Settings& kept, const TitleFrame& frame,
                                        const std::string& set) {
  m3::VkRenderer::Settings s = kept;
  s.width = frame.render_width;
  s.height = frame.render_height;
  s.widescreen = 1;
  s.max_aspect = 0;
  s.spread = 0;
  s.picture_scale = 1.0f;
  if (set == "scudplus") {
    s.lighting = 0;
    s.bloom = 0;
  }
  return s;
}

bool render_title_picture(m3::VkRenderer& renderer, const m3::Scene& scene, const std::vector<uint16_t>& sheet0,
                          const std::vector<uint16_t>& sheet1, int32_t width, int32_t height, const std::string& set,
                          std::vector<uint32_t>& pixels) {
  TitleFrame frame;
  if (!title_frame(width, height, set, frame)) return false;
  if (sheet0.size() != kSheetTexels || sheet1.size() != kSheetTexels) return false;
  const m3::VkRenderer::Settings kept = renderer.settings();
  if (!renderer.apply_settings(title_settings(kept, frame, set))) {
    // A failed change may still need undoing, so kept is applied here too.
    renderer.apply_settings(kept);
    return false;
  }
  const std::vector<uint32_t> clear(size_t(renderer.layer_width()) * m3::kTileLines, 0);
  renderer.set_layers(clear.data(), clear.data(), renderer.layer_width(), nullptr, nullptr);
  renderer.render(&scene, sheet0.data(), sheet1.data(), true, nullptr);
  std::vector<uint32_t> full;
  const bool read = renderer.read_back(full);
  // Restored before read is tested, so a failed read-back also leaves the old settings in place.
  if (!renderer.apply_settings(kept)) return false;
  // The copy below indexes full by the frame's size, so any other size would read out of bounds.
  if (!read || full.size() != size_t(frame.render_width) * size_t(frame.render_height)) return false;

  // The top rows: the lower sixth of the taller render is left out.
  pixels.resize(size_t(width) * size_t(height));
  for (int32_t y = 0; y < height; ++y) {
    const uint32_t* from = full.data() + size_t(y) * size_t(frame.render_width) + size_t(frame.x0);
    uint32_t* to = pixels.data() + size_t(y) * size_t(width);
    for (int32_t x = 0; x < width; ++x) to[x] = from[x] | 0xFF000000u;
  }
  return true;
}

}  // namespace ui
