// The clock, the app-away flags and the video settings, shared by start-up and the threads.
#include "app/program.h"

#include <algorithm>
#include <cstdio>

#include "real3d/scene.h"

namespace sdl = plat::sdl;

// Turns counter ticks into seconds, keeps one set of away flags for the whole program, and carries
// the player's settings to the renderer. The lifecycle handler raises the flags and the picture
// loop takes them, while apply_video_settings reports the drawn size through the pointers in its
// record.
double elapsed_seconds(const Clock& c) { return double(sdl::performance_counter() - c.start) / double(c.frequency); }

namespace {
AwayFlags g_away;
}  // namespace

AwayFlags& away_flags() { return g_away; }

void on_app_lifecycle_event(sdl::EventType t) {
  if (t == sdl::EventType::WillEnterBackground) {
    // in_background follows the present state; went_away and came_back stay raised until a reader
    // clears them.
    g_away.in_background.exchange(1);
    g_away.went_away.exchange(1);
  } else if (t == sdl::EventType::DidEnterForeground) {
    g_away.in_background.exchange(0);
    g_away.came_back.exchange(1);
  }
}

void apply_video_settings(VideoRecord& v, int width, int height) {
  *v.width = width;
  *v.height = height;
  const ui::Settings& s = *v.settings;
  int dw = width, dh = height;
  if (s.render_height > 0 && s.render_height < height && !*v.full_size) {
    dh = s.render_height;
    // Keeps the window's shape: 1920x1080 with a render height of 720 gives 1280x720. The product
    // is taken in 64 bits so that it cannot overflow.
    dw = int(int64_t(s.render_height) * width / height);
    *v.width = dw;
    *v.height = dh;
  }
  m3::VkRenderer::Settings r;
  r.width = std::max(dw, 64);
  r.height = std::max(dh, 48);
  r.widescreen = s.widescreen;
  // Any value other than 1 or 2 passes 0.
  r.max_aspect = s.max_aspect == 1 ? 16.0f / 9.0f : s.max_aspect == 2 ? 7.0f / 3.0f : 0.0f;
  r.lighting = s.lighting;
  r.texture_filter = s.texture_filter;
  r.msaa = s.msaa;
  r.bloom = s.bloom;
  r.spread = 1;
  r.bloom_strength = 1.0f;
  r.picture_scale = 1.0f;
  m3::scene_car_shadow.exchange(s.car_shadow);
  m3::scene_baked_light.exchange(s.baked_light);
  m3::scene_flame_light.exchange(s.flame_light);
  std::string error;
  if (!v.renderer->apply_settings(r, &error)) std::fprintf(stderr, "%s\n", error.c_str());
}

bool refresh_ui_atlas(Display& display) {
  return ui::refresh_ui_atlas(display.overlay, display.pixel_w, display.pixel_h,
                       [&](const uint32_t* pixels, int width, int rows) {
                         display.renderer.set_picture(pixels, width, rows);
                       });
}
