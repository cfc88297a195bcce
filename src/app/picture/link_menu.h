#pragma once
// The Link play screens' side of the picture loop: the lobby driven once a picture and shown
// in the menu, the menu's lobby actions (host, join, start the linked race, leave), and what
// the game thread reports of a link (a failed start, a lost link). Window-free: the picture
// loop hands in what entering the game and going back to the menu do on its side.
#include <functional>
#include <string>

#include "ui/menu.h"

struct FrontEndShared;
struct GameShared;
struct SwitchShared;

namespace net {
class Lobby;
}

class LinkMenu {
 public:
  LinkMenu(net::Lobby& lobby, ui::Menu& menu, GameShared& shared, FrontEndShared& front, SwitchShared& switching)
      : lobby_(lobby), menu_(menu), shared_(shared), front_(front), switching_(switching) {}

  // The picture loop's enter_game_mode, and its way back to the menu (the audio cleared, the
  // cursor shown); either may be empty.
  std::function<void()> enter_game;
  std::function<void()> back_to_menu;

  // Every picture, before the menu's input: the game thread's link messages, then (single
  // play only) the lobby with the menu's race list and status.
  void pass(int link_port, const std::string& game);
  // The lobby's codes (host, join, start the linked race, leave); false for any other code.
  bool act_on(ui::Menu::Code code, int link_port, const std::string& game);

 private:
  void messages();
  void lobby_pass(int link_port, const std::string& game);

  net::Lobby& lobby_;
  ui::Menu& menu_;
  GameShared& shared_;
  FrontEndShared& front_;
  SwitchShared& switching_;
};

// A lobby error as the Link play screen shows it: no "link: ", a capital first letter and a
// full stop.
std::string lobby_failure_text(const std::string& error);
