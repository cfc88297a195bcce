// Pictures into their folder, a failing folder reported once.
#include "app/shared/shot_folder.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "ui/png.h"

bool ShotFolder::fail(const std::string& line) {
  if (!said_) std::fprintf(stderr, "picture: %s\n", line.c_str());
  said_ = true;
  return false;
}

bool ShotFolder::prepare() {
  std::error_code ec;
  std::filesystem::create_directories(path_, ec);
  if (ec) return fail(path_ + " cannot be made: " + ec.message());
  if (!std::filesystem::is_directory(path_, ec)) return fail(path_ + " is not a folder");
  if (::access(path_.c_str(), W_OK | X_OK) != 0) return fail(path_ + " cannot be written");
  return true;
}

bool ShotFolder::write(const std::string& name, const uint32_t* pixels, int width, int height) {
  if (!prepare()) return false;
  std::string file = path_ + "/" + name;
  if (!ui::write_png(file, pixels, width, height, false)) return fail(file + " could not be written");
  std::printf("picture: %s\n", file.c_str());
  std::fflush(stdout);  // said as it is written, also when stdout is a pipe
  return true;
}
