#pragma once
// The board's clock chip: sixteen 4-bit registers, the first thirteen the calendar in BCD
// digits (read only), the last three the control registers. The time is the host's, or a
// fixed UTC epoch plus the emulated seconds so that a run can be repeated.
#include <cstdint>
#include <ctime>

namespace m3 {

class Rtc {
 public:
  int64_t epoch = 0;  // 0: host time; else these UTC seconds plus the emulated seconds

  // The 64-bit word at offset (0-0x3F) of the chip's window: two registers, one in each
  // 32-bit half. seconds is the emulated time since the board started.
  uint64_t read(uint32_t offset, uint64_t mask, double seconds);
  void write(uint32_t offset, uint64_t value, uint64_t mask);

 private:
  uint8_t regs_[16] = {};
  double seconds_ = 0;
  std::tm tm_{};
  int64_t time_ = -1;  // the seconds tm_ was made from
};

}  // namespace m3
