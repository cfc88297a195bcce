#pragma once
// Margins of wide tile-layer pictures. The arcade shows only the middle 496 columns of a
// layer; what the layer holds beyond them need not continue the picture. Two pieces:
//  - line-wrap tracking: follows lines whose own scroll moves by a steady step, and keeps the
//    drawn scroll advancing by that step when the game wraps the scroll back;
//  - the wide procedure: draw, test whether the drawn margins continue the window, refill them
//    (repetition, a continued two-colour pattern, edge colours or mirroring), then extend the
//    dominant colour outwards.
// Picture thread only: the trackers are process-wide and unlocked.
#include <cstdint>
#include <vector>

#include "tiles/tile_layers.h"

namespace m3 {

struct LineWrapTrack {
  int32_t last_x = -1;          // line scroll seen in the previous picture
  int32_t step = 0;             // 0..511, step of a steady scroll
  int32_t offset = 0;           // 0..511, correction added to the line's scroll
  int32_t still = 0;            // pictures in a row at the layer's scroll
  int32_t steady = 0;           // steady changes counted
  uint8_t seen = 0;
  uint8_t locked = 0;
  int32_t run_first = -1;       // first and last scroll seen while fully shown and scrolled
  int32_t run_last = -1;
  int32_t run_mid = -1;         // midpoint of that run
  int32_t content_centre = -1;  // layer column at the centre of the content; -2 empty line

  void reset() { *this = LineWrapTrack{}; }
};

// The process-wide tracker of (layer 0-3, line 0-383).
LineWrapTrack& line_wrap_track(int layer, int line);
// Every tracker back to its initial state.
void reset_line_wrap_tracks();

// One step of the tracking for one line. x is the line's own scroll, X the layer's, m the
// line's mask, line_scroll whether line scroll is on. Sets draw_x to the scroll to draw with;
// true when the line gets own-scroll treatment.
bool track_line_wrap(LineWrapTrack& t, int x, int X, unsigned m, bool line_scroll, int& draw_x);

// After a corrected line was drawn into row (width >= 512, n margin columns, drawn with x):
// finds where the line's content is centred, once.
void note_line_content(LineWrapTrack& t, const uint32_t* row, int width, int n, int x);

// Draws one layer of a picture wider than 496 through the wide procedure and copies its
// non-zero pixels into picture.
void draw_wide_tile_layer(const TileLayerView& view, const uint32_t* converted, int layer,
                          uint32_t* picture, int width, uint8_t* line_record);

enum class Side { left, right };
// The value covering at least half of the line's P edge pixels of the window on that side
// (lowest such value), else 0. picture is width wide with the window at (width - 496) >> 1.
uint32_t edge_colour(const uint32_t* picture, int width, int line, Side side, int P);

}  // namespace m3
