// Zip search, chip catalogue and the forged-zip fixture they are tested with.
#include <gtest/gtest.h>
#include <zip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "roms/scan.h"
#include "roms/set_list.h"
#include "support/forged_zips.h"
#include "support/temp_dir.h"

using test_support::make_dirs;
using test_support::TempDir;

namespace {

uint32_t crc_of(const std::vector<uint8_t>& d) {
  return uint32_t(crc32(crc32(0L, Z_NULL, 0), d.data(), uInt(d.size())));
}

// A zip whose directory lists the given chips of a set (no data: enough for a scan).
void listed_zip(const std::string& path, const std::string& set, const std::vector<std::string>& chips,
                uint64_t size_delta = 0) {
  std::vector<forge::ZipEntry> entries;
  for (const forge::Chip& c : forge::set_chips(set)) {
    if (std::find(chips.begin(), chips.end(), c.name) == chips.end()) continue;
    forge::ZipEntry e;
    e.name = c.name;
    e.listed_only = true;
    e.crc = c.crc;
    e.size = c.size + size_delta;
    entries.push_back(e);
  }
  std::string error;
  ASSERT_TRUE(forge::write_zip(path, entries, error)) << error;
}

void listed_set(const std::string& folder, const std::string& set, bool with_parent = true) {
  forge::Options opt;
  opt.listed_only = true;
  opt.with_parent = with_parent;
  std::string error;
  ASSERT_TRUE(forge::write_set_zips(set, folder, opt, error)) << error;
}

const m3::roms::SetStatus& status_of(const std::vector<m3::roms::SetStatus>& cat, const std::string& name) {
  for (const auto& s : cat)
    if (s.name == name) return s;
  static m3::roms::SetStatus none;
  ADD_FAILURE() << "no " << name;
  return none;
}

}  // namespace

TEST(RomsForge, CrcForgingHitsEveryTarget) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> d(4 + rng() % 300);
    for (auto& b : d) b = uint8_t(rng());
    uint32_t target = uint32_t(rng());
    forge::forge_crc(d, target);
    ASSERT_EQ(crc_of(d), target) << round;
  }
  std::vector<uint8_t> img = forge::chip_image(0x230bf8ac, 2097152);
  EXPECT_EQ(crc_of(img), 0x230bf8acu);
  // Markers: the CRC and the offset, big-endian, every kMarkerStep bytes.
  for (uint32_t o : {0u, forge::kMarkerStep, 2097152u - forge::kMarkerStep}) {
    EXPECT_EQ(img[o], 0x23);
    EXPECT_EQ(img[o + 3], 0xac);
    uint32_t at = uint32_t(img[o + 4]) << 24 | uint32_t(img[o + 5]) << 16 | uint32_t(img[o + 6]) << 8 | img[o + 7];
    EXPECT_EQ(at, o);
  }
}

// A whole fake dayto2pe.zip is small, and libzip reads back every chip's CRC and size.
TEST(RomsForge, FullSetZipIsSmall) {
  TempDir t;
  std::vector<std::string> paths;
  std::string error;
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(forge::write_set_zips("dayto2pe", t.path, {}, error, &paths)) << error;
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_EQ(paths.size(), 1u);
  auto bytes = std::filesystem::file_size(paths[0]);
  EXPECT_LT(bytes, 1000000u);
  std::printf("dayto2pe.zip: %llu bytes, forged in %.2f s\n", (unsigned long long)bytes, secs);

  int err = 0;
  zip_t* za = zip_open(paths[0].c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  ASSERT_NE(za, nullptr) << err;
  auto chips = forge::set_chips("dayto2pe");
  ASSERT_EQ(zip_get_num_entries(za, 0), zip_int64_t(chips.size()));
  for (size_t i = 0; i < chips.size(); ++i) {
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(za, i, 0, &st), 0);
    EXPECT_EQ(st.name, chips[i].name);
    EXPECT_EQ(st.crc, chips[i].crc);
    EXPECT_EQ(st.size, chips[i].size);
  }
  zip_discard(za);
}

TEST(RomsScan, CandidatesFromFoldersAndPaths) {
  TempDir t;
  std::string dir = t / "roms";
  make_dirs(dir);
  listed_zip(dir + "/dayto2pe.zip", "dayto2pe", {"epr-21178.17"});
  listed_zip(dir + "/DAYTONA2.ZIP", "daytona2", {"epr-20861a.17"});
  listed_zip(dir + "/other.zip", "scudplus", {"epr-20092a.17"});
  std::ofstream(dir + "/x.z") << "no";
  std::ofstream(dir + "/notes.zip") << "not a zip";  // a user path to it is skipped

  // As a search folder only zips named after a set or parent count (any case).
  m3::roms::ZipScan s = m3::roms::scan_zips({}, {dir, t / "absent"});
  EXPECT_EQ(s.zips, (std::vector<std::string>{dir + "/DAYTONA2.ZIP", dir + "/dayto2pe.zip"}));
  EXPECT_EQ(s.by_crc.size(), 2u);

  // Given by the user, every zip is opened, in byte order of the paths.
  s = m3::roms::scan_zips({dir}, {});
  EXPECT_EQ(s.zips, (std::vector<std::string>{dir + "/DAYTONA2.ZIP", dir + "/dayto2pe.zip", dir + "/other.zip"}));
  EXPECT_EQ(s.by_crc.size(), 3u);

  // The same text twice is opened once; another text for the same file opens it again,
  // and the chip keeps its first place.
  s = m3::roms::scan_zips({dir + "/other.zip", dir + "/notes.zip", t / "nothing.zip", dir + "//other.zip", dir}, {dir});
  EXPECT_EQ(s.zips, (std::vector<std::string>{dir + "/other.zip", dir + "//other.zip", dir + "/DAYTONA2.ZIP",
                                              dir + "/dayto2pe.zip"}));
  EXPECT_EQ(s.by_crc.at(0xa94ec57e).zip, 0);
}

// Names of zips that are not files (a FIFO, a device, a folder) are passed over without
// waiting on them.
TEST(RomsScan, OnlyRegularFilesAreOpened) {
  TempDir t;
  std::string dir = t / "roms";
  make_dirs(dir);
  make_dirs(dir + "/daytona2.zip");
  ASSERT_EQ(mkfifo((dir + "/dayto2pe.zip").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir + "/scudplus.zip").c_str()), 0);
  listed_zip(dir + "/scud.zip", "scudplus", {"epr-20092a.17"});
  for (bool given : {false, true}) {
    m3::roms::ZipScan s =
        given ? m3::roms::scan_zips({dir + "/dayto2pe.zip", dir}, {}) : m3::roms::scan_zips({}, {dir});
    EXPECT_EQ(s.zips, std::vector<std::string>{dir + "/scud.zip"}) << given;
    EXPECT_EQ(s.by_crc.size(), 1u) << given;
  }
}

// Each candidate that does not open as a zip is named with its reason, in scan order; the
// zips that open are read as before.
TEST(RomsScan, UnreadableZipsSayWhy) {
  TempDir t;
  const std::string dir = t / "roms";
  make_dirs(dir);
  std::string error;
  ASSERT_TRUE(forge::write_set_zips("dayto2pe", dir, {}, error)) << error;
  const std::string whole = test_support::read_text(dir + "/dayto2pe.zip");
  std::ofstream(dir + "/cut.zip", std::ios::binary) << whole.substr(0, whole.size() / 2);
  std::ofstream(dir + "/empty.zip", std::ios::binary);
  std::ofstream(dir + "/notes.zip") << "not a zip";
  ASSERT_EQ(mkfifo((dir + "/fifo.zip").c_str(), 0644), 0);
  const std::vector<std::string> given = {dir + "/cut.zip",  dir + "/empty.zip", dir + "/notes.zip",
                                          dir + "/fifo.zip", t / "gone.zip",     dir + "/dayto2pe.zip"};
  const m3::roms::ZipScan s = m3::roms::scan_zips(given, {});
  EXPECT_EQ(s.zips, std::vector<std::string>{dir + "/dayto2pe.zip"});
  EXPECT_EQ(s.by_crc.size(), 47u);
  const char* const reasons[] = {"not a zip file, or cut short", "the file is empty", "not a zip file, or cut short",
                                 "not a regular file", "No such file or directory"};
  ASSERT_EQ(s.unreadable.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(s.unreadable[i].path, given[i]);
    EXPECT_EQ(s.unreadable[i].reason, reasons[i]) << given[i];
  }

  // A stop before the first candidate reads nothing.
  const m3::roms::ZipScan stopped = m3::roms::scan_zips(given, {}, [] { return true; });
  EXPECT_TRUE(stopped.zips.empty());
  EXPECT_TRUE(stopped.unreadable.empty());
}

TEST(RomsScan, FirstPlaceWinsAndWrongSizeNeverShadows) {
  TempDir t;
  make_dirs(t / "a");
  make_dirs(t / "b");
  // a/ holds epr-21178.17 with its CRC but a wrong size, and epr-21179.18 right.
  listed_zip(t / "a/dayto2pe.zip", "dayto2pe", {"epr-21178.17"}, 2);
  {
    std::vector<forge::ZipEntry> e(2);
    e[0].name = "x";
    e[0].listed_only = true;
    e[0].crc = 0xd5ffb4d6;
    e[0].size = 2097152;
    e[1] = e[0];
    e[1].name = "same again";
    std::string error;
    ASSERT_TRUE(forge::write_zip(t / "a/scud.zip", e, error)) << error;
  }
  listed_zip(t / "b/dayto2pe.zip", "dayto2pe", {"epr-21178.17", "epr-21179.18"});

  m3::roms::ZipScan s = m3::roms::scan_zips({}, {t / "a", t / "b"});
  ASSERT_EQ(s.zips.size(), 3u);
  EXPECT_EQ(s.zips[2], t / "b/dayto2pe.zip");
  // the good copy in the later zip
  EXPECT_EQ(s.by_crc.at(0x230bf8ac).zip, 2);
  // the first zip, and its first entry
  EXPECT_EQ(s.by_crc.at(0xd5ffb4d6).zip, 1);
  EXPECT_EQ(s.by_crc.at(0xd5ffb4d6).entry, 0);

  // With only the wrong-sized copy the chip is not found at all.
  s = m3::roms::scan_zips({t / "a/dayto2pe.zip"}, {});
  EXPECT_EQ(s.zips.size(), 1u);
  EXPECT_TRUE(s.by_crc.empty());
}

TEST(RomsScan, Catalogue) {
  TempDir t;
  struct Case {
    const char* what;
    std::vector<std::string> sets;  // sets whose zips are present
    bool scud_parent;
    // found, wanted, own_found for dayto2pe, daytona2, scudplus
    int figures[3][3];
  };
  const Case cases[] = {
      {"nothing", {}, true, {{0, 47, 0}, {0, 47, 0}, {0, 45, 0}}},
      {"only dayto2pe", {"dayto2pe"}, true, {{47, 47, 41}, {6, 47, 0}, {0, 45, 0}}},
      {"scudplus without scud.zip", {"scudplus"}, false, {{0, 47, 0}, {0, 47, 0}, {10, 45, 10}}},
      {"everything", {"dayto2pe", "daytona2", "scudplus"}, true, {{47, 47, 41}, {47, 47, 41}, {45, 45, 45}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string dir = t / std::to_string(n++);
    make_dirs(dir);
    for (const std::string& s : c.sets) listed_set(dir, s, c.scud_parent);
    auto cat = m3::roms::make_catalogue(m3::roms::scan_zips({}, {dir}));
    ASSERT_EQ(cat.size(), 3u);
    const char* names[] = {"dayto2pe", "daytona2", "scudplus"};
    for (int i = 0; i < 3; ++i) {
      const auto& st = cat[size_t(i)];
      EXPECT_EQ(st.name, names[i]) << c.what;
      EXPECT_EQ(st.found, c.figures[i][0]) << c.what << " " << names[i];
      EXPECT_EQ(st.wanted, c.figures[i][1]) << c.what << " " << names[i];
      EXPECT_EQ(st.own_found, c.figures[i][2]) << c.what << " " << names[i];
      EXPECT_EQ(st.found + int(st.missing.size()), st.wanted);
      EXPECT_EQ(st.description, m3::roms::set_description(names[i]));
    }
    EXPECT_EQ(cat[2].parent, "scud");
    EXPECT_EQ(cat[0].parent, "");
  }

  // Only dayto2pe: daytona2 misses its 41 own chips, in list order.
  std::string dir = t / "only";
  make_dirs(dir);
  listed_set(dir, "dayto2pe");
  auto cat = m3::roms::make_catalogue(m3::roms::scan_zips({}, {dir}));
  const auto& d2 = status_of(cat, "daytona2");
  ASSERT_EQ(d2.missing.size(), 41u);
  EXPECT_EQ(d2.missing.front(), "epr-20861a.17");
  EXPECT_EQ(d2.missing.back(), "mpr-20869.25");

  // scudplus.zip without scud.zip: the missing chips are exactly those kept in the parent's zip.
  dir = t / "scud";
  make_dirs(dir);
  listed_set(dir, "scudplus", false);
  cat = m3::roms::make_catalogue(m3::roms::scan_zips({}, {dir}));
  std::vector<std::string> in_parent;
  for (const auto& c : forge::set_chips("scudplus"))
    if (forge::zip_name_of("scudplus", c) == "scud.zip") in_parent.push_back(c.name);
  EXPECT_EQ(status_of(cat, "scudplus").missing, in_parent);
}

TEST(RomsScan, SearchFolders) {
  TempDir t;
  std::string home = t / "home", vol1 = t / "media/vol1", vol2 = t / "media/vol2";
  for (const char* p : {"/Emulation/roms/Arcade", "/Emulation/roms/Model3", "/Emulation/roms/someemu", "/arcade/roms"})
    make_dirs(home + p);
  std::ofstream(home + "/Emulation/roms/model3x") << "";
  for (const char* p : {"/Emulation/roms/MODEL3", "/RetroBat/roms/arcade", "/RetroBat/roms/model3", "/Arcade/roms"})
    make_dirs(vol1 + p);
  make_dirs(vol2 + "/Emulation");
  make_dirs(t / "profile/arcade/roms");

  auto list = m3::roms::search_folders({t / "profile", "", home, home}, {vol1, vol2, t / "none"});
  EXPECT_EQ(list, (std::vector<std::string>{
                      t / "profile/arcade/roms",
                      home + "/Emulation/roms/Model3",
                      home + "/Emulation/roms/Arcade",
                      home + "/arcade/roms",
                      vol1 + "/Emulation/roms/MODEL3",
                      vol1 + "/RetroBat/roms/model3",
                      vol1 + "/RetroBat/roms/arcade",
                      vol1 + "/Arcade/roms",
                  }));

  // From the environment: USERPROFILE first, then HOME.
  setenv("USERPROFILE", (t / "profile").c_str(), 1);
  setenv("HOME", home.c_str(), 1);
  list = m3::roms::default_search_folders();
  ASSERT_GE(list.size(), 4u);
  EXPECT_EQ(list[0], t / "profile/arcade/roms");
  EXPECT_EQ(list[1], home + "/Emulation/roms/Model3");

  // An "arcade" folder below a path holding "model3" ranks with the model3 folders.
  EXPECT_EQ(m3::roms::folder_rank("/x/Model3Stuff/arcade"), 0);
  EXPECT_EQ(m3::roms::folder_rank("/x/arcade"), 3);
  EXPECT_TRUE(m3::roms::folder_before("/x/model3", "/x/arcade"));
  EXPECT_TRUE(m3::roms::folder_before("/x/Arcade", "/x/arcade"));
}
