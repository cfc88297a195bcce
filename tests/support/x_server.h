#pragma once
// An X server of the test's own (Xvfb), for tests that open a window or run the program.
//
//   test_support::XServer x;               // or XServer x("640x480x24"): the screen's size
//   std::string err;
//   ASSERT_TRUE(x.start(err)) << err;      // returns once the server answers a client
//   x.display();                           // ":N", the value for DISPLAY
//   x.display_env();                       // "DISPLAY=:N", for run_program's environment
//
// The server picks a free display itself (-displayfd), so tests running side by side never
// share one; start() then connects to it until it answers (10 s at most). It never resets
// between clients, so each program started with it finds it answering. The server is ended
// by its pid (SIGTERM, then SIGKILL) when the object dies, pass or fail. start() leaves this
// process's own DISPLAY alone; a test that opens a window here sets it (setenv) itself.
// Link X11::X11.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace test_support {

class XServer {
 public:
  explicit XServer(std::string screen = "1280x720x24") : screen_(std::move(screen)) {}
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  ~XServer() { stop(); }

  bool start(std::string& error) {
    if (pid_ > 0) {
      error = "x server: already started";
      return false;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      error = "x server: no pipe";
      return false;
    }
    // The server's own messages go to an unnamed file, read back only to explain a failure.
    log_ = std::tmpfile();
    std::string fd = "3";
    // -noreset: without it the server resets when its last client leaves (the readiness probe
    // below is one), and a client connecting during the reset is refused.
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", screen_, "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (log_) {
      posix_spawn_file_actions_adddup2(&fa, fileno(log_), 1);
      posix_spawn_file_actions_adddup2(&fa, fileno(log_), 2);
    }
    int rc = posix_spawnp(&pid_, "Xvfb", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      pid_ = -1;
      error = "x server: Xvfb could not be started (" + std::string(strerror(rc)) + ")";
      return false;
    }
    std::string number;
    bool line = false;
    pollfd p{fds[0], POLLIN, 0};
    while (!line && poll(&p, 1, 10000) > 0) {
      char c;
      if (read(fds[0], &c, 1) != 1) break;
      if (c == '\n') line = true;
      else number += c;
    }
    close(fds[0]);
    if (!line || number.empty()) {
      error = "x server: Xvfb gave no display number" + log_tail();
      stop();
      return false;
    }
    display_ = ":" + number;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
      if (Display* d = XOpenDisplay(display_.c_str())) {
        XCloseDisplay(d);
        return true;
      }
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        error = "x server: Xvfb on " + display_ + " ended before it answered" + log_tail();
        return false;
      }
      if (std::chrono::steady_clock::now() > until) {
        error = "x server: Xvfb on " + display_ + " did not answer within 10 s" + log_tail();
        stop();
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  const std::string& display() const { return display_; }
  std::string display_env() const { return "DISPLAY=" + display_; }
  pid_t pid() const { return pid_; }

 private:
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      bool gone = false;
      for (int i = 0; i < 250 && !gone; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) gone = true;
        else std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (!gone) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
      pid_ = -1;
    }
    if (log_) {
      std::fclose(log_);
      log_ = nullptr;
    }
  }

  // The server's last message line, for an error text.
  std::string log_tail() const {
    if (!log_) return "";
    std::string text;
    char buf[4096];
    std::rewind(log_);
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, log_)) > 0) text.append(buf, n);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.empty()) return "";
    size_t nl = text.rfind('\n');
    return ": " + (nl == std::string::npos ? text : text.substr(nl + 1));
  }

  std::string screen_;
  pid_t pid_ = -1;
  std::string display_;
  std::FILE* log_ = nullptr;
};

}  // namespace test_support
