// The tile memories as the board's memory map fills them from guest writes, drawn.
#include <gtest/gtest.h>

#include <memory>

#include "board/model3.h"
#include "tiles/tile_layers.h"

TEST(TileBoard, GuestWritesDrawAsExpected) {
  auto b = std::make_unique<m3::Model3>();
  // Palette entry 0x105 = pure red: its little-endian word 0x0000001F as the guest stores it.
  b->slow_write32(0xF1100000u + 4 * 0x105, 0x1F000000u);
  // 8-bit tile 0x100: every pixel 5.
  for (uint32_t k = 0; k < 64; k += 4) b->slow_write32(0xF1000000u + 64 * 0x100 + k, 0x05050505u);
  // Layer 1, every entry 0x0100 (two entries per little-endian word 0x01000100).
  for (uint32_t k = 0; k < 8192; k += 4) b->slow_write32(0xF10F8000u + 8192 + k, 0x00010001u);
  // Layer 1 on: the low half of scroll register 0 holds its word byte-reversed.
  b->slow_write64(0xF1180060u, 0x0000000000000080ull);
  // Layer 1 in front.
  b->slow_write64(0xF1180020u, 0x0002000000000000ull);

  m3::TileLayers t;
  t.snapshot(*b);
  EXPECT_EQ(t.control, 0x0002);
  EXPECT_EQ(m3::tile_scroll_word(t.scroll, 1), 0x80000000u);
  std::vector<uint32_t> front(496 * 384, 0), back(496 * 384, 0);
  m3::draw_tile_layers(t.view(), 0, back.data(), 496, nullptr);
  m3::draw_tile_layers(t.view(), 1, front.data(), 496, nullptr);
  EXPECT_EQ(front[0], 0xFF0000FFu);
  EXPECT_EQ(front[383 * 496 + 495], 0xFF0000FFu);
  EXPECT_EQ(back[0], 0u);

  uint32_t pixels[64];
  m3::draw_tile(*b, 1, 0x0100, pixels);
  EXPECT_EQ(pixels[63], 0xFF0000FFu);
  std::vector<uint32_t> preview(496 * 384, 0), full(512 * 384, 0);
  m3::draw_tile_layer_preview(*b, 1, preview.data(), 496, 0);
  EXPECT_EQ(preview, front);
  m3::draw_tile_layer_full(*b, 1, full.data());
  EXPECT_EQ(full[511], 0xFF0000FFu);
}

TEST(TileBoard, CellsByTheGamesByteOffsetReadAsTheLayersDo) {
  auto b = std::make_unique<m3::Model3>();
  b->slow_write32(0xF10F8000u + 0x4480, 0x00010002u);
  EXPECT_EQ(m3::tile_ram_cell(b->tile_ram, 0x4480), 0x0200);  // the even cell: the word's high half
  EXPECT_EQ(m3::tile_ram_cell(b->tile_ram, 0x4481), 0x0200);
  EXPECT_EQ(m3::tile_ram_cell(b->tile_ram, 0x4482), 0x0100);
  EXPECT_EQ(m3::tile_ram_cell(b->tile_ram, 0x7FFE), 0);
  EXPECT_EQ(m3::tile_ram_cell(b->tile_ram, 0x8000), 0);  // past the end
  EXPECT_EQ(m3::tile_ram_cell(b->tile_ram, 0xFFFFFFFFu), 0);
}
