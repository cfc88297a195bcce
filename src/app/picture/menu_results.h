#pragma once
// What some of the menus' results do, apart from the loop that got them: a display and sound
// settings change, the sets an import run made, the Scud courses dialog accepted and the
// menu's game switched.
#include <functional>
#include <string>

#include "app/picture/front_pictures.h"
#include "app/picture/rom_import.h"
#include "app/shared/combined_shared.h"
#include "app/shared/display.h"
#include "app/shared/run_settings.h"
#include "plat/sdl/sdl.h"
#include "ui/menu.h"

// The window's fullscreen (when there is a window) and the overrides a change clears, the
// renderer's settings for the window's size, the atlas, the audio gain (stream may be null),
// the boards' volumes and menu tunes (volumes_changed, may be empty), the combined mode's part
// (scud_settings_changed, when pictures and courses are given), then settings.ini saved.
void display_and_sound_changed(Display& display, RunSettings& run, plat::sdl::AudioStream* stream,
                               const std::function<void(const ui::Settings&)>& volumes_changed, FrontPictures* pictures,
                               CourseSelectShared* courses);

// An import run in the menus made sets: the games offered again; the combined mode on whenever
// Scud Race Plus is ready and no course is forced (the setting is not asked here: a set just
// made is offered at once; courses may be null); settings.ini saved (save may be empty); the
// game switch asked when the menu's game is no longer current_game (switch_game may be empty);
// on_scud_made (pictures may be null); the game chosen; the status line (now: as for
// preparer_status_line); and the preparing screen over the ROMs screen while background work is
// unfinished.
// The steps that need the loop, for these results too: settings.ini saved and the game switch
// asked (reload_ui_assets).
struct MadeSteps {
  std::string current_game;
  std::function<void()> save;
  std::function<void()> switch_game;
};
void games_made_in_menus(ui::Menu& menu, RomImportState& roms, const ui::Settings& settings, FrontPictures* pictures,
                         CourseSelectShared* courses, double now, const MadeSteps& steps = {});

// The Scud courses dialog accepted (the setting on, the menu's game Daytona USA 2 Power
// Edition): settings.ini saved; the combined mode worked out again (combined_mode_on over
// data_root; courses may be null), before the game switch so the new game starts with it; the
// game switch asked when the menu's game is not current_game; on_scud_made when the setting is
// on (pictures may be null); the status line (roms may be null); and the preparing screen while
// not all is made.
void scud_courses_chosen(ui::Menu& menu, const ui::Settings& settings, const std::string& data_root,
                         RomImportState* roms, FrontPictures* pictures, CourseSelectShared* courses, double now,
                         const MadeSteps& steps);

// The menu's game changed: settings.ini saved; the combined mode worked out again (as above);
// on_scud_made when it is on; then the game switch asked.
void game_switched_in_menus(const ui::Settings& settings, const std::string& data_root, FrontPictures* pictures,
                            CourseSelectShared* courses, const MadeSteps& steps);
