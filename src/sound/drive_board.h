#pragma once
// The drive board (a Z80 driving the wheel motor). Silent for now: it loads its program,
// keeps the game's command byte and reports no force.
#include <cstdint>
#include <string>
#include <vector>

namespace m3 {

// The drive board's result of one frame.
struct DriveOutput {
  float torque = 0;  // -1..1, the motor force
  float peak = 0;    // -1..1, the frame's other force sample
  float gain = 0;    // 0..1
  float centring = 0;
  float vibration = 0;
  float vibration_hz = 0;  // 0 = none
  bool active = false;     // the motor is driven
};

class DriveBoard {
 public:
  std::vector<uint8_t> program;  // drive_prog.bin, at most 64 KB; empty: no drive board
  uint8_t command_byte = 0xFF;   // last command from the main board (port 4)
  uint8_t reply = 0xFF;          // the byte the program last wrote for the main board
  uint8_t steering = 0x80;
  uint64_t frames = 0;
  int32_t log_level = 0;
  bool print_output = false;
  DriveOutput output;

  // Reads up to 64 KB of dir/drive_prog.bin; false when it is missing or empty.
  bool load(const std::string& dir);
  void reset();
  void command(uint8_t c);
  void run_frame(double frame_rate, uint8_t steering_byte);
};

}  // namespace m3
