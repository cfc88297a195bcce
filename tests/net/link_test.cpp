// The TCP link against a raw peer on loopback: hellos as the host reads them, joins as a
// client reads the host's reply, start messages both ways and the frame exchange, each with
// the limits shortened through the link's fields.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <thread>

#include "net/net_link.h"
#include "net/wire.h"
#include "net/wire_fixture.h"

namespace {

using namespace net_test;
using test_support::head;
using test_support::RawListener;
using test_support::RawPeer;
using test_support::Script;

// Plays the other end of a net::NetLink by hand, byte for byte, to pin down its wire format, its
// error texts and its time limits. The fixtures climb the order a link needs: Host listens and
// StartedHost goes on through accept_one and start, while JoinedClient joins and StartedClient
// goes on through wait_start; after that exchange can run. accept_one and wait_start share a
// convention that the helper loops rest on: true is success, false with a text is a decision, and
// false with an empty text means call again. Tests shorten hello_ms, reply_ms or exchange_ms to
// reach a timeout soon, or lengthen them so that something else must end the wait.
const std::string kGame = "dayto2pe";

// A host link listening on a free port.
struct Host {
  net::NetLink link;
  // Set before the constructor body runs, because host() needs it there and the tests connect
  // their peers to it.
  int port = test_support::free_race_port();
  Host() {
    std::string error;
    // An ASSERT_ macro returns from its function and so cannot stand in a constructor; a failed
    // host() is recorded here and the test goes on.
    EXPECT_TRUE(link.host(port, kGame, error)) << error;
  }
};

// Drives accept_one with short waits until the hello is decided, or the host has closed the
// peer without a text.
bool decide(net::NetLink& link, RawPeer& peer, std::string& text, Bytes* answer = nullptr) {
  // The loop has no limit of its own. A peer that stays silent is decided only when the link's
  // hello_ms runs out, so callers shorten that first.
  for (;;) {
    if (link.accept_one(10, text)) return true;
    if (!text.empty()) return false;
    // A count of zero is not enough to tell that the host dropped the peer, since it is also zero
    // before the connection leaves the backlog. The peer must have something to read as well, be
    // it bytes or the close.
    if (link.pending_hellos() == 0 && !peer.quiet()) {
      // Whatever the host sent before closing (a refusal, a reply) is kept for the test.
      Bytes got = peer.read(64, 100);
      if (answer) *answer = got;
      // If the close has not come within 2 s the loop simply goes round again.
      if (peer.closed_by_other(2000)) return false;
    }
  }
}

TEST(LinkWire, FieldsAndVersion) {
  EXPECT_EQ(net::link_version(), OSTREL_TEST_VERSION);
  // The game id travels in a fixed field of 16 bytes. These 21 letters keep a to o, and the last
  // byte stays zero.
  auto f = net::game_field("abcdefghijklmnopqrstu");
  EXPECT_EQ(Bytes(f.begin(), f.end()), field16("abcdefghijklmno")) << "15 characters, then a zero";
  auto g = net::game_field("");
  EXPECT_EQ(Bytes(g.begin(), g.end()), Bytes(16, 0));
  std::vector<uint8_t> out;
  // A text is one length byte followed by its characters, so the 40 letters come out as 33 bytes:
  // the length 32 and 32 times v.
  net::put_text(out, std::string(40, 'v'));
  EXPECT_EQ(out, text(std::string(32, 'v'))) << "a text longer than 32 goes cut";
  // The replacement works on bytes, not characters: 0x01 and 0x7f give one question mark each, and
  // the two bytes of the UTF-8 letter give two, four in all.
  EXPECT_EQ(net::printable(std::string("1.\x01\x7f\xc3\xa9z", 7)), "1.????z");
}

TEST(LinkWire, VersionVariableIsCutTo32) {
  // The last argument makes setenv replace a value that is already in the environment, so the
  // outcome does not depend on how the tests are launched.
  setenv("M3_LINK_VERSION", std::string(40, 'x').c_str(), 1);
  EXPECT_EQ(net::link_version(), std::string(32, 'x'));
}

TEST(LinkWire, EmptyVersionVariableIsIgnored) {
  setenv("M3_LINK_VERSION", "", 1);
  EXPECT_EQ(net::link_version(), OSTREL_TEST_VERSION);
}

// What the host does with each hello.
struct HelloCase {
  const char* name;
  // Sent in one go right after connecting; for the cases that stop short, nothing follows and the
  // connection stays open.
  Bytes hello;
  bool joins;
  std::string text;  // on the host
  Bytes answer;      // what the peer receives before the host closes (when it does not join)
};

TEST(LinkHello, EachHelloGetsItsAnswer) {
  const std::string v = net::link_version();
  // Ends the host's text wherever the versions or protocols differ. A PC with another game gets a
  // text without it.
  const std::string ours = " (this PC has " + v + ")";
  // A PC of another protocol gets five bytes, the magic and a zero, without the code and version
  // of a full reply. LinkJoin below feeds the same bytes to a joining PC.
  Bytes refusal = magic() + Bytes{0};
  // A hello is 4 bytes of magic, 2 of protocol, 16 of game and a version text, so 23 bytes plus
  // the version. The six-byte case shows that another protocol is decided without the rest. In the
  // replies, code 2 stands for another version and 3 for another game. Hellos that are silent, cut
  // short or malformed get neither an answer nor a text.
  const HelloCase cases[] = {
      {"good", hello(4, kGame, v), true, "", reply(1, 0, v)},
      {"silent", {}, false, "", {}},
      {"half a hello then silence", head(hello(4, kGame, v), 10), false, "", {}},
      {"wrong magic", test_support::bytes_of("D2LX") + be16(4) + field16(kGame) + text(v), false, "", {}},
      {"protocol 3", hello(3, kGame, ""), false, "link: a PC with an older Ostrel was turned away" + ours, refusal},
      {"protocol 3, magic and protocol only", magic() + be16(3), false,
       "link: a PC with an older Ostrel was turned away" + ours, refusal},
      {"protocol 3 with a version", hello(3, kGame, "0.1.12"), false,
       "link: a PC with an older Ostrel was turned away" + ours, refusal},
      {"protocol 5", hello(5, kGame, v), false, "link: a PC with a newer Ostrel was turned away" + ours, refusal},
      {"version length 33", magic() + be16(4) + field16(kGame) + Bytes{33} + Bytes(33, 'v'), false, "", {}},
      {"other game", hello(4, "scudplus", v), false, "link: a PC with another game was turned away", reply(0, 3, v)},
      {"other game, a frame sent after the hello", hello(4, "scudplus", v) + frame_up(0, 1, 0x55), false,
       "link: a PC with another game was turned away", reply(0, 3, v)},
      {"other version", hello(4, kGame, "9.9.9"), false, "link: a PC with Ostrel 9.9.9 was turned away" + ours,
       reply(0, 2, v)},
      {"control bytes in the version", hello(4, kGame, "1\x1b[2J\n"), false,
       "link: a PC with Ostrel 1?[2J? was turned away" + ours, reply(0, 2, v)},
      {"same version up to a zero byte", hello(4, kGame, v + std::string(1, '\0') + "junk"), true, "", reply(1, 0, v)},
  };
  for (const HelloCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host for each case keeps clients and pending hellos of one case out of the counts of
    // the next.
    Host h;
    // The two cases that fall silent end only through this limit; the default would make them
    // slower.
    h.link.hello_ms = 100;
    RawPeer peer = RawPeer::connect_to(h.port);
    peer.send(c.hello);
    std::string error;
    Bytes answer;
    bool joined = decide(h.link, peer, error, &answer);
    EXPECT_EQ(joined, c.joins);
    EXPECT_EQ(error, c.text);
    if (joined) {
      // Reads exactly the length of the reply, so that any extra byte is still there for the
      // quiet() check below.
      EXPECT_EQ(peer.read(c.answer.size()), c.answer);
      EXPECT_EQ(h.link.clients.size(), 1u);
      EXPECT_TRUE(peer.quiet()) << "nothing after the reply";
    } else {
      // When the host reports a text, decide returns before it has read from the peer, so the
      // answer is fetched here.
      if (answer.empty() && !c.answer.empty()) answer = peer.read(c.answer.size(), 100);
      EXPECT_EQ(answer, c.answer);
      // Closing a TCP socket that still holds unread bytes makes the system send a reset, which
      // can wipe out a reply the peer has not read yet. The case with a frame behind the hello
      // puts the host in that position.
      if (c.answer.empty()) EXPECT_TRUE(peer.closed_by_other()) << "a PC given no answer is closed";
      else EXPECT_TRUE(peer.closed_in_order()) << "a PC turned away is closed in order, so its answer is not lost";
      EXPECT_TRUE(h.link.clients.empty());
    }
    // Holds for both outcomes: a hello that joined, was refused or ran out of time must free its
    // place.
    EXPECT_EQ(h.link.pending_hellos(), 0u);
  }
}

TEST(LinkHello, OneBytePerCallEveryCallReturns) {
  Host h;
  // A minute, so that the hello cannot expire while its bytes trickle in.
  h.link.hello_ms = 60000;
  RawPeer peer = RawPeer::connect_to(h.port);
  Bytes m = hello(4, kGame, net::link_version());
  int calls = 0;
  std::string error;
  peer.drip(m, [&] {
    // Each call takes what is there and returns; the byte just sent may not be in yet.
    EXPECT_FALSE(h.link.accept_one(0, error));
    EXPECT_EQ(error, "");
    ++calls;
  });
  while (!h.link.accept_one(0, error)) ASSERT_EQ(error, "");
  // The callback runs between bytes and not after the last one: a hello of 28 bytes, with a
  // version of five characters, gives 27 calls. The last byte is taken by the loop above.
  EXPECT_EQ(calls, int(m.size()) - 1);
  EXPECT_EQ(h.link.clients.size(), 1u);
}

TEST(LinkHello, AtMostEightHellosAtOnceTheRestWaitInTheBacklog) {
  Host h;
  // With a short limit the silent hellos would expire and free their places, and the count of
  // eight would prove nothing.
  h.link.hello_ms = 60000;
  std::vector<RawPeer> silent;
  for (int i = 0; i < 9; ++i) silent.push_back(RawPeer::connect_to(h.port));
  std::string error;
  // How many connections one call takes is left open, so the test calls until there are eight,
  // with 50 calls as the bound if that never happens.
  for (int i = 0; i < 50 && h.link.pending_hellos() < 8; ++i) h.link.accept_one(10, error);
  EXPECT_EQ(h.link.pending_hellos(), 8u);
  // Gives the host five more chances to take the ninth connection by mistake before the count is
  // checked again.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(h.link.accept_one(10, error));
  EXPECT_EQ(h.link.pending_hellos(), 8u) << "the ninth stays in the backlog";
  // A hello that finishes is decided while the silent ones wait.
  silent[3].send(hello(4, kGame, net::link_version()));
  while (!h.link.accept_one(10, error)) ASSERT_EQ(error, "");
  // The peer that speaks is the fourth to connect, so it is among the eight taken and not the one
  // left in the backlog.
  EXPECT_EQ(h.link.clients.size(), 1u);
  // The join left seven hellos pending; the ninth connection takes the free place and brings the
  // count back to eight.
  for (int i = 0; i < 50 && h.link.pending_hellos() < 8; ++i) h.link.accept_one(10, error);
  EXPECT_EQ(h.link.pending_hellos(), 8u) << "the backlog moves up";
}

TEST(LinkHello, EighthClientIsTurnedAwayOnBothSides) {
  Host h;
  std::vector<std::unique_ptr<net::NetLink>> joined;
  std::string error;
  // Seven clients and the host make eight cabinets, the most a race holds.
  for (int i = 0; i < 7; ++i) {
    auto c = std::make_unique<net::NetLink>();
    std::string join_error;
    // join waits for the host's reply, and the host replies from within accept_one, so the two
    // need separate threads.
    std::thread t([&] { EXPECT_TRUE(c->join("127.0.0.1", h.port, kGame, join_error)) << join_error; });
    EXPECT_TRUE(h.link.accept_one(10000, error)) << error;
    t.join();
    // The links stay in this list because destroying one could end its connection and free a place
    // before the eighth PC tries.
    joined.push_back(std::move(c));
  }
  net::NetLink eighth;
  std::string join_error;
  std::thread t([&] { EXPECT_FALSE(eighth.join("127.0.0.1", h.port, kGame, join_error)); });
  EXPECT_FALSE(h.link.accept_one(10000, error));
  // The thread must have ended before join_error is read below, as it writes that string.
  t.join();
  EXPECT_EQ(error, "link: a PC was turned away: the race is full");
  EXPECT_EQ(join_error, "link: the race is full");
  EXPECT_EQ(h.link.clients.size(), 7u);
}

TEST(LinkHello, PruneDropsClientsThatLeft) {
  Host h;
  std::vector<RawPeer> peers;
  std::string error;
  for (int i = 0; i < 3; ++i) {
    peers.push_back(RawPeer::connect_to(h.port));
    peers.back().send(hello(4, kGame, net::link_version()));
    ASSERT_TRUE(h.link.accept_one(10000, error)) << error;
  }
  // The descriptor of the last client, remembered so that the check at the end can tell which one
  // survived.
  int kept = h.link.clients[2];
  // One peer closes and the other resets. The host sees an end of stream for the first and an
  // error for the second, and must drop both.
  peers[0].cut();
  peers[1].reset();
  int dropped = 0;
  // The close and the reset may arrive at different moments, so the counts of several calls are
  // added up, for about 2 s at most.
  for (int i = 0; i < 1000 && dropped < 2; ++i) {
    dropped += h.link.prune_dead_clients();
    if (dropped < 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(dropped, 2);
  ASSERT_EQ(h.link.clients.size(), 1u);
  // The place in this list decides the cabinet number that start gives out, the first client being
  // cabinet 2, so no gap may remain.
  EXPECT_EQ(h.link.clients[0], kept) << "the later client moves up";
}

TEST(LinkHost, SecondListenerOnThePortFailsWithItsText) {
  Host h;
  net::NetLink other;
  std::string error;
  EXPECT_FALSE(other.host(h.port, kGame, error));
  EXPECT_EQ(error, "link: cannot listen on port " + std::to_string(h.port) + ": Address already in use");
  // A failed host() must not keep a descriptor; -1 marks the socket as not open.
  EXPECT_EQ(other.listen_socket, -1);
}

// What a joining PC makes of each answer of a raw host.
struct JoinCase {
  const char* name;
  // What the raw host does once it has read the hello; the test puts that read in front of these
  // steps.
  std::vector<Script::Step> after_hello;
  bool accepted;
  std::string text;
};

TEST(LinkJoin, EachAnswerGivesItsText) {
  const std::string v = net::link_version();
  // The joining PC leaves the judgement of versions to the host: an accepted reply counts even
  // with another version in it. Codes 2, 3 and 4 have their own texts and an unknown one gets a
  // general text. A malformed, cut or late reply counts as no answer. The dripped reply has at
  // least seven bytes 40 ms apart, so only about five arrive within 200 ms.
  const JoinCase cases[] = {
      {"accepted", {Script::Send(reply(1, 0, v))}, true, ""},
      {"accepted by a host of another version", {Script::Send(reply(1, 0, "7.7"))}, true, ""},
      {"another game", {Script::Send(reply(0, 3, v))}, false, "link: the host plays another game"},
      {"race full", {Script::Send(reply(0, 4, v))}, false, "link: the race is full"},
      {"another version",
       {Script::Send(reply(0, 2, "2.\x07"))},
       false,
       "link: the host runs Ostrel 2.?, you have " + v + ": both need the same version"},
      {"another code", {Script::Send(reply(0, 9, v))}, false, "link: the host turned this PC away"},
      {"refusal of the protocol",
       {Script::Send(magic() + Bytes{0}), Script::Cut()},
       false,
       "link: the host runs an older Ostrel: both need the same version (you have " + v + ")"},
      {"silent", {Script::Stall()}, false, "link: the host did not answer"},
      {"wrong magic",
       {Script::Send(test_support::bytes_of("XXXX") + Bytes{1, 0, 0})},
       false,
       "link: the host did not answer"},
      {"cut after the accepted byte",
       {Script::Send(magic() + Bytes{1}), Script::Cut()},
       false,
       "link: the host did not answer"},
      {"version length 33",
       {Script::Send(magic() + Bytes{1, 0, 33} + Bytes(33, 'v'))},
       false,
       "link: the host did not answer"},
      {"version bytes missing",
       {Script::Send(magic() + Bytes{0, 2, 5, 'a'}), Script::Cut()},
       false,
       "link: the host did not answer"},
      {"reply dripped past the limit", {Script::Drip(reply(1, 0, v), 40)}, false, "link: the host did not answer"},
  };
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(c.name);
    RawListener host;
    Script s;
    // 23 is the length of a hello without its version characters: 4 + 2 + 16 and the length byte.
    std::vector<Script::Step> steps{Script::Read(23 + v.size())};
    steps.insert(steps.end(), c.after_hello.begin(), c.after_hello.end());
    s.play([&] { return host.accept_one(); }, steps);
    net::NetLink link;
    // One limit has to cover the whole reply, otherwise the dripped one would get through.
    link.reply_ms = 200;
    std::string error;
    EXPECT_EQ(link.join("127.0.0.1", host.port, "dayto2pe", error), c.accepted);
    EXPECT_EQ(error, c.text);
    s.finish();
    // There is one Read step in the script, hence one entry.
    ASSERT_EQ(s.got.size(), 1u);
    EXPECT_EQ(s.got[0], hello(4, "dayto2pe", v)) << "the hello, byte for byte";
  }
}

TEST(LinkJoin, LookupAndConnectFailuresGiveTheirTexts) {
  net::NetLink link;
  std::string error;
  // The ending .invalid is reserved and never resolves, so this lookup fails on any network.
  EXPECT_FALSE(link.join("host.invalid", 9178, kGame, error));
  EXPECT_EQ(error, "link: no such host: host.invalid");
  // A port nobody listens on.
  int port;
  {
    // The listener obtains a port from the system and gives it up at the end of the block, which
    // leaves a port that refuses connections.
    RawListener gone;
    port = gone.port;
  }
  EXPECT_FALSE(link.join("127.0.0.1", port, kGame, error));
  EXPECT_EQ(error, "link: cannot reach 127.0.0.1:" + std::to_string(port) + ": Connection refused");
  EXPECT_EQ(link.host_socket, -1);
}

TEST(LinkJoin, CancelEndsAJoinToASilentHost) {
  RawListener host;
  Script s;
  s.play([&] { return host.accept_one(); }, {Script::Read(23 + net::link_version().size()), Script::Stall()});
  net::NetLink link;
  // An hour: if cancelling did not work, the test would hang here rather than pass through the
  // timeout.
  link.reply_ms = 3600 * 1000;
  std::atomic<bool> cancel{false};
  std::string error;
  std::thread t([&] { EXPECT_FALSE(link.join("127.0.0.1", host.port, kGame, error, &cancel)); });
  s.wait_steps(1);  // the hello has been read: the join now waits for the reply
  cancel.store(true);
  t.join();
  s.finish();
  EXPECT_EQ(error, "") << "a cancelled join says nothing";
}

// A client that joined a raw host, waiting for the start.
struct JoinedClient {
  RawListener host;
  RawPeer to_client;
  net::NetLink link;
  JoinedClient() {
    std::string error;
    // join returns only after the reply, which this thread sends below, so it runs on a thread of
    // its own.
    std::thread t([&] { EXPECT_TRUE(link.join("127.0.0.1", host.port, kGame, error)) << error; });
    to_client = host.accept_one();
    // The hello is taken off the stream first; tests that later read frames from to_client would
    // otherwise get its bytes.
    to_client.read(23 + net::link_version().size());
    to_client.send(reply(1, 0, net::link_version()));
    t.join();
  }
  // Waits with short limits until the start is decided.
  bool wait(std::string& error) {
    for (;;) {
      // A false with an empty text only says that the start is not complete within these 10 ms;
      // the link keeps what it has read so far.
      if (link.wait_start(10, error)) return true;
      if (!error.empty()) return false;
    }
  }
};

struct StartCase {
  const char* name;
  Bytes message;
  // Closes the connection behind the message, so that a message cut short ends at once instead of
  // waiting for reply_ms.
  bool cut_after;
  std::string text;
};

TEST(LinkStart, ClientChecksTheStartMessage) {
  // Multiples of 7 modulo 256 differ for all 58 positions (the last is 399 - 256 = 143), so a
  // shifted or swapped byte would show up in the comparison below.
  Bytes p58(58);
  for (size_t i = 0; i < p58.size(); ++i) p58[i] = uint8_t(i * 7);
  // Two texts are told apart. With the right magic, a cabinet number below 2, a count below the
  // number or above 8, or a payload length other than 58 is a bad start. A wrong magic or an early
  // end reads as the host having left. 65535 is the largest length the two-byte field can hold.
  const StartCase cases[] = {
      {"cabinet 1", start_message(1, 2, p58), false, "link: a bad start from the host"},
      {"cabinet 9", start_message(9, 9, p58), false, "link: a bad start from the host"},
      {"count below the number", start_message(3, 2, p58), false, "link: a bad start from the host"},
      {"count 9", start_message(2, 9, p58), false, "link: a bad start from the host"},
      {"payload 57", start_message(2, 2, Bytes(57, 1)), false, "link: a bad start from the host"},
      {"payload 59", start_message(2, 2, Bytes(59, 1)), false, "link: a bad start from the host"},
      {"payload 65535", start_message(2, 2, Bytes(65535, 1)), false, "link: a bad start from the host"},
      {"payload 0", start_message(2, 2, {}), false, "link: a bad start from the host"},
      {"wrong magic", test_support::bytes_of("D2LX") + Bytes{2, 2} + be16(58) + p58, false, "link: the host left"},
      {"cut in the header", magic() + Bytes{2}, true, "link: the host left"},
      {"cut in the payload", magic() + Bytes{2, 2} + be16(58) + Bytes(20, 1), true, "link: the host left"},
      {"host left before", {}, true, "link: the host left"},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    JoinedClient j;
    j.to_client.send(c.message);
    if (c.cut_after) j.to_client.cut();
    std::string error;
    EXPECT_FALSE(j.wait(error));
    EXPECT_EQ(error, c.text);
  }
  // After the refusals, one valid message: cabinet 3 of 4 is neither the lowest number nor equal
  // to the count, so a mix-up of the two fields would show.
  JoinedClient j;
  j.to_client.send(start_message(3, 4, p58));
  std::string error;
  ASSERT_TRUE(j.wait(error)) << error;
  EXPECT_EQ(j.link.number, 3);
  EXPECT_EQ(j.link.count, 4);
  EXPECT_EQ(j.link.start_payload, p58);
}

TEST(LinkStart, StartReadAcrossCallsWithinItsOwnLimit) {
  JoinedClient j;
  std::string error;
  EXPECT_FALSE(j.link.wait_start(0, error));
  EXPECT_EQ(error, "") << "nothing yet is no failure";
  Bytes m = start_message(2, 2, Bytes(58, 5));
  // After each byte a call with no waiting time must report neither success nor failure, which
  // works only if the link keeps the partial message between calls.
  j.to_client.drip(m, [&] {
    EXPECT_FALSE(j.link.wait_start(0, error));
    EXPECT_EQ(error, "");
  });
  ASSERT_TRUE(j.wait(error)) << error;

  // A start that has begun must end within its limit, however slowly it drips.
  JoinedClient slow;
  // Set after the join has finished, so that the short limit applies to the start alone. The four
  // bytes of magic begin the message and nothing follows them.
  slow.link.reply_ms = 100;
  slow.to_client.send(magic());
  EXPECT_FALSE(slow.wait(error));
  EXPECT_EQ(error, "link: the host left");
}

TEST(LinkStart, HostSendsEachClientItsNumber) {
  Host h;
  std::vector<RawPeer> peers;
  std::string error;
  for (int i = 0; i < 2; ++i) {
    peers.push_back(RawPeer::connect_to(h.port));
    peers.back().send(hello(4, kGame, net::link_version()));
    ASSERT_TRUE(h.link.accept_one(10000, error)) << error;
    // Takes the reply off the stream, so that the start message is the next thing the peer reads.
    peers.back().read(7 + net::link_version().size());
  }
  Bytes payload(58, 0xA5);
  ASSERT_TRUE(h.link.start(payload, error)) << error;
  // The host is cabinet 1, and its two clients make the count 3.
  EXPECT_EQ(h.link.number, 1);
  EXPECT_EQ(h.link.count, 3);
  EXPECT_EQ(h.link.listen_socket, -1) << "nobody else can join";
  // 66 bytes are 4 of magic, number, count, 2 of length and 58 of payload. The numbers follow the
  // order in which the clients joined.
  EXPECT_EQ(peers[0].read(66), start_message(2, 3, payload));
  EXPECT_EQ(peers[1].read(66), start_message(3, 3, payload));

  // With no client at all start still succeeds, and the race has a single cabinet.
  net::NetLink alone;
  ASSERT_TRUE(alone.host(test_support::free_race_port(), kGame, error));
  EXPECT_TRUE(alone.start(payload, error));
  EXPECT_EQ(alone.cabinet_number(), 1);
  EXPECT_EQ(alone.cabinet_count(), 1);
}

TEST(LinkStart, ClientResetBeforeTheStartIsCabinetTwoLeftWithoutSigpipe) {
  // The default action of SIGPIPE would end this test's process.
  ASSERT_NE(std::signal(SIGPIPE, SIG_DFL), SIG_ERR);
  for (bool reset : {true, false}) {
    SCOPED_TRACE(reset ? "reset" : "cut");
    Host h;
    RawPeer peer = RawPeer::connect_to(h.port);
    peer.send(hello(4, kGame, net::link_version()));
    std::string error;
    ASSERT_TRUE(h.link.accept_one(10000, error)) << error;
    peer.read(7 + net::link_version().size());
    if (reset) {
      peer.reset();
    } else {
      peer.cut();
    }
    // The host sees the reset or the close once it has arrived.
    short revents = 0;
    int err = 0;
    // Without this wait start could run before the reset or close has arrived, and its send would
    // still succeed.
    plat::wait_fd(h.link.clients[0], POLLIN, plat::Deadline::in_ms(5000), revents, err);
    // After a plain close by the peer a first send can still succeed, so a send error alone would
    // not be a dependable sign that the client has gone.
    EXPECT_FALSE(h.link.start(Bytes(58, 1), error));
    EXPECT_EQ(error, "link: cabinet 2 left");
    // Sending again on the reset connection must not raise SIGPIPE either.
    if (reset) {
      // The failed start leaves the client in the list, which is why its socket can be used again
      // here.
      EXPECT_FALSE(plat::send_all(h.link.clients[0], "x", 1, plat::Deadline::in_ms(100), err));
    }
  }
}

// A host link with one raw client that has joined and been started.
struct StartedHost {
  Host h;
  RawPeer client;
  // A non-zero value asks for a receive buffer of that size on the client, so that the host's
  // sends fill it sooner.
  explicit StartedHost(int rcvbuf = 0) {
    client = RawPeer::connect_to(h.port, rcvbuf);
    client.send(hello(4, kGame, net::link_version()));
    std::string error;
    EXPECT_TRUE(h.link.accept_one(10000, error)) << error;
    client.read(7 + net::link_version().size());
    EXPECT_TRUE(h.link.start(Bytes(58, 0), error)) << error;
    // With the reply and the start message read, the next bytes on this stream are those of the
    // first frame down.
    client.read(66);
  }
};

struct Frame {
  // Room for eight cabinets; cabinet n has index n - 1 in both arrays, so the host is at 0.
  uint8_t bytes[8] = {};
  uint8_t blocks[8][1024] = {};
};

TEST(LinkExchange, HostGathersAndSendsEveryonesBlocks) {
  StartedHost s;
  uint8_t own[1024];
  std::memset(own, 0x11, sizeof own);
  // The last value fills all four bytes of the frame number, and the jump to it shows that the
  // host compares with the number passed in and does not count by itself. The fill byte wraps:
  // 0xFFFFFFFE + 0x40 ends in 0x3E.
  for (uint32_t f : {0u, 1u, 0xFFFFFFFEu}) {
    // Sent before the call because exchange waits for the client's frame, and there is only this
    // one thread.
    s.client.send(frame_up(f, 3, uint8_t(f + 0x40)));
    Frame out;
    ASSERT_TRUE(s.h.link.exchange(f, 2, own, out.bytes, out.blocks));
    EXPECT_EQ(out.bytes[0], 2);
    EXPECT_EQ(out.bytes[1], 3);
    EXPECT_EQ(Bytes(out.blocks[0], out.blocks[0] + 1024), Bytes(1024, 0x11));
    EXPECT_EQ(Bytes(out.blocks[1], out.blocks[1] + 1024), Bytes(1024, uint8_t(f + 0x40)));
    // A frame down is the number, then one byte per cabinet, then one block per cabinet: 4 + 2 +
    // 2048 = 2054 bytes. The client's own block comes back to it as well.
    Bytes down = be32(f) + Bytes{2, 3} + Bytes(1024, 0x11) + Bytes(1024, uint8_t(f + 0x40));
    EXPECT_EQ(s.client.read(4 + 2 * 1025), down);
  }
}

TEST(LinkExchange, HostLosesTheLinkOnEachFault) {
  uint8_t own[1024] = {};
  struct Case {
    const char* name;
    std::function<void(RawPeer&)> client;
  } cases[] = {
      {"another frame number", [](RawPeer& p) { p.send(frame_up(8, 3, 0)); }},
      {"disconnect mid-frame",
       [](RawPeer& p) {
         // 500 of the 1029 bytes of a frame up, which is 4 of number, 1 byte and a block of 1024.
         p.send(head(frame_up(7, 3, 0), 500));
         p.cut();
       }},
      {"reset mid-frame",
       [](RawPeer& p) {
         p.send(Bytes(100, 0));
         p.reset();
       }},
      {"half a frame then silence", [](RawPeer& p) { p.send(Bytes(100, 0)); }},
      {"silence", [](RawPeer&) {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartedHost s;
    s.h.link.exchange_ms = 100;
    c.client(s.client);
    Frame out;
    EXPECT_FALSE(s.h.link.exchange(7, 3, own, out.bytes, out.blocks));
    // A case that closed its own end has no socket left to look at.
    if (s.client.fd >= 0) {
      EXPECT_TRUE(s.client.quiet()) << "no frame down for a failed frame";
    }
  }
}

TEST(LinkExchange, DrippingClientLosesTheFrameWithinOneLimit) {
  StartedHost s;
  // The whole frame would take about 5 s. If the limit began anew with each byte, a gap of 5 ms
  // would never reach it and the exchange would succeed.
  s.h.link.exchange_ms = 150;
  Script drip;
  int fd = s.client.fd;
  // The script works on a duplicate of the descriptor, so that it and s.client can each close
  // their own.
  drip.play([fd] { return RawPeer(dup(fd)); }, {Script::Drip(frame_up(1, 3, 0), 5)});
  uint8_t own[1024] = {};
  Frame out;
  // Frame 1 and not 0, because the first frame of a race is allowed to exceed exchange_ms.
  EXPECT_FALSE(s.h.link.exchange(1, 3, own, out.bytes, out.blocks)) << "1029 bytes at 5 ms each pass 150 ms";
  s.h.link.close();  // the drip's sends then fail and it ends
  drip.finish();
}

TEST(LinkExchange, ClientThatNeverReadsEndsTheHostsSends) {
  // A frame down is 2054 bytes, so a receive buffer this small is full after a few frames.
  StartedHost s(4096);
  s.h.link.exchange_ms = 200;
  // The client sends its frames ahead and reads nothing back.
  std::atomic<bool> stop{false};
  int fd = s.client.fd;
  // Keeps the host supplied with frames up, so that the link can be lost only through the host's
  // own sends and not by waiting for the client.
  std::thread writer([&] {
    for (uint32_t f = 0; !stop.load(); ++f) {
      Bytes m = frame_up(f, 3, 0);
      size_t done = 0;
      while (done < m.size() && !stop.load()) {
        pollfd p{fd, POLLOUT, 0};
        // Waits 10 ms at most, so that a full socket does not keep the thread from noticing stop.
        if (poll(&p, 1, 10) <= 0) continue;
        // A partial send is normal here, hence the offset. MSG_NOSIGNAL turns a closed connection
        // into an error instead of a SIGPIPE that would end the process.
        ssize_t k = send(fd, m.data() + done, m.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (k > 0) done += size_t(k);
        else if (k == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return;
      }
    }
  });
  uint8_t own[1024] = {};
  Frame out;
  bool lost = false;
  // Counts from 0 like the writer, since the numbers have to agree. The upper bound ends the test
  // if the link is never lost.
  for (uint32_t f = 0; f < 1000000 && !lost; ++f) lost = !s.h.link.exchange(f, 3, own, out.bytes, out.blocks);
  EXPECT_TRUE(lost) << "the host's sends fill up and run out of time";
  // The writer ends only on this flag or a send error, so it has to be set before the join.
  stop.store(true);
  writer.join();
}

// A client link started by a raw host.
struct StartedClient {
  JoinedClient j;
  StartedClient() {
    // Cabinet 2 of 2, so the frames down in these tests carry two bytes and two blocks.
    j.to_client.send(start_message(2, 2, Bytes(58, 0)));
    std::string error;
    EXPECT_TRUE(j.wait(error)) << error;
  }
};

TEST(LinkExchange, ClientSendsUpAndReadsDown) {
  StartedClient s;
  uint8_t own[1024];
  std::memset(own, 0x22, sizeof own);
  // Queued before the exchange, which sends its own frame and then waits for this one.
  Bytes down = be32(5) + Bytes{3, 4} + Bytes(1024, 0x33) + Bytes(1024, 0x22);
  s.j.to_client.send(down);
  Frame out;
  ASSERT_TRUE(s.j.link.exchange(5, 4, own, out.bytes, out.blocks));
  EXPECT_EQ(s.j.to_client.read(1029), be32(5) + Bytes{4} + Bytes(1024, 0x22));
  EXPECT_EQ(out.bytes[0], 3);
  EXPECT_EQ(out.bytes[1], 4);
  // The last byte of one block and the first of the next, where a wrong offset between them would
  // show.
  EXPECT_EQ(out.blocks[0][1023], 0x33);
  EXPECT_EQ(out.blocks[1][0], 0x22);

  struct Case {
    const char* name;
    Bytes down;
    bool cut;
  } cases[] = {
      {"another frame number", be32(7) + Bytes(2 + 2048, 0), false},
      {"cut mid-frame", be32(6) + Bytes(1000, 0), true},
      {"silence", {}, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartedClient t;
    t.j.link.exchange_ms = 100;
    t.j.to_client.send(c.down);
    if (c.cut) t.j.to_client.cut();
    EXPECT_FALSE(t.j.link.exchange(6, 4, own, out.bytes, out.blocks));
  }
}

// Frame 0 of a race also waits for the game switch of the slowest PC: the host starts its
// board before any joined PC has started its own. (Later frames keep the per-frame limit: the
// fault cases above.)
TEST(LinkExchange, TheFirstFrameWaitsForTheSlowestSwitch) {
  const auto late = std::chrono::milliseconds(400);  // past the per-frame limit, not the first's
  uint8_t own[1024] = {};
  {
    StartedHost s;
    s.h.link.exchange_ms = 100;
    std::thread joiner([&] {
      std::this_thread::sleep_for(late);
      s.client.send(frame_up(0, 2, 0x44));
    });
    Frame out;
    // The frame arrives 400 ms after the start although exchange_ms is 100; the same delay on a
    // later frame would lose the link.
    EXPECT_TRUE(s.h.link.exchange(0, 2, own, out.bytes, out.blocks)) << "the host, its joiner late";
    joiner.join();
    EXPECT_EQ(out.blocks[1][0], 0x44);
    EXPECT_EQ(s.client.read(4 + 2 * 1025).size(), 4u + 2 * 1025) << "the frame down follows";
  }
  {
    // A joiner whose host waits on another, later joiner.
    StartedClient c;
    c.j.link.exchange_ms = 100;
    std::thread host([&] {
      std::this_thread::sleep_for(late);
      // The complete frame down goes out at once after the delay, so only the wait for its
      // beginning is tested.
      c.j.to_client.send(be32(0) + Bytes{2, 2} + Bytes(2048, 0x55));
    });
    Frame out;
    EXPECT_TRUE(c.j.link.exchange(0, 2, own, out.bytes, out.blocks)) << "a joiner, its host late";
    host.join();
    EXPECT_EQ(out.blocks[0][0], 0x55);
  }
}

// The program ending stops an exchange that waits on the other PCs, long before its limit.
TEST(LinkExchange, AbandonEndsAWaitingExchange) {
  uint8_t own[1024] = {};
  StartedHost s;    // its client never sends a frame
  StartedClient c;  // its host never answers
  // Both roles wait in exchange, the host for frames up and the joiner for the frame down, and the
  // flag has to reach both waits.
  for (net::NetLink* link : {&s.h.link, &c.j.link}) {
    SCOPED_TRACE(link->number == 1 ? "host" : "joiner");
    // Three times the 20 s allowed below, so running into the limit cannot pass for a stop by the
    // flag.
    link->exchange_ms = 60000;
    std::thread quit([link] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      link->abandon.store(true);
    });
    const auto began = std::chrono::steady_clock::now();
    Frame out;
    EXPECT_FALSE(link->exchange(1, 2, own, out.bytes, out.blocks));
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20)) << "ended by the flag, not the limit";
    quit.join();
  }
}

TEST(LinkClose, CloseIsSafeAnyTimeAndTwice) {
  net::NetLink fresh;
  // Closing a link that never opened a socket must do nothing, twice over.
  fresh.close();
  fresh.close();
  StartedHost s;
  s.h.link.close();
  s.h.link.close();
  EXPECT_TRUE(s.h.link.clients.empty());
  EXPECT_EQ(s.h.link.listen_socket, -1);
  EXPECT_EQ(s.h.link.number, 1) << "close keeps the numbers";
  EXPECT_TRUE(s.client.closed_by_other());
  // The port can be hosted again at once (SO_REUSEADDR), though its connection is in TIME_WAIT.
  std::string error;
  // The same object hosts again, so close has to leave the link in a state from which it can be
  // used anew.
  EXPECT_TRUE(s.h.link.host(s.h.port, kGame, error)) << error;
}

}  // namespace
