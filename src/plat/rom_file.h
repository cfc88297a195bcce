#pragma once
// A read-only image of one file: memory-mapped when possible, read into a buffer otherwise
// (always under M3_NO_MMAP). Only regular files open: a folder, FIFO or device is refused
// without blocking.
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

class RomFile {
 public:
  // Why the last open failed.
  enum Failure : int32_t { kNone = 0, kMissing, kNotRegular, kWrongSize, kUnreadable };

  const uint8_t* data = nullptr;
  uint64_t size = 0;
  bool mapped = false;
  std::vector<uint8_t> buffer;
  int mapping = -1;  // the file descriptor kept with the mapping (unused: closed after mmap)
  Failure failure = kNone;

  RomFile() = default;
  RomFile(const RomFile&) = delete;
  RomFile& operator=(const RomFile&) = delete;
  RomFile(RomFile&& other) noexcept { *this = std::move(other); }
  RomFile& operator=(RomFile&& other) noexcept;
  ~RomFile() { close(); }

  // Opens path; exact (when not 0) is the size the file must have. False leaves it closed.
  bool open(const std::string& path, uint64_t exact = 0);
  // Opens path when its size lies in [least, most]. False leaves it closed.
  bool open_between(const std::string& path, uint64_t least, uint64_t most);
  void close();
};

// "missing", "not a regular file", "the wrong size", "unreadable" (empty for kNone).
const char* failure_text(RomFile::Failure failure);

// The largest text file (settings, manifests) read whole.
constexpr uint64_t kTextLimit = 1u << 20;

// Reads a regular file of at most kTextLimit bytes into text. On false, failure says why
// (kWrongSize: too large) and text is untouched.
bool read_text_file(const std::string& path, std::string& text, RomFile::Failure& failure);

// What a set's load errors end with: where the files come from.
constexpr char kSetFolderHint[] =
    " (--data DIR names a set's folder: one folder per set, laid out as the ROM import writes it)";

}  // namespace plat
