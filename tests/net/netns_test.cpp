// Two PCs as two network namespaces on a bridge (a third namespace), each lobby on a thread
// that has entered its own: the beacon comes from the other namespace's address, a race is
// joined and run across, and taking one PC's interface down mid-race loses the link on both
// within the exchange limit. Needs root and `ip netns`; skipped otherwise.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "net/lobby.h"

namespace {

const std::string kGame = "dayto2pe";

bool sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

class Namespaces : public ::testing::Test {
 protected:
  std::string suffix = std::to_string(getpid());
  std::string a = "ostrel-a-" + suffix, b = "ostrel-b-" + suffix, br = "ostrel-br-" + suffix;
  bool made = false;

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "namespaces need root";
    if (!sh("ip netns add " + br)) GTEST_SKIP() << "ip netns does not work here";
    made = true;
    bool ok = sh("ip netns add " + a) && sh("ip netns add " + b) && sh("ip -n " + br + " link add br0 type bridge") &&
              sh("ip -n " + br + " link set br0 up");
    int host = 1;
    for (const std::string& ns : {a, b}) {
      std::string peer = "p";
      peer += std::to_string(host);
      ok = ok && sh("ip -n " + ns + " link add eth0 type veth peer name " + peer + " netns " + br) &&
           sh("ip -n " + br + " link set " + peer + " master br0") && sh("ip -n " + br + " link set " + peer + " up") &&
           sh("ip -n " + ns + " addr add 10.77.0." + std::to_string(host) + "/24 dev eth0") &&
           sh("ip -n " + ns + " link set eth0 up") && sh("ip -n " + ns + " link set lo up") &&
           // The beacon's 255.255.255.255 needs a route.
           sh("ip -n " + ns + " route add default dev eth0");
      ++host;
    }
    ASSERT_TRUE(ok) << "could not build the namespaces";
  }
  void TearDown() override {
    if (!made) return;
    for (const std::string& ns : {a, b, br}) sh("ip netns del " + ns);
  }
  // Runs f on a thread inside the namespace (threads it starts stay there too).
  std::thread in(const std::string& ns, std::function<void()> f) {
    return std::thread([ns, f] {
      int fd = open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(setns(fd, CLONE_NEWNET), 0);
      close(fd);
      f();
    });
  }
};

void pause_a_little() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

TEST_F(Namespaces, RaceFoundJoinedAndLostAcrossTheBridge) {
  const int port = 9178;  // each namespace has its own ports
  std::atomic<bool> hosting{false}, started{false}, host_done{false};
  std::atomic<int> host_frames{0}, client_frames{0};
  std::string heard_address;
  bool host_lost = false, client_lost = false;
  std::thread host = in(a, [&] {
    net::Lobby lobby;
    lobby.listen_for_races(port, kGame);
    ASSERT_TRUE(lobby.host(port, kGame)) << lobby.error;
    hosting = true;
    while (lobby.link.clients.empty()) {
      lobby.update();
      pause_a_little();
    }
    EXPECT_TRUE(lobby.races.empty()) << "the host does not list itself";
    // The race starts: the link goes to the "game thread" (this one).
    lobby.state = net::Lobby::idle;
    net::close_socket(lobby.beacon_sender);
    std::string error;
    ASSERT_TRUE(lobby.link.start(std::vector<uint8_t>(58, 1), error)) << error;
    started = true;
    lobby.link.exchange_ms = 1000;
    uint8_t block[1024] = {}, bytes[8], blocks[8][1024];
    for (uint32_t f = 0;; ++f) {
      if (!lobby.link.exchange(f, 3, block, bytes, blocks)) break;
      host_frames = int(f + 1);
    }
    host_lost = true;
    host_done = true;
  });
  std::thread client = in(b, [&] {
    net::Lobby lobby;
    lobby.listen_for_races(port, kGame);
    while (!hosting) pause_a_little();
    while (lobby.races.empty()) {
      lobby.update();
      pause_a_little();
    }
    heard_address = lobby.races[0].address;
    lobby.join(heard_address, lobby.races[0].port, kGame);
    while (lobby.state == net::Lobby::joining || lobby.state == net::Lobby::joined) {
      lobby.update();
      pause_a_little();
    }
    ASSERT_EQ(lobby.state, net::Lobby::started) << lobby.error;
    lobby.state = net::Lobby::idle;
    lobby.link.exchange_ms = 1000;
    uint8_t block[1024] = {}, bytes[8], blocks[8][1024];
    for (uint32_t f = 0;; ++f) {
      if (!lobby.link.exchange(f, 3, block, bytes, blocks)) break;
      client_frames = int(f + 1);
    }
    client_lost = true;
  });
  while (host_frames < 50 && !host_done) pause_a_little();
  EXPECT_TRUE(sh("ip -n " + a + " link set eth0 down"));
  host.join();
  client.join();
  EXPECT_EQ(heard_address, "10.77.0.1") << "the beacon comes from the other namespace's address";
  EXPECT_TRUE(started);
  EXPECT_GE(host_frames.load(), 50);
  EXPECT_TRUE(host_lost);
  EXPECT_TRUE(client_lost);
  EXPECT_LE(std::abs(host_frames - client_frames), 1) << "lock step up to the cut";
}

}  // namespace
