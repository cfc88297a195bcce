/*
 * Models the controller's registers and carries out a transfer within the write that starts it.
 * The program sets source, destination and control first, then writes the word count, which copies
 * the data, sets status bit 0 and raises the CPU's interrupt input. Commands to register 2 prepare
 * the data word that a later read of its low half returns.
 */
#include "board/dma_controller.h"

#include <cstdio>

#include "board/board_log.h"

namespace m3 {

void DmaController::reset() {
  source = dest = data = toggle = 0;
  status = control = 0;
  busy_until = 0;
}

uint64_t DmaController::read(int r, uint64_t mask, DmaHost& host) {
  if (r == 1) {
    uint64_t v = uint64_t(status) << 24 | uint64_t(control) << 8;
    if (host.dma_cpu().cycles < busy_until) v |= 1ull << 31;
    return v;
  }
  if (r == 2 && uint32_t(mask)) return data;
  if (board_log_take())
    std::fprintf(stderr, "real3d dma read %d mask %016llx (pc %08x)\n", r, (unsigned long long)mask, host.dma_cpu().pc);
  return 0;
}

void DmaController::write(int r, uint64_t value, uint64_t mask, DmaHost& host) {
  ppc::Cpu& cpu = host.dma_cpu();
  // Register words arrive byte-swapped: 0x00001000 in the value means 0x00100000.
  uint32_t high = __builtin_bswap32(uint32_t(value >> 32)), low = __builtin_bswap32(uint32_t(value));
  bool has_high = mask >> 32, has_low = uint32_t(mask);
  if (r == 0 && has_high) {
    source = high;
  } else if (r == 0 && has_low) {
    dest = low;
  } else if (r == 1 && has_high) {
    host.dma_transfer(source, dest, 4 * high, !(control & 0x80));
    starts += 1;
    status |= 1;
    cpu.irq_line = 1;
  } else if (r == 1 && (mask >> 16 & 0xFF)) {
    // Writing 1 to bit 0 acknowledges the transfer by clearing that status bit.
    if (value >> 16 & 1) status &= uint8_t(~1);
  } else if (r == 1 && (mask & 0xFFFFFFFF) == 0xFF00) {
    control = uint8_t(value >> 8);
  } else if (r == 2 && has_high) {
    if (high >> 29 & 1) {
      data = __builtin_bswap32(host.dma_real3d_id());
    } else if (high >> 31 & 1) {
      toggle = ~toggle;
      data = toggle;
    }
    // Busy for 1/20000 of a second: 5000 cycles at 100 MHz.
    busy_until = cpu.cycles + host.dma_clock_hz() / 20000;
    cpu.wake = busy_until;
  } else if (r == 2 && has_low) {
    data = 0xFFFFFFFF;
  } else if (board_log_take()) {
    std::fprintf(stderr, "real3d dma write %d = %016llx mask %016llx (pc %08x)\n", r, (unsigned long long)value,
                 (unsigned long long)mask, cpu.pc);
  }
}

}  // namespace m3
