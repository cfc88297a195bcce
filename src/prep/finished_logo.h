#pragma once
// The picture thread's end of a logo job: the Daytona logos, 3D models, rendered offscreen over
// black and over white and cut; Scud Race's, cut on the job's thread already, taken as it is;
// then logo.png and logo.version written in the set's folder and the job finished.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace m3 {
class VkRenderer;
}

namespace ui {

class Preparer;

// Draws with draw twice at 1920 x 1440 (over opaque black, then over opaque white back layers)
// and cuts the logo from the pair. The renderer's settings are put back; false when the logo's
// settings or the read-backs failed or no logo was seen.
bool render_title_logo(m3::VkRenderer& renderer, const std::function<void(m3::VkRenderer&)>& draw,
                       std::vector<uint32_t>& pixels, int32_t& width, int32_t& height);

// Takes the oldest finished logo, makes and stores its picture and finishes its job: the set's
// name, or empty when none was waiting. The renderer's layers and sheets are the logo's
// afterwards: the caller hands it its own again.
std::string handle_finished_logo(Preparer& preparer, m3::VkRenderer& renderer, const std::string& data_root);

}  // namespace ui
