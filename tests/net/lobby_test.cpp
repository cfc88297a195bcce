// The race beacon and the lobby on loopback: datagrams as the listener reads them, the race
// list on an injected clock (expiry, floods, spoofs), and lobbies that host, list, join,
// start and leave each other in one process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "net/lobby.h"
#include "net/wire.h"
#include "net/wire_fixture.h"

namespace {

using namespace net_test;
using test_support::head;
using test_support::RawListener;
using test_support::RawPeer;
using test_support::Script;

// Drives net::Lobby from the test's own thread, where calls to update() take in beacons, accept
// clients and follow a join through its states. A race has its TCP port, and its beacons go over
// UDP to the port one above. The LobbyRaces tests mostly use Listening, which feeds in hand-made
// datagrams and moves the clock itself, so expiry needs no real waiting. The LobbyRace tests run
// on real time with update_until, which updates just the lobbies it is given. A join works on a
// thread of its own, so its result shows up in state only during a later update().
const std::string kGame = "dayto2pe";

// The fixed part is 4 bytes of magic, 2 of protocol, 2 of port, 1 of cabinets, 16 of game and 4 of
// race id, 29 in all. The version text with its length byte follows, and the cases below cut at
// that border.
Bytes beacon(uint32_t protocol, int port, uint8_t cabinets, const std::string& game, uint32_t id,
             const std::string& version) {
  return magic() + be16(protocol) + be16(uint32_t(port)) + Bytes{cabinets} + field16(game) + be32(id) + text(version);
}

// A lobby listening for races on a free port, with a clock the test moves.
struct Listening {
  net::Lobby lobby;
  int port = test_support::free_race_port();
  // Nanoseconds. The tests add to it by hand, 2000000000 being two seconds.
  int64_t now = 10000000000;
  int sender = test_support::udp_from();
  Listening() {
    // Installed before listening begins, so no time is ever taken from the real clock. It captures
    // this, so a Listening must stay where it was built.
    lobby.clock = [this] { return now; };
    lobby.listen_for_races(port, kGame);
    EXPECT_EQ(lobby.listen_port, port);
  }
  ~Listening() { close(sender); }
  void send(const Bytes& b, int from = -1) { test_support::udp_send(from < 0 ? sender : from, port + 1, b); }
  // Updates until the listener has taken every datagram sent so far.
  void drain() {
    // An update takes 64 datagrams at most, so three rounds cover the few that callers send. A
    // round with nothing to read costs up to 50 ms.
    for (int i = 0; i < 3; ++i) {
      test_support::readable_within(lobby.beacon_listener, 50);
      lobby.update();
    }
  }
};

TEST(Beacon, DatagramsAsTheListenerReadsThem) {
  const std::string v = net::link_version();
  Bytes good = beacon(4, 9178, 3, kGame, 0x01020304, v);
  // The 29 fixed bytes are required, the version is not: a length that points past the end gives
  // an empty version and the race is kept. Protocol 3 has its version field ignored. Only 64 bytes
  // are read: 29 + 1 + 34 just fits and the text is cut to 32, while 29 + 1 + 40 = 70 loses its
  // end, so the length 40 points past what is left.
  struct Case {
    const char* name;
    Bytes datagram;
    bool kept;
    int protocol;
    std::string version;
    std::string note;
  } cases[] = {
      {"28 bytes", head(good, 28), false, 0, "", ""},
      {"29 bytes: no version", head(good, 29), true, 4, "", "needs the same version"},
      {"whole", good, true, 4, v, ""},
      {"other magic", Bytes{'D', '2', 'L', 'X'} + Bytes(good.begin() + 4, good.end()), false, 0, "", ""},
      {"n past the end", head(good, 29) + Bytes{10, 'a', 'b'}, true, 4, "", "needs the same version"},
      {"protocol 3 with a version field", beacon(3, 9178, 3, kGame, 1, v), true, 3, "", "an older Ostrel"},
      {"protocol 5", beacon(5, 9178, 3, kGame, 1, v), true, 5, v, "a newer Ostrel"},
      {"protocol 4, another version", beacon(4, 9178, 3, kGame, 1, "0.0.1\x01"), true, 4, "0.0.1\x01",
       "needs the same version"},
      {"n of 34 in a 64-byte datagram", head(good, 29) + Bytes{34} + Bytes(34, 'w'), true, 4, std::string(32, 'w'),
       "needs the same version"},
      {"longer than 64 bytes, cut: n then past the end", head(good, 29) + Bytes{40} + Bytes(40, 'w'), true, 4, "",
       "needs the same version"},
  };
  int port = test_support::free_race_port();
  int listener = -1;
  // Takes the race port and listens one above it, where the datagrams are sent.
  ASSERT_TRUE(net::open_beacon_listener(listener, port));
  int sender = test_support::udp_from();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::udp_send(sender, port + 1, c.datagram);
    ASSERT_TRUE(test_support::readable_within(listener, 5000));
    net::Race r;
    int taken = 0;
    EXPECT_EQ(net::receive_beacon(listener, r, &taken), c.kept);
    // Counts datagrams read and not races found. A rejected one must count too, or a caller could
    // not tell it from an empty socket.
    EXPECT_EQ(taken, 1);
    if (!c.kept) continue;
    // The address is that of the sender, since the datagram carries none.
    EXPECT_EQ(r.address, "127.0.0.1");
    EXPECT_EQ(r.protocol, c.protocol);
    EXPECT_EQ(r.version, c.version);
    EXPECT_EQ(net::version_mismatch_text(r), c.note);
    EXPECT_EQ(r.port, 9178);
    EXPECT_EQ(r.cabinets, 3);
    EXPECT_EQ(r.game, kGame);
  }
  net::close_socket(listener);
  close(sender);
}

TEST(Beacon, SentByteForByteToEveryListenerOnThisPc) {
  int port = test_support::free_race_port();
  int a = -1, b = -1, sender = -1;
  ASSERT_TRUE(net::open_beacon_listener(a, port));
  ASSERT_TRUE(net::open_beacon_listener(b, port)) << "several instances listen on one PC";
  ASSERT_TRUE(net::open_beacon_sender(sender, port));
  // The id has 24 characters and its field holds 15 and a zero, so a-game-id-longe is what goes
  // out.
  net::send_beacon(sender, port, 2, "a-game-id-longer-than-16", 0xDEADBEEF);
  Bytes want = beacon(4, port, 2, "a-game-id-longer-than-16", 0xDEADBEEF, net::link_version());
  for (int l : {a, b}) {
    // The loopback copy comes from 127.0.0.1; a broadcast copy may come from a network address.
    bool local = false;
    // One beacon can arrive more than once, over loopback and by broadcast, in either order. The
    // loop checks the bytes of each copy until it has seen the loopback one.
    while (!local && test_support::readable_within(l, 5000)) {
      // Larger than the longest beacon, 29 + 1 + 32 = 62 bytes, so that surplus bytes would appear
      // in the comparison instead of being cut off.
      uint8_t d[128];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = recvfrom(l, d, sizeof d, 0, reinterpret_cast<sockaddr*>(&from), &len);
      EXPECT_EQ(Bytes(d, d + n), want);
      local = ntohl(from.sin_addr.s_addr) == INADDR_LOOPBACK;
    }
    EXPECT_TRUE(local);
  }
  for (int* s : {&a, &b, &sender}) net::close_socket(*s);
}

TEST(LobbyRaces, ListedRefreshedAndExpired) {
  Listening l;
  l.send(beacon(4, 1000, 1, kGame, 7, net::link_version()));
  l.send(beacon(4, 1001, 1, "scudplus", 8, net::link_version()));
  l.drain();
  ASSERT_EQ(l.lobby.races.size(), 1u) << "races of another game are ignored";
  EXPECT_EQ(l.lobby.races[0].race_id, 7u);
  EXPECT_EQ(l.lobby.races[0].heard, l.now);
  l.now += 2000000000;
  // Same id and same sender, so this refreshes the known race. The game named here would be
  // filtered out for a new race, but it is not looked at for one already listed.
  l.send(beacon(3, 1002, 4, "other", 7, ""));
  l.drain();
  ASSERT_EQ(l.lobby.races.size(), 1u);
  const net::Race& r = l.lobby.races[0];
  EXPECT_EQ(r.port, 1002);
  EXPECT_EQ(r.cabinets, 4);
  EXPECT_EQ(r.game, kGame) << "game, protocol and version stay as first heard";
  EXPECT_EQ(r.protocol, 4);
  EXPECT_EQ(r.version, net::link_version());
  EXPECT_EQ(r.heard, l.now);
  // Counted from the refresh and not from the first beacon, which is 5 s old by now.
  l.now += 3000000000;
  l.lobby.update();
  EXPECT_EQ(l.lobby.races.size(), 1u) << "3 s exactly is not yet more than 3 s";
  // One nanosecond more, and the race is past the limit.
  l.now += 1;
  l.lobby.update();
  EXPECT_TRUE(l.lobby.races.empty());
}

TEST(LobbyRaces, AFloodIsTakenSixtyFourAtATimeAndListsThirtyTwo) {
  Listening l;
  // Asks for 4 MiB so that much of the flood fits. The system may grant less and drop datagrams,
  // so nothing below relies on all 10000 arriving.
  int big = 1 << 22;
  setsockopt(l.lobby.beacon_listener, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  for (uint32_t id = 1; id <= 10000; ++id) l.send(beacon(4, 1000, 1, kGame, id, net::link_version()));
  test_support::readable_within(l.lobby.beacon_listener, 5000);
  l.lobby.update();
  // The cap keeps a single update short however many datagrams are waiting.
  EXPECT_EQ(l.lobby.beacons_taken, net::Lobby::kDatagramsPerUpdate);
  EXPECT_EQ(l.lobby.races.size(), net::Lobby::kMaxRaces);
  int updates = 1;
  // Goes on until an update finds nothing, which shows that the rest is worked off and not left in
  // the socket.
  while (l.lobby.beacons_taken > 0) {
    l.lobby.update();
    ++updates;
    EXPECT_LE(l.lobby.beacons_taken, net::Lobby::kDatagramsPerUpdate);
  }
  // The last update counted took nothing, so more than two means that at least two had datagrams
  // to take and the cap did split the flood.
  EXPECT_GT(updates, 2);
  EXPECT_EQ(l.lobby.races.size(), net::Lobby::kMaxRaces);
}

TEST(LobbyRaces, ARaceIsRefreshedOnlyFromItsOwnAddress) {
  Listening l;
  int local = l.sender, net_a = test_support::udp_from(0x7F000002), net_b = test_support::udp_from(0x7F000003);
  // Heard first from a network address; the same id from another is another race.
  l.send(beacon(4, 1000, 1, kGame, 5, net::link_version()), net_a);
  // Taken in before the next send, so that it is certain which address was heard first.
  l.drain();
  l.send(beacon(4, 6666, 1, kGame, 5, net::link_version()), net_b);
  l.drain();
  // A race is known by its id together with its address, so a copied id makes a second entry and
  // cannot redirect the first.
  ASSERT_EQ(l.lobby.races.size(), 2u);
  EXPECT_EQ(l.lobby.races[0].address, "127.0.0.2");
  EXPECT_EQ(l.lobby.races[0].port, 1000) << "the spoof did not move the race";
  EXPECT_EQ(l.lobby.races[1].address, "127.0.0.3");

  // Heard first on this PC's loopback: the first network copy takes its address, once.
  l.send(beacon(4, 2000, 1, kGame, 9, net::link_version()), local);
  l.drain();
  ASSERT_EQ(l.lobby.races.size(), 3u);
  EXPECT_EQ(l.lobby.races[2].address, "127.0.0.1");
  l.send(beacon(4, 2000, 1, kGame, 9, net::link_version()), net_a);
  l.drain();
  ASSERT_EQ(l.lobby.races.size(), 3u);
  // The entry is changed in place: still three races, but now with an address that other PCs can
  // also use.
  EXPECT_EQ(l.lobby.races[2].address, "127.0.0.2");
  l.send(beacon(4, 2001, 1, kGame, 9, net::link_version()), net_b);
  l.drain();
  // The address was replaced once already, so a second network address with the same id becomes an
  // entry of its own.
  ASSERT_EQ(l.lobby.races.size(), 4u);
  EXPECT_EQ(l.lobby.races[2].port, 2000);
  // The loopback copy goes on refreshing the race whose address it gave up.
  l.now += 2500000000;
  l.send(beacon(4, 2000, 2, kGame, 9, net::link_version()), local);
  l.drain();
  EXPECT_EQ(l.lobby.races.size(), 4u);
  EXPECT_EQ(l.lobby.races[2].cabinets, 2);
  // 3.5 s have passed for the races not heard again and 1 s for the refreshed one, so one update
  // separates them.
  l.now += 1000000000;
  l.lobby.update();
  ASSERT_EQ(l.lobby.races.size(), 1u) << "the others expired";
  EXPECT_EQ(l.lobby.races[0].race_id, 9u);
  close(net_a);
  close(net_b);
}

TEST(LobbyRaces, NewPortEmptiesTheList) {
  Listening l;
  l.send(beacon(4, 1000, 1, kGame, 7, net::link_version()));
  l.drain();
  ASSERT_EQ(l.lobby.races.size(), 1u);
  l.lobby.listen_for_races(l.port, kGame);
  EXPECT_EQ(l.lobby.races.size(), 1u) << "the same port keeps it";
  int other = test_support::free_race_port();
  // Races heard on the old port do not belong to the new one, so the list is emptied when the
  // listener moves.
  l.lobby.listen_for_races(other, kGame);
  EXPECT_TRUE(l.lobby.races.empty());
  EXPECT_EQ(l.lobby.listen_port, other);
}

TEST(LobbyRaces, ListenerFailureIsPrintedOnceAndTriedAgain) {
  int port = test_support::free_race_port();
  // A socket on the beacon port without address reuse keeps the lobby's bind out.
  int blocker = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in s = test_support::loopback(port + 1, INADDR_ANY);
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&s), sizeof s), 0);
  net::Lobby lobby;
  testing::internal::CaptureStderr();
  // Called twice on purpose: both attempts fail, but the comparison below allows a single line of
  // output.
  lobby.listen_for_races(port, kGame);
  lobby.listen_for_races(port, kGame);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "link: cannot hear races on UDP port " + std::to_string(port + 1) + ": Address already in use\n");
  // Stays at -1 after a failure, so the next call with the same port does not take it for one
  // already open.
  EXPECT_EQ(lobby.listen_port, -1);
  close(blocker);
  lobby.listen_for_races(port, kGame);
  EXPECT_EQ(lobby.listen_port, port);
}

TEST(LobbyRaces, BeaconLogLines) {
  // Set before the Listening is built, because the first expected line is written when its socket
  // opens.
  setenv("M3_LOG_BEACON", "", 1);
  testing::internal::CaptureStderr();
  {
    Listening l;
    // Cut to the fixed part, so that the size in the log is 29 whatever the version.
    l.send(head(beacon(4, 1000, 1, kGame, 7, ""), 29));
    l.drain();
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("beacon: listening on UDP "), std::string::npos) << err;
  // Begins with the end of the listening line, so it also checks that nothing is printed between
  // the two.
  EXPECT_NE(err.find(": yes\nbeacon: 29 bytes from 127.0.0.1\n"), std::string::npos) << err;
}

// Updates every lobby until done() holds, for at most 20 s (beacons come once a second); a
// failure names what it waited for and where each lobby stood.
template <class F>
testing::AssertionResult update_until(const char* what, std::initializer_list<net::Lobby*> lobbies, F done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The condition is tested before the first update, so nothing is moved on if it holds already.
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) {
      testing::AssertionResult r = testing::AssertionFailure() << "still waiting after 20 s for " << what;
      int i = 0;
      for (const net::Lobby* l : lobbies)
        r << "\n  lobby " << i++ << ": state " << l->state << ", error \"" << l->error << "\", " << l->races.size()
          << " races heard, " << l->link.clients.size() << " clients";
      return r;
    }
    // A lobby missing from the list stands still: it sends no beacon, accepts nobody and notices
    // no change. Some tests leave one out for that reason.
    for (net::Lobby* l : lobbies) l->update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return testing::AssertionSuccess();
}

TEST(LobbyRace, HostListedJoinedAndStartedOnOnePc) {
  int port = test_support::free_race_port();
  net::Lobby host, joiner, watcher;
  host.listen_for_races(port, kGame);
  joiner.listen_for_races(port, kGame);
  watcher.listen_for_races(port, kGame);
  // The host listens on the beacon port as well, so its own beacons come back to it, which the
  // check for an empty list further down needs.
  ASSERT_TRUE(host.host(port, kGame)) << host.error;
  EXPECT_EQ(host.state, net::Lobby::hosting);
  ASSERT_TRUE(update_until("the joiner and the watcher to hear the race", {&host, &joiner, &watcher},
                           [&] { return !joiner.races.empty() && !watcher.races.empty(); }));
  for (net::Lobby* l : {&joiner, &watcher}) {
    ASSERT_EQ(l->races.size(), 1u) << "the loopback and broadcast copies are one race";
    EXPECT_EQ(l->races[0].race_id, host.race_id);
    EXPECT_EQ(l->races[0].port, port);
    // The host counts as a cabinet, so a race without clients announces 1.
    EXPECT_EQ(l->races[0].cabinets, 1);
    EXPECT_EQ(net::version_mismatch_text(l->races[0]), "");
  }
  EXPECT_TRUE(host.races.empty()) << "a host never lists its own race";

  // Returns at once while the connection is made in the background; the host can answer only when
  // it is updated in the loop below.
  joiner.join("127.0.0.1", port, kGame);
  EXPECT_EQ(joiner.state, net::Lobby::joining);
  ASSERT_TRUE(
      update_until("the join to end", {&host, &joiner, &watcher}, [&] { return joiner.state != net::Lobby::joining; }));
  ASSERT_EQ(joiner.state, net::Lobby::joined) << joiner.error;
  // Waited for apart from the joiner's state, so the test does not depend on which side records
  // the join first.
  ASSERT_TRUE(update_until("the host to take its client", {&host, &joiner, &watcher},
                           [&] { return host.link.clients.size() == 1; }));
  ASSERT_TRUE(update_until("the watcher to hear two cabinets", {&host, &joiner, &watcher},
                           [&] { return watcher.races.size() == 1 && watcher.races[0].cabinets == 2; }));
  EXPECT_TRUE(host.races.empty());

  std::string error;
  Bytes payload(58, 0x5A);
  // Called on the link itself. From here only the joiner is updated, as the start message is
  // already on its way to it.
  ASSERT_TRUE(host.link.start(payload, error)) << error;
  ASSERT_TRUE(update_until("the start message (or the host leaving)", {&joiner},
                           [&] { return joiner.state != net::Lobby::joined; }));
  ASSERT_EQ(joiner.state, net::Lobby::started) << joiner.error;
  EXPECT_EQ(joiner.link.number, 2);
  EXPECT_EQ(joiner.link.count, 2);
  EXPECT_EQ(joiner.link.start_payload, payload);
}

TEST(LobbyRace, HelloDrippedOneBytePerUpdate) {
  int port = test_support::free_race_port();
  net::Lobby host;
  ASSERT_TRUE(host.host(port, kGame));
  RawPeer peer = RawPeer::connect_to(port);
  // One update falls between each two bytes, so the host has to keep the partial hello from one
  // update to the next.
  peer.drip(hello(4, kGame, net::link_version()), [&] {
    host.update();
    EXPECT_TRUE(host.link.clients.empty());
  });
  ASSERT_TRUE(update_until("the host to take its client", {&host}, [&] { return host.link.clients.size() == 1; }));
  EXPECT_EQ(peer.read(7 + net::link_version().size()), reply(1, 0, net::link_version()));
}

TEST(LobbyRace, ADroppedClientLowersTheCountTheBeaconAnnounces) {
  int port = test_support::free_race_port();
  net::Lobby host, joiner, watcher;
  watcher.listen_for_races(port, kGame);
  ASSERT_TRUE(host.host(port, kGame));
  joiner.join("127.0.0.1", port, kGame);
  // Gives 0 while no race has been heard, so the waits below never index an empty list.
  auto cabinets = [&] { return watcher.races.empty() ? 0 : watcher.races[0].cabinets; };
  ASSERT_TRUE(
      update_until("the beacon to announce two cabinets", {&host, &joiner, &watcher}, [&] { return cabinets() == 2; }));
  // Ends the joiner's connection. The host is told nothing else and has to find the dead client
  // during its own updates.
  joiner.leave();
  ASSERT_TRUE(
      update_until("the beacon to announce one cabinet again", {&host, &watcher}, [&] { return cabinets() == 1; }));
  EXPECT_TRUE(host.link.clients.empty());
  EXPECT_EQ(host.state, net::Lobby::hosting);
}

TEST(LobbyRace, HostWhilePortTakenFailsAndLeaveKeepsTheText) {
  int port = test_support::free_race_port();
  net::Lobby a, b;
  ASSERT_TRUE(a.host(port, kGame));
  EXPECT_FALSE(b.host(port, kGame));
  EXPECT_EQ(b.state, net::Lobby::failed);
  // rfind with position 0 tests for a prefix; the reason that follows comes from the system.
  EXPECT_EQ(b.error.rfind("link: cannot listen on port " + std::to_string(port) + ": ", 0), 0u) << b.error;
  // A race that could not be opened must not be announced.
  EXPECT_EQ(b.beacon_sender, -1);
  // The first leave moves from failed to idle and keeps the text, so it can still be shown; the
  // second, from idle, clears it.
  b.leave();
  EXPECT_EQ(b.state, net::Lobby::idle);
  EXPECT_FALSE(b.error.empty()) << "leave in the failed state keeps the text";
  b.leave();
  EXPECT_TRUE(b.error.empty());
}

TEST(LobbyRace, JoinFailuresAndTurnedAwayPcs) {
  int port = test_support::free_race_port();
  net::Lobby host, joiner;
  ASSERT_TRUE(host.host(port, "scudplus"));
  joiner.join("127.0.0.1", port, kGame);
  // Starting the capture after join loses nothing, because the host prints its line during an
  // update and none has run yet.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(update_until("the join to end", {&host, &joiner}, [&] { return joiner.state != net::Lobby::joining; }));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(joiner.state, net::Lobby::failed);
  EXPECT_EQ(joiner.error, "link: the host plays another game");
  EXPECT_EQ(joiner.link.host_socket, -1) << "a failed join closes the link";
  EXPECT_EQ(err, "link: a PC with another game was turned away\n");
  EXPECT_EQ(host.state, net::Lobby::hosting) << "a PC turned away does not end hosting";

  // The host leaves while a PC waits for the start.
  joiner.join("127.0.0.1", port, "scudplus");
  // Waiting for the host's side as well makes sure that leave() has a client whose connection it
  // closes.
  ASSERT_TRUE(update_until("the join to end with the host's client taken", {&host, &joiner},
                           [&] { return joiner.state != net::Lobby::joining && host.link.clients.size() == 1; }));
  ASSERT_EQ(joiner.state, net::Lobby::joined);
  host.leave();
  ASSERT_TRUE(update_until("the start message (or the host leaving)", {&joiner},
                           [&] { return joiner.state != net::Lobby::joined; }));
  EXPECT_EQ(joiner.state, net::Lobby::failed);
  EXPECT_EQ(joiner.error, "link: the host left");
}

bool thread_named(const std::string& name) {
  // Linux lists a process's threads in this directory, and the comm file in each entry holds the
  // name, cut to 15 characters; the name looked for has ten.
  for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream f(t.path() / "comm");
    std::string comm;
    std::getline(f, comm);
    if (comm == name) return true;
  }
  return false;
}

TEST(LobbyRace, LeaveHostAndJoinEndAJoinToASilentHostAtOnce) {
  // Four ways to abandon a join: leave, host, another join, and destroying the lobby.
  for (int how = 0; how < 4; ++how) {
    SCOPED_TRACE(how);
    RawListener silent;
    Script s;
    s.play([&] { return silent.accept_one(); }, {Script::Read(23 + net::link_version().size()), Script::Stall()});
    {
      net::Lobby lobby;
      lobby.link.reply_ms = 3600 * 1000;  // only the cancel can end this join
      lobby.join("127.0.0.1", silent.port, kGame);
      // Once the script has read the hello, the join thread has nothing left but the wait for a
      // reply, which is the wait that must be cancelled.
      s.wait_steps(1);
      // An ordinary update must leave the running join alone.
      lobby.update();
      EXPECT_EQ(lobby.state, net::Lobby::joining);
      if (how == 0) {
        EXPECT_TRUE(thread_named("lobby join"));
        lobby.leave();
        // Checked straight after leave(), so the thread must have ended by the time that call
        // returns, not some time later.
        EXPECT_FALSE(thread_named("lobby join"));
        EXPECT_EQ(lobby.state, net::Lobby::idle);
        EXPECT_EQ(lobby.error, "");
      } else if (how == 1) {
        EXPECT_TRUE(lobby.host(test_support::free_race_port(), kGame));
        EXPECT_EQ(lobby.state, net::Lobby::hosting);
      } else if (how == 2) {
        // Nothing should listen on port 1, so this join is refused at once. Its text shows that
        // the new join replaced the old one and that the cancelled join left none of its own.
        lobby.join("127.0.0.1", 1, kGame);
        ASSERT_TRUE(update_until("the join to fail", {&lobby}, [&] { return lobby.state != net::Lobby::joining; }));
        EXPECT_EQ(lobby.error, "link: cannot reach 127.0.0.1:1: Connection refused");
      }
      // how 3: the destructor ends it.
    }
    // Comes after the block in which the lobby lives, so for the last way the destructor has
    // already run and closed the connection.
    s.finish();
  }
}

}  // namespace
