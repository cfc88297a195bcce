#pragma once
// What two of the menus' results do, apart from the loop that got them: a display and sound
// settings change, and the sets an import run made.
#include <functional>

#include "app/program.h"

// The window's fullscreen (when there is a window) and the overrides a change clears, the
// renderer's settings for the window's size, the atlas, the audio gain (stream may be null),
// the boards' volumes and menu tunes (volumes_changed, may be empty), the combined mode's part
// (scud_settings_changed, when pictures and courses are given), then settings.ini saved.
void display_and_sound_changed(Display& display, RunSettings& run, plat::sdl::AudioStream* stream,
                               const std::function<void(const ui::Settings&)>& volumes_changed,
                               FrontPictures* pictures, CourseSelectShared* courses);

// An import run in the menus made sets: the games offered again, the combined mode on or off
// again (Scud Race Plus may be new; courses may be null), on_scud_made (pictures may be null),
// the game chosen, the status line (now: as for preparer_status_line), and the preparing
// screen over the ROMs screen while background work is unfinished.
void games_made_in_menus(ui::Menu& menu, RomImportState& roms, const ui::Settings& settings, FrontPictures* pictures,
                         CourseSelectShared* courses, double now);
