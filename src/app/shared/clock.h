#pragma once
// The one clock of the picture, game and scene threads.
#include <cstdint>

struct Clock {
  uint64_t start = 0, frequency = 1;
};
double elapsed_seconds(const Clock& c);
