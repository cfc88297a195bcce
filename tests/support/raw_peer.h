#pragma once
// A raw TCP or UDP peer for the link's tests: it sends exactly the bytes a test gives (whole,
// or a byte per step), stalls, cuts (an orderly close) or resets (RST) a connection, and
// reads what the other side sent. A Script runs a list of such steps on a thread of its own
// for the side of a test that must answer while the code under test blocks. Ports come from
// the kernel's free ones, so tests run side by side under ctest -j.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes head(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + long(std::min(n, b.size()))); }
inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline sockaddr_in loopback(int port, uint32_t addr = INADDR_LOOPBACK) {
  sockaddr_in s{};
  s.sin_family = AF_INET;
  s.sin_addr.s_addr = htonl(addr);
  s.sin_port = htons(uint16_t(port));
  return s;
}

inline int bound_port(int fd) {
  sockaddr_in s{};
  socklen_t len = sizeof s;
  getsockname(fd, reinterpret_cast<sockaddr*>(&s), &len);
  return ntohs(s.sin_port);
}

// A TCP port p, free when asked, whose UDP port p + 1 was free too (a race port and its
// beacon port). The kernel hands out ephemeral ports at random, so parallel tests differ.
inline int free_race_port() {
  for (int tries = 0; tries < 200; ++tries) {
    int u = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in any = loopback(0, INADDR_ANY);
    bind(u, reinterpret_cast<sockaddr*>(&any), sizeof any);
    int q = bound_port(u);
    int t = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in s = loopback(q - 1, INADDR_ANY);
    bool ok = q > 1025 && bind(t, reinterpret_cast<sockaddr*>(&s), sizeof s) == 0;
    close(t);
    close(u);
    if (ok) return q - 1;
  }
  ADD_FAILURE() << "no free port pair";
  return 0;
}

// Waits for fd to become readable, at most ms; true when it did.
inline bool readable_within(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}

class RawPeer {
 public:
  int fd = -1;

  RawPeer() = default;
  explicit RawPeer(int f) : fd(f) {}
  RawPeer(RawPeer&& o) noexcept : fd(o.fd) { o.fd = -1; }
  RawPeer& operator=(RawPeer&& o) noexcept {
    std::swap(fd, o.fd);
    return *this;
  }
  ~RawPeer() {
    if (fd >= 0) close(fd);
  }

  // Connects to 127.0.0.1:port; rcvbuf > 0 makes a small receive buffer (a peer that never
  // reads then fills the other side's sends quickly).
  static RawPeer connect_to(int port, int rcvbuf = 0) {
    int f = socket(AF_INET, SOCK_STREAM, 0);
    if (rcvbuf > 0) setsockopt(f, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in s = loopback(port);
    EXPECT_EQ(connect(f, reinterpret_cast<sockaddr*>(&s), sizeof s), 0) << "raw peer: connect " << port;
    int one = 1;
    setsockopt(f, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return RawPeer(f);
  }

  // False when the connection failed on the way.
  bool send(const Bytes& b) const {
    size_t done = 0;
    while (done < b.size()) {
      ssize_t k = ::send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL);
      if (k <= 0) return false;
      done += size_t(k);
    }
    return true;
  }
  // One byte of b each step, calling between() after each byte but the last; stops when a
  // send fails.
  void drip(const Bytes& b, const std::function<void()>& between) const {
    for (size_t i = 0; i < b.size(); ++i) {
      if (!send(Bytes{b[i]})) return;
      if (i + 1 < b.size()) between();
    }
  }
  // Exactly n bytes within ms (the returned vector is shorter when they did not come).
  Bytes read(size_t n, int ms = 5000) const {
    Bytes out(n);
    size_t have = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (have < n) {
      int left =
          int(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
      if (left <= 0 || !readable_within(fd, left)) break;
      ssize_t k = recv(fd, out.data() + have, n - have, 0);
      if (k <= 0) break;
      have += size_t(k);
    }
    out.resize(have);
    return out;
  }
  // True when the other side closed the connection (after whatever it sent was read).
  bool closed_by_other(int ms = 5000) const { return ending_within(ms) <= 0; }
  // True when the other side ended the connection in order (FIN) within ms, after whatever it
  // sent was read; false when it reset it (the bytes it had sent may then be lost) or stayed.
  bool closed_in_order(int ms = 5000) const { return ending_within(ms) == 0; }
  // How the other side ended the connection within ms, reading what it sent on the way: 0 in
  // order (FIN), -1 reset, 1 still open.
  int ending_within(int ms) const {
    uint8_t b[256];
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      int left =
          int(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
      if (left <= 0 || !readable_within(fd, left)) return 1;
      ssize_t k = recv(fd, b, sizeof b, 0);
      if (k == 0) return 0;
      if (k < 0) return -1;
    }
  }
  // Nothing waiting to be read right now, and still open.
  bool quiet() const {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
  }
  // An orderly close (FIN).
  void cut() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  // A close that resets the connection (RST).
  void reset() {
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    cut();
  }
};

// A listening raw host on a free port.
class RawListener {
 public:
  int fd = -1;
  int port = 0;
  RawListener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in s = loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&s), sizeof s);
    listen(fd, 16);
    port = bound_port(fd);
  }
  ~RawListener() {
    if (fd >= 0) close(fd);
  }
  RawPeer accept_one(int ms = 10000) const {
    if (!readable_within(fd, ms)) return RawPeer();
    int f = accept(fd, nullptr, nullptr);
    int one = 1;
    setsockopt(f, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return RawPeer(f);
  }
};

// Steps played on a thread: the peer acts while the code under test blocks.
class Script {
 public:
  struct Step {
    enum Kind { send, drip, read, stall, cut, reset } kind;
    Bytes bytes;
    size_t n = 0;  // read: bytes to read
    int ms = 0;    // drip: ms between bytes; read: time limit
  };
  static Step Send(Bytes b) { return {Step::send, std::move(b), 0, 0}; }
  static Step Drip(Bytes b, int ms) { return {Step::drip, std::move(b), 0, ms}; }
  static Step Read(size_t n, int ms = 10000) { return {Step::read, {}, n, ms}; }
  // Sends nothing until the script is released (or its peer closes).
  static Step Stall() { return {Step::stall, {}, 0, 0}; }
  static Step Cut() { return {Step::cut, {}, 0, 0}; }
  static Step Reset() { return {Step::reset, {}, 0, 0}; }

  // What each read step got, in order.
  std::vector<Bytes> got;

  // Runs steps on the connection that connect() gives (accept or connect, on the thread).
  void play(std::function<RawPeer()> connect, std::vector<Step> steps) {
    thread_ = std::thread([this, connect, steps] {
      RawPeer p = connect();
      for (const Step& s : steps) {
        switch (s.kind) {
          case Step::send: p.send(s.bytes); break;
          case Step::drip:
            p.drip(s.bytes, [&] { std::this_thread::sleep_for(std::chrono::milliseconds(s.ms)); });
            break;
          case Step::read: got.push_back(p.read(s.n, s.ms)); break;
          case Step::stall:
            while (!released_.load() && !readable_within(p.fd, 5)) {}
            break;
          case Step::cut: p.cut(); break;
          case Step::reset: p.reset(); break;
        }
        done_.fetch_add(1);
      }
      while (!released_.load() && p.fd >= 0 && !readable_within(p.fd, 5)) {}
    });
  }
  // Waits until the first n steps are done.
  void wait_steps(int n) const {
    while (done_.load() < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Lets a stalled script go on and waits for it to end.
  void finish() {
    released_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  ~Script() { finish(); }

 private:
  std::thread thread_;
  std::atomic<bool> released_{false};
  std::atomic<int> done_{0};
};

// A UDP socket bound to addr (any port), for sending datagrams from a chosen loopback address.
inline int udp_from(uint32_t addr = INADDR_LOOPBACK) {
  int f = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in s = loopback(0, addr);
  bind(f, reinterpret_cast<sockaddr*>(&s), sizeof s);
  return f;
}
inline void udp_send(int fd, int port, const Bytes& b, uint32_t to = INADDR_LOOPBACK) {
  sockaddr_in s = loopback(port, to);
  sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&s), sizeof s);
}

}  // namespace test_support
