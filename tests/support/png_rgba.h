#pragma once
// A PNG read back as 8-bit RGBA, for the tests that compare pictures.
#include <cstdint>
#include <string>
#include <vector>

#include "support/stb_image_static.h"

namespace png_rgba {

struct Rgba {
  int width = 0, height = 0;
  std::vector<uint8_t> bytes;
};

inline bool load_png(const std::string& path, Rgba& out) {
  int n = 0;
  unsigned char* p = stbi_load(path.c_str(), &out.width, &out.height, &n, 4);
  if (!p) return false;
  out.bytes.assign(p, p + size_t(out.width) * size_t(out.height) * 4);
  stbi_image_free(p);
  return true;
}

}  // namespace png_rgba
