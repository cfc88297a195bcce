// The DOME file: a full pack written and read back byte for byte, the copy, the files load
// refuses and why, damaged files (truncated, changed counts, broken starts, stray mask bits)
// read without a crash or an allocation beyond the file, and saves that cannot complete.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>

#include "support/dome_pack_fixture.h"
#include "support/hang_guard.h"
#include "support/temp_dir.h"

// Bytes requested from operator new while counting is on. (The replacement pairs malloc with
// free, which GCC cannot see through once the operators are inlined.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<bool> g_counting{false};
// A running sum of the sizes asked for; frees are not subtracted, so it bounds the total of the
// requests and not just their peak.
static std::atomic<uint64_t> g_requested{0};

// Replaces the allocator for the whole program, and the default operator new[] comes through here
// too, so vectors and strings are counted. malloc(0) may return null, which must not look like a
// failure, hence the 1.
void* operator new(size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) g_requested += size;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Memory from the operator above comes from malloc, so both forms of delete have to hand it to
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using dome_test::dome_bytes;
using dome_test::full_pack;
using test_support::TempDir;

// What load appends to the pack's path when it refuses the content.
constexpr char kNotDome[] = ": not a dome pack of this version";

// dir is declared first because the two paths are built from it. The constructor writes a VROM of
// the right size, but no pack: a test that wants one has to write it.
struct Files {
  TempDir dir;
  std::string pack = dir / "dome.bin";
  std::string vrom = dir / "vrom.bin";
  Files() { EXPECT_TRUE(dome_test::write_vrom(vrom)); }
};

bool exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link left behind counts as existing even if its target is
  // missing or is a device.
  return ::lstat(path.c_str(), &st) == 0;
}

// The loaded pack taken apart again into the arrays of the file.
void unmerge(m3::DomePack& q, size_t sections, size_t objects) {
  q.moving_matrices.assign(q.matrices.begin() + 12 * sections, q.matrices.begin() + 12 * (sections + objects));
  q.nodes.resize(sections);
  q.matrices.resize(12 * sections);
  if (!q.light_starts.empty()) q.light_starts.resize(sections + objects + 1);
}

TEST(DomeFile, FullPackRoundTripsByteForByte) {
  Files f;
  m3::DomePack p;
  full_pack(p);
  ASSERT_TRUE(p.save(f.pack));
  EXPECT_FALSE(exists(f.pack + ".tmp"));
  const std::vector<uint8_t> file = test_support::read_bytes(f.pack);
  // save and dome_bytes write the same layout separately, so a change of format has to be made in
  // both.
  EXPECT_EQ(file, dome_bytes(p)) << "save's layout differs from the file format";
  EXPECT_TRUE(m3::DomePack::file_is_current(f.pack));

  m3::DomePack q;
  std::string error;
  // Starts as true, so that the check below proves load sets it to false on success.
  bool rejected = true;
  ASSERT_TRUE(q.load(f.pack, f.vrom, error, &rejected)) << error;
  EXPECT_FALSE(rejected);
  ASSERT_TRUE(q.vrom);
  EXPECT_EQ(q.real3d.vrom_data, q.vrom->data);
  // 64 MB in words of 4 bytes.
  EXPECT_EQ(q.real3d.vrom_words, 0x1000000u);
  EXPECT_EQ(q.first_moving, 5u);
  EXPECT_TRUE(q.moving_matrices.empty());
  EXPECT_EQ(q.nodes.size(), 9u);  // 5 sections, 4 objects, no lap board
  EXPECT_EQ(q.playhead, -1);

  // Once the merged lists are taken apart, writing q again has to give the same file; this covers
  // the fields without naming them one by one.
  unmerge(q, 5, 4);
  EXPECT_TRUE(dome_bytes(q) == file) << "a field was not read back as written";
}

TEST(DomeFile, CopyIsDeepButSharesTheVrom) {
  Files f;
  m3::DomePack p;
  full_pack(p);
  ASSERT_TRUE(p.save(f.pack));
  m3::DomePack q;
  std::string error;
  ASSERT_TRUE(q.load(f.pack, f.vrom, error)) << error;
  // The VROM is shared by pointer, while the other arrays compared here must be equal in content
  // and lie in buffers of their own. Otherwise a change to one pack would show in the other.
  const m3::DomePack c(q);
  EXPECT_EQ(c.vrom, q.vrom);
  EXPECT_EQ(c.real3d.vrom_data, q.real3d.vrom_data);
  EXPECT_EQ(c.real3d.culling_a, q.real3d.culling_a);
  EXPECT_NE(c.real3d.culling_a.data(), q.real3d.culling_a.data());
  EXPECT_EQ(c.nodes, q.nodes);
  EXPECT_NE(c.nodes.data(), q.nodes.data());
  EXPECT_EQ(c.animated, q.animated);
  // Two empty grids would be equal as well, so the comparison below needs this first.
  EXPECT_FALSE(c.probe_grid.empty());
  EXPECT_EQ(c.probe_grid, q.probe_grid);
  EXPECT_EQ(c.probe_grid.max_load_factor(), 1.0f);
  EXPECT_EQ(c.first_moving, q.first_moving);
}

// A row uses change for faults in the pack's content, which save and load must both refuse, and
// damage for faults in the bytes alone, which save never sees. A row with neither tests the
// unchanged pack or the VROM's size.
struct Rejection {
  const char* name;
  std::function<void(m3::DomePack&)> change;          // on the pack before it is written
  std::function<void(std::vector<uint8_t>&)> damage;  // on the written bytes
  const char* error;                                  // after the pack path; "" loads; "vrom" is the VROM's error
  // False just for the rows with another version or magic. A file cut to its first 8 bytes still
  // counts as current, so a true answer does not promise that load will accept the pack.
  bool current = true;                                // what file_is_current says
  uint64_t vrom_size = m3::DomePack::kVromBytes;
};

// Copies in the machine's own byte order and needs no alignment. The rows use it at offset 4, the
// version word behind the four bytes of the magic.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

TEST(DomeFile, LoadRefusesWhatBreaksTheFormatAndItsRules) {
  const std::vector<Rejection> cases = {
      {"version 21 loads", nullptr, nullptr, ""},
      {"version 20", nullptr, [](auto& b) { put32(b, 4, 20); }, kNotDome, false},
      {"version 22", nullptr, [](auto& b) { put32(b, 4, 22); }, kNotDome, false},
      {"another magic", nullptr, [](auto& b) { b[3] = 'e'; }, kNotDome, false},
      {"truncated body", nullptr, [](auto& b) { b.resize(b.size() / 2); }, kNotDome, true},
      {"header only", nullptr, [](auto& b) { b.resize(8); }, kNotDome, true},
      {"bytes after array 29", nullptr, [](auto& b) { b.insert(b.end(), 13, 0xAB); }, kNotDome, true},
      {"a byte after array 29", nullptr, [](auto& b) { b.push_back(0); }, kNotDome, true},
      {"step 1.5 loads", [](m3::DomePack& p) { p.real3d.step = 0x15; }, nullptr, ""},
      {"step word 0xFFFFFFFF", [](m3::DomePack& p) { p.real3d.step = int32_t(0xFFFFFFFFu); }, nullptr, kNotDome},
      {"step word 0x22", [](m3::DomePack& p) { p.real3d.step = 0x22; }, nullptr, kNotDome},
      {"no samples",
       [](m3::DomePack& p) {
         // These arrays are sized by the number of samples, so they have to be emptied together;
         // leaving one filled would make the pack inconsistent and test something else.
         p.samples.clear(), p.visibility.clear(), p.sample_light.clear(), p.probes.clear();
         p.moving_starts.clear(), p.moving_lists.clear();
       },
       nullptr, ""},
      {"samples not a multiple of 3", [](m3::DomePack& p) { p.samples.push_back(1.0f); }, nullptr, ""},
      {"array 15 one entry", [](m3::DomePack& p) { p.tile_picture = {7}; }, nullptr, kNotDome},
      {"array 15 2 x 3 in 72",
       [](m3::DomePack& p) { p.tile_picture.assign(72, 0), p.tile_picture[0] = 2, p.tile_picture[1] = 3; }, nullptr,
       ""},
      {"array 15 2 x 3 in 71",
       [](m3::DomePack& p) { p.tile_picture.assign(71, 0), p.tile_picture[0] = 2, p.tile_picture[1] = 3; }, nullptr,
       kNotDome},
      {"array 19 256 entries", [](m3::DomePack& p) { p.toy_starts.pop_back(); }, nullptr, kNotDome},
      {"array 19 258 entries", [](m3::DomePack& p) { p.toy_starts.push_back(p.toy_starts.back()); }, nullptr, kNotDome},
      {"array 19 empty with parts", [](m3::DomePack& p) { p.toy_starts.clear(); }, nullptr, kNotDome},
      {"array 19 and 20 empty",
       [](m3::DomePack& p) { p.toy_starts.clear(), p.toy_nodes.clear(), p.toy_matrices.clear(); }, nullptr, ""},
      {"array 26 a pixel short", [](m3::DomePack& p) { p.sky.pop_back(); }, nullptr, kNotDome},
      {"array 29 a word long", [](m3::DomePack& p) { p.hit_art.push_back(0); }, nullptr, kNotDome},
      {"array 22 over its limit", [](m3::DomePack& p) { p.toy_kind_of_car.assign(0x101, 0); }, nullptr, kNotDome},
      {"array 8 not mask x samples", [](m3::DomePack& p) { p.visibility.push_back(0); }, nullptr, kNotDome},
      {"array 13 entry equal to m", [](m3::DomePack& p) { p.moving_lists[1] = uint32_t(p.moving_nodes.size()); },
       nullptr, ": a bad object"},
      {"array 12 not from 0", [](m3::DomePack& p) { p.moving_starts[0] = 1; }, nullptr, kNotDome},
      {"array 12 decreasing", [](m3::DomePack& p) { p.moving_starts[3] = p.moving_starts[4] + 1; }, nullptr, kNotDome},
      {"array 16 decreasing",
       [](m3::DomePack& p) {
         p.track_starts = {0, 3, 1, 5, 7};
       },
       nullptr, kNotDome},
      {"array 16 not from 0", [](m3::DomePack& p) { p.track_starts[0] = 1; }, nullptr, kNotDome},
      {"array 19 decreasing", [](m3::DomePack& p) { p.toy_starts[5] = 3; }, nullptr, kNotDome},
      {"array 25 decreasing", [](m3::DomePack& p) { p.light_starts[2] = 5; }, nullptr, kNotDome},
      {"array 25 not from 0",
       [](m3::DomePack& p) {
         // Shifting each start by one and adding one record of 8 words keeps the last start in
         // step with the record count, so the first start not being 0 is the one fault.
         for (uint32_t& s : p.light_starts) s += 1;
         p.light_records.resize(p.light_records.size() + 8);
       },
       nullptr, kNotDome},
      {"mask bit at the section count", [](m3::DomePack& p) { dome_test::see(p, uint32_t(p.nodes.size()), 7); },
       nullptr, kNotDome},
      {"mask bit 63", [](m3::DomePack& p) { p.visibility[2] |= 1ull << 63; }, nullptr, kNotDome},
      {"second mask word clear",
       [](m3::DomePack& p) {
         // Each mask word gets a zero word behind it, so a sample now takes two words and the
         // array still has mask_words times samples entries. Unused words are allowed as long as
         // they are clear.
         std::vector<uint64_t> v;
         for (uint64_t w : p.visibility) v.insert(v.end(), {w, 0});
         p.visibility = v, p.mask_words = 2;
       },
       nullptr, ""},
      {"second mask word set",
       [](m3::DomePack& p) {
         std::vector<uint64_t> v;
         for (uint64_t w : p.visibility) v.insert(v.end(), {w, 0});
         // Bit 0 of a second word stands for section 64, far past the pack's five sections.
         v.back() = 1, p.visibility = v, p.mask_words = 2;
       },
       nullptr, kNotDome},
      {"VROM 64 MB + 1", nullptr, nullptr, "vrom", true, m3::DomePack::kVromBytes + 1},
      {"VROM 64 MB - 1", nullptr, nullptr, "vrom", true, m3::DomePack::kVromBytes - 1},
  };
  for (const Rejection& c : cases) {
    SCOPED_TRACE(c.name);
    Files f;
    // Files has already written a VROM of the right size, so only the rows about its size write it
    // again.
    if (c.vrom_size != m3::DomePack::kVromBytes) {
      ASSERT_TRUE(dome_test::write_vrom(f.vrom, c.vrom_size));
    }
    m3::DomePack p;
    full_pack(p);
    if (c.change) c.change(p);
    // dome_bytes writes the pack as it stands, so a broken one can reach the disk although save
    // would refuse it.
    std::vector<uint8_t> bytes = dome_bytes(p);
    if (c.damage) c.damage(bytes);
    ASSERT_TRUE(dome_test::write_file(f.pack, bytes));
    EXPECT_EQ(m3::DomePack::file_is_current(f.pack), c.current);
    // Byte damage and a wrong VROM leave the pack p itself whole, so save must accept it in those
    // rows. It goes to a path of its own and leaves the file under test alone.
    const bool content_ok = c.damage || !*c.error || std::string(c.error) == "vrom";
    EXPECT_EQ(p.save(f.dir / "saved.bin"), content_ok) << "save must refuse exactly what load refuses for its content";

    m3::DomePack q;
    std::string error;
    bool rejected = false;
    const bool ok = q.load(f.pack, f.vrom, error, &rejected);
    // The VROM's error names the VROM's path, the others the pack's; an empty text means that the
    // load must succeed.
    const std::string want = std::string(c.error) == "vrom" ? f.vrom + ": missing or the wrong size"
                             : *c.error                     ? f.pack + c.error
                                                            : "";
    EXPECT_EQ(ok, want.empty());
    if (!ok) {
      EXPECT_EQ(error, want);
    }
    // rejected tells a pack whose content is refused from other failures: a VROM of the wrong size
    // leaves it false although load fails.
    EXPECT_EQ(rejected, !ok && std::string(c.error) != "vrom");
  }
}

TEST(DomeFile, MissingFilesAreNamed) {
  Files f;
  m3::DomePack p;
  std::string error;
  // Set to true so that the check below proves load clears it for a pack that is not there.
  bool rejected = true;
  EXPECT_FALSE(p.load(f.pack, f.vrom, error, &rejected));
  EXPECT_EQ(error, f.pack + ": none");
  EXPECT_FALSE(rejected);
  EXPECT_FALSE(m3::DomePack::file_is_current(f.pack));
  EXPECT_FALSE(p.load(f.dir.path, f.vrom, error));  // a folder is no pack
  EXPECT_EQ(error, f.dir.path + ": not a regular file");
  std::string refused;
  EXPECT_FALSE(m3::DomePack::file_is_current(f.dir.path, &refused));
  EXPECT_EQ(refused, f.dir.path + ": not a regular file");
  // Still holds the folder's message, which would hide that a missing pack writes nothing.
  refused.clear();
  EXPECT_FALSE(m3::DomePack::file_is_current(f.pack, &refused));
  EXPECT_EQ(refused, "") << "a missing pack is no refusal";
  // A FIFO with no writer: refused at once by both, never read.
  test_support::HangGuard guard(60);
  const std::string fifo = f.dir / "fifo.bin";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // A plain blocking open of a FIFO for reading waits until a writer comes, so the kind of file
  // has to be settled without one.
  EXPECT_FALSE(m3::DomePack::file_is_current(fifo, &refused));
  EXPECT_EQ(refused, fifo + ": not a regular file");
  EXPECT_FALSE(p.load(fifo, f.vrom, error, &rejected));
  EXPECT_EQ(error, fifo + ": not a regular file");

  full_pack(p);
  ASSERT_TRUE(p.save(f.pack));
  m3::DomePack q;
  // This load has to succeed first, so that q holds a pointer into a real VROM when the next one
  // fails.
  ASSERT_TRUE(q.load(f.pack, f.vrom, error)) << error;
  EXPECT_FALSE(q.load(f.pack, f.dir / "none.bin", error, &rejected));
  EXPECT_EQ(error, f.dir / "none.bin: missing or the wrong size");
  EXPECT_FALSE(rejected);
  EXPECT_EQ(q.real3d.vrom_data, nullptr) << "the image pointed into the VROM it let go";
}

// Where each array's count lies in bytes of the DOME layout.
std::vector<size_t> count_offsets(const std::vector<uint8_t>& b) {
  static const size_t element[29] = {4, 4, 2, 2, 4, 4, 4, 8, 4, 4, 4, 4, 4, 1, 4,
                                     4, 4, 4, 4, 4, 4, 1, 4, 1, 4, 4, 1, 4, 4};
  std::vector<size_t> at;
  size_t p = 16;
  for (size_t a = 0; a < 29; ++a) {
    at.push_back(p);
    uint64_t count;
    // Arrays of single bytes can leave the next count at any address, so it is copied out and not
    // read through a pointer.
    std::memcpy(&count, &b[p], 8);
    p += 8 + count * element[a];
  }
  // The walk must end exactly at the end of the file; a wrong element size would normally show
  // here.
  EXPECT_EQ(p, b.size());
  return at;
}

// The pack file rewritten from the first byte that changes, so that the 12 MB of image
// arrays in front of most mutations are written once.
struct PackFile {
  // now mirrors what is on disk, so the file must not be written by other means between two calls
  // of set.
  std::string path;
  std::vector<uint8_t> now;
  void set(const uint8_t* bytes, size_t size) {
    const size_t common = std::min(now.size(), size);
    // Whole blocks of 4096 bytes are compared first and the rest byte by byte, giving the length
    // of the common front.
    size_t same = 0;
    while (same + 4096 <= common && std::memcmp(&now[same], &bytes[same], 4096) == 0) same += 4096;
    while (same < common && now[same] == bytes[same]) ++same;
    // "r+b" keeps the content but needs an existing file, so the first write, or one after the
    // file was emptied, uses "wb".
    std::FILE* f = std::fopen(path.c_str(), now.empty() ? "wb" : "r+b");
    ASSERT_TRUE(f);
    // Cuts off the old tail before the new one is written; otherwise a shorter file would keep
    // bytes of the longer one.
    ASSERT_EQ(::ftruncate(::fileno(f), off_t(same)), 0);
    ASSERT_EQ(std::fseek(f, long(same), SEEK_SET), 0);
    // Nothing is left to write when the new content is just a shorter front of the old.
    if (size > same) {
      ASSERT_EQ(std::fwrite(bytes + same, 1, size - same, f), size - same);
    }
    ASSERT_EQ(std::fclose(f), 0);
    now.assign(bytes, bytes + size);
  }
};

// Loads bytes; false when load asked for more than the file's size.
bool load_within_file(m3::DomePack& q, const Files& f, PackFile& file, const uint8_t* bytes, size_t size,
                      bool& loaded) {
  // Done before counting starts, because the copy kept by PackFile is as large as the file and
  // would use up the allowance.
  file.set(bytes, size);
  std::string error;
  // Counting wraps the load alone, so neither the calls below nor the test framework add to the
  // sum.
  g_requested = 0;
  g_counting = true;
  loaded = q.load(f.pack, f.vrom, error);
  g_counting = false;
  // A damaged file may still load. These calls then follow its starts, lists and indices, so an
  // index that load let through would be used here.
  if (loaded) {
    // What the program asks of a loaded pack must stay inside it.
    std::vector<uint32_t> items;
    std::vector<m3::SceneObject> objects;
    float sun, sky;
    for (size_t j = 0; j < q.sample_count(); j += 3) q.pick_objects(q.samples[3 * j], 0, 0, items);
    q.swap_board_digits(items, 2, 5, 0);
    q.probe_light(10, 0, 0, sun, sky);
    for (uint64_t t = 0; t < 8; ++t) q.track_objects(t, objects);
    q.car_part_objects({{1, 2, 3, 0, 0, -1}}, objects);
  }
  // The 4096 bytes leave room for small requests such as the error text. The 64 MB of the VROM
  // would not fit, so load cannot get them through operator new.
  return g_requested <= size + 4096;
}

TEST(DomeFile, DamagedFilesLoadWithoutCrashOrOverAllocation) {
  Files f;
  m3::DomePack p;
  // Kept small because the sweep below loads the file again for one cut after another.
  full_pack(p, {.sections = 3, .samples = 5, .objects = 2, .sky = false, .hit_art = false, .toy_tables = false});
  p.real3d.polygon.resize(0x10400);  // the models end before
  const std::vector<uint8_t> good = dome_bytes(p);
  const std::vector<size_t> counts = count_offsets(good);
  m3::DomePack q;  // one pack for every load, as a loader that tries again would
  PackFile file{f.pack, {}};
  bool loaded = false;

  // Truncations. Inside the three image arrays every cut is refused alike, by the count
  // against the bytes left, before anything is read: there only the ends and a stride.
  for (size_t cut = 0; cut < good.size(); cut += 4) {
    bool image_data = false;
    // The data begins 8 bytes after the count. Cuts up to 16 bytes into it, or within 16 bytes of
    // the next count, are still tried one by one; between them only multiples of 0x40000 are.
    for (size_t a = 0; a < 4; ++a) image_data = image_data || (cut > counts[a] + 24 && cut + 16 < counts[a + 1]);
    if (image_data && cut % 0x40000 != 0) continue;
    EXPECT_TRUE(load_within_file(q, f, file, good.data(), cut, loaded)) << "cut at " << cut;
    EXPECT_FALSE(loaded) << "cut at " << cut;
  }
  // The whole file must load, which shows that the refusals above came from the cuts.
  ASSERT_TRUE(load_within_file(q, f, file, good.data(), good.size(), loaded));
  ASSERT_TRUE(loaded);

  // Changed counts: every array's count a little off, at its limit, far past the file.
  const uint64_t limits[29] = {0x100000,  0x100000,  0x200000,  0x200000,  0x100000,   0xC00000, 0x3000000, 0x10000000,
                               0xB000000, 0x400000,  0x3000000, 0x1000000, 0x10000000, 0x400000, 0x100000,  0x1000000,
                               0x1000000, 0xC000000, 0x10000,   0x100000,  0xC00000,   0x100,    0x5000000, 0x40000000,
                               0x1000000, 0x100000,  0x100,     0x300,     0x10000};
  for (size_t a = 0; a < 29; ++a) {
    uint64_t count;
    std::memcpy(&count, &good[counts[a]], 8);
    // An empty array makes count - 1 wrap to the largest 64-bit value. With 1 << 63 the size in
    // bytes wraps to 0 for elements of 2, 4 or 8 bytes, so a check on the product alone would let
    // it pass.
    for (uint64_t changed : {count + 1, count - 1, count + 3, limits[a], limits[a] + 1, uint64_t(1) << 63}) {
      // A limit can equal the real count, and the file would then be unchanged.
      if (changed == count) continue;
      std::vector<uint8_t> b = good;
      std::memcpy(&b[counts[a]], &changed, 8);
      // Whether the file loads is left open here; the test asks that load stays within the
      // allowance and that a pack it accepts can be used.
      EXPECT_TRUE(load_within_file(q, f, file, b.data(), b.size(), loaded))
          << "array " << a + 1 << " count " << changed;
    }
  }

  // Broken starts and stray mask bits, written whole.
  const std::vector<std::function<void(m3::DomePack&)>> broken = {
      [](m3::DomePack& d) { std::swap(d.moving_starts[1], d.moving_starts[3]); },
      [](m3::DomePack& d) { d.moving_starts[2] = 0xFFFFFFF0u; },
      [](m3::DomePack& d) { std::swap(d.track_starts[1], d.track_starts[2]); },
      [](m3::DomePack& d) { d.toy_starts[241] = 0xFFFFFF00u; },
      [](m3::DomePack& d) { d.toy_starts[1] = 5; },
      [](m3::DomePack& d) { std::swap(d.light_starts[1], d.light_starts[4]); },
      [](m3::DomePack& d) { d.light_starts[1] = 0x7FFFFFFF; },
  };
  for (size_t k = 0; k < broken.size(); ++k) {
    // Each fault starts from a fresh copy of the good pack, so they do not add up.
    m3::DomePack d(p);
    broken[k](d);
    const std::vector<uint8_t> b = dome_bytes(d);
    EXPECT_TRUE(load_within_file(q, f, file, b.data(), b.size(), loaded)) << "starts " << k;
    EXPECT_FALSE(loaded) << "starts " << k;
  }
  // With three sections bit 3 is the first that stands for none; steps of 5 lead from there to bit
  // 63, the last of the word.
  for (uint32_t bit = 3; bit < 64; bit += 5)
    for (uint32_t sample = 0; sample < 5; sample += 2) {
      m3::DomePack d(p);
      dome_test::see(d, bit, sample);
      const std::vector<uint8_t> b = dome_bytes(d);
      EXPECT_TRUE(load_within_file(q, f, file, b.data(), b.size(), loaded));
      EXPECT_FALSE(loaded) << "bit " << bit << " sample " << sample;
    }
}

TEST(DomeFile, SaveThatCannotCompleteKeepsTheOldFileAndNoTmp) {
  Files f;
  m3::DomePack old_pack, p;
  // Two sections make the old file differ from p's, so a save that wrongly replaced it would be
  // noticed.
  full_pack(old_pack, {.sections = 2});
  full_pack(p);
  ASSERT_TRUE(old_pack.save(f.pack));
  const std::vector<uint8_t> before = test_support::read_bytes(f.pack);

  // Writes fail: the temporary file is a link to a full device.
  ASSERT_EQ(::symlink("/dev/full", (f.pack + ".tmp").c_str()), 0);
  // Opening the link leads to /dev/full, where writes fail for lack of space. save must then
  // remove the link as well, which exists can tell because it does not follow it.
  EXPECT_FALSE(p.save(f.pack));
  EXPECT_FALSE(exists(f.pack + ".tmp"));
  EXPECT_EQ(test_support::read_bytes(f.pack), before);

  // The move fails: a folder with something in it stands at the path.
  const std::string folder = f.dir / "folder.bin";
  std::filesystem::create_directories(folder + "/inside");
  // A regular file cannot be renamed over a directory, so here the temporary file is written and
  // the last step fails.
  EXPECT_FALSE(p.save(folder));
  EXPECT_FALSE(exists(folder + ".tmp"));
  EXPECT_TRUE(std::filesystem::is_directory(folder + "/inside"));

  // A pack load would refuse is not written at all.
  m3::DomePack bad(p);
  // One entry too many gives the array a size that load refuses.
  bad.sky.push_back(0);
  EXPECT_FALSE(bad.save(f.pack));
  EXPECT_FALSE(exists(f.pack + ".tmp"));
  EXPECT_EQ(test_support::read_bytes(f.pack), before);

  // A complete save replaces it.
  EXPECT_TRUE(p.save(f.pack));
  EXPECT_EQ(test_support::read_bytes(f.pack), dome_bytes(p));
}

}  // namespace
