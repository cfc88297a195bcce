// A flat 16 MB memory for the 68000 tests, recording which bytes were written.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "cpu/m68000.h"

namespace m3::test {

// Backs the core's bus with one 16 MB array, so a test can plant code and data, run the core and
// look at the outcome. Core writes pass through write8, which logs each byte's address before
// calling the hook, while the poke methods change memory unlogged. Addresses wrap at 24 bits.
class FlatBus : public M68kBus {
 public:
  FlatBus() : mem(1u << 24, 0) {}

  uint32_t read8(uint32_t a) override { return mem[a & 0xFFFFFF]; }
  uint32_t read16(uint32_t a) override {
    a &= 0xFFFFFF;
    return (mem[a] << 8) | mem[(a + 1) & 0xFFFFFF];
  }
  void write8(uint32_t a, uint32_t v) override {
    a &= 0xFFFFFF;
    mem[a] = static_cast<uint8_t>(v);
    written.push_back(a);
    if (on_write) on_write(a, v & 0xFF);
  }
  // The high byte goes first, so a word at 0x1000 logs 0x1000 then 0x1001, and on_write runs once
  // between them with the word half stored.
  void write16(uint32_t a, uint32_t v) override {
    write8(a, v >> 8);
    write8(a + 1, v);
  }
  int32_t int_ack(int level) override {
    acks.push_back(level);
    if (on_ack) return on_ack(level);
    return kAutovector;
  }

  void poke16(uint32_t a, uint32_t v) {
    mem[a & 0xFFFFFF] = static_cast<uint8_t>(v >> 8);
    mem[(a + 1) & 0xFFFFFF] = static_cast<uint8_t>(v);
  }
  void poke32(uint32_t a, uint32_t v) {
    poke16(a, v >> 16);
    poke16(a + 2, v);
  }
  uint32_t peek16(uint32_t a) const { return (mem[a & 0xFFFFFF] << 8) | mem[(a + 1) & 0xFFFFFF]; }
  uint32_t peek32(uint32_t a) const { return (peek16(a) << 16) | peek16(a + 2); }

  std::vector<uint8_t> mem;
  std::vector<uint32_t> written;
  std::vector<int> acks;
  std::function<int32_t(int)> on_ack;                // int_ack result; autovector when unset
  std::function<void(uint32_t, uint32_t)> on_write;  // called after each byte written
};

}  // namespace m3::test
