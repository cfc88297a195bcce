/*
 * Writes, checks and reads the DOME pack file: a short header followed by 29 counted arrays. One
 * function fixes the arrays' order and limits for both directions, so save and load cannot drift
 * apart. The size rules between arrays are checked before a pack is written and again after it is
 * read. Loading then opens the VROM that the image points into and derives the lookups which the
 * file does not hold.
 */
#include "scenery/core/dome_pack.h"

#include <sys/stat.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plat/atomic_file.h"
#include "plat/concat.h"
#include "plat/env.h"
#include "plat/open_file.h"
#include "plat/rom_file.h"
#include "scene/pack_walks.h"

namespace m3 {

static_assert(std::endian::native == std::endian::little, "DOME files are read and written as memory holds them");

namespace {

constexpr char kMagic[4] = {'D', 'O', 'M', 'E'};

// Arrays 1 to 29 of the file in order, each with the largest count load accepts.
template <typename Pack, typename F>
void for_each_array(Pack& p, F&& f) {
  // This order is the file format and the numbering used in content_fault's messages, so a change
  // here calls for a new kVersion. Limits count elements, not bytes.
  f(p.real3d.culling_a, 0x100000);
  f(p.real3d.polygon, 0x100000);
  f(p.real3d.sheets[0], 0x200000);
  f(p.real3d.sheets[1], 0x200000);
  f(p.nodes, 0x100000);
  f(p.matrices, 0xC00000);
  f(p.samples, 0x3000000);
  f(p.visibility, 0x10000000);
  f(p.sample_light, 0xB000000);
  f(p.moving_nodes, 0x400000);
  f(p.moving_matrices, 0x3000000);
  f(p.moving_starts, 0x1000000);
  f(p.moving_lists, 0x10000000);
  f(p.moving_flags, 0x400000);
  f(p.tile_picture, 0x100000);
  f(p.track_starts, 0x1000000);
  f(p.track_nodes, 0x1000000);
  f(p.track_matrices, 0xC000000);
  f(p.toy_starts, 0x10000);
  f(p.toy_nodes, 0x100000);
  f(p.toy_matrices, 0xC00000);
  f(p.toy_kind_of_car, 0x100);
  f(p.probes, 0x5000000);
  f(p.light_records, 0x40000000);
  f(p.light_starts, 0x1000000);
  f(p.sky, 0x100000);
  f(p.toy_kind_flags, 0x100);
  f(p.toy_kind_points, 0x300);
  f(p.hit_art, 0x10000);
}

// A starts array: empty, or non-decreasing from 0 with count entries ending at total.
bool starts_fit(const std::vector<uint32_t>& starts, uint64_t count, uint64_t total) {
  // An empty array passes whatever the total, so callers that care test for it themselves. Starts
  // 0, 2, 5 with a total of 5 describe two groups, entries 0 to 1 and 2 to 4.
  if (starts.empty()) return true;
  if (starts.size() != count || starts.front() != 0 || starts.back() != total) return false;
  for (size_t i = 1; i < starts.size(); ++i)
    if (starts[i] < starts[i - 1]) return false;
  return true;
}

// The file being read, with the bytes it has left: a count is checked against them before
// anything is allocated for it, so a damaged count cannot make a large allocation.
struct Reader {
  std::FILE* f = nullptr;
  uint64_t left = 0;

  // left shrinks only after a full read, so a remainder of 0 at the end proves that the whole file
  // was consumed.
  bool bytes(void* out, uint64_t size) {
    if (size > left) return false;
    if (size && std::fread(out, 1, size, f) != size) return false;
    left -= size;
    return true;
  }
  template <typename T>
  bool array(std::vector<T>& v, uint64_t limit) {
    uint64_t count = 0;
    if (!bytes(&count, sizeof count)) return false;
    // Dividing what is left, instead of multiplying the count, keeps a huge count from
    // overflowing: 12 bytes left allow at most 3 floats.
    if (count > limit || count > left / sizeof(T)) return false;
    v.assign(count, T{});
    return bytes(v.data(), count * sizeof(T));
  }
};

// The mirror of Reader::array: a 64-bit count, then the elements as they lie in memory.
struct Writer {
  plat::FileSink& out;
  template <typename T>
  void array(const std::vector<T>& v) {
    const uint64_t count = v.size();
    out.write(&count, sizeof count);
    out.write(v.data(), v.size() * sizeof(T));
  }
};

// moving_lists holds indices into the moving objects, and later code uses them without another
// check. It stands apart from content_fault so that load can report it separately.
bool objects_fit(const DomePack& p) {
  const uint64_t m = p.moving_nodes.size();
  for (uint32_t x : p.moving_lists)
    if (x >= m) return false;
  return true;
}

}  // namespace

DomePack::DomePack() { probe_grid.max_load_factor(1.0f); }
// The copy shares ownership of the VROM, so the raw vrom_data pointer copied with it stays valid
// when the source pack goes away.
DomePack::DomePack(const DomePack& other) = default;
DomePack& DomePack::operator=(const DomePack& other) = default;
DomePack::~DomePack() = default;

// Returns the first broken rule, or an empty string. The order matters: the mask loop at the end
// indexes visibility by sizes checked further up.
std::string DomePack::content_fault() const {
  const uint64_t n = nodes.size(), b = sample_count(), m = moving_nodes.size();
  const uint64_t g = track_nodes.size(), h = toy_nodes.size();
  // The Real3D steps of the boards this format records: 1.0, 1.5, 2.0 and 2.1.
  const int32_t step = real3d.step;
  if (step != 0x10 && step != 0x15 && step != 0x20 && step != 0x21) return "an unknown Real3D step code";
  if (real3d.culling_a.size() != 0x100000) return "array 1 is not 0x100000 words";
  if (real3d.sheets[0].size() != 0x200000 || real3d.sheets[1].size() != 0x200000)
    return "arrays 3 and 4 are not 0x200000 texels";
  if (visibility.size() != uint64_t(mask_words) * b) return "array 8 is not mask_words x samples";
  if (n > 64 * uint64_t(mask_words)) return "more sections than the masks hold";
  if (matrices.size() != 12 * n) return "array 6 is not 12 x sections";
  if (sample_light.size() != 11 * b) return "array 9 is not 11 x samples";
  if (moving_matrices.size() != 12 * m) return "array 11 is not 12 x objects";
  if (moving_flags.size() != m) return "array 14 is not one per object";
  if (!starts_fit(moving_starts, b + 1, moving_lists.size())) return "array 12 does not bound array 13";
  // The size is tested first because the dimensions sit in the first two words. The 66 are those
  // two words plus one extra 8 x 8 tile; a 16 x 8 picture takes 194 words.
  if (!tile_picture.empty() &&
      (tile_picture.size() < 2 || tile_picture.size() != uint64_t(tile_picture[0]) * tile_picture[1] + 66))
    return "array 15 is not W x H + 66 words";
  if (!sky.empty() && sky.size() != kSkyWidth * kSkyHeight) return "array 26 is not 512 x 384";
  if (!hit_art.empty() && hit_art.size() != 0x2B00) return "array 29 is not 0x2B00 words";
  if (track_matrices.size() != 12 * g) return "array 18 is not 12 x track nodes";
  if (!starts_fit(track_starts, track_starts.size(), g)) return "array 16 does not bound array 17";
  if (toy_matrices.size() != 12 * h) return "array 21 is not 12 x toy parts";
  // Without starts there must be no parts either, which starts_fit would not notice.
  if (toy_starts.empty() ? h != 0 : !starts_fit(toy_starts, 257, h)) return "array 19 does not bound array 20";
  if (!toy_kind_flags.empty() && toy_kind_flags.size() != 256) return "array 27 is not 256 bytes";
  if (!toy_kind_points.empty() && toy_kind_points.size() != 768) return "array 28 is not 768 floats";
  if (!probes.empty() && probes.size() != 25 * b) return "array 23 is not 25 x samples";
  // The last start serves as its own total here; the real bound is the 8 values per record.
  if (!light_starts.empty() &&
      (!starts_fit(light_starts, n + m + 1, light_starts.back()) || light_records.size() != 8 * uint64_t(light_starts.back())))
    return "array 25 does not bound array 24";
  // A mask bit names a section: none at or above the section count.
  if (mask_words) {
    // With 70 sections and two words, full is 1 and bits 6 to 63 of word 1 must be clear. With 128
    // sections both words are fully used and nothing is left to test.
    const uint64_t full = n / 64;
    for (uint64_t j = 0; j < b; ++j) {
      const uint64_t* mask = &visibility[j * mask_words];
      if (full < mask_words && (mask[full] & ~((uint64_t(1) << (n % 64)) - 1))) return "a mask names no section";
      for (uint64_t w = full + 1; w < mask_words; ++w)
        if (mask[w]) return "a mask names no section";
    }
  }
  return "";
}

bool DomePack::save(const std::string& path) const {
  // Never write what load would reject: a count over its limit, a broken rule, a bad object.
  bool within = true;
  for_each_array(*this, [&](const auto& v, uint64_t limit) { within = within && v.size() <= limit; });
  if (!within || !content_fault().empty() || !objects_fit(*this)) return false;
  std::string error;
  return plat::write_file_atomic(
      path,
      [&](plat::FileSink& out) {
        // load reads these fields in the same order: magic, version, mask_words, step.
        const uint32_t head[3] = {kVersion, mask_words, uint32_t(real3d.step)};
        out.write(kMagic, sizeof kMagic);
        out.write(head, sizeof head);
        Writer w{out};
        for_each_array(*this, [&](const auto& v, uint64_t) { w.array(v); });
      },
      error);
}

// Looks only at the magic and the version, so true does not promise that load succeeds. A missing
// file returns false without setting refused.
bool DomePack::file_is_current(const std::string& path, std::string* refused) {
  plat::RomFile::Failure why;
  std::FILE* f = plat::open_file(path, "rb", &why);
  if (!f) {
    if (refused && why != plat::RomFile::kMissing) *refused = plat::open_error(path, why);
    return false;
  }
  char head[8];
  const bool whole = std::fread(head, 1, sizeof head, f) == sizeof head;
  std::fclose(f);
  uint32_t version = 0;
  std::memcpy(&version, head + 4, 4);
  return whole && std::memcmp(head, kMagic, 4) == 0 && version == kVersion;
}

// file_rejected is set only when the pack's own content is bad, not when a file cannot be opened
// or the VROM is wrong. A failed load has already overwritten members, so the pack is usable only
// after true.
bool DomePack::load(const std::string& path, const std::string& vrom_path, std::string& error, bool* file_rejected) {
  if (file_rejected) *file_rejected = false;
  plat::RomFile::Failure why;
  std::FILE* f = plat::open_file(path, "rb", &why);
  struct stat st {};
  // The size bounds every later read, so a file that cannot be measured counts as unreadable.
  if (!f || ::fstat(::fileno(f), &st) != 0) {
    if (f) {
      std::fclose(f);
      why = plat::RomFile::kUnreadable;
    }
    error = why == plat::RomFile::kMissing ? concat(path.c_str(), path.size(), ": none") : plat::open_error(path, why);
    return false;
  }
  Reader in{f, uint64_t(st.st_size)};
  char magic[4];
  uint32_t version = 0, step = 0;
  // The chain stops at the first failure, so nothing past the version is read from a file of
  // another version.
  bool ok = in.bytes(magic, 4) && in.bytes(&version, 4) && std::memcmp(magic, kMagic, 4) == 0 &&
            version == kVersion && in.bytes(&mask_words, 4) && in.bytes(&step, 4);
  if (ok) {
    real3d.step = int32_t(step);
    for_each_array(*this, [&](auto& v, uint64_t limit) { ok = ok && in.array(v, limit); });
    ok = ok && in.left == 0;  // bytes after the last array: not a file that save wrote
  }
  std::fclose(f);
  if (!ok || !content_fault().empty()) {
    error = concat(path.c_str(), path.size(), ": not a dome pack of this version");
    if (file_rejected) *file_rejected = true;
    return false;
  }

  // The image never points into a VROM that is gone.
  real3d.vrom_data = nullptr;
  real3d.vrom_words = 0;
  vrom = std::make_shared<plat::RomFile>();
  if (!vrom->open(vrom_path, kVromBytes)) {
    error = concat(vrom_path.c_str(), vrom_path.size(), ": missing or the wrong size");
    return false;
  }
  real3d.vrom_data = vrom->data;
  real3d.vrom_words = uint32_t(vrom->size / 4);

  if (!objects_fit(*this)) {
    error = concat(path.c_str(), path.size(), ": a bad object");
    if (file_rejected) *file_rejected = true;
    return false;
  }

  // Built only after all checks on the file have passed, and before the sample printing below,
  // which indexes animated.
  find_moving();
  find_track_loop();
  build_probe_grid();
  find_board();
  find_flames(*this, flames);

  if (const char* wanted = plat::env("M3_PRINT_SAMPLES")) {
    // "100-200:10" prints samples 100, 110 and so on up to 200. Without a step it is 1; a step of
    // 0 would never end, so it becomes 1 too.
    unsigned first = 0, last = 0, step_by = 1;
    std::sscanf(wanted, "%u-%u:%u", &first, &last, &step_by);
    if (step_by == 0) step_by = 1;
    const size_t b = sample_count();
    const bool listed = moving_starts.size() == b + 1;
    // j is 64 bits wide, so adding the step cannot wrap round even when last is the largest
    // unsigned value.
    for (uint64_t j = first; j <= last && j < b; j += step_by) {
      unsigned moving = 0, still = 0;
      if (listed)
        for (uint32_t e = moving_starts[j]; e < moving_starts[j + 1]; ++e)
          (animated[first_moving + moving_lists[e]] ? moving : still) += 1;
      std::fprintf(stderr, "sample %zu: camera %.1f %.1f %.1f, objects %u moving %u still\n", size_t(j),
                   samples[3 * j], samples[3 * j + 1], samples[3 * j + 2], moving, still);
    }
  }
  return true;
}

}  // namespace m3
