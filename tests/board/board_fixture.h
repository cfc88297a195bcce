#pragma once
// A synthetic data folder for board tests: romset.json laid out the way the ROM import
// writes it, sparse chip images of the right sizes (ftruncate), small sound files, and
// the test boot program at CROM offset 0x700100 (the reset vector 0xFFF00100).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace board_test {

// A file of `size` bytes, all zero, without writing them (sparse).
inline bool sparse_file(const std::string& path, uint64_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, off_t(size)) == 0;
  return ::close(fd) == 0 && ok;
}

struct SetSpec {
  std::string set = "dayto2pe";
  std::string step = "\"2.1\"";  // the value as it stands in the file
  std::string cpu_mhz = "166";
  std::string music = "dsb2";
  std::string rombank2 = "true";
};

inline std::string romset_json(const SetSpec& s) {
  std::string t = "{\n";
  t += " \"step\": " + s.step + ",\n";
  if (!s.cpu_mhz.empty()) t += " \"cpu_mhz\": " + s.cpu_mhz + ",\n";
  t += " \"music\": \"" + s.music + "\",\n";
  t += " \"rombank2\": " + s.rombank2 + ",\n";
  t += " \"description\": \"Synthetic test set\",\n";
  t += " \"parent\": null,\n";
  t += " \"set\": \"" + s.set + "\",\n";
  t += " \"files\": {\n";
  const char* files[][2] = {{"crom.bin", "8388608"},    {"crom_bank.bin", "134217728"}, {"vrom.bin", "67108864"},
                            {"snd_prog.bin", "524288"}, {"snd_samples.bin", "8388608"}, {"dsb_prog.bin", "32768"},
                            {"dsb_mpeg.bin", "4096"},   {"drive_prog.bin", "256"}};
  for (size_t i = 0; i < 8; ++i) {
    t += std::string("  \"") + files[i][0] + "\": {\n   \"size\": " + files[i][1] +
         ",\n   \"crc32\": \"00000000\"\n  }" + (i + 1 < 8 ? ",\n" : "\n");
  }
  t += " },\n \"chips\": {\n  \"synthetic.ic1\": \"00000000\"\n }\n}";
  return t;
}

// The boot program built by the test build.
inline std::vector<uint8_t> boot_program() {
  return test_support::read_bytes(std::string(OSTREL_TEST_BIN) + "/board_boot.bin");
}

// Writes a complete data folder; false when a file could not be made.
// dir is made when missing; its name must be the set's for the board to load it.
inline bool make_data_folder(const std::string& dir, const SetSpec& set_spec = SetSpec(),
                             const std::vector<uint8_t>& program = boot_program()) {
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
  bool ok = test_support::write_text(dir + "/romset.json", romset_json(set_spec));
  ok = ok && sparse_file(dir + "/crom.bin", 8388608);
  if (ok && !program.empty()) {
    int fd = ::open((dir + "/crom.bin").c_str(), O_WRONLY);
    ok = fd >= 0 && ::pwrite(fd, program.data(), program.size(), 0x700100) == ssize_t(program.size());
    if (fd >= 0) ::close(fd);
  }
  ok = ok && sparse_file(dir + "/crom_bank.bin", 134217728);
  ok = ok && sparse_file(dir + "/vrom.bin", 67108864);
  ok = ok && sparse_file(dir + "/snd_prog.bin", 524288);
  ok = ok && sparse_file(dir + "/snd_samples.bin", 8388608);
  ok = ok && sparse_file(dir + "/dsb_prog.bin", 32768);
  ok = ok && sparse_file(dir + "/dsb_mpeg.bin", 4096);
  std::vector<uint8_t> drive(256, 0x00);
  ok = ok && test_support::write_bytes(dir + "/drive_prog.bin", drive);
  return ok;
}

}  // namespace board_test
