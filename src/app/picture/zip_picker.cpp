#include "app/picture/zip_picker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "plat/system.h"

extern char** environ;

namespace {

std::string base_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True once the child has ended, without reaping it (its pid stays taken until waitpid).
bool child_ended(pid_t pid, bool block) {
  siginfo_t info{};
  for (;;) {
    int rc = waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
    if (rc == 0) return info.si_pid == pid;
    if (errno != EINTR) return true;  // no such child: nothing to wait for
  }
}

}  // namespace

std::string find_on_path(const std::vector<std::string>& names, const std::string& path_variable) {
  for (const std::string& name : names) {
    size_t start = 0;
    while (start <= path_variable.size()) {
      size_t end = path_variable.find(':', start);
      if (end == std::string::npos) end = path_variable.size();
      // An empty entry is the working folder.
      const std::string candidate =
          (end > start ? path_variable.substr(start, end - start) : std::string(1, '.')) + "/" + name;
      start = end + 1;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
  }
  return "";
}

ZipPicker::ZipPicker(std::string tool)
    : tool_(tool.empty() ? find_on_path({"zenity", "kdialog"}, plat::user_variable("PATH")) : std::move(tool)) {}

ZipPicker::~ZipPicker() { end_dialog(); }

std::vector<std::string> ZipPicker::arguments(const std::string& tool) {
  if (base_name(tool) == "kdialog")
    return {"--title",    "Choose zips",      "--getopenfilename", ".", "*.zip *.ZIP|Zip files",
            "--multiple", "--separate-output"};
  return {"--file-selection", "--title=Choose zips", "--multiple", "--separator=\n",
          "--file-filter=Zip files | *.zip *.ZIP"};
}

bool ZipPicker::open() {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

bool ZipPicker::pick(std::mutex& pending_mutex, std::vector<std::string>& pending) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (tool_.empty() || open_) return false;
  // The last dialog's thread has done all its work once open_ is clear.
  if (thread_.joinable()) thread_.join();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  std::vector<std::string> args = arguments(tool_);
  args.insert(args.begin(), tool_);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  // A group of its own, so that ending it at exit also ends whatever it started.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, tool_.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return false;
  }
  pid_ = pid;
  open_ = true;
  thread_ = std::thread(&ZipPicker::wait_for, this, pid, fds[0], &pending_mutex, &pending);
  return true;
}

void ZipPicker::wait_for(pid_t pid, int fd, std::mutex* pending_mutex, std::vector<std::string>* pending) {
  plat::set_thread_name("zip picker");
  std::string out;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, 200);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) {
      // A dialog that has ended while something it started keeps the pipe open: stop reading.
      if (child_ended(pid, false)) break;
      continue;
    }
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) out.append(buf, size_t(n));
    else if (n == 0 || errno != EINTR) break;
  }
  ::close(fd);
  child_ended(pid, true);
  int status = 0;
  {
    // Reaped under the lock, so that end_dialog never signals a pid that has been reused.
    std::lock_guard<std::mutex> lock(mutex_);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    pid_ = 0;
  }
  std::vector<std::string> paths;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    size_t start = 0;
    while (start < out.size()) {
      size_t end = out.find('\n', start);
      if (end == std::string::npos) end = out.size();
      std::string line = out.substr(start, end - start);
      start = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) paths.push_back(std::move(line));
    }
  }
  if (!paths.empty()) {
    std::lock_guard<std::mutex> lock(*pending_mutex);
    pending->insert(pending->end(), paths.begin(), paths.end());
  }
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = false;
}

void ZipPicker::end_dialog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pid_ > 0) ::kill(-pid_, SIGTERM);
  }
  // A dialog that does not end on SIGTERM within two seconds gets SIGKILL.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (open() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pid_ > 0) ::kill(-pid_, SIGKILL);
  }
  if (thread_.joinable()) thread_.join();
}
