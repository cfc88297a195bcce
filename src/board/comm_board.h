#pragma once
// The communication board of a linked cabinet: shared RAM in two banks, a few registers
// with the mailbox, the RAM of its own (never run) 68000, and the per-frame exchange of one
// block of shared memory with the other cabinets through an m3::LinkPort.
#include <cstdint>
#include <vector>

#include "board/link_port.h"

namespace m3 {

class CommBoard {
 public:
  uint8_t shared_ram[131072] = {};  // bank 0 at 0x00000, bank 1 at 0x10000, guest byte order
  uint16_t cpu_ram[32768] = {};     // word i is 68000 address 2 i
  uint16_t bank = 0;
  uint16_t mailbox = 0;
  uint16_t status = 0;
  uint8_t link_on = 0;
  LinkPort* link = nullptr;  // not owned
  uint32_t exchange_frame = 0;
  uint8_t lost = 0;
  uint8_t peer_blocks[8][1024] = {};
  const uint64_t* frame_counter = nullptr;
  const uint32_t* cpu_pc = nullptr;
  int32_t state = 0;  // 0 off, 2 linking, 3 linked
  bool logging = false;
  uint32_t write_low = 0xFFFFFFFF;
  uint32_t write_high = 0;
  uint32_t write_count = 0;
  uint32_t last_read_logged[128] = {};
  std::vector<uint64_t> ram_access_logged;

  CommBoard() = default;
  CommBoard(const CommBoard&) = delete;
  CommBoard& operator=(const CommBoard&) = delete;

  void reset();
  // The aligned 64-bit word at an offset of the 0x40000-byte window (guest byte order).
  uint64_t read(uint32_t offset, uint64_t mask);
  void write(uint32_t offset, uint64_t value, uint64_t mask);
  void end_frame();
  void log_frame_writes();

  uint16_t register_value(int r) const;
  void write_register(int r, uint16_t v);
  void mailbox_command(uint16_t v);
  // Block size the exchange copies per slot: 68000 word 0x404 when 64..1024, else 848.
  uint32_t block_size() const;
  uint8_t* selected_bank() { return shared_ram + (bank & 1) * 0x10000; }

 private:
  uint64_t frame() const { return frame_counter ? *frame_counter : 0; }
  uint32_t pc() const { return cpu_pc ? *cpu_pc : 0; }
  void log_register(const char* kind, int r, uint16_t v);
  void log_ram_access(bool write, uint32_t offset);
  uint16_t group_read(uint32_t g);
  void group_write(uint32_t g, uint8_t b0, uint8_t b1, bool m0, bool m1);
};

}  // namespace m3
