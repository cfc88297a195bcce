#pragma once
// The Z80 music board with MPEG audio (DSB1). Silent for now: it loads and checks its
// files, keeps its queues and clock, and adds nothing to the output.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "plat/rom_file.h"
#include "sound/sound_board.h"

namespace m3 {

class DsbZ80 {
 public:
  float gain = 1.0f;
  plat::RomFile mpeg;            // dsb_mpeg.bin
  std::vector<uint8_t> program;  // dsb_prog.bin; empty: not loaded
  std::deque<uint8_t> uart;
  std::deque<TimedByte> timed;
  uint64_t last_command = 0;
  uint64_t time = 0;  // samples since reset
  int mode = 0;       // player state, 0 idle

  DsbZ80() = default;
  DsbZ80(const DsbZ80&) = delete;
  DsbZ80& operator=(const DsbZ80&) = delete;

  // dir/dsb_prog.bin (at least 32 KB) and dir/dsb_mpeg.bin; false leaves the program empty.
  bool load(const std::string& dir);
  void reset();
  // Resets and queues AF 6F tune at sample 66150.
  void reset_and_play(int tune);
  void run(int n, std::vector<int16_t>& out, size_t start);
};

}  // namespace m3
