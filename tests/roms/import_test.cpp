// Set import end to end with forged zips: the folder's files and manifest, where the chip
// bytes land, and the failures that must leave no half-made set.
#include <gtest/gtest.h>
#include <zip.h>

#include <sys/resource.h>
#include <zlib.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "roms/import.h"
#include "roms/job.h"
#include "plat/json.h"
#include "roms/scan.h"
#include "roms/set_check.h"
#include "support/forged_zips.h"
#include "support/temp_dir.h"

using namespace roms_test;
using test_support::make_dirs;
using test_support::read_text;
using test_support::TempDir;
namespace fs = std::filesystem;

namespace {

struct Forged {
  TempDir dir;
  std::string zips = dir / "zips";
  std::string data = dir / "data";
  Forged() { make_dirs(zips); }
  void write(const std::string& set, const forge::Options& opt = {}) {
    std::string error;
    ASSERT_TRUE(forge::write_set_zips(set, zips, opt, error)) << error;
  }
  m3::roms::ZipScan scan() const { return m3::roms::scan_zips({zips}, {}); }
  bool import(const std::string& set, std::string& error, std::vector<float>* steps = nullptr) {
    std::function<void(float)> progress;
    if (steps) progress = [steps](float p) { steps->push_back(p); };
    return m3::roms::import_set(scan(), set, data, progress, error);
  }
  std::string folder(const std::string& set) const { return data + "/" + set; }
};

const char* const kFiles[] = {"crom.bin",        "crom_bank.bin", "vrom.bin",     "snd_prog.bin",
                              "snd_samples.bin", "dsb_prog.bin",  "dsb_mpeg.bin", "drive_prog.bin"};

void check_manifest(const std::string& folder, const std::string& set) {
  std::string text = read_text(folder + "/romset.json");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(text.find("\"regions\""), std::string::npos);
  plat::JsonCursor c{text.data(), text.data() + text.size()};
  plat::Json m = plat::parse_json(c);
  std::string again;
  plat::write_json(again, m, 0);
  EXPECT_EQ(again, text);

  const plat::Json& entry = m3::roms::set_list().get(set);
  const char* keys[] = {"step", "cpu_mhz", "music", "rombank2", "description", "parent", "set", "files", "chips"};
  ASSERT_EQ(m.members.size(), 9u);
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(m.members[i].first, keys[i]);
  for (size_t i = 0; i < 6; ++i) {
    std::string a, b;
    plat::write_json(a, m.members[i].second, 0);
    plat::write_json(b, entry.get(keys[i]), 0);
    EXPECT_EQ(a, b) << keys[i];
  }
  EXPECT_EQ(m.get("set").text, set);
  const plat::Json& files = m.get("files");
  ASSERT_EQ(files.members.size(), 8u);
  SetFolder f(folder);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(files.members[i].first, kFiles[i]);
    const plat::RomFile& file = f.file(kFiles[i]);
    EXPECT_EQ(uint64_t(files.members[i].second.get("size").integer), file.size) << kFiles[i];
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", file_crc(file));
    EXPECT_EQ(files.members[i].second.get("crc32").text, hex) << kFiles[i];
  }
  auto chips = forge::set_chips(set);
  const plat::Json& listed = m.get("chips");
  ASSERT_EQ(listed.members.size(), chips.size());
  for (size_t i = 0; i < chips.size(); ++i) {
    EXPECT_EQ(listed.members[i].first, chips[i].name);
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", chips[i].crc);
    EXPECT_EQ(listed.members[i].second.text, hex);
  }
}

// Nothing of the set counts as made, and no manifest stands in its folder.
void expect_not_made(const Forged& f, const std::string& set) {
  EXPECT_FALSE(m3::roms::set_ready(f.data, set));
  EXPECT_FALSE(fs::exists(f.folder(set) + "/romset.json"));
}

}  // namespace

TEST(RomsImport, Dayto2pe) {
  Forged f;
  f.write("dayto2pe");
  std::string error;
  std::vector<float> steps;
  ASSERT_TRUE(f.import("dayto2pe", error, &steps)) << error;
  EXPECT_TRUE(m3::roms::set_ready(f.data, "dayto2pe"));
  EXPECT_FALSE(fs::exists(f.folder("dayto2pe") + ".part"));
  size_t n = 0;
  for (auto& e : fs::directory_iterator(f.folder("dayto2pe"))) (void)e, ++n;
  EXPECT_EQ(n, 9u);
  check_manifest(f.folder("dayto2pe"), "dayto2pe");
  check_loadable(f.folder("dayto2pe"), "dayto2pe");
  SetFolder folder(f.folder("dayto2pe"));
  check_chip_bytes("dayto2pe", folder);

  // The manifest opens as the excerpt shows.
  std::string text = read_text(f.folder("dayto2pe") + "/romset.json");
  EXPECT_EQ(text.rfind("{\n \"step\": \"2.1\",\n \"cpu_mhz\": 166,\n \"music\": \"dsb2\",\n \"rombank2\": true,\n"
                       " \"description\": \"Daytona USA 2: Power Edition\",\n \"parent\": null,\n"
                       " \"set\": \"dayto2pe\",\n \"files\": {\n  \"crom.bin\": {\n   \"size\": 8388608,\n",
                       0),
            0u);
  EXPECT_NE(text.find(" \"chips\": {\n  \"epr-21178.17\": \"230bf8ac\","), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 34), "  \"epr-20985.bin\": \"b139481d\"\n }\n}");

  // 47 rising steps to 0.6, then 0.7, 0.8, 0.9 and 1.
  ASSERT_EQ(steps.size(), 47u + 4u);
  for (size_t i = 1; i < steps.size(); ++i) EXPECT_LT(steps[i - 1], steps[i]);
  EXPECT_FLOAT_EQ(steps[46], 0.6f);
  EXPECT_EQ(std::vector<float>(steps.end() - 4, steps.end()), (std::vector<float>{0.7f, 0.8f, 0.9f, 1.0f}));
}

// daytona2's shared chips come from dayto2pe.zip; its 32 MB graphics halves fill vrom.bin.
TEST(RomsImport, Daytona2WithSharedChipsElsewhere) {
  Forged f;
  f.write("dayto2pe");
  forge::Options opt;
  opt.omit = {"epr-20886.ic2", "mpr-20887.ic18", "mpr-20888.ic20", "mpr-20889.ic22", "mpr-20890.ic24", "epr-20985.bin"};
  f.write("daytona2", opt);
  auto cat = m3::roms::make_catalogue(f.scan());
  EXPECT_EQ(cat[1].found, 47);
  std::string error;
  ASSERT_TRUE(f.import("daytona2", error)) << error;
  check_manifest(f.folder("daytona2"), "daytona2");
  check_loadable(f.folder("daytona2"), "daytona2");
  SetFolder folder(f.folder("daytona2"));
  check_chip_bytes("daytona2", folder);
  EXPECT_FALSE(fs::exists(f.folder("dayto2pe")));
}

// scudplus: chips from scudplus.zip and scud.zip, the copy of user1, 16 MB graphics halves.
TEST(RomsImport, ScudplusFromTwoZips) {
  Forged f;
  f.write("scudplus");
  EXPECT_TRUE(fs::exists(f.zips + "/scud.zip"));
  std::string error;
  std::vector<float> steps;
  ASSERT_TRUE(f.import("scudplus", error, &steps)) << error;
  EXPECT_EQ(steps.size(), 45u + 4u);
  check_manifest(f.folder("scudplus"), "scudplus");
  check_loadable(f.folder("scudplus"), "scudplus");
  SetFolder folder(f.folder("scudplus"));
  check_chip_bytes("scudplus", folder);

  // The first 6 MB of CROM are the 6 MB of user1 from 8 MB, i.e. the start of crom_bank.bin.
  const plat::RomFile& crom = folder.file("crom.bin");
  const plat::RomFile& bank = folder.file("crom_bank.bin");
  EXPECT_EQ(std::memcmp(crom.data, bank.data, 6291456), 0);
  EXPECT_NE(std::memcmp(crom.data + 6291456, bank.data + 6291456, 2097152), 0);
  // 16 MB halves: the first half of vrom.bin stays zero.
  const plat::RomFile& vrom = folder.file("vrom.bin");
  ASSERT_EQ(vrom.size, 67108864u);
  std::vector<uint8_t> zeros(33554432, 0);
  EXPECT_EQ(std::memcmp(vrom.data, zeros.data(), zeros.size()), 0);
  EXPECT_NE(vrom.data[33554432 + 2], 0);
}

// A program image planted through the inverse interleave is what crom.bin holds.
TEST(RomsImport, PlantedProgramLandsInCrom) {
  std::vector<uint8_t> program(300000);
  for (size_t i = 0; i < program.size(); ++i) program[i] = uint8_t(i * 31 + (i >> 9));
  for (const char* set : {"dayto2pe", "scudplus"}) {
    TempDir t;
    std::string error;
    ASSERT_TRUE(forge::make_set_folder(set, program, 0x700100 - 0x100, t / "zips", t / "data", error)) << error;
    SetFolder folder(t / "data/" + set);
    const plat::RomFile& crom = folder.file("crom.bin");
    ASSERT_EQ(crom.size, 8388608u);
    EXPECT_EQ(std::memcmp(crom.data + 0x700000, program.data(), program.size()), 0) << set;
    check_loadable(folder.path, set);
  }
  std::map<std::string, std::vector<uint8_t>> images;
  std::string error;
  EXPECT_FALSE(forge::plant_crom("dayto2pe", std::vector<uint8_t>(16, 1), 8388608 - 16, images, error));
  EXPECT_NE(error.find("forged CRC"), std::string::npos) << error;
  EXPECT_FALSE(forge::plant_crom("dayto2pe", std::vector<uint8_t>(17, 1), 8388608 - 16, images, error));
  EXPECT_TRUE(forge::plant_crom("dayto2pe", std::vector<uint8_t>(16, 1), 8388608 - 32, images, error)) << error;
}

// Failures found before anything is written: the first failure's text, and no set.
TEST(RomsImport, ChipFailures) {
  struct Case {
    const char* what;
    std::function<void(forge::Options&)> set_up;
    std::string error;  // "@" stands for the zip's path
  };
  const Case cases[] = {
      {"missing chip", [](forge::Options& o) { o.omit = {"mpr-21190.9"}; }, "dayto2pe: missing mpr-21190.9"},
      // the wrong-sized copy is not recorded by the scan, so the chip is missing
      {"right CRC, wrong size", [](forge::Options& o) { o.wrong_size = {"epr-21325.21"}; },
       "dayto2pe: missing epr-21325.21"},
      {"damaged entry", [](forge::Options& o) { o.damaged = {"epr-21179.18"}; }, "epr-21179.18: damaged (CRC error)"},
      {"entry will not open", [](forge::Options& o) { o.unreadable = {"epr-21180.19"}; },
       "@: epr-21180.19: damaged (could not be read)"},
      // a zip bomb under the listed CRC and size: 2 GB of zeros, given up after the listed size
      {"inflates past its size",
       [](forge::Options& o) {
         o.bombs = {{"epr-21179.18", uint64_t(2) << 30}};
       },
       "@: epr-21179.18: damaged (inflates past its listed size)"},
  };
  for (const Case& c : cases) {
    Forged f;
    forge::Options opt;
    c.set_up(opt);
    f.write("dayto2pe", opt);
    std::string error, want = c.error;
    if (want[0] == '@') want = f.zips + "/dayto2pe.zip" + want.substr(1);
    EXPECT_FALSE(f.import("dayto2pe", error)) << c.what;
    EXPECT_EQ(error, want) << c.what;
    expect_not_made(f, "dayto2pe");
    EXPECT_FALSE(fs::exists(f.folder("dayto2pe") + ".part")) << c.what;
    if (!opt.damaged.empty()) {
      // The failure is the extractor's own CRC check, met at the end of the entry.
      int err = 0;
      zip_t* za = zip_open((f.zips + "/dayto2pe.zip").c_str(), ZIP_RDONLY, &err);
      ASSERT_NE(za, nullptr);
      zip_file_t* zf = zip_fopen_index(za, 1, 0);
      ASSERT_NE(zf, nullptr);
      std::vector<uint8_t> buf(1 << 16);
      zip_int64_t n;
      while ((n = zip_fread(zf, buf.data(), buf.size())) > 0) {}
      EXPECT_EQ(n, -1);
      EXPECT_EQ(zip_error_code_zip(zip_file_get_error(zf)), ZIP_ER_CRC);
      zip_fclose(zf);
      zip_discard(za);
    }
  }

  Forged f;
  std::string error;
  EXPECT_FALSE(f.import("scud", error));
  EXPECT_EQ(error, "unknown set scud");
}

// The forged bomb is what it claims: its stream inflates to exactly the zeros asked for.
TEST(RomsImport, ForgedZerosInflateToTheirSize) {
  for (uint64_t size : {uint64_t(0), uint64_t(5), uint64_t(3 << 20) + 7}) {
    const std::vector<uint8_t> packed = forge::deflated_zeros(size);
    ASSERT_FALSE(packed.empty());
    z_stream zs{};
    ASSERT_EQ(inflateInit2(&zs, -15), Z_OK);
    std::vector<uint8_t> out(1 << 16);
    zs.next_in = const_cast<Bytef*>(packed.data());
    zs.avail_in = uInt(packed.size());
    uint64_t total = 0;
    bool zeros = true;
    int r;
    do {
      zs.next_out = out.data();
      zs.avail_out = uInt(out.size());
      r = inflate(&zs, Z_NO_FLUSH);
      const size_t n = out.size() - zs.avail_out;
      for (size_t i = 0; i < n; ++i) zeros = zeros && out[i] == 0;
      total += n;
    } while (r == Z_OK);
    inflateEnd(&zs);
    EXPECT_EQ(r, Z_STREAM_END) << size;
    EXPECT_EQ(zs.avail_in, 0u) << size;
    EXPECT_EQ(total, size);
    EXPECT_TRUE(zeros);
  }
}

// A scan that points at a wrong-sized entry (or a zip that went away) is caught before any
// byte is read: the size comes from the directory, not from what the entry decompresses to.
TEST(RomsImport, StaleScan) {
  Forged f;
  forge::Options opt;
  opt.listed_only = true;
  opt.wrong_size = {"epr-21178.17"};
  f.write("dayto2pe", opt);
  m3::roms::ZipScan scan;
  scan.zips = {f.zips + "/dayto2pe.zip", f.zips + "/gone.zip"};
  scan.by_crc[0x230bf8ac] = {0, 0};
  std::string error;
  EXPECT_FALSE(m3::roms::import_set(scan, "dayto2pe", f.data, {}, error));
  EXPECT_EQ(error, "epr-21178.17: size 2101248, expected 2097152");
  scan.by_crc[0x230bf8ac] = {1, 0};
  EXPECT_FALSE(m3::roms::import_set(scan, "dayto2pe", f.data, {}, error));
  EXPECT_EQ(error, f.zips + "/gone.zip: epr-21178.17: damaged (could not be read)");
  expect_not_made(f, "dayto2pe");
}

// Failures while writing or moving: the write's reason is told, the scratch folder goes, and
// the set is never made; a later import completes it.
TEST(RomsImport, UnwritableTargets) {
  Forged f;
  f.write("dayto2pe");
  make_dirs(f.data);
  std::string error;

  // A file of the user's where the scratch folder goes is not ours to remove.
  std::ofstream(f.folder("dayto2pe") + ".part") << "a file where the scratch folder goes";
  EXPECT_FALSE(f.import("dayto2pe", error));
  EXPECT_EQ(error, f.folder("dayto2pe") + ".part/crom.bin: could not be written (Not a directory)");
  expect_not_made(f, "dayto2pe");
  EXPECT_EQ(read_text(f.folder("dayto2pe") + ".part"), "a file where the scratch folder goes");
  fs::remove(f.folder("dayto2pe") + ".part");

  // A move that fails part-way (a folder stands where vrom.bin goes).
  make_dirs(f.folder("dayto2pe") + "/vrom.bin/x");
  EXPECT_FALSE(f.import("dayto2pe", error));
  EXPECT_EQ(error, f.folder("dayto2pe") + "/vrom.bin: could not be moved");
  expect_not_made(f, "dayto2pe");
  EXPECT_TRUE(fs::exists(f.folder("dayto2pe") + "/crom_bank.bin"));
  EXPECT_FALSE(fs::exists(f.folder("dayto2pe") + ".part"));
  // chip files but no manifest: not made
  EXPECT_FALSE(m3::roms::set_ready(f.data, "dayto2pe"));

  fs::remove_all(f.folder("dayto2pe") + "/vrom.bin");
  ASSERT_TRUE(f.import("dayto2pe", error)) << error;
  EXPECT_TRUE(m3::roms::set_ready(f.data, "dayto2pe"));
  EXPECT_FALSE(fs::exists(f.folder("dayto2pe") + ".part"));

  // Re-making a made set that then fails part-way does not leave the old manifest standing.
  fs::remove(f.folder("dayto2pe") + "/vrom.bin");
  make_dirs(f.folder("dayto2pe") + "/vrom.bin/x");
  EXPECT_FALSE(f.import("dayto2pe", error));
  expect_not_made(f, "dayto2pe");
}

// A disk that fills part-way (a file size limit stands in for it): the write's own reason, and
// no scratch folder left with the chip files written before.
TEST(RomsImport, DiskFullRemovesTheScratchFolder) {
  Forged f;
  f.write("dayto2pe");
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead of ending the process
  struct rlimit small = old;
  small.rlim_cur = 32 << 20;  // crom.bin (8 MB) fits, crom_bank.bin (128 MB) does not
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  const bool made = f.import("dayto2pe", error);
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_FALSE(made);
  EXPECT_EQ(error, f.folder("dayto2pe") + ".part/crom_bank.bin: could not be written (" + std::strerror(EFBIG) + ")");
  expect_not_made(f, "dayto2pe");
  EXPECT_FALSE(fs::exists(f.folder("dayto2pe") + ".part"));
  ASSERT_TRUE(f.import("dayto2pe", error)) << error;
}

// A stop asked for between reads ends the import there, and nothing of the set stays.
TEST(RomsImport, StopBetweenReads) {
  Forged f;
  f.write("dayto2pe");
  int asked = 0;
  std::vector<float> steps;
  std::string error;
  EXPECT_FALSE(m3::roms::import_set(
      f.scan(), "dayto2pe", f.data, [&](float p) { steps.push_back(p); }, error, [&] { return ++asked > 10; }));
  EXPECT_EQ(error, "dayto2pe: stopped");
  EXPECT_EQ(asked, 11);
  EXPECT_LT(steps.size(), 10u);
  expect_not_made(f, "dayto2pe");
  EXPECT_FALSE(fs::exists(f.folder("dayto2pe") + ".part"));

  // Asked again between the writes: the scratch folder had files in it by then.
  for (int limit : {60, 200}) {
    asked = 0;
    bool wrote = false;
    EXPECT_FALSE(m3::roms::import_set(f.scan(), "dayto2pe", f.data, {}, error, [&] {
      wrote = wrote || fs::exists(f.folder("dayto2pe") + ".part/crom.bin");
      return ++asked > limit;
    })) << limit;
    EXPECT_EQ(error, "dayto2pe: stopped");
    EXPECT_EQ(asked, limit + 1);
    expect_not_made(f, "dayto2pe");
    EXPECT_FALSE(fs::exists(f.folder("dayto2pe") + ".part")) << limit;
  }
}
