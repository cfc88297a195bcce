#pragma once
// The main processor's view of its 4 GB address space: two page tables of host pointers
// (one per 64 KB page, bytes in guest big-endian order) and virtual slow accessors for
// everything without a host page.
#include <cstdint>
#include <cstring>

namespace ppc {

class Bus {
 public:
  uint8_t* read_pages[65536] = {};
  uint8_t* write_pages[65536] = {};
  uint64_t slow_reads = 0;  // reads that took the slow path; slow writes are not counted

  virtual ~Bus() = default;
  virtual uint8_t slow_read8(uint32_t a) = 0;
  virtual uint16_t slow_read16(uint32_t a) = 0;
  virtual uint32_t slow_read32(uint32_t a) = 0;
  virtual uint64_t slow_read64(uint32_t a) = 0;
  virtual void slow_write8(uint32_t a, uint8_t v) = 0;
  virtual void slow_write16(uint32_t a, uint16_t v) = 0;
  virtual void slow_write32(uint32_t a, uint32_t v) = 0;
  virtual void slow_write64(uint32_t a, uint64_t v) = 0;

  // Reads: a whole page hit is one load and a swap; an access that crosses the page end is
  // split into halves, each taking its own page's path (down to single bytes).
  uint8_t read8(uint32_t a) {
    const uint8_t* p = read_pages[a >> 16];
    if (!p) {
      ++slow_reads;
      return slow_read8(a);
    }
    return p[a & 0xFFFF];
  }
  uint16_t read16(uint32_t a) {
    const uint8_t* p = read_pages[a >> 16];
    if (!p) {
      ++slow_reads;
      return slow_read16(a);
    }
    uint32_t o = a & 0xFFFF;
    if (o <= 0xFFFE) return load16(p + o);
    return uint16_t(read8(a) << 8 | read8(a + 1));
  }
  uint32_t read32(uint32_t a) {
    const uint8_t* p = read_pages[a >> 16];
    if (!p) {
      ++slow_reads;
      return slow_read32(a);
    }
    uint32_t o = a & 0xFFFF;
    if (o <= 0xFFFC) return load32(p + o);
    return uint32_t(read16(a)) << 16 | read16(a + 2);
  }
  uint64_t read64(uint32_t a) {
    const uint8_t* p = read_pages[a >> 16];
    if (!p) {
      ++slow_reads;
      return slow_read64(a);
    }
    uint32_t o = a & 0xFFFF;
    if (o <= 0xFFF8) return load64(p + o);
    return uint64_t(read32(a)) << 32 | read32(a + 4);
  }

  void write8(uint32_t a, uint8_t v) {
    uint8_t* p = write_pages[a >> 16];
    if (!p) return slow_write8(a, v);
    p[a & 0xFFFF] = v;
  }
  void write16(uint32_t a, uint16_t v) {
    uint8_t* p = write_pages[a >> 16];
    if (!p) return slow_write16(a, v);
    uint32_t o = a & 0xFFFF;
    if (o <= 0xFFFE) return store16(p + o, v);
    write8(a, uint8_t(v >> 8));
    write8(a + 1, uint8_t(v));
  }
  void write32(uint32_t a, uint32_t v) {
    uint8_t* p = write_pages[a >> 16];
    if (!p) return slow_write32(a, v);
    uint32_t o = a & 0xFFFF;
    if (o <= 0xFFFC) return store32(p + o, v);
    write16(a, uint16_t(v >> 16));
    write16(a + 2, uint16_t(v));
  }
  void write64(uint32_t a, uint64_t v) {
    uint8_t* p = write_pages[a >> 16];
    if (!p) return slow_write64(a, v);
    uint32_t o = a & 0xFFFF;
    if (o <= 0xFFF8) return store64(p + o, v);
    write32(a, uint32_t(v >> 32));
    write32(a + 4, uint32_t(v));
  }

  // Big-endian host-memory helpers, shared by every user of guest memory.
  static uint16_t load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return __builtin_bswap16(v);
  }
  static uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
  }
  static uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
  }
  static void store16(uint8_t* p, uint16_t v) {
    v = __builtin_bswap16(v);
    std::memcpy(p, &v, 2);
  }
  static void store32(uint8_t* p, uint32_t v) {
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
  }
  static void store64(uint8_t* p, uint64_t v) {
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
  }
};

}  // namespace ppc
