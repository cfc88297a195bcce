// title.scene: what is kept, what comes back, and files damaged every way.
#include "prep/title_scene.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "prep/logo.h"
#include "prep/title_run.h"
#include "support/hang_guard.h"
#include "support/temp_dir.h"

// A header that asks for gigabytes must be refused before it is allocated: under AddressSanitizer
// any allocation above 256 MB aborts the test.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=256"; }

namespace {

// Holds a small scene and two texture sheets with fixed content, built afresh by each test, so a
// test may alter its own copy. The random generator has a constant seed, so failures repeat. The
// viewports and instances are picked so that the writer has something to keep and something to
// drop.
struct Fixture {
  m3::Scene scene;
  std::vector<uint16_t> sheet0, sheet1;
  Fixture() {
    std::mt19937 rng(103);
    auto vertex = [&] {
      m3::SceneVertex v;
      uint32_t w[15];
      // Random bits in every word mean some float fields may be NaN, which never equals itself;
      // this is why vertices are compared with same_bytes and not field by field.
      for (auto& x : w) x = rng();
      std::memcpy(&v, w, sizeof v);
      return v;
    };
    for (int i = 0; i < 9; ++i) scene.opaque.push_back(vertex());
    for (int i = 0; i < 6; ++i) scene.see_through.push_back(vertex());
    // The value is the priority and the position is the viewport's index, so index 1 has priority
    // 3 and index 3 has priority 4. Only indexes 0 and 2 are at priority 2 or below.
    for (int p : {0, 3, 2, 4}) {
      m3::SceneViewport v{};
      v.priority = p;
      // The priority is repeated in x so that a viewport read back can be checked for having kept
      // its own fields.
      v.x = float(p);
      // A start of 1 rather than 0 lets the round trip tell a kept start from a cleared one.
      v.opaque_first = 1;
      v.opaque_count = 3;
      v.see_first = 0;
      v.see_count = 3;
      v.light_first = 0;
      v.light_count = 1;
      scene.viewports.push_back(v);
    }
    // These are viewport indexes, not priorities. Index 0 comes twice, apart, so both the
    // filtering and the order of the instances show, and 9 lies beyond the four viewports.
    for (uint32_t vp : {0u, 1u, 2u, 9u, 3u, 0u}) {
      m3::SceneInstance in{};
      // The key records the viewport, so the list of surviving keys tells which instances were
      // dropped: viewport 2 gives 102.
      in.key = 100 + vp;
      in.viewport = vp;
      in.opaque_count = 3;
      scene.instances.push_back(in);
    }
    scene.point_lights.assign(16, 0.5f);
    sheet0.resize(ui::kSheetTexels);
    sheet1.resize(ui::kSheetTexels);
    for (size_t i = 0; i < ui::kSheetTexels; ++i) {
      // The sheets get different patterns, so a swap of the two on writing or reading would be
      // noticed. The product wraps to 16 bits.
      sheet0[i] = uint16_t(i * 7);
      sheet1[i] = uint16_t(i >> 5);
    }
  }
};

// Compares two vectors bit for bit, which treats equal NaN patterns as equal. The sizes are
// compared first, so memcmp never runs past the shorter vector.
template <typename T>
bool same_bytes(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

TEST(TitleScene, RoundTripKeepsWhatPriorityTwoAndBelowDraw) {
  test_support::TempDir dir;
  Fixture fx;
  // A copy from before the write, since the writer zeroes counts only in what it stores and must
  // leave the caller's viewports alone.
  const m3::Scene before = fx.scene;
  std::string error;
  ASSERT_TRUE(ui::write_title_scene(dir / "title.scene", fx.scene, fx.sheet0, fx.sheet1, error)) << error;
  EXPECT_TRUE(same_bytes(fx.scene.viewports, before.viewports)) << "the scene itself is not changed";
  // The writer goes through a .tmp file beside the target; after success that name must be gone.
  EXPECT_FALSE(std::filesystem::exists(dir / "title.scene.tmp"));
  EXPECT_TRUE(ui::title_scene_header_ok(dir / "title.scene"));

  m3::Scene back;
  // The destination starts with stale values in the fields and sheet that reading must reset or
  // replace: sky_column has to become -1, objects empty, and s0 has to change both size and
  // content.
  back.sky_column = 7;
  back.objects.resize(3);
  std::vector<uint16_t> s0(5, 1), s1;
  ASSERT_TRUE(ui::read_title_scene(dir / "title.scene", back, s0, s1));
  // Vertices come back complete, including any that only a dropped viewport would use, so the
  // opaque_first and see_first offsets remain valid.
  EXPECT_TRUE(same_bytes(back.opaque, fx.scene.opaque));
  EXPECT_TRUE(same_bytes(back.see_through, fx.scene.see_through));
  EXPECT_TRUE(back.point_lights == fx.scene.point_lights);
  EXPECT_TRUE(s0 == fx.sheet0 && s1 == fx.sheet1);
  EXPECT_EQ(back.sky_column, -1);
  EXPECT_TRUE(back.objects.empty());

  // Viewports above priority 2 are emptied, not removed. Removing index 1 would shift the later
  // ones, and an instance that names viewport 2 would then point at the wrong one.
  ASSERT_EQ(back.viewports.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const auto& v = back.viewports[i];
    const bool drawn = v.priority <= 2;
    EXPECT_EQ(v.opaque_count, drawn ? 3u : 0u) << i;
    EXPECT_EQ(v.see_count, drawn ? 3u : 0u) << i;
    EXPECT_EQ(v.light_count, drawn ? 1u : 0u) << i;
    EXPECT_EQ(v.opaque_first, 1u) << i;
    EXPECT_EQ(v.x, float(v.priority));
  }
  // Instances of viewports 0, 2 and 0 stay; 1 and 3 (priority 3 and 4) and 9 (no such viewport) go.
  std::vector<uint64_t> keys;
  for (const auto& in : back.instances) keys.push_back(in.key);
  EXPECT_EQ(keys, (std::vector<uint64_t>{100, 102, 100}));
}

TEST(TitleScene, WithoutHighPrioritiesEverythingIsStored) {
  test_support::TempDir dir;
  Fixture fx;
  // With every priority at 1 and the stray instance gone, nothing qualifies for dropping, so
  // viewports and instances must match byte for byte.
  for (auto& v : fx.scene.viewports) v.priority = 1;
  fx.scene.instances.erase(fx.scene.instances.begin() + 3);  // the one of viewport 9
  std::string error;
  ASSERT_TRUE(ui::write_title_scene(dir / "t", fx.scene, fx.sheet0, fx.sheet1, error)) << error;
  m3::Scene back;
  std::vector<uint16_t> s0, s1;
  ASSERT_TRUE(ui::read_title_scene(dir / "t", back, s0, s1));
  EXPECT_TRUE(same_bytes(back.viewports, fx.scene.viewports));
  EXPECT_TRUE(same_bytes(back.instances, fx.scene.instances));
}

TEST(TitleScene, WriterFailures) {
  test_support::TempDir dir;
  Fixture fx;
  std::string error;
  // One texel short is enough for refusal, and the empty folder below shows that the size is
  // checked before any file is created.
  fx.sheet1.pop_back();
  EXPECT_FALSE(ui::write_title_scene(dir / "t", fx.scene, fx.sheet0, fx.sheet1, error));
  EXPECT_EQ(error, "no texture sheets");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));
  // Restores the size, so the next failure can only come from the path.
  fx.sheet1.push_back(0);
  EXPECT_FALSE(ui::write_title_scene(dir / "none/t", fx.scene, fx.sheet0, fx.sheet1, error));
  EXPECT_EQ(error, "cannot write " + dir / "none/t.tmp");
  // An old file stays when the new one cannot be moved over it (a folder stands there).
  std::filesystem::create_directory(dir / "busy");
  // An entry inside makes the folder non-empty, so it cannot be replaced as an empty one might be.
  std::filesystem::create_directory(dir / "busy/x");
  EXPECT_FALSE(ui::write_title_scene(dir / "busy", fx.scene, fx.sheet0, fx.sheet1, error));
  EXPECT_EQ(error, "cannot write " + dir / "busy");
  // The temporary file was written before the move failed, so the writer has to remove it itself.
  EXPECT_FALSE(std::filesystem::exists(dir / "busy.tmp"));
}

// The file's parts, to be put together again damaged.
struct Parts {
  std::vector<uint8_t> header, payload;
};
// Cuts a good file into its 56-byte header and its inflated payload. The header keeps the inflated
// size at offset 40 and the compressed size at offset 48, each 8 bytes; the zlib stream follows
// directly.
Parts split(const std::vector<uint8_t>& file) {
  Parts p;
  p.header.assign(file.begin(), file.begin() + 56);
  uint64_t plen = 0;
  std::memcpy(&plen, &file[40], 8);
  p.payload.resize(plen);
  // On entry this is the room in the output buffer; zlib replaces it with the number of bytes
  // produced.
  uLongf n = uLongf(plen);
  EXPECT_EQ(uncompress(p.payload.data(), &n, file.data() + 56, uLong(file.size() - 56)), Z_OK);
  return p;
}
// Compresses the payload and puts it behind the header, correcting the compressed size at offset
// 48 but leaving the inflated size at 40 as given. Callers rely on that to build files whose
// header and stream disagree. The header is taken by value, so the caller's parts stay intact for
// the next case.
std::vector<uint8_t> join(std::vector<uint8_t> header, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> packed(compressBound(uLong(payload.size())));
  uLongf n = uLongf(packed.size());
  EXPECT_EQ(compress2(packed.data(), &n, payload.data(), uLong(payload.size()), 6), Z_OK);
  uint64_t c = n;
  std::memcpy(&header[48], &c, 8);
  // The buffer has compressBound's worst-case size, so only the first n bytes belong to the
  // stream.
  header.insert(header.end(), packed.begin(), packed.begin() + long(n));
  return header;
}
// Overwrites 8 bytes in place in the machine's own byte order; the caller must keep at + 8 within
// the vector.
void set64(std::vector<uint8_t>& f, size_t at, uint64_t v) { std::memcpy(&f[at], &v, 8); }
void set32(std::vector<uint8_t>& f, size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); }

TEST(TitleScene, DamagedFilesAreRefused) {
  test_support::TempDir dir;
  Fixture fx;
  std::string error;
  const std::string good = dir / "good";
  ASSERT_TRUE(ui::write_title_scene(good, fx.scene, fx.sheet0, fx.sheet1, error)) << error;
  const std::vector<uint8_t> file = test_support::read_bytes(good);
  const Parts parts = split(file);
  uint64_t payload = parts.payload.size();

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    // What title_scene_header_ok must answer. Reading must fail for every case, but the header
    // check passes damage that shows only in the counts, sizes or stream.
    bool header_ok;
  };
  std::vector<Case> cases;
  // Each change is applied to a new copy of the good file, so a case carries just its own damage.
  auto with = [&](const char* name, auto change, bool header_ok) {
    std::vector<uint8_t> f = file;
    change(f);
    cases.push_back({name, f, header_ok});
  };
  with(
      "version 2", [](auto& f) { set32(f, 4, 2); }, false);
  with(
      "vertex size 64", [](auto& f) { set32(f, 28, 64); }, false);
  with(
      "instance size 81", [](auto& f) { set32(f, 36, 81); }, false);
  with(
      "magic", [](auto& f) { f[3] = '2'; }, false);
  // A cut at 57 leaves the whole header and a single byte of the stream.
  for (size_t cut : {size_t(57), file.size() / 2, file.size() - 1})
    with(
        "cut stream", [&](auto& f) { f.resize(cut); }, true);
  // Forty bytes are less than the 56-byte header, so here the header check fails too.
  with(
      "cut header", [](auto& f) { f.resize(40); }, false);
  {
    // The stream now inflates to payload + 1 bytes while the header still says payload.
    auto longer = parts.payload;
    longer.push_back(0);
    cases.push_back({"inflates one byte more", join(parts.header, longer), true});
    auto shorter = parts.payload;
    shorter.pop_back();
    cases.push_back({"inflates one byte less", join(parts.header, shorter), true});
    auto h = parts.header;
    // Here header and stream agree on payload + 1, so only comparing that size with what the
    // counts add up to can expose the extra byte.
    set64(h, 40, payload + 1);
    cases.push_back({"extra byte after sheet 1", join(h, longer), true});
  }
  // The fixture has 6 see-through vertices; claiming 7 asks for 60 bytes more than the payload
  // holds.
  with(
      "a see-through count the payload lacks", [](auto& f) { set32(f, 12, 7); }, true);
  with(
      "payload 2^31", [](auto& f) { set64(f, 40, uint64_t(1) << 31); }, true);
  with(
      "payload 2^31 - 1", [](auto& f) { set64(f, 40, (uint64_t(1) << 31) - 1); }, true);
  with(
      "compressed 2^31 - 1", [](auto& f) { set64(f, 48, (uint64_t(1) << 31) - 1); }, true);
  with(
      "compressed 2^31", [](auto& f) { set64(f, 48, uint64_t(1) << 31); }, true);
  // The stream is exactly the file size minus 56, so one more is the smallest claim that runs past
  // the end.
  with(
      "compressed one past the file", [&](auto& f) { set64(f, 48, f.size() - 56 + 1); }, true);
  // Counts that make a payload of nearly 2^31 bytes, matching the header's, in a small file.
  with(
      "counts and payload near 2^31",
      [&](auto& f) {
        // The largest vertex count that stays below 2^31 with the 8388608 bytes that remain when
        // the other counts are zero: 2139095039 / 60 gives 35651583, for a payload of 2147483588,
        // 59 short of 2^31 - 1. Counts and payload size agree, so that comparison alone does not
        // refuse the file.
        const uint32_t opaque = uint32_t(((uint64_t(1) << 31) - 1 - 8388608) / 60);
        set32(f, 8, opaque);
        set32(f, 12, 0);
        set32(f, 16, 0);
        set32(f, 20, 0);
        set32(f, 24, 0);
        set64(f, 40, 60ull * opaque + 8388608);
      },
      true);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "bad";
    ASSERT_TRUE(test_support::write_bytes(path, c.bytes));
    m3::Scene s;
    std::vector<uint16_t> s0, s1;
    EXPECT_FALSE(ui::read_title_scene(path, s, s0, s1));
    EXPECT_EQ(ui::title_scene_header_ok(path), c.header_ok);
  }
  m3::Scene s;
  std::vector<uint16_t> s0, s1;
  EXPECT_FALSE(ui::read_title_scene(dir / "missing", s, s0, s1));
  EXPECT_FALSE(ui::title_scene_header_ok(dir / "missing"));
  // The undamaged file still reads, so the refusals above come from the damage and not from the
  // fixture.
  EXPECT_TRUE(ui::read_title_scene(good, s, s0, s1));
}

TEST(TitleScene, FlippedBytesAreRefusedOrReadWhole) {
  test_support::TempDir dir;
  Fixture fx;
  std::string error;
  ASSERT_TRUE(ui::write_title_scene(dir / "good", fx.scene, fx.sheet0, fx.sheet1, error)) << error;
  const std::vector<uint8_t> file = test_support::read_bytes(dir / "good");
  std::mt19937 rng(5);
  for (int round = 0; round < 60; ++round) {
    auto f = file;
    // The first 56 rounds flip each header byte once; the last four pick places anywhere in the
    // file.
    size_t at = round < 56 ? size_t(round) : rng() % f.size();
    // The mask is 1 to 255, never 0, so the byte really changes every round.
    f[at] ^= uint8_t(1 + rng() % 255);
    ASSERT_TRUE(test_support::write_bytes(dir / "bad", f));
    m3::Scene s;
    std::vector<uint16_t> s0, s1;
    if (ui::read_title_scene(dir / "bad", s, s0, s1)) {
      // Only a flip in a count-free field, or one zlib cannot see, reads; the sizes still hold.
      EXPECT_EQ(s0.size(), ui::kSheetTexels) << at;
      EXPECT_EQ(s1.size(), ui::kSheetTexels) << at;
    }
  }
}

}  // namespace

// A FIFO (no writer ever comes) at each file the title assets are read from or written
// through: every reader says no at once, the title scene's loader names the file in one line,
// and a writer whose .tmp is a FIFO fails instead of waiting for a reader.
TEST(TitleScene, FifosAtTheTitleFilesAreRefusedAtOnce) {
  test_support::HangGuard guard(60);  // an open that waits ends the test instead of hanging it
  test_support::TempDir dir;
  const std::string folder = dir.path;
  // The first three stand where files are read; scene.tmp stands where the writer puts its
  // temporary file for the target "scene".
  for (const char* name : {"title.scene", "logo.png", "font.png", "scene.tmp"})
    ASSERT_EQ(mkfifo((dir / name).c_str(), 0644), 0) << name;
  Fixture fx;
  m3::Scene scene;
  // Marker values, to show that a refused read leaves the caller's sheet untouched.
  std::vector<uint16_t> s0{1}, s1{2};
  EXPECT_FALSE(ui::title_scene_header_ok(folder + "/title.scene"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ui::read_title_scene(folder + "/title.scene", scene, s0, s1));
  // Comparing the whole text also proves that just one line is printed.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "title scene: " + folder + "/title.scene: not a regular file, not shown\n");
  EXPECT_EQ(s0, std::vector<uint16_t>{1});
  std::vector<uint32_t> pixels{7};
  int32_t w = 3, h = 4;
  for (const char* name : {"logo.png", "font.png"}) {
    EXPECT_FALSE(ui::load_png(dir / name, pixels, w, h)) << name;
    EXPECT_EQ(pixels, std::vector<uint32_t>{7}) << name;
  }
  EXPECT_FALSE(ui::logo_is_current(folder, "dayto2pe")) << "a FIFO is no logo";
  std::string error;
  // The target "scene" itself does not exist; the FIFO at its .tmp name is what makes the write
  // fail.
  EXPECT_FALSE(ui::write_title_scene(dir / "scene", fx.scene, fx.sheet0, fx.sheet1, error));
  EXPECT_EQ(error, "cannot write " + dir / "scene.tmp" + ": not a regular file");
}
