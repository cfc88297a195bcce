#pragma once
// The game's own bitmap font: 8 x 16 cells in 16 columns, codes 32-127 captured from the game and
// 128-141 drawn here. Text is folded to what the font can show, then mapped a code point at a time.
#include <cstdint>
#include <string>
#include <vector>

namespace ui {

constexpr int kArcadeCaptureWidth = 128, kArcadeCaptureHeight = 96;
constexpr int kArcadeFontWidth = 128, kArcadeFontHeight = 112;
constexpr uint8_t kArcadeMissingGlyph = 132;  // a box with a question mark

// The glyph code (32-141) that a code point draws with.
uint8_t arcade_glyph(uint32_t code_point);
// Accented letters to plain ones, dashes, quotes, the ellipsis and (C) to ASCII; the rest kept.
std::string fold_for_arcade_font(const std::string& text);
// The 128 x 112 font picture from a 128 x 96 capture (RGBA, R in the low byte); empty for any
// other size.
std::vector<uint32_t> arcade_font_atlas(const std::vector<uint32_t>& capture);
// A 128 x 96 capture made without the game, for tests and pictures: ASCII from the built-in
// typeface in white, one character a cell. Empty before load_builtin_fonts.
std::vector<uint32_t> synthetic_arcade_capture();

}  // namespace ui
