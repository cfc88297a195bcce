#pragma once
// The Real3D graphics processor's memory image: two culling memories and the polygon
// memory the game fills, the texture upload queue, the two 2048 x 1024 16-bit texture
// sheets, the dirty-tile map and the per-page version stamps that let a snapshot copy only
// the 4 KB pages changed since its last copy.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace m3 {

class Real3D {
 public:
  enum Memory { CullingA = 0, CullingB = 1, Polygon = 2 };
  static constexpr uint32_t kCullingAWords = 0x100000;
  static constexpr uint32_t kCullingBWords = 0x40000;
  static constexpr uint32_t kPolygonWords = 0x100000;
  static constexpr uint32_t kFifoWords = 0x40000;
  static constexpr uint32_t kSheetWidth = 2048;
  static constexpr uint32_t kSheetHeight = 1024;
  static constexpr uint32_t kPageWords = 1024;  // 4 KB pages

  std::vector<uint32_t> culling_a;
  std::vector<uint32_t> culling_b;
  std::vector<uint32_t> polygon;
  std::vector<uint32_t> fifo;
  std::vector<uint16_t> sheets[2];
  uint32_t fifo_words = 0;
  int32_t step = 0x10;
  const uint8_t* vrom_data = nullptr;  // not owned
  uint32_t vrom_words = 0;
  uint64_t flushes = 0;
  uint64_t uploads = 0;
  std::vector<uint8_t> dirty;  // (sheet * 32 + tile row) * 64 + tile column
  std::vector<uint32_t> page_versions[3];
  uint32_t version = 1;

  Real3D();
  Real3D(const Real3D&) = default;
  Real3D& operator=(const Real3D&) = default;

  std::vector<uint32_t>& memory(int m) { return m == CullingA ? culling_a : m == CullingB ? culling_b : polygon; }
  // Marks a page of one memory as written in the current version.
  void stamp(int m, uint32_t page) {
    auto& v = page_versions[m];
    if (page < v.size()) v[page] = version;
  }

  // Decodes one upload (type word, texel data as little-endian 16-bit elements). bytes is
  // what the data really holds: an upload that needs more is clipped with a message.
  void upload_texture(uint32_t type, const uint8_t* data, size_t bytes);
  // Decodes every queued {length in halfwords, type, data} record and empties the queue.
  void flush_texture_uploads();
  // The board's reset: memories, queue and sheets cleared, every tile dirty, every page
  // stamped with the current version.
  void clear();

  // A snapshot has no sheets, queue or dirty map, and stamps 0 so its first copy takes all.
  static std::shared_ptr<Real3D> make_snapshot();
  // Copies (into this snapshot) the pages of live whose stamps differ; returns the bytes.
  uint64_t copy_changed_pages(Real3D& live);

  // Bytes an upload of this type word reads (0 for kinds that store nothing).
  static size_t upload_bytes(uint32_t type);

 private:
  struct SnapshotTag {};
  explicit Real3D(SnapshotTag);
  void write_level(uint32_t type, uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint8_t* data,
                   size_t bytes);
  void mark_dirty(int sheet, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
};

}  // namespace m3
