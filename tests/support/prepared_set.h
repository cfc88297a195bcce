#pragma once
// A set folder made to look prepared already, so that a whole-program run makes no background
// job for it: a current logo (one transparent pixel), and the font and title markers.
#include <cstdint>
#include <fstream>
#include <string>

namespace test_support {

inline bool seed_prepared_set(const std::string& set_folder) {
  static const uint8_t kPixel[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                                   0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                                   0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0B, 0x49, 0x44, 0x41, 0x54, 0x78,
                                   0x9C, 0x63, 0x60, 0x00, 0x02, 0x00, 0x00, 0x05, 0x00, 0x01, 0x7A, 0x5E, 0xAB, 0x3F,
                                   0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  const bool scud = set_folder.size() >= 8 && set_folder.compare(set_folder.size() - 8, 8, "scudplus") == 0;
  auto put = [&](const char* name, const void* data, size_t n) {
    std::ofstream f(set_folder + "/" + name, std::ios::binary);
    f.write(static_cast<const char*>(data), std::streamsize(n));
    return bool(f.flush());
  };
  return put("logo.png", kPixel, sizeof kPixel) && put("logo.version", scud ? "2\n" : "1\n", 2) &&
         put("font.failed", "", 0) && put("title.failed", "", 0);
}

}  // namespace test_support
