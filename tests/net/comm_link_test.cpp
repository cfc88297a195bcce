// Two communication boards in one process, each on its own thread, linked by two NetLinks
// over loopback: directly, through a relay that delays every byte 20 ms each way, and through
// a relay that freezes, which both boards must see as a lost link.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>

#include "board/comm_board.h"
#include "net/net_link.h"
#include "net/wire.h"
#include "support/delay_relay.h"
#include "support/raw_peer.h"

namespace {

const std::string kGame = "dayto2pe";

using Relay = test_support::DelayRelay;

// A host and a client link, joined (optionally through a relay) and started.
struct LinkedPair {
  net::NetLink host, client;
  int port = test_support::free_race_port();
  std::unique_ptr<Relay> relay;

  explicit LinkedPair(int relay_delay_ms = -1) {
    std::string error;
    EXPECT_TRUE(host.host(port, kGame, error)) << error;
    int join_port = port;
    if (relay_delay_ms >= 0) {
      relay = std::make_unique<Relay>(port, std::chrono::milliseconds(relay_delay_ms));
      join_port = relay->port;
    }
    std::string join_error;
    std::thread t([&] { EXPECT_TRUE(client.join("127.0.0.1", join_port, kGame, join_error)) << join_error; });
    EXPECT_TRUE(host.accept_one(10000, error)) << error;
    t.join();
    std::vector<uint8_t> payload(net::kStartPayload, 0x42);
    EXPECT_TRUE(host.start(payload, error)) << error;
    EXPECT_TRUE(client.wait_start(10000, error)) << error;
    EXPECT_EQ(client.start_payload, payload);
  }
};

// A board on the link with 64-byte blocks, asked to link (mailbox command 7).
std::unique_ptr<m3::CommBoard> linked_board(m3::LinkPort* link) {
  auto c = std::make_unique<m3::CommBoard>();
  c->reset();
  c->link_on = 1;
  c->link = link;
  c->cpu_ram[0x404 / 2] = 64;
  c->write_register(0x88, 0x8000 | 7 << 12);
  EXPECT_EQ(c->state, 2);
  return c;
}

// What one board saw each frame.
struct Seen {
  uint16_t status;
  uint8_t slot1_cabinet, slot1_frame;
};

// Runs `frames` frames of a board: before each it writes its cabinet and the frame into its
// own block; stops early once the link is lost.
std::vector<Seen> run(m3::CommBoard& c, uint8_t cabinet, int frames, std::function<void(int)> before = {}) {
  std::vector<Seen> seen;
  for (int f = 0; f < frames && !c.lost; ++f) {
    if (before) before(f);
    uint8_t* b = c.selected_bank();
    std::memset(b + 0x100, 0, 64);
    b[0x100] = cabinet;
    b[0x101] = uint8_t(f);
    c.end_frame();
    seen.push_back({c.status, b[0x100 + 64], b[0x100 + 65]});
  }
  if (c.lost) seen.push_back({c.status, 0, 0});
  return seen;
}

void expect_linked(const std::vector<Seen>& seen, uint16_t status, uint8_t other, int frames) {
  ASSERT_EQ(int(seen.size()), frames);
  for (int f = 0; f < frames; ++f) {
    SCOPED_TRACE(f);
    EXPECT_EQ(seen[f].status, status);
    EXPECT_EQ(seen[f].slot1_cabinet, other) << "slot 1 holds the other cabinet's block";
    EXPECT_EQ(seen[f].slot1_frame, uint8_t(f)) << "of the same exchange";
  }
}

TEST(CommLink, TwoBoardsLinkAndSwapBlocksEachFrame) {
  for (int delay : {-1, 20}) {
    SCOPED_TRACE(delay < 0 ? "direct" : "through a 20 ms relay");
    LinkedPair p(delay);
    auto host = linked_board(&p.host);
    auto client = linked_board(&p.client);
    const int frames = delay < 0 ? 200 : 20;
    std::vector<Seen> hs, cs;
    std::thread th([&] { hs = run(*host, 1, frames); });
    std::thread tc([&] { cs = run(*client, 2, frames); });
    th.join();
    tc.join();
    EXPECT_FALSE(host->lost);
    EXPECT_FALSE(client->lost);
    expect_linked(hs, 0x2041, 2, frames);
    expect_linked(cs, 0x2042, 1, frames);
    EXPECT_EQ(host->exchange_frame, uint32_t(frames));
  }
}

TEST(CommLink, FrozenRelayLosesBothBoardsWithoutAHang) {
  LinkedPair p(0);
  p.host.exchange_ms = 300;
  p.client.exchange_ms = 300;
  auto host = linked_board(&p.host);
  auto client = linked_board(&p.client);
  const int frozen_at = 10;
  std::vector<Seen> hs, cs;
  std::thread th([&] {
    hs = run(*host, 1, 100000, [&](int f) {
      if (f == frozen_at) p.relay->frozen.store(true);
    });
  });
  std::thread tc([&] { cs = run(*client, 2, 100000); });
  th.join();
  tc.join();
  EXPECT_TRUE(host->lost);
  EXPECT_TRUE(client->lost);
  EXPECT_EQ(host->status, 0x4000);
  EXPECT_EQ(client->status, 0x4000);
  // Nothing after the freeze came through: both were lost within a frame or two of it.
  EXPECT_LE(hs.size(), size_t(frozen_at + 2));
  EXPECT_LE(cs.size(), size_t(frozen_at + 3));
  // Another frame makes no exchange and keeps the status.
  host->end_frame();
  EXPECT_EQ(host->status, 0x4000);
}

}  // namespace
