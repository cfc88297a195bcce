#include "sound/dsb2.h"

#include <cstdio>

namespace m3 {
namespace {

bool read_whole(const std::string& path, std::vector<uint8_t>& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  long n = ok ? std::ftell(f) : -1;
  ok = ok && n >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    out.assign(size_t(n), 0);
    ok = std::fread(out.data(), 1, out.size(), f) == out.size();
  }
  std::fclose(f);
  return ok;
}

}  // namespace

bool Dsb2::load(const std::string& dir) {
  program.clear();
  mpeg.close();
  bool ok = read_whole(dir + "/dsb_prog.bin", program) && mpeg.open(dir + "/dsb_mpeg.bin") && program.size() >= 1024;
  if (!ok) {
    program.clear();
    mpeg.close();
  }
  return ok;
}

void Dsb2::reset() {
  if (program.empty()) return;
  uart.clear();
  timed.clear();
  time = 0;
  playing = false;
  muted = false;
}

void Dsb2::reset_and_play(int tune) {
  reset();
  for (uint8_t b : {uint8_t(0xAE), uint8_t(0x10), uint8_t(tune)}) timed.push_back({44100, b});
  last_command = 44100;
}

void Dsb2::run(int n, std::vector<int16_t>& out, size_t start) {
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
