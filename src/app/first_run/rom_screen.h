#pragma once
// The first-run ROM import screen: shown at start when no game is made, until the zips handed
// in have made one (or the user quits). Its own loop on the main thread, before the board.
#include <string>
#include <vector>

#include "app/picture/front_pictures.h"
#include "app/picture/menu_keys.h"
#include "app/picture/rom_import.h"
#include "app/shared/display.h"
#include "app/shared/run_settings.h"
#include "app/rig/ui_script.h"
#include "ui/menu.h"

struct RomScreenResult {
  bool quit = false;      // the program ends here
  std::string data_path;  // the made game's folder, when not quit
  double seconds = 0;     // how long the screen showed
};

// pictures: the front end's, its data root set; the game's title assets load into it as they
// are made. shot_folder: --shot-dir ("" when not given; M3_UI_SHOTS_ROMS needs it). The
// script's steps due on the screen's clock are replayed by it.
RomScreenResult run_rom_screen(Display& display, RunSettings& settings, RomImportState& state, ui::Menu& menu,
                               FrontPictures& pictures, const std::string& shot_folder,
                               std::vector<UiScriptStep>& script);

// Each pass of the screen once a game is made: the status line, the background work's results
// for game, the game to play (its title assets as they are written, a finished logo with
// steps.click; take_preparer_results), and on the ROMs screen the word that game's menus are
// still to come, or the preparing screen once they are there.
void first_run_made_pass(RomImportState& state, ui::Menu& menu, FrontPictures& pictures, Display& display,
                         const std::string& game, double now, const PreparerResultSteps& steps);

// One event of the screen into its menu input: keys, typed text and the mouse through the
// menus' own mapping (W and S type letters while a text field takes the text, as in the menus), the
// left stick's up and down (stick_armed: back inside 9000 since its last move) and the pad's
// buttons. False for an event the screen handles itself.
bool rom_screen_event(MenuInputBuilder& b, const plat::sdl::Event& e, bool editing, float density, bool& stick_armed);

// M3_ROMS_DROP: "SECONDS:PATH|PATH..." -> the seconds (atof) and the text after the first ':'
// split at every '|', empty pieces kept (without a ':' that text is empty: one empty piece).
// "@NAME:PATH..." hands the paths in once the screen shows the UI script's state NAME.
struct RomsDrop {
  double at = 0;
  std::string on;
  std::vector<std::string> paths;
};
RomsDrop parse_roms_drop(const std::string& value);
