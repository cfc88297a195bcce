/*
 * Produces logo pictures with transparency, and all routes end in cut_logo, which needs the same
 * image over black and over white. The 3D route supplies two such renders. The 2D route first
 * separates the logo from its screen in logo_from_pictures, using the white band as a landmark,
 * flood fills to find coloured parts and a limited growth to recover the outline, then builds the
 * black and white pair itself. load_png stands apart and only decodes a file.
 */
#include "prep/logo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

#include "board/model3.h"
#include "plat/rom_file.h"
#include "tiles/tile_layers.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace ui {

namespace {

int channel(uint32_t p, int c) { return int((p >> (8 * c)) & 0xFF); }
bool is_white(uint32_t p) { return (p & 0xFFFFFFu) == 0xFFFFFFu; }
int largest(uint32_t p) { return std::max({channel(p, 0), channel(p, 1), channel(p, 2)}); }
int smallest(uint32_t p) { return std::min({channel(p, 0), channel(p, 1), channel(p, 2)}); }
// Clamping comes first so that the narrowing cast cannot wrap.
uint8_t to_byte(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 255.0))); }

}  // namespace

bool cut_logo(const std::vector<uint32_t>& over_black, const std::vector<uint32_t>& over_white, int32_t w, int32_t h,
              std::vector<uint32_t>& pixels, int32_t& width, int32_t& height) {
  if (w < 1 || h < 1) return false;
  const size_t n = size_t(w) * size_t(h);
  if (over_black.size() != n || over_white.size() != n) return false;
  std::vector<float> alpha(n), colour(3 * n);
  int64_t solid = 0;
  int min_x = w, max_x = -1, min_y = h, max_y = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      float sum = 0;
      for (int c = 0; c < 3; ++c) {
        const float k = float(channel(over_black[i], c)) / 255.0f, wv = float(channel(over_white[i], c)) / 255.0f;
        colour[3 * i + c] = k;
        // Over black a channel shows colour times alpha, and over white it shows that plus 1 -
        // alpha, so the difference is 1 - alpha. Half-opaque red gives 0.5, 0, 0 and 1, 0.5, 0.5:
        // each difference is 0.5, so alpha is 0.5. The stored colour therefore stays multiplied by
        // alpha.
        sum += 1.0f - (wv - k);
      }
      const float a = sum / 3.0f;
      alpha[i] = std::clamp(a, 0.0f, 1.0f);
      if (a > 0.5f) {
        ++solid;
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
        min_y = std::min(min_y, y);
        max_y = std::max(max_y, y);
      }
    }
  // For 1920 x 1440 this asks for at least 92160 solid pixels in a box spanning 480 columns and
  // 240 rows.
  if (solid == 0 || solid < int64_t(n) / 30 || max_x - min_x < w / 4 || max_y - min_y < h / 6) return false;

  const int span = max_x - min_x;
  // The halo radius grows with the logo: a span of 1080 gives r = 6 and m = 8, while anything
  // under 540 gives 2 and 4. The margin always exceeds the radius, so the halo fits unless the
  // picture's edge cuts it.
  const int r = span >= 540 ? span / 180 : 2, m = span >= 540 ? r + 2 : 4;
  const int x0 = std::max(0, min_x - m), x1 = std::min(w - 1, max_x + m);
  const int y0 = std::max(0, min_y - m), y1 = std::min(h - 1, max_y + m);
  std::vector<std::pair<int, int>> disc;
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx)
      if (dx * dx + dy * dy <= r * r) disc.emplace_back(dx, dy);

  width = x1 - x0 + 1;
  height = y1 - y0 + 1;
  pixels.assign(size_t(width) * size_t(height), 0);
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      float d = 0;
      for (const auto& [dx, dy] : disc) {
        const int sx = x + dx, sy = y + dy;
        if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
        // The largest alpha within the disc is the strength of the white silhouette here; it
        // cannot pass 1, hence the early exit.
        d = std::max(d, alpha[size_t(sy) * w + sx]);
        if (d >= 1.0f) break;
      }
      const size_t i = size_t(y) * w + x;
      // White fills only what the logo leaves uncovered. With a = 0.5 and d = 1, f is 0.5 and t is
      // 1, so a stored red of 0.5 comes out as full red over half white. Dividing by t below
      // undoes the multiplication by alpha, and t = 0 gives a clear pixel.
      const double a = alpha[i], f = (1.0 - a) * d, t = a + f;
      uint32_t out = uint32_t(to_byte(t * 255.0)) << 24;
      for (int c = 0; c < 3; ++c) {
        const double v = t > 0 ? std::clamp((double(colour[3 * i + c]) + f) / t, 0.0, 1.0) * 255.0 : 0.0;
        out |= uint32_t(to_byte(v)) << (8 * c);
      }
      pixels[size_t(y - y0) * width + (x - x0)] = out;
    }
  return true;
}

bool logo_from_pictures(const std::vector<uint32_t>& p2, const std::vector<uint32_t>& p1,
                        std::vector<uint32_t>& pixels, int32_t& width, int32_t& height) {
  constexpr int W = kLayerWidth, H = kLayerHeight;
  constexpr size_t N = size_t(W) * H;
  if (p2.size() != N || p1.size() != N) return false;
  auto at = [&](int x, int y) { return p2[size_t(y) * W + x]; };

  // The white band at x = 2 and the orange stripe just under it.
  int c = -1, b = -1;
  // c becomes the first white row in this column and b the last; rows between them need not be
  // white.
  for (int y = 0; y < H; ++y)
    if (is_white(at(2, y))) {
      if (c < 0) c = y;
      b = y;
    }
  if (c < 0 || b - c < 60 || b - c > 180) return false;
  // j ends on the last row of the first white run, and the stripe's colour is sampled two rows
  // below it.
  int j = c;
  while (j < b && is_white(at(2, j + 1))) ++j;
  if (j + 2 >= H) return false;
  const uint32_t s = at(2, j + 2);
  if (channel(s, 0) < 200 || channel(s, 2) > 70 || channel(s, 1) < 60 || channel(s, 1) > 180) return false;

  // Flood fills with an explicit queue: a component can cover most of the screen.
  std::vector<uint8_t> outside(N, 0), seen(N, 0), kept(N, 0);
  std::vector<int> queue;
  queue.reserve(N);
  // White pixels and the outside area act as walls. A pixel is marked when queued, so none enters
  // twice and the reserved space suffices. The start pixel is not tested, so callers must check
  // it. Afterwards queue still holds the whole component, which the logo search reads.
  auto fill = [&](std::vector<uint8_t>& mark, int start, auto&& visit) {
    queue.clear();
    mark[size_t(start)] = 1;
    queue.push_back(start);
    for (size_t head = 0; head < queue.size(); ++head) {
      const int i = queue[head], x = i % W, y = i / W;
      visit(i);
      const int next[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
      for (const auto& q : next) {
        if (q[0] < 0 || q[1] < 0 || q[0] >= W || q[1] >= H) continue;
        const int k = q[1] * W + q[0];
        if (mark[size_t(k)] || outside[size_t(k)] || is_white(p2[size_t(k)])) continue;
        mark[size_t(k)] = 1;
        queue.push_back(k);
      }
    }
  };
  auto from_border = [&](int x, int y) {
    const int i = y * W + x;
    if (!outside[size_t(i)] && !is_white(p2[size_t(i)])) fill(outside, i, [](int) {});
  };
  // Everything non-white reachable from the border is background. This must finish before the
  // search below, which treats whatever is left as enclosed by white.
  for (int x = 0; x < W; ++x) {
    from_border(x, 0);
    from_border(x, H - 1);
  }
  for (int y = 0; y < H; ++y) {
    from_border(0, y);
    from_border(W - 1, y);
  }

  int64_t logo = 0;
  for (int i = 0; i < int(N); ++i) {
    if (outside[size_t(i)] || seen[size_t(i)] || is_white(p2[size_t(i)])) continue;
    int top = H, bottom = -1;
    int64_t saturated = 0;
    fill(seen, i, [&](int k) {
      top = std::min(top, k / W);
      bottom = std::max(bottom, k / W);
      const uint32_t p = p2[size_t(k)];
      if (largest(p) - smallest(p) > 90) ++saturated;
    });
    const int64_t size = int64_t(queue.size());
    // A component counts as logo when it lies within 40 rows of the band and at least 30 percent
    // of it is strongly coloured: 200 pixels need 60 saturated ones.
    if (size >= 40 && top >= c - 40 && bottom <= b + 40 && saturated * 10 >= size * 3) {
      for (int k : queue) kept[size_t(k)] = 1;
      logo += size;
    }
  }
  if (logo < 5000 || logo > 60000) return false;

  // The outline: white halo pixels next to the logo and the dark edges drawn around it.
  std::vector<uint8_t> dist(N, 255);
  // First in, first out, so pixels are reached in order of distance and dist holds the number of
  // steps from the logo.
  std::deque<int> grow;
  for (int i = 0; i < int(N); ++i)
    if (kept[size_t(i)]) {
      dist[size_t(i)] = 0;
      grow.push_back(i);
    }
  while (!grow.empty()) {
    const int i = grow.front();
    grow.pop_front();
    const int x = i % W, y = i / W, d = dist[size_t(i)];
    const uint32_t p = p2[size_t(i)];
    const bool bright = d == 0 && !is_white(p) && largest(p) > 47;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int qx = x + dx, qy = y + dy;
        if ((dx == 0 && dy == 0) || qx < 0 || qy < 0 || qx >= W || qy >= H) continue;
        const int k = qy * W + qx;
        if (kept[size_t(k)]) continue;
        const uint32_t q = p2[size_t(k)];
        // White spreads from bright logo pixels or other white ones, up to 3 steps out. Dark
        // spreads up to 8 steps, but never directly from a bright logo pixel. White is not entered
        // from a dark pixel, which keeps the growth from crossing an edge into the white band
        // beyond.
        const bool add = is_white(q) ? d <= 2 && (bright || is_white(p)) : largest(q) <= 47 && !bright && d <= 7;
        if (!add) continue;
        kept[size_t(k)] = 1;
        dist[size_t(k)] = uint8_t(d + 1);
        grow.push_back(k);
      }
  }

  std::vector<uint32_t> logo_px(N, 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const size_t i = size_t(y) * W + x;
      // Layer 1 wins wherever it has a pixel, then the kept logo, then a black rim one pixel wide
      // around the kept white. The outermost rows and columns get no rim, so the neighbour lookups
      // stay inside the picture.
      if (p1[i] >> 24) {
        logo_px[i] = p1[i] | 0xFF000000u;
      } else if (kept[i]) {
        logo_px[i] = p2[i] | 0xFF000000u;
      } else if (x >= 1 && x <= W - 2 && y >= 1 && y <= H - 2) {
        bool rim = false;
        for (int dy = -1; dy <= 1 && !rim; ++dy)
          for (int dx = -1; dx <= 1 && !rim; ++dx) {
            const size_t k = size_t(y + dy) * W + (x + dx);
            rim = (dx || dy) && kept[k] && is_white(p2[k]);
          }
        if (rim) logo_px[i] = 0xFF000000u;
      }
    }

  // Three times larger, bilinear over the drawn pixels only, over black and over white.
  constexpr int BW = 3 * W, BH = 3 * H;
  std::vector<uint32_t> black(size_t(BW) * BH), white(size_t(BW) * BH);
  for (int Y = 0; Y < BH; ++Y) {
    // Maps pixel centres: Y = 0 gives sy = -1/3, so y0 is -1 and fy is 2/3, and the clamp below
    // turns row -1 into row 0. Y = 1 lands exactly on row 0.
    const double sy = (Y + 0.5) / 3.0 - 0.5;
    const int y0 = int(std::floor(sy));
    const double fy = sy - y0;
    for (int X = 0; X < BW; ++X) {
      const double sx = (X + 0.5) / 3.0 - 0.5;
      const int x0 = int(std::floor(sx));
      const double fx = sx - x0;
      const int tx[4] = {x0, x0 + 1, x0, x0 + 1}, ty[4] = {y0, y0, y0 + 1, y0 + 1};
      const double wt[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
      double sum[3] = {0, 0, 0}, cov = 0;
      for (int t = 0; t < 4; ++t) {
        const uint32_t p = logo_px[size_t(std::clamp(ty[t], 0, H - 1)) * W + size_t(std::clamp(tx[t], 0, W - 1))];
        // Empty pixels add neither colour nor coverage, so the sums stay multiplied by coverage
        // and edges pick up no tint from them.
        if (!(p >> 24)) continue;
        cov += wt[t];
        for (int ch = 0; ch < 3; ++ch) sum[ch] += wt[t] * channel(p, ch);
      }
      uint32_t ob = 0xFF000000u, ow = 0xFF000000u;
      for (int ch = 0; ch < 3; ++ch) {
        ob |= uint32_t(to_byte(sum[ch])) << (8 * ch);
        // The uncovered share is filled with white: coverage 0.5 adds 127.5 to each channel, and
        // cut_logo reads about 0.5 back as alpha.
        ow |= uint32_t(to_byte(sum[ch] + (1 - cov) * 255.0)) << (8 * ch);
      }
      black[size_t(Y) * BW + X] = ob;
      white[size_t(Y) * BW + X] = ow;
    }
  }
  return cut_logo(black, white, BW, BH, pixels, width, height);
}

bool logo_from_layers(const m3::Model3& board, std::vector<uint32_t>& pixels, int32_t& width, int32_t& height) {
  std::vector<uint32_t> p2(size_t(kLayerWidth) * kLayerHeight, 0), p1(p2.size(), 0);
  m3::draw_tile_layer_preview(board, 2, p2.data(), kLayerWidth, 0);
  m3::draw_tile_layer_preview(board, 1, p1.data(), kLayerWidth, 0);
  return logo_from_pictures(p2, p1, pixels, width, height);
}

bool load_png(const std::string& path, std::vector<uint32_t>& pixels, int32_t& width, int32_t& height) {
  // Read whole through the checked opener (a FIFO there is refused, not waited on), then decoded.
  plat::RomFile file;
  // The decoder takes the length as an int, so the size is also held to that range.
  if (!file.open_between(path, 1, kPngFileLimit) || file.size > uint64_t(INT32_MAX)) return false;
  int w = 0, h = 0, n = 0;
  // The final 4 asks for four channels whatever the file holds. The outputs are changed only after
  // decoding succeeds.
  stbi_uc* data = stbi_load_from_memory(file.data, int(file.size), &w, &h, &n, 4);
  if (!data) return false;
  pixels.resize(size_t(w) * size_t(h));
  std::memcpy(pixels.data(), data, pixels.size() * 4);
  stbi_image_free(data);
  width = w;
  height = h;
  return true;
}

}  // namespace ui
