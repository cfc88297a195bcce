#pragma once
// The direct tier: integer, floating-point, load/store and branch blocks translated straight
// into x86-64 code, without a C compiler, and linked to each other.
//
// Code shape. In a block rbx holds the context (biased by 128), rbp the register state, r13
// the state plus 384 (LR, CTR, CR, XER fields), r12 the read page table and r15 the
// instructions the call may still run; r14 names the block on the ways to the C side. Guest
// registers live in the state, and those a block reads twice also in rdi, r8-r10 and r14
// (written through); a loop pins its most used ones, CTR when it counts with it, and CR when
// its words touch CR only through compares, record forms and branch tests, there for the
// whole block. Floating-point registers read twice are held the same way in
// xmm3-xmm15; xmm0-xmm2 are scratch. Loads, stores and CR fields go through short shared
// routines (inline in loops, their slow calls after the block's end); a bc right after the
// compare that sets its field jumps on the compare's flags, the field written on both of its
// ways, and a bc further on in the block compares again while the operands hold their
// values. An access takes the host page of the chain's last read (or write) when its page is
// the same, without the table load, and a read also the page read before that one; a slow
// access and every chain entry forget those pages.
// The memory routines' slow paths are C, keep the held registers, and find the block and word
// by the routine call's return address.
// FPSCR[FPRF] is written before the next word that may leave the block or read it, or by the
// slow path that ends the chain.
//
// Linking. Every exit of a block is a jump (a bc on one condition: its conditional jump) to a
// stub in the block's cold code that asks the C side where the chain goes; when the target is a
// block of this tier, the jump is pointed at the target's body (written through a second,
// writable mapping of the code space) and the target notes the exit. An exit that closes a
// loop the poll skipper watches links only once the skipper has dropped the loop (or with the
// skipper off), and then to the loop's own next turn, which keeps the pinned registers and
// counts the turns for the second tier; other loops are entered from the run loop, which counts
// their calls. Each body starts by testing that its words fit the budget (r15), so the chain
// stops exactly where the run loop would (else it leaves through the block's cold code, which
// names the block by its record). Returns and jumps through CTR look their target up inline
// in a table of kTargets bodies by address. Invalidating a block points its incoming exits
// back at their stubs and clears its table slot: a cost proportional to the links made to it.
// A chain whose next block belongs to the C tier goes on there through the run loop's own
// link rules.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "plat/exec_memory.h"
#include "ppc/cpu.h"

namespace rec {

struct X64Block;

class X64Tier {
 public:
  // One block to compile and what came of it.
  struct Job {
    uint32_t address = 0;
    const std::vector<uint32_t>* words = nullptr;  // null: not for this tier
    ppc::BlockFn fn = nullptr;
  };

  X64Tier();
  ~X64Tier();
  X64Tier(const X64Tier&) = delete;
  X64Tier& operator=(const X64Tier&) = delete;

  // False when the code space could not be reserved: every block then goes to the C tiers.
  bool ok() const { return space_.exec != nullptr; }
  // True when every word of the block has a translation here.
  static bool accepts(const uint32_t* words, size_t count);

  // Compile thread: translates the jobs into one region of the code space; a job this tier
  // cannot take keeps a null fn. bytes: host code bytes written; cold_bytes: those of them in
  // the cold part (entries, exit stubs); data_bytes: bytes of the link records beside them.
  void compile(std::vector<Job>& jobs, uint64_t& bytes, uint64_t* data_bytes = nullptr, uint64_t* cold_bytes = nullptr);

  // CPU thread.
  bool owns(ppc::BlockFn fn) const {
    return reinterpret_cast<uintptr_t>(fn) - reinterpret_cast<uintptr_t>(space_.exec) < space_.size;
  }
  // The block's code is installed at its address: links may now be made to it.
  void installed(ppc::BlockFn fn);
  // The block at address is no longer installed there: no jump reaches its body any more.
  void unlink(uint32_t address);
  void unlink_all();
  // CPU thread: exits pointed at a block's body, and pointed back at their stubs since.
  uint64_t links_made = 0, links_undone = 0;
  // Wires the context for this tier's code.
  void wire(ppc::Ctx& c);

  // Shared routines the blocks call (addresses inside the code space).
  struct Routines {
    uint8_t *enter, *exit_common, *head_fail;
    uint8_t *ld8, *ld16, *ld32, *ld64, *st8, *st16, *st32, *st64;
    uint8_t* multiple;   // lmw, stmw: eax = address
    uint8_t* crf[2][8];  // CR field from the flags: [unsigned][field]
    uint8_t* fprf;       // FPSCR[FPRF] from the class of the double whose bits are in rax
    uint8_t* fp_nan;     // xmm0 = the NaN an operation of ecx's kind gives frA, frB, frC (xmm0-2)
    uint8_t* fctiw;      // edx = xmm0 to a word in rounding mode ecx
  };
  const Routines& routines() const { return r_; }

  // Internal to the tier's C helpers.
  struct Target {
    uint32_t address;
    uint32_t pad;
    void* body;
  };
  static constexpr uint32_t kTargets = 131072;  // the code masks addresses with 0x7FFFC
  static X64Block* block_of(ppc::BlockFn fn);
  // CPU thread: the block whose body holds the code address (a return address in it).
  X64Block* block_at(const uint8_t* code);
  void link(X64Block* from, uint32_t exit, X64Block* to);
  // Points the jump whose offset is at site (executable mapping) at target.
  void point(uint8_t* site, const uint8_t* target);
  void remember_target(X64Block* to);

 private:
  void make_routines();
  // Room for size bytes of code (16-byte aligned), as its place in the executable mapping.
  uint8_t* carve(size_t size);
  uint8_t* writable(uint8_t* exec) const { return space_.write + (exec - space_.exec); }
  void forget(X64Block* b);

  plat::DualMapping space_;
  size_t used_ = 0;  // compile thread
  Routines r_{};
  std::vector<Target> targets_;
  std::mutex blocks_mutex_;  // the list of made blocks (compile thread adds, destructor frees)
  std::vector<std::unique_ptr<X64Block>> blocks_;
  std::map<uintptr_t, X64Block*> bodies_;  // by body address (under blocks_mutex_)
  // block_at's recent answers (CPU thread): bodies never move or go, so an answer holds for
  // good, and a device polled through a slow path takes no lock.
  struct Seen {
    const uint8_t* code;
    X64Block* block;
  };
  std::array<Seen, 256> seen_{};
  std::unordered_map<uint32_t, X64Block*> live_;  // CPU thread
};

}  // namespace rec
