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
    int w = 0, h = 0, xo = 0, yo = 0;
    unsigned char* bitmap = stbtt_GetCodepointBitmap(info, k, k, code, &w, &h, &xo, &yo);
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
