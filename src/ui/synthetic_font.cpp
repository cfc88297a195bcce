// A stand-in for the game's captured font, for tests and pictures made without the game: the
// printable ASCII characters of the Outfit SemiBold face, each rasterised into its 8 x 16 cell.
#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>

#include "ui/arcade_font.h"
#include "ui/fonts.h"

namespace ui {

std::vector<uint32_t> synthetic_arcade_capture() {
  const stbtt_fontinfo* info = fonts::face_info(2);
  if (!info) return {};
  std::vector<uint32_t> px(size_t(kArcadeCaptureWidth) * kArcadeCaptureHeight, 0);
  const float k = stbtt_ScaleForPixelHeight(info, 15);
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(info, &ascent, &descent, &gap);
  const int baseline = int(std::round(float(ascent) * k)) + 1;
  for (int code = 33; code < 127; ++code) {
    const int cx = (code - 32) % 16 * 8, cy = (code - 32) / 16 * 16;
    if (code == 125 || code == 126) {
      // The game keeps its left and right arrows in these two cells.
      for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 7; ++x) {
          const int reach = 4 - std::abs(y - 4);  // a triangle pointing sideways
          const bool ink = code == 126 ? x - 1 <= reach : 6 - x - 1 <= reach;
          if (ink && x >= 1 && x <= 6) px[size_t(cy + 4 + y) * kArcadeCaptureWidth + size_t(cx + x)] = 0xFFFFFFFFu;
        }
      continue;
    }
    // The game's hyphen sits in the ampersand's cell and its underscore in the hyphen's.
    const int drawn = code == 38 ? '-' : code == 45 ? '_' : code;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetCodepointBitmapBox(info, drawn, k, k, &x0, &y0, &x1, &y1);
    const float kx = x1 - x0 > 7 ? k * 7 / float(x1 - x0) : k;  // narrowed to fit the cell
    int w = 0, h = 0, xo = 0, yo = 0;
    unsigned char* bitmap = stbtt_GetCodepointBitmap(info, kx, k, drawn, &w, &h, &xo, &yo);
    if (!bitmap) continue;
    const int left = std::max(0, (8 - w) / 2);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int X = cx + left + x, Y = cy + baseline + yo + y;
        if (X < cx || X >= cx + 8 || Y < cy || Y >= cy + 16) continue;
        if (bitmap[y * w + x] >= 96) px[size_t(Y) * kArcadeCaptureWidth + size_t(X)] = 0xFFFFFFFFu;
      }
    stbtt_FreeBitmap(bitmap, nullptr);
  }
  return px;
}

}  // namespace ui
