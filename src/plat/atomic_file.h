#pragma once
// Whole files written through "<path>.tmp": every write is checked, the file flushed and
// closed, and only then moved over path, so a failure at any step leaves the old file as it
// was and no half-written file under its name.
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace plat {

// The open "<path>.tmp" handed to a writer. The first failure is kept; later writes do nothing.
class FileSink {
 public:
  explicit FileSink(std::FILE* f) : f_(f) {}
  bool write(const void* data, size_t size);
  bool write(std::string_view text) { return write(text.data(), text.size()); }
  // Marks the file failed with reason (say, a source that could not be read).
  void fail(const std::string& reason);
  bool ok() const { return reason_.empty(); }
  const std::string& reason() const { return reason_; }

 private:
  std::FILE* f_;
  std::string reason_;
};

// kYes syncs the file to the disk before the move: for saves that must outlive a power cut.
enum class Sync { kNo, kYes };

// Makes "<path>.tmp" (following a link there, like fopen), lets fill write it, then moves it
// over path. False with error "<path>.tmp: <reason>" when making, writing, flushing, syncing or
// closing fails, or "<path>: could not be replaced" when the move fails; the .tmp is removed
// then. A FIFO or device at .tmp (or a link to one) is refused without waiting and removed; a
// folder there, or a .tmp that could not be made, is left alone. Writers that may run at once on
// one path (two processes saving one cache) give each their own suffix.
bool write_file_atomic(const std::string& path, const std::function<void(FileSink&)>& fill, std::string& error,
                       Sync sync = Sync::kNo, const std::string& suffix = ".tmp");
// The same for one buffer; data may be null when size is 0.
bool write_file_atomic(const std::string& path, const void* data, size_t size, std::string& error,
                       Sync sync = Sync::kNo, const std::string& suffix = ".tmp");
// from copied whole over to the same way; from is opened through open_file, so a FIFO or a
// folder there is refused. False with error naming the file and the reason.
bool copy_file(const std::string& from, const std::string& to, std::string& error, Sync sync = Sync::kNo);

}  // namespace plat
