/*
 * Decodes texture uploads into two sheets of 16-bit cells and copies changed memory pages into
 * snapshots. The queue flush hands each record to the upload routine, which plans its mip levels,
 * writes each one in 8 x 8 tiles and marks the 32 x 32 sheet areas it covers as dirty. Separately,
 * page stamps drive the snapshot copy: a page is copied when its stamp differs from the
 * snapshot's, and each copy advances the live version so that later writes get a new stamp.
 */
#include "real3d/real3d.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

namespace m3 {
namespace {

static_assert(std::endian::native == std::endian::little,
              "queued texel words are read as little-endian 16-bit elements in place");

// Source element of each texel (16-bit texels) or texel pair (8-bit texels) of an 8 x 8 tile.
struct Swizzle {
  std::array<uint8_t, 64> s64{};
  std::array<uint8_t, 32> s32{};
  constexpr Swizzle() {
    std::array<uint8_t, 64> base{};
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) base[8 * r + c] = uint8_t((r / 2) * 16 + (c / 2) * 4 + (r % 2) * 2 + (c % 2));
    // Elements run through 2 x 2 groups, four groups to a pair of rows. The k ^ 1 swaps the halves
    // of each 32-bit word: texel 0 reads element 1, texel 8 reads element 3.
    for (int k = 0; k < 64; ++k) s64[k] = base[k ^ 1];
    // Row 0 reads elements 1, 3, 5, 7 and row 1 reads 0, 2, 4, 6.
    for (int r = 0; r < 8; ++r)
      for (int p = 0; p < 4; ++p) s32[4 * r + p] = uint8_t((r / 2) * 8 + 2 * p + 1 - (r % 2));
  }
};
constexpr Swizzle kSwizzle;

// Level i starts at 2048 - (2048 >> i) across and 1024 - (1024 >> i) down.
constexpr uint32_t kMipX[10] = {0, 1024, 1536, 1792, 1920, 1984, 2016, 2032, 2040, 2044};
constexpr uint32_t kMipY[10] = {0, 512, 768, 896, 960, 992, 1008, 1016, 1020, 1022};

inline uint16_t element(const uint8_t* p, uint32_t j) { return uint16_t(p[2 * j] | p[2 * j + 1] << 8); }

// One level placement of an upload: origin, size and where its data starts.
struct Level {
  uint32_t x, y, w, h;
  size_t offset;
};

// The levels an upload writes, in order; empty for ignored or rejected kinds.
int plan_levels(uint32_t t, Level* out, size_t* total) {
  uint32_t kind = t >> 24;
  uint32_t x0 = (t & 0x3F) * 32, y0 = (t >> 7 & 0x1F) * 32;
  uint32_t w = 32u << (t >> 14 & 7), h = 32u << (t >> 17 & 7);
  size_t texel = (t >> 23 & 1) ? 2 : 1;
  *total = 0;
  if (kind > 2) return 0;
  // Kind 1 stores the full-size image alone, kind 2 only the smaller levels, kind 0 both.
  if (kind == 1) {
    out[0] = {x0, y0, w, h, 0};
    *total = w * h * texel;
    return 1;
  }
  int i = 0;
  if (kind == 2) {
    i = 1;
    w /= 2;
    h /= 2;
  }
  int n = 0;
  size_t offset = 0;
  // A 64 x 32 kind 0 upload of 16-bit texels gives 64 x 32, 32 x 16 and 16 x 8 at offsets 0, 4096
  // and 5120, 5376 bytes in all; 8 x 4 is under a tile and ends it. Stopping at index 9 keeps
  // within the callers' ten entries.
  for (;;) {
    uint32_t x = i == 0 ? x0 : (x0 >> i) + kMipX[i], y = i == 0 ? y0 : (y0 >> i) + kMipY[i];
    out[n++] = {x, y, w, h, offset};
    offset += size_t(w) * h * texel;
    w /= 2;
    h /= 2;
    if (i == 9 || w < 8 || h < 8) break;
    ++i;
  }
  *total = offset;
  return n;
}

}  // namespace

Real3D::Real3D()
    : culling_a(kCullingAWords, 0),
      culling_b(kCullingBWords, 0),
      polygon(kPolygonWords, 0),
      fifo(kFifoWords, 0),
      dirty(4096, 1) {
  for (auto& s : sheets) s.assign(kSheetWidth * kSheetHeight, 0);
  page_versions[CullingA].assign(kCullingAWords / kPageWords, 1);
  page_versions[CullingB].assign(kCullingBWords / kPageWords, 1);
  page_versions[Polygon].assign(kPolygonWords / kPageWords, 1);
}

Real3D::Real3D(SnapshotTag)
    : culling_a(kCullingAWords, 0), culling_b(kCullingBWords, 0), polygon(kPolygonWords, 0) {
  page_versions[CullingA].assign(kCullingAWords / kPageWords, 0);
  page_versions[CullingB].assign(kCullingBWords / kPageWords, 0);
  page_versions[Polygon].assign(kPolygonWords / kPageWords, 0);
}

std::shared_ptr<Real3D> Real3D::make_snapshot() { return std::shared_ptr<Real3D>(new Real3D(SnapshotTag{})); }

void Real3D::clear() {
  std::fill(culling_a.begin(), culling_a.end(), 0);
  std::fill(culling_b.begin(), culling_b.end(), 0);
  std::fill(polygon.begin(), polygon.end(), 0);
  std::fill(fifo.begin(), fifo.end(), 0);
  for (auto& s : sheets) std::fill(s.begin(), s.end(), 0);
  std::fill(dirty.begin(), dirty.end(), 1);
  for (auto& v : page_versions) std::fill(v.begin(), v.end(), version);
  fifo_words = 0;
}

uint64_t Real3D::copy_changed_pages(Real3D& live) {
  uint64_t copied = 0;
  for (int m = 0; m < 3; ++m) {
    auto& mine = memory(m);
    const auto& theirs = live.memory(m);
    auto& stamps = page_versions[m];
    const auto& live_stamps = live.page_versions[m];
    if (mine.size() != theirs.size()) mine.resize(theirs.size());
    if (stamps.size() != live_stamps.size()) stamps.assign(live_stamps.size(), 0);
    for (size_t p = 0; p < live_stamps.size(); ++p) {
      if (stamps[p] == live_stamps[p]) continue;
      std::memcpy(mine.data() + p * kPageWords, theirs.data() + p * kPageWords, kPageWords * 4);
      stamps[p] = live_stamps[p];
      copied += kPageWords * 4;
    }
  }
  step = live.step;
  // Only the pointer is copied, so the data must outlive the snapshot.
  vrom_data = live.vrom_data;
  vrom_words = live.vrom_words;
  flushes = live.flushes;
  // Without this step a page written again after the copy would keep an equal stamp and be skipped
  // next time.
  live.version += 1;
  return copied;
}

size_t Real3D::upload_bytes(uint32_t type) {
  Level levels[10];
  size_t total = 0;
  plan_levels(type, levels, &total);
  return total;
}

void Real3D::mark_dirty(int sheet, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  if (y >= 1024 || x >= 2048) return;
  // The last row and column are inclusive and clamped to the sheet; w and h must be at least 1 or
  // the subtraction wraps.
  uint32_t r1 = std::min((y + h - 1) / 32, 31u), c1 = std::min((x + w - 1) / 32, 63u);
  for (uint32_t r = y / 32; r <= r1; ++r)
    for (uint32_t c = x / 32; c <= c1; ++c) dirty[(sheet * 32 + r) * 64 + c] = 1;
}

void Real3D::write_level(uint32_t t, uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint8_t* data,
                         size_t bytes) {
  int sheet = t >> 20 & 1;
  uint16_t* cells = sheets[sheet].data();
  bool wide = t >> 23 & 1;
  bool low = t >> 21 & 1, high = t >> 22 & 1;
  size_t tile_bytes = wide ? 128 : 64;
  size_t offset = 0;
  for (uint32_t ty = 0; ty < h; ty += 8) {
    for (uint32_t tx = 0; tx < w; tx += 8, offset += tile_bytes) {
      if (offset + tile_bytes > bytes) return;  // clipped: the rest of the data is not there
      uint32_t xt = x + tx, yt = y + ty;
      // A tile that would cross the sheet's edge is skipped, not wrapped, while offset still
      // advances past its data.
      if (xt > 2040 || yt > 1016 || cells == nullptr) continue;
      const uint8_t* src = data + offset;
      if (wide) {
        for (int k = 0; k < 64; ++k)
          cells[(yt + k / 8) * kSheetWidth + xt + k % 8] = element(src, kSwizzle.s64[k]);
      } else if (low || high) {
        for (int i = 0; i < 32; ++i) {
          uint16_t e = element(src, kSwizzle.s32[i]);
          uint16_t* cell = &cells[(yt + i / 4) * kSheetWidth + xt + (i % 4) * 2];
          // The high byte is the left texel: 0xAB12 puts 0xAB in cell[0] and 0x12 in cell[1].
          uint8_t texel[2] = {uint8_t(e >> 8), uint8_t(e)};
          for (int j = 0; j < 2; ++j) {
            uint16_t v = cell[j];
            // Only the selected byte changes, so two 8-bit textures can share the same cells.
            if (high) v = uint16_t((v & 0x00FF) | texel[j] << 8);
            if (low) v = uint16_t((v & 0xFF00) | texel[j]);
            cell[j] = v;
          }
        }
      }
    }
  }
}

void Real3D::upload_texture(uint32_t t, const uint8_t* data, size_t bytes) {
  uploads += 1;
  uint32_t kind = t >> 24;
  if (kind == 0x80) return;
  if (kind > 2) {
    std::fprintf(stderr, "real3d: unknown texture type %08x\n", t);
    return;
  }
  Level levels[10];
  size_t total = 0;
  int n = plan_levels(t, levels, &total);
  if (!data) bytes = 0;
  if (total > bytes)
    std::fprintf(stderr, "real3d: texture upload %08x needs %zu bytes, %zu there: clipped\n", t, total, bytes);
  int sheet = t >> 20 & 1;
  for (int i = 0; i < n; ++i) {
    const Level& l = levels[i];
    // Also keeps the unsigned subtraction below from wrapping, and stops at once for null data.
    if (l.offset >= bytes) break;
    write_level(t, l.x, l.y, l.w, l.h, data + l.offset, bytes - l.offset);
    mark_dirty(sheet, l.x, l.y, l.w, l.h);
  }
}

void Real3D::flush_texture_uploads() {
  uint32_t words = std::min<uint32_t>(fifo_words, uint32_t(fifo.size()));
  uint64_t pos = 0;
  while (pos + 1 < words) {
    uint32_t length = fifo[pos];
    uint32_t type = fifo[pos + 1];
    const uint8_t* data = reinterpret_cast<const uint8_t*>(fifo.data() + pos + 2);
    // The limit is the end of the queue, not the record's own length.
    upload_texture(type, data, size_t(words - (pos + 2)) * 4);
    // Length counts halfwords: 1024 of them are 512 words, plus 2 for the header. A zero length
    // still advances, so the loop ends.
    pos += length / 2 + 2;
  }
  fifo_words = 0;
}

}  // namespace m3
