// Settings and saved memories written at start, on request and at exit.
#include "app/shared/saves.h"

#include <cstdio>

#include "board/model3.h"

bool save_settings(const SaveSettings& a, std::string& error) {
  // The overrides are undone in a copy, so the running settings keep this run's values while the
  // file keeps its own.
  ui::Settings copy = *a.running;
  if (*a.display_override) copy.fullscreen = a.file->fullscreen;
  if (*a.aspect_override) copy.widescreen = a.file->widescreen;
  return ui::write_settings(copy, *a.path, &error);
}

bool save_settings(const SaveSettings& a) {
  std::string error;
  if (save_settings(a, error)) return true;
  std::fprintf(stderr, "%s\n", error.c_str());
  return false;
}

bool save_at_exit(m3::Model3& board, const std::string& board_folder, bool nvram, const SaveSettings& s) {
  bool ok = true;
  if (nvram) ok = board.save_nvram(board_folder);
  // The settings are saved first in this expression; with ok in front, a failed NVRAM save would
  // skip them.
  return save_settings(s) && ok;
}
