// Board lifecycle: the synthetic data folder, romset reading, chip-image errors, saved
// memory, and the boot program run from the reset vector.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "board/model3.h"
#include "board_fixture.h"
#include "plat/env.h"

namespace {

using board_test::make_data_folder;
using board_test::SetSpec;

// Builds real folders on disk, damages them in one chosen way, and checks what a new board makes
// of them. Each test starts with an empty dayto2pe folder in a scratch directory and mostly fills
// it through make_data_folder; load_roms or read_romset then judges the set, while load_nvram and
// save_nvram handle the two saved memories. Outcomes are read from the return value, the error
// string and captured stderr together, since some faults stop a load and others only print a line.
// The table tests rebuild or separate their folders per case so that no damage carries over.
class Folder : public testing::Test {
 protected:
  test_support::TempDir scratch;
  // The order of the members matters: scratch makes the directory, root copies its path, and dir
  // is built from root.
  std::string root = scratch.path, dir = root + "/dayto2pe";  // a set's folder carries the set's name
  void SetUp() override { ASSERT_EQ(mkdir(dir.c_str(), 0755), 0); }
};

// What load_roms says: its result, its error and what it printed.
struct Load {
  bool ok = false;
  std::string error, printed;
};
// Keeps the error and the printed text apart, so a test can tell which way a message went. Callers
// must not be capturing stderr already, as GoogleTest allows one capture at a time.
Load load(m3::Model3& b, const std::string& folder) {
  Load r;
  testing::internal::CaptureStderr();
  r.ok = b.load_roms(folder, r.error);
  r.printed = testing::internal::GetCapturedStderr();
  return r;
}

// Some refusals end with this hint and others do not, such as a manifest over 1 MB or one that is
// not a regular file. The tables therefore add it case by case.
const std::string kHint = plat::kSetFolderHint;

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
  // The size is kept in 32-bit words: 67108864 bytes of vrom.bin / 4 = 16777216.
  EXPECT_EQ(b->real3d.vrom_words, 16777216u);
  EXPECT_EQ(b->real3d.step, 0x21);
  EXPECT_EQ(b->pci.real3d_id, 0x178611DBu);
  // This set names dsb2 as its music board, so only that one gets a program and dsbz80 stays
  // empty.
  EXPECT_FALSE(b->dsb2.program.empty());
  EXPECT_TRUE(b->dsbz80.program.empty());
  EXPECT_FALSE(b->drive.program.empty());
  // These two values lie just outside the range of a signed 32-bit integer, which runs from
  // -2147483648 to 2147483647.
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
  // The input byte has to be set before this run, because the program copies it to 0x108. Word 3
  // of the EEPROM shows that the serial WRITE arrived, and the same value at 0x100 that READ
  // brought it back.
  b->cpu.run(200000);
  EXPECT_EQ(b->eeprom.words[3], 0xA55A);
  EXPECT_EQ(b->read32(0x100), 0xA55Au);
  EXPECT_EQ(b->read32(0x104), 0x600Du);
  EXPECT_EQ(b->read8(0x108), 0x5C);
}

// Each chip and program file missing, a folder, a FIFO, one byte short or long. The chip
// files fail the load with one line; the music and drive programs leave their board silent
// and say so in one line.
TEST_F(Folder, EveryFileDamagedEachWay) {
  enum Damage { Remove, MakeFolder, MakeFifo, Size };
  struct Case {
    const char* file;
    Damage damage;
    int64_t size;       // for Size
    const char* error;  // after the folder; null: the load succeeds
    const char* line;   // printed after the folder (for a silent board)
  } cases[] = {
      {"crom.bin", Remove, 0, "/crom.bin missing or the wrong size", ""},
      {"crom.bin", MakeFolder, 0, "/crom.bin missing or the wrong size", ""},
      {"crom.bin", MakeFifo, 0, "/crom.bin missing or the wrong size", ""},
      {"crom.bin", Size, 8388607, "/crom.bin missing or the wrong size", ""},
      {"crom.bin", Size, 8388609, "/crom.bin missing or the wrong size", ""},
      {"crom_bank.bin", MakeFolder, 0, "/crom_bank.bin missing or the wrong size", ""},
      {"crom_bank.bin", Size, 134217729, "/crom_bank.bin missing or the wrong size", ""},
      {"vrom.bin", Remove, 0, "/vrom.bin missing or the wrong size", ""},
      {"vrom.bin", MakeFifo, 0, "/vrom.bin missing or the wrong size", ""},
      {"vrom.bin", Size, 67108863, "/vrom.bin missing or the wrong size", ""},
      {"snd_prog.bin", MakeFolder, 0, "/snd_prog.bin or snd_samples.bin missing or the wrong size", ""},
      {"snd_prog.bin", Size, 1000, "/snd_prog.bin or snd_samples.bin missing or the wrong size", ""},
      {"snd_samples.bin", MakeFolder, 0, "/snd_prog.bin or snd_samples.bin missing or the wrong size", ""},
      {"snd_samples.bin", Size, 8388609, "/snd_prog.bin or snd_samples.bin missing or the wrong size", ""},
      {"dsb_prog.bin", Remove, 0, nullptr, "/dsb_prog.bin missing: the set plays without music"},
      {"dsb_prog.bin", MakeFolder, 0, nullptr, "/dsb_prog.bin not a regular file: the set plays without music"},
      {"dsb_prog.bin", MakeFifo, 0, nullptr, "/dsb_prog.bin not a regular file: the set plays without music"},
      {"dsb_prog.bin", Size, 1023, nullptr,
       "/dsb_prog.bin the wrong size (1024 to 131072 bytes): the set plays without music"},
      {"dsb_prog.bin", Size, 131073, nullptr,
       "/dsb_prog.bin the wrong size (1024 to 131072 bytes): the set plays without music"},
      {"dsb_mpeg.bin", Remove, 0, nullptr, "/dsb_mpeg.bin missing: the set plays without music"},
      {"dsb_mpeg.bin", MakeFolder, 0, nullptr, "/dsb_mpeg.bin not a regular file: the set plays without music"},
      {"drive_prog.bin", Remove, 0, nullptr, "/drive_prog.bin missing: the set plays without force feedback"},
      {"drive_prog.bin", MakeFolder, 0, nullptr,
       "/drive_prog.bin not a regular file: the set plays without force feedback"},
      {"drive_prog.bin", Size, 0, nullptr,
       "/drive_prog.bin the wrong size (1 to 65536 bytes): the set plays without force feedback"},
      {"drive_prog.bin", Size, 65537, nullptr,
       "/drive_prog.bin the wrong size (1 to 65536 bytes): the set plays without force feedback"},
  };
  // A case passes through three steps: a complete folder is built, one file in it is damaged, and
  // a new board loads the result.
  for (const Case& c : cases) {
    // The damage appears as its enum number: "crom.bin 3 8388607" is the Size case one byte short.
    const std::string what = std::string(c.file) + " " + std::to_string(int(c.damage)) + " " + std::to_string(c.size);
    // The case before may have left a FIFO or a folder with a file in it, so the whole tree goes,
    // not just the files.
    std::filesystem::remove_all(dir);
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_TRUE(make_data_folder(dir));
    const std::string path = dir + "/" + c.file;
    // MakeFolder and MakeFifo also need the file gone first, since mkdir and mkfifo fail on a name
    // that exists.
    if (c.damage != Size) {
      ASSERT_EQ(std::remove(path.c_str()), 0) << what;
    }
    if (c.damage == MakeFolder) {
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
      ASSERT_TRUE(test_support::write_text(path + "/inside", "x"));
    }
    if (c.damage == MakeFifo) {
      // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
      // loader that simply opened it would hang the test.
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    }
    if (c.damage == Size) {
      // The sizes sit just outside what is accepted: 8388607 and 8388609 around the exact 8388608
      // of crom.bin, 1023 and 131073 around the 1024 to 131072 range of dsb_prog.bin.
      ASSERT_TRUE(board_test::sparse_file(path, uint64_t(c.size)));
    }
    auto b = std::make_unique<m3::Model3>();
    Load r = load(*b, dir);
    if (c.error) {
      EXPECT_FALSE(r.ok) << what;
      EXPECT_EQ(r.error, dir + c.error + kHint) << what;
      // A chip file's fault is reported through the error string alone; printing it too would show
      // it twice to a caller that prints the error.
      EXPECT_EQ(r.printed, "") << what;
    } else {
      EXPECT_TRUE(r.ok) << what << ": " << r.error;
      // rfind with position 0 can match only at the start, so this is a prefix test: the dsb_
      // files belong to the music board, the remaining silent case to the drive board.
      const bool music = std::string(c.file).rfind("dsb_", 0) == 0;
      EXPECT_EQ(r.printed, std::string(music ? "music board: " : "drive board: ") + dir + c.line + "\n") << what;
      EXPECT_TRUE((music ? b->dsb2.program : b->drive.program).empty()) << what;
      // The silent board resets and runs as a board without a program.
      b->reset();
      b->sound_on = 1;
      b->run_frame();
      EXPECT_EQ(b->frame, 1u) << what;
    }
  }
}

// The SetSpec strings go into the JSON as they stand, which is why some carry their own quotes: a
// bare true turns rombank2 on, the string "TRUE" does not. A step that is absent or not of the
// form "2.1" falls back to 0x21, so "10" loads as 0x21.
TEST_F(Folder, RomsetTable) {
  struct Case {
    const char* name;
    SetSpec set_spec;
    bool ok;
    // The two digits become two nibbles: "1.5" gives 0x15.
    int32_t step;
    bool rombank2;
    // Step 1.5 moves the base to 0xC1000000, except for scud and scuddxo, which keep 0xF9000000.
    uint32_t scsi_base;
    // Compared only when ok is false; the folder goes in front.
    const char* error;
  } cases[] = {
      {"no step", {"dayto2pe", "\"\"", "166", "dsb2", "true"}, true, 0x21, true, 0xF9000000, ""},
      {"step 2.0", {"daytona2", "\"2.0\"", "166", "dsb2", "true"}, true, 0x20, true, 0xF9000000, ""},
      {"two characters", {"daytona2", "\"10\"", "166", "dsb2", "true"}, true, 0x21, true, 0xF9000000, ""},
      {"TRUE", {"dayto2pe", "\"2.1\"", "166", "dsb2", "\"TRUE\""}, true, 0x21, false, 0xF9000000, ""},
      // A CR before the comma is blank space, as in a manifest with CRLF line ends.
      {"true and CR", {"dayto2pe", "\"2.1\"", "166", "dsb2", "true\r"}, true, 0x21, true, 0xF9000000, ""},
      {"scud 1.5", {"scud", "\"1.5\"", "66", "dsbz80", "false"}, true, 0x15, false, 0xF9000000, ""},
      {"scuddxo 1.5", {"scuddxo", "\"1.5\"", "66", "dsbz80", "false"}, true, 0x15, false, 0xF9000000, ""},
      {"other 1.5", {"dayto2pe", "\"1.5\"", "66", "dsb2", "false"}, true, 0x15, false, 0xC1000000, ""},
      {"no cpu_mhz", {"dayto2pe", "\"2.1\"", "", "dsb2", "true"}, false, 0, false, 0, "/romset.json: not understood"},
      {"zero cpu_mhz",
       {"dayto2pe", "\"2.1\"", "x1", "dsb2", "true"},
       false,
       0,
       false,
       0,
       "/romset.json: not understood"},
      {"path in the name",
       {"../../x", "\"2.1\"", "166", "dsb2", "true"},
       false,
       0,
       false,
       0,
       "/romset.json: unknown set \"../../x\""},
  };
  for (const Case& c : cases) {
    // Each set in a folder of its name (a name that is not a set's: the dayto2pe folder).
    const std::string folder = m3::known_set_name(c.set_spec.set) ? root + "/" + c.set_spec.set : dir;
    // The result is ignored because the folder may exist already: SetUp made dir, and daytona2
    // comes up twice.
    mkdir(folder.c_str(), 0755);
    if (std::string(c.name) == "no step") {
      std::string t = board_test::romset_json(c.set_spec);
      // Removes the whole line, from the blank before the key through the newline (hence the + 1),
      // so the key is truly absent and the rest stays valid JSON.
      t.erase(t.find(" \"step\""), t.find('\n', t.find(" \"step\"")) - t.find(" \"step\"") + 1);
      ASSERT_TRUE(test_support::write_text(folder + "/romset.json", t));
    } else {
      ASSERT_TRUE(test_support::write_text(folder + "/romset.json", board_test::romset_json(c.set_spec)));
    }
    auto b = std::make_unique<m3::Model3>();
    std::string error;
    // read_romset needs only the manifest. These folders hold no chip images, so load_roms would
    // fail on all of them.
    EXPECT_EQ(b->read_romset(folder, error), c.ok) << c.name << ": " << error;
    if (c.ok) {
      EXPECT_EQ(b->step, c.step) << c.name;
      EXPECT_EQ(b->rombank2, c.rombank2) << c.name;
      EXPECT_EQ(b->scsi_base, c.scsi_base) << c.name;
      EXPECT_EQ(b->set_name, c.set_spec.set) << c.name;
    } else {
      EXPECT_EQ(error, folder + c.error) << c.name;
    }
  }
}

// Manifests that are refused with one line, and never block: another set's name, cut short,
// too large, or not a regular file at all.
TEST_F(Folder, ManifestRefusals) {
  const std::string manifest = board_test::romset_json(SetSpec());
  SetSpec scud;
  scud.set = "scudplus";
  struct Case {
    const char* name;
    // Puts the bad manifest at the path; the loop has removed the good one by then.
    std::function<void(const std::string& path)> make;
    // A std::string rather than a pointer, because most cases append kHint at run time.
    std::string error;  // after the folder
  } cases[] = {
      {"another set's", [&](const std::string& p) { test_support::write_text(p, board_test::romset_json(scud)); },
       "/romset.json: names the set scudplus, not this folder's dayto2pe" + kHint},
      {"cut short", [&](const std::string& p) { test_support::write_text(p, manifest.substr(0, manifest.size() / 2)); },
       "/romset.json: cut short or not JSON" + kHint},
      {"last brace gone",
       [&](const std::string& p) { test_support::write_text(p, manifest.substr(0, manifest.size() - 1)); },
       "/romset.json: cut short or not JSON" + kHint},
      {"empty", [&](const std::string& p) { test_support::write_text(p, ""); },
       "/romset.json: cut short or not JSON" + kHint},
      {"not JSON", [&](const std::string& p) { test_support::write_text(p, "set = dayto2pe\n"); },
       "/romset.json: cut short or not JSON" + kHint},
      {"over 1 MB", [&](const std::string& p) { test_support::write_text(p, manifest + std::string(1 << 20, ' ')); },
       "/romset.json: over 1 MB, not a set's manifest"},
      {"a folder", [&](const std::string& p) { mkdir(p.c_str(), 0755); }, "/romset.json: not a regular file"},
      {"a FIFO", [&](const std::string& p) { mkfifo(p.c_str(), 0644); }, "/romset.json: not a regular file"},
      {"/dev/full", [&](const std::string& p) { symlink("/dev/full", p.c_str()); }, "/romset.json: not a regular file"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir);
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_TRUE(make_data_folder(dir));
    // The name must be free, or mkdir, mkfifo and symlink would fail and the good manifest would
    // load.
    ASSERT_EQ(std::remove((dir + "/romset.json").c_str()), 0);
    // The /dev/full case goes through a symlink, so the type check has to look at the link's
    // target. Reading that device yields zeros without end, and a loader that read until the end
    // of the file would not return.
    c.make(dir + "/romset.json");
    auto b = std::make_unique<m3::Model3>();
    Load r = load(*b, dir);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.error, dir + c.error) << c.name;
    EXPECT_EQ(r.error.find('\n'), std::string::npos) << c.name;
    // A refused manifest must not leave its set name on the board.
    EXPECT_EQ(b->set_name, "") << c.name;
  }
}

// The folder's name is taken as written ("dir/", "dir/.") or through a link to it; a copy
// of the set under another name is refused.
TEST_F(Folder, FolderNameAsWrittenOrLinked) {
  ASSERT_TRUE(make_data_folder(dir));
  // The text after the last slash is empty or "." in the first two forms, so the name has to come
  // from the resolved folder and not from the string.
  for (const std::string& f : {dir + "/", dir + "/.", root + "/./dayto2pe"}) {
    auto b = std::make_unique<m3::Model3>();
    std::string error;
    EXPECT_TRUE(b->read_romset(f, error)) << f << ": " << error;
  }
  // The link's target is relative to root, where the link lies. Its own name is not a set's, so
  // this passes only if the link is followed.
  ASSERT_EQ(symlink("dayto2pe", (root + "/linked").c_str()), 0);
  auto b = std::make_unique<m3::Model3>();
  std::string error;
  EXPECT_TRUE(b->read_romset(root + "/linked", error)) << error;
  ASSERT_EQ(mkdir((root + "/copy").c_str(), 0755), 0);
  // The contents are a good set; only the folder's name disagrees with the manifest.
  ASSERT_TRUE(make_data_folder(root + "/copy"));
  EXPECT_FALSE(b->read_romset(root + "/copy", error));
  EXPECT_EQ(error, root + "/copy/romset.json: names the set dayto2pe, not this folder's copy" + kHint);
}

TEST_F(Folder, NvramRoundTrip) {
  auto b = std::make_unique<m3::Model3>();
  // With neither file there, the result is false and both memories are left erased, with all bits
  // one.
  EXPECT_FALSE(b->load_nvram(dir));
  EXPECT_EQ(b->backup[0], 0xFF);
  EXPECT_EQ(b->eeprom.words[0], 0xFFFF);

  const char* magic = "M3SEGA";
  for (int i = 0; i < 6; ++i) m3::eeprom_set_raw_byte(b->eeprom.words, i, uint8_t(magic[i]));
  // The magic and a byte written through this call make a block that eeprom_settings_valid
  // accepts, as checked after the reload.
  m3::eeprom_settings_set_byte(b->eeprom.words, 3, 7);
  // The pattern wraps at 256 and, as 7 is odd, takes every byte value once per 256 bytes, so
  // shifted or swapped data would show.
  for (size_t i = 0; i < b->backup.size(); ++i) b->backup[i] = uint8_t(i * 7);
  std::string error;
  ASSERT_TRUE(b->save_nvram(dir, error)) << error;
  struct stat st;
  // No .tmp may remain after a good save, as each belongs under its final name by then.
  EXPECT_NE(stat((dir + "/eeprom.bin.tmp").c_str(), &st), 0);
  EXPECT_NE(stat((dir + "/backup.bin.tmp").c_str(), &st), 0);
  std::vector<uint8_t> file = test_support::read_bytes(dir + "/eeprom.bin");
  ASSERT_EQ(file.size(), 128u);
  // The file holds 16-bit words low byte first, so each pair of letters is swapped: 'M' and '3'
  // form the word 0x4D33, stored as 33 4D.
  EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "3MESAG");

  auto c = std::make_unique<m3::Model3>();
  EXPECT_TRUE(c->load_nvram(dir));
  EXPECT_EQ(std::memcmp(c->eeprom.words, b->eeprom.words, 128), 0);
  EXPECT_EQ(c->backup, b->backup);
  EXPECT_TRUE(m3::eeprom_settings_valid(c->eeprom.words));

  // A 127-byte eeprom.bin: all words 0xFFFF (the file kept aside, see below); the result
  // says whether backup.bin was read.
  file.pop_back();
  ASSERT_TRUE(test_support::write_bytes(dir + "/eeprom.bin", file));
  // The line about the bad file is caught only to keep the output quiet; its text has a test of
  // its own.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(c->load_nvram(dir));
  testing::internal::GetCapturedStderr();
  for (uint16_t w : c->eeprom.words) EXPECT_EQ(w, 0xFFFF);
  std::remove((dir + "/backup.bin").c_str());
  EXPECT_FALSE(c->load_nvram(dir));
  // This byte was 7 after the load above (1 * 7), so 0xFF shows that a missing file erases the old
  // contents instead of leaving them.
  EXPECT_EQ(c->backup[1], 0xFF);

  // A reset keeps both.
  c->eeprom.words[9] = 0x1234;
  c->backup[5] = 0x42;
  c->reset();
  EXPECT_EQ(c->eeprom.words[9], 0x1234);
  EXPECT_EQ(c->backup[5], 0x42);
}

// A saved memory that is there but cannot be taken is moved to <name>.bad whole, said in
// one line; that memory starts fresh, the other loads, and the next save leaves .bad alone.
TEST_F(Folder, SavedMemoryOfTheWrongSizeIsKeptAsBad) {
  enum Damage { Size, MakeFolder, MakeFifo };
  struct Case {
    const char* file;
    Damage damage;
    size_t size;
    const char* why;
  } cases[] = {
      {"eeprom.bin", Size, 127, "127 bytes, not 128"},
      {"eeprom.bin", Size, 129, "129 bytes, not 128"},
      {"eeprom.bin", Size, 0, "0 bytes, not 128"},
      {"eeprom.bin", MakeFolder, 0, "not a regular file"},
      {"backup.bin", Size, 131071, "131071 bytes, not 131072"},
      {"backup.bin", Size, 262144, "262144 bytes, not 131072"},
      {"backup.bin", MakeFifo, 0, "not a regular file"},
  };
  std::vector<uint8_t> good_eeprom(128), good_backup(131072);
  for (size_t i = 0; i < good_eeprom.size(); ++i) good_eeprom[i] = uint8_t(i + 1);
  for (size_t i = 0; i < good_backup.size(); ++i) good_backup[i] = uint8_t(i * 3);
  for (const Case& c : cases) {
    const std::string what = std::string(c.file) + " " + c.why;
    // The pointer difference is the index of the case, which works because c is a reference into
    // the array. A folder per case keeps one .bad file from meeting the next.
    const std::string save = root + "/save-" + std::to_string(&c - cases);
    ASSERT_EQ(mkdir(save.c_str(), 0755), 0);
    const bool eeprom = std::string(c.file) == "eeprom.bin";
    const std::string path = save + "/" + c.file, other = save + (eeprom ? "/backup.bin" : "/eeprom.bin");
    // The file that is not damaged gets good bytes, so the test can see that it still loads.
    const std::vector<uint8_t>& other_bytes = eeprom ? good_backup : good_eeprom;
    ASSERT_TRUE(test_support::write_bytes(other, other_bytes));
    std::vector<uint8_t> bad(c.size);
    for (size_t i = 0; i < bad.size(); ++i) bad[i] = uint8_t(i ^ 0x5A);
    if (c.damage == Size) {
      ASSERT_TRUE(test_support::write_bytes(path, bad));
    }
    if (c.damage == MakeFolder) {
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    }
    if (c.damage == MakeFifo) {
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    }

    auto b = std::make_unique<m3::Model3>();
    testing::internal::CaptureStderr();
    // True is expected with either file damaged, backup.bin included.
    EXPECT_TRUE(b->load_nvram(save)) << what;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "nvram: " + path + " is " + c.why + ": kept as " + path + ".bad, starting fresh\n");
    struct stat st;
    EXPECT_NE(lstat(path.c_str(), &st), 0) << what;
    // lstat looks at the name without opening it, so a FIFO moved aside cannot block the test.
    ASSERT_EQ(lstat((path + ".bad").c_str(), &st), 0) << what;
    // Only this kind of damage has bytes to compare; reading the FIFO would wait for a writer.
    if (c.damage == Size) {
      EXPECT_EQ(test_support::read_bytes(path + ".bad"), bad) << what;
    }
    if (eeprom) {
      for (uint16_t w : b->eeprom.words) EXPECT_EQ(w, 0xFFFF) << what;
      EXPECT_EQ(b->backup, good_backup) << what;
    } else {
      // The file's bytes go into the words in memory order, so a plain compare is enough.
      EXPECT_EQ(std::memcmp(b->eeprom.words, good_eeprom.data(), 128), 0) << what;
      EXPECT_EQ(b->backup, std::vector<uint8_t>(131072, 0xFF)) << what;
    }
    std::string error;
    ASSERT_TRUE(b->save_nvram(save, error)) << what << ": " << error;
    // The save has to create a new file of full size at the old name, which the move to .bad left
    // free.
    EXPECT_EQ(test_support::read_bytes(path).size(), eeprom ? 128u : 131072u) << what;
    if (c.damage == Size) {
      EXPECT_EQ(test_support::read_bytes(path + ".bad"), bad) << what;
    }
  }
}

TEST_F(Folder, SaveFailuresAreReported) {
  auto b = std::make_unique<m3::Model3>();
  std::string error;
  EXPECT_FALSE(b->save_nvram(dir + "/absent", error));
  // backup.bin is written first, so its .tmp is the first name in the message. Only the start is
  // compared, because the system's reason follows.
  EXPECT_EQ(error.rfind("nvram: " + dir + "/absent/backup.bin.tmp: ", 0), 0u) << error;

  // eeprom.bin cannot be replaced (a folder stands there): backup.bin is still saved whole.
  ASSERT_EQ(mkdir((dir + "/eeprom.bin").c_str(), 0755), 0);
  error.clear();
  // The temporary file can be written, but a file cannot be renamed over a folder. The failure
  // thus comes at the last step, and the .tmp must be cleaned up then too.
  EXPECT_FALSE(b->save_nvram(dir, error));
  EXPECT_NE(error.find("eeprom.bin"), std::string::npos) << error;
  EXPECT_EQ(test_support::read_bytes(dir + "/backup.bin").size(), b->backup.size());
  struct stat st;
  EXPECT_NE(stat((dir + "/eeprom.bin.tmp").c_str(), &st), 0);
  testing::internal::CaptureStderr();
  // The form without an error string prints the message to stderr itself, as one line.
  EXPECT_FALSE(b->save_nvram(dir));
  std::string line = testing::internal::GetCapturedStderr();
  EXPECT_EQ(line.rfind("nvram: ", 0), 0u);
  EXPECT_EQ(line.back(), '\n');
}

// A write that fails (backup.bin's 128 KB go straight to the disk) and a close that fails
// (eeprom.bin's 128 bytes wait in the stream's buffer until then): a file size limit stands in
// for a full disk. The one line names each .tmp with the reason; the old files stay whole.
TEST_F(Folder, FailedWriteOrCloseKeepsTheOldFile) {
  struct stat st;
  auto b = std::make_unique<m3::Model3>();
  for (size_t i = 0; i < b->backup.size(); ++i) b->backup[i] = uint8_t(i * 3);
  b->eeprom.words[0] = 0x1234;
  std::string error;
  // This good save makes the old files that the failing one must leave alone.
  ASSERT_TRUE(b->save_nvram(dir, error)) << error;
  const std::vector<uint8_t> old_backup = test_support::read_bytes(dir + "/backup.bin");
  const std::vector<uint8_t> old_eeprom = test_support::read_bytes(dir + "/eeprom.bin");
  ASSERT_EQ(old_backup.size(), b->backup.size());
  ASSERT_EQ(old_eeprom.size(), 128u);
  // Both memories now differ from the files, so a file that was replaced or partly written would
  // show in the compare.
  std::fill(b->backup.begin(), b->backup.end(), 0x5A);
  b->eeprom.words[0] = 0x5678;

  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead of ending the process
  struct rlimit small = old_limit;
  // 64 bytes is less than either file needs (128 and 131072), so both saves fail. Only the soft
  // limit drops; the hard one stays, so the process may raise it again.
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is held and the limit restored before anything is checked, since an early exit
  // would leave the limit on for the tests that follow.
  const bool saved = b->save_nvram(dir, error);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  EXPECT_FALSE(saved);
  const std::string why = std::strerror(EFBIG);
  // The second file is still tried after the first has failed, and the two reasons are joined by
  // "; ".
  EXPECT_EQ(error, "nvram: " + dir + "/backup.bin.tmp: " + why + "; " + dir + "/eeprom.bin.tmp: " + why);
  for (const char* name : {"backup.bin", "eeprom.bin"}) {
    SCOPED_TRACE(name);
    const std::string path = dir + "/" + name;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    ASSERT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(test_support::read_bytes(path), name[0] == 'b' ? old_backup : old_eeprom);
    EXPECT_NE(lstat((path + ".tmp").c_str(), &st), 0);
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
  // The message has no time or stop note, so the call used up its whole frame count.
  EXPECT_EQ(error, "dayto2pe: the game wrote no settings");
  EXPECT_EQ(b->eeprom.words[3], 0xA55A);  // what the program did write
  // settle_eeprom must hand back the sound switch as it found it.
  EXPECT_EQ(b->sound_on, 1);

  // A valid block needs nothing.
  const char* magic = "M3SEGA";
  for (int i = 0; i < 6; ++i) m3::eeprom_set_raw_byte(b->eeprom.words, i, uint8_t(magic[i]));
  m3::eeprom_settings_set_byte(b->eeprom.words, 0, 0);
  // An unchanged frame count proves that the call returned without running the game.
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
  // With a mapped image the sanitizer would have no guarded end to watch, and the test would prove
  // little.
  ASSERT_FALSE(b->vrom.mapped);
  // One record 64 words before the end: a 2048 x 1024 16-bit upload with its mips.
  b->write32(0x1000, b->real3d.vrom_words - 64);
  // The size fields are 6 at bit 14 and 5 at bit 17: 32 << 6 = 2048 and 32 << 5 = 1024. At 16 bits
  // a texel the base level alone needs 1048576 words, and only 64 are left before the end.
  b->write32(0x1004, 0x00800000 | 6 << 14 | 5 << 17);
  b->write32(0x1008, 0);
  testing::internal::CaptureStderr();
  // The three words just written are the 12-byte record that the DMA takes from 0x1000 to the
  // upload port.
  b->real3d_dma(0x1000, 0x90000000, 12, false);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("clipped"), std::string::npos) << err;
  // A clipped upload still counts as one.
  EXPECT_EQ(b->real3d.uploads, 1u);
  // An address past the end loads nothing.
  b->write32(0x1000, b->real3d.vrom_words);
  // The address equals vrom_words, one past the last valid word, so nothing is left to clip and
  // the count stays at 1.
  b->real3d_dma(0x1000, 0x90000000, 12, false);
  EXPECT_EQ(b->real3d.uploads, 1u);
}

}  // namespace
