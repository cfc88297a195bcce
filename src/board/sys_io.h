#pragma once
// The system I/O chip: seven port latches with a direction register, the analog ring of
// eight channels, and callbacks through which the board supplies inputs and takes outputs.
#include <cstdint>

namespace m3 {

class SysIo {
 public:
  using InputFn = uint8_t (*)(void* context, int port);
  using OutputFn = void (*)(void* context, int port, uint8_t value);

  uint8_t ports[7];
  uint8_t direction = 0xFF;  // bit n set: port n is an input
  uint8_t reg14 = 0;
  int32_t ring_index = 0;
  uint8_t default_inputs[7];
  uint8_t default_analog[8];
  InputFn on_input = nullptr;
  const uint8_t* analog = nullptr;  // 8 bytes, or null for default_analog
  OutputFn on_output = nullptr;
  void* context = nullptr;

  SysIo() { reset(); }
  // Latches, direction and defaults to their power-on values (callbacks stay).
  void reset();
  uint8_t read(int reg);
  void write(int reg, uint8_t v);
};

}  // namespace m3
