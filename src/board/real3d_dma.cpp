// Transfers into the Real3D unit: the flush, the common DMA routine, the DMA controller of
// board steps 2.0 and later and the 53C810 SCRIPTS subset of the earlier boards.
#include <algorithm>
#include <cstdio>

#include "board/model3.h"
#include "board/switches.h"

namespace m3 {
namespace {

bool dma_log() {
  static const bool on = board_switches().dma_log;
  return on;
}

}  // namespace

void Model3::real3d_flush() {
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
    if (source >= 0xC3000000 && source <= 0xC37FFFFF)
      std::snprintf(text, sizeof text, "bank %07llx",
                    (unsigned long long)(uint64_t(~crom_bank_reg2 & 15) * 8388608 + (source - 0xC3000000u)));
    else if (source >= 0xFF000000 && source <= 0xFF7FFFFF)
      std::snprintf(text, sizeof text, "bank %07llx",
                    (unsigned long long)(uint64_t(~(rombank2 ? crom_bank_reg2 : crom_bank_reg1) & 15) * 8388608 +
                                         (source - 0xFF000000u)));
    else if (source >= kProgramRomBase)
      std::snprintf(text, sizeof text, "crom %06x", source - kProgramRomBase);
    else
      std::snprintf(text, sizeof text, "ram %08x", source);
    std::fprintf(stderr, "dma f%llu %s -> %08x len %u\n", (unsigned long long)frame, text, dest, n);
    if (top == 0x90 && (dest & 0xFF) == 0)
      for (uint64_t p = 0; p < n; p += 12)
        std::fprintf(stderr, "vromtex f%llu %06x %08x\n", (unsigned long long)frame, read32(uint32_t(source + p)),
                     read32(uint32_t(source + p + 4)));
  }
  auto word = [&](uint64_t i) {
    uint32_t a = uint32_t(source + 4 * i);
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
      uint32_t index = (dest / 4) & 0x3FFFFF;
      if (index >= mem.size()) break;
      // Only what fits in the memory is read: a byte-reversed count can be huge.
      uint64_t fit = std::min<uint64_t>((uint64_t(n) + 3) / 4, mem.size() - index);
      for (uint64_t p = index / 1024; p <= (index + fit - 1) / 1024; ++p) real3d.stamp(m, uint32_t(p));
      for (uint64_t i = 0; i < std::min<uint64_t>(count, fit); ++i) mem[index + i] = word(i);
      break;
    }
    case 0x90: {
      if (dest & 0xFF) break;
      for (uint64_t p = 0; p < n; p += 12) {
        uint32_t address = word(p / 4), type = word(p / 4 + 1);
        if (address < real3d.vrom_words && real3d.vrom_data)
          real3d.upload_texture(type, real3d.vrom_data + 4ull * address, (uint64_t(real3d.vrom_words) - address) * 4);
      }
      break;
    }
    case 0x94: {
      uint64_t room = real3d.fifo_words < Real3D::kFifoWords ? Real3D::kFifoWords - real3d.fifo_words : 0;
      for (uint64_t i = 0; i < std::min(count, room); ++i) real3d.fifo[real3d.fifo_words++] = word(i);
      break;
    }
    case 0x9C: break;
    default:
      if (board_log_take()) std::fprintf(stderr, "real3d dma to %08x (%u bytes)\n", dest, n);
      break;
  }
}

uint64_t Model3::dma_read(int r, uint64_t mask) {
  if (r == 1) {
    if (slow_reads) --slow_reads;  // status polling is not counted as a slow access
    uint64_t v = uint64_t(dma_status) << 24 | uint64_t(dma_control) << 8;
    if (cpu.cycles < dma_busy_until) v |= 1ull << 31;
    return v;
  }
  if (r == 2 && uint32_t(mask)) return dma_data;
  if (board_log_take())
    std::fprintf(stderr, "real3d dma read %d mask %016llx (pc %08x)\n", r, (unsigned long long)mask, cpu.pc);
  return 0;
}

void Model3::dma_write(int r, uint64_t value, uint64_t mask) {
  uint32_t high = __builtin_bswap32(uint32_t(value >> 32)), low = __builtin_bswap32(uint32_t(value));
  bool has_high = mask >> 32, has_low = uint32_t(mask);
  if (r == 0 && has_high) {
    dma_source = high;
  } else if (r == 0 && has_low) {
    dma_dest = low;
  } else if (r == 1 && has_high) {
    real3d_dma(dma_source, dma_dest, 4 * high, !(dma_control & 0x80));
    dma_starts += 1;
    dma_status |= 1;
    cpu.irq_line = 1;
  } else if (r == 1 && (mask >> 16 & 0xFF)) {
    if (value >> 16 & 1) dma_status &= uint8_t(~1);
  } else if (r == 1 && (mask & 0xFFFFFFFF) == 0xFF00) {
    dma_control = uint8_t(value >> 8);
  } else if (r == 2 && has_high) {
    if (high >> 29 & 1) {
      dma_data = __builtin_bswap32(real3d_id);
    } else if (high >> 31 & 1) {
      dma_toggle = ~dma_toggle;
      dma_data = dma_toggle;
    }
    dma_busy_until = cpu.cycles + clock_hz / 20000;
    cpu.wake = dma_busy_until;
  } else if (r == 2 && has_low) {
    dma_data = 0xFFFFFFFF;
  } else if (board_log_take()) {
    std::fprintf(stderr, "real3d dma write %d = %016llx mask %016llx (pc %08x)\n", r, (unsigned long long)value,
                 (unsigned long long)mask, cpu.pc);
  }
}

namespace {
uint32_t set_byte(uint32_t v, int k, uint8_t b) { return (v & ~(0xFFu << (8 * k))) | uint32_t(b) << (8 * k); }
}  // namespace

uint8_t Model3::scsi_read(int r) {
  switch (r) {
    case 0x0C:
      istat &= uint8_t(~1);
      return dstat;
    case 0x10: case 0x11: case 0x12: case 0x13: return uint8_t(dsa >> (8 * (r - 0x10)));
    case 0x14:
      update_irq_line();
      return istat;
    case 0x2C: case 0x2D: case 0x2E: case 0x2F: return uint8_t(dsp >> (8 * (r - 0x2C)));
    case 0x38: return dmode;
    case 0x39: return dien;
    case 0x3B: return dcntl;
    default: return r < 0x60 ? scsi_regs[r] : 0;
  }
}

void Model3::scsi_write(int r, uint8_t v) {
  if (r < 0 || r >= 0x60) return;
  scsi_regs[r] = v;
  if (r >= 0x10 && r <= 0x13) {
    dsa = set_byte(dsa, r - 0x10, v);
  } else if (r == 0x14) {
    istat = v;
  } else if (r >= 0x2C && r <= 0x2F) {
    dsp = set_byte(dsp, r - 0x2C, v);
    if (r == 0x2F) {
      halted = 0;
      if (!(dmode & 1)) {
        scsi_starts += 1;
        for (int i = 0; i < 10000 && scsi_step(); ++i) {
        }
      }
    }
  } else if (r == 0x38) {
    dmode = v;
  } else if (r == 0x39) {
    dien = v;
  } else if (r == 0x3B) {
    dcntl = v;
    if ((v & 0x14) && !halted) {
      scsi_starts += 1;
      scsi_step();
      cpu.irq_line = 1;
      istat |= 0x03;
      dstat |= 0x08;
    }
  }
}

bool Model3::scsi_step() {
  if (halted) return false;
  auto chip_word = [&](uint32_t a) { return __builtin_bswap32(read32(a)); };
  uint32_t at = dsp;
  uint32_t insn = chip_word(dsp);
  dsp += 4;
  uint32_t dcmd = insn >> 24, dbc = insn & 0xFFFFFF;
  if (dcmd == 0xC0 || dcmd == 0xC1) {
    uint32_t src = chip_word(dsp), dst = chip_word(dsp + 4);
    dsp += 8;
    real3d_dma(src, dst, dbc, true);
    return !halted;
  }
  if (dcmd >= 0x98 && dcmd <= 0x9F) {
    dsps = chip_word(dsp);
    dsp += 4;
    istat |= 0x01;
    dstat |= 0x04;
    cpu.irq_line = 1;
    halted = 1;
    return false;
  }
  if (dcmd >= 0x80 && dcmd <= 0x97) {
    bool cond = !((dbc >> 17 & 1) && (((dcmd & 7) == 0) != bool(dbc >> 19 & 1)));
    if (dcmd <= 0x8F) {
      uint32_t addr = chip_word(dsp);
      dsp += 4;
      if (!cond) return !halted;
      uint32_t target = addr;
      if (dbc >> 23 & 1) target = uint32_t(int32_t(addr << 8) >> 8) + dsp;
      if (dcmd >= 0x88) temp = dsp;
      dsp = target;
      return !halted;
    }
    if (cond) dsp = temp;
    else dsp += 4;
    return true;
  }
  std::fprintf(stderr, "53c810: unsupported SCRIPTS op %08x at %08x\n", insn, at);
  halted = 1;
  return false;
}

}  // namespace m3
