// The lobby behind the Link play screens, and the link messages of the game thread.
#include "app/picture/link_menu.h"

#include <mutex>

#include "app/shared/combined_shared.h"
#include "app/shared/front_end.h"
#include "app/shared/game_shared.h"
#include "app/shared/link_text.h"
#include "net/lobby.h"
#include "net/wire.h"

using Screen = ui::Menu::Screen;
using Code = ui::Menu::Code;

// Only an ASCII small letter is raised, so "no answer" becomes "No answer." while a text starting
// with a digit just gains the full stop.
std::string lobby_failure_text(const std::string& error) {
  std::string text = menu_link_text(error);
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
  return text + ".";
}

// Messages go first because a lost link moves link_phase away from 0, which keeps the lobby from
// running in the same pass.
void LinkMenu::pass(int link_port, const std::string& game) {
  messages();
  if (shared_.link_phase.load() == 0) lobby_pass(link_port, game);
}

// Without news it only keeps the menu's running flag in step with phase 2. With news it returns to
// the menu and opens the link screen with the text. If both flags are set, the lost link is the
// one reported.
void LinkMenu::messages() {
  const bool lost = switching_.link_lost.load(), failed = switching_.link_failed.load();
  if (!lost && !failed) {
    menu_.link.linked_race_running = shared_.link_phase.load() == 2;
    return;
  }
  std::string text;
  if (lost) {
    text = "The link was lost: another PC left or stopped answering.";
    shared_.link_phase.exchange(3);  // closed at the switch
    front_.switch_asked.exchange(true);
  } else {
    // link_error is a string shared with the game thread, so it is read under its mutex.
    std::lock_guard<std::mutex> lock(switching_.error_mutex);
    text = "The race could not start: " + switching_.link_error + ".";
  }
  // Both flags are cleared, or the next pass would open the screen again.
  switching_.link_lost.exchange(false);
  switching_.link_failed.exchange(false);
  shared_.window_mode.exchange(kWindowMenu);
  if (back_to_menu) back_to_menu();
  menu_.link.linked_race_running = false;
  menu_.open_link_play(text);
}

void LinkMenu::lobby_pass(int link_port, const std::string& game) {
  const bool link_screens = menu_.nav.screen == Screen::LinkPlay || menu_.nav.screen == Screen::LinkedRace;
  if (link_screens) lobby_.listen_for_races(link_port, game);
  // A lobby that is not idle is updated on other screens too, so leaving the link screens does not
  // stall a hosted or joined race.
  if (lobby_.state != net::Lobby::idle || link_screens) {
    lobby_.update();
    menu_.link.races.clear();
    for (const net::Race& r : lobby_.races) {
      ui::Menu::Race row;
      row.name = r.address;
      row.port = r.port;
      row.pcs = r.cabinets;
      if (!r.version.empty()) row.info = "Ostrel " + net::printable(r.version);
      row.problem = net::version_mismatch_text(r);
      menu_.link.races.push_back(std::move(row));
    }
    // Clients do not include this PC: two clients make three PCs.
    menu_.link.race_pcs = int32_t(lobby_.link.clients.size()) + 1;
  }
  switch (lobby_.state) {
    case net::Lobby::hosting: {
      menu_.link.lobby_role = 1;
      const size_t joined = lobby_.link.clients.size();
      menu_.link.race_status = joined == 0
                                   ? "Hosting: waiting for another PC to join\xE2\x80\xA6"
                                   : "Hosting: " + std::to_string(joined + 1) + " PCs in the race (this one too).";
      break;
    }
    case net::Lobby::joining:
      menu_.link.lobby_role = 2;
      menu_.link.race_status = "Joining " + lobby_.join_host + "\xE2\x80\xA6";
      break;
    case net::Lobby::joined:
    case net::Lobby::started:
      menu_.link.lobby_role = 3;
      menu_.link.race_status = "Joined " + lobby_.join_host + ": waiting for the host to start the race.";
      // act_on accepts the started state for StartLinkedRace, so a joined PC needs no clients of
      // its own.
      if (lobby_.state == net::Lobby::started) menu_.start_linked_race();
      break;
    case net::Lobby::failed: {
      const std::string text = lobby_failure_text(lobby_.error);
      lobby_.state = net::Lobby::idle;  // so that leave clears the text once it is shown
      lobby_.leave();
      menu_.link.lobby_role = 0;
      menu_.open_link_play(text);
      break;
    }
    default: menu_.link.lobby_role = 0; break;
  }
}

// A join port of 0 or below falls back to link_port. Each lobby code returns true even when its
// action was refused, since it has been dealt with.
bool LinkMenu::act_on(Code code, int link_port, const std::string& game) {
  switch (code) {
    case Code::Host: lobby_.host(link_port, game); return true;
    case Code::Join:
      lobby_.join(menu_.link.join_host, menu_.link.join_port > 0 ? menu_.link.join_port : link_port, game);
      return true;
    case Code::StartLinkedRace: {
      const bool hosting = lobby_.state == net::Lobby::hosting;
      // Passes a host with at least one client, or a joined PC whose host has started. A host with
      // no clients left leaves the lobby and gets the message instead.
      if (!(hosting && !lobby_.link.clients.empty()) && lobby_.state != net::Lobby::started) {
        lobby_.leave();
        menu_.open_link_play("The race could not start: the other PCs left.");
        return true;
      }
      // The link stays open for the game thread, which starts it; the lobby lets go of it.
      switching_.link_host.store(hosting);
      lobby_.state = net::Lobby::idle;
      net::close_socket(lobby_.beacon_sender);
      shared_.link_phase.exchange(1);
      front_.switch_asked.exchange(true);
      if (enter_game) enter_game();
      return true;
    }
    case Code::LeaveLobby: lobby_.leave(); return true;
    default: return false;
  }
}
