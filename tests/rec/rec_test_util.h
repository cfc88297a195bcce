#pragma once
// Helpers of the recompiler tests: a small bus with mapped, read-only and device pages, a
// batch compiler for hand-made blocks, and the wiring of a processor's context for compiled
// code. The words come from support/ppc_asm.h.
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ppc/cpu.h"
#include "rec/compiler.h"
#include "rec/emit.h"
#include "rec/jit.h"
#include "support/ppc_asm.h"

namespace rectest {

// Pages 0-3 RAM (read and write), page 4 read-only, everything else a device whose reads are a
// pure function of the address and whose writes are recorded byte by byte.
class TestBus : public ppc::Bus {
 public:
  static constexpr uint32_t kRamPages = 4;
  std::vector<uint8_t> ram = std::vector<uint8_t>(kRamPages * 0x10000);
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x10000);
  std::map<uint32_t, uint8_t> device;  // bytes written to device space
  uint64_t slow_writes = 0;

  TestBus() {
    for (uint32_t p = 0; p < kRamPages; ++p) read_pages[p] = write_pages[p] = ram.data() + p * 0x10000;
    read_pages[4] = rom.data();
  }
  static uint8_t dev_byte(uint32_t a) { return uint8_t((a * 2654435761u) >> 24 ^ a); }
  uint8_t slow_read8(uint32_t a) override { return dev_byte(a); }
  uint16_t slow_read16(uint32_t a) override { return uint16_t(dev_byte(a) << 8 | dev_byte(a + 1)); }
  uint32_t slow_read32(uint32_t a) override { return uint32_t(slow_read16(a)) << 16 | slow_read16(a + 2); }
  uint64_t slow_read64(uint32_t a) override { return uint64_t(slow_read32(a)) << 32 | slow_read32(a + 4); }
  void slow_write8(uint32_t a, uint8_t v) override {
    ++slow_writes;
    device[a] = v;
  }
  void slow_write16(uint32_t a, uint16_t v) override {
    slow_write8(a, uint8_t(v >> 8));
    slow_write8(a + 1, uint8_t(v));
  }
  void slow_write32(uint32_t a, uint32_t v) override {
    slow_write16(a, uint16_t(v >> 16));
    slow_write16(a + 2, uint16_t(v));
  }
  void slow_write64(uint32_t a, uint64_t v) override {
    slow_write32(a, uint32_t(v >> 32));
    slow_write32(a + 4, uint32_t(v));
  }
};

struct Block {
  uint32_t address = 0;
  std::vector<uint32_t> words;
};

// Compiles blocks in one batch (named t0, t1, ...) and keeps the code alive.
class BlockCompiler {
 public:
  rec::StateLayout layout = rec::cpu_layout(4);
  std::unique_ptr<rec::Compiler> cc = rec::make_tcc_compiler();
  std::vector<std::unique_ptr<rec::CompiledBatch>> batches;
  std::string last_error;

  std::vector<ppc::BlockFn> compile(const std::vector<Block>& blocks) {
    std::string text = rec::emit_prelude(layout);
    for (size_t i = 0; i < blocks.size(); ++i)
      rec::emit_block(text, ("t" + std::to_string(i)).c_str(), blocks[i].address, blocks[i].words.data(),
                      int32_t(blocks[i].words.size()), layout);
    std::vector<ppc::BlockFn> fns(blocks.size(), nullptr);
    auto b = cc->compile(text, rec::resolve_import, last_error);
    if (!b) return fns;
    for (size_t i = 0; i < blocks.size(); ++i)
      fns[i] = reinterpret_cast<ppc::BlockFn>(b->lookup(("t" + std::to_string(i)).c_str()));
    batches.push_back(std::move(b));
    return fns;
  }
  ppc::BlockFn compile_one(const Block& b) { return compile({b})[0]; }
};

// Points the CPU's context at its bus and the slow paths (or none, with io false).
inline void wire_ctx(ppc::Cpu& cpu, const uint8_t* bitmap, bool io = true) {
  cpu.ctx.st = reinterpret_cast<uint8_t*>(static_cast<ppc::State*>(&cpu));
  cpu.ctx.rp = cpu.bus->read_pages;
  cpu.ctx.wp = cpu.bus->write_pages;
  cpu.ctx.cb = bitmap;
  cpu.ctx.cpu = &cpu;
  cpu.ctx.rd = io ? rec::guest_read : nullptr;
  cpu.ctx.wr = io ? rec::guest_write : nullptr;
  cpu.ctx.sqrt_fn = rec::sqrt_import;
  cpu.ctx.fctiw_fn = rec::d2_fctiw;
  cpu.ctx.nan_fn = rec::nan_result;
  cpu.ctx.synced = 0;
  cpu.ctx.io = 0;
  cpu.ctx.next = nullptr;  // one block a call: no linking
}

}  // namespace rectest
