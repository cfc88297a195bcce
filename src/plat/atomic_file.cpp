/*
 * Saves a whole file by filling a temporary one and moving it over the target as the last step.
 * The buffer form and `copy_file` both go through the callback form of `write_file_atomic`. The
 * callback returns nothing: failures gather in the `FileSink`, which is judged after the file is
 * closed.
 */
#include "plat/atomic_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "plat/open_file.h"
#include "plat/system.h"

namespace plat {

namespace {

std::string reason_of(int err) { return err ? std::strerror(err) : "write failed"; }

}  // namespace

bool FileSink::write(const void* data, size_t size) {
  if (!ok()) return false;
  if (size == 0) return true;
  // Cleared first, so that an old error is not reported when the call fails without setting one.
  errno = 0;
  if (std::fwrite(data, 1, size, f_) == size) return true;
  reason_ = reason_of(errno);
  return false;
}

void FileSink::fail(const std::string& reason) {
  // An empty reason would leave `ok()` true, so a fixed text stands in for it.
  if (ok()) reason_ = reason.empty() ? "write failed" : reason;
}

bool write_file_atomic(const std::string& path, const std::function<void(FileSink&)>& fill, std::string& error,
                       Sync sync, const std::string& suffix) {
  const std::string tmp = path + suffix;
  RomFile::Failure failure;
  std::FILE* f = open_file(tmp, "wb", &failure);
  if (!f) {
    error = open_error(tmp, failure);
    // A FIFO, device or link to one at the program's own .tmp name goes, so the next write can
    // make the file; unlink leaves a folder alone.
    if (failure == RomFile::kNotRegular) ::unlink(tmp.c_str());
    return false;
  }
  FileSink sink(f);
  if (fill) fill(sink);
  errno = 0;
  // fsync covers only what the system already has, so stdio's buffer must go out first.
  if (std::fflush(f) != 0) sink.fail(reason_of(errno));
  // A pipe or a device cannot be synced (EINVAL); only a disk's refusal counts.
  if (sync == Sync::kYes && sink.ok() && ::fsync(::fileno(f)) != 0 && errno != EINVAL && errno != ENOTSUP)
    sink.fail(reason_of(errno));
  errno = 0;
  // Closed even after a failure, to free the handle; a late write error can still show up here.
  if (std::fclose(f) != 0) sink.fail(reason_of(errno));
  if (!sink.ok()) {
    error = tmp + ": " + sink.reason();
    std::remove(tmp.c_str());
    return false;
  }
  if (!move_file(tmp, path)) {
    error = path + ": could not be replaced";
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

bool write_file_atomic(const std::string& path, const void* data, size_t size, std::string& error, Sync sync,
                       const std::string& suffix) {
  return write_file_atomic(
      path, [&](FileSink& out) { out.write(data, size); }, error, sync, suffix);
}

bool copy_file(const std::string& from, const std::string& to, std::string& error, Sync sync) {
  RomFile::Failure why;
  std::FILE* in = open_file(from, "rb", &why);
  if (!in) {
    error = open_error(from, why);
    return false;
  }
  const bool ok = write_file_atomic(
      to,
      [&](FileSink& out) {
        std::vector<char> block(65536);
        size_t n;
        // fread returns 0 both at the end and on an error, so ferror has to tell them apart. A
        // failed write ends the loop with its reason already in the sink.
        while ((n = std::fread(block.data(), 1, block.size(), in)) > 0 && out.write(block.data(), n)) {}
        if (std::ferror(in)) out.fail(from + ": could not be read");
      },
      error, sync);
  std::fclose(in);
  return ok;
}

}  // namespace plat
