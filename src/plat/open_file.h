#pragma once
// The stream every file of the program is read or written through (the whole-image readers
// RomFile and read_text_file aside): like fopen, but the open never waits (a FIFO without a
// writer, a device), only a regular file is taken, a file read is bounded in size, and the
// reason a file was refused is kept for the caller's one-line message.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "plat/rom_file.h"

namespace plat {

// Opens path with an fopen mode ("r", "rb", "w", "wb", "a", "ab", each with or without '+').
// Null when the file is missing (reading), cannot be opened, is not a regular file, or, in a
// mode that reads, is larger than most bytes; failure (when given) says which. A FIFO, folder
// or device at path is refused without being opened for writing, so "w" truncates nothing but
// a regular file.
std::FILE* open_file(const std::string& path, const char* mode, RomFile::Failure* failure = nullptr,
                     uint64_t most = UINT64_MAX);

// Why open_file refused, read right after it: the system's words (errno) for a file that is
// missing or could not be opened, else "not a regular file" or "too large".
std::string open_reason(RomFile::Failure failure);
// "<path>: <reason>".
std::string open_error(const std::string& path, RomFile::Failure failure);

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// True when path names a regular file that open_file would read (within most bytes).
bool regular_file(const std::string& path, uint64_t most = UINT64_MAX);

}  // namespace plat
