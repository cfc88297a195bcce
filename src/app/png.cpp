// PNG writing with stb_image_write, kept private to this file.
#include "app/png.h"

#include <cstdio>
#include <vector>

#include "plat/atomic_file.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

// Strips the fourth byte when alpha is not wanted, then lets the encoder feed an atomic file
// writer piece by piece. Null pixels or an empty size give false before a file is begun.
bool write_png(const std::string& path, const uint32_t* pixels, int width, int height, bool alpha) {
  if (!pixels || width <= 0 || height <= 0) return false;
  std::vector<uint8_t> rows;
  const uint8_t* src = reinterpret_cast<const uint8_t*>(pixels);
  int comp = alpha ? 4 : 3;
  if (!alpha) {
    // Two pixels shrink from 8 bytes to 6. The buffer is declared outside this block because src
    // points into it until the encoder is done.
    rows.resize(size_t(width) * height * 3);
    for (size_t i = 0, n = size_t(width) * height; i < n; ++i) {
      rows[3 * i] = src[4 * i];
      rows[3 * i + 1] = src[4 * i + 1];
      rows[3 * i + 2] = src[4 * i + 2];
    }
    src = rows.data();
  }
  std::string error;
  return plat::write_file_atomic(
      path,
      [&](plat::FileSink& out) {
        auto put = [](void* sink, void* data, int size) { static_cast<plat::FileSink*>(sink)->write(data, size_t(size)); };
        // The row stride is width times comp, as rows are packed without padding.
        if (!stbi_write_png_to_func(put, &out, width, height, comp, src, width * comp)) out.fail("could not be encoded");
      },
      error);
}
