#pragma once
// The program's command line.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "app/press.h"

struct Options {
  std::string data_path = "data/dayto2pe";
  bool data_given = false;
  std::string save_folder = "save";
  int32_t width = 1280, height = 720;
  bool display_override = false, aspect_override = false;
  bool size_given = false, fullscreen_given = false, four_three = false;
  int64_t frame_limit = -1;
  bool unthrottled = false;
  std::set<uint64_t> shot_frames;
  std::string shot_folder;
  uint64_t drive_frame = 0;
  std::vector<PressItem> press_script;
  bool no_menu = false;
  bool list_controllers = false;
  bool header_tint = false;
};

// ExitUsage: an unknown option or a value that does not parse (exit status 2).
enum class ParseResult { Run, ExitOk, ExitUsage };

extern const char* const kUsageText;
const char* program_version();

// Parses the arguments (printing what the options print, and one line on stderr for a usage
// error); Run goes on with the program.
ParseResult parse_command_line(int argc, char** argv, Options& o);
// "10,0x20,010" -> 10, 32, 8 (prefix picks the base); empty pieces are skipped. False, with
// the numbers before it kept, at a piece that is not an unsigned number or when there is none.
bool parse_frame_list(const std::string& text, std::set<uint64_t>& out);
