// Pack recording on the synthetic set: the run's progress, what a pack holds after it, the
// stop request and the failures; the tile-memory captures read cells as the tile drawer does.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include "board/model3.h"
#include "scenery/core/dome_pack.h"
#include "scenery/pack_record.h"
#include "scenery/source.h"
#include "scenery/toys.h"
#include "support/temp_dir.h"
#include "synthetic_set/synthetic_set.h"
#include "tiles/tile_layers.h"

namespace {

class PackRecord : public testing::Test {
 protected:
  test_support::TempDir scratch;
  std::string folder = scratch / "scudplus";
  std::string pack_path = scratch / "cache/scudplus/scenery9.bin";
  std::vector<float> progress;
  std::string error;

  void SetUp() override {
    std::string e;
    ASSERT_TRUE(synth::write_data_folder(folder, synth::step15(), e)) << e;
  }
  // Everything the program draws, sampled from frame 0 on, no expectations.
  static m3::ScenerySource everything(uint32_t frames) {
    m3::ScenerySource s;
    s.name = "synthetic";
    s.step = 0x15;
    s.sections = {{0, 0x1000000}};
    s.last_frame = frames;
    s.snapshot_frame = 50;
    s.min_samples = 0;
    s.min_sections = 0;
    return s;
  }
  bool record(const m3::ScenerySource& s, const std::atomic<bool>* stop = nullptr) {
    return m3::make_scenery_pack(folder, s, pack_path, error, [this](float f) { progress.push_back(f); }, stop);
  }
};

}  // namespace

TEST_F(PackRecord, ShortRunWritesAPackThatLoads) {
  ASSERT_TRUE(record(everything(250))) << error;
  EXPECT_EQ(progress, (std::vector<float>{0.0f, 100.0f / 250, 200.0f / 250, 1.0f}));
  m3::DomePack pack;
  ASSERT_TRUE(pack.load(pack_path, folder + "/vrom.bin", error)) << error;
  EXPECT_GT(pack.sample_count(), 0u);
  EXPECT_EQ(pack.real3d.step, 0x15);
  EXPECT_EQ(pack.sample_light.size(), 11 * pack.sample_count());
  EXPECT_TRUE(pack.moving_nodes.empty());
  EXPECT_TRUE(pack.tile_picture.empty());
  EXPECT_TRUE(pack.sky.empty());
  EXPECT_TRUE(pack.toy_starts.empty());
  EXPECT_FALSE(std::filesystem::exists(pack_path + ".tmp"));
}

TEST_F(PackRecord, NoFramesGiveTheExpectationMessage) {
  setenv("M3_PACK_LAST", "0", 1);
  m3::ScenerySource s = m3::scud_course_source(0);
  EXPECT_FALSE(record(s));
  EXPECT_EQ(error, "scudplus: the race on course 0 did not go as expected (0 frames, 0 sections)");
  EXPECT_FALSE(std::filesystem::exists(pack_path));
  EXPECT_TRUE(progress.empty());
}

TEST_F(PackRecord, AStopEndsTheRunAndWritesNothing) {
  std::atomic<bool> stop{false};
  m3::ScenerySource s = everything(1000);
  bool ok = m3::make_scenery_pack(folder, s, pack_path, error, [&](float f) {
    progress.push_back(f);
    if (progress.size() == 2) stop = true;
  }, &stop);
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "synthetic: stopped");
  EXPECT_EQ(progress.size(), 2u);  // no frame after the stop
  EXPECT_FALSE(std::filesystem::exists(pack_path));
  EXPECT_FALSE(std::filesystem::exists(pack_path + ".tmp"));
}

TEST_F(PackRecord, Failures) {
  // No data folder: the board's own message.
  EXPECT_FALSE(m3::make_scenery_pack(scratch / "none", everything(10), pack_path, error, {}));
  EXPECT_NE(error.find("none"), std::string::npos) << error;
  // A file that cannot be written: its folder is a file.
  ASSERT_TRUE(test_support::write_bytes(scratch / "plain", "x", 1));
  const std::string bad = scratch / "plain/pack.bin";
  EXPECT_FALSE(m3::make_scenery_pack(folder, everything(10), bad, error, {}));
  EXPECT_EQ(error, bad + ": not written");
}

namespace {

// Writes cell e of a layer as the board keeps tile memory (the even cell in the high half of a
// host-order 32-bit word).
void put_cell(std::vector<uint8_t>& ram, int layer, int e, uint16_t v) {
  uint8_t* p = ram.data() + 8192 * layer + 2 * (e ^ 1);
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// A board with a palette and patterns, so that tiles draw distinct pictures.
std::unique_ptr<m3::Model3> tile_board() {
  auto b = std::make_unique<m3::Model3>();
  b->tile_vram.assign(m3::kTileVramBytes, 0);
  b->tile_ram.assign(m3::kTileRamBytes, 0);
  b->palette.assign(m3::kTilePaletteBytes, 0);
  for (size_t i = 0; i < b->tile_vram.size(); ++i) b->tile_vram[i] = uint8_t(i * 37 + (i >> 9));
  for (size_t i = 0; i < b->palette.size(); ++i) b->palette[i] = uint8_t(i * 11 + 3);
  return b;
}

}  // namespace

TEST(PackCapture, HitBannerReadsCellsAsTheTileDrawer) {
  auto b = tile_board();
  EXPECT_FALSE(m3::hit_banner_shown(b->tile_ram.data(), b->tile_ram.size()));
  // Big-endian entries at byte 2n (how the board does not keep them) show no banner.
  auto be = [&](int n, uint16_t v) {
    b->tile_ram[2 * n] = uint8_t(v >> 8);
    b->tile_ram[2 * n + 1] = uint8_t(v);
  };
  be(2769, 0x2350);
  be(2779, 0x2360);
  be(2789, 0x2330);
  EXPECT_FALSE(m3::hit_banner_shown(b->tile_ram.data(), b->tile_ram.size()));
  std::fill(b->tile_ram.begin(), b->tile_ram.end(), 0);
  for (int c = 0; c < 28; ++c)
    for (int r = 0; r < 4; ++r) put_cell(b->tile_ram, 0, 2769 + 64 * r + c, uint16_t(0x2300 + 16 * r + c));
  put_cell(b->tile_ram, 0, 2769, 0x2350);
  put_cell(b->tile_ram, 0, 2779, 0x2360);
  put_cell(b->tile_ram, 0, 2789, 0x2330);
  put_cell(b->tile_ram, 0, 2769 + 64 * 3 + 2, 0x20);  // a blank cell
  ASSERT_TRUE(m3::hit_banner_shown(b->tile_ram.data(), b->tile_ram.size()));

  std::vector<uint32_t> art;
  m3::capture_hit_art(*b, art);
  ASSERT_EQ(art.size(), m3::kHitArtWords);
  auto tile_at = [&](int x0, int y0, int stride, size_t base, uint32_t* out) {
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) out[8 * y + x] = art[base + size_t(y0 + y) * stride + x0 + x];
  };
  uint32_t want[64], got[64], zero[64] = {};
  struct Cell {
    int r, c;
    bool drawn;
  } cells[] = {{0, 0, true}, {0, 10, true}, {3, 27, true}, {0, 5, false}, {3, 5, true}, {3, 2, false}};
  for (const Cell& cell : cells) {
    const uint32_t code = m3::tile_cell(b->tile_ram.data(), 0, 2769 + 64 * cell.r + cell.c);
    m3::draw_tile(*b, 0, code, want);
    tile_at(8 * cell.c, 8 * cell.r, 224, 0, got);
    EXPECT_EQ(std::vector<uint32_t>(got, got + 64), cell.drawn ? std::vector<uint32_t>(want, want + 64)
                                                                : std::vector<uint32_t>(zero, zero + 64))
        << cell.r << "," << cell.c;
  }
  // Digit 7's middle tile, right half mirrored by bit 15.
  m3::draw_tile(*b, 0, 0x160 + 21 + 1 + 0x8000, want);
  tile_at(8, 8, 16, 7168 + 384 * 7, got);
  EXPECT_EQ(std::vector<uint32_t>(got, got + 64), std::vector<uint32_t>(want, want + 64));
}

TEST(PackCapture, TilePictureTriggerAndLayout) {
  auto b = tile_board();
  m3::ScenerySource s = m3::scud_course_source(4);
  EXPECT_FALSE(m3::tile_picture_due(*b, s));
  put_cell(b->tile_ram, 1, 32 * 64 + 1, 0x3000);
  ASSERT_TRUE(m3::tile_picture_due(*b, s));
  std::vector<uint32_t> pic;
  m3::capture_tile_picture(*b, s, pic);
  ASSERT_EQ(pic.size(), 2u + 72 * 72 + 64);
  EXPECT_EQ(pic[0], 72u);
  EXPECT_EQ(pic[1], 72u);
  uint32_t want[64];
  m3::draw_tile(*b, 1, 0x3000 + 9 * 8 + 4, want);  // tile (4, 8)
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(pic[2 + size_t(64 + y) * 72 + 32 + x], want[8 * y + x]);
  m3::draw_tile(*b, 1, 0x3100, want);
  EXPECT_EQ(std::vector<uint32_t>(pic.end() - 64, pic.end()), std::vector<uint32_t>(want, want + 64));
}
