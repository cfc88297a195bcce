#pragma once
// A user-space relay for one TCP connection: it accepts on a free port of its own, connects
// to a target port, and forwards each chunk both ways once it has waited `delay`; frozen, it
// forwards nothing in either direction (a peer that stopped answering).
#include <atomic>
#include <chrono>
#include <deque>
#include <thread>
#include <vector>

#include "support/raw_peer.h"

namespace test_support {

class DelayRelay {
 public:
  int port = 0;
  std::atomic<bool> frozen{false};

  DelayRelay(int target, std::chrono::milliseconds delay) : delay_(delay) {
    port = listener_.port;
    thread_ = std::thread([this, target] { run(target); });
  }
  ~DelayRelay() {
    stop_.store(true);
    thread_.join();
  }
  DelayRelay(const DelayRelay&) = delete;
  DelayRelay& operator=(const DelayRelay&) = delete;

 private:
  using Clock = std::chrono::steady_clock;
  struct Chunk {
    Clock::time_point due;
    std::vector<uint8_t> bytes;
  };
  RawListener listener_;
  std::chrono::milliseconds delay_;
  std::atomic<bool> stop_{false};
  std::thread thread_;

  void run(int target) {
    RawPeer a;
    while (!stop_.load() && a.fd < 0) a = listener_.accept_one(10);
    if (a.fd < 0) return;
    RawPeer b = RawPeer::connect_to(target);
    std::deque<Chunk> to_b, to_a;
    bool open = true;
    while (!stop_.load() && open) {
      if (!frozen.load()) open = pump(a, to_b) && pump(b, to_a) && deliver(to_b, b) && deliver(to_a, a);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  bool pump(RawPeer& from, std::deque<Chunk>& q) {
    uint8_t buf[65536];
    for (;;) {
      ssize_t k = recv(from.fd, buf, sizeof buf, MSG_DONTWAIT);
      if (k > 0) {
        q.push_back({Clock::now() + delay_, std::vector<uint8_t>(buf, buf + k)});
        continue;
      }
      return k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  static bool deliver(std::deque<Chunk>& q, RawPeer& to) {
    while (!q.empty() && q.front().due <= Clock::now()) {
      if (!to.send(q.front().bytes)) return false;
      q.pop_front();
    }
    return true;
  }
};

}  // namespace test_support
