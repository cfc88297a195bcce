#pragma once
// The two files of a music board: its program (read whole, within the board's bounds) and
// its MPEG data (mapped, any size).
#include <cstdint>
#include <string>

#include "plat/rom_file.h"

namespace m3 {

// The music boards' program ROM: what the import writes and the most a program may be.
constexpr uint64_t kMusicProgramMax = 0x20000;

// Opens dir/dsb_prog.bin (least to kMusicProgramMax bytes) and dir/dsb_mpeg.bin. On false,
// error names the file and what is wrong with it, in one line.
inline bool open_music_files(const std::string& dir, uint64_t least, plat::RomFile& program, plat::RomFile& mpeg,
                             std::string& error) {
  const std::string prog_path = dir + "/dsb_prog.bin", mpeg_path = dir + "/dsb_mpeg.bin";
  if (!program.open_between(prog_path, least, kMusicProgramMax)) {
    error = prog_path + " " + plat::failure_text(program.failure);
    if (program.failure == plat::RomFile::kWrongSize)
      error += " (" + std::to_string(least) + " to " + std::to_string(kMusicProgramMax) + " bytes)";
    return false;
  }
  if (!mpeg.open(mpeg_path)) {
    error = mpeg_path + " " + plat::failure_text(mpeg.failure);
    program.close();
    return false;
  }
  return true;
}

}  // namespace m3
