// Draws one menu screen into the UI draw list and writes the renderer's picture of it as a PNG,
// headless on lavapipe unless VK_ICD_FILENAMES names another driver.
//
//   menu_picture SCREEN WxH OUT.png [--logo] [--title] [--cards] [--font] [--time T]
//
// SCREEN is a screen's number (0-11) or name (see menu_scenes.cpp; "first-run-roms" is the ROMs
// screen of a first run). --logo, --title, --cards and --font give synthetic stand-ins for the
// game's logo, the title scene, the Scud Race course cards and the game's bitmap font (with it
// the screens that have the arcade look show it). --time is the clock handed to the menus (10).
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "menu_scenes.h"
#include "ui/png.h"
#include "render/vk_renderer.h"

namespace {

int usage(const std::string& text) {
  std::fprintf(stderr, "menu_picture: %s\n", text.c_str());
  std::fprintf(stderr, "usage: menu_picture SCREEN WxH OUT.png [--logo] [--title] [--cards] [--font] [--time T]\n");
  return 2;
}

bool parse_size(const std::string& text, int& w, int& h) {
  const size_t x = text.find('x');
  if (x == std::string::npos || x == 0 || x + 1 >= text.size()) return false;
  char* end = nullptr;
  const long a = std::strtol(text.c_str(), &end, 10);
  if (end != text.c_str() + x) return false;
  const long b = std::strtol(text.c_str() + x + 1, &end, 10);
  if (*end != '\0' || a < 64 || b < 64 || a > 8192 || b > 8192) return false;
  w = int(a);
  h = int(b);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> plain;
  menuscene::Pictures pictures;
  float t = 10;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--logo") pictures.logo = true;
    else if (a == "--title") pictures.title = true;
    else if (a == "--cards") pictures.cards = true;
    else if (a == "--font") pictures.font = true;
    else if (a == "--time") {
      if (i + 1 >= argc) return usage("--time needs a value");
      char* end = nullptr;
      t = std::strtof(argv[++i], &end);
      if (*end != '\0') return usage("--time: not a number: " + std::string(argv[i]));
    } else if (a.size() > 1 && a[0] == '-') {
      return usage("unknown option " + a);
    } else {
      plain.push_back(a);
    }
  }
  if (plain.size() != 3) return usage("needs SCREEN, WxH and OUT.png");
  menuscene::Scene scene;
  std::string error;
  if (!menuscene::find_scene(plain[0], scene, error)) return usage(error);
  int width = 0, height = 0;
  if (!parse_size(plain[1], width, height)) return usage("size: not WxH (64 to 8192 each): " + plain[1]);
  const std::string out = plain[2];

  if (!getenv("VK_ICD_FILENAMES") && !getenv("VK_DRIVER_FILES")) {
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
    setenv("VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
  }
  if (!ui::load_builtin_fonts(error)) {
    std::fprintf(stderr, "menu_picture: %s\n", error.c_str());
    return 1;
  }
  ui::Settings settings;
  ui::Menu menu(&settings);
  ui::Overlay overlay;
  menuscene::give_pictures(overlay, pictures, width, height);

  m3::VkRenderer r;
  m3::VkRenderer::Settings s;
  s.width = width;
  s.height = height;
  s.msaa = 1;
  r.apply_settings(s);
  if (!r.init({}, error)) {
    std::fprintf(stderr, "menu_picture: %s\n", error.c_str());
    r.destroy();
    return 1;
  }
  ui::refresh_ui_atlas(overlay, width, height, [&](const uint32_t* p, int w, int rows) { r.set_picture(p, w, rows); });
  const bool behind = menuscene::set_up(menu, overlay, scene);
  overlay.begin_frame(t);
  menu.draw(overlay, t, behind);
  r.render(nullptr, nullptr, nullptr, false, &overlay.draw_list);
  std::vector<uint32_t> px;
  const bool read = r.read_back(px);
  r.destroy();
  if (!read || px.size() != size_t(width) * size_t(height)) {
    std::fprintf(stderr, "menu_picture: the picture could not be read back\n");
    return 1;
  }
  for (uint32_t& p : px) p |= 0xFF000000u;  // an opaque picture, whatever the UI's alpha left
  std::string why;
  if (!ui::write_png(out, px, width, height, true, &why)) {
    std::fprintf(stderr, "menu_picture: %s\n", why.c_str());
    return 1;
  }
  std::printf("menu_picture: %s: %s at %dx%d, %zu vertices\n", out.c_str(), scene.name.c_str(), width, height,
              overlay.draw_list.vertices.size());
  return 0;
}
