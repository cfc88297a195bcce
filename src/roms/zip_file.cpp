#include "roms/zip_file.h"

#include <unistd.h>

#include "plat/open_file.h"

namespace m3::roms {

zip_t* open_zip(const std::string& path, int* zip_error) {
  if (zip_error) *zip_error = 0;
  std::FILE* f = plat::open_file(path, "rb");
  if (!f) return nullptr;
  // libzip takes its own descriptor: a copy of the checked one, kept by the archive.
  const int fd = ::dup(::fileno(f));
  std::fclose(f);
  if (fd < 0) return nullptr;
  int err = 0;
  zip_t* za = zip_fdopen(fd, ZIP_RDONLY, &err);
  if (!za) {
    ::close(fd);
    if (zip_error) *zip_error = err;
  }
  return za;
}

}  // namespace m3::roms
