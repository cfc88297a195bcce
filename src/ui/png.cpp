/*
 * Builds an uncompressed PNG in memory and writes it out. encode_png allocates the whole file at
 * once from png_idat_size, then moves a single write pointer through signature, IHDR, IDAT and
 * IEND, so the size formula and the bytes emitted must agree exactly. Pixel rows go straight into
 * stored deflate blocks while the Adler-32 sums are kept, and each chunk's CRC is taken once its
 * bytes are in place. write_png adds the error messages and passes the finished bytes to the
 * atomic file writer.
 */
#include "ui/png.h"

#include <array>
#include <cstring>

#include "plat/atomic_file.h"

namespace ui {

namespace {

// Eight tables, so the CRC takes eight bytes a step; built at compile time, so threads making
// their first call at once share nothing mutable. Table 0 is the usual byte-at-a-time table.
constexpr std::array<std::array<uint32_t, 256>, 8> make_crc_tables() {
  std::array<std::array<uint32_t, 256>, 8> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  // Entry t[k][i] is the CRC step for byte i followed by k zero bytes, so each table is derived
  // from the one before it.
  for (uint32_t i = 0; i < 256; ++i)
    for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}
constexpr auto kCrc = make_crc_tables();

// The most a stored block can hold: its length field is 16 bits.
constexpr uint64_t kBlock = 65535;

// Adler-32 sums over n more bytes. 5552 bytes is the most that can be summed before s2 could
// pass 2^32; sixteen bytes a step, so the compiler can use vector sums.
void adler_update(uint32_t& a, uint32_t& b, const uint8_t* p, size_t n) {
  uint32_t s1 = a, s2 = b;
  while (n > 0) {
    size_t run = n < 5552 ? n : 5552;
    n -= run;
    for (; run >= 16; run -= 16, p += 16) {
      uint32_t sum = 0, weighted = 0;
      for (int i = 0; i < 16; ++i) {
        sum += p[i];
        weighted += uint32_t(16 - i) * p[i];
      }
      // Sixteen single steps at once: the old s1 counts 16 times, the first byte 16 times and the
      // last once, so s2 must be updated before s1. With s1 = 1 and sixteen bytes of 1, s2 grows
      // by 16 + 136 = 152.
      s2 += 16 * s1 + weighted;
      s1 += sum;
    }
    for (; run > 0; --run) {
      s1 += *p++;
      s2 += s1;
    }
    s1 %= 65521;
    s2 %= 65521;
  }
  a = s1;
  b = s2;
}

uint8_t* put_be32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
  return p + 4;
}

}  // namespace

uint32_t png_crc32(const uint8_t* data, size_t size, uint32_t crc) {
  // The result is inverted on return and again here, so passing an earlier call's result as crc
  // continues the same checksum.
  uint32_t c = ~crc;
  for (; size >= 8; size -= 8, data += 8) {
    uint32_t lo = c ^ (uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24);
    // The first byte has seven more after it in this step, hence table 7; the last has none, hence
    // table 0.
    c = kCrc[7][lo & 0xFF] ^ kCrc[6][(lo >> 8) & 0xFF] ^ kCrc[5][(lo >> 16) & 0xFF] ^ kCrc[4][lo >> 24] ^
        kCrc[3][data[4]] ^ kCrc[2][data[5]] ^ kCrc[1][data[6]] ^ kCrc[0][data[7]];
  }
  for (; size > 0; --size) c = kCrc[0][(c ^ *data++) & 0xFF] ^ (c >> 8);
  return ~c;
}

uint64_t png_idat_size(int32_t width, int32_t height, bool alpha) {
  if (width < 1 || height < 1) return 0;
  // Each row carries one filter byte in front of its pixels.
  const uint64_t raw = uint64_t(height) * (uint64_t(width) * (alpha ? 4 : 3) + 1);
  const uint64_t blocks = (raw + kBlock - 1) / kBlock;
  // Two bytes of zlib header, five of header per block, four of Adler-32. A 2 x 2 RGB picture has
  // raw = 2 x (2 x 3 + 1) = 14 in one block, so 2 + 14 + 5 + 4 = 25.
  return 2 + raw + 5 * blocks + 4;
}

std::vector<uint8_t> encode_png(const uint32_t* pixels, int32_t width, int32_t height, bool alpha,
                                uint64_t chunk_limit) {
  if (!pixels || width < 1 || height < 1) return {};
  const uint64_t stream = png_idat_size(width, height, alpha);
  if (stream > chunk_limit || stream > kPngChunkLimit) return {};
  const uint64_t channels = alpha ? 4 : 3;
  const uint64_t raw = uint64_t(height) * (uint64_t(width) * channels + 1);

  // Signature 8; IHDR 25 (length 4, type 4, data 13, CRC 4); 12 bytes of framing round the IDAT
  // data; an empty IEND of 12.
  std::vector<uint8_t> out(size_t(8 + 25 + 12 + stream + 12));
  uint8_t* p = out.data();
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::memcpy(p, kSignature, 8);
  p += 8;

  // A chunk's CRC covers its type and data but not its length, so the start of the type is
  // remembered: 4 + 13 = 17 bytes here.
  uint8_t* ihdr = p + 4;
  p = put_be32(p, 13);
  std::memcpy(p, "IHDR", 4);
  p = put_be32(p + 4, uint32_t(width));
  p = put_be32(p, uint32_t(height));
  *p++ = 8;
  *p++ = alpha ? 6 : 2;
  *p++ = 0;
  *p++ = 0;
  *p++ = 0;
  p = put_be32(p, png_crc32(ihdr, 17));

  uint8_t* idat = p + 4;
  p = put_be32(p, uint32_t(stream));
  std::memcpy(p, "IDAT", 4);
  p += 4;
  *p++ = 0x78;
  *p++ = 0x01;

  // The raw bytes are produced straight into the blocks: a block header every 65535 bytes.
  uint32_t s1 = 1, s2 = 0;
  uint64_t left_in_block = 0, done = 0;
  auto open_block = [&] {
    // The final flag is set only on the block that reaches raw. For raw = 70000 the blocks are
    // 65535 bytes with flag 0, then 4465 with flag 1.
    uint64_t n = raw - done < kBlock ? raw - done : kBlock;
    *p++ = done + n == raw ? 1 : 0;
    p[0] = uint8_t(n);
    p[1] = uint8_t(n >> 8);
    p[2] = uint8_t(~n);
    p[3] = uint8_t(~n >> 8);
    p += 4;
    left_in_block = n;
  };
  auto emit = [&](uint8_t b) {
    if (left_in_block == 0) open_block();
    adler_update(s1, s2, &b, 1);
    *p++ = b;
    --left_in_block;
    ++done;
  };
  const uint8_t* src = reinterpret_cast<const uint8_t*>(pixels);
  for (int32_t y = 0; y < height; ++y) {
    emit(0);
    const uint8_t* px = src + uint64_t(y) * uint64_t(width) * 4;
    // Whole runs inside one block go without the per-byte block test.
    uint64_t x = 0;
    while (x < uint64_t(width)) {
      if (left_in_block == 0) open_block();
      uint64_t fit = left_in_block / channels;
      uint64_t n = uint64_t(width) - x < fit ? uint64_t(width) - x : fit;
      // Too few bytes are left in the block for a whole pixel, so it is split: with RGB and 2
      // bytes left, R and G close this block and emit opens the next one for B.
      if (n == 0) {
        for (uint64_t c = 0; c < channels; ++c) emit(px[4 * x + c]);
        ++x;
        continue;
      }
      const uint8_t* q = px + 4 * x;
      uint8_t* d = p;
      if (alpha) {
        std::memcpy(d, q, size_t(n * 4));
      } else {
        for (uint64_t i = 0; i < n; ++i) {
          d[3 * i] = q[4 * i];
          d[3 * i + 1] = q[4 * i + 1];
          d[3 * i + 2] = q[4 * i + 2];
        }
      }
      const uint64_t bytes = n * channels;
      adler_update(s1, s2, d, size_t(bytes));
      p += bytes;
      left_in_block -= bytes;
      done += bytes;
      x += n;
    }
  }
  p = put_be32(p, s2 << 16 | s1);
  p = put_be32(p, png_crc32(idat, size_t(stream + 4)));

  p = put_be32(p, 0);
  std::memcpy(p, "IEND", 4);
  p = put_be32(p + 4, png_crc32(p, 4));
  return out;
}

bool write_png(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height, bool alpha,
               std::string* error, uint64_t chunk_limit) {
  const uint64_t limit = chunk_limit < kPngChunkLimit ? chunk_limit : kPngChunkLimit;
  const uint64_t stream = png_idat_size(width, height, alpha);
  // Tested here as well as in encode_png, which returns the same empty result for every refusal
  // and could not give the reason.
  if (pixels && stream > limit) {
    if (error)
      *error = path + ": " + std::to_string(width) + "x" + std::to_string(height) +
               " pixels are too large for one PNG chunk (" + std::to_string(stream) + " bytes, at most " +
               std::to_string(limit) + ")";
    return false;
  }
  std::vector<uint8_t> bytes = encode_png(pixels, width, height, alpha, limit);
  // Oversized pictures have been dealt with, so an empty result here means null pixels or a size
  // below 1.
  if (bytes.empty()) {
    if (error) *error = path + ": no picture to write";
    return false;
  }
  std::string why;
  bool ok = plat::write_file_atomic(path, bytes.data(), bytes.size(), why);
  if (!ok && error) *error = why;
  return ok;
}

}  // namespace ui
