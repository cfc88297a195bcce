// The PNG writer: its exact bytes, decoding back through two readers, and failed writes.
#include "ui/png.h"

#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "support/temp_dir.h"

#include "support/stb_image_static.h"

namespace {

// Each byte is widened before its shift, since a plain int shifted left by 24 could reach the sign
// bit. at + 3 must lie inside the vector.
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// The fixed seed repeats the same pixels on every run. The alpha byte is random too, even for
// pictures written without alpha.
std::vector<uint32_t> random_pixels(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> px(n);
  for (auto& p : px) p = rng();
  return px;
}

// The stored blocks of an IDAT stream: their LEN fields and BFINAL bits, checking NLEN.
struct Blocks {
  std::vector<uint32_t> lengths;
  std::vector<int> final;
};
// Steps from header to header by LEN. The image data starts at 41: 8 signature bytes, 25 for IHDR,
// then 8 for the IDAT length and type. Two zlib header bytes come before the first block and a
// 4-byte Adler-32 follows the last, hence + 2 and - 4. For the 1x1 picture the length is 15, so
// end is 52 and the walk goes 43 + 5 + 4 = 52.
Blocks walk_blocks(const std::vector<uint8_t>& f) {
  Blocks b;
  size_t at = 41 + 2, end = 41 + be32(f, 33) - 4;
  while (at < end) {
    uint32_t len = f[at + 1] | f[at + 2] << 8;
    uint32_t nlen = f[at + 3] | f[at + 4] << 8;
    EXPECT_EQ(len ^ 0xFFFF, nlen);
    // The whole header byte is kept, not just its lowest bit: a stored block has type bits 00, so
    // comparing with 0 or 1 also shows that no other block type was used.
    b.final.push_back(f[at]);
    b.lengths.push_back(len);
    at += 5 + len;
  }
  EXPECT_EQ(at, end);
  return b;
}

// Checks sizes at the edges of a stored block, which holds at most 65535 bytes. A file has 63
// fixed bytes (8 signature, 25 IHDR, 12 around the image data, 6 of zlib header and Adler-32, 12
// IEND), 5 per block, and per row a filter byte plus the pixels. 85x256 RGB gives 256 * 256 =
// 65536 bytes, one too many for a block, so a second block carries 1 byte.
TEST(Png, LayoutOfKnownSizes) {
  struct Case {
    int w, h;
    bool alpha;
    size_t file;
    std::vector<uint32_t> blocks;
  };
  const Case cases[] = {
      {496,
       384,
       false,
       63 + 384 * (1 + 3 * 496) + 5 * 9,
       {65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 47496}},
      {128, 96, true, 49316, {49248}},
      {1, 1, false, 72, {4}},
      {28, 771, false, 63 + 65535 + 5, {65535}},      // 771 rows of 85 bytes
      {85, 256, false, 63 + 65536 + 10, {65535, 1}},  // 256 rows of 256 bytes
      {32767, 2, false, 63 + 196604 + 15, {65535, 65535, 65534}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    auto px = random_pixels(size_t(c.w) * c.h, 7);
    auto f = ui::encode_png(px.data(), c.w, c.h, c.alpha);
    ASSERT_EQ(f.size(), c.file);
    EXPECT_EQ(be32(f, 8), 13u);
    EXPECT_EQ(std::string(f.begin() + 12, f.begin() + 16), "IHDR");
    EXPECT_EQ(be32(f, 16), uint32_t(c.w));
    EXPECT_EQ(be32(f, 20), uint32_t(c.h));
    EXPECT_EQ(f[25], c.alpha ? 6 : 2);
    EXPECT_EQ(f[41], 0x78);
    EXPECT_EQ(f[42], 0x01);
    Blocks b = walk_blocks(f);
    EXPECT_EQ(b.lengths, c.blocks);
    ASSERT_FALSE(b.final.empty());
    for (size_t i = 0; i + 1 < b.final.size(); ++i) EXPECT_EQ(b.final[i], 0);
    EXPECT_EQ(b.final.back(), 1);
    const uint8_t iend[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    EXPECT_TRUE(std::equal(iend, iend + 12, f.end() - 12));
  }
}

TEST(Png, OnePixelByteForByte) {
  // Red sits in the lowest byte and alpha in the highest: 0x80332211 must come out as 11 22 33,
  // with the 80 dropped.
  uint32_t px = 0x80332211;
  auto f = ui::encode_png(&px, 1, 1, false);
  ASSERT_EQ(f.size(), 72u);
  const uint8_t head[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D',
                          'R',  0,   0,   0,   1,    0,    0,    0,    1, 8, 2, 0,  0,   0};
  EXPECT_TRUE(std::equal(head, head + sizeof head, f.begin()));
  EXPECT_EQ(be32(f, 29), uint32_t(crc32(0, f.data() + 12, 17)));
  EXPECT_EQ(be32(f, 33), 15u);
  const uint8_t stream[] = {0x78, 0x01, 0x01, 0x04, 0x00, 0xFB, 0xFF, 0x00, 0x11, 0x22, 0x33};
  EXPECT_TRUE(std::equal(stream, stream + sizeof stream, f.begin() + 41));
  const uint8_t raw[] = {0x00, 0x11, 0x22, 0x33};
  EXPECT_EQ(be32(f, 52), uint32_t(adler32(1, raw, 4)));
  EXPECT_EQ(be32(f, 56), uint32_t(crc32(0, f.data() + 37, 4 + 15)));
}

TEST(Png, AlphaOffIgnoresAlphaBytes) {
  auto a = random_pixels(37 * 11, 3), b = a;
  for (auto& p : b) p ^= 0xFF000000u;
  EXPECT_EQ(ui::encode_png(a.data(), 37, 11, false), ui::encode_png(b.data(), 37, 11, false));
  EXPECT_NE(ui::encode_png(a.data(), 37, 11, true), ui::encode_png(b.data(), 37, 11, true));
}

TEST(Png, RefusesBadSizesAndAnIdatPastTheChunkLimit) {
  uint32_t px = 0;
  EXPECT_TRUE(ui::encode_png(&px, 0, 1, true).empty());
  EXPECT_TRUE(ui::encode_png(&px, 1, -1, true).empty());
  EXPECT_TRUE(ui::encode_png(nullptr, 1, 1, true).empty());
  // 2^31 - 1 bytes is the largest chunk: 65536 x 8191 RGBA pixels fit, one row more does not.
  // Sizes only: nothing of that size is made.
  EXPECT_EQ(ui::png_idat_size(1, 1, true), 16u);
  EXPECT_EQ(ui::png_idat_size(0, 1, true), 0u);
  // Each row is 1 + 4 * 65536 = 262145 bytes, so 8191 rows make 2147229695. That takes 32765
  // blocks at 5 bytes each, and 6 bytes of zlib header and Adler-32 bring it to 2147393526, just
  // under 2147483647.
  EXPECT_EQ(ui::png_idat_size(65536, 8191, true), 2147393526u);
  EXPECT_LE(ui::png_idat_size(65536, 8191, true), ui::kPngChunkLimit);
  EXPECT_GT(ui::png_idat_size(65536, 8192, true), ui::kPngChunkLimit);
  // The raw size here is about 1.38e19, past the signed 64-bit range, so a product that wrapped
  // could look small enough to pass.
  EXPECT_GT(ui::png_idat_size(0x7FFFFFFF, 0x7FFFFFFF, false), ui::kPngChunkLimit);
  std::string error;
  test_support::TempDir dir;
  EXPECT_FALSE(ui::write_png(dir / "x.png", &px, 0, 1, true, &error));
  EXPECT_EQ(error, dir / "x.png: no picture to write");
  EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));
  EXPECT_FALSE(std::filesystem::exists(dir / "x.png.tmp"));

  // The refusal past the limit, on a limit small enough for real pixels: an 8 x 8 RGBA picture
  // is 275 bytes of image data, refused one byte below that and written at it.
  const std::vector<uint32_t> small = random_pixels(64, 5);
  ASSERT_EQ(ui::png_idat_size(8, 8, true), 275u);
  EXPECT_TRUE(ui::encode_png(small.data(), 8, 8, true, 274).empty());
  EXPECT_FALSE(ui::write_png(dir / "big.png", small.data(), 8, 8, true, &error, 274));
  EXPECT_EQ(error, dir / "big.png: 8x8 pixels are too large for one PNG chunk (275 bytes, at most 274)");
  EXPECT_FALSE(std::filesystem::exists(dir / "big.png"));
  EXPECT_FALSE(std::filesystem::exists(dir / "big.png.tmp"));
  EXPECT_EQ(ui::encode_png(small.data(), 8, 8, true, 275), ui::encode_png(small.data(), 8, 8, true));
  EXPECT_TRUE(ui::write_png(dir / "big.png", small.data(), 8, 8, true, &error, 275)) << error;
  EXPECT_TRUE(std::filesystem::exists(dir / "big.png"));
}

// Decodes with libpng; CRC and Adler-32 faults are errors there by default.
bool libpng_decode(const std::string& path, int& w, int& h, std::vector<uint8_t>& rgba) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  // The version must be set before this call, and the format between it and the finishing call,
  // which converts to what was asked: a file without alpha gets 255 there. On failure w and h keep
  // their old values.
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  img.format = PNG_FORMAT_RGBA;
  rgba.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr)) return false;
  w = int(img.width);
  h = int(img.height);
  return true;
}

TEST(Png, RandomOddSizesDecodeBackExactly) {
  test_support::TempDir dir;
  std::mt19937 rng(29);
  for (int round = 0; round < 24; ++round) {
    int w = 1 + int(rng() % 700), h = 1 + int(rng() % 300);
    // 21845 * 3 + 1 = 65536 bytes a row, one more than a block holds.
    if (round == 0) w = 21845, h = 3;  // rows straddle block borders
    bool alpha = round % 2;
    auto px = random_pixels(size_t(w) * h, uint32_t(round));
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (alpha ? " rgba" : " rgb"));
    std::string path = dir / "p.png";
    ASSERT_TRUE(ui::write_png(path, px, w, h, alpha));
    std::vector<uint32_t> want = px;
    if (!alpha)
      for (auto& p : want) p |= 0xFF000000u;

    int sw = 0, sh = 0, n = 0;
    uint8_t* s = stbi_load(path.c_str(), &sw, &sh, &n, 4);
    ASSERT_NE(s, nullptr) << stbi_failure_reason();
    EXPECT_EQ(sw, w);
    EXPECT_EQ(sh, h);
    EXPECT_EQ(n, alpha ? 4 : 3);
    // Comparing words with R, G, B, A bytes relies on a little-endian machine, where red, the
    // lowest byte, comes first.
    EXPECT_EQ(std::memcmp(s, want.data(), want.size() * 4), 0);
    stbi_image_free(s);

    int lw = 0, lh = 0;
    std::vector<uint8_t> l;
    ASSERT_TRUE(libpng_decode(path, lw, lh, l));
    EXPECT_EQ(lw, w);
    EXPECT_EQ(lh, h);
    EXPECT_EQ(std::memcmp(l.data(), want.data(), want.size() * 4), 0);
  }
}

TEST(Png, DamagedChecksumsAreSeenByTheStrictReader) {
  test_support::TempDir dir;
  auto px = random_pixels(40 * 30, 1);
  auto f = ui::encode_png(px.data(), 40, 30, true);
  for (size_t at : {size_t(30), f.size() - 16, f.size() - 14}) {  // IHDR CRC, Adler-32, IDAT CRC
    auto bad = f;
    bad[at] ^= 1;
    ASSERT_TRUE(test_support::write_bytes(dir / "bad.png", bad));
    int w, h;
    std::vector<uint8_t> l;
    EXPECT_FALSE(libpng_decode(dir / "bad.png", w, h, l)) << "byte " << at;
  }
}

TEST(Png, FailedWritesKeepTheOldFileAndLeaveNoTmp) {
  test_support::TempDir dir;
  auto px = random_pixels(64 * 64, 2);
  std::string error;

  EXPECT_FALSE(ui::write_png(dir / "none/p.png", px, 64, 64, false, &error));
  EXPECT_NE(error.find("none/p.png.tmp"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(dir / "none"));

  const std::string old = dir / "old.png";
  ASSERT_TRUE(test_support::write_text(old, "old"));
  std::filesystem::create_directory(old + ".tmp");
  EXPECT_FALSE(ui::write_png(old, px, 64, 64, false));
  EXPECT_EQ(test_support::read_text(old), "old");
  // A remove() call would delete an empty folder too, so this shows that clearing up after the
  // failure did not take something the writer had not made.
  EXPECT_TRUE(std::filesystem::is_directory(old + ".tmp"));
  std::filesystem::remove(old + ".tmp");

  // A file size limit makes a write fail part-way.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Past the limit the kernel sends SIGXFSZ, which would kill the process; with the signal
    // ignored, the write returns an error instead. The limit is set in a child so that the test
    // process keeps its own. The picture needs 12420 bytes, well over 4096.
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    bool ok = ui::write_png(old, px, 64, 64, false);
    // _exit leaves at once, without running exit handlers or flushing buffers copied from the
    // parent; the exit code is the child's only report.
    _exit(ok ? 1 : std::filesystem::exists(old + ".tmp") ? 2 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: write passed, 2: .tmp left";
  EXPECT_EQ(test_support::read_text(old), "old");

  ASSERT_TRUE(ui::write_png(old, px, 64, 64, false));
  EXPECT_FALSE(std::filesystem::exists(old + ".tmp"));
  EXPECT_EQ(std::filesystem::file_size(old), 63 + 64 * (64 * 3 + 1) + 5u);
}

TEST(Png, ThreadsWritingAtOnce) {
  test_support::TempDir dir;
  auto px = random_pixels(33 * 17, 4);
  const auto want = ui::encode_png(px.data(), 33, 17, true);
  std::vector<std::thread> threads;
  // Ints, not vector<bool>, whose packed bits would make threads write to the same byte. Each
  // thread has its own element and its own file and only reads px and want; the results are
  // checked after the joins.
  std::vector<int> ok(8, 0);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      std::string path = dir / (std::to_string(i) + ".png");
      ok[size_t(i)] = ui::write_png(path, px, 33, 17, true) && test_support::read_bytes(path) == want;
    });
  for (auto& t : threads) t.join();
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(ok[size_t(i)]) << i;
}

}  // namespace
