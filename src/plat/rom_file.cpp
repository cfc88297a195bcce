/*
 * Presents a whole file as bytes behind data and size, backed by either a private read-only
 * mapping or a heap buffer. The mapped flag records which one, and close depends on it to release
 * the right thing. Both ways of opening end in open_between, which drops any earlier image, checks
 * type and size on the opened descriptor, and then maps or reads. read_text_file copies the bytes
 * out of a temporary RomFile.
 */
#include "plat/rom_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "plat/switches.h"

namespace plat {

RomFile& RomFile::operator=(RomFile&& other) noexcept {
  // Without this, close would release the very image being moved.
  if (this == &other) return *this;
  close();
  data = other.data;
  size = other.size;
  mapped = other.mapped;
  buffer = std::move(other.buffer);
  mapping = other.mapping;
  failure = other.failure;
  // A buffered image now lives in this object's vector, so data is taken from there.
  if (!mapped && data) data = buffer.data();
  // The source must forget the mapping, or its destructor would unmap memory that now belongs
  // here.
  other.data = nullptr;
  other.size = 0;
  other.mapped = false;
  other.buffer.clear();
  other.mapping = -1;
  return *this;
}

void RomFile::close() {
  if (mapped && data) munmap(const_cast<uint8_t*>(data), size);
  if (mapping >= 0) ::close(mapping);
  mapping = -1;
  buffer.clear();
  // clear keeps the capacity; this asks for the memory itself to be given back.
  buffer.shrink_to_fit();
  data = nullptr;
  size = 0;
  mapped = false;
}

bool RomFile::open(const std::string& path, uint64_t exact) {
  // Because 0 means any size, this call cannot demand an empty file; open_between(path, 0, 0) can.
  return exact ? open_between(path, exact, exact) : open_between(path, 0, UINT64_MAX);
}

bool RomFile::open_between(const std::string& path, uint64_t least, uint64_t most) {
  close();
  failure = kNone;
  // O_NONBLOCK: opening a FIFO must not wait for a writer; regular files ignore it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    failure = errno == ENOENT || errno == ENOTDIR ? kMissing : kUnreadable;
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    ::close(fd);
    failure = kUnreadable;
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    failure = kNotRegular;
    return false;
  }
  const uint64_t n = uint64_t(st.st_size);
  if (n < least || n > most || n > uint64_t(SIZE_MAX)) {
    ::close(fd);
    failure = kWrongSize;
    return false;
  }
  const bool no_mmap = plat_switches().no_mmap;
  // mmap rejects a length of 0, so an empty file takes the read path and succeeds with size 0.
  if (!no_mmap && n > 0) {
    void* p = mmap(nullptr, size_t(n), PROT_READ, MAP_PRIVATE, fd, 0);
    // A failed mapping is not an error: control falls through to reading the file.
    if (p != MAP_FAILED) {
      ::close(fd);
      data = static_cast<const uint8_t*>(p);
      size = n;
      mapped = true;
      return true;
    }
  }
  // Read path: the size measured above, and not a byte more or less.
  buffer.resize(size_t(n));
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, buffer.data() + got, size_t(n - got));
    if (r < 0 && errno == EINTR) continue;
    // An early end means the file shrank after it was measured; the count check below then refuses
    // it.
    if (r <= 0) break;
    got += size_t(r);
  }
  ::close(fd);
  if (got != n) {
    buffer.clear();
    buffer.shrink_to_fit();
    failure = kUnreadable;
    return false;
  }
  data = buffer.data();
  size = n;
  return true;
}

const char* failure_text(RomFile::Failure failure) {
  switch (failure) {
    case RomFile::kNone: return "";
    case RomFile::kMissing: return "missing";
    case RomFile::kNotRegular: return "not a regular file";
    case RomFile::kWrongSize: return "the wrong size";
    case RomFile::kUnreadable: break;
  }
  return "unreadable";
}

bool read_text_file(const std::string& path, std::string& text, RomFile::Failure& failure) {
  RomFile f;
  if (!f.open_between(path, 0, kTextLimit)) {
    failure = f.failure;
    return false;
  }
  failure = RomFile::kNone;
  // data may be null for an empty file, so it is not handed to assign.
  if (f.size) text.assign(reinterpret_cast<const char*>(f.data), size_t(f.size));
  else text.clear();
  return true;
}

}  // namespace plat
