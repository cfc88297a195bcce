// Real3D memories: texture upload decoding (sizes, mips, swizzle, 8-bit lanes, clipping),
// the upload queue, the dirty-tile map and snapshots of changed pages.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "support/guard_page.h"
#include "real3d/real3d.h"

namespace {

uint32_t type_word(uint32_t kind, bool wide, int sheet, uint32_t xt, uint32_t yt, int wn, int hn, bool low = false,
                   bool high = false) {
  return kind << 24 | uint32_t(wide) << 23 | uint32_t(high) << 22 | uint32_t(low) << 21 | uint32_t(sheet) << 20 |
         uint32_t(hn) << 17 | uint32_t(wn) << 14 | yt << 7 | xt;
}

// Texel data whose 16-bit elements hold their own index.
std::vector<uint8_t> counting(size_t elements) {
  std::vector<uint8_t> d(elements * 2);
  for (size_t j = 0; j < elements; ++j) {
    d[2 * j] = uint8_t(j);
    d[2 * j + 1] = uint8_t(j >> 8);
  }
  return d;
}

int dirty_count(const m3::Real3D& r) {
  int n = 0;
  for (uint8_t b : r.dirty) n += b;
  return n;
}

std::unique_ptr<m3::Real3D> fresh() {
  auto r = std::make_unique<m3::Real3D>();
  std::fill(r->dirty.begin(), r->dirty.end(), 0);
  return r;
}

TEST(Real3D, SixteenBitSwizzle) {
  auto r = fresh();
  auto data = counting(1024);
  r->upload_texture(0x01800000, data.data(), data.size());
  EXPECT_EQ(dirty_count(*r), 1);
  EXPECT_EQ(r->dirty[0], 1);
  // Texel (row, column) of each 8 x 8 tile comes from element S64[k ^ 1] of the tile.
  for (int ty = 0; ty < 4; ++ty)
    for (int tx = 0; tx < 4; ++tx)
      for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col) {
          int k = (8 * row + col) ^ 1;
          int rr = k / 8, cc = k % 8;
          int s = (rr / 2) * 16 + (cc / 2) * 4 + (rr % 2) * 2 + cc % 2;
          int tile = ty * 4 + tx;
          ASSERT_EQ(r->sheets[0][(ty * 8 + row) * 2048 + tx * 8 + col], tile * 64 + s) << row << "," << col;
        }
  EXPECT_EQ(r->sheets[0][32], 0);  // nothing beyond 32 x 32
}

TEST(Real3D, EightBitLanes) {
  auto r = fresh();
  auto data = counting(512);
  for (auto& c : r->sheets[1]) c = 0xABCD;
  r->upload_texture(type_word(1, false, 1, 0, 0, 0, 0, false, true), data.data(), data.size());
  // Row 0 pairs come from elements 1, 3, 5, 7: high byte left texel, low byte right texel,
  // each into the cell's high byte.
  EXPECT_EQ(r->sheets[1][0], 0x00CD);
  EXPECT_EQ(r->sheets[1][1], 0x01CD);
  EXPECT_EQ(r->sheets[1][2 * 2048 + 0], 0x00CD);
  EXPECT_EQ(r->sheets[1][2 * 2048 + 1], 0x09CD);  // row 2 starts with element 9
  EXPECT_EQ(r->sheets[1][1 * 2048 + 1], 0x00CD);  // row 1 starts with element 0
  r->upload_texture(type_word(1, false, 1, 0, 0, 0, 0, true, false), data.data(), data.size());
  EXPECT_EQ(r->sheets[1][1], 0x0101);
  // Neither lane: nothing stored, the tile still dirty.
  std::fill(r->dirty.begin(), r->dirty.end(), 0);
  r->upload_texture(type_word(1, false, 1, 4, 0, 0, 0), data.data(), data.size());
  EXPECT_EQ(r->sheets[1][128], 0xABCD);
  EXPECT_EQ(r->dirty[32 * 64 + 4], 1);
}

TEST(Real3D, LevelsAndPlacement) {
  struct Case {
    uint32_t type;
    size_t bytes;         // what the upload reads
    uint32_t probe_x, probe_y;  // a cell the last level writes
  } cases[] = {
      {type_word(1, true, 0, 2, 3, 1, 0), 64 * 32 * 2, 64, 96},
      // Kind 0, 4096 x 32: levels 0-2 (level 3 would be 4 cells high).
      {type_word(0, true, 0, 0, 0, 7, 0), (4096 * 32 + 2048 * 16 + 1024 * 8) * 2, 1536, 768},
      // Kind 0, 4096 x 4096 from (32, 64): ten levels, level 9 at (2044, 1022).
      {type_word(0, false, 0, 1, 2, 7, 7), 22369600, 2044, 1022},
      // Kind 2: the chain from level 1 at (x0 / 2 + 1024, y0 / 2 + 512).
      {type_word(2, true, 0, 4, 4, 1, 1), (32 * 32 + 16 * 16 + 8 * 8) * 2, 1024 + 64, 512 + 64},
  };
  for (const Case& c : cases) {
    size_t need = m3::Real3D::upload_bytes(c.type);
    EXPECT_EQ(need, c.bytes) << std::hex << c.type;
    std::vector<uint8_t> data(need, 0x11);
    auto r = fresh();
    r->upload_texture(c.type | 1u << 22, data.data(), data.size());
    EXPECT_NE(r->sheets[0][c.probe_y * 2048 + c.probe_x], 0) << std::hex << c.type;
    EXPECT_GT(dirty_count(*r), 0);
  }
  EXPECT_EQ(m3::Real3D::upload_bytes(0x80000000), 0u);
  EXPECT_EQ(m3::Real3D::upload_bytes(0x03000000), 0u);
}

TEST(Real3D, EdgeOfTheSheet) {
  auto r = fresh();
  auto data = counting(64 * 32);
  r->upload_texture(type_word(1, true, 0, 63, 0, 1, 0), data.data(), data.size());  // x0 2016, 64 wide
  EXPECT_NE(r->sheets[0][2047], 0);
  EXPECT_EQ(r->dirty[63], 1);
  EXPECT_EQ(dirty_count(*r), 1);
}

TEST(Real3D, RejectedAndIgnoredKinds) {
  auto r = fresh();
  auto data = counting(1024);
  testing::internal::CaptureStderr();
  r->upload_texture(0x80000000, data.data(), data.size());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  r->upload_texture(0x03000000, data.data(), data.size());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "real3d: unknown texture type 03000000\n");
  EXPECT_EQ(dirty_count(*r), 0);
  EXPECT_EQ(r->uploads, 2u);
}

TEST(Real3D, QueueFlush) {
  auto r = fresh();
  // Two records: 32 x 32 16-bit at (0, 0) and at (64, 0) on sheet 1.
  uint32_t* q = r->fifo.data();
  uint32_t pos = 0;
  for (uint32_t t : {0x01800000u, type_word(1, true, 1, 2, 0, 0, 0)}) {
    q[pos++] = 2048;  // halfwords
    q[pos++] = t;
    for (uint32_t i = 0; i < 1024; ++i) q[pos++] = 0x00050005;
  }
  r->fifo_words = pos;
  r->flush_texture_uploads();
  EXPECT_EQ(r->fifo_words, 0u);
  EXPECT_EQ(r->sheets[0][0], 5);
  EXPECT_EQ(r->sheets[1][64], 5);
  EXPECT_EQ(r->uploads, 2u);
}

TEST(Real3D, OversizedUploadIsClipped) {
  // 256 bytes left at the end of the ROM (at a page the process may not touch), an upload of
  // 2048 x 1024 16-bit texels with mips.
  test_support::GuardedBytes rom(256);
  ASSERT_TRUE(rom.data());
  std::memset(rom.data(), 0x22, rom.size());
  auto r = fresh();
  testing::internal::CaptureStderr();
  r->upload_texture(type_word(0, true, 0, 0, 0, 6, 5), rom.data(), 256);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("clipped"), std::string::npos) << err;
  EXPECT_EQ(r->sheets[0][0], 0x2222);            // the first two tiles came in
  EXPECT_EQ(r->sheets[0][16], 0);                // the third did not
  EXPECT_EQ(r->sheets[0][512 * 2048 + 1024], 0);  // nor any mip level

  // The same through the queue: a record that claims more than was queued.
  r->fifo[0] = 0xFFFFFFFE;
  r->fifo[1] = type_word(1, true, 0, 0, 0, 7, 7);
  r->fifo_words = r->fifo.size();
  testing::internal::CaptureStderr();
  r->flush_texture_uploads();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("clipped"), std::string::npos);
}

TEST(Real3D, SnapshotsCopyChangedPages) {
  auto live = std::make_unique<m3::Real3D>();
  auto snap = m3::Real3D::make_snapshot();
  EXPECT_TRUE(snap->sheets[0].empty());
  EXPECT_TRUE(snap->fifo.empty());
  EXPECT_TRUE(snap->dirty.empty());
  live->polygon[5] = 0x12345678;
  live->step = 0x21;
  live->flushes = 7;
  EXPECT_EQ(snap->copy_changed_pages(*live), 9437184u);  // 2304 pages
  EXPECT_EQ(snap->polygon[5], 0x12345678u);
  EXPECT_EQ(snap->step, 0x21);
  EXPECT_EQ(snap->flushes, 7u);
  EXPECT_EQ(snap->copy_changed_pages(*live), 0u);

  live->culling_b[1024 * 3 + 1] = 9;
  live->stamp(m3::Real3D::CullingB, 3);
  live->culling_a[0] = 4;
  live->stamp(m3::Real3D::CullingA, 0);
  EXPECT_EQ(snap->copy_changed_pages(*live), 8192u);
  EXPECT_EQ(snap->culling_b[1024 * 3 + 1], 9u);
  EXPECT_EQ(snap->culling_a[0], 4u);

  live->clear();  // a board reset stamps every page
  EXPECT_EQ(snap->copy_changed_pages(*live), 9437184u);
}

}  // namespace
