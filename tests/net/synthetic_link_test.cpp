// Two synthetic boards in one process, each on its own thread, linked by two NetLinks over
// loopback by the program's link start: both link, each reports the
// other's block in slot 1 from the same exchange and draws the other cabinet's marker where its
// steering puts it; through a relay that delays every chunk 20 ms each way; and through one
// that freezes, which both boards report as a lost link without hanging.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "board/eeprom.h"
#include "board/model3.h"
#include "net/net_link.h"
#include "support/delay_relay.h"
#include "app/game_switch.h"
#include "support/raw_peer.h"
#include "support/temp_dir.h"
#include "synthetic_set/synthetic_set.h"
#include "tiles/tile_layers.h"

namespace {

constexpr int kLinkIdByte = 18;  // the LINK ID within a settings copy

const std::string kGame = "dayto2pe";

struct Slot {
  uint32_t cabinet = 0, frames = 0, steer = 0;
  bool operator==(const Slot&) const = default;
};
// What a board's program reported after one board frame.
struct Report {
  uint32_t status = 0;
  Slot slot[3];  // slots 1 and 2 (index 0 unused)
};

uint32_t report_word(m3::Model3& b, uint32_t off) { return b.read32(SYNTH_STATE + off); }

Report report_of(m3::Model3& b) {
  Report r;
  r.status = report_word(b, SYNTH_S_LINK_STATUS);
  for (uint32_t k = 1; k <= 2; ++k) {
    const uint32_t at = SYNTH_S_LINK_SLOT + SYNTH_LINK_SLOT_BYTES * (k - 1);
    r.slot[k] = {report_word(b, at + SYNTH_LS_CABINET), report_word(b, at + SYNTH_LS_FRAMES),
                 report_word(b, at + SYNTH_LS_STEER)};
  }
  return r;
}

// The tile columns of a layer-0 marker row that show a marker, by colour (front picture).
struct Markers {
  std::vector<int> green, red;
};
Markers markers_in_row(m3::Model3& b, uint32_t row) {
  m3::TileLayers t;
  t.snapshot(b);
  std::vector<uint32_t> front(size_t(m3::kTileWindow) * m3::kTileLines, 0);
  m3::draw_tile_layers(t.view(), 1, front.data(), m3::kTileWindow, nullptr);
  Markers m;
  for (int c = 0; c < m3::kTileWindow / 8; ++c) {
    uint32_t p = front[size_t(8 * row + 4) * m3::kTileWindow + size_t(8 * c + 4)];
    int red = int(p & 0xFF), green = int(p >> 8 & 0xFF);
    if (!(p >> 24)) continue;
    if (green > 200 && red < 64) m.green.push_back(c);
    if (red > 200 && green < 64) m.red.push_back(c);
  }
  return m;
}

class SyntheticLink : public testing::Test {
 protected:
  test_support::TempDir scratch;
  std::string folder = scratch / kGame;

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(synth::write_data_folder(folder, synth::step21(), error)) << error;
  }

  std::unique_ptr<m3::Model3> board() {
    auto b = std::make_unique<m3::Model3>();
    std::string error;
    EXPECT_TRUE(b->load_roms(folder, error)) << error;
    b->sound_on = 0;
    b->reset();
    return b;
  }
};

// Host and joiner boards with their links, set up the way the game switch's link start does.
struct LinkedBoards {
  net::NetLink host_link, join_link;
  std::unique_ptr<test_support::DelayRelay> relay;
  std::unique_ptr<m3::Model3> host, joiner;

  // Links the two boards, directly or through a relay of that delay, and resets them.
  void link(std::unique_ptr<m3::Model3> h, std::unique_ptr<m3::Model3> j, int relay_delay_ms) {
    host = std::move(h);
    joiner = std::move(j);
    std::string error;
    // The host's settings block is the program's own, settled as a fresh EEPROM is.
    ASSERT_TRUE(host->settle_eeprom(error)) << error;

    const int port = test_support::free_race_port();
    ASSERT_TRUE(host_link.host(port, kGame, error)) << error;
    int join_port = port;
    if (relay_delay_ms >= 0) {
      relay = std::make_unique<test_support::DelayRelay>(port, std::chrono::milliseconds(relay_delay_ms));
      join_port = relay->port;
    }
    std::string join_error;
    bool joined = false;
    std::thread t([&] { joined = join_link.join("127.0.0.1", join_port, kGame, join_error); });
    bool accepted = host_link.accept_one(10000, error);
    t.join();
    ASSERT_TRUE(accepted) << error;
    ASSERT_TRUE(joined) << join_error;
    // The program's link start: the host marks and sends its block, the joiner takes it.
    ASSERT_TRUE(start_link(*host, host_link, true, error)) << error;
    ASSERT_TRUE(join_link.wait_start(10000, error)) << error;
    ASSERT_EQ(join_link.number, 2);
    ASSERT_TRUE(start_link(*joiner, join_link, false, error)) << error;

    for (m3::Model3* b : {host.get(), joiner.get()}) {
      b->comm.exchange_frame = 0;
      b->comm.lost = 0;
      b->reset();
    }
  }

  // Runs both boards frame by frame on their own threads; each stops after `frames` frames or
  // `after_lost` frames past its link's loss. before(frame) runs on the host's thread. The
  // joiner starts its first frame joiner_late after the host (its game switch still running).
  void run(int frames, std::vector<Report>& hs, std::vector<Report>& js, int after_lost = 1 << 30,
           std::function<void(int)> before = {},
           std::chrono::milliseconds joiner_late = std::chrono::milliseconds(0)) {
    auto drive = [&](m3::Model3& b, std::vector<Report>& out, bool is_host) {
      if (!is_host) std::this_thread::sleep_for(joiner_late);
      int left_after_loss = after_lost;
      for (int f = 0; f < frames && left_after_loss > 0; ++f) {
        if (is_host && before) before(f);
        b.run_frame();
        out.push_back(report_of(b));
        if (b.comm.lost) --left_after_loss;
      }
    };
    std::thread th([&] { drive(*host, hs, true); });
    std::thread tj([&] { drive(*joiner, js, false); });
    th.join();
    tj.join();
  }
};

bool linked(uint32_t status) { return (status & 0xE000) == SYNTH_LINK_STATUS_LINKED; }

// Both boards linked in the same frame and stayed so; from then on each frame slot 1 of one is
// slot 2 (the own block as it came back) of the other from the same exchange, a frame later
// each frame. Returns the first linked frame.
size_t expect_linked(const std::vector<Report>& hs, const std::vector<Report>& js, uint8_t host_steer,
                     uint8_t join_steer) {
  EXPECT_EQ(hs.size(), js.size());
  auto first = [](const std::vector<Report>& rs) {
    return size_t(std::find_if(rs.begin(), rs.end(), [](const Report& r) { return r.status != 0; }) - rs.begin());
  };
  const size_t at = first(hs);
  EXPECT_EQ(first(js), at) << "both link in the same exchange";
  EXPECT_LT(at + 10, hs.size()) << "linked within the first frames";
  for (size_t i = at; i < std::min(hs.size(), js.size()); ++i) {
    SCOPED_TRACE(i);
    const Report &h = hs[i], &j = js[i];
    EXPECT_EQ(h.status, 0x2041u);
    EXPECT_EQ(j.status, 0x2042u);
    EXPECT_EQ(h.slot[1], j.slot[2]) << "the host's slot 1 is the joiner's block of the same exchange";
    EXPECT_EQ(j.slot[1], h.slot[2]) << "the joiner's slot 1 is the host's block of the same exchange";
    EXPECT_EQ(h.slot[1].cabinet, 1u);
    EXPECT_EQ(h.slot[1].steer, join_steer);
    EXPECT_EQ(j.slot[1].cabinet, 0u);
    EXPECT_EQ(j.slot[1].steer, host_steer);
    if (i > at) {
      EXPECT_EQ(h.slot[1].frames, hs[i - 1].slot[1].frames + 1);
      EXPECT_EQ(j.slot[1].frames, js[i - 1].slot[1].frames + 1);
    }
    if (::testing::Test::HasFailure()) break;
  }
  return at;
}

TEST_F(SyntheticLink, TwoBoardsLinkAndShowEachOther) {
  for (int delay : {-1, 20}) {
    SCOPED_TRACE(delay < 0 ? "direct" : "through a 20 ms relay");
    LinkedBoards p;
    p.link(board(), board(), delay);
    ASSERT_FALSE(HasFatalFailure());
    const uint8_t host_steer = 0x30, join_steer = 0xD0;
    p.host->inputs[5] = host_steer;
    p.joiner->inputs[5] = join_steer;
    const int frames = delay < 0 ? 120 : 30;
    std::vector<Report> hs, js;
    p.run(frames, hs, js);
    EXPECT_EQ(report_word(*p.host, SYNTH_S_LINK_ID), 1u);
    EXPECT_EQ(report_word(*p.host, SYNTH_S_LINK_CABINET), 0u);
    EXPECT_EQ(report_word(*p.joiner, SYNTH_S_LINK_ID), 2u);
    EXPECT_EQ(report_word(*p.joiner, SYNTH_S_LINK_CABINET), 1u);
    // Words 15 and 44 hold both copies' LINK ID and cabinet byte, kept by the program's boot.
    for (int w : {15, 44}) {
      EXPECT_EQ(p.host->eeprom.words[w], 0x0100) << w;
      EXPECT_EQ(p.joiner->eeprom.words[w], 0x0201) << w;
    }
    EXPECT_TRUE(m3::eeprom_settings_valid(p.joiner->eeprom.words));
    expect_linked(hs, js, host_steer, join_steer);
    EXPECT_FALSE(p.host->comm.lost);
    EXPECT_FALSE(p.joiner->comm.lost);
    EXPECT_EQ(report_word(*p.host, SYNTH_S_LINK_SLOTS), 2u);
    if (delay >= 0) continue;

    // Each board draws both cabinets' markers, the other's where its steering puts it; a
    // turn of the joiner's wheel moves its marker on the host's screen and nothing is left
    // at the old place.
    for (uint8_t steer : {join_steer, uint8_t(0x08)}) {
      SCOPED_TRACE(int(steer));
      if (steer != join_steer) {
        p.joiner->inputs[5] = steer;
        hs.clear();
        js.clear();
        p.run(4, hs, js);
        EXPECT_EQ(hs.back().slot[1].steer, steer);
      }
      EXPECT_EQ(markers_in_row(*p.host, SYNTH_LINK_ROW(1)).green, std::vector<int>{int(SYNTH_LINK_COLUMN(steer))});
      EXPECT_EQ(markers_in_row(*p.host, SYNTH_LINK_ROW(0)).green,
                std::vector<int>{int(SYNTH_LINK_COLUMN(host_steer))});
      EXPECT_EQ(markers_in_row(*p.joiner, SYNTH_LINK_ROW(0)).green,
                std::vector<int>{int(SYNTH_LINK_COLUMN(host_steer))});
      EXPECT_TRUE(markers_in_row(*p.host, SYNTH_LINK_ROW(1)).red.empty());
    }
  }
}

TEST_F(SyntheticLink, FrozenRelayLosesBothBoardsWithoutAHang) {
  LinkedBoards p;
  p.link(board(), board(), 0);
  ASSERT_FALSE(HasFatalFailure());
  p.host_link.exchange_ms = 300;
  p.join_link.exchange_ms = 300;
  p.host->inputs[5] = 0x80;
  p.joiner->inputs[5] = 0xF0;
  const int frozen_at = 40;
  std::vector<Report> hs, js;
  // A bound on the frames, so a link that is never lost ends the test instead of hanging it.
  p.run(2000, hs, js, 3, [&](int f) {
    if (f == frozen_at) p.relay->frozen.store(true);
  });
  EXPECT_TRUE(p.host->comm.lost);
  EXPECT_TRUE(p.joiner->comm.lost);
  ASSERT_GT(hs.size(), size_t(frozen_at));
  EXPECT_TRUE(linked(hs[frozen_at - 1].status)) << "linked before the freeze";
  EXPECT_LE(hs.size(), size_t(frozen_at + 6)) << "lost within a frame or two of the freeze";
  EXPECT_LE(js.size(), size_t(frozen_at + 6));
  EXPECT_EQ(hs.back().status, SYNTH_LINK_STATUS_LOST);
  EXPECT_EQ(js.back().status, SYNTH_LINK_STATUS_LOST);
  // The slots keep what they last held, and the markers turn to the lost colour.
  EXPECT_EQ(hs.back().slot[1].steer, 0xF0u);
  Markers m = markers_in_row(*p.host, SYNTH_LINK_ROW(1));
  EXPECT_TRUE(m.green.empty());
  EXPECT_EQ(m.red, std::vector<int>{int(SYNTH_LINK_COLUMN(0xF0))});
  // Alone, the board runs on and keeps reporting the loss.
  p.host->run_frame();
  EXPECT_EQ(report_of(*p.host).status, SYNTH_LINK_STATUS_LOST);
}

// The host runs frame 0 as soon as its start messages are out; a joiner on a busy PC starts
// its board seconds later, after its own game switch. The race still links from frame 0, and
// later frames keep the per-frame limit (shortened here, so the joiner is late by four times it).
TEST_F(SyntheticLink, AJoinerWithASlowSwitchStillRaces) {
  LinkedBoards p;
  p.link(board(), board(), -1);
  ASSERT_FALSE(HasFatalFailure());
  p.host_link.exchange_ms = 500;
  p.join_link.exchange_ms = 500;
  p.host->inputs[5] = 0x40;
  p.joiner->inputs[5] = 0xC0;
  std::vector<Report> hs, js;
  p.run(60, hs, js, 1, {}, std::chrono::milliseconds(2000));
  EXPECT_FALSE(p.host->comm.lost) << "the host gave up on frame 0";
  EXPECT_FALSE(p.joiner->comm.lost);
  expect_linked(hs, js, 0x40, 0xC0);
}

// A cabinet the link never switched on: LINK ID 0 and the default block's 127 run single and
// touch nothing of the link; LINK ID 1 asks, publishes its block and reads status 0, drawing
// no marker.
TEST_F(SyntheticLink, WithoutALinkNothingIsLinked) {
  struct Case {
    uint8_t link_id;
    bool link_cabinet;
  } cases[] = {{0, false}, {127, false}, {1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.link_id));
    auto b = board();
    std::string error;
    ASSERT_TRUE(b->settle_eeprom(error)) << error;
    m3::eeprom_settings_set_byte(b->eeprom.words, kLinkIdByte, c.link_id);
    b->reset();
    for (int f = 0; f < 20; ++f) b->run_frame();
    ASSERT_GT(report_word(*b, SYNTH_S_FRAMES), 5u);
    EXPECT_EQ(report_word(*b, SYNTH_S_LINK_ID), c.link_cabinet ? c.link_id : 0u);
    EXPECT_EQ(b->comm.cpu_ram[0x404 / 2], c.link_cabinet ? SYNTH_LINK_BLOCK : 0u);
    EXPECT_EQ(b->read32(0xC0000000u + SYNTH_LINK_OWN + SYNTH_LB_MAGIC), c.link_cabinet ? SYNTH_LINK_MAGIC : 0u);
    EXPECT_EQ(report_word(*b, SYNTH_S_LINK_STATUS), 0u);
    EXPECT_EQ(b->comm.state, 0);
    for (uint32_t cabinet = 0; cabinet < 2; ++cabinet) {
      Markers m = markers_in_row(*b, SYNTH_LINK_ROW(cabinet));
      EXPECT_TRUE(m.green.empty() && m.red.empty());
    }
  }
}

}  // namespace
