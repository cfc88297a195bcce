/*
 * Turns the tile memories into RGBA pictures on the CPU. draw_tile_layers converts the palette
 * once, then takes the layers of one priority from bottom to top and passes each to the
 * wide-margin code or, at window width, to draw_tile_layer, which works line by line from scroll,
 * mask and tile entries. Pixel value 0 means transparent, so such pixels keep what the caller or a
 * lower layer put there. The previews share that line drawing, while draw_tile decodes a single
 * entry directly.
 */
#include "tiles/tile_layers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "plat/env.h"
#include "tiles/wide_margins.h"

namespace m3 {

namespace {

constexpr uint32_t kLineScrollTable = 0xF6000;
constexpr uint32_t kLineMaskTable = 0xF7000;

inline uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// Widens each 5-bit channel by repeating its top bits, so 31 gives 255 and 16 gives 132. The alpha
// bits keep opaque black different from 0, which the drawing loops take as transparent.
inline uint32_t convert_entry(uint32_t v) {
  uint32_t r = v & 31, g = (v >> 5) & 31, b = (v >> 10) & 31;
  r = (r << 3) | (r >> 2);
  g = (g << 3) | (g >> 2);
  b = (b << 3) | (b >> 2);
  return r | g << 8 | b << 16 | 0xFF000000u;
}

// Entry e of a layer area: even entries are the high half of their 32-bit word.
inline uint32_t layer_entry(const uint8_t* ram, int layer, int e) { return tile_cell(ram, layer, e); }

struct Flags {
  bool mask_flip, print_mask, print_lines;
};
const Flags& flags() {
  static const Flags f{plat::env_set("M3_MASK_FLIP"), plat::env_set("M3_PRINT_MASK"),
                       plat::env_set("M3_PRINT_LINES")};
  return f;
}

// Per-thread scratch of the narrow composition.
struct NarrowScratch {
  std::vector<uint32_t> palette;
  std::vector<uint32_t> box;
};
NarrowScratch& narrow_scratch() {
  thread_local NarrowScratch s;
  return s;
}

}  // namespace

TileLayers::TileLayers()
    : vram(kTileVramBytes, 0), ram(kTileRamBytes, 0), palette(kTilePaletteBytes, 0) {}

void TileLayers::copy_from(const uint8_t* vram_src, size_t vram_len, const uint8_t* ram_src,
                           size_t ram_len, const uint8_t* palette_src, size_t palette_len,
                           uint16_t control_word, uint64_t scroll0, uint64_t scroll1) {
  auto copy = [](std::vector<uint8_t>& dst, const uint8_t* src, size_t len) {
    // A null source counts as length 0 and an overlong one is cut. The copies keep their size,
    // which the drawing relies on because it does not check pattern addresses.
    size_t k = std::min(dst.size(), src ? len : 0);
    if (k) std::memcpy(dst.data(), src, k);
    if (k < dst.size()) std::memset(dst.data() + k, 0, dst.size() - k);
  };
  copy(vram, vram_src, vram_len);
  copy(ram, ram_src, ram_len);
  copy(palette, palette_src, palette_len);
  control = control_word;
  scroll[0] = scroll0;
  scroll[1] = scroll1;
}

TileLayerView TileLayers::view() const {
  TileLayerView v;
  v.vram = vram.data();
  v.ram = ram.data();
  v.palette = palette.data();
  v.control = control;
  v.scroll[0] = scroll[0];
  v.scroll[1] = scroll[1];
  return v;
}

uint32_t tile_scroll_word(const uint64_t scroll[2], int layer) {
  // Layers 0 and 1 share the first register, 2 and 3 the second, with the even layer in the upper
  // half. The byte swap turns a half of 0x34120080 into 0x80001234.
  uint64_t reg = scroll[(layer >> 1) & 1];
  uint32_t w = (layer & 1) ? uint32_t(reg) : uint32_t(reg >> 32);
  return __builtin_bswap32(w);
}

void convert_tile_palette(const uint8_t* palette, std::vector<uint32_t>& out) {
  out.resize(32768);
  for (int i = 0; i < 32768; ++i) {
    uint32_t v = le16(palette + 4 * i);
    out[i] = (v & 0x8000) ? 0 : convert_entry(v);
  }
}

void draw_tile_layer(const TileLayerView& view, const uint32_t* converted, int layer,
                     uint32_t* picture, int width, unsigned mode, int wrap, uint8_t* line_record,
                     int32_t* line_x) {
  if (layer < 0 || layer > 3 || width <= 0) return;
  const uint32_t s = tile_scroll_word(view.scroll, layer);
  if (!(s & 0x80000000u) && !(mode & kTileForce)) return;

  int X = s & 0x1FF, Y = (s >> 16) & 0x1FF;
  if (mode & kTileNoScroll) X = Y = 0;
  if (mode & kTileNoScrollX) X = 0;
  if (plat::env_set("M3_PRINT_SCROLL"))
    std::fprintf(stderr, "layer %d: scroll %08x (x %d, y %d)\n", layer, s, X, Y);

  const bool fixed = mode & (kTileNoScroll | kTileNoScrollX);
  // Margin columns left of the arcade window: a 640-pixel picture gives 72, so picture column 72
  // shows window column 0. The fixed modes start at picture column 0.
  const int n = fixed ? 0 : (width - kTileWindow) / 2;
  const bool line_scroll = (s & 0x8000) && !fixed;
  const bool four_bit = (view.control >> (4 + layer)) & 1;
  const Flags& f = flags();
  const uint8_t* area_ram = view.ram;
  const uint8_t* vram = view.vram;

  for (int y = 0; y < kTileLines; ++y) {
    const uint32_t raw_line = le16(vram + kLineScrollTable + 1024 * layer + 2 * y) & 0x1FF;
    int x = X;
    bool own = false;
    if (line_scroll) {
      x = int(raw_line);
      own = x != X;
    }
    const uint32_t mask_word = le32(vram + kLineMaskTable + 4 * y);
    // Layers 0 and 1 share the upper half, 2 and 3 the lower. The odd layer takes the complement,
    // so a set bit shows the even layer of a pair and a clear bit the odd one.
    unsigned m = (layer < 2) ? (mask_word >> 16) : (mask_word & 0xFFFF);
    if (layer & 1) m = ~m & 0xFFFF;
    if (mode & kTileNoMask) m = 0xFFFF;
    if (f.print_mask && layer == 0 && y % 4 == 0)
      std::fprintf(stderr, "mask line %d: %08x\n", y, mask_word);

    bool treat = own;
    LineWrapTrack* track = nullptr;
    if (line_x) {
      track = &line_wrap_track(layer, y);
      treat = track_line_wrap(*track, x, X, m, line_scroll, x);
    }
    if (treat && line_record) {
      // On a wide picture a treated line is drawn unmasked. At window width the mask stays, and a
      // line it hides entirely is not recorded.
      if (width > kTileWindow) m = 0xFFFF;
      if (m) {
        line_record[y] = 1;
        if (line_x) line_x[y] = x;
      }
    }
    if (!m) continue;
    if (f.print_lines && y % 4 == 0)
      std::fprintf(stderr, "layer %d line %d: line x %d%s\n", layer, y, int(raw_line),
                   line_scroll ? "" : " (off)");

    const int v = Y + y;
    const int tile_row = (v >> 3) & 63, pixel_row = v & 7;
    // A wrap of 512 needs no work here, as the cell index below is already taken modulo 64. With
    // 496, window column -10 becomes 486.
    const bool wrapped = wrap != 512 && !treat && wrap > 0;
    uint32_t* out = picture + size_t(y) * width;
    int i = 0;
    while (i < width) {
      int g = i - n;
      int len = width - i;
      if (wrapped) {
        g %= wrap;
        if (g < 0) g += wrap;
        len = std::min(len, wrap - g);
      }
      // A run ends at the tile edge, the mask strip edge or the wrap, whichever comes first, so
      // one entry and one mask bit serve all its pixels. With u = 13, 3 pixels remain in the tile.
      const int u = g + x;
      len = std::min(len, 8 - (u & 7));
      // The mask strip follows the layer's X, not the line's x, so a line scroll moves the tiles
      // under a mask that stays put.
      const int xg = X + g;
      len = std::min(len, 32 - (xg & 31));
      const int b = (xg >> 5) & 15;
      const bool shown = f.mask_flip ? ((m >> b) & 1) : ((m >> (15 - b)) & 1);
      if (shown) {
        const uint32_t e = layer_entry(area_ram, layer, tile_row * 64 + ((u >> 3) & 63));
        int px = u & 7;
        if (four_bit) {
          // Bit 15 of the entry is the lowest bit of the tile number: 0x8003 gives tile 7. A tile
          // takes 32 bytes, so even number 0x7FFF ends inside the pattern memory.
          const uint32_t t = ((e & 0x3FFF) << 1) | (e >> 15);
          const uint32_t row = le32(vram + 32 * t + 4 * pixel_row);
          const uint32_t base = e & 0x7FF0;
          for (int k = 0; k < len; ++k, ++px) {
            const uint32_t idx = base + ((row >> (28 - 4 * px)) & 15);
            uint32_t c = converted[idx];
            if (!c && (mode & kTileOpaque)) c = convert_entry(le16(view.palette + 4 * idx));
            if (c) out[i + k] = c;
          }
        } else {
          const uint32_t t = e & 0x3FFF;
          const uint8_t* rowp = vram + 64 * t + 8 * pixel_row;
          const uint32_t w0 = le32(rowp), w1 = le32(rowp + 4);
          const uint32_t base = e & 0x7F00;
          for (int k = 0; k < len; ++k, ++px) {
            const uint32_t w = px < 4 ? w0 : w1;
            // The leftmost pixel of each group of four is the top byte of the little-endian word,
            // byte 3 in memory, hence the reversed shift.
            const uint32_t idx = base + ((w >> (8 * (3 - (px & 3)))) & 255);
            uint32_t c = converted[idx];
            if (!c && (mode & kTileOpaque)) c = convert_entry(le16(view.palette + 4 * idx));
            if (c) out[i + k] = c;
          }
        }
      }
      i += len;
    }
    if (track && treat && line_record && line_scroll && width >= 512 &&
        track->content_centre == -1)
      note_line_content(*track, out, width, n, x);
  }
}

void draw_tile_layers(const TileLayerView& view, int priority, uint32_t* picture, int width,
                      uint8_t* line_record) {
  NarrowScratch& sc = narrow_scratch();
  convert_tile_palette(view.palette, sc.palette);
  static const int kBack[4] = {3, 2, 1, 0};
  // Later layers cover earlier ones: in front layer 1 ends up over layer 0, at the back the other
  // way round.
  static const int kFront[4] = {3, 2, 0, 1};
  const int* order = priority ? kFront : kBack;
  const int n = (width - kTileWindow) / 2;
  const size_t count = size_t(width) * kTileLines;
  for (int k = 0; k < 4; ++k) {
    const int L = order[k];
    if (int((view.control >> L) & 1) != (priority ? 1 : 0)) continue;
    if ((view.hidden >> L) & 1) continue;
    if (!(tile_scroll_word(view.scroll, L) & 0x80000000u)) continue;  // switched off
    if (width > kTileWindow) {
      draw_wide_tile_layer(view, sc.palette.data(), L, picture, width, line_record);
      continue;
    }
    if (L != view.box_layer) {
      draw_tile_layer(view, sc.palette.data(), L, picture, width, 0, 512, line_record, nullptr);
      continue;
    }
    // Drawn apart so that clearing the rectangle reveals what the picture already held instead of
    // erasing it.
    sc.box.assign(count, 0);
    draw_tile_layer(view, sc.palette.data(), L, sc.box.data(), width, 0, 512, line_record,
                    nullptr);
    const int y0 = std::max(view.box_y0, 0), y1 = std::min(view.box_y1, kTileLines);
    const int x0 = std::max(n + view.box_x0, 0), x1 = std::min(width, n + view.box_x1);
    for (int y = y0; y < y1; ++y)
      for (int xx = x0; xx < x1; ++xx) sc.box[size_t(y) * width + xx] = 0;
    for (size_t i = 0; i < count; ++i) {
      const uint32_t v = sc.box[i];
      picture[i] = v ? v : picture[i];
    }
  }
}

void draw_tile_layer_preview(const TileLayerView& view, int layer, uint32_t* picture, int width,
                             unsigned mode) {
  std::vector<uint32_t> palette;
  convert_tile_palette(view.palette, palette);
  TileLayerView v = view;
  v.hidden = 0;
  v.box_layer = -1;
  v.box_x0 = v.box_y0 = v.box_x1 = v.box_y1 = 0;
  draw_tile_layer(v, palette.data(), layer, picture, width, mode, 512, nullptr, nullptr);
}

void draw_tile_layer_full(const TileLayerView& view, int layer, uint32_t* picture) {
  // With X at 0 and no centring, the 512 columns start at layer column 0. kTileForce is not
  // passed, so a switched-off layer leaves the picture untouched.
  draw_tile_layer_preview(view, layer, picture, 512, kTileNoMask | kTileNoScrollX);
}

void draw_tile(const TileLayerView& view, int layer, unsigned entry, uint32_t pixels[64]) {
  const bool four_bit = (view.control >> (4 + (layer & 3))) & 1;
  const uint32_t e = entry & 0xFFFF;
  // Decodes entries as draw_tile_layer does, but looks each colour up in the raw palette and
  // writes all 64 pixels, zeros included.
  for (int r = 0; r < 8; ++r)
    for (int px = 0; px < 8; ++px) {
      uint32_t idx;
      if (four_bit) {
        const uint32_t t = ((e & 0x3FFF) << 1) | (e >> 15);
        idx = (e & 0x7FF0) + ((le32(view.vram + 32 * t + 4 * r) >> (28 - 4 * px)) & 15);
      } else {
        const uint32_t t = e & 0x3FFF;
        const uint32_t w = le32(view.vram + 64 * t + 8 * r + (px < 4 ? 0 : 4));
        idx = (e & 0x7F00) + ((w >> (8 * (3 - (px & 3)))) & 255);
      }
      const uint32_t v = le16(view.palette + 4 * idx);
      pixels[r * 8 + px] = (v & 0x8000) ? 0 : convert_entry(v);
    }
}

}  // namespace m3
