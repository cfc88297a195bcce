#pragma once
// The zip picker: the desktop's own file dialog (zenity, else kdialog, found on PATH) run as a
// program of its own, never through a shell. A thread waits for it and appends the paths it
// prints to the pending list under its mutex; a cancel or an error appends nothing.
#include <sys/types.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The first of the names that is an executable file in one of PATH's folders; empty when none.
std::string find_on_path(const std::vector<std::string>& names, const std::string& path_variable);

class ZipPicker {
 public:
  // tool: the dialog program's path; empty finds zenity or kdialog on PATH now.
  explicit ZipPicker(std::string tool = "");
  ZipPicker(const ZipPicker&) = delete;
  ZipPicker& operator=(const ZipPicker&) = delete;
  // An open dialog is ended by its pid (its process group) and its thread joined.
  ~ZipPicker();

  // Without a tool the paths are typed in instead.
  bool available() const { return !tool_.empty(); }
  // Opens the dialog; false when there is no tool, one is open already or it did not start.
  // The mutex and the list must outlive this object.
  bool pick(std::mutex& pending_mutex, std::vector<std::string>& pending);
  bool open();
  // The arguments the dialog program is given after its name.
  static std::vector<std::string> arguments(const std::string& tool);

 private:
  void wait_for(pid_t pid, int fd, std::mutex* pending_mutex, std::vector<std::string>* pending);
  void end_dialog();

  std::string tool_;
  std::thread thread_;
  std::mutex mutex_;  // guards pid_ and open_
  pid_t pid_ = 0;     // the running dialog, not yet reaped; 0 for none
  bool open_ = false;
};
