#pragma once
// The window title for a game set, the same from start-up, the picture loop and the dumps.
#include <string>

std::string game_window_title(const std::string& set);
