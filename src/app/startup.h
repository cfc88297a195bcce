#pragma once
// Start-up: the command line, the settings and the data folder, SDL, the window and renderer,
// the board and its saved memory, audio and the shared records, in that order.
#include <thread>

#include "app/program.h"

// Builds the program's shared state. False when the program ends here, with its exit status
// in status: 0 after --help, --version or --controllers, 2 for an unrecognised argument, 1
// for a start-up failure (said in one line on stderr, and the window and renderer released).
bool start_up(int argc, char** argv, Program& p, int& status);
// The combined mode at start: on when combined_mode_on says so (the program's course screen
// answers the game's select), or a course forced by M3_SCUD_COURSE (mirrored with M3_MIRROR),
// which the game thread starts by itself; the rolling start and the beginner course copied.
void set_up_combined_mode(Program& p);

// The scene thread, building the scenes the game thread posts; none (not joinable) when the
// game thread builds them itself.
std::thread start_scene_thread(SceneHandOver& scenes, bool scene_inline, const Clock& clock);
// The window title for a game set.
std::string game_window_title(const std::string& set);
