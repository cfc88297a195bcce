#pragma once
// The program: start-up, the game, scene and picture threads, shutdown. Returns the exit
// status (0 normal, 1 a start-up failure, 2 an unrecognised argument, 128 + the signal for a
// run ended by SIGTERM or SIGINT).
int app_main(int argc, char** argv);
