// The board's address decoders: everything the page tables do not serve arrives here as
// an aligned 64-bit big-endian word with a byte-lane mask (byte k of the word is bits
// 63 - 8k down to 56 - 8k).
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "board/model3.h"
#include "board/switches.h"

namespace m3 {
namespace {

// M3_CROM_WHO: from that frame on, the first read of each 64 KB piece of crom_bank is
// printed once per process, whichever board makes it.
struct CromWho {
  std::mutex lock;
  std::vector<bool> seen;
};
CromWho& crom_who() {
  static CromWho w;
  return w;
}
int64_t crom_who_frame() {
  static const int64_t f = board_switches().crom_who;
  return f;
}
int64_t dl_watch_index() {
  static const int64_t w = board_switches().dl_watch;
  return w;
}

inline uint64_t word_at(const uint8_t* p) { return ppc::Bus::load64(p); }

}  // namespace

void Model3::map_bank_window(uint32_t first_page, uint64_t offset) {
  // Direct page pointers are given only when the whole 8 MB window (128 pages of 64 KB) lies
  // inside the image. With crom_log set they stay null on purpose, so that the reads come through
  // read() and reach crom_window_read.
  bool map = !crom_log && crom_bank.data && crom_bank.size >= offset + 0x800000;
  for (uint32_t p = 0; p < 128; ++p)
    read_pages[first_page + p] = map ? const_cast<uint8_t*>(crom_bank.data) + offset + (uint64_t(p) << 16) : nullptr;
}

void Model3::set_crom_bank(uint8_t v) {
  crom_bank_reg1 = v;
  // The bank number is the inverted low four bits: 0xFF picks offset 0, 0xFE picks 0x800000 and
  // 0xF0 picks bank 15 at 0x7800000.
  crom_window1 = uint64_t(~v & 15) * 8388608;
  map_bank_window(0xFF00, crom_window1);
}

void Model3::set_crom_bank2(uint8_t v) {
  if (!rombank2) return;
  crom_bank_reg2 = v;
  // The second register moves both windows to the same bank, while set_crom_bank moves only the
  // one at 0xFF000000; the last write decides what that window shows.
  crom_window1 = crom_window2 = uint64_t(~v & 15) * 8388608;
  map_bank_window(0xC300, crom_window2);
  map_bank_window(0xFF00, crom_window1);
}

uint64_t Model3::crom_window_read(uint32_t a, uint64_t mask) {
  uint64_t offset = a >= 0xFF000000 ? crom_window1 + (a - 0xFF000000u) : crom_window2 + (a - 0xC3000000u);
  if (!crom_bank.data || offset + 8 > crom_bank.size) return ~0ull;
  int64_t who = crom_who_frame();
  if (who >= 0 && frame >= uint64_t(who)) {
    CromWho& w = crom_who();
    std::lock_guard<std::mutex> g(w.lock);
    // One flag per 64 KB piece, rounded up so that a partial last piece counts too.
    if (w.seen.empty()) w.seen.assign((crom_bank.size + 0xFFFF) >> 16, false);
    size_t piece = offset >> 16;
    if (piece < w.seen.size() && !w.seen[piece]) {
      w.seen[piece] = true;
      std::fprintf(stderr, "crom %07zx f%llu pc %08x lr %08x\n", size_t(offset), (unsigned long long)frame, cpu.pc,
                   cpu.lr);
    }
  }
  return word_at(crom_bank.data + offset) & mask;
}

void Model3::unmapped_read(uint32_t a, uint64_t mask) {
  ++unmapped_reads;
  if (board_log_take())
    std::fprintf(stderr, "read  %08x mask %016llx (pc %08x) frame %llu\n", a, (unsigned long long)mask, cpu.pc,
                 (unsigned long long)frame);
}

void Model3::unmapped_write(uint32_t a, uint64_t v, uint64_t mask) {
  ++unmapped_writes;
  if (board_log_take())
    std::fprintf(stderr, "write %08x = %016llx mask %016llx (pc %08x)\n", a, (unsigned long long)v,
                 (unsigned long long)mask, cpu.pc);
}

uint64_t Model3::tile_reg_read(uint32_t o) {
  // Callers pass the full address; only its low byte picks the register.
  switch (o & 0xFF) {
    case 0x00: return tile_reg0;
    case 0x08: return ~0ull;
    case 0x20: return uint64_t(tile_control) << 48;
    case 0x40: return uint64_t(tile_words[0]) << 32 | tile_words[1];
    default: return 0;
  }
}

void Model3::tile_reg_write(uint32_t o, uint64_t v, uint64_t mask) {
  switch (o & 0xFF) {
    case 0x00: tile_reg0 = (tile_reg0 & ~mask) | (v & mask); break;
    case 0x10:
      // Bits set in the first byte acknowledge interrupts: 0x02 there drops the request that
      // run_frame raises at the vblank line. The CPU's interrupt input has to be worked out again
      // afterwards, or it would stay up with nothing pending.
      irq.pending &= uint8_t(~((v & mask) >> 56));
      update_irq_line();
      break;
    case 0x20: tile_control = uint16_t(v >> 48); break;
    case 0x40:
      tile_words[0] = uint32_t(v >> 32);
      tile_words[1] = uint32_t(v);
      break;
    case 0x60: tile_scroll[0] = (tile_scroll[0] & ~mask) | (v & mask); break;
    case 0x68: tile_scroll[1] = (tile_scroll[1] & ~mask) | (v & mask); break;
    default: break;
  }
}

void Model3::real3d_mem_write(int m, uint32_t offset, uint64_t v, uint64_t mask) {
  std::vector<uint32_t>& mem = real3d.memory(m);
  uint32_t index = offset / 4;
  if (index >= mem.size()) return;
  real3d.stamp(m, offset / 4096);
  // Each half of the bus word is one 32-bit memory word, stored whole as soon as any of its lanes
  // is enabled. Offset 0x2008 gives index 0x802 in block 2, and the halves go to 0x802 and 0x803.
  if (mask >> 32) mem[index] = uint32_t(v >> 32);
  if (uint32_t(mask) && index + 1 < mem.size()) mem[index + 1] = uint32_t(v);
  if (m == Real3D::CullingB) {
    int64_t w = dl_watch_index();
    if (w >= 0 && (int64_t(index) == w || int64_t(index) + 1 == w))
      std::fprintf(stderr, "dl w %05x = %016llx pc %08x lr %08x frame %llu\n", unsigned(w), (unsigned long long)v,
                   cpu.pc, cpu.lr, (unsigned long long)frame);
  }
}

uint64_t Model3::read(uint32_t a, uint64_t mask) {
  // The program ROM has to be decoded first, since the test for 0xFF000000 and up near the end
  // would otherwise answer all ones for it.
  if (a >= kProgramRomBase) {
    if (rom_watch_length && frame >= rom_watch_frame && uint64_t(a) + 8 > rom_watch_address &&
        a < uint64_t(rom_watch_address) + rom_watch_length)
      std::fprintf(stderr, "rom r %08x pc %08x lr %08x frame %llu\n", a, cpu.pc, cpu.lr, (unsigned long long)frame);
    if (crom.size() != kCromSize) return ~0ull;
    return word_at(crom.data() + (a - kProgramRomBase)) & mask;
  }
  // RAM is decoded here only while a watch is set. Each enabled byte lane is checked by itself, so
  // a wide read prints only the bytes inside the watched range.
  if (a < kRamSize && ram_watch_length) {
    uint64_t w = word_at(ram.data() + a) & mask;
    for (int k = 0; k < 8; ++k) {
      uint32_t b = a + k;
      if ((mask >> (56 - 8 * k) & 0xFF) && b >= ram_watch_address && b - ram_watch_address < ram_watch_length)
        std::fprintf(stderr, "ram r %06x = %02x pc %08x lr %08x frame %llu\n", b, ram[b], cpu.pc, cpu.lr,
                     (unsigned long long)frame);
    }
    return w;
  }
  if (crom_log && ((a >= 0xFF000000 && a <= 0xFF7FFFFF) || (a >= 0xC3000000 && a <= 0xC37FFFFF)))
    return crom_window_read(a, mask);
  // The mask ignores address bits 24 to 27 and the second test wants bit 24 clear, so the clock
  // answers at 0xF0140000, 0xF2140000 and so on up to 0xFE140000. It is passed the board's running
  // time in seconds, taken from CPU cycles.
  if ((a & 0xF0FFFFC0) == 0xF0140000 && !(a & 0x01000000))
    return rtc.read(a & 0x3F, mask, double(cpu.cycles) / clock_hz);
  if ((a >= 0xF0800CF8 && a <= 0xF0800CFF) || (a >= 0xFEC00000 && a <= 0xFEDFFFFF)) return pci.address_read(mask);
  if ((a >= 0xF0C00CF8 && a <= 0xF0C00CFF) || (a >= 0xFEE00000 && a <= 0xFEFFFFFF)) return pci.data_read(mask);
  if (a >= 0xF8FFF000 && a <= 0xF8FFF0FF) return pci.window_read(a - 0xF8FFF000u);
  if (a >= 0xC2000000 && a <= 0xC20000FF && step >= 0x20) {
    int r = int((a - 0xC2000000u) / 8);
    if (r == 1 && slow_reads) --slow_reads;  // status polling is not counted as a slow access
    return dma.read(r, mask, dma_port_);
  }
  if (a >= 0xC0000000 && a <= 0xC003FFFF && step >= 0x15) return comm.read(a - 0xC0000000u, mask);
  if (step < 0x20 && a >= scsi_base && a - scsi_base <= 0xFF) {
    uint64_t v = 0;
    // The registers are bytes, so only enabled lanes are read: at offset 8 a mask of 0xFF << 48
    // reads register 9 alone.
    for (int k = 0; k < 8; ++k)
      if (mask >> (56 - 8 * k) & 0xFF) v |= uint64_t(scsi.read(int(a - scsi_base) + k, dma_port_)) << (56 - 8 * k);
    return v;
  }
  if (a >= 0x84000000 && a <= 0x8400003F) {
    // A read flips all status bits from the read before, so a program polling one of them sees it
    // change. Bit 33 of the first word is the exception and shows the vblank flag that run_frame
    // keeps.
    uint64_t v = ~real3d_status;
    if (a == 0x84000000) {
      v &= ~(1ull << 33);
      if (vblank) v |= 1ull << 33;
    }
    real3d_status = v;
    return v;
  }
  // The tile memories give the whole word without applying the mask; the narrow accessors cut out
  // their lanes by shift and cast.
  if (a >= 0xF1000000 && a <= 0xF10F7FFF) return word_at(tile_vram.data() + (a - 0xF1000000u));
  if (a >= 0xF10F8000 && a <= 0xF10FFFFF) return word_at(tile_ram.data() + (a - 0xF10F8000u));
  if (a >= 0xF1100000 && a <= 0xF111FFFF) return word_at(palette.data() + (a - 0xF1100000u));
  if (a >= 0xF1180000 && a <= 0xF11800FF) return tile_reg_read(a);
  if (a >= 0xF0000000 && a <= 0xFEFFFFFF && !(a & 0x01000000)) {
    // Clearing bits 24 to 27 folds the mirrors onto one range: 0xFE040000 is handled as
    // 0xF0040000.
    uint32_t o = a & 0xF0FFFFFF;
    if ((o >= 0xF0040000 && o <= 0xF004003F) || (o >= 0xF0080000 && o <= 0xF008FFFF) ||
        (o >= 0xF0100000 && o <= 0xF010003F))
      return io_read(o, mask);
  }
  // The bank window reads as all ones here when no page is mapped, and is not counted as an
  // unmapped read.
  if (a >= 0xFF000000) return ~0ull;
  unmapped_read(a, mask);
  return 0;
}

void Model3::write(uint32_t a, uint64_t v, uint64_t mask) {
  if (a < kRamSize && ram_watch_length) {
    for (int k = 0; k < 8; ++k) {
      if (!(mask >> (56 - 8 * k) & 0xFF)) continue;
      uint32_t b = a + k;
      // While a watch is set the store itself happens here, so each enabled lane has to be
      // written, watched or not.
      ram[b] = uint8_t(v >> (56 - 8 * k));
      if (b >= ram_watch_address && b - ram_watch_address < ram_watch_length)
        std::fprintf(stderr, "ram w %06x = %02x pc %08x lr %08x frame %llu\n", b, ram[b], cpu.pc, cpu.lr,
                     (unsigned long long)frame);
    }
    return;
  }
  if ((a >= 0xF0800CF8 && a <= 0xF0800CFF) || (a >= 0xFEC00000 && a <= 0xFEDFFFFF)) return pci.address_write(v, mask);
  if ((a >= 0xF0C00CF8 && a <= 0xF0C00CFF) || (a >= 0xFEE00000 && a <= 0xFEFFFFFF)) return pci.data_write(v, mask);
  if (a >= 0xF8FFF000 && a <= 0xF8FFF0FF) return pci.window_write(a - 0xF8FFF000u, v);
  if (a >= 0xC2000000 && a <= 0xC20000FF && step >= 0x20)
    return dma.write(int((a - 0xC2000000u) / 8), v, mask, dma_port_);
  if (a >= 0xC0000000 && a <= 0xC003FFFF && step >= 0x15) return comm.write(a - 0xC0000000u, v, mask);
  if (a == 0xC3800000 && rombank2) {
    // The register is the first byte of the word; a write that misses that lane is dropped.
    if (mask >> 56) set_crom_bank2(uint8_t(v >> 56));
    return;
  }
  if (step < 0x20 && a >= scsi_base && a - scsi_base <= 0xFF) {
    for (int k = 0; k < 8; ++k) {
      int r = int(a - scsi_base) + k;
      if ((mask >> (56 - 8 * k) & 0xFF) && r < ScsiController::kRegisters)
        scsi.write(r, uint8_t(v >> (56 - 8 * k)), dma_port_);
    }
    return;
  }
  if (a == 0x88000000) return real3d_flush();
  if (a >= 0x8E000000 && a <= 0x8E0FFFFF) return real3d_mem_write(Real3D::CullingB, a - 0x8E000000u, v, mask);
  if (a >= 0x98000000 && a <= 0x980FFFFF) return real3d_mem_write(Real3D::Polygon, a - 0x98000000u, v, mask);
  uint8_t* tile_mem = nullptr;
  if (a >= 0xF1000000 && a <= 0xF10F7FFF) tile_mem = tile_vram.data() + (a - 0xF1000000u);
  else if (a >= 0xF10F8000 && a <= 0xF10FFFFF) tile_mem = tile_ram.data() + (a - 0xF10F8000u);
  else if (a >= 0xF1100000 && a <= 0xF111FFFF) tile_mem = palette.data() + (a - 0xF1100000u);
  if (tile_mem) {
    // Merging with the old word keeps the bytes whose lanes are off, since even a byte write
    // arrives as a 64-bit word.
    uint64_t old = word_at(tile_mem);
    ppc::Bus::store64(tile_mem, (old & ~mask) | (v & mask));
    return;
  }
  if (a >= 0xF1180000 && a <= 0xF11800FF) return tile_reg_write(a, v, mask);
  if (a >= 0xF0000000 && a <= 0xFEFFFFFF && !(a & 0x01000000)) {
    uint32_t o = a & 0xF0FFFFFF;
    if ((o >= 0xF0040000 && o <= 0xF004003F) || (o >= 0xF0080000 && o <= 0xF008FFFF) ||
        (o >= 0xF0100000 && o <= 0xF010003F))
      return io_write(o, v, mask);
    if (o >= 0xF0140000 && o <= 0xF014003F) return rtc.write(o & 0x3F, v, mask);
  }
  unmapped_write(a, v, mask);
}

// The slow accessors: each access becomes a lane mask on its aligned word.
uint8_t Model3::slow_read8(uint32_t a) {
  // For an address ending in 3 the shift is (7 - 3) * 8 = 32, which selects bits 39 to 32, byte 3
  // of the word.
  int s = (7 - (a & 7)) * 8;
  return uint8_t(read(a & ~7u, 0xFFull << s) >> s);
}
uint16_t Model3::slow_read16(uint32_t a) {
  // Bit 0 of the address is dropped: endings 2 and 3 both give a shift of 32 and the halfword in
  // bytes 2 and 3.
  int s = int(~a & 6) * 8;
  return uint16_t(read(a & ~7u, 0xFFFFull << s) >> s);
}
uint32_t Model3::slow_read32(uint32_t a) {
  // The word at offset 4 is the low half and needs no shift; the low two address bits are ignored.
  int s = (a & 4) ? 0 : 32;
  return uint32_t(read(a & ~7u, 0xFFFFFFFFull << s) >> s);
}
uint64_t Model3::slow_read64(uint32_t a) { return read(a & ~7u, ~0ull); }
void Model3::slow_write8(uint32_t a, uint8_t v) {
  int s = (7 - (a & 7)) * 8;
  write(a & ~7u, uint64_t(v) << s, 0xFFull << s);
}
void Model3::slow_write16(uint32_t a, uint16_t v) {
  int s = int(~a & 6) * 8;
  write(a & ~7u, uint64_t(v) << s, 0xFFFFull << s);
}
void Model3::slow_write32(uint32_t a, uint32_t v) {
  int s = (a & 4) ? 0 : 32;
  write(a & ~7u, uint64_t(v) << s, 0xFFFFFFFFull << s);
}
// The low three address bits are dropped, so the write covers the aligned word with all lanes
// enabled.
void Model3::slow_write64(uint32_t a, uint64_t v) { write(a & ~7u, v, ~0ull); }

}  // namespace m3
