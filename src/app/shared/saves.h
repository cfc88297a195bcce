#pragma once
// The saves the program writes: settings.ini, and a game's EEPROM and backup RAM.
#include <cstdint>
#include <string>

#include "ui/settings.h"

namespace m3 {
class Model3;
}

struct SaveSettings {
  const ui::Settings* running;
  const bool* display_override;
  const ui::Settings* file;
  const bool* aspect_override;
  const std::string* path;
};

// Writes the running settings, with the file's values for the fields overridden for this run.
bool save_settings(const SaveSettings& a, std::string& error);
// The same, printing the failure line on stderr.
bool save_settings(const SaveSettings& a);

// The saves at exit: eeprom.bin and backup.bin into board_folder when nvram is set, then
// settings.ini. Every save is tried; each failure prints one line on stderr, so together the
// lines name every file that was not saved.
bool save_at_exit(m3::Model3& board, const std::string& board_folder, bool nvram, const SaveSettings& s);
