#pragma once
// Ends the test process with SIGALRM when a call that must return at once (an open of a FIFO,
// say) waits instead: the test fails with a signal rather than hanging until CTest's limit.
// The alarm is cancelled when the guard goes, so later tests in the same process are not hit.
#include <unistd.h>

namespace test_support {

class HangGuard {
 public:
  explicit HangGuard(unsigned seconds) { alarm(seconds); }
  ~HangGuard() { alarm(0); }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;
};

}  // namespace test_support
