#pragma once
// Menu screens set up as a player meets them, with sample rows, and synthetic stand-ins for the
// pictures the program gets from the games (logo, title scene, course cards, the game's font):
// shared by the menu_picture tool and the menu benchmark.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/menu.h"

namespace menuscene {

struct Scene {
  ui::Menu::Screen screen = ui::Menu::Screen::Main;
  bool first_run = false;  // the ROMs screen as the first-run screen
  std::string name;
};

// Every screen the tool can draw, in screen order; the first-run ROMs screen after them.
const std::vector<Scene>& scenes();
// A screen's number (0-11) or name ("main", "settings", "first-run-roms", ...); false with a
// one-line reason otherwise.
bool find_scene(const std::string& text, Scene& out, std::string& error);

struct Pictures {
  bool logo = false, title = false, cards = false, font = false;
};
// Gives the overlay the chosen pictures for a window size; the next build_atlas places them.
// The font needs the built-in typefaces loaded.
void give_pictures(ui::Overlay& overlay, const Pictures& pictures, int width, int height);

// Puts the menu on the scene's screen with sample content, timers past every fade-in and the
// animations still (frame_dt 0). Returns whether a game picture is drawn behind it.
bool set_up(ui::Menu& menu, ui::Overlay& overlay, const Scene& scene);

}  // namespace menuscene
