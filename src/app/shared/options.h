/*
 * Holds one run's choices with their defaults; separate flags such as data_given can tell a value
 * that was asked for from a default that happens to equal it.
 */
#pragma once
// The command line's options as parsed, read by start-up and the threads.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "app/rig/press.h"

struct Options {
  std::string data_path = "data/dayto2pe";
  bool data_given = false;
  std::string save_folder = "save";
  int32_t width = 1280, height = 720;
  bool display_override = false, aspect_override = false;
  bool size_given = false, fullscreen_given = false, four_three = false;
  int64_t frame_limit = -1;
  bool unthrottled = false;
  // Being a set, it keeps a repeated frame number once.
  std::set<uint64_t> shot_frames;
  std::string shot_folder;
  uint64_t drive_frame = 0;
  std::vector<PressItem> press_script;
  bool no_menu = false;
  bool list_controllers = false;
  bool header_tint = false;
};
