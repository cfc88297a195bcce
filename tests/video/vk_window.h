/*
 * Gives presentation tests a display and a window of their own. Xvfb starts the server and sets
 * DISPLAY, and TestWindow then opens an SDL window through that variable, so the server has to be
 * started first and outlive the window. The window supplies the Vulkan extensions and surface, and
 * its pixels can be read back through X to check what was presented.
 */
#pragma once
// A private X server (Xvfb on a free display) and a bare SDL2 window with a Vulkan surface,
// for presentation tests. Not the application's window adapter.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <SDL2/SDL_vulkan.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

extern char** environ;

namespace vktest {

class Xvfb {
 public:
  // Starts Xvfb on a display it picks itself and points DISPLAY at it.
  bool start(std::string& error) {
    int fds[2];
    if (pipe(fds) != 0) {
      error = "xvfb: no pipe";
      return false;
    }
    std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must stay unchanged until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child needs only the write end, whose number it got on its command line.
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    int rc = posix_spawnp(&pid_, "Xvfb", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // With the parent's copy closed, a server that dies early ends the read at once instead of
    // running into the timeout.
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      // After a failed spawn the pid is unspecified, and the destructor must not signal it.
      pid_ = -1;
      error = "xvfb: could not be started";
      return false;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // Reads up to the line feed, waiting at most 10 s for each byte. "99" and a line feed give
    // display ":99".
    while (poll(&p, 1, 10000) > 0) {
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (number.empty()) {
      error = "xvfb: no display number";
      return false;
    }
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    return true;
  }
  // Also ends a server that started but never reported a number. The wait keeps it from staying
  // behind as a zombie.
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

class TestWindow {
 public:
  bool open(int w, int h, std::string& error) {
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      error = std::string("sdl: ") + SDL_GetError();
      return false;
    }
    // Set before the window is made, so that SDL is shut down even if that fails.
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
  // The first call asks for the count and the second fills the names.
  std::vector<const char*> instance_extensions() const {
    unsigned n = 0;
    SDL_Vulkan_GetInstanceExtensions(window_, &n, nullptr);
    std::vector<const char*> names(n);
    SDL_Vulkan_GetInstanceExtensions(window_, &n, names.data());
    return names;
  }
  // The caller owns the surface and must destroy it before the window and the instance.
  VkSurfaceKHR make_surface(VkInstance instance) const {
    VkSurfaceKHR s = VK_NULL_HANDLE;
    return SDL_Vulkan_CreateSurface(window_, instance, &s) ? s : VK_NULL_HANDLE;
  }
  void drawable_size(int& w, int& h) const { SDL_Vulkan_GetDrawableSize(window_, &w, &h); }
  void resize(int w, int h) { SDL_SetWindowSize(window_, w, h); }
  // Discards the events, but polling is what lets SDL take in a resize.
  void pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
  }
  // The window's pixels as RGBA words (A = 255), through the X server.
  bool screenshot(std::vector<uint32_t>& px, int& w, int& h) const {
    SDL_SysWMinfo info;
    // SDL requires the version to be filled in before the query.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* d = info.info.x11.display;
    ::Window xw = info.info.x11.window;
    // Waits until the server has handled the requests sent so far.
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
        // Swaps red and blue: 0x112233 from X becomes 0xFF332211, with red in the lowest byte.
        unsigned long p = XGetPixel(img, x, y);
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
