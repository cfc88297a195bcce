#pragma once
// The bowling overlay: the pin diagram, frame and score, the flashing result word, and the
// special mode's lap board, drawn over a transparent picture of the tile layers' size
// (width x 384, the 496-column arcade area centred). Picture thread; reads only the status
// and its pictures.
#include <cstdint>

#include "graft/bowling.h"

namespace m3 {

constexpr int kOverlayLines = 384;

// A bowling picture is usable when it holds {w, h}, w x h pixels and an 8 x 8 pin icon.
bool bowling_picture_valid(const Picture* picture);
// A lap board picture: a 224 x 32 banner and ten 16 x 24 digits.
bool lap_board_picture_valid(const Picture* picture);

void draw_bowling_overlay(const BowlingStatus& status, uint32_t* pixels, int width);
// 5 x 7 dot text with a dark shadow; characters outside the font draw as spaces. Everything
// outside the width x 384 picture is left out.
void draw_overlay_text(uint32_t* pixels, int width, int x, int y, const char* text, int scale, uint32_t colour);

}  // namespace m3
