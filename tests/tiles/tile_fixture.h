/*
 * Builds palette, tile, entry, scroll and mask memories by hand inside an m3::TileLayers and draws
 * them into plain pixel vectors that tests read back with at(). A test writes colours, tiles and
 * entries, switches layers on, then calls draw() for one layer or layers() for the composed
 * picture of one priority. draw() converts the palette again on each call, so colour changes
 * between drawings take effect. Only the constructor clears the line-wrap history, so successive
 * layers() calls on one object build on each other.
 */
#pragma once
// Hand-built tile memories for the tile-layer tests.
#include <cstdint>
#include <vector>

#include "tiles/tile_layers.h"
#include "tiles/tile_synth.h"
#include "tiles/wide_margins.h"

namespace tiles_test {

// 5-bit channels to the converted pixel.
inline uint32_t px(int r, int g, int b) {
  // Repeats the top bits in the low ones so that 31 reaches 255; 16 becomes 128 | 4 = 132.
  auto e = [](int c) { return uint32_t((c << 3) | (c >> 2)); };
  return e(r) | e(g) << 8 | e(b) << 16 | 0xFF000000u;
}
// Channels are not masked, so they must be 0 to 31; bit 15 then stays clear and the entry is
// opaque.
inline uint16_t c15(int r, int g, int b) { return uint16_t(r | g << 5 | b << 10); }

struct Tiles {
  m3::TileLayers t;
  std::vector<uint32_t> pal;

  Tiles() {
    m3::reset_line_wrap_tracks();  // the trackers are process-wide
    // Palette bank 0 transparent so empty entries draw nothing.
    for (int i = 0; i < 256; ++i) colour(i, 0x8000);
  }
  void colour(int index, uint16_t v) { m3::set_palette_entry(t.palette.data(), index, v); }
  // 8-bit tile whose pixel (r, c) is f(r, c).
  template <class F>
  void tile8(uint32_t tile, F f) {
    for (int r = 0; r < 8; ++r) {
      uint8_t row[8];
      for (int c = 0; c < 8; ++c) row[c] = uint8_t(f(r, c));
      m3::set_tile8_row(t.vram.data(), tile, r, row);
    }
  }
  void tile8_solid(uint32_t tile, uint8_t v) {
    tile8(tile, [v](int, int) { return v; });
  }
  template <class F>
  void tile4(uint32_t tile, F f) {
    for (int r = 0; r < 8; ++r) {
      uint8_t row[8];
      for (int c = 0; c < 8; ++c) row[c] = uint8_t(f(r, c));
      m3::set_tile4_row(t.vram.data(), tile, r, row);
    }
  }
  void entry(int layer, int row, int col, uint16_t e) {
    m3::set_tile_entry(t.ram.data(), layer, row, col, e);
  }
  // Overwrites all 64 x 64 entries of the layer, so single entries that differ must be set
  // afterwards.
  void fill(int layer, uint16_t e) {
    for (int r = 0; r < 64; ++r)
      for (int c = 0; c < 64; ++c) entry(layer, r, c, e);
  }
  // Switches a layer on with its scroll (and line scroll when asked).
  void on(int layer, int X = 0, int Y = 0, bool line_scroll = false) {
    // Bit 31 switches the layer on and bit 15 its line scroll: on(1, 37, 101) stores 0x80650025.
    m3::set_tile_scroll_word(t.scroll, layer,
                             0x80000000u | uint32_t(Y & 0x1FF) << 16 |
                                 (line_scroll ? 0x8000u : 0u) | uint32_t(X & 0x1FF));
  }
  void off(int layer) { m3::set_tile_scroll_word(t.scroll, layer, 0); }
  void line_scroll(int layer, int line, int x) {
    m3::set_line_scroll(t.vram.data(), layer, line, uint16_t(x));
  }
  void all_line_scroll(int layer, int x) {
    for (int y = 0; y < m3::kTileLines; ++y) line_scroll(layer, y, x);
  }
  void mask(int line, uint32_t m) { m3::set_line_mask(t.vram.data(), line, m); }
  // Mask word that shows the given layer everywhere (and its partner nowhere).
  void show_everywhere(int layer) {
    for (int y = 0; y < m3::kTileLines; ++y) {
      // Two layers share each word, so the other pair's half is kept. Layers 1 and 3 read their
      // half inverted, so zeros show them.
      uint32_t m = read_mask(y);
      if (layer < 2)
        m = (m & 0xFFFFu) | (layer == 0 ? 0xFFFF0000u : 0u);
      else
        m = (m & 0xFFFF0000u) | (layer == 2 ? 0xFFFFu : 0u);
      mask(y, m);
    }
  }
  uint32_t read_mask(int y) const {
    // Must use the address and byte order of set_line_mask, or show_everywhere would spoil the
    // half it keeps.
    const uint8_t* p = t.vram.data() + 0xF7000 + 4 * y;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
  m3::TileLayerView view() const { return t.view(); }

  // Draws one layer into a zeroed picture.
  std::vector<uint32_t> draw(int layer, int width, unsigned mode = 0, int wrap = 512,
                             uint8_t* record = nullptr, int32_t* line_x = nullptr) {
    m3::convert_tile_palette(t.palette.data(), pal);
    std::vector<uint32_t> pic(size_t(width) * m3::kTileLines, 0);
    m3::draw_tile_layer(view(), pal.data(), layer, pic.data(), width, mode, wrap, record, line_x);
    return pic;
  }
  std::vector<uint32_t> layers(int priority, int width, uint8_t* record = nullptr,
                               const m3::TileLayerView* v = nullptr) {
    // A caller's own view lets a test set hidden layers or the box, which view() alone does not.
    std::vector<uint32_t> pic(size_t(width) * m3::kTileLines, 0);
    m3::draw_tile_layers(v ? *v : view(), priority, pic.data(), width, record);
    return pic;
  }
};

inline uint32_t at(const std::vector<uint32_t>& pic, int width, int x, int y) {
  return pic[size_t(y) * width + x];
}

}  // namespace tiles_test
