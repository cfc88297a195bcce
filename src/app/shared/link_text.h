#pragma once
// A link error as the menus show it, written by the game switch and the lobby alike.
#include <string>

// Without a leading "link: " when something follows it.
std::string menu_link_text(const std::string& error);
