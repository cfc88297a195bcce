#include "sound/drive_board.h"

#include <cstdio>
#include <cstdlib>

#include "plat/env.h"

namespace m3 {

bool DriveBoard::load(const std::string& dir) {
  program.clear();
  FILE* f = std::fopen((dir + "/drive_prog.bin").c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> buf(65536);
  size_t n = std::fread(buf.data(), 1, buf.size(), f);
  std::fclose(f);
  if (n == 0) return false;
  buf.resize(n);
  program = std::move(buf);
  print_output = plat::env_set("M3_PRINT_DRIVE");
  if (plat::env_set("M3_DRIVEBOARD_LOG")) {
    int v = std::atoi(plat::env("M3_DRIVEBOARD_LOG"));
    log_level = v > 0 ? v : 1;
  }
  return true;
}

void DriveBoard::reset() {
  command_byte = 0xFF;
  reply = 0xFF;
  steering = 0x80;
  frames = 0;
  output = DriveOutput{};
}

void DriveBoard::command(uint8_t c) {
  if (log_level != 0 && c != command_byte)
    std::printf("drive: cmd %02x frame %llu\n", c, (unsigned long long)frames);
  command_byte = c;
}

void DriveBoard::run_frame(double frame_rate, uint8_t steering_byte) {
  (void)frame_rate;
  steering = steering_byte;
  if (program.empty()) return;
  output = DriveOutput{};
  ++frames;
}

}  // namespace m3
