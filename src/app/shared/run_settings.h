#pragma once
// The running settings and what saving them needs: the picture loop changes them, start-up
// and shutdown save them.
#include <string>

#include "app/shared/saves.h"
#include "ui/settings.h"

struct RunSettings {
  std::string path;
  ui::Settings settings, file_settings;
  bool display_override = false, aspect_override = false;
  SaveSettings save_args{&settings, &display_override, &file_settings, &aspect_override, &path};
};
