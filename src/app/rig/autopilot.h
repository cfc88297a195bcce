#pragma once
// The test autopilot: steers the player's car along the course's racing line read from the
// game's RAM, with optional waypoints (M3_DRIVE_VIA), a lateral offset and a speed push.
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// What the autopilot reads and writes of a board between two frames.
struct DriveBoardView {
  const std::string& set_name;
  std::vector<uint8_t>& ram;         // guest byte order
  const std::vector<uint8_t>& crom;  // program ROM at 0xFF800000
  uint64_t frame;
  uint8_t* inputs;  // 13 bytes; only the steering byte is set
};

// The big-endian word at a guest address: RAM, else the program ROM from 0xFF800000, else 0.
uint32_t read_guest_u32(const DriveBoardView& b, uint32_t address);
// "x,z;x,z..." until the first piece that does not parse.
std::vector<std::pair<float, float>> parse_drive_via(const char* text);

class AutoDriver {
 public:
  AutoDriver();  // reads the M3_DRIVE_ variables once
  ~AutoDriver();
  void step(const DriveBoardView& b);

  // Tuning (from the environment; public for tests).
  double sign = 1, gain = 160, offset = 0;
  bool push_set = false;
  unsigned long long push_from = 0, push_to = 0;
  float push_amount = 0;
  std::vector<std::pair<float, float>> via;
  uint64_t via_from = 0;

 private:
  float last_x_ = 0, last_z_ = 0;
  float heading_x_ = 0, heading_z_ = 1;
  int via_index_ = -1;
  FILE* log_ = nullptr;
};
