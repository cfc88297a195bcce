// The board's small devices: I/O chip ports, interrupt controller, UART and 1 ms timer,
// system control (CROM bank, JTAG), clock chip and PCI configuration space.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "board/model3.h"
#include "board/switches.h"
#include "plat/system.h"

namespace m3 {
namespace {

// Identifier words the JTAG data register carries, by board step.
constexpr uint32_t kJtagIds[3][6] = {
    {0x116C7057, 0x216C3057, 0x116C4057, 0x216C5057, 0x116C6057, 0x116C6057},
    {0x316C7057, 0x316C3057, 0x216C4057, 0x316C5057, 0x216C6057, 0x216C6057},
    {0x416C7057, 0x416C3057, 0x316C4057, 0x416C5057, 0x316C6057, 0x316C6057},
};

// IEEE 1149.1 TAP transitions: [state][TMS].
constexpr int8_t kTapNext[16][2] = {
    {1, 0}, {1, 2}, {3, 9}, {4, 5}, {4, 5}, {6, 8}, {6, 7}, {4, 8},
    {1, 2}, {10, 0}, {11, 12}, {11, 12}, {13, 15}, {13, 14}, {11, 15}, {1, 2},
};

bool uart_log() {
  static const bool on = board_switches().log_uart;
  return on;
}

inline uint8_t lane(uint64_t mask, int k) { return uint8_t(mask >> (56 - 8 * k)); }

void dr_set(uint8_t* dr, int p, int bit) {
  if (bit) dr[p >> 3] |= uint8_t(0x80 >> (p & 7));
  else dr[p >> 3] &= uint8_t(~(0x80 >> (p & 7)));
}
int dr_get(const uint8_t* dr, int p) { return dr[p >> 3] >> (7 - (p & 7)) & 1; }

}  // namespace

void Model3::set_irq(uint8_t bits, bool on) {
  if (on) irq_pending |= bits;
  else irq_pending &= uint8_t(~bits);
  update_irq_line();
}

uint8_t Model3::io_in_port(void* context, int port) {
  Model3& b = *static_cast<Model3*>(context);
  switch (port) {
    case 1:
      if (b.io.ports[0] & 1) return uint8_t((b.inputs[1] & ~0x20) | (b.eeprom.data_out & 1) << 5);
      return b.inputs[0];
    case 2: return b.inputs[2];
    case 3: return b.drive_reply && !b.drive.program.empty() ? b.drive.reply : b.inputs[3];
    case 6: return b.inputs[4];
    default: return 0xFF;
  }
}

void Model3::io_out_port(void* context, int port, uint8_t v) {
  Model3& b = *static_cast<Model3*>(context);
  if (port == 0) {
    Eeprom& e = b.eeprom;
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
  std::deque<uint8_t>& q = worker_running ? replies : sound_board.replies;
  if (q.empty()) return 0;
  uint8_t v = q.front();
  q.pop_front();
  return v;
}

void Model3::sound_command(uint8_t b) {
  set_irq(0x40, false);
  if (tune_override && b == 0x3B && uart_history[0] == 0xA0 && uart_history[1] == 0x14) b = tune_override;
  uart_history[0] = uart_history[1];
  uart_history[1] = b;
  if (worker_running) {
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
    int r = int(o - 0xF0040000u) / 4;
    if (lane(mask, 0)) v |= uint64_t(io.read(r)) << 56;
    if (lane(mask, 4)) v |= uint64_t(io.read(r + 1)) << 24;
    return v;
  }
  if (o >= 0xF0080000 && o <= 0xF008FFFF) {
    bool log = uart_log();
    for (int k = 0; k < 8; ++k) {
      if (!lane(mask, k)) continue;
      uint32_t off = o - 0xF0080000u + k;
      uint8_t b;
      if (off & 1) {
        const std::deque<uint8_t>& q = worker_running ? replies : sound_board.replies;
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
    case 0x10: return uint64_t((tap_tdo & 1) << 5) << 56 | uint64_t(irq_enable) << 24;
    case 0x18: return uint64_t(irq_pending) << 56 | 0xFFull << 24;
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
          if (!timer_running) {
            timer_running = 1;
            timer_deadline = cpu.cycles + clock_hz / 1000;
          }
        } else {
          timer_running = 0;
          set_irq(0x40, false);
        }
      }
    }
    return;
  }
  switch (o - 0xF0100000u) {
    case 0x08:
      if (lane(mask, 0)) set_crom_bank(uint8_t(v >> 56));
      if (lane(mask, 4)) jtag_write(uint8_t(v >> 24));
      break;
    case 0x10:
      if (lane(mask, 4)) {
        irq_enable = uint8_t(v >> 24);
        update_irq_line();
      }
      break;
    case 0x18:
      if (lane(mask, 4) == 0xFF) update_irq_line();
      break;
    default:
      break;
  }
}

uint64_t Model3::rtc_read(uint32_t offset, uint64_t mask) {
  rtc_seconds = double(cpu.cycles) / clock_hz;
  int64_t t = rtc_epoch ? rtc_epoch + int64_t(rtc_seconds) : plat::wall_seconds();
  if (t != rtc_time) {
    // A fixed epoch counts UTC seconds, so it must not depend on the host's time zone.
    rtc_tm = plat::calendar_time(t, rtc_epoch == 0);
    rtc_time = t;
  }
  int year = (rtc_tm.tm_year % 100 + 100) % 100;
  int values[16] = {
      rtc_tm.tm_sec % 10,  rtc_tm.tm_sec / 10,  rtc_tm.tm_min % 10,       rtc_tm.tm_min / 10,
      rtc_tm.tm_hour % 10, rtc_tm.tm_hour / 10, rtc_tm.tm_mday % 10,      rtc_tm.tm_mday / 10,
      (rtc_tm.tm_mon + 1) % 10, (rtc_tm.tm_mon + 1) / 10, year % 10,     year / 10,
      rtc_tm.tm_wday,      rtc_regs[13],        rtc_regs[14],             rtc_regs[15],
  };
  int m = int(offset / 8);
  uint64_t v = 0;
  if (lane(mask, 0)) v |= uint64_t(uint32_t(values[2 * m]) << 24 | 0x30000) << 32;
  if (lane(mask, 4)) v |= uint32_t(values[2 * m + 1]) << 24 | 0x30000;
  return v;
}

void Model3::rtc_write(uint32_t offset, uint64_t v, uint64_t mask) {
  int m = int(offset / 8);
  if (lane(mask, 0)) rtc_regs[2 * m] = uint8_t(v >> 56 & 15);
  if (lane(mask, 4)) rtc_regs[2 * m + 1] = uint8_t(v >> 24 & 15);
}

void Model3::pci_defaults() {
  std::memset(pci_table, 0, sizeof pci_table);
  pci_address = 0;
  pci_bus = pci_device = pci_function = pci_register = 0;
  bool late = step >= 0x20;
  pci_table[0] = late ? 0x00021057 : 0x00011057;
  pci_table[1] = 0x00800006;
  pci_table[2] = 0x00060000;
  pci_table[3] = late ? 0x00000800 : 0;
  pci_table[28] = late ? 0x00CD0000 : 0;
  pci_table[42] = 0x0010FF00;
  pci_table[43] = 0x060C000C;
  pci_table[46] = 0x04000000;
  pci_table[48] = late ? 0x00000100 : 0;
  pci_table[56] = late ? 0x00420FFF : 0;
  pci_table[58] = late ? 0x00200000 : 0;
  pci_table[60] = 0x0000FF02;
  pci_table[61] = 0x00030000;
  pci_table[63] = 0x00000010;
}

void Model3::pci_address_write(uint64_t value, uint64_t mask) {
  if (!(mask >> 32)) return;
  uint32_t high = uint32_t(value >> 32);
  uint32_t v = __builtin_bswap32(high);
  if (v >> 8 == 0x800000) {
    pci_address = v & 0xFF;
    return;
  }
  pci_address = high;
  pci_bus = int32_t(v >> 16 & 0xFF);
  pci_device = int32_t(v >> 11 & 0x1F);
  pci_function = int32_t(v >> 8 & 7);
  pci_register = int32_t(v >> 2 & 0x3F);
}

uint32_t Model3::pci_device_read() {
  if (pci_register != 0) return 0;
  switch (pci_device) {
    case 11:
    case 13: return real3d_id;
    case 14: return 0x00011000;
    case 16: return 0x182711DB;
    default: return 0;
  }
}

uint64_t Model3::pci_data_read(uint64_t mask) {
  if (pci_device == 0) {
    int k = pci_register / 2;
    return uint64_t(__builtin_bswap32(pci_table[(k + 1) & 63])) << 32 | __builtin_bswap32(pci_table[k & 63]);
  }
  uint32_t v = __builtin_bswap32(pci_device_read());
  return (mask >> 32) ? uint64_t(v) << 32 : v;
}

void Model3::pci_data_write(uint64_t value, uint64_t) {
  if (pci_device != 0) return;
  int k = pci_register / 2;
  pci_table[(k + 1) & 63] = __builtin_bswap32(uint32_t(value >> 32));
  pci_table[k & 63] = __builtin_bswap32(uint32_t(value));
}

void Model3::jtag_preload() {
  std::memset(tap_dr, 0, sizeof tap_dr);
  tap_dr_length = 197;
  const uint32_t* ids = kJtagIds[tap_step <= 0x14 ? 0 : tap_step < 0x20 ? 1 : 2];
  for (int j = 0; j < 6; ++j) {
    int start = 32 * j + 1 + (j > 3 ? 1 : 0);
    for (int b = 0; b < 32; ++b) dr_set(tap_dr, start + b, ids[j] >> (31 - b) & 1);
  }
}

void Model3::jtag_write(uint8_t v) {
  if (!(v & 0x40)) return;
  int tms = v >> 2 & 1, tdi = v >> 5 & 1;
  tap_state = kTapNext[tap_state & 15][tms];
  switch (tap_state) {
    case 3:  // Capture-DR
      if (tap_ir == 0x23FFFFFFFFFEull) {
        std::memset(tap_dr, 0, sizeof tap_dr);
        tap_dr_length = 41;
        dr_set(tap_dr, 11, 1);
      } else if (tap_ir == 0xC631F8C7FFEull) {
        jtag_preload();
      }
      break;
    case 4: {  // Shift-DR: the last position comes out, everything moves one position up
      int n = tap_dr_length > 0 && tap_dr_length <= 256 ? tap_dr_length : 256;
      tap_tdo = dr_get(tap_dr, n - 1);
      uint8_t carry = 0;
      for (int i = 0; i < 32; ++i) {
        uint8_t next = tap_dr[i] & 1;
        tap_dr[i] = uint8_t(tap_dr[i] >> 1 | carry << 7);
        carry = next;
      }
      break;
    }
    case 10: tap_ir = 1; break;
    case 11:
      tap_tdo = int32_t(tap_ir & 1);
      tap_ir = uint64_t(tdi) << 45 | tap_ir >> 1;
      break;
    case 15: tap_ir &= 0x3FFFFFFFFFFFull; break;
    default: break;
  }
}

}  // namespace m3
