// The synthetic set's data folder writer.
#include "synthetic_set/synthetic_set.h"
#include "synthetic_set/persona_art.h"
#include "synthetic_set/scud_courses.h"

#include "plat/open_file.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

// Builds a data folder of made-up ROM chip files from a Variant, plus the romset.json that
// describes them. A Variant selects the embedded program images, which are copied and patched with
// big-endian words and stream addresses, then wrapped as chip files of zeros with one run of data
// each. The manifest and the writer both take their chips from the same list, so sizes and CRCs
// agree with what is written. CRCs are computed arithmetically, without reading the large files
// back. Combined variants also draw on tables that are made once per process and shared by both
// halves.
extern const unsigned char synth_ppc_image[];
extern const size_t synth_ppc_image_size;
extern const unsigned char synth_ppc_combined_image[];
extern const size_t synth_ppc_combined_image_size;
extern const unsigned char synth_sound_image[];
extern const size_t synth_sound_image_size;
extern const unsigned char synth_music_image[];
extern const size_t synth_music_image_size;
extern const unsigned char synth_music_stream[];
extern const size_t synth_music_stream_size;
extern const unsigned char synth_music_dsb1_image[];
extern const size_t synth_music_dsb1_image_size;

namespace synth {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kMusicStart = 0x1000;  // the stream's place in dsb_mpeg.bin

// rfind from position 0 can match only at the start, so this is a prefix test: "scudplus" gives 0
// and counts as Scud, while any other combined set counts as the Daytona half.
bool combined_daytona_half(const Variant& v) { return v.combined && v.set.rfind("scud", 0) != 0; }

uint32_t music_start(const Variant& v) { return combined_daytona_half(v) ? SYNTH_COMB_STREAM : kMusicStart; }

// Stores the most significant byte first. There is no bounds check, so the caller must leave four
// bytes at the offset.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// The byte offsets of the music stream's MPEG-1 Layer II frames, and its end last.
std::vector<uint32_t> stream_frames() {
  // Indexed by the four bitrate bits of the frame header. The zeros at both ends, like the last
  // sample rate, mark values with no computable frame length, and they end the walk.
  static const int kKbps[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
  static const int kRates[4] = {44100, 48000, 32000, 0};
  std::vector<uint32_t> at;
  uint32_t p = 0;
  const unsigned char* s = synth_music_stream;
  while (p + 4 <= synth_music_stream_size && s[p] == 0xFF && (s[p + 1] & 0xF0) == 0xF0) {
    const int kbps = kKbps[s[p + 2] >> 4], rate = kRates[(s[p + 2] >> 2) & 3];
    if (kbps == 0 || rate == 0) break;
    at.push_back(p);
    // Layer II frame length plus the padding bit. At 128 kbps and 44100 Hz, 18432000 / 44100 gives
    // 417 bytes, or 418 with padding.
    p += uint32_t(144 * 1000 * kbps / rate + ((s[p + 2] >> 1) & 1));
  }
  // The end is clamped because the last frame may be cut short. It is pushed even when no frame
  // was found, so the list is never empty and fill_tunes can take size() - 1.
  at.push_back(std::min<uint32_t>(p, uint32_t(synth_music_stream_size)));
  return at;
}

// Fills the tune table that follows SYNTH_TUNE_MARK in a music program: SYNTH_TUNES entries of
// {start, end} dsb_mpeg.bin addresses, width bytes each, big-endian, after a count of
// count_bytes bytes.
void fill_tunes(std::vector<uint8_t>& p, int count_bytes, int width, uint32_t start) {
  const uint8_t mark[4] = {uint8_t(SYNTH_TUNE_MARK >> 24), uint8_t(SYNTH_TUNE_MARK >> 16),
                           uint8_t(SYNTH_TUNE_MARK >> 8), uint8_t(SYNTH_TUNE_MARK)};
  auto it = std::search(p.begin(), p.end(), mark, mark + 4);
  // A program without the mark is left as it was.
  if (it == p.end()) return;
  size_t at = size_t(it - p.begin()) + 4 + size_t(count_bytes);
  const std::vector<uint32_t> frames = stream_frames();
  auto put = [&](uint32_t v) {
    for (int i = 0; i < width; ++i) p[at++] = uint8_t(v >> (8 * (width - 1 - i)));
  };
  // Stops before an entry whose two addresses would not both fit in the program.
  for (int t = 0; t < SYNTH_TUNES && at + 2 * size_t(width) <= p.size(); ++t) {
    // Both indices are clamped to the final element, the stream's end. A tune that would begin
    // past the last frame therefore gets equal start and end addresses.
    const size_t first = std::min(frames.size() - 1, size_t(t * SYNTH_TUNE_SPACING));
    const size_t last = std::min(frames.size() - 1, first + SYNTH_TUNE_FRAMES);
    put(start + frames[first]);
    put(start + frames[last]);
  }
}

// CRC-32 of n zero bytes, by doubling.
uint32_t crc_of_zeros(uint64_t n) {
  uint32_t result = 0;  // CRC of the empty string
  uint64_t have = 0;
  uint8_t zero = 0;
  uint32_t run = uint32_t(crc32(0, &zero, 1));  // CRC of 2^k zeros, k rising
  uint64_t run_len = 1;
  while (have < n) {
    // Adds the runs that match the set bits of n. For n = 5 it takes the run of 1, skips 2 and
    // takes 4. Since every byte is zero, the order in which runs are joined does not matter. A
    // 134217728-byte chip needs only 28 passes.
    if ((n - have) & run_len) {
      result = uint32_t(crc32_combine(result, run, z_off_t(run_len)));
      have += run_len;
    }
    run = uint32_t(crc32_combine(run, run, z_off_t(run_len)));
    run_len <<= 1;
  }
  return result;
}

// One chip file: size bytes of zeros with data at offset.
struct File {
  const char* name;
  uint64_t size;
  std::vector<uint8_t> data;
  // The offset plus the data size must not exceed size, or the unsigned length of the tail in
  // crc() wraps around.
  uint64_t offset = 0;

  // Joins the CRCs of three stretches: zeros before the data, the data, and zeros after it. With
  // no data the middle stretch has length 0 and changes nothing.
  uint32_t crc() const {
    uint32_t c = crc_of_zeros(offset);
    c = uint32_t(crc32_combine(c, uint32_t(crc32(0, data.data(), uInt(data.size()))), z_off_t(data.size())));
    return uint32_t(crc32_combine(c, crc_of_zeros(size - offset - data.size()), z_off_t(size - offset - data.size())));
  }
};

// The made-up tables of a combined half, made once per process (empty when they cannot be).
const scud_courses::Images& combined_images(std::string* error) {
  // The static's initialiser runs once, on the first call, and the result is kept even if it
  // failed. Later callers get the same images and the same message.
  static const std::pair<scud_courses::Images, std::string> made = [] {
    std::pair<scud_courses::Images, std::string> m;
    if (!scud_courses::make(combined_tables(), m.first, m.second)) m.first = scud_courses::Images();
    return m;
  }();
  if (error) *error = made.second;
  return made.first;
}

// The RAM image begins at 0x600000 in crom.bin, so RAM address 0x100 lands at 0x600100.
void put_ram_word(std::vector<uint8_t>& rom, uint32_t ram, uint32_t v) { put32(rom, 0x600000 + ram, v); }

// crom.bin of a combined half: the tables' image with the program over it; the dayto2pe half's
// RAM image also gets the words its flow and the special mode read.
std::vector<uint8_t> combined_crom(const Variant& v) {
  const scud_courses::Images& im = combined_images(nullptr);
  const bool scud = !combined_daytona_half(v);
  // A copy, because the images are shared by later calls and the code below writes into it.
  std::vector<uint8_t> rom = scud ? im.scud : im.daytona;
  // Anything but a full 8 MB image means the tables are unusable, and the result is empty.
  // write_data_folder tests the tables first so that it can report the reason.
  if (rom.size() != 0x800000) return {};
  if (!scud) {
    // All sixteen types point at the same threshold table.
    for (uint32_t type = 0; type < 16; ++type)
      put_ram_word(rom, SYNTH_COMB_DAMAGE_TABLES + 4 * type, SYNTH_COMB_THRESHOLDS);
    rom[0x600000 + SYNTH_COMB_THRESHOLDS + 0x58] = 10;
    rom[0x600000 + SYNTH_COMB_THRESHOLDS + 0x59] = 20;
    put_ram_word(rom, SYNTH_COMB_GRID_POINTER, SYNTH_COMB_GRID);
    // Writes 40 eight-byte entries: j in the top byte of the first word, then the bits of the
    // float 100 + j. For j = 2 the words are 0x02000000 and 0x42CC0000.
    for (uint32_t j = 0; j < 40; ++j) {
      const float f = 100.0f + float(j);
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      put_ram_word(rom, SYNTH_COMB_GRID + 8 * j, 0x01000000u * j);
      put_ram_word(rom, SYNTH_COMB_GRID + 8 * j + 4, bits);
    }
    put_ram_word(rom, SYNTH_COMB_GAIN, SYNTH_COMB_GAIN_BITS);
  }
  // Copied last, so the program replaces whatever the tables hold in its place. It must fit
  // between SYNTH_CROM_OFFSET and the end of the image.
  const std::vector<uint8_t> program = program_image(v);
  std::copy(program.begin(), program.end(), rom.begin() + SYNTH_CROM_OFFSET);
  return rom;
}

// Used by both romset_json and write_data_folder, so a change here reaches the files and the
// manifest together.
std::vector<File> files_of(const Variant& v) {
  bool dsb2 = v.music == "dsb2";
  std::vector<uint8_t> drive = {0xF3, 0x76};  // di; halt: a drive board that never answers
  std::vector<uint8_t> stream;
  // A silent variant leaves the stream empty, which makes dsb_mpeg.bin all zeros.
  if (v.sound_plays) stream.assign(synth_music_stream, synth_music_stream + synth_music_stream_size);
  std::vector<File> f;
  if (v.combined) f.push_back({"crom.bin", 8388608, combined_crom(v), 0});
  else f.push_back({"crom.bin", 8388608, program_image(v), SYNTH_CROM_OFFSET});
  f.push_back({"crom_bank.bin", 134217728, {}});
  // SYNTH_VROM_TEXTURE counts 32-bit words, hence the factor of 4.
  f.push_back({"vrom.bin", 67108864, vrom_texture(), 4ull * SYNTH_VROM_TEXTURE});
  f.push_back({"snd_prog.bin", 524288, sound_program(v)});
  f.push_back({"snd_samples.bin", dsb2 ? 16777216u : 12582912u, {}});
  f.push_back({"dsb_prog.bin", 131072, music_program(v)});
  // The offset must match the start address that music_program patches into the player, or the
  // board would play from the wrong place.
  f.push_back({"dsb_mpeg.bin", dsb2 ? 16777216u : 8388608u, stream, dsb2 ? music_start(v) : kMusicStart});
  f.push_back({"drive_prog.bin", 65536, drive});
  return f;
}

bool write_file(const std::string& path, const File& f, std::string& error) {
  plat::RomFile::Failure why;
  plat::FilePtr out(plat::open_file(path, "wb", &why));
  if (!out) {
    error = "synthetic set: " + plat::open_error(path, why);
    return false;
  }
  // Sized first, sparse where the system allows; then the data at its offset.
  if (::ftruncate(::fileno(out.get()), off_t(f.size)) != 0) {
    error = "synthetic set: " + path + ": " + std::strerror(errno);
    return false;
  }
  // Without data the file is already complete: sizing it left only zeros, which is what
  // File::crc() assumes outside the data.
  if (!f.data.empty()) {
    // The flush brings out errors, such as a full disk, that fwrite can hide while the bytes sit
    // in the buffer.
    if (std::fseek(out.get(), long(f.offset), SEEK_SET) != 0 ||
        std::fwrite(f.data.data(), 1, f.data.size(), out.get()) != f.data.size() || std::fflush(out.get()) != 0) {
      error = "synthetic set: " + path + ": write failed";
      return false;
    }
  }
  // release() gives up ownership first, so the file is closed once and the result of fclose can be
  // checked.
  if (std::fclose(out.release()) != 0) {
    error = "synthetic set: " + path + ": write failed";
    return false;
  }
  return true;
}

}  // namespace

Variant step21() { return Variant(); }

Variant step15() {
  Variant v;
  v.set = "scudplus";
  v.step = "1.5";
  v.cpu_mhz = 100;
  v.music = "dsbz80";
  v.rombank2 = false;
  v.scsi_base = 0xC1000000;
  return v;
}

// Picks the embedded image, then overwrites its board block with this variant's settings. The
// combined flow program is used only for a combined Daytona half without the racing course;
// course_faults count only when the course is on.
std::vector<uint8_t> program_image(const Variant& v) {
  const bool flow = combined_daytona_half(v) && !v.course;
  std::vector<uint8_t> image =
      flow ? std::vector<uint8_t>(synth_ppc_combined_image, synth_ppc_combined_image + synth_ppc_combined_image_size)
           : std::vector<uint8_t>(synth_ppc_image, synth_ppc_image + synth_ppc_image_size);
  if (image.size() < 16) image.resize(16);
  put32(image, SYNTH_C_MAGIC, SYNTH_MAGIC);
  put32(image, SYNTH_C_VERSION, SYNTH_VERSION);
  put32(image, SYNTH_C_SCSI_BASE, v.scsi_base);
  const bool scud = v.set.rfind("scud", 0) == 0;  // the board reads a scud... set with Scud Race's places
  put32(image, SYNTH_C_FLAGS,
        (v.busy ? SYNTH_FLAG_BUSY : 0) | (v.calls ? SYNTH_FLAG_CALLS : 0) | (scud ? SYNTH_FLAG_SCUD : 0) |
            (v.course ? SYNTH_FLAG_COURSE | v.course_faults : 0) | (flow ? SYNTH_FLAG_COMBINED : 0));
  put32(image, SYNTH_C_PERSONA, uint32_t(v.persona));
  put32(image, SYNTH_C_PERSONA_FLAGS, v.bad_crc ? SYNTH_PF_BAD_CRC : 0);
  return image;
}

// A known name replaces all of v, while an unknown one leaves it untouched.
bool persona_variant(const std::string& name, Variant& v) {
  if (name == "dayto2pe") {
    v = step21();
    v.persona = SYNTH_PERSONA_DAYTO2PE;
  } else if (name == "daytona2") {
    v = step21();
    v.set = "daytona2";
    v.persona = SYNTH_PERSONA_DAYTONA2;
  } else if (name == "scudplus") {
    v = step15();
    v.persona = SYNTH_PERSONA_SCUDPLUS;
  } else {
    return false;
  }
  return true;
}

std::vector<uint32_t> persona_font() {
  std::vector<uint32_t> px(size_t(128) * 96, 0);
  for (int k = 32; k < 128; ++k)
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x) {
        const unsigned n = synth_font_nibble(k, x, y);
        // Sixteen glyphs of 8 x 16 pixels make a row. Character 65 has row 33 / 16 = 2 and column
        // 65 % 16 = 1, so its top left pixel is at x 8, y 32.
        px[size_t((k - 32) / 16 * 16 + y) * 128 + size_t((k % 16) * 8 + x)] = n == 1   ? 0xFF080808u
                                                                              : n == 2 ? 0xFFFFFFFFu
                                                                                       : 0u;
      }
  return px;
}

uint16_t vrom_texel(int x, int y) {
  auto rgb = [](int r, int g, int b) { return uint16_t(r << 10 | g << 5 | b); };
  if (y >= 26 && y < 38) {  // a road across the grass, dashed in the middle
    if (y >= 31 && y < 33 && (x & 15) < 8) return rgb(31, 31, 31);
    return rgb(12, 12, 13);
  }
  // Squares of 16 texels alternate between two greens; the shifts bind before the exclusive or.
  // Texel (20, 0) gives 1 ^ 0 = 1, the darker one.
  return ((x >> 4 ^ y >> 4) & 1) ? rgb(6, 20, 5) : rgb(9, 25, 7);
}

std::vector<uint8_t> vrom_texture() {
  // Tile by tile (rows of tiles, then tiles left to right); inside a tile the texel at row r,
  // column c is 16-bit element S[(8r + c) ^ 1] with S[8r + c] = (r / 2) 16 + (c / 2) 4 +
  // (r % 2) 2 + c % 2; elements are little-endian.
  std::vector<uint8_t> out(64 * 64 * 2);
  size_t tile = 0;
  for (int ty = 0; ty < 64; ty += 8)
    for (int tx = 0; tx < 64; tx += 8, ++tile)
      for (int k = 0; k < 64; ++k) {
        // For k = 10, row 1 and column 2 of the tile, j is 11, so r = 1, c = 3 and e = 4 + 2 + 1 =
        // 7. The texel goes to bytes 14 and 15 of the tile's 128.
        const int j = k ^ 1, r = j / 8, c = j % 8;
        const int e = (r / 2) * 16 + (c / 2) * 4 + (r % 2) * 2 + c % 2;
        const uint16_t t = vrom_texel(tx + k % 8, ty + k / 8);
        out[tile * 128 + 2 * e] = uint8_t(t);
        out[tile * 128 + 2 * e + 1] = uint8_t(t >> 8);
      }
  return out;
}

std::vector<uint8_t> sound_program(const Variant& v) {
  std::vector<uint8_t> p(synth_sound_image, synth_sound_image + synth_sound_image_size);
  // Fills the chip out to its full 512 KB with zeros.
  p.resize(524288, 0);
  put32(p, 0x14, v.sound_plays ? 1 : 0);  // the play word after "SND1" (sound_echo.s)
  return p;
}

std::vector<uint8_t> music_program(const Variant& v) {
  if (v.music != "dsb2") {
    if (!v.sound_plays) return {0xF3, 0x76};  // the DSB1's Z80 halts
    std::vector<uint8_t> p(synth_music_dsb1_image, synth_music_dsb1_image + synth_music_dsb1_image_size);
    // The Z80 program's tune table has a one-byte count and three-byte addresses; the 68000's
    // below has four bytes for each.
    fill_tunes(p, 1, 3, kMusicStart);
    return p;
  }
  // The last word, at byte 12, branches to 14 - 6 = 8, back to the stop, so waking up does not run
  // on into the zeros that follow.
  if (!v.sound_plays)  // the 68000 stops (stack in its RAM at 0xF20000, code at 8)
    return {0x00, 0xF2, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x4E, 0x72, 0x27, 0x00, 0x60, 0xFA};
  std::vector<uint8_t> p(synth_music_image, synth_music_image + synth_music_image_size);
  // The command bytes carry 24-bit addresses, so both must stay below 0x1000000. A start of 0x1000
  // is stored as 00 10 00.
  const uint32_t start = music_start(v), end = start + uint32_t(synth_music_stream_size);
  // The command bytes after "MUS1" at 0x100 (music_dsb2.s): 0x15 start, 0x25 end, 0x75,
  // 0x15 start.
  for (size_t at : {size_t(0x105), size_t(0x10E)})
    for (int i = 0; i < 3; ++i) p[at + i] = uint8_t(start >> (16 - 8 * i));
  for (int i = 0; i < 3; ++i) p[0x109 + i] = uint8_t(end >> (16 - 8 * i));
  fill_tunes(p, 4, 4, start);
  return p;
}

// Strings from the variant go in without escaping, so they must not contain quotes or backslashes.
std::string romset_json(const Variant& v) {
  std::string t = "{\n";
  t += " \"step\": \"" + v.step + "\",\n";
  t += " \"cpu_mhz\": " + std::to_string(v.cpu_mhz) + ",\n";
  t += " \"music\": \"" + v.music + "\",\n";
  t += std::string(" \"rombank2\": ") + (v.rombank2 ? "true" : "false") + ",\n";
  t += " \"description\": \"Synthetic test set\",\n";
  t += " \"parent\": null,\n";
  t += " \"set\": \"" + v.set + "\",\n";
  t += " \"files\": {\n";
  std::vector<File> files = files_of(v);
  for (size_t i = 0; i < files.size(); ++i) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", files[i].crc());
    t += std::string("  \"") + files[i].name + "\": {\n   \"size\": " + std::to_string(files[i].size) +
         ",\n   \"crc32\": \"" + crc + "\"\n  }" + (i + 1 < files.size() ? ",\n" : "\n");
  }
  t += " },\n \"chips\": {\n  \"synthetic\": \"00000000\"\n }\n}\n";
  return t;
}

bool write_data_folder(const std::string& dir, const Variant& v, std::string& error) {
  // Checked before the folder is made, so a failure here leaves nothing on disk.
  if (v.combined) {
    std::string why;
    if (combined_images(&why).daytona.empty()) {
      error = "synthetic set: the combined tables cannot be made: " + why;
      return false;
    }
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    error = "synthetic set: " + dir + ": " + ec.message();
    return false;
  }
  // Stops at the first failure. Files already written stay, but no new manifest is written for
  // them.
  for (const File& f : files_of(v))
    if (!write_file(dir + "/" + f.name, f, error)) return false;
  std::string manifest = romset_json(v);
  File m{"romset.json", manifest.size(), std::vector<uint8_t>(manifest.begin(), manifest.end())};
  return write_file(dir + "/romset.json", m, error);
}

Variant combined_daytona() {
  Variant v = step21();
  v.combined = true;
  return v;
}

// The set name from step15 begins with "scud", and that is what makes combined_crom choose the
// Scud tables.
Variant combined_scud() {
  Variant v = step15();
  v.course = true;
  v.combined = true;
  return v;
}

scud_courses::Options combined_tables() {
  scud_courses::Options o;
  o.ai_points[4] = 2000;
  return o;
}

// The second half is written only if the first succeeded; a failure there leaves the first in
// place.
bool write_combined_set(const std::string& root, std::string& error) {
  return write_data_folder(root + "/dayto2pe", combined_daytona(), error) &&
         write_data_folder(root + "/scudplus", combined_scud(), error);
}

}  // namespace synth
