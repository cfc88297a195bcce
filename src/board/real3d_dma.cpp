// Transfers into the Real3D unit: the flush and the common DMA routine both DMA masters
// (board/dma_controller.h, board/scsi_controller.h) make their copies through.
#include <algorithm>
#include <cstdio>

#include "board/model3.h"
#include "board/switches.h"

namespace m3 {
namespace {

bool dma_log() {
  // Read once, on the first call; a later change of the switch has no effect.
  static const bool on = board_switches().dma_log;
  return on;
}

}  // namespace

void Model3::real3d_flush() {
  // Pending textures go in first, so the callback finds them already uploaded.
  real3d.flush_texture_uploads();
  real3d.flushes += 1;
  real3d_frame_ready = 1;
  if (on_real3d_flush) on_real3d_flush();
}

void Model3::real3d_dma(uint32_t source, uint32_t dest, uint32_t n, bool reverse) {
  dma_words += n / 4;
  uint32_t top = dest >> 24;
  if (dma_log()) {
    char text[32];
    // The bank is the inverted low four bits of the register: 0xFF gives bank 0, and 0xFE gives
    // bank 1, which starts at 0x800000.
    if (source >= 0xC3000000 && source <= 0xC37FFFFF)
      std::snprintf(text, sizeof text, "bank %07llx",
                    (unsigned long long)(uint64_t(~crom_bank_reg2 & 15) * 8388608 + (source - 0xC3000000u)));
    else if (source >= 0xFF000000 && source <= 0xFF7FFFFF)
      std::snprintf(text, sizeof text, "bank %07llx",
                    (unsigned long long)(uint64_t(~(rombank2 ? crom_bank_reg2 : crom_bank_reg1) & 15) * 8388608 +
                                         (source - 0xFF000000u)));
    else if (source >= kProgramRomBase) std::snprintf(text, sizeof text, "crom %06x", source - kProgramRomBase);
    else std::snprintf(text, sizeof text, "ram %08x", source);
    std::fprintf(stderr, "dma f%llu %s -> %08x len %u\n", (unsigned long long)frame, text, dest, n);
    if (top == 0x90 && (dest & 0xFF) == 0)
      for (uint64_t p = 0; p < n; p += 12)
        std::fprintf(stderr, "vromtex f%llu %06x %08x\n", (unsigned long long)frame, read32(uint32_t(source + p)),
                     read32(uint32_t(source + p + 4)));
  }
  auto word = [&](uint64_t i) {
    uint32_t a = uint32_t(source + 4 * i);
    // A word that crosses a 64 KB page is read as two halves, since the next page may map
    // elsewhere: 0x1FFFE reads there and at 0x20000.
    uint32_t v = (a & 0xFFFF) <= 0xFFFC ? read32(a) : uint32_t(read16(a)) << 16 | read16(a + 2);
    return reverse ? __builtin_bswap32(v) : v;
  };
  uint64_t count = n / 4;
  switch (top) {
    case 0x88: real3d_flush(); break;
    case 0x8C:
    case 0x8E:
    case 0x98: {
      if (n == 0) break;
      int m = top == 0x8C ? Real3D::CullingA : top == 0x8E ? Real3D::CullingB : Real3D::Polygon;
      std::vector<uint32_t>& mem = real3d.memory(m);
      // Bytes become a word index: dest 0x8C001000 gives 0x400, the first word of stamp page 1.
      uint32_t index = (dest / 4) & 0x3FFFFF;
      if (index >= mem.size()) break;
      // Only what fits in the memory is read: a byte-reversed count can be huge.
      uint64_t fit = std::min<uint64_t>((uint64_t(n) + 3) / 4, mem.size() - index);
      // Every 1024-word page touched is stamped. A zero length has already left, so fit is at
      // least 1 and the last page cannot fall before the first.
      for (uint64_t p = index / 1024; p <= (index + fit - 1) / 1024; ++p) real3d.stamp(m, uint32_t(p));
      for (uint64_t i = 0; i < std::min<uint64_t>(count, fit); ++i) mem[index + i] = word(i);
      break;
    }
    case 0x90: {
      if (dest & 0xFF) break;
      // Records are 12 bytes: a VROM word address, a type, and a third word not read here. An
      // address beyond the VROM skips its record, and upload_texture is told how many bytes remain
      // after the address.
      for (uint64_t p = 0; p < n; p += 12) {
        uint32_t address = word(p / 4), type = word(p / 4 + 1);
        if (address < real3d.vrom_words && real3d.vrom_data)
          real3d.upload_texture(type, real3d.vrom_data + 4ull * address, (uint64_t(real3d.vrom_words) - address) * 4);
      }
      break;
    }
    case 0x94: {
      // Words beyond the space left in the FIFO are dropped, so fifo_words never passes kFifoWords
      // here.
      uint64_t room = real3d.fifo_words < Real3D::kFifoWords ? Real3D::kFifoWords - real3d.fifo_words : 0;
      for (uint64_t i = 0; i < std::min(count, room); ++i) real3d.fifo[real3d.fifo_words++] = word(i);
      break;
    }
    case 0x9C: break;
    default:
      // An unknown target copies nothing, and its message draws on the shared log budget.
      if (board_log_take()) std::fprintf(stderr, "real3d dma to %08x (%u bytes)\n", dest, n);
      break;
  }
}

}  // namespace m3
