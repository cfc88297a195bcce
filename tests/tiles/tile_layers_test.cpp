// Tile-layer drawing: palette, tile decoding, scroll, masks, modes, composition, previews.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tile_fixture.h"
#include "tiles/tile_layers.h"
#include "tiles/tile_synth.h"
#include "tiles/wide_margins.h"

using namespace tiles_test;

namespace {

// Palette index behind a converted pixel when palette entry i holds the 15-bit value i.
int index_of(uint32_t pixel) {
  // Undoes the widening by keeping each channel's top five bits, which are the original value:
  // 0x84 >> 3 is 16. Alpha is dropped, so a transparent 0 also reads as index 0.
  const int r = (pixel & 0xFF) >> 3, g = ((pixel >> 8) & 0xFF) >> 3, b = ((pixel >> 16) & 0xFF) >> 3;
  return r | g << 5 | b << 10;
}

// Makes colour and index the same number, so a drawn pixel tells which palette entry it came from.
// The values stop at 0x7FFF, so bit 15 stays clear and no entry is transparent, not even in bank
// 0, which the Tiles constructor had made so.
void identity_palette(Tiles& t) {
  for (int i = 0; i < 32768; ++i) t.colour(i, uint16_t(i));
}

// Reference sample: layer pixel (column u, row v) through draw_tile.
uint32_t sample(const Tiles& t, int layer, int u, int v) {
  const uint8_t* ram = t.t.ram.data();
  // Rows hold 64 entries and both coordinates wrap at 512 pixels: u = 12, v = 9 is row 1, column
  // 1, so e = 65.
  const int e = ((v >> 3) & 63) * 64 + ((u >> 3) & 63);
  // The two entries of each 32-bit word lie swapped, hence e ^ 1: entry 65 is read at byte 128 of
  // the layer's 8192 bytes.
  const uint8_t* p = ram + 8192 * layer + 2 * (e ^ 1);
  uint32_t pixels[64];
  m3::draw_tile(t.view(), layer, unsigned(p[0] | p[1] << 8), pixels);
  return pixels[(v & 7) * 8 + (u & 7)];
}

// A layer of varied 8-bit tiles (random entries from 16 patterned tiles in bank 0x100).
void patterned_layer(Tiles& t, int layer, uint32_t seed) {
  for (int k = 0; k < 16; ++k)
    t.tile8(0x100 + k, [k](int r, int c) { return (k * 16 + r * 8 + c * 3) & 255; });
  // No colour sets bit 15, so each pixel of the layer is opaque and a 0 in a picture can only mean
  // that nothing was drawn there.
  for (int i = 0; i < 256; ++i) t.colour(0x100 + i, c15(i & 31, (i >> 3) & 31, 31 - (i & 31)));
  // The raw generator output is used with % 16 rather than through a distribution, so a seed gives
  // the same layer with any standard library.
  std::mt19937 rng(seed);
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 64; ++c) t.entry(layer, r, c, uint16_t(0x100 + rng() % 16));
}

}  // namespace

TEST(TilePalette, ConvertsEntries) {
  struct Case {
    uint32_t word;  // LE32 at 4i
    uint32_t pixel;
  } cases[] = {
      {0x001F, 0xFF0000FF},     {0x03E0, 0xFF00FF00},     {0x7C00, 0xFFFF0000},
      {0x0000, 0xFF000000},     {0x7FFF, 0xFFFFFFFF},     {0x0421, 0xFF080808},
      {0x4210, 0xFF848484},     {0x801F, 0},              {0xFFFF0010, 0xFF000084},
  };
  std::vector<uint8_t> pal(m3::kTilePaletteBytes, 0);
  for (size_t k = 0; k < std::size(cases); ++k) {
    const uint32_t w = cases[k].word;
    // The cases go to entries 0, 97, 194 and so on up to 776, so a conversion that mixes up entry
    // positions fails too. The last case has its upper 16 bits set and must still be opaque: only
    // the low half counts.
    uint8_t* p = pal.data() + 4 * (k * 97);
    p[0] = uint8_t(w), p[1] = uint8_t(w >> 8), p[2] = uint8_t(w >> 16), p[3] = uint8_t(w >> 24);
  }
  std::vector<uint32_t> out;
  m3::convert_tile_palette(pal.data(), out);
  ASSERT_EQ(out.size(), 32768u);
  for (size_t k = 0; k < std::size(cases); ++k)
    EXPECT_EQ(out[k * 97], cases[k].pixel) << "word " << std::hex << cases[k].word;
}

// Tile number and palette bank of an entry, through draw_tile and through the layer drawing.
TEST(TileEntries, SelectTileAndPalette) {
  // In 4-bit mode the tile is the low 14 bits doubled, plus bit 15, and the bank is entry &
  // 0x7FF0: 0x8001 gives tile 3 in bank 0. In 8-bit mode the tile is the low 14 bits and the bank
  // is entry & 0x7F00: 0xBFFF gives tile 0x3FFF in bank 0x3F00.
  struct Case {
    bool four_bit;
    uint16_t entry;
    uint32_t tile;
    int bank;
  } cases[] = {
      {true, 0x8001, 3, 0x0000},      {true, 0x4000, 0, 0x4000},   {true, 0x0123, 0x246, 0x0120},
      {true, 0xFFFF, 0x7FFF, 0x7FF0}, {false, 0x0105, 0x105, 0x0100},
      {false, 0x4005, 5, 0x4000},     {false, 0xBFFF, 0x3FFF, 0x3F00},
  };
  for (const Case& k : cases) {
    Tiles t;
    identity_palette(t);
    // Bit 4 of the control word makes layer 0 a 4-bit layer.
    t.t.control = k.four_bit ? 0x10 : 0;
    // The tile number enters the pattern, so reading a neighbouring tile gives other pixels; the
    // mask keeps values within 4 or 8 bits.
    auto pattern = [&](int r, int c) {
      return k.four_bit ? int(k.tile * 3 + r * 5 + c) & 15 : int(k.tile * 7 + r * 8 + c) & 255;
    };
    if (k.four_bit)
      t.tile4(k.tile, pattern);
    else
      t.tile8(k.tile, pattern);
    uint32_t pixels[64];
    m3::draw_tile(t.view(), 0, k.entry, pixels);
    t.entry(0, 0, 0, k.entry);
    t.on(0);
    // No mask was written, and a zero mask hides layer 0, so the mask has to be ignored for the
    // tile to appear.
    const auto pic = t.draw(0, 512, m3::kTileNoMask | m3::kTileNoScrollX);
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) {
        const int want = k.bank + pattern(r, c);
        ASSERT_EQ(index_of(pixels[r * 8 + c]), want) << std::hex << k.entry << " r" << r << " c" << c;
        ASSERT_EQ(at(pic, 512, c, r), pixels[r * 8 + c]) << std::hex << k.entry;
      }
  }
}

TEST(TileLayer, OffLayerDrawsNothingUnlessForced) {
  Tiles t;
  t.colour(0x105, c15(31, 0, 0));
  t.tile8_solid(0x100, 5);
  // Layer 1 is shown by the unwritten zero masks, so the switch in its scroll word is the only
  // thing that can blank it here.
  t.fill(1, 0x100);
  t.off(1);
  auto nonzero = [](const std::vector<uint32_t>& p) {
    size_t k = 0;
    for (uint32_t v : p) k += v != 0;
    return k;
  };
  EXPECT_EQ(nonzero(t.draw(1, 496)), 0u);
  EXPECT_EQ(nonzero(t.draw(1, 496, m3::kTileForce)), size_t(496) * 384);
  // Sized for the 512-wide full drawing; the 496-wide preview uses the same buffer, and either one
  // drawing a pixel would fail the count.
  std::vector<uint32_t> pic(512 * 384, 0);
  m3::draw_tile_layer_preview(t.view(), 1, pic.data(), 496, 0);
  m3::draw_tile_layer_full(t.view(), 1, pic.data());
  EXPECT_EQ(nonzero(pic), 0u);
  EXPECT_EQ(nonzero(t.layers(0, 496)), 0u);
  EXPECT_EQ(nonzero(t.layers(0, 868)), 0u);
  t.on(1);
  EXPECT_EQ(nonzero(t.layers(0, 496)), size_t(496) * 384);
}

TEST(TileLayer, ZeroMaskShowsOnlyTheInvertedLayers) {
  Tiles t;
  t.colour(0x105, c15(0, 31, 0));
  t.tile8_solid(0x100, 5);
  for (int layer = 0; layer < 4; ++layer) {
    t.fill(layer, 0x100);
    t.on(layer);
    const auto pic = t.draw(layer, 496);
    size_t shown = 0;
    for (uint32_t v : pic) shown += v != 0;
    EXPECT_EQ(shown, (layer & 1) ? size_t(496) * 384 : 0u) << "layer " << layer;
  }
}

// Mask bit 15 - b governs layer columns 32b .. 32b + 31 (at the layer's scroll, even on a line
// with its own scroll); layers 1 and 3 read their half inverted.
TEST(TileLayer, MaskBlocksFollowTheLayerScroll) {
  // With mask 0x40000000, bit 14 of the upper half is block 1, layer columns 32 to 63. At X = 8
  // these are window columns 24 to 55, and they stay there when the lines scroll by 100 on their
  // own. Block 15 covers columns 480 to 511, cut at 495 by the window.
  struct Case {
    int layer;
    uint32_t mask;
    int X;
    int own_x;  // -1: line scroll off
    int first, last;  // window columns drawn
  } cases[] = {
      {0, 0x80000000u, 8, -1, 0, 23},     {0, 0x40000000u, 8, -1, 24, 55},
      {2, 0x00002000u, 0, -1, 64, 95},    {1, 0x7FFF0000u, 8, -1, 0, 23},
      {3, 0xFFFF7FFFu, 8, -1, 0, 23},     {0, 0x40000000u, 8, 100, 24, 55},
      {0, 0x00010000u, 0, -1, 480, 495},
  };
  for (const Case& k : cases) {
    Tiles t;
    t.colour(0x105, c15(31, 31, 0));
    t.tile8_solid(0x100, 5);
    t.fill(k.layer, 0x100);
    t.on(k.layer, k.X, 0, k.own_x >= 0);
    if (k.own_x >= 0) t.all_line_scroll(k.layer, k.own_x);
    for (int y = 0; y < 384; ++y) t.mask(y, k.mask);
    const auto pic = t.draw(k.layer, 496);
    for (int g = 0; g < 496; ++g)
      ASSERT_EQ(at(pic, 496, g, 7) != 0, g >= k.first && g <= k.last)
          << "layer " << k.layer << " mask " << std::hex << k.mask << std::dec << " column " << g;
  }
}

TEST(TileLayer, TransparentEntriesOnlyUnderOpaqueMode) {
  Tiles t;
  t.tile8_solid(0x100, 5);
  // Bit 15 makes the entry transparent while the low bits still hold full red, which is the colour
  // the opaque mode must bring out.
  t.colour(0x105, 0x801F);
  t.fill(1, 0x100);
  t.on(1);
  EXPECT_EQ(at(t.draw(1, 496), 496, 10, 10), 0u);
  EXPECT_EQ(at(t.draw(1, 496, m3::kTileOpaque), 496, 10, 10), 0xFF0000FFu);
}

// Every window pixel shows layer column (g + X) and row (y + Y); centred in wider pictures
// unless the mode fixes the scroll.
TEST(TileLayer, ScrollAndCentring) {
  struct Case {
    int width;
    unsigned mode;
    int X, Y;
  } cases[] = {
      {496, 0, 0, 0},   {496, 0, 37, 101}, {512, 0, 500, 383}, {662, 0, 5, 0},
      {868, 0, 259, 7}, {868, 0x08, 259, 7}, {868, 0x10, 259, 7}, {497, 0, 1, 1},
  };
  Tiles t;
  patterned_layer(t, 1, 7);
  for (const Case& k : cases) {
    t.on(1, k.X, k.Y);
    const auto pic = t.draw(1, k.width, k.mode);
    const bool fixed = k.mode & 0x18;
    // At width 868 the window starts at picture column 186, so with X = 259 column 0 shows layer
    // column 73, and column 867 shows 940 & 511 = 428. Width 497 gives n = 0 and puts its spare
    // column on the right.
    const int n = fixed ? 0 : (k.width - 496) / 2;
    // Both mode bits fix the horizontal scroll and the centring, but only 0x08 fixes the vertical
    // scroll as well.
    const int X = fixed ? 0 : k.X, Y = (k.mode & 0x08) ? 0 : k.Y;
    for (int y = 0; y < 384; y += 5)
      for (int i = 0; i < k.width; ++i)
        ASSERT_EQ(at(pic, k.width, i, y), sample(t, 1, (i - n + X) & 511, (y + Y) & 511))
            << "width " << k.width << " mode " << k.mode << " i " << i << " y " << y;
  }
}

// Own-scroll lines: drawn at their own scroll; recorded in the line record when drawn; on a
// picture wider than 496 a recorded line ignores its mask.
TEST(TileLayer, OwnScrollLinesAndTheLineRecord) {
  Tiles t;
  patterned_layer(t, 0, 11);
  const int X = 20;
  t.on(0, X, 0, true);
  t.all_line_scroll(0, X);
  t.line_scroll(0, 10, 300);  // own scroll, shown
  t.line_scroll(0, 11, 301);  // own scroll, mask 0
  // Has to come before the two zero masks below, since it rewrites layer 0's half on every line.
  t.show_everywhere(0);
  t.mask(11, 0);
  t.mask(12, 0);  // base line, mask 0
  for (int width : {496, 868}) {
    std::vector<uint8_t> rec(384, 0);
    const auto pic = t.draw(0, width, 0, 512, rec.data());
    const int n = (width - 496) / 2;
    for (int y = 0; y < 384; ++y) {
      const bool own_shown = y == 10 || (y == 11 && width > 496);
      EXPECT_EQ(rec[y], own_shown ? 1 : 0) << "width " << width << " line " << y;
    }
    for (int i = 0; i < width; ++i) {
      ASSERT_EQ(at(pic, width, i, 10), sample(t, 0, (i - n + 300) & 511, 10));
      ASSERT_EQ(at(pic, width, i, 9), sample(t, 0, (i - n + X) & 511, 9));
      ASSERT_EQ(at(pic, width, i, 11), width > 496 ? sample(t, 0, (i - n + 301) & 511, 11) : 0u);
      ASSERT_EQ(at(pic, width, i, 12), 0u);
    }
  }
}

// Wrap 496: a base line's margins repeat the window; an own-scroll line keeps the layer's
// own neighbouring columns.
TEST(TileLayer, Wrap496RepeatsTheWindow) {
  Tiles t;
  patterned_layer(t, 1, 3);
  t.on(1, 40, 0, true);
  t.all_line_scroll(1, 40);
  t.line_scroll(1, 100, 200);
  const int W = 868, n = 186;
  const auto pic = t.draw(1, W, 0, 496);
  for (int k = 1; k <= n; ++k) {
    // For k = 1, picture column 185 equals 681, the window's last column, and column 682 equals
    // 186, its first.
    ASSERT_EQ(at(pic, W, n - k, 50), at(pic, W, n + 496 - k, 50)) << k;
    ASSERT_EQ(at(pic, W, n + 495 + k, 50), at(pic, W, n + k - 1, 50)) << k;
    ASSERT_EQ(at(pic, W, n - k, 100), sample(t, 1, (200 - k) & 511, 100)) << k;
    ASSERT_EQ(at(pic, W, n + 495 + k, 100), sample(t, 1, (200 + 495 + k) & 511, 100)) << k;
  }
}

TEST(TileLayers, PriorityOrderAndHiddenLayers) {
  Tiles t;
  const uint32_t colour[4] = {px(31, 0, 0), px(0, 31, 0), px(0, 0, 31), px(31, 31, 31)};
  const uint16_t c5[4] = {c15(31, 0, 0), c15(0, 31, 0), c15(0, 0, 31), c15(31, 31, 31)};
  for (int L = 0; L < 4; ++L) {
    // Each tile holds one pixel value, L + 1, in bank 0x100, so layer L is a flat field of palette
    // entry 0x101 + L and one sampled pixel names the layer on top.
    t.tile8_solid(0x100 + L, uint8_t(L + 1));
    t.colour(0x100 + L + 1, c5[L]);
    t.fill(L, uint16_t(0x100 + L));
    t.on(L);
  }
  // Lines 0-99: layers 1 and 3 shown (mask 0); lines 100+: layers 0 and 2.
  for (int y = 100; y < 384; ++y) t.mask(y, 0xFFFFFFFFu);
  // Bit L of control moves layer L to the front picture, and bit L of hidden drops it; within a
  // picture the lower layer number wins. With control 0x0009, layers 0 and 3 are in front and 1
  // and 2 behind, so the masks leave layer 3 on the front's top lines and layer 0 below.
  struct Case {
    uint16_t control;
    uint8_t hidden;
    uint32_t back_top, back_bottom, front_top, front_bottom;
  } cases[] = {
      {0x0000, 0, colour[1], colour[0], 0, 0},
      {0x000F, 0, 0, 0, colour[1], colour[0]},
      {0x0009, 0, colour[1], colour[2], colour[3], colour[0]},
      {0x0008, 0, colour[1], colour[0], colour[3], 0},
      {0x0008, 12, colour[1], colour[0], 0, 0},
      {0x0000, 12, colour[1], colour[0], 0, 0},
      {0x0000, 2, colour[3], colour[0], 0, 0},
  };
  for (const Case& k : cases) {
    t.t.control = k.control;
    m3::TileLayerView v = t.view();
    v.hidden = k.hidden;
    for (int width : {496, 868}) {
      const auto back = t.layers(0, width, nullptr, &v);
      const auto front = t.layers(1, width, nullptr, &v);
      const int n = (width - 496) / 2;
      EXPECT_EQ(at(back, width, n + 10, 50), k.back_top) << k.control << "/" << int(k.hidden);
      EXPECT_EQ(at(back, width, n + 10, 200), k.back_bottom) << k.control << "/" << int(k.hidden);
      EXPECT_EQ(at(front, width, n + 10, 50), k.front_top) << k.control << "/" << int(k.hidden);
      EXPECT_EQ(at(front, width, n + 10, 200), k.front_bottom) << k.control << "/" << int(k.hidden);
    }
  }
}

// The box is cleared in its layer only, clamped to the picture, in window coordinates.
TEST(TileLayers, BoxClearedInItsLayer) {
  Tiles t;
  t.tile8_solid(0x101, 1);
  t.tile8_solid(0x102, 2);
  t.colour(0x101, c15(31, 0, 0));
  t.colour(0x102, c15(0, 0, 31));
  t.fill(3, 0x101);
  t.fill(1, 0x102);
  t.on(1);
  t.on(3);
  // Layer 1 covers layer 3 in the same picture, so a hole cleared in layer 1 shows as red instead
  // of blue.
  t.t.control = 0x000A;  // both in front
  struct Case {
    int x0, y0, x1, y1;
  } cases[] = {{10, 20, 50, 60}, {-10, -10, 30, 500}, {400, 300, 900, 900}};
  for (const Case& b : cases)
    for (int width : {496, 868}) {
      m3::TileLayerView v = t.view();
      v.box_layer = 1;
      v.box_x0 = b.x0, v.box_y0 = b.y0, v.box_x1 = b.x1, v.box_y1 = b.y1;
      const auto pic = t.layers(1, width, nullptr, &v);
      const int n = (width - 496) / 2;
      for (int y = 0; y < 384; ++y)
        for (int i = 0; i < width; ++i) {
          // The box uses window columns, so in a wide picture it can reach into the margins: x0 =
          // -10 starts at picture column 176 at width 868 but is cut to 0 at width 496. The x1 and
          // y1 ends are exclusive.
          const int g = i - n;
          const bool inside = g >= b.x0 && g < b.x1 && y >= b.y0 && y < b.y1;
          ASSERT_EQ(at(pic, width, i, y), inside ? px(31, 0, 0) : px(0, 0, 31))
              << "box " << b.x0 << "," << b.y0 << " width " << width << " at " << i << "," << y;
        }
    }
}

// The full drawing: 512 columns from layer column 0, vertical scroll kept, masks and line
// scroll ignored. The preview equals the plain layer drawing.
TEST(TileLayer, FullAndPreviewDrawings) {
  Tiles t;
  patterned_layer(t, 2, 5);
  t.on(2, 77, 33, true);
  t.all_line_scroll(2, 12);
  std::vector<uint32_t> full(512 * 384, 0);
  // Drawn while the masks are still zero, which would hide layer 2 in a normal drawing; this is
  // what shows that masks are ignored.
  m3::draw_tile_layer_full(t.view(), 2, full.data());
  for (int y = 0; y < 384; y += 3)
    for (int u = 0; u < 512; ++u) ASSERT_EQ(at(full, 512, u, y), sample(t, 2, u, (y + 33) & 511));

  // Without this both drawings below would be blank and their equality would prove nothing.
  t.show_everywhere(2);
  std::vector<uint32_t> preview(496 * 384, 0);
  m3::draw_tile_layer_preview(t.view(), 2, preview.data(), 496, 0);
  EXPECT_EQ(preview, t.draw(2, 496));
}

namespace {
// snapshot() and draw_tile() take any board type with these members, so the test can choose memory
// sizes without building a whole m3::Model3.
struct FakeBoard {
  std::vector<uint8_t> tile_vram, tile_ram, palette;
  uint16_t tile_control = 0;
  uint64_t tile_scroll[2] = {};
};
}  // namespace

TEST(TileLayers, SnapshotCopiesTheBoard) {
  FakeBoard b;
  b.tile_vram.assign(m3::kTileVramBytes, 0x11);
  b.tile_ram.assign(m3::kTileRamBytes, 0x22);
  b.palette.assign(1000, 0x33);  // short: the rest of the copy stays zero
  b.tile_control = 0x00F3;
  b.tile_scroll[0] = 0x0102030405060708ull;
  b.tile_scroll[1] = 0x1112131415161718ull;
  m3::TileLayers t;
  // Old contents in the copy make the zero expected at byte 1000 show that the tail is cleared,
  // not merely left alone.
  std::fill(t.palette.begin(), t.palette.end(), 0x77);
  t.snapshot(b);
  EXPECT_EQ(t.vram, b.tile_vram);
  EXPECT_EQ(t.ram, b.tile_ram);
  ASSERT_EQ(t.palette.size(), m3::kTilePaletteBytes);
  EXPECT_EQ(t.palette[999], 0x33);
  EXPECT_EQ(t.palette[1000], 0);
  EXPECT_EQ(t.control, 0x00F3);
  EXPECT_EQ(t.scroll[1], 0x1112131415161718ull);
  // Layer 1's scroll word is the low half of register 0, byte-reversed.
  EXPECT_EQ(m3::tile_scroll_word(t.scroll, 1), 0x08070605u);
  // Layer 2 takes the high half of register 1, 0x11121314, also byte-reversed.
  EXPECT_EQ(m3::tile_scroll_word(t.scroll, 2), 0x14131211u);
  // A board whose memories are short draws nothing.
  uint32_t pixels[64];
  // The ones show that draw_tile writes zeros rather than returning early. Only the palette is
  // short: the tile's pixels are all 1 and entry 1 holds 0x3333, an opaque colour, so the zeros
  // come from the length and not from the data.
  std::fill(pixels, pixels + 64, 1u);
  m3::draw_tile(b, 0, 0, pixels);
  EXPECT_EQ(pixels[0], 0u);
}

namespace {
// Folds the pixels in order, modulo 2^64, so moved pixels change the result as well as altered
// ones. Passing one result as h chains a second picture into it.
uint64_t hash(const std::vector<uint32_t>& v, uint64_t h = 1469598103934665603ull) {
  for (uint32_t x : v) h = (h ^ x) * 1099511628211ull;
  return h;
}
// Holds the last frame of a run only; earlier frames matter through the line-wrap history they
// leave.
struct Frames {
  std::vector<uint32_t> back, front;
  std::vector<uint8_t> record;
};
Frames run_synthetic(int width, int frames) {
  // The trackers outlive each run, so without this reset a second run would start from the first
  // one's history and could differ.
  m3::reset_line_wrap_tracks();
  m3::TileLayers layers;
  Frames f;
  for (int k = 0; k < frames; ++k) {
    m3::synth_tile_frame(layers, uint64_t(k) * 5);
    f.back.assign(size_t(width) * 384, 0);
    f.front.assign(size_t(width) * 384, 0);
    // Cleared for each frame so that the flags returned belong to the last one alone.
    f.record.assign(384, 0);
    m3::draw_tile_layers(layers.view(), 0, f.back.data(), width, nullptr);
    m3::draw_tile_layers(layers.view(), 1, f.front.data(), width, f.record.data());
  }
  return f;
}
}  // namespace

// The synthetic frame gives the same pictures run after run at every width, and the window
// of a wide picture is the arcade picture.
TEST(TileLayers, SyntheticFramesDeterministicAtWidths) {
  const Frames narrow = run_synthetic(496, 24);
  for (int width : {496, 497, 512, 662, 868}) {
    const Frames a = run_synthetic(width, 24), b = run_synthetic(width, 24);
    EXPECT_EQ(hash(a.back, hash(a.front)), hash(b.back, hash(b.front))) << width;
    EXPECT_EQ(a.record, b.record) << width;
    const int n = (width - 496) / 2;
    for (int y = 0; y < 384; ++y)
      for (int g = 0; g < 496; ++g) {
        ASSERT_EQ(at(a.back, width, n + g, y), at(narrow.back, 496, g, y)) << width;
        ASSERT_EQ(at(a.front, width, n + g, y), at(narrow.front, 496, g, y)) << width;
      }
    // Counts the left margin only; at widths 496 and 497 n is 0 and the check holds trivially.
    size_t back_margin = 0;
    for (int y = 0; y < 384; ++y)
      for (int i = 0; i < n; ++i) back_margin += at(a.back, width, i, y) != 0;
    EXPECT_EQ(back_margin, size_t(n) * 384) << "the background fills the margins at " << width;
  }
}
