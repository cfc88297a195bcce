#pragma once
// A read-only image of one file: memory-mapped when possible, read into a buffer otherwise
// (always under M3_NO_MMAP).
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

class RomFile {
 public:
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  bool mapped = false;
  std::vector<uint8_t> buffer;
  int mapping = -1;  // the file descriptor kept with the mapping (unused: closed after mmap)

  RomFile() = default;
  RomFile(const RomFile&) = delete;
  RomFile& operator=(const RomFile&) = delete;
  RomFile(RomFile&& other) noexcept { *this = std::move(other); }
  RomFile& operator=(RomFile&& other) noexcept;
  ~RomFile() { close(); }

  // Opens path; exact (when not 0) is the size the file must have. False leaves it closed.
  bool open(const std::string& path, uint64_t exact = 0);
  void close();
};

}  // namespace plat
