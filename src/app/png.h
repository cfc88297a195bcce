#pragma once
// PNG files of 32-bit pixels (bytes R, G, B, A in memory order).
#include <cstdint>
#include <string>

// Writes through "<path>.tmp"; alpha false stores RGB only. True on success.
bool write_png(const std::string& path, const uint32_t* pixels, int width, int height, bool alpha);
