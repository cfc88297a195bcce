/*
 * Appends printf-style text to a string, formatting a second time only when the result does not
 * fit the small buffer.
 */
#include "plat/concat.h"

#include <cstdarg>
#include <cstdio>

namespace m3 {

void appendf(std::string& out, const char* fmt, ...) {
  char small[512];
  va_list args;
  va_start(args, fmt);
  va_list again;
  // The first vsnprintf uses up `args`, so a second pass needs its own copy.
  va_copy(again, args);
  int n = std::vsnprintf(small, sizeof small, fmt, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (size_t(n) < sizeof small) {
    out.append(small, size_t(n));
  } else {
    size_t at = out.size();
    // A text of 600 characters needs 601 bytes for the closing zero, which is cut off again below.
    out.resize(at + size_t(n) + 1);
    std::vsnprintf(out.data() + at, size_t(n) + 1, fmt, again);
    out.resize(at + size_t(n));
  }
  va_end(again);
}

}  // namespace m3
