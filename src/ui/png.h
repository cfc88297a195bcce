#pragma once
// PNG files of 32-bit pixels (red in the low byte, bytes R, G, B, A in memory), written without
// compression: one IDAT holding stored deflate blocks. Every picture the program keeps goes
// through here.
#include <cstdint>
#include <string>
#include <vector>

namespace ui {

// The largest chunk PNG allows (2^31 - 1 bytes): the one IDAT must fit it.
constexpr uint64_t kPngChunkLimit = 0x7FFFFFFFu;

// The bytes of the IDAT chunk's data for width x height pixels (zlib header, stored blocks,
// Adler-32); 0 when a size is below 1. Nothing is allocated: callers check it first.
uint64_t png_idat_size(int32_t width, int32_t height, bool alpha);

// The whole file for width x height pixels (at least 1 each); alpha false stores RGB and ignores
// the alpha bytes. Empty when the sizes are below 1 or the image data would not fit one chunk
// (chunk_limit bytes; smaller in tests), checked before anything is allocated or read.
std::vector<uint8_t> encode_png(const uint32_t* pixels, int32_t width, int32_t height, bool alpha,
                                uint64_t chunk_limit = kPngChunkLimit);

// Writes encode_png's bytes to "<path>.tmp", checks every write and the close, then moves it over
// path. On any failure the ".tmp" is removed, path keeps what it held and the result is false;
// error, when given, gets "<file>: <reason>" ("<file>: WxH pixels are too large for one PNG
// chunk (N bytes, at most L)" past the chunk limit).
bool write_png(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height, bool alpha,
               std::string* error = nullptr, uint64_t chunk_limit = kPngChunkLimit);
inline bool write_png(const std::string& path, const std::vector<uint32_t>& pixels, int32_t width, int32_t height,
                      bool alpha, std::string* error = nullptr) {
  if (int64_t(pixels.size()) < int64_t(width) * height) return false;
  return write_png(path, pixels.data(), width, height, alpha, error);
}

// CRC-32 as PNG uses it (reflected 0xEDB88320, all ones in and out).
uint32_t png_crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

}  // namespace ui
