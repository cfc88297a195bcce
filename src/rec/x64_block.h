#pragma once
// Internal to the direct tier: what it keeps of a compiled block, and the block translator.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "rec/x64_asm.h"
#include "rec/x64_tier.h"

namespace rec {

// In a block rbx holds the context biased by kBias; ctx_at(offsetof(ppc::Ctx, f)) is f's
// displacement from rbx.
constexpr int32_t kBias = 128;
constexpr int32_t ctx_at(size_t offset) { return int32_t(offset) - kBias; }

struct X64Exit {
  enum : uint8_t {
    kLink,  // linked on its first use when the target is a block of this tier
    kPoll,  // may close a poll loop: asks the C side at every use while the skipper watches it
    kRedo,  // the chain ends and the interpreter runs the target word
  };
  uint32_t npc = 0;
  uint8_t k = 0;  // words of the block run when it is taken
  uint8_t kind = kLink;
  uint8_t* site = nullptr;  // the exit's jump offset (rel32) in the executable mapping
  uint8_t* stub = nullptr;  // where it points until linked: the way to the C side
};

// The link record in a block's cold code is the block and its address, 16 bytes; r14 points
// past it on the ways to the C side.

struct X64Block {
  uint32_t address = 0;
  uint32_t count = 0;
  std::vector<uint32_t> words;
  std::vector<X64Exit> exits;
  uint8_t* entry = nullptr;  // the C entry (what the block table holds)
  uint8_t* body = nullptr;   // where linked code jumps
  // Exits of other blocks pointed at this body (block, exit index).
  std::vector<std::pair<X64Block*, uint32_t>> incoming;
  bool live = false;
  bool loops = false;  // branches back to its start
  // A watched loop's next turn (null for other blocks): its closing exit is pointed here, not
  // at the body, once the skipper has dropped the loop, so the turns keep the pinned registers.
  uint8_t* turn = nullptr;
  uint32_t turns = 0;  // taken there (CPU thread): the second tier counts them as calls
  // Its memory routine calls: the return address (offset from the body), the word, and the
  // floating-point register whose value's class FPSCR[FPRF] does not hold yet (kNoFprf: none).
  struct Site {
    uint32_t offset;
    uint8_t word;
    uint8_t fprf;
  };
  static constexpr uint8_t kNoFprf = 0xFF;
  std::vector<Site> memory_sites;

  // The memory routine call that returns to ret.
  Site site_of(const uint8_t* ret) const {
    const uint32_t off = uint32_t(ret - body);
    for (const Site& s : memory_sites)
      if (s.offset == off) return s;
    return {off, 0, kNoFprf};
  }
  // The record has no alignment of its own in the cold code: read it bytewise.
  static X64Block* of_record(void** end) {
    X64Block* b;
    std::memcpy(&b, end - 2, sizeof b);
    return b;
  }
};

// A batch's code is two buffers: the bodies one after the other (hot), then the entries,
// budget-test exits and link records (cold). Offsets of each block's parts, and the jumps to
// resolve once the code's place is known.
struct X64Code {
  size_t entry = 0, body = 0, record_end = 0;  // cold, hot, cold
  static constexpr size_t kNoTurn = ~size_t(0);
  size_t turn = kNoTurn;                                      // hot: X64Block::turn
  std::vector<std::pair<size_t, const uint8_t*>> calls;       // hot rel32 position, absolute target
  std::vector<std::pair<size_t, const uint8_t*>> cold_calls;  // the same in the cold buffer
  struct Cross {
    bool from_cold;
    size_t pos;  // the rel32
    bool to_cold;
    size_t target;
  };
  std::vector<Cross> cross;    // between the two buffers
  size_t data = 0;             // bytes of link records (not code)
  std::vector<size_t> sites;   // hot: each exit's rel32, in order
  std::vector<size_t> stubs;   // cold: each exit's way to the C side
  std::vector<size_t> misses;  // hot: the block's jumps for a computed target not in the table
};

// Appends the block to the two buffers: false (buffers as they were) for a block of more than
// 64 exits (a byte names the exit on the way to the C side, and 0xFF a table miss).
bool x64_translate(X64Block& b, x64::Asm& hot, x64::Asm& cold, X64Code& code, const X64Tier::Routines& r);
bool x64_accepts_word(uint32_t w);
// Whether word w may write GPR k (true for a word it does not know).
bool x64_may_write_gpr(uint32_t w, uint32_t k);
// The update forms of loads and stores, which write rA.
bool x64_updates_ra(uint32_t w);

// The fast paths the shared routines run and looping blocks hold inline. A load: eax = address
// to edx = value (rdx for 8 bytes; eax kept), the rel8 jumps to take when the access is not plain host memory
// added to slow. A store: eax = address, edx = value; hit for a line of compiled code. A CR
// field from the flags of a compare (eax kept).
// far: the jumps away have 32-bit offsets (bind, not bind8).
// The host page is the chain's last one of the kind when the page is the same (Ctx x64_rpg,
// x64_rpb; x64_wpg, x64_wpb); else the fast path's jump miss goes to what x64_page_miss places
// away from the path (for a read the page read before, x64_rpg2 and x64_rpb2, then the table;
// for a write the table) and comes back.
struct X64PageMiss {
  size_t jump = 0, back = 0;
  bool write = false, far = false;
};
void x64_page_miss(x64::Asm& a, const X64PageMiss& miss);
void x64_load_fast(x64::Asm& a, uint32_t size, std::vector<size_t>& slow, X64PageMiss& miss, bool far = false);
void x64_store_fast(x64::Asm& a, uint32_t size, std::vector<size_t>& hit, std::vector<size_t>& slow, X64PageMiss& miss,
                    bool far = false);
void x64_crf(x64::Asm& a, bool is_unsigned, uint32_t field);
// The same field's value alone, shifted into place in ecx; returns the shift.
uint32_t x64_crf_value(x64::Asm& a, bool is_unsigned, uint32_t field);
// A word that sets a CR field from a compare's flags (integer compares, andi., andis., record
// forms of integer words) or branches on a CR bit.
bool x64_tests_or_sets_crf(uint32_t w);
// A word that reads or writes CR any other way (CR logic, mfcr, mtcrf, mcrxr, stwcx.,
// floating-point compares and record forms, mcrfs).
bool x64_touches_cr_otherwise(uint32_t w);

}  // namespace rec
