/*
 * Decodes MPEG audio Layer II frames from a bit buffer into interleaved 16-bit samples.
 * decode_frame() searches for a sync word, one of two header readers picks the tables, read_body()
 * reads allocation, scale factors and samples, and synthesise() turns 32 sub-band values into 32
 * output samples per channel. The bit readers throw limit_hit when the data would run out;
 * decode_frame() catches it and puts the filter history back. That history carries over from frame
 * to frame, so the frames of a stream must be decoded in order, with reset() before an unrelated
 * one.
 */
#include "sound/mpeg_audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// Sampling rate by rate index: MPEG-1 rows 0-2, MPEG-2 low rates 4-6; 3 and 7 name none.
constexpr int rate_table[8] = {44100, 48000, 32000, 0, 22050, 24000, 16000, 0};

// Quantisation classes (ISO 11172-3 Table B.4), numbered from 1; class 0 is "not coded".
// nb is the bit count of one sample; the grouped classes pack three samples into one codeword of
// `width` bits and requantise each sample with nb = 2, 3 and 4.
struct QuantClass {
  int levels;
  int width;
  int nb;
  bool grouped;
  double c, d;
};
// In the ungrouped classes width equals nb and levels is 2^nb - 1. Class 0 must not reach
// requantise(), where nb - 1 would be a negative shift count; read_granule() handles it first.
constexpr QuantClass quant_classes[18] = {
    {0, 0, 0, false, 0.0, 0.0},
    {3, 5, 2, true, 4.0 / 3.0, 1.0 / 2},
    {5, 7, 3, true, 8.0 / 5.0, 1.0 / 2},
    {7, 3, 3, false, 8.0 / 7.0, 1.0 / 4},
    {9, 10, 4, true, 16.0 / 9.0, 1.0 / 2},
    {15, 4, 4, false, 16.0 / 15.0, 1.0 / 8},
    {31, 5, 5, false, 32.0 / 31.0, 1.0 / 16},
    {63, 6, 6, false, 64.0 / 63.0, 1.0 / 32},
    {127, 7, 7, false, 128.0 / 127.0, 1.0 / 64},
    {255, 8, 8, false, 256.0 / 255.0, 1.0 / 128},
    {511, 9, 9, false, 512.0 / 511.0, 1.0 / 256},
    {1023, 10, 10, false, 1024.0 / 1023.0, 1.0 / 512},
    {2047, 11, 11, false, 2048.0 / 2047.0, 1.0 / 1024},
    {4095, 12, 12, false, 4096.0 / 4095.0, 1.0 / 2048},
    {8191, 13, 13, false, 8192.0 / 8191.0, 1.0 / 4096},
    {16383, 14, 14, false, 16384.0 / 16383.0, 1.0 / 8192},
    {32767, 15, 15, false, 32768.0 / 32767.0, 1.0 / 16384},
    {65535, 16, 16, false, 65536.0 / 65535.0, 1.0 / 32768},
};

// Maps a code to a value symmetric about zero. With 7 levels (nb 3, half 4), code 3 gives 8/7 *
// (-1/4 + 1/4) = 0, code 0 gives -6/7 and code 6 gives 6/7.
double requantise(const QuantClass& q, unsigned code) {
  const double half = double(1u << (q.nb - 1));
  return q.c * ((double(code) - half) / half + q.d);
}

// Allocation rows: the width of the allocation code and the class each code selects.
struct AllocRow {
  int bits;
  // Rows with fewer than 4 bits fill just the first 2^bits entries; the zeros after them are out
  // of reach of the code that is read.
  int classes[16];
};
// Code 0 selects class 0 in each row, so a zero allocation means that the band has no samples. In
// row_b, row_c and row_d the last code jumps straight to class 17, the 16-bit samples.
constexpr AllocRow row_a = {4, {0, 1, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}};
constexpr AllocRow row_b = {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17}};
constexpr AllocRow row_c = {3, {0, 1, 2, 3, 4, 5, 6, 17}};
constexpr AllocRow row_d = {2, {0, 1, 2, 17}};
constexpr AllocRow row_e = {4, {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
constexpr AllocRow row_f = {3, {0, 1, 2, 4, 5, 6, 7, 8}};
constexpr AllocRow row_g = {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
constexpr AllocRow row_h = {2, {0, 1, 2, 4}};

// Row pointers from `bands` upwards are null, so a loop over the rows has to stop there. The
// repeat counts in the table below must add up to `bands`: 3 + 8 + 8 + 4 + 4 = 27 for the first.
struct AllocTable {
  int bands;
  const AllocRow* rows[32];
};
#define R3(r) &r, &r, &r
#define R4(r) &r, &r, &r, &r
#define R8(r) R4(r), R4(r)
// B.2a (27 sub-bands), B.2b (30), B.2c (8), B.2d (12), and the MPEG-2 low-rate table (30).
constexpr AllocTable alloc_tables[5] = {
    {27, {R3(row_a), R8(row_b), R8(row_c), R4(row_c), R4(row_d)}},
    {30, {R3(row_a), R8(row_b), R8(row_c), R4(row_c), R4(row_d), R3(row_d)}},
    {8, {&row_e, &row_e, R4(row_f), &row_f, &row_f}},
    {12, {&row_e, &row_e, R8(row_f), &row_f, &row_f}},
    {30, {R4(row_g), R4(row_f), R3(row_f), R8(row_h), R8(row_h), R3(row_h)}},
};
#undef R3
#undef R4
#undef R8

// Allocation table by sampling index (44.1, 48, 32 kHz) and bitrate index; -1: no such frame.
constexpr int mono_param[3][16] = {
    {1, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1},
    {0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1},
    {1, 3, 3, 0, 0, 0, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1},
};
// Two channels share the bitrate, so an entry matches the mono one at half the rate: index 4 (64
// kbit/s) picks table 2, as mono index 1 (32 kbit/s) does.
constexpr int stereo_param[3][16] = {
    {1, -1, -1, -1, 2, -1, 2, 0, 0, 0, 1, 1, 1, 1, 1, -1},
    {0, -1, -1, -1, 2, -1, 2, 0, 0, 0, 0, 0, 0, 0, 0, -1},
    {1, -1, -1, -1, 3, -1, 3, 0, 0, 0, 1, 1, 1, 1, 1, -1},
};

// Joint-stereo bound by mode extension.
constexpr int joint_bound[4] = {4, 8, 12, 16};

// Synthesis window D (Table B.3), in units of 2^-16.
constexpr int32_t window_units[512] = {
    0,      -1,     -1,     -1,     -1,     -1,     -1,     -2,     -2,     -2,     -2,     -3,     -3,     -4,
    -4,     -5,     -5,     -6,     -7,     -7,     -8,     -9,     -10,    -11,    -13,    -14,    -16,    -17,
    -19,    -21,    -24,    -26,    -29,    -31,    -35,    -38,    -41,    -45,    -49,    -53,    -58,    -63,
    -68,    -73,    -79,    -85,    -91,    -97,    -104,   -111,   -117,   -125,   -132,   -139,   -147,   -154,
    -161,   -169,   -176,   -183,   -190,   -196,   -202,   -208,   213,    218,    222,    225,    227,    228,
    228,    227,    224,    221,    215,    208,    200,    189,    177,    163,    146,    127,    106,    83,
    57,     29,     -2,     -36,    -72,    -111,   -153,   -197,   -244,   -294,   -347,   -401,   -459,   -519,
    -581,   -645,   -711,   -779,   -848,   -919,   -991,   -1064,  -1137,  -1210,  -1283,  -1356,  -1428,  -1498,
    -1567,  -1634,  -1698,  -1759,  -1817,  -1870,  -1919,  -1962,  -2001,  -2032,  -2057,  -2075,  -2085,  -2087,
    -2080,  -2063,  2037,   2000,   1952,   1893,   1822,   1739,   1644,   1535,   1414,   1280,   1131,   970,
    794,    605,    402,    185,    -45,    -288,   -545,   -814,   -1095,  -1388,  -1692,  -2006,  -2330,  -2663,
    -3004,  -3351,  -3705,  -4063,  -4425,  -4788,  -5153,  -5517,  -5879,  -6237,  -6589,  -6935,  -7271,  -7597,
    -7910,  -8209,  -8491,  -8755,  -8998,  -9219,  -9416,  -9585,  -9727,  -9838,  -9916,  -9959,  -9966,  -9935,
    -9863,  -9750,  -9592,  -9389,  -9139,  -8840,  -8492,  -8092,  -7640,  -7134,  6574,   5959,   5288,   4561,
    3776,   2935,   2037,   1082,   70,     -998,   -2122,  -3300,  -4533,  -5818,  -7154,  -8540,  -9975,  -11455,
    -12980, -14548, -16155, -17799, -19478, -21189, -22929, -24694, -26482, -28289, -30112, -31947, -33791, -35640,
    -37489, -39336, -41176, -43006, -44821, -46617, -48390, -50137, -51853, -53534, -55178, -56778, -58333, -59838,
    -61289, -62684, -64019, -65290, -66494, -67629, -68692, -69679, -70590, -71420, -72169, -72835, -73415, -73908,
    -74313, -74630, -74856, -74992, 75038,  74992,  74856,  74630,  74313,  73908,  73415,  72835,  72169,  71420,
    70590,  69679,  68692,  67629,  66494,  65290,  64019,  62684,  61289,  59838,  58333,  56778,  55178,  53534,
    51853,  50137,  48390,  46617,  44821,  43006,  41176,  39336,  37489,  35640,  33791,  31947,  30112,  28289,
    26482,  24694,  22929,  21189,  19478,  17799,  16155,  14548,  12980,  11455,  9975,   8540,   7154,   5818,
    4533,   3300,   2122,   998,    -70,    -1082,  -2037,  -2935,  -3776,  -4561,  -5288,  -5959,  6574,   7134,
    7640,   8092,   8492,   8840,   9139,   9389,   9592,   9750,   9863,   9935,   9966,   9959,   9916,   9838,
    9727,   9585,   9416,   9219,   8998,   8755,   8491,   8209,   7910,   7597,   7271,   6935,   6589,   6237,
    5879,   5517,   5153,   4788,   4425,   4063,   3705,   3351,   3004,   2663,   2330,   2006,   1692,   1388,
    1095,   814,    545,    288,    45,     -185,   -402,   -605,   -794,   -970,   -1131,  -1280,  -1414,  -1535,
    -1644,  -1739,  -1822,  -1893,  -1952,  -2000,  2037,   2063,   2080,   2087,   2085,   2075,   2057,   2032,
    2001,   1962,   1919,   1870,   1817,   1759,   1698,   1634,   1567,   1498,   1428,   1356,   1283,   1210,
    1137,   1064,   991,    919,    848,    779,    711,    645,    581,    519,    459,    401,    347,    294,
    244,    197,    153,    111,    72,     36,     2,      -29,    -57,    -83,    -106,   -127,   -146,   -163,
    -177,   -189,   -200,   -208,   -215,   -221,   -224,   -227,   -228,   -228,   -227,   -225,   -222,   -218,
    213,    208,    202,    196,    190,    183,    176,    169,    161,    154,    147,    139,    132,    125,
    117,    111,    104,    97,     91,     85,     79,     73,     68,     63,     58,     53,     49,     45,
    41,     38,     35,     31,     29,     26,     24,     21,     19,     17,     16,     14,     13,     11,
    10,     9,      8,      7,      7,      6,      5,      5,      4,      4,      3,      3,      2,      2,
    2,      2,      1,      1,      1,      1,      1,      1,
};

struct Tables {
  double window[512];
  // Three steps halve the gain: index 0 is 2.0, index 3 is 1.0 and index 6 is 0.5.
  double scf[64];
  // Requantised samples of every codeword of the grouped classes (3, 5, 9 levels); codewords
  // beyond levels^3 cannot be produced by an encoder and decode as three zeros.
  double group3[32][3], group5[128][3], group9[1024][3];

  Tables() {
    for (int i = 0; i < 512; i++) window[i] = window_units[i] / 65536.0;
    // Table B.1: 2^(1 - i/3). Index 63 is not a valid scale factor: silence.
    for (int i = 0; i < 63; i++) scf[i] = 2.0 * std::exp2(-i / 3.0);
    scf[63] = 0.0;
    fill(group3, 32, quant_classes[1]);
    fill(group5, 128, quant_classes[2]);
    fill(group9, 1024, quant_classes[4]);
  }

  // Splits a codeword into three base-`levels` digits, lowest digit first. With 3 levels, code 14
  // = 2 + 1*3 + 1*9 gives digits 2, 1, 1 and the samples 2/3, 0, 0. `codes` is 2^width, so a
  // codeword just read can index the table without a range check.
  static void fill(double (*table)[3], int codes, const QuantClass& q) {
    const int l = q.levels;
    for (int code = 0; code < codes; code++) {
      if (code >= l * l * l) {
        table[code][0] = table[code][1] = table[code][2] = 0.0;
        continue;
      }
      table[code][0] = requantise(q, unsigned(code % l));
      table[code][1] = requantise(q, unsigned(code / l % l));
      table[code][2] = requantise(q, unsigned(code / (l * l)));
    }
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

}  // namespace

// The data pointer is kept without a copy, so the buffer must outlive its use here; its end is
// given to decode_frame() as a bit limit. position_align counts bits and has to be a power of two,
// because the mask is made by subtracting 1; 1 or less turns alignment off.
mpeg_audio::mpeg_audio(const uint8_t* data, unsigned accepted, bool lsb_first, int position_align)
    : m_data(data),
      m_accepted(accepted),
      m_align_mask(position_align > 1 ? position_align - 1 : 0),
      m_read_bits(lsb_first ? &mpeg_audio::read_lsb : &mpeg_audio::read_msb) {
  // Builds the shared tables now, so that the first frame does not have to.
  tables();
  for (int i = 0; i < 32; i++)
    for (int k = 0; k < 32; k++) m_cos_table[i][k] = std::cos(i * (2 * k + 1) * std::numbers::pi / 64.0);
  reset();
}

void mpeg_audio::reset() {
  std::memset(m_history, 0, sizeof(m_history));
  // The history holds 16 blocks of 32 values, newest first, from this position up to 1023.
  // Starting at 512 leaves room to move down as new blocks are put in front.
  m_history_pos[0] = m_history_pos[1] = 512;
}

// Takes bits from the top of each byte, in pieces that end at byte boundaries. Five bits from bit
// position 6 are the low two bits of one byte followed by the top three of the next. The limit is
// tested before the position moves, so a throwing read consumes nothing.
unsigned mpeg_audio::read_msb(int n) {
  if (n <= 0) return 0;
  if (n > m_bit_limit - m_bit_pos) throw limit_hit();
  unsigned r = 0;
  int p = m_bit_pos;
  m_bit_pos += n;
  while (n > 0) {
    const int avail = 8 - (p & 7);
    const int take = std::min(avail, n);
    const unsigned byte = m_data[p >> 3];
    r = (r << take) | ((byte >> (avail - take)) & ((1u << take) - 1));
    p += take;
    n -= take;
  }
  return r;
}

// Takes bits from the bottom of each byte, but the first bit read still becomes the highest of the
// result: three bits from a byte 0x01 give 4.
unsigned mpeg_audio::read_lsb(int n) {
  if (n <= 0) return 0;
  if (n > m_bit_limit - m_bit_pos) throw limit_hit();
  unsigned r = 0;
  for (int p = m_bit_pos, e = m_bit_pos + n; p < e; p++) r = (r << 1) | ((m_data[p >> 3] >> (p & 7)) & 1u);
  m_bit_pos += n;
  return r;
}

// m_param_index must be set before the call. In joint stereo (mode 1) the bands from
// m_stereo_bands upwards share their samples; the bound is capped at the coded bands, so a bound
// of 12 with an 8-band table becomes 8 and nothing is shared. The other modes keep all bands
// separate.
void mpeg_audio::set_bands(int mode, int mode_ext) {
  m_channels = mode == 3 ? 1 : 2;
  m_coded_bands = alloc_tables[m_param_index].bands;
  m_stereo_bands = mode == 1 ? std::min(joint_bound[mode_ext], m_coded_bands) : m_coded_bands;
}

bool mpeg_audio::read_standard_header() {
  const unsigned protection = read(1);
  const unsigned bitrate = read(4);
  const unsigned sampling = read(2);
  read(2);  // padding, private
  const unsigned mode = read(2);
  const unsigned mode_ext = read(2);
  read(4);                        // copyright, original, emphasis
  if (protection == 0) read(16);  // CRC, not checked
  // Has to come before the lookup, since the parameter tables have just three sampling rows.
  if (sampling == 3) return false;
  const int param = (mode == 3 ? mono_param : stereo_param)[sampling][bitrate];
  if (param < 0) return false;
  m_rate_index = int(sampling);
  // 12 granules of 3 blocks, which is 1152 samples per channel.
  m_block_count = 36;
  m_param_index = param;
  set_bands(int(mode), int(mode_ext));
  return true;
}

// Reads 17 bits on both paths, so that with 12 sync bits and 3 kind bits the header fills 32. This
// header can name its allocation table directly and can announce a shortened frame.
bool mpeg_audio::read_compact_header(bool mpeg2) {
  const unsigned free_flag = read(1);
  const unsigned packets = read(4);
  const unsigned sampling = read(2);
  const unsigned last = read(2);
  const unsigned mode = read(2);
  const unsigned mode_ext = read(2);
  int param;
  if (free_flag) {
    m_block_count = 36;
    // This form carries no table number, so the caller's default is used; a default outside 0 to 4
    // rejects the header below. The three bits are still read to keep the position right.
    param = m_default_param;
    read(3);
  } else {
    // The fields can add up to 3 * 15 + 3 = 48, more than a frame holds, hence the cap. Packets 5
    // and last 2 give 17 blocks, or 544 samples per channel.
    m_block_count = std::min(int(3 * packets + last), 36);
    param = int(read(3));
  }
  read(1);
  if (param < 0 || param > 4) return false;
  m_rate_index = int(sampling) + (mpeg2 ? 4 : 0);
  m_param_index = param;
  set_bands(int(mode), int(mode_ext));
  return true;
}

// pos and limit count bits. pos moves past the frame on success and is unchanged on false, but
// output and output_samples may already have been written when the data ends inside a frame.
// output_samples counts per channel, so output needs room for up to 1152 times the channel count;
// raw may be null.
bool mpeg_audio::decode_frame(int& pos, int limit, int16_t* output, int& output_samples, int& sample_rate,
                              int& channel_count, int default_param, double* raw) {
  if (pos < 0 || limit - pos < 16) return false;
  m_default_param = default_param;
  m_bit_pos = pos;
  m_bit_limit = limit;

  double saved_history[2][1024];
  int saved_pos[2] = {512, 512};
  // Tells the handler whether the saved history is filled in; a limit hit during the search comes
  // before the copy and has nothing to restore.
  bool body = false;
  try {
    unsigned w = read(12);
    for (;;) {
      if (w != 0xFFF) {
        if (m_bit_pos >= m_bit_limit) return false;
        // Slides a 12-bit window on by one bit, so a sync word is found at any bit offset.
        w = ((w << 1) | read(1)) & 0xFFF;
        continue;
      }
      if (m_bit_limit - m_bit_pos <= 3) return false;
      const int after_sync = m_bit_pos;
      const unsigned kind = read(3);
      bool found = false;
      // Where both header forms are accepted the standard one is tried, and its failure does not
      // fall back to the compact one at the same sync.
      if (kind == 6 && (m_accepted & (kind_layer2 | kind_mpeg2))) found = read_standard_header();
      else if (kind == 2 && (m_accepted & kind_mpeg2)) found = read_standard_header();
      else if ((kind == 6 || kind == 2) && (m_accepted & kind_compact)) found = read_compact_header(kind == 2);
      // Layer I (7) and Layer III (5) are recognised under their mask bits but not decoded: like
      // every kind not accepted, and like a header that names no allocation table or rate, the
      // search goes on one bit past the sync.
      if (found) break;
      m_bit_pos = after_sync;
      // Dropping the first of the twelve sync ones leaves eleven; the next bit completes the
      // window. A longer run of ones is thus tried at each offset.
      w = 0xFFE | read(1);
    }

    // Copied after a header is accepted, not for every candidate, and before read_body() starts to
    // change the history.
    std::memcpy(saved_history, m_history, sizeof(m_history));
    saved_pos[0] = m_history_pos[0];
    saved_pos[1] = m_history_pos[1];
    body = true;
    read_body(output, output_samples, raw);
  } catch (limit_hit&) {
    if (body) {
      std::memcpy(m_history, saved_history, sizeof(m_history));
      m_history_pos[0] = saved_pos[0];
      m_history_pos[1] = saved_pos[1];
    }
    return false;
  }

  int end = m_bit_pos;
  // Rounds up to the alignment: with 8 bits, 1001 becomes 1008 and 1000 stays.
  if (m_align_mask) end = (end + m_align_mask) & ~m_align_mask;
  pos = end;
  sample_rate = rate_table[m_rate_index];
  channel_count = m_channels;
  return true;
}

// The loops follow the bit order of the stream: allocation for all bands, then scale factor
// selectors, then scale factors, then samples, with the channels inside the bands. Swapping loops
// or merging passes would read the wrong bits.
void mpeg_audio::read_body(int16_t* output, int& output_samples, double* raw) {
  const AllocTable& table = alloc_tables[m_param_index];
  const Tables& t = tables();
  const int channels = m_channels;

  for (int sb = 0; sb < m_coded_bands; sb++) {
    const AllocRow& row = *table.rows[sb];
    if (sb < m_stereo_bands) {
      for (int ch = 0; ch < channels; ch++) m_classes[ch][sb] = row.classes[read(row.bits)];
    } else {
      // One code serves both channels here, yet each channel still reads its own selector and
      // scale factors below.
      m_classes[0][sb] = m_classes[1][sb] = row.classes[read(row.bits)];
    }
  }
  for (int sb = m_coded_bands; sb < 32; sb++) m_classes[0][sb] = m_classes[1][sb] = 0;

  for (int sb = 0; sb < m_coded_bands; sb++)
    for (int ch = 0; ch < channels; ch++)
      if (m_classes[ch][sb]) m_scf_select[ch][sb] = int(read(2));

  for (int sb = 0; sb < m_coded_bands; sb++) {
    for (int ch = 0; ch < channels; ch++) {
      if (!m_classes[ch][sb]) continue;
      int& s0 = m_scf_index[ch][0][sb];
      int& s1 = m_scf_index[ch][1][sb];
      int& s2 = m_scf_index[ch][2][sb];
      // A frame has three parts of 12 blocks, and the selector tells which of them share a scale
      // factor: 0 sends three, 1 shares the first two parts, 2 sends one for all, and 3 shares the
      // last two.
      switch (m_scf_select[ch][sb]) {
        case 0:
          s0 = int(read(6));
          s1 = int(read(6));
          s2 = int(read(6));
          break;
        case 1:
          s0 = s1 = int(read(6));
          s2 = int(read(6));
          break;
        case 2: s0 = s1 = s2 = int(read(6)); break;
        default:
          s0 = int(read(6));
          s1 = s2 = int(read(6));
          break;
      }
      for (int part = 0; part < 3; part++) m_scf_gain[ch][part][sb] = t.scf[m_scf_index[ch][part][sb]];
    }
  }

  output_samples = 0;
  // read_granule() writes just the coded bands, so values left above them by a frame with a larger
  // table are cleared here.
  for (int ch = 0; ch < 2; ch++)
    for (int k = 0; k < 3; k++)
      for (int sb = m_coded_bands; sb < 32; sb++) m_granule[ch][k][sb] = 0.0;

  int blocks = 0;
  // Granules 0-3 use the scale factors of part 0, 4-7 those of part 1 and 8-11 those of part 2. A
  // block count can end inside a granule: with 17 blocks the sixth granule is read whole, but two
  // of its three blocks are synthesised.
  for (int gr = 0; gr < 12 && blocks < m_block_count; gr++) {
    read_granule(gr / 4);
    for (int k = 0; k < 3 && blocks < m_block_count; k++, blocks++) {
      for (int ch = 0; ch < channels; ch++) {
        std::memcpy(m_block[ch], m_granule[ch][k], sizeof(m_block[ch]));
        synthesise(ch, output, raw, output_samples);
      }
      // Advanced after both channels, because they write interleaved samples at the same index.
      output_samples += 32;
    }
  }
}

// Reads three successive samples for each band and scales them by the gains read_body() prepared
// for this part.
void mpeg_audio::read_granule(int part) {
  const Tables& t = tables();
  const int channels = m_channels;
  for (int sb = 0; sb < m_coded_bands; sb++) {
    // From the joint bound upwards the samples are in the stream once; they are read for channel 0
    // and then scaled with each channel's own gain, which places the sound between left and right.
    const int shared = sb < m_stereo_bands ? 0 : 1;
    for (int ch = 0; ch < (shared ? 1 : channels); ch++) {
      const int cls = m_classes[ch][sb];
      double v[3];
      if (cls == 0) {
        v[0] = v[1] = v[2] = 0.0;
      } else {
        const QuantClass& q = quant_classes[cls];
        if (q.grouped) {
          const unsigned code = read(q.width);
          // Classes 1, 2 and 4 are the grouped ones, so the last case stands for class 4.
          const double* g = cls == 1 ? t.group3[code] : cls == 2 ? t.group5[code] : t.group9[code];
          v[0] = g[0];
          v[1] = g[1];
          v[2] = g[2];
        } else {
          for (int k = 0; k < 3; k++) v[k] = requantise(q, read(q.width));
        }
      }
      if (shared) {
        for (int c = 0; c < channels; c++)
          for (int k = 0; k < 3; k++) m_granule[c][k][sb] = v[k] * m_scf_gain[c][part][sb];
      } else {
        for (int k = 0; k < 3; k++) m_granule[ch][k][sb] = v[k] * m_scf_gain[ch][part][sb];
      }
    }
  }
}

// Puts the block's cosine transform at the front of the history, then forms 32 outputs as windowed
// sums over the last 16 blocks. index is the sample position per channel, before interleaving.
void mpeg_audio::synthesise(int ch, int16_t* output, double* raw, int index) {
  const double* window = tables().window;
  double* h = m_history[ch];
  int p = m_history_pos[ch];
  const double* block = m_block[ch];
  const int bands = m_coded_bands;
  // The standard filter uses 64 values per block, but by the symmetry of the cosine the other half
  // are these with the sign changed, or zero. Storing 32 keeps the history at half size.
  for (int k = 0; k < 32; k++) {
    const double* c = m_cos_table[k];
    double v = 0.0;
    for (int j = 0; j < bands; j++) v += block[j] * c[j];
    h[p + k] = v;
  }

  double y[32] = {};
  for (int t = 0; t < 8; t++) {
    // Each step covers two blocks: b[0] to b[15] are the upper half of the newer one, and b[16] to
    // b[47] are the whole older one.
    const double* b = h + p + 16 + 64 * t;
    const double* w = window + 64 * t;
    // The subtracted terms are mirrored values, read backwards with the sign changed. Output 16
    // has a single term because its other cosine is zero, and from 17 on both terms are negated.
    for (int j = 0; j < 16; j++) y[j] += b[j] * w[j] - b[32 - j] * w[j + 32];
    y[16] -= b[16] * w[48];
    for (int i = 0; i < 15; i++) y[17 + i] -= b[15 - i] * w[17 + i] + b[17 + i] * w[49 + i];
  }

  p -= 32;
  if (p < 0) {
    // At the bottom of the buffer the 15 newest blocks (480 values) move to 544 and up, so the
    // next block goes in at 512, directly in front of them.
    std::memcpy(h + 544, h, 480 * sizeof(double));
    p = 512;
  }
  m_history_pos[ch] = p;

  const int channels = m_channels;
  for (int j = 0; j < 32; j++) {
    const int at = (index + j) * channels + ch;
    // Round to nearest (halves up) and clamp. Truncating toward zero after adding one half would
    // put every negative value one step high.
    const double v = std::floor(y[j] * 32768.0 + 0.5);
    // Clamped while still a double, since converting an out-of-range value to int16_t is
    // undefined. An input of 1.0 becomes 32768 and is stored as 32767, while raw keeps the
    // unrounded, unclamped value.
    output[at] = v <= -32768.0 ? int16_t(-32768) : v >= 32767.0 ? int16_t(32767) : int16_t(v);
    if (raw) raw[at] = y[j];
  }
}
