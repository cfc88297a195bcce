#pragma once
// The title still: a set's title scene rendered offscreen a sixth taller and wider than the
// window, then cut to the window's size around the set's own horizontal anchor.
#include <cstdint>
#include <string>
#include <vector>

#include "real3d/scene.h"
#include "render/vk_renderer.h"

namespace ui {

// The render size and the left edge of the window cut from it, for a window of width x height.
// False when either side is below 16.
struct TitleFrame {
  int32_t render_width = 0, render_height = 0;
  int32_t x0 = 0;
};
bool title_frame(int32_t width, int32_t height, const std::string& set, TitleFrame& frame);

// The renderer's settings for the title render: kept's own with the render size, widescreen on,
// no aspect limit, no HUD spread, full picture scale; scudplus also unlit and without bloom.
m3::VkRenderer::Settings title_settings(const m3::VkRenderer::Settings& kept, const TitleFrame& frame,
                                        const std::string& set);

// Renders scene with its two sheets (2048 x 1024 texels each) over transparent tile layers and
// cuts the window out of the top rows, every alpha byte 255. The renderer's settings are put
// back on every way out; its layers stay the title's until the caller hands its own again.
// False when the sizes or sheets are wrong, a settings change fails or nothing is read back.
bool render_title_picture(m3::VkRenderer& renderer, const m3::Scene& scene, const std::vector<uint16_t>& sheet0,
                          const std::vector<uint16_t>& sheet1, int32_t width, int32_t height, const std::string& set,
                          std::vector<uint32_t>& pixels);

}  // namespace ui
