#include "sound/sound_board.h"

#include <cstdio>

namespace m3 {

class M68000 {};

SoundBoard::SoundBoard()
    : ram(0x80000, 0), slave_ram(0x80000, 0), scsp(new Scsp[2]) {}

SoundBoard::~SoundBoard() { samples.close(); }

bool SoundBoard::load(const std::string& dir, std::string& error) {
  bool ok = false;
  std::string path = dir + "/snd_prog.bin";
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    if (std::fseek(f, 0, SEEK_END) == 0 && std::ftell(f) == long(kProgramSize) &&
        std::fseek(f, 0, SEEK_SET) == 0) {
      program.assign(kProgramSize, 0);
      ok = std::fread(program.data(), 1, kProgramSize, f) == kProgramSize;
    }
    std::fclose(f);
  }
  if (ok) {
    ok = samples.open(dir + "/snd_samples.bin") && samples.size >= 0x800000 &&
         (samples.size & 0xFFFFF) == 0;
    if (!ok) samples.close();
  }
  if (!ok) error = dir + "/snd_prog.bin or snd_samples.bin missing (run tools/romtool.py)";
  return ok;
}

void SoundBoard::reset() {
  bank_a = 0x200000;
  bank_b = 0x600000;
  input.clear();
  replies.clear();
  timed.clear();
  midi_countdown = 0;
  injected = false;
}

void SoundBoard::run(int n, std::vector<int16_t>& out) {
  for (int i = 0; i < n; ++i) {
    while (!timed.empty() && timed.front().time <= time) {
      input.push_back(timed.front().byte);
      timed.pop_front();
    }
    ++time;
    out.push_back(0);
    out.push_back(0);
  }
  if (injected) replies.clear();
}

void SoundBoard::reset_and_play(int track) {
  reset();
  injected = true;
  (void)track;
}

void SoundBoard::reset_and_send(const std::vector<uint8_t>& bytes) {
  reset();
  injected = true;
  started = true;
  timed.push_back({time + 22050, 0xFF});
  for (uint8_t b : bytes) timed.push_back({time + 44100, b});
}

uint32_t SoundBoard::read8(uint32_t) { return 0; }
uint32_t SoundBoard::read16(uint32_t) { return 0; }
void SoundBoard::write8(uint32_t, uint32_t) {}
void SoundBoard::write16(uint32_t, uint32_t) {}
uint32_t SoundBoard::rom_word(uint64_t) const { return 0; }
void SoundBoard::write_masked(uint32_t, uint16_t, uint16_t) {}

}  // namespace m3
