#pragma once
// The window and its renderer, the picture loop's alone once start-up is over, with the video
// settings and the UI atlas that follow the window's size.
#include "plat/sdl/sdl.h"
#include "ui/overlay.h"
#include "ui/settings.h"
#include "render/vk_renderer.h"

// The argument record of apply_video_settings: the drawn size, written back.
struct VideoRecord {
  int* width;
  int* height;
  ui::Settings* settings;
  bool* full_size;
  m3::VkRenderer* renderer;
};
// The renderer's settings for a window of width x height pixels; the drawn size is reduced
// to render_height only while the full-size flag is clear.
void apply_video_settings(VideoRecord& v, int width, int height);

struct Display {
  plat::sdl::Window* window = nullptr;
  m3::VkRenderer renderer;
  int pixel_w = 0, pixel_h = 0;
  int video_w = 0, video_h = 0;
  bool full_size = true;
  VideoRecord video{&video_w, &video_h, nullptr, &full_size, &renderer};
  ui::Overlay overlay;  // the picture loop's UI draw list and atlas
};

// Builds the UI atlas for the window's pixel size and hands it to the renderer when rebuilt;
// true when it was.
bool refresh_ui_atlas(Display& display);
