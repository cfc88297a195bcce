/*
 * Turns a first SIGTERM or SIGINT into a flag that the rest of the program polls, and lets a
 * second one end the process. The handler claims the signal number in g_signal before it raises
 * g_stop, so code that sees the flag also finds the number.
 */
#include "plat/stop_signal.h"

#include <signal.h>
#include <unistd.h>

namespace plat {
namespace {

std::atomic<bool> g_stop{false};
std::atomic<int> g_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

void write_text(const char* text) {
  size_t n = 0;
  while (text[n]) ++n;
  ssize_t done = ::write(2, text, n);
  (void)done;
}

// Only async-signal-safe calls: atomics, write, signal, raise.
void on_stop_signal(int sig) {
  int expected = 0;
  // The exchange succeeds only while the number is 0, so SIGINT followed by SIGTERM also counts as
  // a second signal.
  if (!g_signal.compare_exchange_strong(expected, sig)) {
    // The signal is blocked while its own handler runs, so the raise below takes effect, by the
    // default action, on return.
    write_text("stop: second signal: ending now\n");
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    return;
  }
  g_stop.store(true);
  write_text(sig == SIGINT ? "stop: SIGINT: saving and ending (a second one ends at once)\n"
                           : "stop: SIGTERM: saving and ending (a second one ends at once)\n");
}

}  // namespace

void install_stop_signals() {
  struct sigaction a {};
  a.sa_handler = on_stop_signal;
  sigemptyset(&a.sa_mask);
  a.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &a, nullptr);
  sigaction(SIGINT, &a, nullptr);
}

const std::atomic<bool>& stop_flag() { return g_stop; }

int stop_signal() { return g_signal.load(); }

}  // namespace plat
