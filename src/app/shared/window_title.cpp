/*
 * Titles the window after its game, or after the first game for an unknown set.
 */
#include "app/shared/window_title.h"

#include "board/games.h"

std::string game_window_title(const std::string& set) {
  const m3::GameProfile* g = m3::find_game(set);
  return std::string("Ostrel  \xC2\xB7  ") + std::string(g ? g->title : m3::kFirstGame.title);
}
