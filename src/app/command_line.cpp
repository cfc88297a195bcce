// Command-line options.
#include "app/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plat/env.h"
#include "version.h"

const char* const kUsageText =
    "ostrel [--data DIR] [--save DIR] [--size WxH] [--fullscreen] [--4:3] [--no-menu] [--frames N]\n"
    "   [--press SCRIPT] [--press-menu SCRIPT] [--shot-at F,F..] [--shot-dir DIR] [--drive F] [--unthrottled] [--controllers]\n"
    "   [--header-tint]  (textured polygons take their polygon's colour only where their header asks; by default every textured polygon does)\n"
    "   (--size: a window of that size; tests: --frames, --press and --shot-at start the game\n"
    "    without the menu, inputs as ostrel_headless, frames as fast as they run;\n"
    "    --controllers: list the pads and wheels connected)\n"
    "  keys (change them in the menu's Controls, kept in SAVE/settings.ini): Left/Right steer,\n"
    "        Up accelerate, Down brake, A / Z shift up / down (4-speed lever), V change view\n"
    "        (F5-F8 views 1-4), 1 start, 5 coin, F2 test, F3 service; fixed: Esc pause menu,\n"
    "        F9 widescreen on/off, F10 state dump (SAVE/dumps/), F11 fullscreen, F12 picture. Pads: left stick, triggers,\n"
    "        shoulders shift, Y view, X special (START in a race), Back coin, both sticks pressed in\n"
    "        held 1 s state dump, Start tapped =\n"
    "        START, held = pause menu (in a Daytona 2 race: at once)\n";

const char* program_version() { return OSTREL_VERSION; }

void parse_frame_list(const std::string& text, std::set<uint64_t>& out) {
  const char* p = text.c_str();
  while (*p) {
    if (*p == ',') {
      ++p;
      continue;
    }
    char* end = nullptr;
    unsigned long long v = std::strtoull(p, &end, 0);
    if (end == p) break;  // neither a number nor a comma: the list ends here
    out.insert(v);
    p = end;
  }
}

namespace {
std::string next_arg(int& i, int argc, char** argv) {
  if (i + 1 < argc) return argv[++i];
  return std::string();
}
}  // namespace

ParseResult parse_command_line(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!std::strcmp(a, "--version")) {
      std::printf("Ostrel %s\n", program_version());
      return ParseResult::ExitOk;
    } else if (!std::strcmp(a, "--data")) {
      o.data_path = next_arg(i, argc, argv);
      o.data_given = true;
    } else if (!std::strcmp(a, "--save")) {
      o.save_folder = next_arg(i, argc, argv);
    } else if (!std::strcmp(a, "--size")) {
      std::string v = next_arg(i, argc, argv);
      int w = o.width, h = o.height;
      int n = std::sscanf(v.c_str(), "%dx%d", &w, &h);
      if (n >= 1) o.width = w;
      if (n >= 2) o.height = h;
      o.size_given = true;
      o.display_override = true;
    } else if (!std::strcmp(a, "--fullscreen")) {
      o.fullscreen_given = true;
      o.display_override = true;
    } else if (!std::strcmp(a, "--4:3")) {
      o.four_three = true;
      o.aspect_override = true;
    } else if (!std::strcmp(a, "--no-menu")) {
      o.no_menu = true;
    } else if (!std::strcmp(a, "--frames")) {
      o.frame_limit = std::strtoll(next_arg(i, argc, argv).c_str(), nullptr, 10);
      o.no_menu = true;
    } else if (!std::strcmp(a, "--env")) {
      std::string v = next_arg(i, argc, argv);
      size_t eq = v.find('=');
      if (eq != std::string::npos) {
        plat::env_put(v.substr(0, eq).c_str(), v.substr(eq + 1).c_str());
        std::printf("env: %s\n", v.c_str());
      }
    } else if (!std::strcmp(a, "--unthrottled")) {
      o.unthrottled = true;
    } else if (!std::strcmp(a, "--press-menu") || !std::strcmp(a, "--press")) {
      bool menu = a[7] == '-';
      for (PressItem& it : parse_press_script(next_arg(i, argc, argv))) o.press_script.push_back(it);
      if (!menu) o.no_menu = true;
    } else if (!std::strcmp(a, "--shot-at")) {
      parse_frame_list(next_arg(i, argc, argv), o.shot_frames);
    } else if (!std::strcmp(a, "--shot-dir")) {
      o.shot_folder = next_arg(i, argc, argv);
    } else if (!std::strcmp(a, "--drive")) {
      o.drive_frame = std::strtoull(next_arg(i, argc, argv).c_str(), nullptr, 0);
    } else if (!std::strcmp(a, "--controllers")) {
      o.list_controllers = true;
    } else if (!std::strcmp(a, "--header-tint")) {
      o.header_tint = true;
    } else if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
      std::fputs(kUsageText, stdout);
      return ParseResult::ExitOk;
    } else {
      std::fprintf(stderr, "unknown option %s\n", a);
      std::fputs(kUsageText, stdout);
      return ParseResult::ExitUnknown;
    }
  }
  return ParseResult::Run;
}
