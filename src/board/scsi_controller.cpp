/*
 * Models a register file whose dsp, dsa and status registers live in separate fields, and a script
 * processor driven by writes to it. Writing 0x2F, the top byte of dsp, clears halted and runs step
 * until it returns false or the step limit is reached; with bit 0 of dmode set, a later write to
 * 0x3B runs one instruction instead. Script words, block moves and the CPU's interrupt line all go
 * through the DmaHost passed to the call.
 */
#include "board/scsi_controller.h"

#include <cstdio>
#include <cstring>

namespace m3 {
namespace {
// k counts from the low byte: set_byte(0x11223344, 1, 0xAB) gives 0x1122AB44.
uint32_t set_byte(uint32_t v, int k, uint8_t b) { return (v & ~(0xFFu << (8 * k))) | uint32_t(b) << (8 * k); }
}  // namespace

void ScsiController::reset() {
  std::memset(regs, 0, sizeof regs);
  dsp = dsps = temp = dsa = 0;
  istat = dstat = dmode = dcntl = dien = halted = 0;
}

uint8_t ScsiController::read(int r, DmaHost& host) {
  switch (r) {
    case 0x0C: istat &= uint8_t(~1); return dstat;
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x13: return uint8_t(dsa >> (8 * (r - 0x10)));
    case 0x14: host.dma_refresh_irq(); return istat;
    case 0x2C:
    case 0x2D:
    case 0x2E:
    case 0x2F: return uint8_t(dsp >> (8 * (r - 0x2C)));
    case 0x38: return dmode;
    case 0x39: return dien;
    case 0x3B: return dcntl;
    default: return r < kRegisters ? regs[r] : 0;
  }
}

void ScsiController::write(int r, uint8_t v, DmaHost& host) {
  if (r < 0 || r >= kRegisters) return;
  regs[r] = v;
  if (r >= 0x10 && r <= 0x13) {
    dsa = set_byte(dsa, r - 0x10, v);
  } else if (r == 0x14) {
    istat = v;
  } else if (r >= 0x2C && r <= 0x2F) {
    dsp = set_byte(dsp, r - 0x2C, v);
    if (r == 0x2F) {
      halted = 0;
      if (!(dmode & 1)) {
        starts += 1;
        for (int i = 0; i < kStepsPerStart && step(host); ++i) {}
      }
    }
  } else if (r == 0x38) {
    dmode = v;
  } else if (r == 0x39) {
    dien = v;
  } else if (r == 0x3B) {
    dcntl = v;
    if ((v & 0x14) && !halted) {
      starts += 1;
      step(host);
      host.dma_cpu().irq_line = 1;
      istat |= 0x03;
      dstat |= 0x08;
    }
  }
}

bool ScsiController::step(DmaHost& host) {
  if (halted) return false;
  auto chip_word = [&](uint32_t a) { return __builtin_bswap32(host.dma_read32(a)); };
  uint32_t at = dsp;
  uint32_t insn = chip_word(dsp);
  dsp += 4;
  uint32_t dcmd = insn >> 24, dbc = insn & 0xFFFFFF;
  if (dcmd == 0xC0 || dcmd == 0xC1) {
    uint32_t src = chip_word(dsp), dst = chip_word(dsp + 4);
    dsp += 8;
    host.dma_transfer(src, dst, dbc, true);
    return !halted;
  }
  if (dcmd >= 0x98 && dcmd <= 0x9F) {
    dsps = chip_word(dsp);
    dsp += 4;
    istat |= 0x01;
    dstat |= 0x04;
    host.dma_cpu().irq_line = 1;
    // Stays set until register 0x2F is written again or reset is called.
    halted = 1;
    return false;
  }
  if (dcmd >= 0x80 && dcmd <= 0x97) {
    // With bit 17 clear the condition holds; with it set, the test dcmd & 7 == 0 must agree with
    // bit 19.
    bool cond = !((dbc >> 17 & 1) && (((dcmd & 7) == 0) != bool(dbc >> 19 & 1)));
    if (dcmd <= 0x8F) {
      uint32_t addr = chip_word(dsp);
      dsp += 4;
      if (!cond) return !halted;
      uint32_t target = addr;
      // A relative target is a signed 24-bit offset from the next instruction, so 0xFFFFF8 (-8)
      // jumps back to this one.
      if (dbc >> 23 & 1) target = uint32_t(int32_t(addr << 8) >> 8) + dsp;
      if (dcmd >= 0x88) temp = dsp;
      dsp = target;
      return !halted;
    }
    // temp holds a single return address, so a nested call overwrites the outer one. A return not
    // taken still skips its second word.
    if (cond) dsp = temp;
    else dsp += 4;
    return true;
  }
  std::fprintf(stderr, "53c810: unsupported SCRIPTS op %08x at %08x\n", insn, at);
  halted = 1;
  return false;
}

}  // namespace m3
