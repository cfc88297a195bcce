#pragma once
// The tile generator's four 2D layers (512 x 512 pixels of 8 x 8 tiles each), drawn on the
// CPU into RGBA pictures 384 lines high. Priority-0 layers make the back picture (under the
// 3D scene), priority-1 layers the front picture (over it).
//
// Memories are byte arrays in guest address order, as the board keeps them; every value in
// them is read little-endian. Pictures are uint32 pixels, row-major, width x 384, a pixel
// being red | green << 8 | blue << 16 | alpha << 24 (0 = transparent, drawn pixels have alpha
// 255). The arcade window is 496 columns wide and sits at column (width - 496) / 2.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace m3 {

constexpr size_t kTileVramBytes = 0x100000;     // patterns, line scroll and line mask tables
constexpr size_t kTileRamBytes = 0x8000;        // four 64 x 64 layer areas
constexpr size_t kTilePaletteBytes = 0x20000;   // 32768 entries of 32 bits
constexpr int kTileLines = 384;
constexpr int kTileWindow = 496;

// A tile-RAM cell by the byte offset the game addresses it at: cell offset / 2 of the whole
// memory, read the way the layers read their entries (little-endian halves, the even cell
// in the high half of its 32-bit word). 0 for a cell past the end.
inline uint16_t tile_ram_cell(const uint8_t* ram, size_t size, uint32_t offset) {
  const size_t at = 2 * size_t((offset / 2) ^ 1);
  return at + 2 <= size ? uint16_t(ram[at] | ram[at + 1] << 8) : 0;
}
inline uint16_t tile_ram_cell(const std::vector<uint8_t>& ram, uint32_t offset) {
  return tile_ram_cell(ram.data(), ram.size(), offset);
}

// Cell (16-bit map entry) e of a layer in the tile memory (kTileRamBytes).
inline uint32_t tile_cell(const uint8_t* ram, int layer, int e) {
  return tile_ram_cell(ram, kTileRamBytes, uint32_t(8192 * layer + 2 * e));
}

// Drawing mode bits of draw_tile_layer.
enum : unsigned {
  kTileForce = 0x01,         // draw even when the layer is switched off
  kTileNoMask = 0x02,        // ignore the line masks
  kTileOpaque = 0x04,        // transparent palette entries drawn with their colour
  kTileNoScroll = 0x08,      // X and Y scroll 0, no centring, no line scroll
  kTileNoScrollX = 0x10,     // X scroll 0, no centring, no line scroll
};

// What the drawing reads: pointers to full-size memories plus registers.
struct TileLayerView {
  const uint8_t* vram = nullptr;     // kTileVramBytes
  const uint8_t* ram = nullptr;      // kTileRamBytes
  const uint8_t* palette = nullptr;  // kTilePaletteBytes
  uint16_t control = 0;              // bit n: layer n in front; bit 4 + n: layer n 4-bit tiles
  uint64_t scroll[2] = {0, 0};
  uint8_t hidden = 0;                // bit n: layer n not drawn
  int32_t box_layer = -1;            // layer in which one rectangle is cleared, -1 none
  int32_t box_x0 = 0, box_y0 = 0, box_x1 = 0, box_y1 = 0;  // window coordinates, x1/y1 exclusive
};

// The copy of the tile generator carried with each published picture.
struct TileLayers {
  std::vector<uint8_t> vram;
  std::vector<uint8_t> ram;
  std::vector<uint8_t> palette;
  uint16_t control = 0;
  uint64_t scroll[2] = {0, 0};

  TileLayers();  // the three memories at full size, zero-filled

  // Copies a board's tile memories and registers (members tile_vram, tile_ram, palette,
  // tile_control, tile_scroll). A shorter source leaves the rest of a copy zero.
  template <class Board>
  void snapshot(const Board& board) {
    copy_from(board.tile_vram.data(), board.tile_vram.size(), board.tile_ram.data(),
              board.tile_ram.size(), board.palette.data(), board.palette.size(),
              board.tile_control, board.tile_scroll[0], board.tile_scroll[1]);
  }
  void copy_from(const uint8_t* vram_src, size_t vram_len, const uint8_t* ram_src, size_t ram_len,
                 const uint8_t* palette_src, size_t palette_len, uint16_t control_word,
                 uint64_t scroll0, uint64_t scroll1);

  // A view of this copy with nothing hidden and no box.
  TileLayerView view() const;
};

// The 32-bit scroll word of a layer (bit 31 on, 16-24 Y, 15 line scroll, 0-8 X).
uint32_t tile_scroll_word(const uint64_t scroll[2], int layer);

// Palette bytes (kTilePaletteBytes) to 32768 pixels; transparent entries become 0.
void convert_tile_palette(const uint8_t* palette, std::vector<uint32_t>& out);

// Draws one layer into picture (width x 384), writing only the pixels it draws. wrap is 512
// or 496. line_record (384 bytes) marks lines drawn with their own scroll; line_x (384
// entries, wide pictures only, with wrap 512) switches on the line-wrap tracking.
void draw_tile_layer(const TileLayerView& view, const uint32_t* converted, int layer,
                     uint32_t* picture, int width, unsigned mode, int wrap, uint8_t* line_record,
                     int32_t* line_x);

// Draws every layer of one priority (0 back, 1 front) over what the picture holds.
// width >= 496; wider pictures get their margins filled (wide_margins.h).
void draw_tile_layers(const TileLayerView& view, int priority, uint32_t* picture, int width,
                      uint8_t* line_record);

// One layer as the display shows it: own palette, nothing hidden, no box, wrap 512.
void draw_tile_layer_preview(const TileLayerView& view, int layer, uint32_t* picture, int width,
                             unsigned mode);
// The layer's 512 columns from layer column 0 with its vertical scroll (512 x 384 picture).
void draw_tile_layer_full(const TileLayerView& view, int layer, uint32_t* picture);
// The 8 x 8 pixels of one tile entry as that layer draws it, row-major, 0 for transparent.
void draw_tile(const TileLayerView& view, int layer, unsigned entry, uint32_t pixels[64]);

// Board forms of the three operations above (members tile_vram, tile_ram, palette,
// tile_control, tile_scroll). A board whose memories are short draws nothing.
template <class Board>
bool board_tile_view(const Board& board, TileLayerView& view) {
  if (board.tile_vram.size() < kTileVramBytes || board.tile_ram.size() < kTileRamBytes ||
      board.palette.size() < kTilePaletteBytes)
    return false;
  view = TileLayerView{};
  view.vram = board.tile_vram.data();
  view.ram = board.tile_ram.data();
  view.palette = board.palette.data();
  view.control = board.tile_control;
  view.scroll[0] = board.tile_scroll[0];
  view.scroll[1] = board.tile_scroll[1];
  return true;
}
template <class Board>
void draw_tile_layer_preview(const Board& board, int layer, uint32_t* picture, int width,
                             unsigned mode) {
  TileLayerView v;
  if (board_tile_view(board, v)) draw_tile_layer_preview(v, layer, picture, width, mode);
}
template <class Board>
void draw_tile_layer_full(const Board& board, int layer, uint32_t* picture) {
  TileLayerView v;
  if (board_tile_view(board, v)) draw_tile_layer_full(v, layer, picture);
}
template <class Board>
void draw_tile(const Board& board, int layer, unsigned entry, uint32_t pixels[64]) {
  TileLayerView v;
  if (board_tile_view(board, v))
    draw_tile(v, layer, entry, pixels);
  else
    for (int i = 0; i < 64; ++i) pixels[i] = 0;
}


}  // namespace m3
