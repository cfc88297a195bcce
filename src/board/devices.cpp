// The board's glue to its small devices: the I/O chip's ports, the UART to the sound board
// with the 1 ms timer, and the system control registers (CROM bank, JTAG, interrupts).
#include <cstdio>

#include "board/model3.h"
#include "board/switches.h"
#include "plat/system.h"
#include "plat/env.h"

namespace m3 {
namespace {

bool uart_log() {
  // The switch is read at the first call and kept, so a later change has no effect here.
  static const bool on = board_switches().log_uart;
  return on;
}

// Lane 0 is the top byte, at the lowest guest address; lane 4 starts the second 32-bit word.
inline uint8_t lane(uint64_t mask, int k) { return uint8_t(mask >> (56 - 8 * k)); }

}  // namespace

uint8_t Model3::io_in_port(void* context, int port) {
  Model3& b = *static_cast<Model3*>(context);
  switch (port) {
    case 1:
      // Bit 0 of output port 0 chooses which of two switch bytes port 1 shows; in the second, the
      // EEPROM's data line replaces bit 5.
      if (b.io.ports[0] & 1) return uint8_t((b.inputs[kCabinetSystem2] & ~0x20) | (b.eeprom.data_out & 1) << 5);
      return b.inputs[kCabinetSystem];
    case 2: return b.inputs[kCabinetControls];
    case 3: return b.drive_reply && !b.drive.program.empty() ? b.drive.reply : b.inputs[kCabinetPort3];
    case 6: return b.inputs[kCabinetPort6];
    default: return 0xFF;
  }
}

void Model3::io_out_port(void* context, int port, uint8_t v) {
  Model3& b = *static_cast<Model3*>(context);
  if (port == 0) {
    Eeprom& e = b.eeprom;
    // The order matters: the cycle is stored first because clock and set_select both use it, the
    // data bit must be in place before a rising clock samples it, and a clock edge in the same
    // write still sees the old select level.
    e.port_cycle = b.cpu.cycles;
    e.data_in = v >> 5 & 1;
    e.clock(v >> 7 & 1);
    bool select = v >> 6 & 1;
    if (select != bool(e.select) && e.raw_log) std::fputs(select ? "[" : "]\n", stderr);
    e.set_select(select);
  } else if (port == 4) {
    b.drive.command(v);
  }
}

uint8_t Model3::uart_pop() {
  // While the worker runs, replies come from the board's own queue rather than straight from the
  // sound board. Reading removes the byte, and an empty queue gives 0.
  std::deque<uint8_t>& q = worker_running ? replies : sound_board.replies;
  if (q.empty()) return 0;
  uint8_t v = q.front();
  q.pop_front();
  return v;
}

void Model3::sound_command(uint8_t b) {
  set_irq(0x40, false);
  // After 0xA0 0x14, a 0x3B is replaced by the override. The history then stores the byte as sent,
  // not as the program wrote it.
  if (tune_override && b == 0x3B && uart_history[0] == 0xA0 && uart_history[1] == 0x14) b = tune_override;
  uart_history[0] = uart_history[1];
  uart_history[1] = b;
  if (worker_running) {
    // The byte keeps the line it was sent on; without the worker it goes straight to the sound
    // board and to whichever of the other two has a program.
    uart_bytes.push_back({line, b});
    return;
  }
  sound_board.input.push_back(b);
  if (!dsb2.program.empty()) dsb2.uart.push_back(b);
  if (!dsbz80.program.empty()) dsbz80.uart.push_back(b);
}

uint64_t Model3::io_read(uint32_t o, uint64_t mask) {
  uint64_t v = 0;
  if (o >= 0xF0040000 && o <= 0xF004003F) {
    // A 64-bit access covers two registers, 4 bytes apart: offset 8 gives register 2 in lane 0 and
    // register 3 in lane 4.
    int r = int(o - 0xF0040000u) / 4;
    if (lane(mask, 0)) v |= uint64_t(io.read(r)) << 56;
    if (lane(mask, 4)) v |= uint64_t(io.read(r + 1)) << 24;
    return v;
  }
  if (o >= 0xF0080000 && o <= 0xF008FFFF) {
    bool log = uart_log();
    for (int k = 0; k < 8; ++k) {
      // Lanes outside the mask must be skipped, as reading a data byte takes it from the queue.
      if (!lane(mask, k)) continue;
      uint32_t off = o - 0xF0080000u + k;
      uint8_t b;
      if (off & 1) {
        const std::deque<uint8_t>& q = worker_running ? replies : sound_board.replies;
        // Odd offsets give the status, where bit 1 tells that a reply is waiting; even ones give
        // the reply itself.
        b = q.empty() ? 0x85 : 0x87;
      } else {
        b = uart_pop();
      }
      if (log)
        std::fprintf(stderr, "uart r +%u = %02x frame %llu pc %08x\n", off, b, (unsigned long long)frame, cpu.pc);
      v |= uint64_t(b) << (56 - 8 * k);
    }
    return v;
  }
  switch (o - 0xF0100000u) {
    case 0x08: return uint64_t(crom_bank_reg1) << 56;
    case 0x10: return uint64_t((jtag.tdo & 1) << 5) << 56 | uint64_t(irq.enable) << 24;
    case 0x18: return uint64_t(irq.pending) << 56 | 0xFFull << 24;
    default: return 0;
  }
}

void Model3::io_write(uint32_t o, uint64_t v, uint64_t mask) {
  if (o >= 0xF0040000 && o <= 0xF004003F) {
    int r = int(o - 0xF0040000u) / 4;
    if (lane(mask, 0)) io.write(r, uint8_t(v >> 56));
    if (lane(mask, 4)) io.write(r + 1, uint8_t(v >> 24));
    return;
  }
  if (o >= 0xF0080000 && o <= 0xF008FFFF) {
    bool log = uart_log();
    for (int k = 0; k < 8; ++k) {
      if (!lane(mask, k)) continue;
      uint32_t off = o - 0xF0080000u + k;
      uint8_t b = uint8_t(v >> (56 - 8 * k));
      if (log)
        std::fprintf(stderr, "uart w +%u = %02x frame %llu pc %08x\n", off, b, (unsigned long long)frame, cpu.pc);
      if (off == 0) {
        sound_command(b);
      } else if (off == 4) {
        if (b & 0x20) {
          // Setting the bit again while the timer runs keeps the first deadline, so repeated
          // writes cannot put it off. The deadline is a thousandth of a second of CPU cycles away.
          if (!timer_running) {
            timer_running = 1;
            timer_deadline = cpu.cycles + clock_hz / 1000;
          }
        } else {
          timer_running = 0;
          // Stopping the timer also withdraws its interrupt; sending a sound byte withdraws the
          // same one.
          set_irq(0x40, false);
        }
      }
    }
    return;
  }
  switch (o - 0xF0100000u) {
    case 0x08:
      if (lane(mask, 0)) set_crom_bank(uint8_t(v >> 56));
      if (lane(mask, 4)) jtag.write(uint8_t(v >> 24));
      break;
    case 0x10:
      if (lane(mask, 4)) {
        irq.enable = uint8_t(v >> 24);
        // A new enable mask can uncover or hide interrupts already pending, so the CPU's line is
        // worked out again.
        update_irq_line();
      }
      break;
    case 0x18:
      if (lane(mask, 4) == 0xFF) update_irq_line();
      break;
    default: break;
  }
}

}  // namespace m3
