#pragma once
// What the menus' display and sound settings result does, apart from the loop that got it.
#include <functional>

#include "app/program.h"

// The window's fullscreen (when there is a window) and the overrides a change clears, the
// renderer's settings for the window's size, the atlas, the audio gain (stream may be null),
// the boards' volumes and menu tunes (volumes_changed, may be empty), the combined mode's part
// (scud_settings_changed, when pictures and courses are given), then settings.ini saved.
void display_and_sound_changed(Display& display, RunSettings& run, plat::sdl::AudioStream* stream,
                               const std::function<void(const ui::Settings&)>& volumes_changed,
                               FrontPictures* pictures, CourseSelectShared* courses);
