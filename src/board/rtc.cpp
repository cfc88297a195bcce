/*
 * Turns the current second into decimal digits and serves them two at a time, rebuilding tm_ when
 * the second changes, while writes land in regs_, of which the last three entries are read back.
 */
#include "board/rtc.h"

#include "plat/system.h"

namespace m3 {
namespace {
// Byte k of the mask, counted from the top: k = 0 is bits 56-63, k = 4 is bits 24-31.
inline uint8_t lane(uint64_t mask, int k) { return uint8_t(mask >> (56 - 8 * k)); }
}  // namespace

uint64_t Rtc::read(uint32_t offset, uint64_t mask, double seconds) {
  seconds_ = seconds;
  int64_t t = epoch ? epoch + int64_t(seconds_) : plat::wall_seconds();
  if (t != time_) {
    // A fixed epoch counts UTC seconds, so it must not depend on the host's time zone.
    tm_ = plat::calendar_time(t, epoch == 0);
    time_ = t;
  }
  // The second modulo keeps the result in 0-99 for a negative tm_year too: 124 gives 24, -1 gives
  // 99.
  int year = (tm_.tm_year % 100 + 100) % 100;
  int values[16] = {
      tm_.tm_sec % 10,
      tm_.tm_sec / 10,
      tm_.tm_min % 10,
      tm_.tm_min / 10,
      tm_.tm_hour % 10,
      tm_.tm_hour / 10,
      tm_.tm_mday % 10,
      tm_.tm_mday / 10,
      (tm_.tm_mon + 1) % 10,
      (tm_.tm_mon + 1) / 10,
      year % 10,
      year / 10,
      tm_.tm_wday,
      regs_[13],
      regs_[14],
      regs_[15],
  };
  int m = int(offset / 8);
  uint64_t v = 0;
  if (lane(mask, 0)) v |= uint64_t(uint32_t(values[2 * m]) << 24 | 0x30000) << 32;
  if (lane(mask, 4)) v |= uint32_t(values[2 * m + 1]) << 24 | 0x30000;
  return v;
}

void Rtc::write(uint32_t offset, uint64_t v, uint64_t mask) {
  int m = int(offset / 8);
  if (lane(mask, 0)) regs_[2 * m] = uint8_t(v >> 56 & 15);
  if (lane(mask, 4)) regs_[2 * m + 1] = uint8_t(v >> 24 & 15);
}

}  // namespace m3
