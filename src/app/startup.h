#pragma once
// Start-up: the command line, the settings and the data folder, SDL, the window and renderer,
// the board and its saved memory, audio and the shared records, in that order.
#include "app/program.h"

// Builds the program's shared state. False when the program ends here, with its exit status
// in status: 0 after --help, --version or --controllers, 2 for an unrecognised argument, 1
// for a start-up failure (said in one line on stderr, and the window and renderer released).
bool start_up(int argc, char** argv, Program& p, int& status);
// The combined mode at start: on when combined_mode_on says so (the program's course screen
// answers the game's select), or a course forced by M3_SCUD_COURSE (mirrored with M3_MIRROR),
// which the game thread starts by itself; the rolling start and the beginner course copied.
void set_up_combined_mode(Program& p);
// At start, once the board's set is known: that set's assets loaded and uploaded, and
// on_scud_made when the combined mode is asked for (the setting or M3_SCUD_COURSE).
void start_front_pictures(Program& p);
