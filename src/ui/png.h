#pragma once
// PNG files of 32-bit pixels (red in the low byte, bytes R, G, B, A in memory), written without
// compression: one IDAT holding stored deflate blocks. Every picture the program keeps goes
// through here.
#include <cstdint>
#include <string>
#include <vector>

namespace ui {

// The whole file for width x height pixels (at least 1 each); alpha false stores RGB and ignores
// the alpha bytes. Empty when the sizes are below 1 or the image data would not fit one chunk
// (2^31 - 1 bytes).
std::vector<uint8_t> encode_png(const uint32_t* pixels, int32_t width, int32_t height, bool alpha);

// Writes encode_png's bytes to "<path>.tmp", checks every write and the close, then moves it over
// path. On any failure the ".tmp" is removed, path keeps what it held and the result is false;
// error, when given, gets "<file>: <reason>".
bool write_png(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height, bool alpha,
               std::string* error = nullptr);
inline bool write_png(const std::string& path, const std::vector<uint32_t>& pixels, int32_t width, int32_t height,
                      bool alpha, std::string* error = nullptr) {
  if (int64_t(pixels.size()) < int64_t(width) * height) return false;
  return write_png(path, pixels.data(), width, height, alpha, error);
}

// CRC-32 as PNG uses it (reflected 0xEDB88320, all ones in and out).
uint32_t png_crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

}  // namespace ui
