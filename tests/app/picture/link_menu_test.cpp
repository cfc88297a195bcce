// The Link play screens' lobby on two "PCs" in one process, on loopback with free ports: the
// race heard by beacon, joined, started on both sides; the start refused when the others left;
// a failed join shown; and the game thread's link messages.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "app/shared/combined_shared.h"
#include "app/shared/front_end.h"
#include "app/game/game_loop.h"
#include "app/picture/link_menu.h"
#include "net/lobby.h"
#include "support/raw_peer.h"
#include "ui/menu.h"
#include "ui/settings.h"

namespace {

using Code = ui::Menu::Code;
using Screen = ui::Menu::Screen;

constexpr const char* kGame = "dayto2pe";

// Everything one PC has for linked play, without a window or a game thread. The menu points to
// settings, and link is built on lobby, menu, shared, front and switching, so they must stay
// declared before it. The callbacks hold this, so a Pc must not be copied or moved.
struct Pc {
  ui::Settings settings;
  ui::Menu menu{&settings};
  net::Lobby lobby;
  GameShared shared;
  FrontEndShared front;
  SwitchShared switching;
  LinkMenu link{lobby, menu, shared, front, switching};
  int entered = 0, back = 0;
  int port;

  explicit Pc(int race_port) : port(race_port) {
    link.enter_game = [this] { ++entered; };
    link.back_to_menu = [this] { ++back; };
    menu.open_link_play("");
  }
  // Does by hand what the picture loop does each frame. Nothing in the lobby moves on between
  // these calls, which is why the tests keep passing on both PCs while they wait.
  void pass() { link.pass(port, kGame); }
  bool act(Code c) { return link.act_on(c, port, kGame); }
};

// Passes on both PCs until done() holds; false when it never did (the bound is generous: no
// test here measures time).
template <typename F>
bool pass_until(Pc& a, Pc* b, F done) {
  // At most 2000 rounds with 5 ms of sleep each, so about 10 s before giving up. Both PCs pass
  // before done() is asked, so it sees the result of a whole round; b may be null for a test with
  // one PC.
  for (int i = 0; i < 2000; ++i) {
    a.pass();
    if (b) b->pass();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(LinkMenu, ARaceHeardByBeaconIsJoinedAndStartedOnBothPcs) {
  const int port = test_support::free_race_port();
  Pc host(port), joiner(port);
  ASSERT_TRUE(host.act(Code::Host));
  ASSERT_EQ(host.lobby.state, net::Lobby::hosting);
  ASSERT_TRUE(pass_until(joiner, &host, [&] { return !joiner.menu.link.races.empty(); }));
  // A copy, because the later passes may rewrite the menu's list of races.
  const ui::Menu::Race row = joiner.menu.link.races[0];
  EXPECT_FALSE(row.name.empty());  // this PC's network address, or its loopback
  EXPECT_EQ(row.port, port);
  EXPECT_EQ(row.pcs, 1);
  EXPECT_EQ(row.problem, "");
  EXPECT_EQ(host.menu.link.lobby_role, 1);
  EXPECT_EQ(host.menu.link.race_status, "Hosting: waiting for another PC to join\xE2\x80\xA6");

  // Fills in what choosing the row in the menu would, then opens the race's screen before the
  // join.
  joiner.menu.link.join_host = row.name;
  joiner.menu.link.join_port = row.port;
  joiner.menu.go_to(Screen::LinkedRace, true);
  ASSERT_TRUE(joiner.act(Code::Join));
  // Waits for both ends: the joiner's role becomes 3 once it is in, and the host counts itself and
  // the joiner, 2 PCs.
  ASSERT_TRUE(
      pass_until(joiner, &host, [&] { return joiner.menu.link.lobby_role == 3 && host.menu.link.race_pcs == 2; }));
  EXPECT_EQ(joiner.menu.link.race_status, "Joined " + row.name + ": waiting for the host to start the race.");
  EXPECT_EQ(host.menu.link.race_status, "Hosting: 2 PCs in the race (this one too).");

  // The host's start hands the link to the game thread: phase 1 and a switch asked for. The lobby
  // goes idle and its beacon stops, but the listening socket stays open for the link's own start.
  ASSERT_TRUE(host.act(Code::StartLinkedRace));
  EXPECT_EQ(host.shared.link_phase.load(), 1);
  EXPECT_TRUE(host.front.switch_asked.load());
  EXPECT_TRUE(host.switching.link_host.load());
  EXPECT_EQ(host.lobby.state, net::Lobby::idle);
  EXPECT_EQ(host.lobby.beacon_sender, -1);
  EXPECT_NE(host.lobby.link.listen_socket, -1);  // the game thread's start closes it
  EXPECT_EQ(host.entered, 1);

  // What the game thread's link start does on the host.
  const std::vector<uint8_t> payload(58, 0x5C);
  std::string error;
  ASSERT_TRUE(host.lobby.link.start(payload, error)) << error;
  ASSERT_TRUE(pass_until(joiner, &host, [&] { return joiner.lobby.state == net::Lobby::started; }));
  // The joiner's start comes through the menu: its lobby reaches started, the menu closes with
  // this code, and acting on the code then does what the host's button did.
  EXPECT_EQ(joiner.menu.nav.close_code, Code::StartLinkedRace);  // the menu closes into the race
  ASSERT_TRUE(joiner.act(Code::StartLinkedRace));
  EXPECT_EQ(joiner.shared.link_phase.load(), 1);
  EXPECT_FALSE(joiner.switching.link_host.load());
  EXPECT_TRUE(joiner.front.switch_asked.load());
  EXPECT_EQ(joiner.lobby.state, net::Lobby::idle);
  // The 58 bytes given to the host's start arrive unchanged. The joiner is number 2 of 2.
  EXPECT_EQ(joiner.lobby.link.start_payload, payload);
  EXPECT_EQ(joiner.lobby.link.number, 2);
  EXPECT_EQ(joiner.lobby.link.count, 2);
  EXPECT_EQ(joiner.entered, 1);

  // Linked, the lobby is left alone: a pass neither updates it nor touches the link.
  host.shared.link_phase.store(2);
  host.pass();
  EXPECT_EQ(host.lobby.state, net::Lobby::idle);
  EXPECT_TRUE(host.menu.link.linked_race_running);
}

// The refusal leaves nothing behind: unlike a start that succeeds, the listening socket is closed,
// the phase stays 0 and no switch is asked for.
TEST(LinkMenu, StartingWithoutAnotherPcLeavesTheLobby) {
  Pc host(test_support::free_race_port());
  ASSERT_TRUE(host.act(Code::Host));
  host.pass();
  ASSERT_TRUE(host.act(Code::StartLinkedRace));
  EXPECT_EQ(host.lobby.state, net::Lobby::idle);
  EXPECT_EQ(host.lobby.link.listen_socket, -1);
  EXPECT_EQ(host.shared.link_phase.load(), 0);
  EXPECT_FALSE(host.front.switch_asked.load());
  EXPECT_EQ(host.menu.nav.screen, Screen::LinkPlay);
  EXPECT_EQ(host.menu.link.link_message, "The race could not start: the other PCs left.");
  EXPECT_EQ(host.entered, 0);
}

TEST(LinkMenu, AFailedJoinIsShownAndTheLobbyLeft) {
  // A port with nothing listening: the connection is refused.
  const int port = test_support::free_race_port();
  Pc joiner(port);
  joiner.menu.link.join_host = "127.0.0.1";
  // With 0 here the port given to act_on is used, which the message below confirms by naming it.
  joiner.menu.link.join_port = 0;  // the settings' port
  ASSERT_TRUE(joiner.act(Code::Join));
  ASSERT_TRUE(pass_until(joiner, nullptr, [&] { return joiner.lobby.state == net::Lobby::idle; }));
  // The error has moved to the menu's message and is cleared in the lobby, so later passes don't
  // show it again.
  EXPECT_EQ(joiner.lobby.error, "");
  EXPECT_EQ(joiner.menu.nav.screen, Screen::LinkPlay);
  const std::string& m = joiner.menu.link.link_message;
  // rfind with position 0 tests only the start of the text. The reason after it comes from the
  // system and may differ, so it is checked only for its full stop.
  EXPECT_EQ(m.rfind("Cannot reach 127.0.0.1:" + std::to_string(port) + ": ", 0), 0u) << m;
  EXPECT_EQ(m.back(), '.') << m;
  // Leaving a lobby that is already idle is still handled and changes nothing.
  ASSERT_TRUE(joiner.act(Code::LeaveLobby));
  EXPECT_EQ(joiner.lobby.state, net::Lobby::idle);
}

TEST(LinkMenu, TheGameThreadsLinkMessagesGoBackToTheMenu) {
  struct Case {
    bool lost;
    std::string error;
    std::string shown;
    int phase_after;
  };
  // A lost link was running, so phase 2 becomes 3 and a switch is asked for. A failed start has no
  // race to leave: the phase stays 0, no switch is asked for, and the game thread's own text goes
  // into the message.
  const Case cases[] = {
      {true, "", "The link was lost: another PC left or stopped answering.", 3},
      {false, "cabinet 2 left", "The race could not start: cabinet 2 left.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Pc pc(test_support::free_race_port());
    pc.menu.open_main();
    pc.shared.window_mode.store(1);
    pc.shared.link_phase.store(c.lost ? 2 : 0);
    {
      // The text is stored under its mutex before the flag is raised, and the lock is released
      // before the pass. A flag raised first could be seen while the text was still the old one.
      std::lock_guard<std::mutex> lock(pc.switching.error_mutex);
      pc.switching.link_error = c.error;
    }
    (c.lost ? pc.switching.link_lost : pc.switching.link_failed).store(true);
    pc.pass();
    EXPECT_EQ(pc.shared.link_phase.load(), c.phase_after);
    EXPECT_EQ(pc.front.switch_asked.load(), c.lost);
    EXPECT_FALSE(pc.switching.link_lost.load());
    EXPECT_FALSE(pc.switching.link_failed.load());
    EXPECT_EQ(pc.shared.window_mode.load(), 0);
    EXPECT_EQ(pc.back, 1);
    EXPECT_EQ(pc.menu.nav.screen, Screen::LinkPlay);
    EXPECT_EQ(pc.menu.link.link_message, c.shown);
    pc.pass();  // once only
    EXPECT_EQ(pc.back, 1);
  }
}

// The prefix is "link: " with its space: "link:x" keeps it and only gains the capital and the full
// stop. Text without the prefix, such as "Cannot", gets the full stop alone.
TEST(LinkMenu, LobbyErrorsLoseTheirPrefixAndGetACapitalAndAFullStop) {
  const std::pair<std::string, std::string> cases[] = {
      {"link: the race is full", "The race is full."},
      {"link: no such host: x", "No such host: x."},
      {"Cannot", "Cannot."},
      {"link:x", "Link:x."},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(lobby_failure_text(in), out) << in;
}

}  // namespace
