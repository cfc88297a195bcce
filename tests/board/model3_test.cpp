// Board lifecycle: the synthetic data folder, romset reading, chip-image errors, saved
// memory, and the boot program run from the reset vector.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "board/model3.h"
#include "board_fixture.h"
#include "plat/env.h"

namespace {

using board_test::make_data_folder;
using board_test::SetSpec;

class Folder : public testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    dir = board_test::make_temp_dir("board");
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override { board_test::remove_tree(dir); }
};

TEST(Json, KeyFinder) {
  struct Case {
    const char* text;
    const char* key;
    const char* value;
  } cases[] = {
      {"{\"set\": \"dayto2pe\",\n", "set", "dayto2pe"},
      {"{\"cpu_mhz\":\t\n 166,\n", "cpu_mhz", "166"},
      {"{\"a\": 12}", "a", "12"},
      {"{\"a\": x y ,", "a", "x y "},
      {"{\"a\": \"open", "a", "open"},
      {"{\"a\": true\r\n}", "a", "true\r"},
      {"{\"a\" 1}", "a", ""},
      {"{\"b\": 1}", "a", ""},
      {"{\"a\": \"1\", \"a\": \"2\"}", "a", "1"},
  };
  for (const Case& c : cases) EXPECT_EQ(m3::find_json_value(c.text, c.key), c.value) << c.text;
}

TEST_F(Folder, SyntheticSetLoadsAndBoots) {
  ASSERT_TRUE(make_data_folder(dir));
  auto b = std::make_unique<m3::Model3>();
  std::string error;
  ASSERT_TRUE(b->load_roms(dir, error)) << error;
  EXPECT_EQ(b->set_name, "dayto2pe");
  EXPECT_EQ(b->step, 0x21);
  EXPECT_EQ(b->cpu_hz, 166000000u);
  EXPECT_EQ(b->clock_hz, 166000000u);
  EXPECT_EQ(b->cycles_per_line, 6806u);
  EXPECT_EQ(b->cpu.tb_divider, 10u);
  EXPECT_TRUE(b->rombank2);
  EXPECT_EQ(b->real3d.vrom_words, 16777216u);
  EXPECT_EQ(b->real3d.step, 0x21);
  EXPECT_EQ(b->real3d_id, 0x178611DBu);
  EXPECT_FALSE(b->dsb2.program.empty());
  EXPECT_TRUE(b->dsbz80.program.empty());
  EXPECT_FALSE(b->drive.program.empty());
  EXPECT_EQ(b->cpu.ctx.k[2], 2147483648.0);
  EXPECT_EQ(b->cpu.ctx.k[3], -2147483649.0);

  b->reset();
  EXPECT_EQ(b->cpu.pc, 0xFFF00100u);
  EXPECT_EQ(b->cpu.pvr, 0x00071202u);
  std::vector<uint8_t> program = board_test::boot_program();
  ASSERT_GE(program.size(), 4u);
  EXPECT_EQ(b->read32(0xFFF00100), ppc::Bus::load32(program.data()));

  // The program bit-bangs EWEN, WRITE and READ through the I/O ports.
  b->inputs[2] = 0x5C;
  b->cpu.run(200000);
  EXPECT_EQ(b->eeprom.words[3], 0xA55A);
  EXPECT_EQ(b->read32(0x100), 0xA55Au);
  EXPECT_EQ(b->read32(0x104), 0x600Du);
  EXPECT_EQ(b->read8(0x108), 0x5C);
}

TEST_F(Folder, LoadErrors) {
  struct Case {
    const char* name;
    void (*damage)(const std::string& dir);
    const char* error;  // after the folder
  } cases[] = {
      {"no manifest", [](const std::string& d) { std::remove((d + "/romset.json").c_str()); },
       "/romset.json missing (run tools/romtool.py)"},
      {"short crom", [](const std::string& d) { board_test::sparse_file(d + "/crom.bin", 8388607); },
       "/crom.bin missing or the wrong size (run tools/romtool.py)"},
      {"long bank", [](const std::string& d) { board_test::sparse_file(d + "/crom_bank.bin", 134217729); },
       "/crom_bank.bin missing or the wrong size (run tools/romtool.py)"},
      {"no vrom", [](const std::string& d) { std::remove((d + "/vrom.bin").c_str()); },
       "/vrom.bin missing or the wrong size (run tools/romtool.py)"},
      {"short sound program", [](const std::string& d) { board_test::sparse_file(d + "/snd_prog.bin", 1000); },
       "/snd_prog.bin or snd_samples.bin missing (run tools/romtool.py)"},
      {"no mpeg", [](const std::string& d) { std::remove((d + "/dsb_mpeg.bin").c_str()); },
       "/dsb_prog.bin or dsb_mpeg.bin missing (run tools/romtool.py)"},
      {"no drive program", [](const std::string& d) { std::remove((d + "/drive_prog.bin").c_str()); }, ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(make_data_folder(dir));
    c.damage(dir);
    auto b = std::make_unique<m3::Model3>();
    std::string error;
    bool ok = b->load_roms(dir, error);
    if (*c.error) {
      EXPECT_FALSE(ok) << c.name;
      EXPECT_EQ(error, dir + c.error) << c.name;
    } else {
      EXPECT_TRUE(ok) << c.name << ": " << error;
      EXPECT_TRUE(b->drive.program.empty());
    }
  }
}

TEST_F(Folder, MusicBoardByManifest) {
  SetSpec set_spec;
  set_spec.music = "dsbz80";
  ASSERT_TRUE(make_data_folder(dir, set_spec));
  auto b = std::make_unique<m3::Model3>();
  std::string error;
  ASSERT_TRUE(b->load_roms(dir, error)) << error;
  EXPECT_FALSE(b->dsbz80.program.empty());
  EXPECT_TRUE(b->dsb2.program.empty());
  EXPECT_EQ(b->dsb2.mpeg.data, nullptr);
  // The Z80 board needs at least 32 KB of program.
  board_test::sparse_file(dir + "/dsb_prog.bin", 0x7FFF);
  EXPECT_FALSE(b->load_roms(dir, error));
  EXPECT_EQ(error, dir + "/dsb_prog.bin or dsb_mpeg.bin missing (run tools/romtool.py)");
}

TEST_F(Folder, RomsetTable) {
  struct Case {
    const char* name;
    SetSpec set_spec;
    bool ok;
    int32_t step;
    bool rombank2;
    uint32_t scsi_base;
    const char* error;
  } cases[] = {
      {"no step", {"dayto2pe", "\"\"", "166", "dsb2", "true"}, true, 0x21, true, 0xF9000000, ""},
      {"step 2.0", {"daytona2", "\"2.0\"", "166", "dsb2", "true"}, true, 0x20, true, 0xF9000000, ""},
      {"two characters", {"daytona2", "\"10\"", "166", "dsb2", "true"}, true, 0x21, true, 0xF9000000, ""},
      {"TRUE", {"dayto2pe", "\"2.1\"", "166", "dsb2", "\"TRUE\""}, true, 0x21, false, 0xF9000000, ""},
      {"true and CR", {"dayto2pe", "\"2.1\"", "166", "dsb2", "true\r"}, true, 0x21, false, 0xF9000000, ""},
      {"scud 1.5", {"scud", "\"1.5\"", "66", "dsbz80", "false"}, true, 0x15, false, 0xF9000000, ""},
      {"scuddxo 1.5", {"scuddxo", "\"1.5\"", "66", "dsbz80", "false"}, true, 0x15, false, 0xF9000000, ""},
      {"other 1.5", {"dayto2pe", "\"1.5\"", "66", "dsb2", "false"}, true, 0x15, false, 0xC1000000, ""},
      {"no cpu_mhz", {"dayto2pe", "\"2.1\"", "", "dsb2", "true"}, false, 0, false, 0, "/romset.json: not understood"},
      {"zero cpu_mhz", {"dayto2pe", "\"2.1\"", "x1", "dsb2", "true"}, false, 0, false, 0, "/romset.json: not understood"},
      {"path in the name", {"../../x", "\"2.1\"", "166", "dsb2", "true"}, false, 0, false, 0,
       "/romset.json: unknown set \"../../x\""},
  };
  for (const Case& c : cases) {
    if (std::string(c.name) == "no step") {
      std::string t = board_test::romset_json(c.set_spec);
      t.erase(t.find(" \"step\""), t.find('\n', t.find(" \"step\"")) - t.find(" \"step\"") + 1);
      ASSERT_TRUE(board_test::write_text(dir + "/romset.json", t));
    } else {
      ASSERT_TRUE(board_test::write_text(dir + "/romset.json", board_test::romset_json(c.set_spec)));
    }
    auto b = std::make_unique<m3::Model3>();
    std::string error;
    EXPECT_EQ(b->read_romset(dir, error), c.ok) << c.name << ": " << error;
    if (c.ok) {
      EXPECT_EQ(b->step, c.step) << c.name;
      EXPECT_EQ(b->rombank2, c.rombank2) << c.name;
      EXPECT_EQ(b->scsi_base, c.scsi_base) << c.name;
      EXPECT_EQ(b->set_name, c.set_spec.set) << c.name;
    } else {
      EXPECT_EQ(error, dir + c.error) << c.name;
    }
  }
}

TEST_F(Folder, NvramRoundTrip) {
  auto b = std::make_unique<m3::Model3>();
  EXPECT_FALSE(b->load_nvram(dir));
  EXPECT_EQ(b->backup[0], 0xFF);
  EXPECT_EQ(b->eeprom.words[0], 0xFFFF);

  const char* magic = "M3SEGA";
  for (int i = 0; i < 6; ++i) m3::eeprom_set_raw_byte(b->eeprom.words, i, uint8_t(magic[i]));
  m3::eeprom_settings_set_byte(b->eeprom.words, 3, 7);
  for (size_t i = 0; i < b->backup.size(); ++i) b->backup[i] = uint8_t(i * 7);
  std::string error;
  ASSERT_TRUE(b->save_nvram(dir, error)) << error;
  struct stat st;
  EXPECT_NE(stat((dir + "/eeprom.bin.tmp").c_str(), &st), 0);
  EXPECT_NE(stat((dir + "/backup.bin.tmp").c_str(), &st), 0);
  std::vector<uint8_t> file = board_test::read_all(dir + "/eeprom.bin");
  ASSERT_EQ(file.size(), 128u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "3MESAG");

  auto c = std::make_unique<m3::Model3>();
  EXPECT_TRUE(c->load_nvram(dir));
  EXPECT_EQ(std::memcmp(c->eeprom.words, b->eeprom.words, 128), 0);
  EXPECT_EQ(c->backup, b->backup);
  EXPECT_TRUE(m3::eeprom_settings_valid(c->eeprom.words));

  // A 127-byte eeprom.bin: all words 0xFFFF; the result says whether backup.bin was read.
  file.pop_back();
  ASSERT_TRUE(board_test::write_bytes(dir + "/eeprom.bin", file.data(), file.size()));
  EXPECT_TRUE(c->load_nvram(dir));
  for (uint16_t w : c->eeprom.words) EXPECT_EQ(w, 0xFFFF);
  std::remove((dir + "/backup.bin").c_str());
  EXPECT_FALSE(c->load_nvram(dir));
  EXPECT_EQ(c->backup[1], 0xFF);

  // A reset keeps both.
  c->eeprom.words[9] = 0x1234;
  c->backup[5] = 0x42;
  c->reset();
  EXPECT_EQ(c->eeprom.words[9], 0x1234);
  EXPECT_EQ(c->backup[5], 0x42);
}

TEST_F(Folder, SaveFailuresAreReported) {
  auto b = std::make_unique<m3::Model3>();
  std::string error;
  EXPECT_FALSE(b->save_nvram(dir + "/absent", error));
  EXPECT_EQ(error.rfind("nvram: " + dir + "/absent/backup.bin.tmp: ", 0), 0u) << error;

  // eeprom.bin cannot be replaced (a folder stands there): backup.bin is still saved whole.
  ASSERT_EQ(mkdir((dir + "/eeprom.bin").c_str(), 0755), 0);
  error.clear();
  EXPECT_FALSE(b->save_nvram(dir, error));
  EXPECT_NE(error.find("eeprom.bin"), std::string::npos) << error;
  EXPECT_EQ(board_test::read_all(dir + "/backup.bin").size(), b->backup.size());
  struct stat st;
  EXPECT_NE(stat((dir + "/eeprom.bin.tmp").c_str(), &st), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(b->save_nvram(dir));
  std::string line = testing::internal::GetCapturedStderr();
  EXPECT_EQ(line.rfind("nvram: ", 0), 0u);
  EXPECT_EQ(line.back(), '\n');
}

// A write that fails (backup.bin's 128 KB go straight to the device) and a close that fails
// (eeprom.bin's 128 bytes wait in the stream's buffer until then): each .tmp stands as a link
// to a full device. The error names the .tmp and the reason; the old file stays whole.
TEST_F(Folder, FailedWriteOrCloseKeepsTheOldFile) {
  struct stat st;
  auto b = std::make_unique<m3::Model3>();
  for (size_t i = 0; i < b->backup.size(); ++i) b->backup[i] = uint8_t(i * 3);
  b->eeprom.words[0] = 0x1234;
  std::string error;
  ASSERT_TRUE(b->save_nvram(dir, error)) << error;
  const std::vector<uint8_t> old_backup = board_test::read_all(dir + "/backup.bin");
  const std::vector<uint8_t> old_eeprom = board_test::read_all(dir + "/eeprom.bin");
  ASSERT_EQ(old_backup.size(), b->backup.size());
  ASSERT_EQ(old_eeprom.size(), 128u);
  std::fill(b->backup.begin(), b->backup.end(), 0x5A);
  b->eeprom.words[0] = 0x5678;

  for (const char* name : {"backup.bin", "eeprom.bin"}) {
    SCOPED_TRACE(name);
    const std::string path = dir + "/" + name, tmp = path + ".tmp";
    ASSERT_EQ(symlink("/dev/full", tmp.c_str()), 0);
    error.clear();
    EXPECT_FALSE(b->save_nvram(dir, error));
    EXPECT_EQ(error, "nvram: " + tmp + ": " + std::strerror(ENOSPC));
    // Checked as a plain file first: a link to the device moved into place would read forever.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    ASSERT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(board_test::read_all(path), name[0] == 'b' ? old_backup : old_eeprom);
    EXPECT_NE(lstat(tmp.c_str(), &st), 0);
    // The other file was saved: put the old one back for the next round.
    const std::string other = dir + "/" + (name[0] == 'b' ? "eeprom.bin" : "backup.bin");
    const std::vector<uint8_t>& old_other = name[0] == 'b' ? old_eeprom : old_backup;
    EXPECT_NE(board_test::read_all(other), old_other);
    ASSERT_TRUE(board_test::write_bytes(other, old_other.data(), old_other.size()));
  }
}

TEST_F(Folder, SettleReportsAGameThatWritesNoSettings) {
  SetSpec set_spec;
  set_spec.cpu_mhz = "1";  // a slow board keeps the 400 frames short
  ASSERT_TRUE(make_data_folder(dir, set_spec));
  auto b = std::make_unique<m3::Model3>();
  std::string error;
  ASSERT_TRUE(b->load_roms(dir, error)) << error;
  b->reset();
  EXPECT_FALSE(b->settle_eeprom(error));
  EXPECT_EQ(error, "dayto2pe: the game wrote no settings");
  EXPECT_EQ(b->eeprom.words[3], 0xA55A);  // what the program did write
  EXPECT_EQ(b->sound_on, 1);

  // A valid block needs nothing.
  const char* magic = "M3SEGA";
  for (int i = 0; i < 6; ++i) m3::eeprom_set_raw_byte(b->eeprom.words, i, uint8_t(magic[i]));
  m3::eeprom_settings_set_byte(b->eeprom.words, 0, 0);
  uint64_t frame = b->frame;
  EXPECT_TRUE(b->settle_eeprom(error));
  EXPECT_EQ(b->frame, frame);
}

TEST_F(Folder, VromTextureLoadStaysInsideVrom) {
  // Read into buffers (not mapped) so that AddressSanitizer sees the end of the image.
  plat::env_put("M3_NO_MMAP", "1");
  ASSERT_TRUE(make_data_folder(dir));
  auto b = std::make_unique<m3::Model3>();
  std::string error;
  ASSERT_TRUE(b->load_roms(dir, error)) << error;
  b->reset();
  ASSERT_FALSE(b->vrom.mapped);
  // One record 64 words before the end: a 2048 x 1024 16-bit upload with its mips.
  b->write32(0x1000, b->real3d.vrom_words - 64);
  b->write32(0x1004, 0x00800000 | 6 << 14 | 5 << 17);
  b->write32(0x1008, 0);
  testing::internal::CaptureStderr();
  b->real3d_dma(0x1000, 0x90000000, 12, false);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("clipped"), std::string::npos) << err;
  EXPECT_EQ(b->real3d.uploads, 1u);
  // An address past the end loads nothing.
  b->write32(0x1000, b->real3d.vrom_words);
  b->real3d_dma(0x1000, 0x90000000, 12, false);
  EXPECT_EQ(b->real3d.uploads, 1u);
}

}  // namespace
