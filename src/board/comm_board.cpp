/*
 * Answers the program's accesses to the communication board and runs its link once a frame.
 * Offsets up to 0xFFFF reach the selected bank of shared RAM; higher ones go through group_read
 * and group_write to the registers and the 68000's RAM. Mailbox command 7 puts state at 2,
 * end_frame raises it to 3 when every cabinet is ready, and writing 0 to register 0xC0 returns it
 * to 0. Reads and writes also feed the log, whose per-frame write range log_frame_writes prints
 * and clears.
 */
#include "board/comm_board.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "board/switches.h"

namespace m3 {

// Both RAMs, exchange_frame and lost keep their values, so a lost link stays lost through a reset.
void CommBoard::reset() {
  bank = 0;
  mailbox = 0;
  status = 0;
  state = 0;
  logging = board_switches().log_comm;
  if (board_switches().link_sim) link_on = 1;
}

uint16_t CommBoard::register_value(int r) const {
  switch (r) {
    case 0x00: return 0x0001;
    case 0x10:
    case 0x18: return 0x0005;
    case 0x82: return 0x00A0;
    case 0x88: return mailbox;
    case 0x8A: return status;
    default: return 0;
  }
}

void CommBoard::write_register(int r, uint16_t v) {
  switch (r) {
    case 0x88:
      mailbox = v;
      if (v & 0x8000) mailbox_command(v);
      break;
    case 0x8A: status = v; break;
    case 0xC0:
      if (v == 0 && state != 0) {
        state = 0;
        status = 0;
      }
      break;
    default: break;
  }
}

void CommBoard::mailbox_command(uint16_t v) {
  // Bit 15 marks a command, bits 14-12 are its number and the rest its argument: 0xB001 is command
  // 3 with argument 1, which selects bank 1.
  int cmd = v >> 12 & 7, arg = v & 0xFFF;
  if (cmd == 3) {
    bank = v & 1;
  } else if (cmd == 7 && link_on) {
    state = 2;
    status = 0;
  }
  if (logging)
    std::fprintf(stderr, "comm mailbox cmd %d arg %03x -> %04x frame %llu\n", cmd, arg, 0, (unsigned long long)frame());
  // The program reads 0 back from register 0x88 once the command is done.
  mailbox = 0;
}

uint32_t CommBoard::block_size() const {
  uint32_t size = cpu_ram[0x404 / 2];
  // The upper limit equals the size of one peer block, so the copies in end_frame stay inside it.
  return size >= 64 && size <= 1024 ? size : 848;
}

void CommBoard::log_register(const char* kind, int r, uint16_t v) {
  if (kind[0] == 'r') {
    // One key a register, made of value and program counter, keeps a polling loop from printing
    // the same read again until either changes. Writes are printed each time.
    uint32_t key = uint32_t(v) << 16 ^ (pc() & 0xFFFF);
    uint32_t& last = last_read_logged[(r / 2) & 127];
    if (last == key) return;
    last = key;
  }
  std::fprintf(stderr, "comm %s reg %02x = %04x frame %llu pc %08x\n", kind, r, v, (unsigned long long)frame(), pc());
  if (kind[0] == 'w' && r == 0xC0 && v != 0) {
    std::fputs("comm 68000 RAM 0x3e0-0x43f:", stderr);
    for (uint32_t a = 0x3E0; a <= 0x43E; a += 2)
      std::fprintf(stderr, "%s%04x", a % 16 == 0 ? "\n  " : " ", cpu_ram[a / 2]);
    std::fputc('\n', stderr);
  }
}

void CommBoard::log_ram_access(bool write, uint32_t offset) {
  uint32_t p = pc();
  if ((p >= 0x12EE4 && p <= 0x12F4F) || (p >= 0xC130 && p <= 0xC15F)) return;
  // One line for each instruction, direction and 256-byte page. The list stops growing just past
  // 4000 entries, which also bounds the search above.
  uint64_t key = uint64_t(p) << 32 | uint64_t(write) << 31 | offset >> 8;
  if (std::find(ram_access_logged.begin(), ram_access_logged.end(), key) != ram_access_logged.end()) return;
  if (ram_access_logged.size() > 4000) return;
  ram_access_logged.push_back(key);
  std::fprintf(stderr, "comm ram %s +%04x pc %08x frame %llu bank %u\n", write ? "w" : "r", offset, p,
               (unsigned long long)frame(), unsigned(bank & 1));
}

uint16_t CommBoard::group_read(uint32_t g) {
  if (g >= 0x10000 && g < 0x10200) {
    // Each 4-byte group carries one 16-bit register or RAM word: group 0x10110 is register 0x88,
    // and group 0x20808 is 68000 address 0x404.
    int r = int(g - 0x10000) / 2;
    uint16_t v = register_value(r);
    if (logging) log_register("r", r, v);
    return v;
  }
  if (g >= 0x20000 && g < 0x40000) return cpu_ram[(g - 0x20000) / 4];
  return 0;
}

// b0 is the low byte and b1 the high one. RAM words merge by m0 and m1, while a register takes
// both bytes.
void CommBoard::group_write(uint32_t g, uint8_t b0, uint8_t b1, bool m0, bool m1) {
  if (g >= 0x10000 && g < 0x10200) {
    int r = int(g - 0x10000) / 2;
    uint16_t v = uint16_t(b0 | b1 << 8);
    if (logging) log_register("w", r, v);
    write_register(r, v);
  } else if (g >= 0x20000 && g < 0x40000) {
    uint16_t& w = cpu_ram[(g - 0x20000) / 4];
    if (m0) w = uint16_t((w & 0xFF00) | b0);
    if (m1) w = uint16_t((w & 0x00FF) | b1 << 8);
  }
}

uint64_t CommBoard::read(uint32_t offset, uint64_t mask) {
  if (offset <= 0xFFFF) {
    if (logging) log_ram_access(false, offset);
    const uint8_t* p = selected_bank() + offset;
    uint64_t v = 0;
    // Bytes past the end of the bank read as 0 instead of running into what lies behind it.
    for (int i = 0; i < 8; ++i) v = v << 8 | (offset + i <= 0xFFFF ? p[i] : 0);
    return v & mask;
  }
  uint64_t v = 0;
  for (int half = 0; half < 2; ++half) {
    int shift = half ? 0 : 32;
    // A group whose two data bytes are not asked for is skipped, so it leaves no log line. The
    // word's low byte comes first: 0x1234 reads as 0x34120000.
    if (!(mask >> shift & 0xFFFF0000u)) continue;
    uint16_t w = group_read(offset + 4 * half);
    // Unsigned all the way: a low byte of 0x80 or more must not reach the other group's bits.
    v |= uint64_t(uint32_t(w & 0xFF) << 24 | uint32_t(w >> 8) << 16) << shift;
  }
  return v;
}

void CommBoard::write(uint32_t offset, uint64_t value, uint64_t mask) {
  if (offset <= 0xFFFF) {
    if (logging) log_ram_access(true, offset);
    uint8_t* p = selected_bank() + offset;
    for (int i = 0; i < 8; ++i)
      if ((mask >> (56 - 8 * i) & 0xFF) && offset + i <= 0xFFFF) p[i] = uint8_t(value >> (56 - 8 * i));
    write_count += 1;
    write_low = std::min(write_low, offset);
    write_high = std::max(write_high, offset + 7);
    return;
  }
  for (int half = 0; half < 2; ++half) {
    int shift = half ? 0 : 32;
    bool m0 = mask >> (shift + 24) & 0xFF, m1 = mask >> (shift + 16) & 0xFF;
    if (!m0 && !m1) continue;
    group_write(offset + 4 * half, uint8_t(value >> (shift + 24)), uint8_t(value >> (shift + 16)), m0, m1);
  }
}

// Has to run once a frame, since it advances the exchange count, the mailbox and the counter in
// shared RAM.
void CommBoard::end_frame() {
  if (!link_on) return;
  int number = 1, count = 1;
  if (link) {
    number = std::clamp(link->cabinet_number(), 1, 8);
    count = std::clamp(link->cabinet_count(), 1, 8);
    if (number > count) number = count;
  }
  uint8_t* b = selected_bank();
  const uint8_t* own = b + 0x100;
  uint8_t bytes[8] = {};
  if (link && !lost) {
    // The exchange runs in state 0 too, so the other cabinets learn this one's state before it
    // starts linking.
    if (!link->exchange(exchange_frame, uint8_t(state), own, bytes, peer_blocks)) {
      lost = 1;
      if (logging) std::fprintf(stderr, "comm link lost at frame %llu\n", (unsigned long long)frame());
    }
    exchange_frame += 1;
  } else if (!link) {
    // Without a port the board is cabinet 1 of 1 and waits for its own state alone; it links at
    // once with status 0x2021.
    bytes[0] = uint8_t(state);
  }
  if (lost) {
    if (state > 1) status = 0x4000;
    return;
  }
  if (state == 0) return;
  mailbox = (mailbox + 1) & 0xFF;
  if (state == 2) {
    for (int i = 0; i < count; ++i)
      if (bytes[i] <= 1) return;
    state = 3;
    status = uint16_t(0x2000 | count << 5 | number);
    if (logging) std::fprintf(stderr, "comm linked: status1 %04x frame %llu\n", status, (unsigned long long)frame());
  }
  uint32_t size = block_size();
  if (link) {
    for (int k = 1; k <= count; ++k) {
      // Slot 0 at 0x100 is this cabinet's own block and slot k gets the block k places before it
      // in the ring. With three cabinets, number 1 fills slots 1, 2 and 3 from indexes 2, 1 and 0.
      if (k >= 2 && uint32_t(k + 1) * size > 0xFF00) break;
      int from = (((number - 1 - k) % count) + count) % count;
      std::memcpy(b + 0x100 + k * size, peer_blocks[from], size);
    }
  }
  if (logging && frame() % 300 == 0) {
    std::fprintf(stderr, "comm blocks frame %llu own:", (unsigned long long)frame());
    for (int i = 0; i < 24; ++i) std::fprintf(stderr, " %02x", own[i]);
    std::fputs(" | slot1:", stderr);
    for (int i = 0; i < 24; ++i) std::fprintf(stderr, " %02x", b[0x100 + size + i]);
    std::fputc('\n', stderr);
  }
  // A big-endian 16-bit count in bytes 4 and 5 of the bank, advanced while linked and wrapping
  // from 0xFFFF to 0.
  uint16_t counter = uint16_t(b[4] << 8 | b[5]) + 1;
  b[4] = uint8_t(counter >> 8);
  b[5] = uint8_t(counter);
}

void CommBoard::log_frame_writes() {
  if (logging && write_count > 0)
    std::fprintf(stderr, "comm ram writes frame %llu: %u at 0x%04x-0x%04x bank %u\n", (unsigned long long)frame(),
                 write_count, write_low, write_high, unsigned(bank & 1));
  // Cleared with logging off as well; the extreme values let the first write of the next frame set
  // both ends.
  write_count = 0;
  write_low = 0xFFFFFFFF;
  write_high = 0;
}

}  // namespace m3
