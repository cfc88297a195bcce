#pragma once
// The 68000 music board with MPEG audio (DSB2). Silent for now: it loads and checks its
// files, keeps its queues and clock, and adds nothing to the output.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "plat/rom_file.h"
#include "sound/sound_board.h"

namespace m3 {

class Dsb2 {
 public:
  uint32_t play_start = 0;
  float gain = 1.0f;
  uint32_t mute_start[2] = {0, 0};  // streams the special courses replace (0 = none)
  bool muted = false;
  float muted_volume = 0.0f;
  plat::RomFile mpeg;            // dsb_mpeg.bin
  std::vector<uint8_t> program;  // dsb_prog.bin; empty: not loaded
  std::deque<uint8_t> uart;
  uint64_t time = 0;          // samples since reset
  uint64_t last_command = 0;  // time of the owner's last tune command
  std::deque<TimedByte> timed;
  bool playing = false;

  Dsb2() = default;
  Dsb2(const Dsb2&) = delete;
  Dsb2& operator=(const Dsb2&) = delete;

  // dir/dsb_prog.bin (at least 1 KB) and dir/dsb_mpeg.bin; false leaves the program empty.
  bool load(const std::string& dir);
  void reset();
  // Resets and queues AE 10 tune at sample 44100.
  void reset_and_play(int tune);
  // Mixes n stereo frames into out from stereo frame start; nothing without a program.
  void run(int n, std::vector<int16_t>& out, size_t start);
};

}  // namespace m3
