/*
 * Opens one SDL window on a chosen X server, hands out what Vulkan needs to draw into it, and
 * reads the shown pixels back through Xlib. open() has to succeed first, because the other methods
 * work on the window it creates. The instance passed to make_surface() needs the extensions from
 * instance_extensions(). After resize(), pump() lets SDL take in the server's events before
 * drawable_size() is read.
 */
#pragma once
// A bare SDL2 window with a Vulkan surface on the test's own X server, for presentation tests.
// Not the application's window adapter.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <SDL2/SDL_vulkan.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "support/x_server.h"

namespace vktest {

class TestWindow {
 public:
  // Opens the window on the given server (sets this process's DISPLAY to it).
  bool open(const test_support::XServer& x, int w, int h, std::string& error) {
    // Both variables must be set before SDL_Init, which reads them to pick its driver and display;
    // the final 1 replaces values already there.
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      error = std::string("sdl: ") + SDL_GetError();
      return false;
    }
    // Set before the window is made, so the destructor still shuts SDL down if creation fails.
    sdl_ = true;
    window_ = SDL_CreateWindow("ostrel test", 0, 0, w, h, SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
    if (!window_) {
      error = std::string("sdl: ") + SDL_GetError();
      return false;
    }
    return true;
  }
  ~TestWindow() {
    if (window_) SDL_DestroyWindow(window_);
    if (sdl_) SDL_Quit();
  }
  std::vector<const char*> instance_extensions() const {
    unsigned n = 0;
    // The null call only fetches the count that sizes the vector; the second fills in the names.
    SDL_Vulkan_GetInstanceExtensions(window_, &n, nullptr);
    std::vector<const char*> names(n);
    SDL_Vulkan_GetInstanceExtensions(window_, &n, names.data());
    return names;
  }
  VkSurfaceKHR make_surface(VkInstance instance) const {
    VkSurfaceKHR s = VK_NULL_HANDLE;
    return SDL_Vulkan_CreateSurface(window_, instance, &s) ? s : VK_NULL_HANDLE;
  }
  void drawable_size(int& w, int& h) const { SDL_Vulkan_GetDrawableSize(window_, &w, &h); }
  void resize(int w, int h) { SDL_SetWindowSize(window_, w, h); }
  void pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
  }
  // The window's pixels as RGBA words (A = 255), through the X server.
  bool screenshot(std::vector<uint32_t>& px, int& w, int& h) const {
    SDL_SysWMinfo info;
    // SDL checks this version field before filling the struct, so it must be set first.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* d = info.info.x11.display;
    ::Window xw = info.info.x11.window;
    // Waits until the server has handled the requests already sent on this connection.
    XSync(d, False);
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, xw, &a)) return false;
    w = a.width;
    h = a.height;
    XImage* img = XGetImage(d, xw, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!img) return false;
    px.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        unsigned long p = XGetPixel(img, x, y);
        // Red moves from bits 16-23 to the low byte: p = 0x112233 becomes 0xFF332211.
        px[size_t(y) * size_t(w) + size_t(x)] =
            uint32_t((p >> 16) & 255) | uint32_t((p >> 8) & 255) << 8 | uint32_t(p & 255) << 16 | 0xFF000000u;
      }
    XDestroyImage(img);
    return true;
  }

 private:
  bool sdl_ = false;
  SDL_Window* window_ = nullptr;
};

}  // namespace vktest
