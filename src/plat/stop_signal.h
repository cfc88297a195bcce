#pragma once
// SIGTERM and SIGINT as a request to stop: the first sets a flag that start-up's long steps
// and the program's loops check, so the program ends through its normal shutdown (with its
// saves); a second one ends the process at once.
#include <atomic>

namespace plat {

// Installs the handlers (before SDL starts, so SDL keeps its own off them).
void install_stop_signals();
// Set by the first SIGTERM or SIGINT; never cleared.
const std::atomic<bool>& stop_flag();
// The signal that asked to stop, 0 while none has.
int stop_signal();

}  // namespace plat
