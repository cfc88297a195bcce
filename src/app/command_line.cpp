// Command-line options.
#include "app/command_line.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plat/env.h"
#include "version.h"

// Turns the arguments into Options in one pass from left to right, so what earlier options set
// stays when a later one ends the parse. Options with a checked value go through strict number
// readers that refuse signs, blanks and trailing text, and a refusal becomes one line on stderr
// and ExitUsage. Some options switch others on: a frame limit or a game input script also skips
// the menu, and size, fullscreen and 4:3 raise override flags.
const char* const kUsageText =
    "ostrel [--data DIR] [--save DIR] [--size WxH] [--fullscreen] [--4:3] [--no-menu] [--frames N]\n"
    "   [--press SCRIPT] [--press-menu SCRIPT] [--shot-at F,F..] [--shot-dir DIR] [--drive F] [--unthrottled] "
    "[--controllers]\n"
    "   [--header-tint] [--env NAME=VALUE] [--version] [--help]\n"
    "  --data DIR        the set folder played: romset.json and one game's ROM files (default data/dayto2pe;\n"
    "                    without --data the settings' game in the same data folder)\n"
    "  --save DIR        settings.ini and a folder per game with its EEPROM and backup RAM (default save)\n"
    "  --size WxH        a window of that size for this run; --fullscreen, --4:3 likewise for this run only\n"
    "  --no-menu         start the game at once; --frames N the same, ending after N board frames\n"
    "  --press SCRIPT    inputs held over board frames, F:input or F-L:input, comma-separated\n"
    "                    (e.g. 300:coin,400:start,500-900:gas); --press-menu the same from the menu\n"
    "  --shot-at F,F..   a PNG picture at each of these board frames, into --shot-dir (default SAVE/shots)\n"
    "  --drive F         the test autopilot drives from board frame F; --unthrottled: frames as fast as they run\n"
    "  --controllers     list the pads and wheels connected\n"
    "  --header-tint     textured polygons take their polygon's colour only where their header asks\n"
    "                    (by default every textured polygon does)\n"
    "  keys (kept in SAVE/settings.ini as key_ and pad_ lines): Left/Right steer,\n"
    "        Up accelerate, Down brake, A / Z shift up / down (4-speed lever), V change view\n"
    "        (F5-F8 views 1-4), 1 start, 5 coin, F2 test, F3 service; fixed: Esc pauses (ends a --no-menu run),\n"
    "        F9 widescreen on/off, F11 fullscreen, F12 picture (SAVE/shots/). Pads: left stick, triggers,\n"
    "        shoulders shift, Y view, X special (START in a race), Back coin, Start START\n";

const char* program_version() { return OSTREL_VERSION; }

namespace {

// An unsigned number whose prefix picks the base, the whole text and nothing else.
bool parse_unsigned(const char* p, const char* end, uint64_t& v) {
  // strtoull alone would skip leading blanks and accept a minus sign, turning "-1" into a huge
  // number, so the first character has to be a digit.
  if (p == end || *p < '0' || *p > '9') return false;  // no sign, no blanks
  errno = 0;
  char* stop = nullptr;
  // Base 0 lets the prefix choose: "0x20" is 32 and "010" is 8, while "08" is refused because
  // octal reading stops at the 8.
  unsigned long long n = std::strtoull(p, &stop, 0);
  // The text may run on after end, as in a comma list, so the number must stop exactly there.
  // ERANGE marks a value too large for 64 bits, and errno is cleared beforehand because success
  // leaves it alone.
  if (stop != end || errno == ERANGE) return false;
  v = n;
  return true;
}

// A positive decimal number up to max.
bool parse_positive(const std::string& text, int64_t max, int64_t& v) {
  if (text.empty()) return false;
  int64_t n = 0;
  for (char c : text) {
    // Tested before multiplying, so n never overflows: with max 2147483647 and n 214748364, a next
    // digit 7 fits and an 8 is refused.
    if (c < '0' || c > '9' || n > (max - (c - '0')) / 10) return false;
    n = n * 10 + (c - '0');
  }
  // Zero, also written "000", gets through the loop and is refused here.
  if (n <= 0 || n > max) return false;
  v = n;
  return true;
}

// Moves the caller's index onto the value, so the main loop does not read it as an option.
// Whatever comes next is taken, even text starting with dashes; with nothing left the result is
// empty.
std::string next_arg(int& i, int argc, char** argv) {
  if (i + 1 < argc) return argv[++i];
  return std::string();
}

// An empty value stands for a missing one, so the two cases get different wording.
ParseResult usage_error(const char* option, const std::string& value, const char* wanted) {
  if (value.empty()) std::fprintf(stderr, "%s: needs %s\n", option, wanted);
  else std::fprintf(stderr, "%s: '%s' is not %s\n", option, value.c_str(), wanted);
  return ParseResult::ExitUsage;
}

}  // namespace

bool parse_frame_list(const std::string& text, std::set<uint64_t>& out) {
  bool any = false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) {
      uint64_t v = 0;
      if (!parse_unsigned(text.c_str() + start, text.c_str() + end, v)) return false;
      out.insert(v);
      any = true;
    }
    // For the last piece end is the text's size, so start goes one past it and the loop stops.
    // Empty text makes one round with an empty piece and returns false.
    start = end + 1;
  }
  return any;
}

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
      size_t x = v.find('x');
      int64_t w = 0, h = 0;
      // The missing 'x' is tested first, since the two substr calls need a valid position.
      // "1280x720" gives 1280 and 720, and "1280x" fails on its empty second half.
      if (x == std::string::npos || !parse_positive(v.substr(0, x), INT32_MAX, w) ||
          !parse_positive(v.substr(x + 1), INT32_MAX, h))
        return usage_error(a, v, "WxH (two positive numbers, e.g. 1280x720)");
      o.width = int32_t(w);
      o.height = int32_t(h);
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
      std::string v = next_arg(i, argc, argv);
      if (!parse_positive(v, INT64_MAX, o.frame_limit)) return usage_error(a, v, "a positive number of frames");
      o.no_menu = true;
    } else if (!std::strcmp(a, "--env")) {
      std::string v = next_arg(i, argc, argv);
      // Only the first '=' splits, so "A=b=c" sets A to "b=c". The variable is set at once, while
      // later arguments are still unread.
      size_t eq = v.find('=');
      if (eq != std::string::npos) {
        plat::env_put(v.substr(0, eq).c_str(), v.substr(eq + 1).c_str());
        std::printf("env: %s\n", v.c_str());
      }
    } else if (!std::strcmp(a, "--unthrottled")) {
      o.unthrottled = true;
    } else if (!std::strcmp(a, "--press-menu") || !std::strcmp(a, "--press")) {
      // Character 7 is the '-' of "--press-menu" and the terminating zero of "--press". Both
      // options append to the same script, so repeated ones add up.
      bool menu = a[7] == '-';
      for (PressItem& it : parse_press_script(next_arg(i, argc, argv))) o.press_script.push_back(it);
      if (!menu) o.no_menu = true;
    } else if (!std::strcmp(a, "--shot-at")) {
      std::string v = next_arg(i, argc, argv);
      if (!parse_frame_list(v, o.shot_frames)) return usage_error(a, v, "a list of frame numbers (F,F..)");
    } else if (!std::strcmp(a, "--shot-dir")) {
      o.shot_folder = next_arg(i, argc, argv);
    } else if (!std::strcmp(a, "--drive")) {
      std::string v = next_arg(i, argc, argv);
      // Frame 0 and hexadecimal are accepted here, unlike for --frames; an empty value fails the
      // digit test.
      if (!parse_unsigned(v.c_str(), v.c_str() + v.size(), o.drive_frame)) return usage_error(a, v, "a frame number");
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
      return ParseResult::ExitUsage;
    }
  }
  return ParseResult::Run;
}
