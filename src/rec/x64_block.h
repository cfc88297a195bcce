#pragma once
// Internal to the direct tier: what it keeps of a compiled block, and the block translator.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "rec/x64_asm.h"
#include "rec/x64_tier.h"

namespace rec {

struct X64Exit {
  enum : uint8_t {
    kLink,  // linked on its first use when the target is a block of this tier
    kPoll,  // may close a poll loop: asks the C side at every use, as the run loop's chain does
    kRedo,  // the chain ends and the interpreter runs the target word
  };
  uint32_t npc = 0;
  uint8_t k = 0;  // words of the block run when it is taken
  uint8_t kind = kLink;
};

// The link record after a block's code, reached through r14: the block and its address in the
// 16 bytes below r14, the cells from r14 up.
constexpr int32_t kRecordBlock = -16, kRecordAddress = -8;

struct X64Block {
  uint32_t address = 0;
  uint32_t count = 0;
  std::vector<uint32_t> words;
  std::vector<X64Exit> exits;
  void** cell = nullptr;     // the first cell, in the executable mapping
  uint8_t* entry = nullptr;  // the C entry (what the block table holds)
  uint8_t* body = nullptr;   // where linked code jumps
  // Cells of other blocks pointed at this body.
  std::vector<std::pair<X64Block*, uint32_t>> incoming;
  bool live = false;
  bool loops = false;  // branches back to its start

  void** cells() const { return cell; }
  static X64Block* of_cells(void** cells) { return static_cast<X64Block*>(cells[-2]); }
};

// Offsets of the block's code in its buffer, and the routine calls to resolve once the code's
// place is known.
struct X64Code {
  size_t entry = 0, body = 0, cells = 0;
  std::vector<std::pair<size_t, const uint8_t*>> calls;  // rel32 position, absolute target
};

// Appends the block's code to the buffer: false (buffer as it was) when the block needs more
// exits than the tier has routines for.
bool x64_translate(X64Block& b, x64::Asm& a, X64Code& code, const X64Tier::Routines& r);
bool x64_accepts_word(uint32_t w);

}  // namespace rec
