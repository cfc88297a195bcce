#include "sound/dsbz80.h"

#include <cstdio>

namespace m3 {

bool DsbZ80::load(const std::string& dir) {
  program.clear();
  mpeg.close();
  bool ok = false;
  if (FILE* f = std::fopen((dir + "/dsb_prog.bin").c_str(), "rb")) {
    long n = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
    if (n >= 0 && std::fseek(f, 0, SEEK_SET) == 0) {
      program.assign(size_t(n), 0);
      ok = std::fread(program.data(), 1, program.size(), f) == program.size();
    }
    std::fclose(f);
  }
  ok = ok && program.size() >= 0x8000 && mpeg.open(dir + "/dsb_mpeg.bin");
  if (!ok) {
    program.clear();
    mpeg.close();
  }
  return ok;
}

void DsbZ80::reset() {
  uart.clear();
  timed.clear();
  time = 0;
  mode = 0;
}

void DsbZ80::reset_and_play(int tune) {
  reset();
  for (uint8_t b : {uint8_t(0xAF), uint8_t(0x6F), uint8_t(tune)}) timed.push_back({66150, b});
  last_command = 66150;
}

void DsbZ80::run(int n, std::vector<int16_t>& out, size_t start) {
  (void)out;
  (void)start;
  if (program.empty() || n <= 0) return;
  for (int i = 0; i < n; ++i) {
    while (!timed.empty() && timed.front().time <= time) {
      uart.push_back(timed.front().byte);
      timed.pop_front();
    }
    ++time;
  }
  uart.clear();
}

}  // namespace m3
