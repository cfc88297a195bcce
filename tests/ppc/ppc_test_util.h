#pragma once
// Helpers of the processor tests: a bus that maps 64 KB pages on first use, and the
// disassembly of words for failure messages.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ppc/bus.h"
#include "ppc/disasm.h"

namespace ppc_test {

struct SparseBus : ppc::Bus {
  std::vector<std::unique_ptr<uint8_t[]>> pages;
  uint64_t slow_writes = 0;
  uint8_t* page(uint32_t a) {
    uint32_t p = a >> 16;
    if (!read_pages[p]) {
      pages.emplace_back(new uint8_t[65536]());
      read_pages[p] = write_pages[p] = pages.back().get();
    }
    return read_pages[p];
  }
  void put32(uint32_t a, uint32_t v) { store32(page(a) + (a & 0xFFFF), v); }
  uint32_t get32(uint32_t a) { return load32(page(a) + (a & 0xFFFF)); }
  uint8_t slow_read8(uint32_t) override { return 0; }
  uint16_t slow_read16(uint32_t) override { return 0; }
  uint32_t slow_read32(uint32_t) override { return 0; }
  uint64_t slow_read64(uint32_t) override { return 0; }
  void slow_write8(uint32_t, uint8_t) override { ++slow_writes; }
  void slow_write16(uint32_t, uint16_t) override { ++slow_writes; }
  void slow_write32(uint32_t, uint32_t) override { ++slow_writes; }
  void slow_write64(uint32_t, uint64_t) override { ++slow_writes; }
};

// "addr: word  mnemonic operands" lines, one per word.
inline std::string disassemble(const std::vector<uint32_t>& words, uint32_t addr) {
  std::string out;
  for (uint32_t w : words) {
    char head[40];
    std::snprintf(head, sizeof head, "    %8x:\t%08x \t", addr, w);
    out += head + ppc::disassemble(w, addr) + "\n";
    addr += 4;
  }
  return out.empty() ? "(no words)\n" : out;
}

}  // namespace ppc_test
