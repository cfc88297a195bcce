// MPEG audio decoder against mpg123's decode of twolame streams, and the decoder's own paths:
// sync search, unaccepted kinds, limits, alignment, bit orders, compact headers, damaged frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mpeg_cases.h"
#include "plat/env.h"
#include "sound/mpeg_audio.h"
#include "support/temp_dir.h"

namespace {

// An empty read is recorded as a non-fatal failure and the empty vector still goes back, because
// gtest's ASSERT macros cannot be used in a function that returns a value.
std::vector<uint8_t> stream(const char* name) {
  std::vector<uint8_t> d = test_support::read_bytes(std::string(MPEG_STREAM_DIR) + "/" + name + ".mp2");
  EXPECT_FALSE(d.empty()) << name;
  return d;
}

// The file's bytes are copied straight into 32-bit floats, so they have to be in the host's byte
// order. The division drops a tail shorter than four bytes.
std::vector<float> reference(const char* name) {
  const std::vector<uint8_t> b = test_support::read_bytes(std::string(MPEG_STREAM_DIR) + "/" + name + ".f32");
  std::vector<float> f(b.size() / 4);
  std::memcpy(f.data(), b.data(), f.size() * 4);
  return f;
}

// ends, params, coded, stereo and samples run in step, one entry per decoded frame, while pcm and
// raw join the samples of all frames end to end.
struct Decoded {
  std::vector<int16_t> pcm;
  std::vector<double> raw;
  std::vector<int> ends;  // bit position after each frame
  std::vector<int> params, coded, stereo, samples;
  int rate = 0, channels = 0;
  bool consistent = true;  // every frame had the first frame's rate and channels
};

// One decoder runs over the whole buffer, so pos and the filter history carry from frame to frame
// until decode_frame returns false. limit is a bit position counted from data, not a byte count.
Decoded decode_all(const uint8_t* data, int limit, unsigned mask = mpeg_audio::kind_layer2, bool lsb = false,
                   int default_param = 0) {
  Decoded d;
  mpeg_audio m(data, mask, lsb, 0);
  int pos = 0, n = 0, rate = 0, ch = 0;
  int16_t out[mpeg_audio::max_samples * 2];
  double raw[mpeg_audio::max_samples * 2];
  while (m.decode_frame(pos, limit, out, n, rate, ch, default_param, raw)) {
    if (d.ends.empty()) {
      d.rate = rate;
      d.channels = ch;
    } else if (rate != d.rate || ch != d.channels) {
      d.consistent = false;
    }
    // n counts samples per channel, so a frame fills n * ch entries: 1152 x 2 = 2304 for a full
    // stereo frame.
    d.pcm.insert(d.pcm.end(), out, out + n * ch);
    d.raw.insert(d.raw.end(), raw, raw + n * ch);
    d.ends.push_back(pos);
    d.params.push_back(m.param_index());
    d.coded.push_back(m.coded_bands());
    d.stereo.push_back(m.stereo_bands());
    d.samples.push_back(n);
  }
  return d;
}

Decoded decode_all(const std::vector<uint8_t>& data, unsigned mask = mpeg_audio::kind_layer2, bool lsb = false,
                   int default_param = 0) {
  // The bit count has to fit an int, which holds for buffers below 2^28 bytes.
  return decode_all(data.data(), int(data.size() * 8), mask, lsb, default_param);
}

// MSB-first bit writer for building streams.
struct BitWriter {
  std::vector<uint8_t> bytes;
  size_t bits = 0;
  // Appends the low n bits of v, highest first. n may exceed 32: the i < 32 test then leaves the
  // upper positions zero and keeps the shift defined, so put(0, 65) appends 65 zero bits.
  void put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; i--) {
      // A zero byte is added only when the last one is full, so the unused low bits of the final
      // byte stay 0.
      if (bits % 8 == 0) bytes.push_back(0);
      if (i < 32 && ((v >> i) & 1)) bytes.back() |= uint8_t(0x80 >> (bits % 8));
      bits++;
    }
  }
  // from and to are bit positions, to exclusive, and must lie inside src. Going bit by bit lets
  // source and destination have different alignments.
  void copy_bits(const std::vector<uint8_t>& src, size_t from, size_t to) {
    for (size_t p = from; p < to; p++) put((src[p >> 3] >> (7 - (p & 7))) & 1, 1);
  }
  void put_bytes(std::initializer_list<uint8_t> b) {
    for (uint8_t x : b) put(x, 8);
  }
};

// Frames of a fixed-bitrate Layer II stream: byte offset and length of each.
std::vector<std::pair<size_t, size_t>> split_frames(const std::vector<uint8_t>& d) {
  // Bitrate indexes 0 (free format) and 15 map to 0, as does sampling index 3 below, so the walk
  // stops at such a header instead of dividing by zero.
  static const int kbps[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
  static const int rates[4] = {44100, 48000, 32000, 0};
  std::vector<std::pair<size_t, size_t>> frames;
  size_t at = 0;
  while (at + 4 <= d.size() && d[at] == 0xFF && (d[at + 1] & 0xF0) == 0xF0) {
    const int br = kbps[d[at + 2] >> 4], rate = rates[(d[at + 2] >> 2) & 3];
    if (br == 0 || rate == 0) break;
    // 1152 samples take 1152 / 8 x bitrate / rate bytes, rounded down, plus the padding bit: 128
    // kbit/s at 44.1 kHz gives 18432000 / 44100 = 417, or 418 with padding.
    const size_t len = size_t(144000 * br / rate + ((d[at + 2] >> 1) & 1));
    // A last frame cut off by the end of the data is clipped, so offset + length stays inside d.
    frames.emplace_back(at, std::min(len, d.size() - at));
    at += len;
  }
  return frames;
}

// Samples must match exactly, doubles included. Of the end positions only the number is compared,
// because the rebuilt streams hold the same frames at other bit offsets.
void expect_same(const Decoded& a, const Decoded& b) {
  EXPECT_EQ(a.ends.size(), b.ends.size());
  EXPECT_EQ(a.rate, b.rate);
  EXPECT_EQ(a.channels, b.channels);
  EXPECT_TRUE(a.pcm == b.pcm);
  EXPECT_TRUE(a.raw == b.raw);
}

// ---------------------------------------------------------------------------------------------
// Against the reference decoder

class MpegReference : public testing::TestWithParam<MpegCase> {};

TEST_P(MpegReference, MatchesReferenceDecoder) {
  const MpegCase& c = GetParam();
  const std::vector<uint8_t> data = stream(c.name);
  const std::vector<float> ref = reference(c.name);
  const Decoded d = decode_all(data);

  // Fatal, since the code below reads the first element of coded and params.
  ASSERT_FALSE(d.ends.empty());
  EXPECT_TRUE(d.consistent);
  EXPECT_EQ(d.rate, c.rate);
  EXPECT_EQ(d.channels, c.channels);
  for (size_t i = 0; i < d.ends.size(); i++) {
    EXPECT_EQ(d.params[i], c.table) << "frame " << i;
    EXPECT_EQ(d.samples[i], 1152) << "frame " << i;
  }
  if (c.joint) {
    // The encoder picks the bound per frame; at least one frame codes fewer bands per channel.
    EXPECT_LT(*std::min_element(d.stereo.begin(), d.stereo.end()), d.coded[0]);
  } else {
    // Without joint stereo every coded band has its own samples per channel, so both counts agree
    // in each frame.
    EXPECT_TRUE(d.stereo == d.coded);
  }

  // Zero lag: sample i against sample i, over the whole stream.
  ASSERT_EQ(d.raw.size(), ref.size());
  double sum_sq = 0, max_err = 0;
  int max_16 = 0;
  for (size_t i = 0; i < ref.size(); i++) {
    const double e = std::fabs(d.raw[i] - double(ref[i]));
    sum_sq += e * e;
    max_err = std::max(max_err, e);
    // Full scale 1.0 becomes 32768, one more than int16_t holds, so the reference is clamped the
    // way a 16-bit output has to be.
    const long r16 = std::clamp(std::lround(double(ref[i]) * 32768.0), -32768L, 32767L);
    max_16 = std::max(max_16, int(std::labs(long(d.pcm[i]) - r16)));
  }
  const double rms = std::sqrt(sum_sq / double(ref.size()));
  // 2^-15 is one 16-bit step at full scale 1.0, and an error spread evenly over one step has an
  // rms of step / sqrt(12), about 8.8e-6. The peak limit below is two steps, about 6.1e-5.
  EXPECT_LT(rms, std::ldexp(1.0, -15) / std::sqrt(12.0));
  EXPECT_LT(max_err, std::ldexp(1.0, -14));
  EXPECT_LE(max_16, 1);
  std::printf("%s: %zu frames, table %d, rms %.3g, max %.3g, 16-bit max %d\n", c.name, d.ends.size(), d.params[0], rms,
              max_err, max_16);
}

// The stream name becomes part of the test name, so gtest needs it to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Streams, MpegReference, testing::ValuesIn(mpeg_cases),
                         [](const testing::TestParamInfo<MpegCase>& i) { return std::string(i.param.name); });

// Free format at 44.1 kHz decodes with table B.2b (30 bands), whatever the encoder used.
TEST(MpegHeader, FreeFormatTableByRate) {
  std::vector<uint8_t> data = stream("s48_192_stereo_free");
  // Only the first header is changed, which is enough because a single frame is decoded. Clearing
  // bits 2-3 of the third byte selects sampling index 0.
  data[2] = uint8_t((data[2] & ~0x0C) | (0 << 2));  // first header: 44.1 kHz
  mpeg_audio m(data.data(), mpeg_audio::kind_layer2, false, 0);
  int pos = 0, n, rate, ch;
  int16_t out[2304];
  ASSERT_TRUE(m.decode_frame(pos, int(data.size() * 8), out, n, rate, ch, 0));
  EXPECT_EQ(rate, 44100);
  EXPECT_EQ(m.param_index(), 1);
  EXPECT_EQ(m.coded_bands(), 30);
}

// ---------------------------------------------------------------------------------------------
// Sync search and kinds

TEST(MpegSearch, ShiftedStreamWithGarbageDecodesAlike) {
  const std::vector<uint8_t> data = stream("s44_128_stereo");
  const Decoded plain = decode_all(data);

  std::mt19937 rng(7);
  BitWriter w;
  // The top bit of each byte is 0, so a run of ones is at most seven long and cannot form a sync
  // word.
  for (int i = 0; i < 300; i++) w.put(rng() & 0x7F, 8);  // never twelve ones in a row
  // Three more bits put every following header off a byte boundary, so the search has to step by
  // bits.
  w.put(0, 3);
  w.copy_bits(data, 0, data.size() * 8);
  const Decoded shifted = decode_all(w.bytes);
  expect_same(plain, shifted);
  ASSERT_FALSE(shifted.ends.empty());
  // The end moves by exactly the bits put in front: 300 x 8 + 3 = 2403.
  EXPECT_EQ(shifted.ends[0], plain.ends[0] + 300 * 8 + 3);
}

TEST(MpegSearch, LayerOneAndThreeFramesAreSkipped) {
  const std::vector<uint8_t> data = stream("s48_64_joint");
  const Decoded plain = decode_all(data);
  const auto frames = split_frames(data);
  // The byte split and the decoder must agree on the frame count, or the rebuilt stream would lack
  // frames that plain has.
  ASSERT_EQ(frames.size(), plain.ends.size());

  BitWriter w;
  for (size_t i = 0; i < frames.size(); i++) {
    for (size_t b = frames[i].first; b < frames[i].first + frames[i].second; b++) w.put(data[b], 8);
    // A zero byte, then a Layer I or a Layer III header with a little body.
    if (i % 2 == 0) w.put_bytes({0x00, 0xFF, 0xFF, 0x43, 0x00, 0x11, 0x22, 0x00, 0x00});
    else w.put_bytes({0x00, 0xFF, 0xFB, 0x90, 0x44, 0x00, 0x33, 0x00, 0x00});
  }
  // Exact equality also shows that the skipped headers leave the filter history alone; otherwise
  // the samples of the next frame would differ.
  expect_same(plain, decode_all(w.bytes));
  // Recognised under their own mask bits, they are still not decoded.
  expect_same(plain, decode_all(w.bytes, mpeg_audio::kind_layer1 | mpeg_audio::kind_layer2 | mpeg_audio::kind_layer3));
}

TEST(MpegSearch, Mpeg2KindNeedsItsMaskBit) {
  std::vector<uint8_t> data = stream("s32_96_stereo_crc");
  // Decoded before the headers are edited, to serve as the expected result.
  const Decoded plain = decode_all(data);
  // The three bits after the sync word go from 110 to 010, for example 0xFC to 0xF4.
  for (const auto& f : split_frames(data)) data[f.first + 1] &= ~0x08;  // ID bit 0: kind 2

  mpeg_audio m(data.data(), mpeg_audio::kind_layer2, false, 0);
  int pos = 0, n, rate, ch;
  int16_t out[2304];
  // The limit is the end of the first frame, so a refused header leaves nothing else to find, and
  // pos must stay where it was.
  EXPECT_FALSE(m.decode_frame(pos, plain.ends[0], out, n, rate, ch, 0));
  EXPECT_EQ(pos, 0);
  // With 0x04 the same frames decode, with the MPEG-1 rate and table choice.
  expect_same(plain, decode_all(data, mpeg_audio::kind_mpeg2));
}

TEST(MpegSearch, NoFrameOrTooLittleData) {
  const std::vector<uint8_t> data = stream("s44_128_stereo");
  mpeg_audio m(data.data(), mpeg_audio::kind_layer2, false, 0);
  int16_t out[2304];
  int n, rate, ch;
  int pos = 0;
  // 15 bits cannot hold a 32-bit header.
  EXPECT_FALSE(m.decode_frame(pos, 15, out, n, rate, ch, 0));
  pos = 8;  // past the first sync
  // A 128 kbit/s frame at 44.1 kHz takes at least 417 bytes, so a limit of 400 bytes ends before
  // the second header.
  EXPECT_FALSE(m.decode_frame(pos, 8 * 400, out, n, rate, ch, 0));
  EXPECT_EQ(pos, 8);
  // A negative position has to be refused, not used as an index.
  pos = -8;
  EXPECT_FALSE(m.decode_frame(pos, 8 * 400, out, n, rate, ch, 0));
  std::vector<uint8_t> zeros(512, 0);
  mpeg_audio z(zeros.data(), mpeg_audio::kind_layer2, false, 0);
  pos = 0;
  EXPECT_FALSE(z.decode_frame(pos, int(zeros.size() * 8), out, n, rate, ch, 0));
  EXPECT_EQ(pos, 0);
}

// ---------------------------------------------------------------------------------------------
// Limits, alignment, bit order

TEST(MpegLimit, CutFrameResumesWithMoreData) {
  const std::vector<uint8_t> data = stream("s44_192_joint");
  const Decoded plain = decode_all(data);
  ASSERT_GT(plain.ends.size(), 4u);

  mpeg_audio m(data.data(), mpeg_audio::kind_layer2, false, 0);
  int pos = 0, n, rate, ch;
  int16_t out[2304];
  double raw[2304];
  std::vector<int16_t> pcm;
  std::vector<double> all_raw;
  // Each frame is first tried with limits that are too small and then with its exact end, all on
  // one decoder, as a caller would whose data arrives in pieces.
  for (size_t k = 0; k < plain.ends.size(); k++) {
    const int start = pos, end = plain.ends[k];
    // For the first frame, 20 bits end inside the header and 60 bits end 28 bits after it; the
    // last cut is a single bit short.
    for (int cut : {start + 20, start + 60, (start + end) / 2, end - 1}) {
      EXPECT_FALSE(m.decode_frame(pos, cut, out, n, rate, ch, 0)) << "frame " << k << " cut " << cut;
      // The retry depends on this: had a failed call moved pos, the next one would start inside
      // the frame.
      ASSERT_EQ(pos, start);
    }
    ASSERT_TRUE(m.decode_frame(pos, end, out, n, rate, ch, 0, raw)) << "frame " << k;
    EXPECT_EQ(pos, end);
    pcm.insert(pcm.end(), out, out + n * ch);
    all_raw.insert(all_raw.end(), raw, raw + n * ch);
  }
  // Equality over the whole stream shows that the failed attempts did not touch the filter
  // history, which would have altered later samples.
  EXPECT_TRUE(pcm == plain.pcm);
  EXPECT_TRUE(all_raw == plain.raw);
}

TEST(MpegLimit, ResetStartsAStreamClean) {
  const std::vector<uint8_t> data = stream("s48_256_dual_crc");
  const Decoded plain = decode_all(data);
  mpeg_audio m(data.data(), mpeg_audio::kind_layer2, false, 0);
  int16_t out[2304];
  int n, rate, ch;
  int pos = 0;
  // Three frames fill the synthesis history, so the next decode does not start from silence.
  for (int k = 0; k < 3; k++) ASSERT_TRUE(m.decode_frame(pos, int(data.size() * 8), out, n, rate, ch, 0));
  // Without a reset the history of the frames before carries into the first frame again.
  pos = 0;
  ASSERT_TRUE(m.decode_frame(pos, int(data.size() * 8), out, n, rate, ch, 0));
  // The same bits give other samples here, because the filter bank mixes in what earlier frames
  // left behind.
  EXPECT_FALSE(std::equal(out, out + n * ch, plain.pcm.begin()));
  m.reset();
  pos = 0;
  ASSERT_TRUE(m.decode_frame(pos, int(data.size() * 8), out, n, rate, ch, 0));
  EXPECT_TRUE(std::equal(out, out + n * ch, plain.pcm.begin()));
}

TEST(MpegLimit, AlignmentRoundsThePositionUp) {
  const std::vector<uint8_t> data = stream("s44_128_stereo");
  const Decoded plain = decode_all(data);
  int16_t out[2304];
  int n, rate, ch;
  for (int align : {8, 32, 1024}) {
    mpeg_audio m(data.data(), mpeg_audio::kind_layer2, false, align);
    int pos = 0;
    ASSERT_TRUE(m.decode_frame(pos, int(data.size() * 8), out, n, rate, ch, 0));
    // Integer division rounds up to the next multiple: with align 32, an end at 3001 gives 3032 /
    // 32 * 32 = 3008.
    EXPECT_EQ(pos, (plain.ends[0] + align - 1) / align * align) << align;
  }
}

TEST(MpegLimit, LsbFirstReaderReadsReversedBytes) {
  std::vector<uint8_t> data = stream("s32_64_joint");
  const Decoded plain = decode_all(data);
  for (uint8_t& b : data) {
    uint8_t r = 0;
    // Bit i moves to 7 - i, so 0x01 becomes 0x80. Reading such bytes from the low bit up restores
    // the original bit order.
    for (int i = 0; i < 8; i++) r = uint8_t(r | (((b >> i) & 1) << (7 - i)));
    b = r;
  }
  expect_same(plain, decode_all(data, mpeg_audio::kind_layer2, true));
}

// ---------------------------------------------------------------------------------------------
// Compact header

// Rewrites each frame of a fixed-bitrate stream with the compact header in front of its body.
std::vector<uint8_t> compact_stream(const std::vector<uint8_t>& data, const Decoded& plain, bool free_flag) {
  BitWriter w;
  const auto frames = split_frames(data);
  for (size_t i = 0; i < frames.size() && i < plain.ends.size(); i++) {
    const uint8_t* h = &data[frames[i].first];
    const int sampling = (h[2] >> 2) & 3, mode = h[3] >> 6, ext = (h[3] >> 4) & 3;
    // The body starts after the 32-bit header and, when the protection bit is 0, after 16 more
    // bits of CRC, which the compact frame leaves out.
    const size_t body = frames[i].first * 8 + 32 + ((h[1] & 1) ? 0 : 16);
    // The fields from here to the last single bit make 32 bits: 12 + 3 + 1 + 4 + 2 + 2 + 2 + 2 + 3
    // + 1.
    w.put(0xFFF, 12);
    w.put(6, 3);
    w.put(free_flag, 1);
    w.put(free_flag ? 0 : 12, 4);  // 3 x 12 + 0 blocks
    w.put(uint32_t(sampling), 2);
    w.put(0, 2);
    w.put(uint32_t(mode), 2);
    w.put(uint32_t(ext), 2);
    w.put(free_flag ? 0 : uint32_t(plain.params[i]), 3);
    w.put(0, 1);
    // Copying stops where the decoder stopped, so padding and ancillary bits are dropped and the
    // next compact header follows directly, at whatever bit that is.
    w.copy_bits(data, body, size_t(plain.ends[i]));
  }
  return w.bytes;
}

TEST(MpegCompact, CompactHeaderFramesDecodeAlike) {
  for (const char* name : {"s44_128_stereo", "s48_32_mono", "s32_64_joint"}) {
    const std::vector<uint8_t> data = stream(name);
    const Decoded plain = decode_all(data);
    expect_same(plain, decode_all(compact_stream(data, plain, false), mpeg_audio::kind_compact));
    // The free flag takes the caller's table.
    expect_same(plain, decode_all(compact_stream(data, plain, true), mpeg_audio::kind_compact, false, plain.params[0]));
    // The standard-header bits take precedence over the compact reader for kind 6.
    EXPECT_TRUE(
        decode_all(compact_stream(data, plain, false), mpeg_audio::kind_compact | mpeg_audio::kind_layer2).pcm !=
        plain.pcm);
  }
}

TEST(MpegCompact, BlockCountAndTableIndex) {
  // A mono compact frame: 48 kHz, table 2, nothing allocated; block counts 0 and 3 x 1 + 2.
  for (int blocks : {0, 5}) {
    BitWriter w;
    w.put(0xFFF, 12);
    w.put(6, 3);
    w.put(0, 1);
    // The count is split into two fields, quotient here and remainder after the sampling index: 5
    // blocks are written as 1 and 2.
    w.put(uint32_t(blocks / 3), 4);
    w.put(1, 2);
    w.put(uint32_t(blocks % 3), 2);
    w.put(3, 2);
    w.put(0, 2);
    w.put(2, 3);
    w.put(0, 1);
    // Table 2 has two 4-bit and six 3-bit allocation fields for mono, 26 bits. All are zero, so no
    // scale factors or samples follow.
    w.put(0, 2 * 4 + 6 * 3);  // allocation: none
    w.put(0, 16);
    mpeg_audio m(w.bytes.data(), mpeg_audio::kind_compact, false, 0);
    // n starts at -1 so that the 0 expected for zero blocks proves it was written.
    int pos = 0, n = -1, rate, ch;
    int16_t out[2304];
    // A frame with zero blocks still counts as decoded, so n == 0 does not mean the end of the
    // data.
    ASSERT_TRUE(m.decode_frame(pos, int(w.bytes.size() * 8), out, n, rate, ch, 0));
    EXPECT_EQ(n, blocks * 32);
    // The 32-bit header plus the allocation make 58 bits; the 16 zeros after them are not
    // consumed.
    EXPECT_EQ(pos, 12 + 3 + 17 + 26);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(ch, 1);
  }
  // Table index 5-7 names no table: not a frame.
  BitWriter w;
  w.put(0xFFF, 12);
  w.put(6, 3);
  // These 13 bits cover everything from the free flag to the mode extension, which puts the 5 into
  // the table field.
  w.put(0, 13);
  w.put(5, 3);
  w.put(0, 1 + 64);
  mpeg_audio m(w.bytes.data(), mpeg_audio::kind_compact, false, 0);
  int pos = 0, n, rate, ch;
  int16_t out[2304];
  EXPECT_FALSE(m.decode_frame(pos, int(w.bytes.size() * 8), out, n, rate, ch, 0));
}

// ---------------------------------------------------------------------------------------------
// Damaged frames: out-of-range fields decode or are refused without reading out of bounds

// A mono 48 kHz 32 kbit/s frame (table B.2c: two 4-bit rows, six 3-bit rows): sub-bands 0-1 with
// 3 levels, 2-4 with 5 levels, 5-7 with 9 levels, one scale factor each, every codeword `code(cls)`.
std::vector<uint8_t> crafted_frame(unsigned sampling, unsigned bitrate, unsigned mode, int scf,
                                   unsigned (*code)(int levels)) {
  // The fields are written in stream order: header, allocation, scale-factor selection, scale
  // factors, samples. No CRC is written, to match the protection bit set to 1. The whole frame is
  // 854 bits.
  BitWriter w;
  w.put(0xFFF, 12);
  w.put(6, 3);
  w.put(1, 1);
  w.put(bitrate, 4);
  w.put(sampling, 2);
  w.put(0, 2);
  w.put(mode, 2);
  w.put(0, 6);
  const int levels[8] = {3, 3, 5, 5, 5, 9, 9, 9};
  // One codeword packs three samples as levels^3 combinations: 27 need 5 bits, 125 need 7 and 729
  // need 10. The spare values are what all_ones uses.
  const int width[8] = {5, 5, 7, 7, 7, 10, 10, 10};
  for (int sb = 0; sb < 8; sb++) w.put(sb < 2 ? 1 : levels[sb] == 5 ? 2 : 3, sb < 2 ? 4 : 3);
  for (int sb = 0; sb < 8; sb++) w.put(2, 2);
  for (int sb = 0; sb < 8; sb++) w.put(uint32_t(scf), 6);
  // Twelve codewords of three samples give 36 samples in a sub-band, and 36 x 32 = 1152 output
  // samples.
  for (int gr = 0; gr < 12; gr++)
    for (int sb = 0; sb < 8; sb++) w.put(code(levels[sb]), width[sb]);
  return w.bytes;
}

// Fills the codeword's full width, above the largest valid values 26, 124 and 728.
unsigned all_ones(int levels) { return levels == 3 ? 31 : levels == 5 ? 127 : 1023; }
// The largest valid codeword, 26, 124 or 728, puts all three samples at the top level, so the
// frame is audible.
unsigned top_valid(int levels) { return unsigned(levels * levels * levels - 1); }

struct FrameResult {
  bool ok = false;
  int pos = 0, samples = 0;
  std::vector<int16_t> pcm;
};

// pos starts at bit 0, and pcm stays empty unless a frame was decoded. With no spare capacity
// behind the data, a memory checker can notice a read just past the end.
FrameResult decode_one(const std::vector<uint8_t>& bytes) {
  FrameResult r;
  std::vector<uint8_t> exact(bytes);  // heap block of exactly the stream's size
  mpeg_audio m(exact.data(), mpeg_audio::kind_layer2, false, 0);
  int16_t out[2304];
  int rate, ch;
  r.ok = m.decode_frame(r.pos, int(exact.size() * 8), out, r.samples, rate, ch, 0);
  if (r.ok) r.pcm.assign(out, out + r.samples * ch);
  return r;
}

// Also true for an empty vector, so callers check ok first.
bool silent(const std::vector<int16_t>& pcm) {
  return std::all_of(pcm.begin(), pcm.end(), [](int16_t v) { return v == 0; });
}

TEST(MpegBounds, OutOfRangeCodesAndScaleFactors) {
  const FrameResult valid = decode_one(crafted_frame(1, 1, 3, 0, top_valid));
  ASSERT_TRUE(valid.ok);
  EXPECT_EQ(valid.samples, 1152);
  EXPECT_FALSE(silent(valid.pcm));

  // Grouped codewords beyond levels^3 decode as zeros; scale-factor index 63 is silence.
  const FrameResult ones = decode_one(crafted_frame(1, 1, 3, 0, all_ones));
  ASSERT_TRUE(ones.ok);
  // Invalid codewords must still use up their full width, or the following fields would be read
  // from the wrong place.
  EXPECT_EQ(ones.pos, valid.pos);
  EXPECT_TRUE(silent(ones.pcm));
  const FrameResult scf63 = decode_one(crafted_frame(1, 1, 3, 63, top_valid));
  ASSERT_TRUE(scf63.ok);
  EXPECT_TRUE(silent(scf63.pcm));
}

TEST(MpegBounds, HeadersWithoutATableAreSkipped) {
  const std::vector<uint8_t> good = crafted_frame(1, 1, 3, 0, top_valid);
  const FrameResult alone = decode_one(good);
  struct Bad {
    unsigned sampling, bitrate, mode;
  };
  // Sampling index 3; mono at 224 kbit/s; stereo at 32 and 80 kbit/s; bitrate index 15.
  for (Bad b : {Bad{3, 1, 3}, Bad{3, 4, 0}, Bad{1, 11, 3}, Bad{0, 1, 0}, Bad{2, 5, 1}, Bad{1, 15, 2}}) {
    std::vector<uint8_t> bytes = crafted_frame(b.sampling, b.bitrate, b.mode, 0, top_valid);
    // Three zero bytes keep the refused frame and the good one apart.
    bytes.resize(bytes.size() + 3, 0);
    const size_t skip = bytes.size() * 8;
    bytes.insert(bytes.end(), good.begin(), good.end());
    const FrameResult r = decode_one(bytes);
    ASSERT_TRUE(r.ok) << b.sampling << " " << b.bitrate << " " << b.mode;
    // The decoder must land on the appended frame, and the equal samples below show that the
    // refused header left no trace in the history.
    EXPECT_EQ(size_t(r.pos), skip + size_t(alone.pos));
    EXPECT_TRUE(r.pcm == alone.pcm);
  }
}

TEST(MpegBounds, RandomDataNeverReadsPastTheLimit) {
  // Random bytes with sync words sprinkled in, under every reader; a larger run with
  // M3_MPEG_FUZZ_ROUNDS.
  const int rounds = int(plat::env_int("M3_MPEG_FUZZ_ROUNDS", 300));
  // The fixed seed makes a failing round repeat exactly.
  std::mt19937 rng(12345);
  int frames = 0;
  for (int r = 0; r < rounds; r++) {
    std::vector<uint8_t> bytes(64 + rng() % 3000);
    for (uint8_t& b : bytes) b = uint8_t(rng());
    for (int s = int(rng() % 40); s > 0; s--) {
      // at is at most size - 2, so the second byte of the pair stays in the buffer.
      const size_t at = rng() % (bytes.size() - 1);
      bytes[at] = 0xFF;
      bytes[at + 1] = uint8_t(rng() & 1 ? 0xFC | (rng() & 1) : 0xF0 | (rng() & 0x0F));  // Layer II, or any kind
    }
    const unsigned masks[4] = {mpeg_audio::kind_layer2, 0x1F, mpeg_audio::kind_compact, mpeg_audio::kind_mpeg2};
    // Mask, bit order and alignment change at different paces, so all combinations come round
    // every 4 x 2 x 3 = 24 rounds.
    const unsigned mask = masks[r % 4];
    const bool lsb = (r / 4) % 2;
    const int align = (r / 8) % 3 == 0 ? 0 : 32;
    mpeg_audio m(bytes.data(), mask, lsb, align);
    // Up to seven bits are taken off, so the limit often falls inside the last byte.
    const int limit = int(bytes.size() * 8) - int(rng() % 8);
    int pos = int(rng() % 64), n, rate, ch;
    int16_t out[2304];
    double raw[2304];
    for (int guard = 0; guard < 10000; guard++) {
      const int before = pos;
      // The caller's table ranges over 0-5, so it includes 5, an index without a table.
      if (!m.decode_frame(pos, limit, out, n, rate, ch, int(rng() % 6), raw)) {
        ASSERT_EQ(pos, before);
        break;
      }
      frames++;
      // Every decoded frame must advance, even one with zero samples, or a caller's loop would
      // never end.
      ASSERT_GT(pos, before);
      // Rounding up to 32 bits may pass the limit by up to 31: a frame ending at bit 1001 leaves
      // pos at 1024.
      ASSERT_LE(pos - (align ? 31 : 0), limit);
      ASSERT_TRUE(n >= 0 && n <= 1152 && n % 32 == 0);
      ASSERT_TRUE(ch == 1 || ch == 2);
      for (int i = 0; i < n * ch; i++) ASSERT_TRUE(std::isfinite(raw[i]));
    }
  }
  // Guards against a run that passes because nothing was decoded: 300 rounds need more than 75
  // frames.
  EXPECT_GT(frames, rounds / 4);
  std::printf("%d rounds, %d frames decoded\n", rounds, frames);
}

}  // namespace
