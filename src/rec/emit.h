#pragma once
// The C generator: the prelude of every batch, one C function per block, and the tests that
// decide which words can be translated and which end a block. Output is a deterministic
// function of the layout, the name, the address and the words.
#include <cstdint>
#include <string>

#include "ppc/opcodes.h"

namespace rec {

// Byte offsets of the CPU's register fields and the time-base divider.
struct StateLayout {
  uint32_t o_r, o_f, o_pc, o_lr, o_ctr, o_cr, o_msr, o_fpscr, o_so, o_ov, o_ca, o_bc, o_srr0, o_srr1, o_sprg, o_dar,
      o_dsisr, o_dec, o_sdr1, o_ear, o_tb, o_hid0, o_hid1, o_iabr, o_pvr, o_sr;
  uint32_t tbdiv;
};

// The layout of ppc::Cpu with the given divider.
StateLayout cpu_layout(uint32_t tb_divider);

// Flags of the locals other than registers (load and store sets).
enum LocalFlag : uint32_t { kCr = 1, kSo = 2, kOv = 4, kCa = 8, kBc = 16, kLr = 32, kCtr = 64, kFpscr = 128 };

struct Emitter {
  uint32_t start = 0;
  std::string body;
  uint32_t gpr_load = 0, gpr_store = 0, fpr_load = 0, fpr_store = 0;
  uint32_t load = 0, store = 0;  // LocalFlag sets
  bool fprf_pending = false, fp_checked = false, ended = false;
  // In a block with jumps inside itself and floating-point words, the result class is carried
  // over a jump instead of written at every turn: the local fpp says whether fl holds a class
  // not yet written. fprf_maybe: fpp decides (after a label), unless fprf_pending.
  bool fpp_on = false, fprf_maybe = false;
  bool looping = false;  // the block repeats itself: counts are k + the index
  int32_t count = 0;     // words of the block
  const uint32_t* words = nullptr;
  int32_t i = 0;

  uint32_t address() const { return start + 4u * uint32_t(i); }
  void use(uint32_t f) { load |= f; }
  void set(uint32_t f) {
    load |= f;
    store |= f;
  }
};

std::string emit_prelude(const StateLayout& layout);
void emit_block(std::string& out, const char* name, uint32_t address, const uint32_t* words, int32_t count,
                const StateLayout& layout);

bool ends_block(uint32_t word);
// A conditional bc without link: inside a loop block it becomes a side exit.
bool side_exit_ok(uint32_t word);
// A b without link, relative, at index k of a block of count words whose target is a later
// word of the block (or the next word): it jumps inside the block.
bool inner_jump_ok(uint32_t word, int32_t k, int32_t count);
// The target of a bc or b at the address (relative or absolute).
uint32_t branch_target(uint32_t address, uint32_t word);
// True when the block's last word branches back to its start: the block repeats inside one
// call while the CPU's budget for the call (ctx left) covers another turn.
bool loops_back(uint32_t address, const uint32_t* words, int32_t count);
// A short loop on a condition (no CTR count) back to the start may be a wait loop: the CPU
// gives it one turn a call while its poll-loop skipper watches it.
bool watched_loop(uint32_t address, const uint32_t* words, int32_t count);
// The index of the word inside the block that the branch at index k targets (a bc, or a b
// forward), or -1 (also for a branch to the next word).
int32_t inner_target(uint32_t address, const uint32_t* words, int32_t count, int32_t k);
// The count of instructions up to the current one plus extra, as text ("%d" or "k + %d";
// unsigned adds the u suffix).
std::string count_text(const Emitter& e, int32_t extra, bool is_unsigned = false);
bool classify_insn(uint32_t word, uint32_t next);

// Services of the instruction emitters.
void emit_line(Emitter& e, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
std::string gpr_read(Emitter& e, uint32_t k);
std::string gpr_write(Emitter& e, uint32_t k);
std::string fpr_read(Emitter& e, uint32_t k);
std::string fpr_write(Emitter& e, uint32_t k);
std::string hex_text(uint32_t v);
std::string exit_before(Emitter& e);
std::string exit_after(Emitter& e);
std::string fprf_flush_text(Emitter& e);
void fprf_flush(Emitter& e);
// Text before a jump to a label inside the block: hands the pending result class over.
std::string fprf_jump_text(Emitter& e);
std::string ea_d(Emitter& e, uint32_t w);
std::string ea_du(Emitter& e, uint32_t w);
std::string ea_x(Emitter& e, uint32_t w);
std::string ea_xu(Emitter& e, uint32_t w);
// assign holds one "%s" for the value read.
void emit_load(Emitter& e, const std::string& ea, uint32_t size, const std::string& assign);
void emit_store(Emitter& e, const std::string& ea, uint32_t size, const std::string& value, const std::string& trailer);

// The words of the block through the instruction table's emitter column.
void emit_insn(Emitter& e, uint32_t w);
// The emitter column: each name is a function of the emit_*.cpp file of its family, none
// writes the "#error" line of a word left to the interpreter.
#define PPC_OP_EMITTER(id, mnemonic, primary, xo, form, handler, emitter, flags) void emitter(Emitter& e, uint32_t w);
PPC_OPCODES(PPC_OP_EMITTER)
#undef PPC_OP_EMITTER
void emit_fp_check(Emitter& e);
// A conditional branch inside a block: leaves it when taken, else the block goes on.
void emit_side_exit(Emitter& e, uint32_t w);
void emit_inner_jump(Emitter& e, uint32_t w);
void emit_trap(Emitter& e, uint32_t to, const std::string& a, const std::string& b);
std::string branch_condition(Emitter& e, uint32_t bo, uint32_t bi, bool ctr_ok);
void emit_cr0(Emitter& e, const std::string& v);
void set_rd_rc(Emitter& e, uint32_t w, const std::string& v);
void set_ra_rc(Emitter& e, uint32_t w, const std::string& v);
std::string cr_bit_text(Emitter& e, uint32_t n);
std::string rotate_text(const std::string& reg, uint32_t sh);
std::string time_base_text(Emitter& e);
std::string or_join(const std::string& a, const std::string& b);
std::string nan_call(uint32_t code, const std::string& a, const std::string& b, const std::string& c);
uint32_t rotate_mask(uint32_t mb, uint32_t me);
// The special registers that compiled code reads and writes (mfspr, mtspr).
bool spr_readable(uint32_t spr);
bool spr_writable(uint32_t spr);

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace rec
