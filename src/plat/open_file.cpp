/*
 * Opens a stream in stages: look at the path, open it without blocking, check the opened
 * descriptor, restore blocking mode, and wrap it in a FILE. Each refusal stores a Failure, and
 * open_reason combines that with errno to form the message. It must therefore run before another
 * call changes errno.
 */
#include "plat/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat {

namespace {

RomFile::Failure failure_of(int err) {
  // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist either.
  return err == ENOENT || err == ENOTDIR ? RomFile::kMissing : RomFile::kUnreadable;
}

}  // namespace

std::FILE* open_file(const std::string& path, const char* mode, RomFile::Failure* failure, uint64_t most) {
  RomFile::Failure dummy;
  // Lets the code below store a reason without testing for a null pointer each time.
  RomFile::Failure& why = failure ? *failure : dummy;
  why = RomFile::kUnreadable;
  if (!mode || !*mode) {
    errno = EINVAL;
    return nullptr;
  }
  const bool plus = std::strchr(mode, '+') != nullptr;
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  bool reads = plus;
  switch (mode[0]) {
    case 'r':
      flags |= plus ? O_RDWR : O_RDONLY;
      reads = true;
      break;
    case 'w': flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return nullptr;
  }
  // What stands at the path is looked at first, so a FIFO or device is never opened (opening
  // one for writing could wait for a reader or truncate it); fstat below settles a race.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      why = RomFile::kNotRegular;
      return nullptr;
    }
  } else if (mode[0] == 'r' || errno != ENOENT) {
    // A missing file is acceptable only for "w" and "a", which create it; any other stat error
    // ends here.
    why = failure_of(errno);
    return nullptr;
  }
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    // ENXIO is what a non-blocking write-only open gives for a FIFO without a reader, so something
    // irregular took the path after the stat.
    why = errno == ENXIO ? RomFile::kNotRegular : failure_of(errno);
    return nullptr;
  }
  auto refuse = [&](RomFile::Failure f) -> std::FILE* {
    // close may change errno, which open_reason still needs.
    const int err = errno;
    ::close(fd);
    errno = err;
    why = f;
    return nullptr;
  };
  if (::fstat(fd, &st) != 0) return refuse(RomFile::kUnreadable);
  if (!S_ISREG(st.st_mode)) return refuse(RomFile::kNotRegular);
  // Modes that only write skip the limit. With "w+" the open has already truncated the file, so
  // the size seen here is 0.
  if (reads && uint64_t(st.st_size) > most) return refuse(RomFile::kWrongSize);
  // Blocking again: a regular file never waits, and the stream must not see EAGAIN.
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) return refuse(RomFile::kUnreadable);
  // On success the stream owns the descriptor and fclose closes it; on failure it is still ours,
  // so refuse closes it.
  std::FILE* f = ::fdopen(fd, mode);
  if (!f) return refuse(RomFile::kUnreadable);
  why = RomFile::kNone;
  return f;
}

std::string open_reason(RomFile::Failure failure) {
  if (failure == RomFile::kWrongSize) return "too large";
  if ((failure == RomFile::kMissing || failure == RomFile::kUnreadable) && errno != 0) return std::strerror(errno);
  return failure_text(failure);
}

std::string open_error(const std::string& path, RomFile::Failure failure) { return path + ": " + open_reason(failure); }

bool regular_file(const std::string& path, uint64_t most) {
  struct stat st;
  // Follows symbolic links, as stat does, so a link to a regular file counts.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= most;
}

}  // namespace plat
