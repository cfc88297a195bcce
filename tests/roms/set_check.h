#pragma once
// Checks of an imported set folder: where each forged chip byte must land, and what the
// board's loader reads of the folder.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "plat/json.h"
#include "plat/rom_file.h"
#include "roms/set_list.h"
#include "support/forged_zips.h"
#include "support/temp_dir.h"

namespace roms_test {

inline uint32_t file_crc(const plat::RomFile& f) {
  uLong crc = crc32(0L, Z_NULL, 0);
  for (uint64_t at = 0; at < f.size; at += 1u << 30)
    crc = crc32(crc, f.data + at, uInt(std::min<uint64_t>(1u << 30, f.size - at)));
  return uint32_t(crc);
}

struct Landing {
  std::string file;
  uint64_t offset;
};

// Where byte c of a chip lands in the set folder (the layout worked out independently of
// the importer: group/skip/reverse into the region, then the region's file).
inline Landing landing(const std::string& set, const forge::Chip& chip, uint64_t c) {
  uint64_t g = chip.group, j = c % g;
  uint64_t q = chip.offset + (c / g) * (g + chip.skip) + (chip.reverse ? g - 1 - j : j);
  if (chip.region == "user1") return q < 8388608 ? Landing{"crom.bin", q} : Landing{"crom_bank.bin", q - 8388608};
  if (chip.region == "user3" || chip.region == "user4") {
    uint64_t h = uint64_t(m3::roms::set_list().get(set).get("regions").items[1].get("size").integer);
    uint64_t r = q % 16;
    uint64_t out = 67108864 - 2 * h + (q / 16) * 32 + (chip.region == "user4" ? 16 : 0) + (r & ~3ull) + ((r & 3) ^ 2);
    return {"vrom.bin", out};
  }
  static const std::map<std::string, std::string> files = {
      {"audiocpu", "snd_prog.bin"},       {"samples", "snd_samples.bin"}, {"dsb2:mpegcpu", "dsb_prog.bin"},
      {"dsbz80:mpegcpu", "dsb_prog.bin"}, {"dsb2:mpeg", "dsb_mpeg.bin"},  {"dsbz80:mpeg", "dsb_mpeg.bin"},
      {"drivebd", "drive_prog.bin"}};
  return {files.at(chip.region), q};
}

struct SetFolder {
  std::string path;
  std::map<std::string, std::unique_ptr<plat::RomFile>> files;
  explicit SetFolder(std::string p) : path(std::move(p)) {}
  const plat::RomFile& file(const std::string& name) {
    auto& f = files[name];
    if (!f) {
      f = std::make_unique<plat::RomFile>();
      EXPECT_TRUE(f->open(path + "/" + name)) << name;
    }
    return *f;
  }
  int byte(const std::string& name, uint64_t at) {
    const plat::RomFile& f = file(name);
    return at < f.size ? f.data[at] : -1;
  }
};

// Every marker of every chip, its forged tail and a sample of other bytes sit where the
// layout says. images: chips whose bytes are not the default forged image.
inline void check_chip_bytes(const std::string& set, SetFolder& folder,
                             const std::map<std::string, std::vector<uint8_t>>& images = {}) {
  std::mt19937 rng(7);
  for (const forge::Chip& c : forge::set_chips(set)) {
    auto it = images.find(c.name);
    std::vector<uint8_t> img = it != images.end() ? it->second : forge::chip_image(c.crc, c.size);
    std::vector<uint64_t> offsets;
    for (uint64_t m = 0; m + 12 <= c.size; m += forge::kMarkerStep)
      for (uint64_t k = 0; k < 8; ++k) offsets.push_back(m + k);
    for (uint64_t k = 1; k <= 4; ++k) offsets.push_back(c.size - k);
    for (int k = 0; k < 64; ++k) offsets.push_back(rng() % c.size);
    int bad = 0;
    for (uint64_t o : offsets) {
      Landing l = landing(set, c, o);
      if (folder.byte(l.file, l.offset) != img[o] && bad++ < 3)
        ADD_FAILURE() << c.name << " byte " << o << " not at " << l.file << " " << l.offset;
    }
  }
}

// What the board's loader requires of a set folder: the manifest's keys and the file sizes
// its boards accept.
inline void check_loadable(const std::string& folder, const std::string& set) {
  const std::string json = test_support::read_text(folder + "/romset.json");
  plat::JsonCursor cursor{json.data(), json.data() + json.size()};
  const plat::Json manifest = plat::parse_json(cursor);
  const plat::Json& entry = m3::roms::set_list().get(set);
  EXPECT_EQ(manifest.get("set").text, set);
  const std::string& step = manifest.get("step").text;
  ASSERT_EQ(step.size(), 3u);
  EXPECT_EQ(step, entry.get("step").text);
  EXPECT_EQ(manifest.get("cpu_mhz").integer, entry.get("cpu_mhz").integer);
  EXPECT_EQ(manifest.get("rombank2").boolean, entry.get("rombank2").boolean);
  EXPECT_EQ(manifest.get("music").text, entry.get("music").text);
  auto size = [&](const char* name) { return std::filesystem::file_size(folder + "/" + name); };
  EXPECT_EQ(size("crom.bin"), 8388608u);
  EXPECT_EQ(size("crom_bank.bin"), 134217728u);
  EXPECT_EQ(size("vrom.bin"), 67108864u);
  EXPECT_EQ(size("snd_prog.bin"), 524288u);
  EXPECT_GE(size("snd_samples.bin"), 8388608u);
  EXPECT_EQ(size("snd_samples.bin") % 1048576, 0u);
  EXPECT_GE(size("dsb_prog.bin"), entry.get("music").text == "dsb2" ? 1024u : 32768u);
  EXPECT_GT(size("dsb_mpeg.bin"), 0u);
  EXPECT_LE(size("drive_prog.bin"), 65536u);
}

}  // namespace roms_test
