#pragma once
// What the CPU shares with the recompiler: the per-word block table entry, the interface
// through which it asks for, installs, invalidates and checks compiled code, and the store
// path's test of the code bitmap.
#include <cstdint>

namespace ppc {

class Cpu;
struct Ctx;  // the context record of compiled code, laid out with the CPU's state

// A compiled block: runs from the CPU state reached through ctx and returns the
// instructions it executed.
using BlockFn = uint32_t (*)(Ctx* ctx);

struct BlockEntry {
  enum : uint8_t { None = 0, Queued = 1, Native = 2, Never = 3 };
  BlockFn fn = nullptr;  // null unless state is Native
  uint16_t len = 0;      // words in the installed block (1..64)
  uint8_t state = None;
  // 1: the block's last word is a conditional branch (bc); 2: a short bc on a condition back
  // to the block's start, a possible poll loop: one turn a call while the poll skipper looks.
  uint8_t loop = 0;
  uint32_t hits = 0;  // starts interpreted here while state was None, then calls while Native
  uint32_t id = 0;    // request id the entry waits for; 0 for cached results
};

// One array of these per 64 KB guest page that can hold code.
constexpr uint32_t kBlockPageEntries = 16384;
// The code bitmap covers the first 8 MB (one bit per 64-byte line) plus 16 spare bytes,
// so a store that starts below 8 MB and ends above it tests a valid byte.
constexpr uint32_t kCodeSpan = 0x800000;
constexpr uint32_t kCodeBitmapBytes = kCodeSpan / 512 + 16;

class NativeCode {
 public:
  virtual ~NativeCode() = default;
  virtual void request(uint32_t pc, BlockEntry& entry) = 0;
  virtual void install_ready() = 0;
  virtual void invalidate(uint32_t address, uint32_t length) = 0;
  virtual uint32_t check_block(Cpu& cpu, BlockEntry& entry, uint32_t pc) = 0;
};

// After a CPU store of n bytes at a: when any touched 64-byte line is marked, invalidate once.
inline void code_test(const uint8_t* bitmap, NativeCode* native, uint32_t a, uint32_t n) {
  if (!bitmap || a >= kCodeSpan) return;
  for (uint32_t l = a >> 6, last = (a + n - 1) >> 6; l <= last; ++l) {
    if (bitmap[l >> 3] >> (l & 7) & 1) {
      native->invalidate(a, n);
      return;
    }
  }
}

}  // namespace ppc
