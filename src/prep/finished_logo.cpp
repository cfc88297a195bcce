/*
 * Finishes one waiting logo job per call. A job with a scene is rendered over two back layers of
 * known colour, from which cut_logo recovers the transparency; a job without one brings its pixels
 * already cut. The renderer's settings are changed only for the two renders, and the job is
 * reported finished whether or not a file was written.
 */
#include "prep/finished_logo.h"

#include <cstdio>

#include "prep/logo.h"
#include "prep/preparer.h"
#include "prep/title_run.h"
#include "ui/png.h"
#include "render/vk_renderer.h"

namespace ui {

namespace {

constexpr int32_t kLogoW = 1920, kLogoH = 1440;

}  // namespace

bool render_title_logo(m3::VkRenderer& renderer, const std::function<void(m3::VkRenderer&)>& draw,
                       std::vector<uint32_t>& pixels, int32_t& width, int32_t& height) {
  const m3::VkRenderer::Settings kept = renderer.settings();
  m3::VkRenderer::Settings s = kept;
  s.width = kLogoW;
  s.height = kLogoH;
  s.widescreen = 0;
  s.max_aspect = 0;
  s.spread = 1;
  s.lighting = 1;
  s.texture_filter = 1;
  s.msaa = 4;
  s.bloom = 1;
  s.bloom_strength = 1.0f;
  s.picture_scale = 0.6f;
  std::vector<uint32_t> over[2];
  bool drawn = renderer.apply_settings(s);
  if (drawn) {
    const std::vector<uint32_t> front(size_t(kLayerWidth) * kLayerHeight, 0);
    // Black first, then white, the order cut_logo expects. A pixel equal in both renders is
    // opaque, and one that shows the full back colour is empty.
    const uint32_t colours[2] = {0xFF000000u, 0xFFFFFFFFu};
    for (int pass = 0; pass < 2 && drawn; ++pass) {
      const std::vector<uint32_t> back(front.size(), colours[pass]);
      renderer.set_layers(back.data(), front.data(), kLayerWidth, nullptr, nullptr);
      draw(renderer);
      // A read-back of any other size counts as a failure and ends the loop.
      drawn = renderer.read_back(over[pass]) && over[pass].size() == size_t(kLogoW) * kLogoH;
    }
  }
  // Runs even when the logo's settings or a render failed, so the caller's settings come back on
  // those paths too. If restoring fails, no logo is cut.
  if (!renderer.apply_settings(kept)) return false;
  return drawn && cut_logo(over[0], over[1], kLogoW, kLogoH, pixels, width, height);
}

std::string handle_finished_logo(Preparer& preparer, m3::VkRenderer& renderer, const std::string& data_root) {
  std::shared_ptr<Preparer::Logo> logo = preparer.next_logo();
  if (!logo) return "";
  LogoSource& source = logo->source;
  std::vector<uint32_t> pixels = std::move(source.logo_pixels);
  int32_t width = source.logo_width, height = source.logo_height;
  bool ok;
  if (source.logo_scene) {
    constexpr size_t kSheet = size_t(2048) * 1024;
    // A sheet that is not exactly 2048 x 1024 texels is passed as null instead of as a buffer of
    // unexpected length.
    const uint16_t* sheet0 = source.logo_sheet0.size() == kSheet ? source.logo_sheet0.data() : nullptr;
    const uint16_t* sheet1 = source.logo_sheet1.size() == kSheet ? source.logo_sheet1.data() : nullptr;
    auto draw_logo_scene = [&](m3::VkRenderer& r) { r.render(source.logo_scene.get(), sheet0, sheet1, true, nullptr); };
    ok = render_title_logo(renderer, draw_logo_scene, pixels, width, height);
  } else {
    ok = !pixels.empty();
  }
  bool done = false;
  const std::string folder = data_root + "/" + logo->set;
  if (ok) {
    const std::string path = folder + "/logo.png";
    if (write_png(path, pixels, width, height, true)) {
      // Written only after the picture is stored, so a failed write_png does not update the
      // version.
      write_logo_version(folder, logo->set);
      std::printf("logo: %s (%dx%d)\n", path.c_str(), width, height);
      std::fflush(stdout);
      done = true;
    }
  } else {
    std::fprintf(stderr, "logo: not found on %s's title screen\n", logo->set.c_str());
  }
  preparer.finish_logo(logo->set, done);
  return logo->set;
}

}  // namespace ui
