// Prints the milliseconds and MB/s of encode_png (stored blocks) for a 1488 x 1152 RGBA logo and
// a 496 x 384 RGB course picture, beside zlib's compress2 at level 6 on the same raw bytes, and
// how many times faster the writer is.
// BENCH_PREPARER_ROUNDS sets the rounds per picture (default 20).
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/png.h"

namespace {

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// A picture with flat areas and edges, like a logo or a course photo, not noise.
std::vector<uint32_t> picture(int w, int h) {
  std::vector<uint32_t> px(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t band = uint32_t((x / 37 + y / 23) % 5) * 50;
      px[size_t(y) * w + x] = 0xFF000000u | band | uint32_t(x * 255 / w) << 8 | uint32_t(y * 255 / h) << 16;
    }
  return px;
}

void run(const char* name, int w, int h, bool alpha, int rounds) {
  const std::vector<uint32_t> px = picture(w, h);
  const int ch = alpha ? 4 : 3;
  std::vector<uint8_t> raw;
  raw.reserve(size_t(h) * (size_t(w) * ch + 1));
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < ch; ++c) raw.push_back(uint8_t(px[size_t(y) * w + x] >> (8 * c)));
  }
  double best_png = 1e30, best_z = 1e30;
  size_t png_bytes = 0;
  uLongf z_bytes = 0;
  std::vector<uint8_t> z(compressBound(uLong(raw.size())));
  for (int r = 0; r < rounds; ++r) {
    double t0 = now_ms();
    png_bytes = ui::encode_png(px.data(), w, h, alpha).size();
    double t1 = now_ms();
    z_bytes = uLongf(z.size());
    compress2(z.data(), &z_bytes, raw.data(), uLong(raw.size()), 6);
    double t2 = now_ms();
    best_png = std::min(best_png, t1 - t0);
    best_z = std::min(best_z, t2 - t1);
  }
  const double mb = double(raw.size()) / 1e6;
  std::printf("write_png %s %dx%d: %.2f ms (%.0f MB/s, %zu bytes); zlib level 6: %.2f ms (%lu bytes); %.1fx faster\n",
              name, w, h, best_png, mb / (best_png / 1000), png_bytes, best_z, (unsigned long)z_bytes,
              best_z / best_png);
}

}  // namespace

int main() {
  const char* env = std::getenv("BENCH_PREPARER_ROUNDS");
  const int rounds = env ? std::max(1, std::atoi(env)) : 20;
  run("logo", 1488, 1152, true, rounds);
  run("course picture", 496, 384, false, rounds);
  return 0;
}
