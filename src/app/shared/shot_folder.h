#pragma once
// The folder pictures are written to (--shot-dir, or SAVE/shots).
#include <cstdint>
#include <string>

class ShotFolder {
 public:
  explicit ShotFolder(std::string path) : path_(std::move(path)) {}
  // Makes the folder; false when it cannot be made or written. Said once per run, whichever
  // of this and write fails first.
  bool prepare();
  // Writes path/name as a PNG (making the folder when needed) and prints "picture: FILE".
  bool write(const std::string& name, const uint32_t* pixels, int width, int height);
  const std::string& path() const { return path_; }

 private:
  bool fail(const std::string& line);
  std::string path_;
  bool said_ = false;
};
