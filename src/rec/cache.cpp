// The block list ("blocks.bin") and the code cache: machine code of movable batches with
// the blocks that use it, bound to this build by a hash, its tables and each chunk's bytes by
// checksums, and each block to a function start its chunk's compile declared.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "plat/atomic_file.h"
#include "plat/exec_memory.h"
#include "plat/open_file.h"
#include "plat/process_id.h"
#include "plat/system.h"
#include "rec/jit.h"
#include "rec/switches.h"

namespace rec {

namespace {

// Layout (little-endian): "M3KC", version, build hash, chunk count, block count, the tables'
// checksum; the chunk table (size, checksum of the bytes, the function starts its compile
// declared); the block records; then the chunks' bytes. The tables' checksum covers the
// header before it and every byte of both tables.
// 4: the tables are checksummed and each chunk lists its function starts.
constexpr uint32_t kCacheVersion = 4;
constexpr uint64_t kMaxChunk = 0x3FFFFFFF;
constexpr size_t kHeaderSize = 32;
constexpr uint64_t kChunkHead = 20, kEntrySize = 16, kRecordHead = 28;
// The largest cache and block list read: far past what a run compiles, short of a damaged or
// foreign file being read for minutes.
constexpr uint64_t kCodeCacheFileLimit = uint64_t(4) << 30, kBlockListFileLimit = uint64_t(256) << 20;
std::atomic<uint32_t> g_cache_tmp{0}, g_blocks_tmp{0};

bool read_exact(FILE* f, void* p, size_t n) { return std::fread(p, 1, n, f) == n; }
template <class T>
bool read_le(FILE* f, T& v) {
  return read_exact(f, &v, sizeof v);  // the host is little-endian
}
template <class T>
void put(std::string& s, T v) {
  s.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Two processes (or two recompilers of one) may save the same file at once: each writes its own
// temporary file, and the last move wins whole.
std::string temp_suffix(std::atomic<uint32_t>& counter) {
  return ".tmp" + std::to_string(plat::process_id()) + "." + std::to_string(counter.fetch_add(1));
}

// A cache that cannot be saved is made again by the next run.
void write_file(const std::string& path, const std::string& suffix, const std::string& bytes) {
  std::string error;
  plat::write_file_atomic(path, bytes.data(), bytes.size(), error, plat::Sync::kNo, suffix);
}

}  // namespace

uint64_t fnv1a(const void* data, size_t n, uint64_t h) {
  auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

uint64_t build_hash(const StateLayout& layout, const std::string& tag, int opt_level) {
  std::string t = emit_prelude(layout) + "|" + tag + "|opt" + std::to_string(opt_level);
  return fnv1a(t.data(), t.size());
}

uint64_t block_hash(uint32_t address, const std::vector<uint32_t>& words, const StateLayout& layout) {
  std::string t;
  emit_block(t, "b", address, words.data(), int32_t(words.size()), layout);
  return fnv1a(t.data(), t.size());
}

// The header and tables of a code cache file, read and checked.
struct CacheTables {
  struct Chunk {
    uint64_t size = 0, code_sum = 0;
    std::vector<Jit::Entry> entries;  // sorted by offset
  };
  std::vector<Chunk> chunks;
  std::vector<Jit::CacheRecord> records;
  uint64_t code_bytes = 0;  // the chunks' bytes, which follow the tables to the file's end
};

namespace {

// The header, the chunk table and the block records: false unless the file is a cache of this
// version and build whose tables match their checksum and whose blocks each enter their code
// where their own compile declared the function of that block. Nothing read from the tables
// is used before their checksum matches; every count is bounded by what the file can hold, so
// a damaged count cannot make a large allocation.
bool read_cache_tables(FILE* f, uint64_t file_size, uint64_t build, CacheTables& t) {
  char magic[4];
  uint32_t version = 0, nchunks = 0, nblocks = 0;
  uint64_t hash = 0, table_sum = 0;
  if (!read_exact(f, magic, 4) || !read_le(f, version) || !read_le(f, hash) || !read_le(f, nchunks) ||
      !read_le(f, nblocks) || !read_le(f, table_sum) || std::memcmp(magic, "M3KC", 4) != 0 ||
      version != kCacheVersion || hash != build)
    return false;
  uint64_t sum = fnv1a(magic, 4);
  sum = fnv1a(&version, 4, sum);
  sum = fnv1a(&hash, 8, sum);
  sum = fnv1a(&nchunks, 4, sum);
  sum = fnv1a(&nblocks, 4, sum);
  auto take = [&](void* p, size_t n) {
    if (!read_exact(f, p, n)) return false;
    sum = fnv1a(p, n, sum);
    return true;
  };
  if (uint64_t(nchunks) * kChunkHead > file_size || uint64_t(nblocks) * kRecordHead > file_size) return false;
  t.chunks.resize(nchunks);
  for (CacheTables::Chunk& c : t.chunks) {
    uint32_t nentries = 0;
    if (!take(&c.size, 8) || !take(&c.code_sum, 8) || !take(&nentries, 4) || c.size == 0 || c.size > kMaxChunk ||
        c.size % 4096 != 0 || uint64_t(nentries) * kEntrySize > file_size)
      return false;
    c.entries.resize(nentries);
    for (Jit::Entry& e : c.entries)
      if (!take(&e.offset, 4) || !take(&e.address, 4) || !take(&e.hash, 8) || e.offset >= c.size) return false;
    std::sort(c.entries.begin(), c.entries.end(),
              [](const Jit::Entry& a, const Jit::Entry& b) { return a.offset < b.offset; });
    for (size_t i = 1; i < c.entries.size(); ++i)
      if (c.entries[i].offset == c.entries[i - 1].offset) return false;
    t.code_bytes += c.size;
  }
  t.records.resize(nblocks);
  for (Jit::CacheRecord& r : t.records) {
    uint32_t n = 0;
    if (!take(&r.address, 4) || !take(&n, 4) || n < 1 || n > 64 || !take(&r.chunk, 4) || !take(&r.offset, 4) ||
        !take(&r.hash, 8))
      return false;
    r.words.resize(n);
    if (!take(r.words.data(), 4 * n)) return false;
  }
  long tables_end = std::ftell(f);
  if (sum != table_sum || tables_end < 0 || uint64_t(tables_end) + t.code_bytes != file_size) return false;
  for (const Jit::CacheRecord& r : t.records) {
    if (r.chunk >= nchunks) return false;
    const auto& es = t.chunks[r.chunk].entries;
    auto it = std::lower_bound(es.begin(), es.end(), r.offset,
                               [](const Jit::Entry& e, uint32_t offset) { return e.offset < offset; });
    if (it == es.end() || it->offset != r.offset || it->address != r.address || it->hash != r.hash) return false;
  }
  return true;
}

// The chunks' bytes, each matching its checksum, in one new read+execute region with each
// chunk's start in it; null (and nothing mapped) when they do not match. mismatch says which.
uint8_t* place_cache_code(FILE* f, const CacheTables& t, std::vector<uint64_t>& starts, bool& mismatch) {
  mismatch = false;
  uint8_t* region = static_cast<uint8_t*>(plat::exec_alloc(size_t(t.code_bytes)));
  if (!region) return nullptr;
  uint64_t at = 0;
  for (const CacheTables::Chunk& c : t.chunks) {
    if (!read_exact(f, region + at, size_t(c.size)) || fnv1a(region + at, size_t(c.size)) != c.code_sum) {
      plat::exec_free(region, size_t(t.code_bytes));
      mismatch = true;
      return nullptr;
    }
    starts.push_back(at);
    at += c.size;
  }
  if (!plat::exec_seal(region, size_t(t.code_bytes))) {
    plat::exec_free(region, size_t(t.code_bytes));
    return nullptr;
  }
  return region;
}

}  // namespace

// Each tier has its own file, bound by a build hash of its own compiler: code of one tier never
// loads as the other's.
void Jit::load_code_cache(int tier) {
  auto t0 = std::chrono::steady_clock::now();
  const std::string& path = tier == 2 ? code2_path_ : code_path_;
  Compiler* cc = tier == 2 ? cc2_.get() : cc_.get();
  bool& dirty = tier == 2 ? cache_dirty2_ : cache_dirty_;
  if (path.empty() || !cc) return;
  plat::RomFile::Failure why;
  FILE* f = plat::open_file(path, "rb", &why, kCodeCacheFileLimit);
  if (!f) {
    if (why == plat::RomFile::kMissing) return;
    std::fprintf(stderr, "recompiler: %s, ignored\n", plat::open_error(path, why).c_str());
    dirty = true;
    return;
  }
  auto reject = [&] {
    std::fprintf(stderr, "recompiler: %s unreadable or not for this build, ignored\n", path.c_str());
    std::fclose(f);
    dirty = true;  // replaced at the end of the run by what this run compiles
  };
  struct stat st {};
  CacheTables t;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) ||
      !read_cache_tables(f, uint64_t(st.st_size), build_hash(layout_, cc->tag(), opt_level_), t)) {
    reject();
    return;
  }
  if (t.chunks.empty()) {
    std::fclose(f);
    return;
  }
  std::vector<uint64_t> starts;
  bool mismatch = false;
  uint8_t* region = place_cache_code(f, t, starts, mismatch);
  if (!region) {
    // Machine code that is not what was written: nothing of the file is used.
    if (mismatch) reject();
    else std::fclose(f);
    return;
  }
  std::fclose(f);
  const uint64_t changed = take_cached_blocks(t, region, starts, tier);
  load_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (rec_switches().jit_times)
    std::fprintf(stderr, "kept code: %llu blocks, %.1f MB, %llu changed, %.2f s\n", (unsigned long long)kept_loaded,
                 double(t.code_bytes) / 1048576.0, (unsigned long long)changed, load_seconds);
}

// The regions of a loaded file join the chunks, and its blocks are handed to the CPU as results;
// returns the blocks whose translation changed since the file was written.
uint64_t Jit::take_cached_blocks(CacheTables& t, uint8_t* region, const std::vector<uint64_t>& starts, int tier) {
  bool& dirty = tier == 2 ? cache_dirty2_ : cache_dirty_;
  const uint32_t base = uint32_t(chunks_.size());
  for (size_t k = 0; k < t.chunks.size(); ++k)
    chunks_.push_back(Region{region + starts[k], t.chunks[k].size, std::move(t.chunks[k].entries), uint8_t(tier)});
  uint64_t changed = 0;
  for (CacheRecord& r : t.records) {
    // A block whose translation changed since the file was written is compiled again.
    if (block_hash(r.address, r.words, layout_) != r.hash) {
      ++changed;
      continue;
    }
    r.tier = uint8_t(tier);
    if (!remember(r.address, r.words)) {
      // Already supplied (by the second tier's file): kept for this tier's file all the same.
      r.chunk += base;
      cache_records_.push_back(std::move(r));
      continue;
    }
    auto fn = reinterpret_cast<ppc::BlockFn>(region + starts[r.chunk] + r.offset);
    Result res{r.address, 0, r.words, fn, false};
    res.tier = uint8_t(tier);
    results_.push_back(std::move(res));
    results_waiting_.store(true, std::memory_order_release);
    r.chunk += base;
    cache_records_.push_back(std::move(r));
    ++kept_loaded;
  }
  if (changed) dirty = true;
  return changed;
}

void Jit::save_code_cache(int tier) {
  const std::string& path = tier == 2 ? code2_path_ : code_path_;
  Compiler* cc = tier == 2 ? cc2_.get() : cc_.get();
  if (path.empty() || !cc || !(tier == 2 ? cache_dirty2_ : cache_dirty_)) return;
  std::vector<int64_t> remap(chunks_.size(), -1);
  std::vector<uint32_t> written;
  std::vector<const CacheRecord*> keep;
  std::unordered_map<uint64_t, bool> keys;
  for (auto& r : cache_records_) {
    if (r.tier != tier) continue;
    uint64_t key = r.hash * 31 + r.address;
    if (!keys.emplace(key, true).second) continue;
    if (remap[r.chunk] < 0) {
      remap[r.chunk] = int64_t(written.size());
      written.push_back(r.chunk);
    }
    keep.push_back(&r);
  }
  std::string out;
  out += "M3KC";
  put(out, kCacheVersion);
  put(out, build_hash(layout_, cc->tag(), opt_level_));
  put(out, uint32_t(written.size()));
  put(out, uint32_t(keep.size()));
  put(out, uint64_t(0));  // the tables' checksum, filled in below
  for (uint32_t c : written) {
    const Region& g = chunks_[c];
    put(out, g.size);
    put(out, fnv1a(g.start, size_t(g.size)));
    put(out, uint32_t(g.entries.size()));
    for (const Entry& e : g.entries) {
      put(out, e.offset);
      put(out, e.address);
      put(out, e.hash);
    }
  }
  for (auto* r : keep) {
    put(out, r->address);
    put(out, uint32_t(r->words.size()));
    put(out, uint32_t(remap[r->chunk]));
    put(out, r->offset);
    put(out, r->hash);
    out.append(reinterpret_cast<const char*>(r->words.data()), 4 * r->words.size());
  }
  uint64_t sum = fnv1a(out.data(), 24);
  sum = fnv1a(out.data() + kHeaderSize, out.size() - kHeaderSize, sum);
  std::memcpy(&out[24], &sum, 8);
  for (uint32_t c : written) out.append(reinterpret_cast<const char*>(chunks_[c].start), size_t(chunks_[c].size));
  write_file(path, temp_suffix(g_cache_tmp), out);
}

void Jit::read_block_list() {
  plat::RomFile::Failure why;
  FILE* f = plat::open_file(blocks_path_, "rb", &why, kBlockListFileLimit);
  if (!f) {
    if (why != plat::RomFile::kMissing)
      std::fprintf(stderr, "recompiler: %s, ignored\n", plat::open_error(blocks_path_, why).c_str());
    return;
  }
  char magic[4];
  uint32_t count = 0;
  if (!read_exact(f, magic, 4) || !read_le(f, count) || std::memcmp(magic, "2DB1", 4) != 0) {
    std::fclose(f);
    return;
  }
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t head[2];
    if (!read_exact(f, head, 8) || head[1] < 1 || head[1] > 64) break;
    std::vector<uint32_t> words(head[1]);
    if (!read_exact(f, words.data(), 4 * words.size())) break;
    if (remember(head[0], words)) requests_.push_back(Request{head[0], 0, std::move(words)});
  }
  std::fclose(f);
}

void Jit::write_block_list() {
  if (blocks_path_.empty()) return;
  uint32_t count = 0;
  for (auto& k : known_) count += uint32_t(k.second.size());
  std::string out = "2DB1";
  put(out, count);
  std::unordered_map<uint32_t, size_t> index;
  for (uint32_t a : known_order_) {
    size_t& i = index[a];
    auto& list = known_[a];
    if (i >= list.size()) continue;
    const auto& w = list[i++];
    put(out, a);
    put(out, uint32_t(w.size()));
    out.append(reinterpret_cast<const char*>(w.data()), 4 * w.size());
  }
  write_file(blocks_path_, temp_suffix(g_blocks_tmp), out);
}

}  // namespace rec
