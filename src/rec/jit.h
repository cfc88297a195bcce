#pragma once
// The recompiler: block table, compile thread on the C compiler library, block list and code
// cache files, slow paths and check mode. Implements the CPU's ppc::NativeCode.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ppc/cpu.h"
#include "rec/compiler.h"
#include "rec/emit.h"
#include "rec/x64_tier.h"

namespace rec {

// Code the recompiler serves besides the RAM from address 0: a window at the top of the
// address space, from rom_base up (the board's program ROM). The board fills it in; by
// default there is none.
struct CodeWindow {
  uint32_t rom_base = 0;  // 0: no window
};

struct CacheTables;

class Jit : public ppc::NativeCode {
 public:
  struct Request {
    uint32_t address = 0;
    uint32_t id = 0;  // 0 for the block list's requests
    std::vector<uint32_t> words;
  };
  struct Result {
    uint32_t address = 0;
    uint32_t id = 0;
    std::vector<uint32_t> words;
    ppc::BlockFn fn = nullptr;
    bool never = false;  // this block alone failed to compile
    uint8_t tier = 1;    // 2: made by the system's C compiler
  };
  struct CacheRecord {
    uint32_t address = 0;
    std::vector<uint32_t> words;
    uint32_t chunk = 0;
    uint32_t offset = 0;
    uint64_t hash = 0;
    uint8_t tier = 1;
  };
  // A function start that the compile of a region declared: its offset and the block it is for.
  struct Entry {
    uint32_t offset = 0;
    uint32_t address = 0;
    uint64_t hash = 0;  // block_hash of the block
  };
  struct Region {
    uint8_t* start = nullptr;
    uint64_t size = 0;
    std::vector<Entry> entries;  // movable regions only; a cached block must start at one of these
    uint8_t tier = 1;
  };

  // Statistics; the game thread reads them without the lock.
  uint64_t ready = 0, asked = 0, dropped = 0, invalidations = 0, checks = 0, check_differences = 0, from_cache = 0;
  double compile_seconds = 0;
  uint64_t kept_loaded = 0, not_kept = 0;
  double load_seconds = 0;
  uint64_t kept_at_reset = 0;
  uint64_t batches_failed = 0;  // batches that did not compile whole (then split)
  uint64_t compiled = 0;        // blocks the compile thread made code for
  // Bytes of the first tier's compiled batches and the guest words of their blocks, and the
  // blocks of the direct tier among them.
  uint64_t code_bytes = 0, code_words = 0;
  uint64_t direct_blocks = 0;
  uint64_t direct_cold_bytes = 0;  // of code_bytes, the direct tier's off its blocks' paths (entries, exit stubs)
  // The second tier (under the lock): blocks it made code for, installed, its compile seconds.
  uint64_t tier2_compiled = 0, tier2_installed = 0;
  double tier2_seconds = 0;

  Jit(ppc::Cpu& cpu, uint8_t* ram, uint32_t ram_size, const std::string& blocks_path, CodeWindow window = {});
  // Uses the given compiler instead of the default one, for every block (tests of the C path:
  // the direct tier is off).
  Jit(ppc::Cpu& cpu, uint8_t* ram, uint32_t ram_size, const std::string& blocks_path,
      std::unique_ptr<Compiler> compiler, CodeWindow window = {});
  ~Jit() override;
  Jit(const Jit&) = delete;
  Jit& operator=(const Jit&) = delete;

  // False when the compiler library did not fit: the CPU then runs without the recompiler.
  bool attached() const { return attached_; }

  void request(uint32_t pc, ppc::BlockEntry& entry) override;
  void install_ready() override;
  void invalidate(uint32_t address, uint32_t length) override;
  uint32_t check_block(ppc::Cpu& cpu, ppc::BlockEntry& entry, uint32_t pc) override;
  void keep_native_blocks();

  // One line for the statistics at exit: blocks compiled and installed, compile seconds and the
  // share of the guest's instructions since this recompiler was made (or the board's last
  // reset) that ran compiled.
  std::string summary() const;

  // Waits until no request is queued or being compiled (tests, benchmarks, tools).
  void wait_idle();
  // Code regions owned by this recompiler (freed with it).
  size_t region_count() const;
  const StateLayout& layout() const { return layout_; }
  // The direct tier (null when off), for its statistics.
  const X64Tier* direct_tier() const { return x64_.get(); }

  // Internal operations, public for tests.
  void install(ppc::BlockEntry& entry, const Result& r);
  bool remember(uint32_t address, const std::vector<uint32_t>& words);
  ppc::BlockEntry* entry_of(uint32_t address);
  // Words of the block installed at the address (0 when none).
  uint32_t installed_words(uint32_t address) const;
  void load_code_cache(int tier = 1);
  void save_code_cache(int tier = 1);
  // True while the second tier may still compile (the system's C compiler was found and has not
  // failed).
  bool tier2_on() const;
  // Blocks the second tier has compiled so far (read under the lock).
  uint64_t tier2_made() const;
  // On the CPU's thread: hands the hottest blocks to the second tier now and waits until it has
  // compiled them (or turned itself off); the next run installs them.
  void tier2_settle();
  void read_block_list();
  void write_block_list();

 private:
  void init(std::unique_ptr<Compiler> compiler, bool direct);
  // The batch's blocks that the direct tier takes, compiled into results; the rest are left.
  // Blocks the interpreter asked for that lie inside another block of the batch, word for word,
  // and start where that block goes on past a branch or jumps to (asked for before the larger
  // block was there), are not compiled: their entries go back to counting hits, and ask again if
  // they are still entered on their own.
  void defer_covered(std::vector<Request>& batch, std::vector<Result>& results);
  void compile_direct(std::vector<Request>& batch, std::vector<Result>& results);
  void compile_loop();
  void tier2_loop();
  // On the CPU's thread: the calls since the last look of every installed first-tier block, and
  // the hottest of them handed to the second tier.
  void tier2_snapshot(bool force);
  void tier2_off(const std::string& why);
  // Compiles the batch; on failure splits it until the failing blocks are found.
  void compile_batch(const std::vector<Request>& batch, std::vector<Result>& results, std::vector<CacheRecord>& records,
                     std::vector<Region>& regions, uint64_t& unkept, uint64_t& bytes);
  uint32_t word_at(uint32_t a) const;
  // The blocks of a code cache file just read, placed at region (chunk k at starts[k]).
  uint64_t take_cached_blocks(CacheTables& t, uint8_t* region, const std::vector<uint64_t>& starts, int tier);

  ppc::Cpu& cpu_;
  uint8_t* ram_;
  uint32_t ram_size_;
  std::string blocks_path_, code_path_;
  StateLayout layout_{};
  bool attached_ = false;
  uint64_t start_cycles_ = 0, start_compiled_ = 0;
  std::unique_ptr<Compiler> cc_;
  std::unique_ptr<X64Tier> x64_;  // the direct tier, null when off
  std::string prelude_;
  int opt_level_ = 2;

  // Block pages of the RAM from address 0 and of the code window at the top, in one
  // zero-filled mapping: the system gives memory only to the parts touched, which are the
  // pages code runs in.
  uint8_t* table_ = nullptr;
  size_t table_bytes_ = 0;
  uint32_t ram_pages_ = 0, table_pages_ = 0;
  uint32_t window_page_ = 0x10000;  // the code window's first page (0x10000: none)
  // Index of a guest page in the table, -1 for a page that holds no code.
  int32_t slot_of(uint32_t page) const;
  ppc::BlockEntry* page_entries(int32_t slot) const;
  std::vector<uint8_t> code_bitmap_;

  std::unordered_map<uint32_t, std::vector<Result>> kept_;
  std::unordered_map<uint32_t, std::vector<std::vector<uint32_t>>> known_;
  std::vector<uint32_t> known_order_;
  uint32_t last_id_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable work_, idle_;
  std::deque<Request> requests_;
  std::vector<Result> results_;
  std::atomic<bool> results_waiting_{false};  // results_ may hold something (set under the lock)
  std::vector<Region> chunks_;
  std::vector<CacheRecord> cache_records_;
  bool cache_dirty_ = false;
  bool stop_ = false;
  int busy_ = 0;  // batches being compiled
  std::vector<std::thread> threads_;

  // The second tier: its compiler, thread and files. hot_ lists the installed blocks of the
  // first tier with their calls (CPU thread only); t2_queue_ the blocks handed over.
  struct Hot {
    uint32_t address = 0;
    std::vector<uint32_t> words;
    ppc::BlockFn fn = nullptr;
    uint32_t last_hits = 0;
    uint64_t calls = 0;
    bool done = false;  // handed to the second tier, or made by it
  };
  // An installed block's calls so far: its entry's hits, and a watched loop's turns in its own
  // direct-tier code.
  uint32_t calls_of(const ppc::BlockEntry& e) const;
  std::unique_ptr<Compiler> cc2_;
  std::string code2_path_;
  std::vector<Hot> hot_;
  std::unordered_map<uint64_t, size_t> hot_index_;
  uint64_t t2_hot_ = 20000, t2_max_ = 2000, t2_handed_ = 0;
  double t2_max_seconds_ = 300;
  std::atomic<bool> t2_want_{false};
  bool t2_dead_ = false;                   // under the lock
  std::deque<Request> t2_queue_;           // under the lock
  uint64_t t2_seq_ = 0, t2_done_seq_ = 0;  // under the lock
  std::condition_variable t2_work_, t2_done_;
  bool cache_dirty2_ = false;  // under the lock

  // Check mode.
  std::unordered_map<uint32_t, uint32_t> check_counts_;
  std::vector<uint8_t> check_ram_;
};

// Slow paths and imports of compiled code.
uint64_t guest_read(ppc::Ctx* c, uint32_t address, uint32_t size, uint32_t index, uint32_t pc);
void guest_write(ppc::Ctx* c, uint32_t address, uint64_t value, uint32_t size, uint32_t index, uint32_t pc);
uint32_t d2_fctiw(double x, uint32_t mode);
double sqrt_import(double x);
double nan_result(uint32_t op, double a, double b, double c);
void* resolve_import(const char* name);

// FNV-1a 64 of bytes.
uint64_t fnv1a(const void* data, size_t n, uint64_t h = 0xcbf29ce484222325ull);
uint64_t build_hash(const StateLayout& layout, const std::string& tag, int opt_level);
uint64_t block_hash(uint32_t address, const std::vector<uint32_t>& words, const StateLayout& layout);

}  // namespace rec
