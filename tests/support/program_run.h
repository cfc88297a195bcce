#pragma once
// Runs a program the way a whole-program test needs: no shell, its own working folder and
// environment, a time limit, both output streams captured.
//
//   test_support::RunOptions o;
//   o.env = {x.display_env(), "SDL_AUDIODRIVER=dummy"};  // "NAME=value", over this process's own
//   o.dir = d.path;                                       // working folder ("" = this process's)
//   o.timeout_seconds = 120;                              // then SIGTERM, 5 s later SIGKILL
//   test_support::ProgramResult r = test_support::run_program({OSTREL_EXE, "--frames", "5"}, o);
//   ASSERT_TRUE(r.ok()) << r.describe();   // first, before any other check of the run
//
// argv[0] is the executable's path (a bare name is looked up in PATH); stdin is /dev/null.
// run_test_case runs one test case of this test binary the same way, in a process of its own.
// The program stays in the test's process group, so whatever ends the test's group (CTest's
// own time limit, Ctrl-C) ends it too. describe() gives how the program ended and the last 50
// lines of its stdout and of its stderr.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace test_support {

struct RunOptions {
  std::vector<std::string> env;
  std::string dir;
  double timeout_seconds = 300;
  // When set: once this text first shows in stdout or stderr, `signal` goes to the program,
  // `signal_times` times 0.2 s apart (a second one while the first is still pending would merge).
  std::string signal_on_text;
  int signal = SIGTERM;
  int signal_times = 1;
  // More texts that must all have shown as well before the first signal goes, and how long
  // after they all showed it goes.
  std::vector<std::string> signal_also_on;
  double signal_delay_seconds = 0;
  // When set: called about every 20 ms while the program runs, with its pid and its output so
  // far, for a test that signals it (SIGSTOP, SIGCONT) as its output goes.
  std::function<void(pid_t pid, const std::string& out, const std::string& err)> watch;
};

struct ProgramResult {
  bool started = false;  // false: the program could not be started; `error` says why
  std::string error;
  int status = -1;  // exit status; -1 when it ended by a signal or never ran
  int signal = 0;   // the signal that ended it, or 0
  bool timed_out = false;
  double seconds = 0;
  double signal_sent_at = -1;  // seconds from the start to the first signal of signal_on_text
  std::string out, err;

  bool ok() const { return started && !timed_out && signal == 0 && status == 0; }

  std::string describe() const {
    if (!started) return "program: not started: " + error + "\n";
    std::string s = "program: ";
    if (timed_out) s += "timed out after " + fmt(seconds) + " s; then ";
    if (signal) s += "ended by signal " + std::to_string(signal) + " (" + sigabbrev(signal) + ")";
    else s += "exit status " + std::to_string(status);
    if (!timed_out) s += " after " + fmt(seconds) + " s";
    s += "\n--- stdout, last 50 lines ---\n" + last_lines(out, 50);
    s += "--- stderr, last 50 lines ---\n" + last_lines(err, 50);
    return s;
  }

  // The last n lines of text, ending in a newline (none for empty text).
  static std::string last_lines(const std::string& text, int n) {
    size_t end = text.size();
    if (end > 0 && text[end - 1] == '\n') --end;
    size_t start = end;
    while (start > 0) {
      if (text[start - 1] == '\n' && --n == 0) break;
      --start;
    }
    std::string t = text.substr(start);
    if (!t.empty() && t.back() != '\n') t += '\n';
    return t;
  }

 private:
  static std::string fmt(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", v);
    return b;
  }
  static std::string sigabbrev(int sig) {
    const char* n = sigabbrev_np(sig);
    return n ? std::string("SIG") + n : "unknown";
  }
};

inline ProgramResult run_program(const std::vector<std::string>& argv, const RunOptions& o = {}) {
  ProgramResult r;
  if (argv.empty()) {
    r.error = "no program named";
    return r;
  }
  // This process's environment with the given entries over it.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& x : o.env) replaced = replaced || x.substr(0, x.find('=')) == name;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), o.env.begin(), o.env.end());
  std::vector<char*> envp, args;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& a : argv_copy) args.push_back(a.data());
  args.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    r.error = "no pipe";
    return r;
  }
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    r.error = "no pipe";
    return r;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  if (!o.dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, o.dir.c_str());
  pid_t pid = -1;
  bool path = argv[0].find('/') != std::string::npos;
  int rc = path ? posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data())
                : posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    r.error = argv[0] + ": " + std::strerror(rc);
    return r;
  }
  r.started = true;

  using clock = std::chrono::steady_clock;
  const auto begin = clock::now();
  auto deadline = begin + std::chrono::milliseconds(long(o.timeout_seconds * 1000));
  int stage = 0;  // 1: SIGTERM sent, 2: SIGKILL sent
  int signals_sent = 0;
  auto last_signal = clock::time_point{};
  auto shown_at = clock::time_point{};  // when the signal's texts had all shown
  int fds[2] = {out_pipe[0], err_pipe[0]};
  std::string* sinks[2] = {&r.out, &r.err};
  bool reaped = false;
  int wstatus = 0;
  auto reaped_at = clock::time_point{};
  while (true) {
    pollfd p[2];
    int n = 0;
    int which[2];
    for (int i = 0; i < 2; ++i)
      if (fds[i] >= 0) {
        p[n] = {fds[i], POLLIN, 0};
        which[n++] = i;
      }
    if (n == 0 && reaped) break;
    poll(p, nfds_t(n), 20);
    for (int k = 0; k < n; ++k) {
      if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t got = read(p[k].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[which[k]]->append(buf, size_t(got));
      } else if (got == 0 || errno != EINTR) {
        close(p[k].fd);
        fds[which[k]] = -1;
      }
    }
    auto shown = [&r](const std::string& t) {
      return r.out.find(t) != std::string::npos || r.err.find(t) != std::string::npos;
    };
    auto all_shown = [&] {
      if (!shown(o.signal_on_text)) return false;
      for (const std::string& t : o.signal_also_on)
        if (!shown(t)) return false;
      if (shown_at == clock::time_point{}) shown_at = clock::now();
      return clock::now() - shown_at >= std::chrono::milliseconds(long(o.signal_delay_seconds * 1000));
    };
    if (!reaped && !o.signal_on_text.empty() && signals_sent < o.signal_times &&
        (signals_sent > 0 ? clock::now() - last_signal > std::chrono::milliseconds(200) : all_shown())) {
      kill(pid, o.signal);
      last_signal = clock::now();
      if (signals_sent++ == 0) r.signal_sent_at = std::chrono::duration<double>(last_signal - begin).count();
    }
    if (!reaped && o.watch) o.watch(pid, r.out, r.err);
    if (!reaped && waitpid(pid, &wstatus, WNOHANG) == pid) {
      reaped = true;
      reaped_at = clock::now();
      r.seconds = std::chrono::duration<double>(reaped_at - begin).count();
    }
    // Something the program left behind may hold the pipes open: stop reading a moment later.
    if (reaped && clock::now() - reaped_at > std::chrono::seconds(2)) break;
    if (!reaped && clock::now() > deadline && stage == 2) {
      waitpid(pid, &wstatus, 0);
      break;
    }
    if (!reaped && clock::now() > deadline) {
      if (stage == 0) {
        r.timed_out = true;
        r.seconds = std::chrono::duration<double>(clock::now() - begin).count();
      }
      if (stage < 2) {
        kill(pid, stage == 0 ? SIGTERM : SIGKILL);
        ++stage;
        deadline = clock::now() + std::chrono::seconds(5);
      }
    }
  }
  for (int fd : fds)
    if (fd >= 0) close(fd);
  if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  else if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
  return r;
}

// Runs test case `name` ("Suite.Case") of this test binary in a child process, with `env`
// over this process's environment: for a check that needs a fresh process (a driver chosen by
// environment, a second process finding what the first one left).
inline ProgramResult run_test_case(const std::string& name, const std::vector<std::string>& env,
                                   double timeout_seconds = 300) {
  RunOptions o;
  o.env = env;
  o.timeout_seconds = timeout_seconds;
  return run_program({"/proc/self/exe", "--gtest_filter=" + name}, o);
}

}  // namespace test_support
