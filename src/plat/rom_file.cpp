#include "plat/rom_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "plat/env.h"

namespace plat {

RomFile& RomFile::operator=(RomFile&& other) noexcept {
  if (this == &other) return *this;
  close();
  data = other.data;
  size = other.size;
  mapped = other.mapped;
  buffer = std::move(other.buffer);
  mapping = other.mapping;
  if (!mapped && data) data = buffer.data();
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
  buffer.shrink_to_fit();
  data = nullptr;
  size = 0;
  mapped = false;
}

bool RomFile::open(const std::string& path, uint64_t exact) {
  close();
  static const bool no_mmap = env_set("M3_NO_MMAP");
  if (!no_mmap) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (exact != 0 && uint64_t(st.st_size) != exact)) {
      ::close(fd);
      return false;
    }
    if (st.st_size > 0) {
      void* p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      ::close(fd);
      if (p != MAP_FAILED) {
        data = static_cast<const uint8_t*>(p);
        size = uint64_t(st.st_size);
        mapped = true;
        return true;
      }
    } else {
      ::close(fd);
    }
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  long n = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) n = std::ftell(f);
  if (n < 0 || (exact != 0 && uint64_t(n) != exact) || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return false;
  }
  buffer.resize(size_t(n));
  size_t got = n ? std::fread(buffer.data(), 1, size_t(n), f) : 0;
  std::fclose(f);
  if (got != size_t(n)) {
    buffer.clear();
    return false;
  }
  data = buffer.data();
  size = uint64_t(n);
  return true;
}

}  // namespace plat
