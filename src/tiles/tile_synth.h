#pragma once
// A synthetic tile-generator frame for tools, tests and benchmarks: what a game's HUD and
// 2D screens put into the tile memories, in a known and varied form.
//  - layer 3 (back, 8-bit tiles): a scrolling background, X += 3 and Y += 1 per frame, with
//    lines 320-383 on their own line scroll (X += 7 per frame);
//  - layer 1 (front, 4-bit): a HUD box with text on lines 0-47 (the line masks give those
//    lines' columns to layer 1);
//  - layer 0 (front, 4-bit): text lines below, including the frame number;
//  - layer 2: switched off.
#include <cstdint>

#include "tiles/tile_layers.h"

namespace m3 {

// Writes the frame into full-size memories (kTileVramBytes, kTileRamBytes,
// kTilePaletteBytes), clearing them first, and sets the control word and scroll registers
// the way the board holds them.
void synth_tile_frame(uint8_t* vram, uint8_t* ram, uint8_t* palette, uint16_t& control,
                      uint64_t scroll[2], uint64_t frame);
void synth_tile_frame(TileLayers& layers, uint64_t frame);

// Helpers for building tile memories by hand (tests, tools).
// Board register value holding a layer's scroll word (the inverse of tile_scroll_word).
void set_tile_scroll_word(uint64_t scroll[2], int layer, uint32_t word);
// Entry e of a layer area.
void set_tile_entry(uint8_t* ram, int layer, int row, int column, uint16_t entry);
// Palette entry i (15-bit colour, bit 15 transparent).
void set_palette_entry(uint8_t* palette, int index, uint16_t value);
// Entry that selects 4-bit tile t (its palette bank is then ((t >> 1) & 0x3FF0)). An 8-bit
// entry e selects tile e & 0x3FFF and bank e & 0x7F00, so bits 8-13 are shared.
uint16_t tile4_entry(uint32_t tile);
// Writes row r of 4-bit tile t from 8 pixel values (0-15).
void set_tile4_row(uint8_t* vram, uint32_t tile, int row, const uint8_t pixels[8]);
// Writes row r of 8-bit tile t from 8 pixel values.
void set_tile8_row(uint8_t* vram, uint32_t tile, int row, const uint8_t pixels[8]);
// Line scroll entry of (layer, line) and the line mask word of a line.
void set_line_scroll(uint8_t* vram, int layer, int line, uint16_t value);
void set_line_mask(uint8_t* vram, int line, uint32_t mask);

}  // namespace m3
