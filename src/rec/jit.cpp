// Block table, requests, installs, invalidation, and the compile thread.
#include "rec/jit.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "plat/env.h"
#include "plat/exec_memory.h"
#include "plat/open_file.h"
#include "plat/process_id.h"
#include "plat/system.h"
#include "rec/switches.h"
#include "rec/x64_block.h"

namespace rec {

namespace {

// Makes each function name unique, even when both compile threads build the same address at once
// or a block is compiled again.
std::atomic<uint32_t> g_function_counter{0};

// The hash of the address seeds the hash of the words, so equal code at two addresses gets two
// keys. hot_index_ goes by this key alone.
uint64_t block_key(uint32_t address, const std::vector<uint32_t>& words) {
  return fnv1a(words.data(), 4 * words.size(), fnv1a(&address, 4));
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

Jit::Jit(ppc::Cpu& cpu, uint8_t* ram, uint32_t ram_size, const std::string& blocks_path, CodeWindow window)
    : cpu_(cpu), ram_(ram), ram_size_(ram_size), blocks_path_(blocks_path) {
  if (window.rom_base) window_page_ = window.rom_base >> 16;
  init(make_tcc_compiler(), true);
}

Jit::Jit(ppc::Cpu& cpu, uint8_t* ram, uint32_t ram_size, const std::string& blocks_path,
         std::unique_ptr<Compiler> compiler, CodeWindow window)
    : cpu_(cpu), ram_(ram), ram_size_(ram_size), blocks_path_(blocks_path) {
  if (window.rom_base) window_page_ = window.rom_base >> 16;
  init(std::move(compiler), false);
}

// Builds everything the CPU and the threads share, in order: test the compiler, map the block
// table, hook into the CPU, choose the tiers, load cached code, start the threads. If the compiler
// test or the mapping fails it returns before any hook or thread exists, and the object then stays
// idle.
void Jit::init(std::unique_ptr<Compiler> compiler, bool direct) {
  layout_ = cpu_layout(cpu_.tb_divider);
  // Baselines for summary(), so that instructions run before this object existed are not counted.
  start_cycles_ = cpu_.cycles;
  start_compiled_ = cpu_.compiled_instructions;
  cc_ = std::move(compiler);
  std::string why;
  if (!cc_ || !compiler_works(*cc_, why)) {
    std::fprintf(stderr, "recompiler: the C compiler library does not work here (%s); running without recompiler\n",
                 why.c_str());
    cc_.reset();
    return;
  }
  attached_ = true;
  prelude_ = emit_prelude(layout_);
  opt_level_ = rec_switches().jit_opt;

  // Block pages: the RAM from address 0, then the code window at the top.
  ram_pages_ = std::min<uint32_t>(ram_size_ / 65536, window_page_);
  table_pages_ = ram_pages_ + (0x10000 - window_page_);
  table_bytes_ = size_t(table_pages_) * ppc::kBlockPageEntries * sizeof(ppc::BlockEntry);
  // Anonymous memory reads as zero and takes real pages only when touched, so a large table costs
  // little. A zero entry must therefore mean an empty one; keep_native_blocks relies on the same.
  void* table = mmap(nullptr, table_bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (table == MAP_FAILED) {
    std::fprintf(stderr, "recompiler: no memory for the block table; running without recompiler\n");
    table_bytes_ = 0;
    cc_.reset();
    attached_ = false;
    return;
  }
  table_ = static_cast<uint8_t*>(table);
  madvise(table_, table_bytes_, MADV_HUGEPAGE);
  for (uint32_t page = 0; page < 0x10000; ++page)
    if (int32_t slot = slot_of(page); slot >= 0) cpu_.blocks[page] = page_entries(slot);
  // The CPU and the compiled stores test every store below 8 MB, whatever the RAM size.
  code_bitmap_.assign(ppc::kCodeBitmapBytes, 0);
  cpu_.code_bitmap = code_bitmap_.data();
  cpu_.native = this;

  const RecSwitches& sw = rec_switches();
  if (sw.jit_hot) cpu_.hot_threshold = uint32_t(*sw.jit_hot);
  bool check = sw.jit_check;
  cpu_.check_mode = check ? 1 : 0;
  cpu_.ctx.cpu = &cpu_;
  cpu_.ctx.nan_fn = nan_result;
  cpu_.ctx.fctiw_fn = d2_fctiw;
  cpu_.ctx.sqrt_fn = sqrt_import;
  if (direct && !sw.jit_no_direct) {
    x64_ = std::make_unique<X64Tier>();
    if (x64_->ok()) x64_->wire(cpu_.ctx);
    else x64_.reset();
  }
  if (!check && !sw.jit_no_io) {
    cpu_.ctx.rd = guest_read;
    cpu_.ctx.wr = guest_write;
  }

  // The second tier: the system's C compiler, for the hottest blocks, at the default level.
  const size_t slash = blocks_path_.find_last_of("/\\");
  const std::string cache_dir = slash == std::string::npos ? std::string() : blocks_path_.substr(0, slash + 1);
  if (opt_level_ >= 2) {
    // The threshold is at least 1 and the maximum at least 0, whatever the switches say, so the
    // casts to unsigned never see a negative number.
    t2_hot_ = uint64_t(std::max<int64_t>(1, sw.jit_tier2_hot.value_or(int64_t(t2_hot_))));
    t2_max_ = uint64_t(std::max<int64_t>(0, sw.jit_tier2_max.value_or(int64_t(t2_max_))));
    std::string scratch = cache_dir;
    if (scratch.empty()) {
      const char* tmp = plat::env("TMPDIR");
      scratch = tmp && *tmp ? tmp : "/tmp";
    } else {
      scratch.pop_back();
    }
    std::string why;
    cc2_ = make_cc_compiler(scratch, why);
    if (!cc2_) tier2_off(why);
  }

  if (!blocks_path_.empty()) {
    if (!sw.no_code_cache) {
      code_path_ = cache_dir + "code-linux-x86_64.bin";
      // The second tier's file first: a block it holds replaces the first tier's.
      if (cc2_) {
        code2_path_ = cache_dir + "code2-linux-x86_64.bin";
        load_code_cache(2);
      }
      load_code_cache(1);
    }
    read_block_list();
  }

  // The compiler library serialises every compile behind one lock: one thread suffices.
  threads_.emplace_back([this] {
    plat::set_thread_name("jit 0");
    compile_loop();
  });
  if (cc2_)
    threads_.emplace_back([this] {
      plat::set_background_thread("jit tier2");
      tier2_loop();
    });
}

// The order matters: stop and join the threads, detach from the CPU, save the caches, unmap the
// table, and only then free the code. Freeing any earlier could leave a thread or a table entry
// pointing at memory that is gone.
Jit::~Jit() {
  if (!attached_) return;
  {
    // stop_ is set under the lock so that a thread between testing its condition and going to
    // sleep cannot miss the wake-up.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  t2_work_.notify_all();
  t2_done_.notify_all();
  // A compile of the second tier in progress ends now: its process is killed.
  if (cc2_) cc2_->cancel();
  for (auto& t : threads_) t.join();
  // A newer recompiler may already be attached to the CPU: detach only what is still ours.
  if (cpu_.native == this) cpu_.native = nullptr;
  if (x64_ && cpu_.ctx.x64 == x64_.get()) cpu_.ctx.x64 = cpu_.ctx.x64_targets = nullptr;
  save_code_cache(1);
  if (cc2_) save_code_cache(2);
  write_block_list();
  if (cpu_.code_bitmap == code_bitmap_.data()) cpu_.code_bitmap = nullptr;
  for (uint32_t page = 0; page < 65536; ++page)
    if (int32_t slot = slot_of(page); slot >= 0 && cpu_.blocks[page] == page_entries(slot)) cpu_.blocks[page] = nullptr;
  munmap(table_, table_bytes_);
  // The CPU no longer reaches any compiled function: release the code.
  kept_.clear();
  results_.clear();
  for (auto& r : chunks_) plat::exec_free(r.start, size_t(r.size));
  chunks_.clear();
}

// Maps a guest page of 64 KB to its place in the table: RAM pages first, then the window pages
// right behind them, and -1 for pages that can hold no blocks.
int32_t Jit::slot_of(uint32_t page) const {
  if (page < ram_pages_) return int32_t(page);
  if (page >= window_page_) return int32_t(ram_pages_ + page - window_page_);
  return -1;
}

ppc::BlockEntry* Jit::page_entries(int32_t slot) const {
  return reinterpret_cast<ppc::BlockEntry*>(table_) + size_t(slot) * ppc::kBlockPageEntries;
}

// There is one entry per instruction word, so the offset in the page is divided by 4. Null means
// the page has no table, and callers must test for it.
ppc::BlockEntry* Jit::entry_of(uint32_t a) {
  ppc::BlockEntry* arr = cpu_.blocks[a >> 16];
  return arr ? &arr[(a & 0xFFFF) >> 2] : nullptr;
}

// The word at a from its host read page; false when the page has none.
static bool host_word(const ppc::Bus& bus, uint32_t a, uint32_t& w) {
  const uint8_t* p = bus.read_pages[a >> 16];
  // A word must lie whole within the page: offset 0xFFFC is the last that fits. On failure w is
  // left as it was, so callers set it first where they go on regardless.
  if (!p || (a & 0xFFFF) > 0xFFFC) return false;
  w = ppc::Bus::load32(p + (a & 0xFFFF));
  return true;
}

// A branch the block goes on past: forward, without link, relative; a b only a short way.
static bool passes_over(uint32_t a, uint32_t w) {
  const uint32_t op = w >> 26;
  if ((w & 3) || (op == 16 && !side_exit_ok(w)) || (op != 16 && op != 18)) return false;
  const uint32_t t = branch_target(a, w);
  // A block has at most 64 words, so a b that jumps 256 bytes or more can never land inside it.
  return t > a && (op == 16 || t - a < 4 * 64);
}

static bool words_match(const ppc::Bus& bus, uint32_t a, const std::vector<uint32_t>& words) {
  for (size_t i = 0; i < words.size(); ++i) {
    uint32_t w;
    if (!host_word(bus, a + 4 * uint32_t(i), w) || w != words[i]) return false;
  }
  return true;
}

uint32_t Jit::installed_words(uint32_t a) const {
  int32_t slot = slot_of(a >> 16);
  if (slot < 0) return 0;
  const ppc::BlockEntry& e = page_entries(slot)[(a & 0xFFFF) >> 2];
  return e.state == ppc::BlockEntry::Native ? e.len : 0;
}

// Puts finished code into a table entry, then does the bookkeeping that depends on it: the second
// tier's call counts and the code bitmap. The caller must have checked that r.words is what guest
// memory holds, and r.words must not be empty, as its last word is read.
void Jit::install(ppc::BlockEntry& e, const Result& r) {
  if (x64_ && x64_->owns(r.fn)) x64_->installed(r.fn);
  e.fn = r.fn;
  e.state = ppc::BlockEntry::Native;
  int32_t count = int32_t(r.words.size());
  e.len = uint16_t(count);
  e.loop = watched_loop(r.address, r.words.data(), count) ? 2 : (r.words.back() >> 26) == 16 ? 1 : 0;
  ++ready;
  if (cc2_) {
    // The direct tier's blocks go on to the second tier only when they loop: the system
    // compiler keeps a loop's CR in registers, while a straight block would lose its links.
    const bool direct_straight =
        x64_ && x64_->owns(r.fn) && !loops_back(r.address, r.words.data(), int32_t(r.words.size()));
    uint64_t key = block_key(r.address, r.words);
    auto it = hot_index_.find(key);
    if (it == hot_index_.end()) {
      hot_index_.emplace(key, hot_.size());
      // Counting starts from the entry's present count, since hits is not reset here. A block that
      // is already second-tier code enters as done and is not handed over again.
      hot_.push_back(Hot{r.address, r.words, r.fn, calls_of(e), 0, r.tier == 2 || direct_straight});
    } else {
      Hot& h = hot_[it->second];
      h.fn = r.fn;
      h.last_hits = calls_of(e);
      h.done = h.done || r.tier == 2 || direct_straight;
    }
  }
  if (r.address < ram_size_) {
    uint32_t first = r.address >> 6, last = (r.address + 4 * uint32_t(r.words.size()) - 1) >> 6;
    for (uint32_t l = first; l <= last; ++l) code_bitmap_[l >> 3] |= uint8_t(1u << (l & 7));
  }
}

bool Jit::remember(uint32_t address, const std::vector<uint32_t>& words) {
  auto& list = known_[address];
  for (auto& w : list)
    if (w == words) return false;
  list.push_back(words);
  known_order_.push_back(address);
  return true;
}

// Collects the words of the block at pc, trims or extends them, and then takes the cheapest way:
// install kept code with the same words, move a waiting block-list request to the front, or queue
// a new request. The entry ends up Native, Queued or Never.
void Jit::request(uint32_t pc, ppc::BlockEntry& entry) {
  const ppc::Bus& bus = *cpu_.bus;
  if (!bus.read_pages[pc >> 16] || (pc & 3)) {
    entry.state = ppc::BlockEntry::Never;
    return;
  }
  // A new id ties the result to this very request. Id 0 marks requests that did not start from an
  // entry, such as those from the block list.
  uint32_t id = ++last_id_;
  std::vector<uint32_t> list;
  // Words come only from host pages: the word after a page end is read from the next host
  // page when there is one, never through a device read. A forward branch does not end the
  // block: a bc becomes a side exit or a jump inside the block, a b a jump inside it (a b whose
  // target the block does not reach ends it).
  for (uint32_t a = pc; list.size() < 64 && (a >> 16) == (pc >> 16); a += 4) {
    uint32_t w = 0, next = 0;
    host_word(bus, a, w);
    if (!host_word(bus, a + 4, next)) next = 0;
    if (!classify_insn(w, next)) break;
    list.push_back(w);
    if (ends_block(w) && !passes_over(a, w)) break;
  }
  // Every b but the last word must land inside the block. A cut shortens the list, so a jump kept
  // before may now point outside, hence the repeat: in 20 words with a b at 5 to 15 and a b at 10
  // to 30, the first pass cuts to 11 words, the second to 6.
  for (bool cut = true; cut;) {
    cut = false;
    for (size_t k = 0; k + 1 < list.size(); ++k) {
      if ((list[k] >> 26) == 18 && !inner_jump_ok(list[k], int32_t(k), int32_t(list.size()))) {
        list.resize(k + 1);
        cut = true;
        break;
      }
    }
  }
  // A loop whose body holds conditional exits becomes one block when it branches back to
  // the hot address: it then repeats inside the block and leaves at its exits.
  if (!list.empty() && (list.back() >> 26) == 16 && list.size() < 64) {
    // Scans again with a weaker rule: a bc that side_exit_ok accepts is passed without a test of
    // its direction, until one branches back to pc. Without such a branch the first list stays.
    std::vector<uint32_t> ext;
    bool back = false;
    for (uint32_t a = pc; ext.size() < 64 && (a >> 16) == (pc >> 16); a += 4) {
      uint32_t w = 0, next = 0;
      host_word(bus, a, w);
      if (!host_word(bus, a + 4, next)) next = 0;
      if (!classify_insn(w, next)) break;
      ext.push_back(w);
      if (!ends_block(w)) continue;
      if ((w >> 26) == 16 && !(w & 3) && branch_target(a, w) == pc) {
        back = true;
        break;
      }
      if (!side_exit_ok(w)) break;
    }
    if (back && ext.size() > list.size()) list.swap(ext);
  }
  if (list.empty()) {
    if (rec_switches().jit_never) {
      uint32_t w = 0;
      host_word(bus, pc, w);
      std::fprintf(stderr, "untranslated %08x: %08x\n", pc, w);
    }
    entry.state = ppc::BlockEntry::Never;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto k = kept_.find(pc);
    // kept_ holds finished code by address, from before a reset or from results that found no
    // waiting entry. If its words equal the present ones it is installed at once and no compile is
    // needed.
    if (k != kept_.end()) {
      for (auto& r : k->second) {
        if (r.fn && r.words == list) {
          install(entry, r);
          ++from_cache;
          return;
        }
      }
    }
    auto kn = known_.find(pc);
    if (kn != known_.end() && std::find(kn->second.begin(), kn->second.end(), list) != kn->second.end()) {
      for (auto it = requests_.begin(); it != requests_.end(); ++it) {
        if (it->id == 0 && it->address == pc && it->words == list) {
          Request r = std::move(*it);
          requests_.erase(it);
          requests_.push_front(std::move(r));
          entry.state = ppc::BlockEntry::Queued;
          // Id 0 matches the id of the block-list result, which is how install_ready finds out
          // that this entry waits for it.
          entry.id = 0;
          return;
        }
      }
      // Remembered but nothing on its way (failed, invalidated, or already taken): a fresh request.
    }
  }
  entry.state = ppc::BlockEntry::Queued;
  entry.id = id;
  ++asked;
  // Must come before the list is moved into the request below.
  remember(pc, list);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // At the front, so the block the CPU wants now is compiled before the rest of the block list.
    requests_.push_front(Request{pc, id, std::move(list)});
  }
  work_.notify_one();
}

// Takes over what the compile threads finished. Each result goes one of three ways: second-tier
// code replaces or installs, a result with an id answers the entry that asked, and one with id 0
// fills an entry that has no code yet. Code that finds no entry to fill goes to kept_ for a later
// request().
void Jit::install_ready() {
  std::vector<Result> list;
  // Called at every start of the CPU's run: most find nothing, without taking the lock.
  if (!results_waiting_.load(std::memory_order_acquire)) return;
  if (t2_want_.exchange(false, std::memory_order_relaxed)) tier2_snapshot(false);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared under the lock that the compile threads hold while adding results, so a result added
    // after the swap sets the flag again.
    results_waiting_.store(false, std::memory_order_relaxed);
    if (results_.empty()) return;
    list.swap(results_);
  }
  const ppc::Bus& bus = *cpu_.bus;
  for (auto& r : list) {
    ppc::BlockEntry* e = entry_of(r.address);
    if (r.tier == 2) {
      // Second-tier code replaces the first tier's where the same words are installed, and is
      // what a later request of these words installs.
      if (!r.fn) continue;
      if (e && words_match(bus, r.address, r.words) &&
          (e->state != ppc::BlockEntry::Native || e->len == r.words.size())) {
        if (e->state == ppc::BlockEntry::Native) {
          // Links into the direct tier's code go: the chains reach the second tier's.
          if (x64_) x64_->unlink(r.address);
          // The words are the same, so len, loop and hits stay valid and only the function
          // changes.
          e->fn = r.fn;
        } else {
          install(*e, r);
        }
        ++tier2_installed;
        // New code at this address: check mode checks its first runs too.
        check_counts_.erase(r.address);
      }
      std::lock_guard<std::mutex> lock(mutex_);
      auto& kl = kept_[r.address];
      bool have = false;
      for (auto& k : kl) {
        if (k.words != r.words) continue;
        k.fn = r.fn;
        k.tier = 2;
        have = true;
      }
      if (!have) {
        r.id = 0;
        kl.push_back(std::move(r));
      }
      continue;
    }
    if (r.id != 0) {
      // An entry that was invalidated and asked for again has a newer id, so an old result cannot
      // fill it.
      if (e && e->state == ppc::BlockEntry::Queued && e->id == r.id) {
        if (!r.fn || !words_match(bus, r.address, r.words)) {
          // None lets the address be asked for again; Never is for blocks that cannot be compiled.
          // This is also the way back for blocks that defer_covered answered without code.
          e->state = r.never ? ppc::BlockEntry::Never : ppc::BlockEntry::None;
          e->hits = 0;
          ++dropped;
        } else {
          install(*e, r);
        }
        continue;
      }
      if (!r.fn) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      auto& kl = kept_[r.address];
      bool have = false;
      for (auto& k : kl) have = have || k.words == r.words;
      if (!have) {
        r.id = 0;
        kl.push_back(std::move(r));
      }
      continue;
    }
    if (!r.fn) {
      // A block-list block that failed: the entry waiting for it must not wait forever.
      if (e && e->state == ppc::BlockEntry::Queued && e->id == 0) {
        e->state = r.never ? ppc::BlockEntry::Never : ppc::BlockEntry::None;
        e->hits = 0;
      }
      continue;
    }
    if (e && e->state != ppc::BlockEntry::Native) {
      if (words_match(bus, r.address, r.words)) {
        install(*e, r);
        ++from_cache;
        continue;
      }
      if (e->state == ppc::BlockEntry::Queued && e->id == 0) {
        // The block list's words are not what memory holds now, so the entry goes back to None
        // instead of waiting for a result that will not come.
        e->state = ppc::BlockEntry::None;
        e->hits = 0;
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    kept_[r.address].push_back(std::move(r));
  }
}

// Drops the blocks that overlap the written range, in whole 64-byte lines. The code itself is not
// freed, only the table entries are emptied.
void Jit::invalidate(uint32_t address, uint32_t length) {
  if (!length) return;
  uint32_t first = address >> 6, last = (address + length - 1) >> 6;
  if (last < first) return;
  uint32_t lines = uint32_t(code_bitmap_.size()) * 8;
  for (uint32_t l = first; l <= last && l < lines; ++l) {
    if (!(code_bitmap_[l >> 3] >> (l & 7) & 1)) continue;
    // The bit can go because the scan below empties every entry that reaches into this line.
    code_bitmap_[l >> 3] &= uint8_t(~(1u << (l & 7)));
    ++invalidations;
    uint32_t s = l * 64;
    // A block has at most 64 words, so the earliest start that can reach the line is 252 bytes
    // before it: its last word is then the first of the line.
    for (uint32_t w = s >= 252 ? s - 252 : 0; w <= s + 60; w += 4) {
      ppc::BlockEntry* e = entry_of(w);
      if (!e || (e->state != ppc::BlockEntry::Queued && e->state != ppc::BlockEntry::Native)) continue;
      // The length of a queued block is not stored in the entry, so the full 256 bytes are
      // assumed. A native block of 4 words at s - 16 ends at s and stays; with 5 words it goes.
      uint32_t extent = e->state == ppc::BlockEntry::Native ? installed_words(w) * 4u : 256u;
      if (w + extent > s) {
        if (x64_ && e->state == ppc::BlockEntry::Native) x64_->unlink(w);
        e->fn = nullptr;
        e->len = 0;
        e->state = ppc::BlockEntry::None;
        e->hits = 0;
      }
    }
  }
}

// Empties the table but saves the installed code in kept_, so the same guest code runs compiled
// again without a compile. The words are read back from guest memory, so this must run before that
// memory is replaced.
void Jit::keep_native_blocks() {
  std::lock_guard<std::mutex> lock(mutex_);
  const ppc::Bus& bus = *cpu_.bus;
  // Only the table's resident host pages can hold an installed entry; the rest reads as zero.
  const size_t host_page = size_t(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((table_bytes_ + host_page - 1) / host_page, 1);
  if (mincore(table_, table_bytes_, resident.data()) != 0) std::fill(resident.begin(), resident.end(), 1);
  for (uint32_t page = 0; page < 65536; ++page) {
    int32_t slot = slot_of(page);
    if (slot < 0 || cpu_.blocks[page] != page_entries(slot)) continue;
    ppc::BlockEntry* arr = page_entries(slot);
    for (uint32_t i = 0; i < ppc::kBlockPageEntries; ++i) {
      ppc::BlockEntry& e = arr[i];
      size_t state_at = size_t(reinterpret_cast<uint8_t*>(&e.state) - table_);
      if (!(resident[state_at / host_page] & 1)) continue;
      uint32_t a = page << 16 | i << 2;
      if (e.state == ppc::BlockEntry::Native && e.fn) {
        std::vector<uint32_t> words;
        bool ok = true;
        uint32_t count = installed_words(a);
        for (uint32_t k = 0; k < count && ok; ++k) {
          uint32_t w = 0;
          ok = host_word(bus, a + 4 * k, w);
          words.push_back(w);
        }
        if (ok) {
          auto& kl = kept_[a];
          bool have = false;
          for (auto& k : kl) have = have || k.words == words;
          if (!have) {
            kl.push_back(Result{a, 0, std::move(words), e.fn, false});
            ++kept_at_reset;
          }
        }
      }
    }
  }
  // Every entry back to zero, and the memory back to the system.
  if (x64_) x64_->unlink_all();
  // For a private anonymous mapping MADV_DONTNEED makes the next read return zeros, which is an
  // empty entry; if it fails, the zeros are written by hand.
  if (madvise(table_, table_bytes_, MADV_DONTNEED) != 0) std::memset(table_, 0, table_bytes_);
  std::fill(code_bitmap_.begin(), code_bitmap_.end(), 0);
  check_counts_.clear();
  // The board's reset starts the CPU's counts again.
  start_cycles_ = start_compiled_ = 0;
}

std::string Jit::summary() const {
  uint64_t made, installed, made2;
  double seconds, seconds2;
  bool off;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    made = compiled;
    installed = ready;
    seconds = compile_seconds;
    made2 = tier2_compiled;
    seconds2 = tier2_seconds;
    off = t2_dead_;
  }
  uint64_t total = cpu_.cycles - start_cycles_;
  uint64_t native = cpu_.compiled_instructions - start_compiled_;
  char line[256];
  std::snprintf(line, sizeof line,
                "recompiler: %llu blocks compiled, %llu installed (%llu of them compiled earlier or read from the "
                "code cache), compiling %.2f s; "
                "%.1f%% of the guest instructions ran compiled",
                (unsigned long long)made, (unsigned long long)installed, (unsigned long long)from_cache, seconds,
                total ? 100.0 * double(native) / double(total) : 0.0);
  std::string s = line;
  if (cc2_ || off) {
    std::snprintf(line, sizeof line, "; second tier%s: %llu blocks compiled, %llu installed, compiling %.2f s",
                  off ? " (off)" : "", (unsigned long long)made2, (unsigned long long)tier2_installed, seconds2);
    s += line;
  }
  return s;
}

// Waits for the first tier only. Idle means that the results are ready to be installed, not that
// they are: install_ready() does that.
void Jit::wait_idle() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [&] { return (requests_.empty() && busy_ == 0) || stop_; });
}

size_t Jit::region_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return chunks_.size();
}

// Symbols of a batch for the Linux profiler ("/tmp/perf-PID.map": start, size, name).
static void write_perf_map(const std::vector<Jit::Request>& batch, const std::vector<std::string>& names,
                           CompiledBatch& cb, const Jit::Region& region) {
  std::vector<std::pair<uint8_t*, size_t>> fns;
  for (size_t k = 0; k < batch.size(); ++k)
    if (auto* p = static_cast<uint8_t*>(cb.lookup(names[k].c_str()))) fns.emplace_back(p, k);
  std::sort(fns.begin(), fns.end());
  std::string path = "/tmp/perf-" + std::to_string(plat::process_id()) + ".map";
  FILE* f = plat::open_file(path, "a");
  if (!f) return;
  for (size_t i = 0; i < fns.size(); ++i) {
    uint8_t* end = i + 1 < fns.size() ? fns[i + 1].first : region.start + cb.region_size();
    std::fprintf(f, "%lx %lx %s\n", (unsigned long)(uintptr_t)fns[i].first, (unsigned long)(end - fns[i].first),
                 names[fns[i].second].c_str());
  }
  std::fclose(f);
}

// M3_JIT_DUMP: a batch's C text, appended to the file.
static void dump_text(const std::string& text) {
  if (const char* dump = rec_switches().jit_dump) {
    if (FILE* f = plat::open_file(dump, "a")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
}

// Compiles one batch as a single C text and adds exactly one Result for each request, with a null
// fn where it failed. If the text does not compile, the batch is halved and each half tried alone,
// so one bad block among 400 is isolated by 200, 100, 50 and so on while the others still get
// code.
void Jit::compile_batch(const std::vector<Request>& batch, std::vector<Result>& results,
                        std::vector<CacheRecord>& records, std::vector<Region>& regions, uint64_t& unkept,
                        uint64_t& bytes) {
  std::string text = prelude_;
  std::vector<std::string> names;
  names.reserve(batch.size());
  for (auto& r : batch) {
    char name[32];
    std::snprintf(name, sizeof name, "b%08x_%u", r.address, g_function_counter.fetch_add(1) + 1);
    names.emplace_back(name);
    emit_block(text, name, r.address, r.words.data(), int32_t(r.words.size()), layout_);
  }
  dump_text(text);
  std::string error;
  auto t0 = std::chrono::steady_clock::now();
  std::unique_ptr<CompiledBatch> cb = cc_->compile(text, resolve_import, error);
  if (rec_switches().jit_times)
    std::fprintf(stderr, "batch %zu blocks, %zu bytes of C: compile+link %.1f ms\n", batch.size(), text.size(),
                 seconds_since(t0) * 1000);
  if (!cb && error.rfind("the compiler library failed", 0) == 0) {
    // The library is out of use for this process: nothing more is compiled, said once.
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) std::fprintf(stderr, "recompiler: %s\n", error.c_str());
    for (auto& r : batch) results.push_back(Result{r.address, r.id, r.words, nullptr, true});
    return;
  }
  if (!cb) {
    if (batch.size() == 1) {
      std::fprintf(stderr, "recompiler: block %08x did not compile (%s)\n", batch[0].address, error.c_str());
      results.push_back(Result{batch[0].address, batch[0].id, batch[0].words, nullptr, true});
      return;
    }
    std::fprintf(stderr, "recompiler: a batch of %zu blocks did not compile\n", batch.size());
    ++batches_failed;
    size_t half = batch.size() / 2;
    compile_batch(std::vector<Request>(batch.begin(), batch.begin() + long(half)), results, records, regions, unkept,
                  bytes);
    compile_batch(std::vector<Request>(batch.begin() + long(half), batch.end()), results, records, regions, unkept,
                  bytes);
    return;
  }
  Region region{static_cast<uint8_t*>(cb->region()), 0, {}};
  size_t page = plat::exec_page_size();
  // Rounded up to whole pages, 5000 bytes becoming 8192 with 4 KB pages, because the destructor
  // frees the region by this size.
  region.size = (cb->region_size() + page - 1) / page * page;
  // From here the Region stands for the code and ends up in chunks_, so the code outlives cb.
  cb->release_region();
  bytes += cb->region_size();
  uint32_t region_index = uint32_t(regions.size());
  bool movable = cb->movable();
  static const bool log = rec_switches().code_cache_log;
  if (log)
    std::fprintf(stderr, "code cache: batch of %zu: %s %zu\n", batch.size(), movable ? "movable" : "import",
                 batch.size());
  for (size_t k = 0; k < batch.size(); ++k) {
    auto fn = reinterpret_cast<ppc::BlockFn>(cb->lookup(names[k].c_str()));
    const Request& r = batch[k];
    if (fn && !code_path_.empty()) {
      if (movable) {
        uint32_t offset = uint32_t(reinterpret_cast<uint8_t*>(fn) - region.start);
        uint64_t hash = block_hash(r.address, r.words, layout_);
        region.entries.push_back(Entry{offset, r.address, hash});
        records.push_back(CacheRecord{r.address, r.words, region_index, offset, hash});
      } else {
        ++unkept;
      }
    }
    results.push_back(Result{r.address, r.id, r.words, fn, false});
  }
  if (rec_switches().jit_perf_map) write_perf_map(batch, names, *cb, region);
  regions.push_back(std::move(region));
}

// Skips a block that is already inside a larger one of the same batch. It is answered without
// code, so its waiting entry goes back to None and can be asked for again.
void Jit::defer_covered(std::vector<Request>& batch, std::vector<Result>& results) {
  if (batch.size() < 2) return;
  std::vector<size_t> order(batch.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return batch[x].address < batch[y].address; });
  std::vector<bool> covered(batch.size(), false);
  // outer is the block that reaches furthest so far; batch.size() stands for none. A block of 20
  // words at 0x1000 ends at 0x1050, so 8 words at 0x1020 lie inside it, starting at word 8.
  size_t outer = batch.size();
  uint64_t outer_end = 0;
  for (size_t k : order) {
    const Request& r = batch[k];
    const uint64_t end = uint64_t(r.address) + 4 * r.words.size();
    // The block list's own requests are all made, so that a later start finds them ready.
    if (r.id && outer < batch.size() && r.address > batch[outer].address && end <= outer_end) {
      const Request& o = batch[outer];
      const int32_t at = int32_t((r.address - o.address) / 4), count = int32_t(o.words.size());
      // Entered from inside the larger block: after one of its branches, or by one of its jumps
      // (not a loop head that a later branch comes back to).
      bool inside = (o.words[size_t(at - 1)] >> 26) == 16 || (o.words[size_t(at - 1)] >> 26) == 18;
      for (int32_t j = 0; j < at && !inside; ++j) inside = inner_target(o.address, o.words.data(), count, j) == at;
      covered[k] = inside && std::equal(r.words.begin(), r.words.end(), o.words.begin() + at);
      if (covered[k]) continue;
    }
    if (end > outer_end) {
      outer = k;
      outer_end = end;
    }
  }
  std::vector<Request> rest;
  for (size_t k = 0; k < batch.size(); ++k) {
    if (covered[k]) results.push_back(Result{batch[k].address, batch[k].id, std::move(batch[k].words), nullptr, false});
    else rest.push_back(std::move(batch[k]));
  }
  batch.swap(rest);
}

// Tries the direct tier on each block. Those it leaves without a function stay in batch, in their
// order, for the C compiler.
void Jit::compile_direct(std::vector<Request>& batch, std::vector<Result>& results) {
  std::vector<X64Tier::Job> jobs;
  jobs.reserve(batch.size());
  // The jobs point at the words inside batch, so batch must stay unchanged until compile()
  // returns.
  for (auto& r : batch) jobs.push_back(X64Tier::Job{r.address, &r.words, nullptr});
  uint64_t bytes = 0, cold = 0;
  x64_->compile(jobs, bytes, nullptr, &cold);
  std::vector<Request> rest;
  uint64_t blocks = 0;
  std::vector<std::pair<const uint8_t*, uint32_t>> bodies;  // the profiler's map: bodies by address
  for (size_t k = 0; k < batch.size(); ++k) {
    if (!jobs[k].fn) {
      rest.push_back(std::move(batch[k]));
      continue;
    }
    ++blocks;
    if (rec_switches().jit_perf_map) bodies.push_back({X64Tier::block_of(jobs[k].fn)->body, batch[k].address});
    results.push_back(Result{batch[k].address, batch[k].id, std::move(batch[k].words), jobs[k].fn, false});
  }
  std::string perf_lines;
  std::sort(bodies.begin(), bodies.end());
  for (size_t i = 0; i < bodies.size(); ++i) {
    const size_t size = i + 1 < bodies.size() ? size_t(bodies[i + 1].first - bodies[i].first) : 256;
    perf_lines += format("%lx %zx x%08x\n", (unsigned long)(uintptr_t)bodies[i].first, size, bodies[i].second);
  }
  batch.swap(rest);
  if (!perf_lines.empty()) {
    std::string path = "/tmp/perf-" + std::to_string(plat::process_id()) + ".map";
    if (FILE* f = plat::open_file(path, "a")) {
      std::fwrite(perf_lines.data(), 1, perf_lines.size(), f);
      std::fclose(f);
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  direct_blocks += blocks;
  direct_cold_bytes += cold;
  code_bytes += bytes;
}

void Jit::compile_loop() {
  if (const char* cpus = rec_switches().jit_cpu) plat::pin_thread(plat::parse_cpu_list(cpus));
  const size_t thread_count = 1;
  for (;;) {
    std::vector<Request> batch;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_.wait(lock, [&] { return stop_ || !requests_.empty(); });
      if (stop_) {
        idle_.notify_all();
        return;
      }
      // Takes the whole queue up to 400 blocks; the + 1 matters when the queue is divided among
      // threads and would round down to 0.
      size_t n = std::min<size_t>(400, requests_.size() / thread_count + 1);
      for (size_t k = 0; k < n && !requests_.empty(); ++k) {
        batch.push_back(std::move(requests_.front()));
        requests_.pop_front();
      }
      // Raised under the same lock that took the requests, so wait_idle() cannot see an empty
      // queue while a batch is still in work.
      ++busy_;
    }
    auto t0 = std::chrono::steady_clock::now();
    std::vector<Result> results;
    std::vector<CacheRecord> records;
    std::vector<Region> regions;
    uint64_t unkept = 0, bytes = 0;
    // Each step takes blocks out of batch: first the covered ones, then those the direct tier can
    // do. The C compiler gets only what is left.
    defer_covered(batch, results);
    if (x64_) compile_direct(batch, results);
    if (!batch.empty()) compile_batch(batch, results, records, regions, unkept, bytes);
    double s = seconds_since(t0);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      not_kept += unkept;
      compile_seconds += s;
      for (auto& r : results) {
        compiled += r.fn != nullptr;
        if (r.fn) code_words += r.words.size();
      }
      code_bytes += bytes;
      // The records count chunks from 0 in this batch: with 3 chunks already held, chunk 0 becomes
      // 3. base must be read before the insert.
      uint32_t base = uint32_t(chunks_.size());
      chunks_.insert(chunks_.end(), std::make_move_iterator(regions.begin()), std::make_move_iterator(regions.end()));
      if (!records.empty()) {
        for (auto& r : records) r.chunk += base;
        cache_records_.insert(cache_records_.end(), std::make_move_iterator(records.begin()),
                              std::make_move_iterator(records.end()));
        cache_dirty_ = true;
      }
      for (auto& r : results) results_.push_back(std::move(r));
      results_waiting_.store(true, std::memory_order_release);
      --busy_;
    }
    idle_.notify_all();
  }
}

}  // namespace rec

namespace rec {

bool Jit::tier2_on() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cc2_ && !t2_dead_;
}

uint64_t Jit::tier2_made() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tier2_compiled;
}

// Takes the lock itself, so it must be called without it. cc2_ is kept, as the thread may be
// inside it; t2_dead_ stops further work. Setting the done number to the newest one releases a
// waiting tier2_settle().
void Jit::tier2_off(const std::string& why) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    t2_dead_ = true;
    t2_queue_.clear();
    t2_done_seq_ = t2_seq_;
  }
  t2_done_.notify_all();
  static std::atomic<bool> said{false};
  if (!said.exchange(true)) std::fprintf(stderr, "recompiler: second tier off: %s\n", why.c_str());
}

uint32_t Jit::calls_of(const ppc::BlockEntry& e) const {
  return e.hits + (x64_ && x64_->owns(e.fn) ? X64Tier::block_of(e.fn)->turns : 0);
}

// Finds blocks hot enough for the second tier and queues them, hottest first. With force it raises
// t2_seq_ even for an empty list, which gives tier2_settle() a number to wait for.
void Jit::tier2_snapshot(bool force) {
  if (!cc2_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (t2_dead_ || stop_ || tier2_seconds >= t2_max_seconds_) return;
  }
  std::vector<size_t> picks;
  for (size_t i = 0; i < hot_.size(); ++i) {
    Hot& h = hot_[i];
    if (h.done) continue;
    ppc::BlockEntry* e = entry_of(h.address);
    // Counts only while the entry still runs the function that was counted before; else the
    // difference would mix two counters.
    if (!e || e->state != ppc::BlockEntry::Native || e->fn != h.fn) continue;
    uint32_t now = calls_of(*e);
    // The unsigned difference survives a wrap of the counter: from 0xfffffff0 to 0x10 gives 32.
    h.calls += uint32_t(now - h.last_hits);
    h.last_hits = now;
    if (h.calls >= t2_hot_) picks.push_back(i);
  }
  std::sort(picks.begin(), picks.end(), [&](size_t a, size_t b) { return hot_[a].calls > hot_[b].calls; });
  // t2_handed_ never passes t2_max_, so the subtraction cannot go below 0. The list is sorted, so
  // the least called blocks are the ones cut.
  if (picks.size() > t2_max_ - t2_handed_) picks.resize(size_t(t2_max_ - t2_handed_));
  if (picks.empty() && !force) return;
  std::deque<Request> list;
  for (size_t i : picks) {
    // Marked at hand-over, so a block is not handed over twice, even if its compile fails.
    hot_[i].done = true;
    list.push_back(Request{hot_[i].address, 0, hot_[i].words});
  }
  t2_handed_ += picks.size();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& r : list) t2_queue_.push_back(std::move(r));
    ++t2_seq_;
  }
  t2_work_.notify_one();
}

// Returns when the second tier has worked off everything queued so far, was turned off or is
// stopping. Its code still needs install_ready() to reach the table.
void Jit::tier2_settle() {
  if (!cc2_) return;
  tier2_snapshot(true);
  std::unique_lock<std::mutex> lock(mutex_);
  t2_done_.wait(lock, [&] { return stop_ || t2_dead_ || t2_done_seq_ >= t2_seq_; });
}

void Jit::tier2_loop() {
  // Below the game's threads: the first tier's code runs meanwhile.
  setpriority(PRIO_PROCESS, pid_t(gettid()), 15);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    t2_work_.wait_for(lock, std::chrono::milliseconds(100), [&] { return stop_ || !t2_queue_.empty(); });
    if (stop_) return;
    if (t2_queue_.empty()) {
      // A forced snapshot may have queued nothing; its number is confirmed here.
      if (t2_done_seq_ != t2_seq_) {
        t2_done_seq_ = t2_seq_;
        t2_done_.notify_all();
      }
      if (!t2_dead_) {
        // The CPU's thread looks at the counters at its next run start.
        t2_want_.store(true, std::memory_order_relaxed);
        // install_ready() returns early unless this flag is set, so it is raised even without
        // results, and after t2_want_ so that the other side sees both.
        results_waiting_.store(true, std::memory_order_release);
      }
      continue;
    }
    // Small batches: the hottest blocks are ready soon, and a stop waits for little.
    std::vector<Request> batch;
    while (!t2_queue_.empty() && batch.size() < 32) {
      batch.push_back(std::move(t2_queue_.front()));
      t2_queue_.pop_front();
    }
    const uint64_t seq = t2_seq_;
    lock.unlock();

    std::string text = prelude_;
    std::vector<std::string> names;
    for (auto& r : batch) {
      char name[32];
      std::snprintf(name, sizeof name, "b%08x_%u", r.address, g_function_counter.fetch_add(1) + 1);
      names.emplace_back(name);
      emit_block(text, name, r.address, r.words.data(), int32_t(r.words.size()), layout_);
    }
    dump_text(text);
    auto t0 = std::chrono::steady_clock::now();
    std::string error;
    std::unique_ptr<CompiledBatch> cb = cc2_->compile(text, resolve_import, error);
    double secs = seconds_since(t0);
    if (rec_switches().jit_times)
      std::fprintf(stderr, "second tier: batch %zu blocks, %zu bytes of C: %.1f ms\n", batch.size(), text.size(),
                   secs * 1000);
    std::vector<Result> results;
    std::vector<CacheRecord> records;
    Region region;
    bool lost = false;
    if (cb) {
      region.start = static_cast<uint8_t*>(cb->region());
      size_t page = plat::exec_page_size();
      region.size = (cb->region_size() + page - 1) / page * page;
      region.tier = 2;
      for (size_t k = 0; k < batch.size(); ++k) {
        auto fn = reinterpret_cast<ppc::BlockFn>(cb->lookup(names[k].c_str()));
        if (!fn) {
          lost = true;
          continue;
        }
        const Request& r = batch[k];
        if (cb->movable() && !code2_path_.empty()) {
          uint32_t offset = uint32_t(reinterpret_cast<uint8_t*>(fn) - region.start);
          uint64_t hash = block_hash(r.address, r.words, layout_);
          region.entries.push_back(Entry{offset, r.address, hash});
          records.push_back(CacheRecord{r.address, r.words, 0, offset, hash, 2});
        }
        Result res{r.address, 0, r.words, fn, false};
        res.tier = 2;
        results.push_back(std::move(res));
      }
      cb->release_region();
    }
    // The error "stopped" does not turn the tier off. tier2_off() takes the lock, so it is called
    // before lock.lock().
    if (!cb && error != "stopped") tier2_off(error);
    else if (lost) tier2_off("a compiled batch lacks a block's function");

    lock.lock();
    tier2_seconds += secs;
    if (cb) {
      tier2_compiled += results.size();
      uint32_t chunk = uint32_t(chunks_.size());
      chunks_.push_back(std::move(region));
      for (auto& r : records) {
        r.chunk = chunk;
        cache_records_.push_back(std::move(r));
      }
      if (!records.empty()) cache_dirty2_ = true;
      for (auto& r : results) results_.push_back(std::move(r));
      results_waiting_.store(true, std::memory_order_release);
    }
    // Done is reported only if no snapshot came during the compile; otherwise a later round does
    // it.
    if (t2_queue_.empty() && t2_seq_ == seq) {
      t2_done_seq_ = seq;
      t2_done_.notify_all();
    }
  }
}

}  // namespace rec
