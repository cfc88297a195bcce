/*
 * Wraps Linux IPv4 TCP and UDP calls so that blocking happens in poll or in a name lookup, never
 * in a send or receive. The one-shot calls try once and report EAGAIN when the socket is not
 * ready; send_all, recv_all and tcp_connect build on them or on connect and hand the waiting to
 * wait_fd, which applies the deadline and the cancel flag. Addresses stay in host byte order
 * outside and are swapped where they meet a sockaddr. Apart from the state shared with a lookup
 * thread, nothing is kept between calls, and the caller owns each descriptor returned.
 */
#include "plat/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace plat {

namespace {

// How often a wait with a cancel flag looks at it.
constexpr int kCancelSliceMs = 5;

sockaddr_in to_sockaddr(const Ipv4& a) {
  sockaddr_in s{};
  s.sin_family = AF_INET;
  s.sin_addr.s_addr = htonl(a.addr);
  s.sin_port = htons(a.port);
  return s;
}

bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_acquire); }

void set_nodelay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

// Rounds up, so 0.2 ms left gives 1, not a 0 that would make poll spin. The cap of 1 << 30 ms,
// about 12 days, keeps the value inside poll's int; wait_fd simply polls again if the deadline is
// further off.
int Deadline::remaining_ms() const {
  auto left = at - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return int(std::min<int64_t>(ms, 1 << 30));
}

std::string error_text(int code) {
  char buf[256];
  buf[0] = 0;
  // GNU strerror_r may return a static text instead of filling buf.
  const char* s = strerror_r(code, buf, sizeof buf);
  std::string t = s ? s : "";
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == '.')) t.pop_back();
  return t;
}

std::string Ipv4::dotted() const {
  char buf[INET_ADDRSTRLEN];
  in_addr a{htonl(addr)};
  return ::inet_ntop(AF_INET, &a, buf, sizeof buf) ? buf : "";
}

// Leaves addr untouched on failure, which lets resolve_ipv4 try this first on its output and then
// go on to a lookup.
bool parse_dotted(const std::string& text, uint32_t& addr) {
  in_addr a{};
  if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  addr = ntohl(a.s_addr);
  return true;
}

bool resolve_ipv4(const std::string& host, int port, Ipv4& out, int& err, const std::atomic<bool>* cancel) {
  err = 0;
  out.port = uint16_t(port);
  if (parse_dotted(host, out.addr)) return true;
  // getaddrinfo cannot be interrupted: it runs on a detached thread that owns its half of the
  // shared state, so a cancelled caller returns at once and the lookup ends on its own.
  struct Lookup {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool found = false;
    uint32_t addr = 0;
    int err = 0;
  };
  // Both sides hold a shared_ptr, so the state lives until the later of the two lets go. The name
  // and port are copied as well, because the thread may outlive the caller's host string.
  auto l = std::make_shared<Lookup>();
  std::string name = host, service = std::to_string(port);
  try {
    std::thread([l, name, service] {
      addrinfo hints{};
      hints.ai_family = AF_INET;
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* res = nullptr;
      int rc = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &res);
      std::lock_guard<std::mutex> g(l->m);
      if (rc == 0 && res) {
        l->found = true;
        l->addr = ntohl(reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr);
      } else if (rc == EAI_SYSTEM) {
        // Only EAI_SYSTEM puts a reason in errno. Other lookup failures leave err at 0, which the
        // caller sees as a name without an address.
        l->err = errno;
      }
      if (res) ::freeaddrinfo(res);
      l->done = true;
      l->cv.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    // The thread could not be started, so nobody would ever set done; waiting below would never
    // end.
    err = e.code().value();
    return false;
  }
  std::unique_lock<std::mutex> g(l->m);
  while (!l->done) {
    if (cancelled(cancel)) {
      err = ECANCELED;
      return false;
    }
    // Releases the mutex while asleep so the lookup can store its result. A finished lookup wakes
    // it early; the 5 ms limit is there to look at the cancel flag.
    l->cv.wait_for(g, std::chrono::milliseconds(kCancelSliceMs));
  }
  err = l->err;
  if (!l->found) return false;
  out.addr = l->addr;
  return true;
}

// Resetting fd to -1 makes a second call harmless, where closing the old number again could hit a
// descriptor opened since.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int wait_fd(int fd, short events, const Deadline& deadline, short& revents, int& err, const std::atomic<bool>* cancel) {
  revents = 0;
  for (;;) {
    // Checked before each poll, so a cancel wins even over a descriptor that is already ready.
    if (cancelled(cancel)) {
      err = ECANCELED;
      return -1;
    }
    int left = deadline.remaining_ms();
    // With a cancel flag and 12 ms left, the polls last about 5, 5 and 2 ms; without one, a single
    // poll covers the whole time.
    int ms = cancel ? std::min(left, kCancelSliceMs) : left;
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, ms);
    if (rc > 0) {
      revents = p.revents;
      if (p.revents & POLLNVAL) {
        err = EBADF;
        return -1;
      }
      // A hang-up or socket error also counts as ready, whatever events asked for. The caller
      // learns the cause from its next call on the socket.
      return 1;
    }
    if (rc < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return -1;
    }
    // A poll that returned 0 may have been just one slice, so only the clock decides on a timeout.
    // Because this comes after the poll, a descriptor that is ready is still reported when the
    // deadline has already passed.
    if (deadline.passed()) {
      err = ETIMEDOUT;
      return 0;
    }
  }
}

bool readable_now(int fd, short* revents) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int rc = ::poll(&p, 1, 0);
    if (rc < 0 && errno == EINTR) continue;
    if (revents) *revents = rc > 0 ? p.revents : 0;
    return rc > 0;
  }
}

bool tcp_listen(int fd, int port, int backlog, int& err) {
  // Lets a host listen again at once after a race whose connections are still in TIME_WAIT;
  // unlike SO_REUSEPORT it never lets a second listener share the port.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in s = to_sockaddr({INADDR_ANY, uint16_t(port)});
  if (::bind(fd, reinterpret_cast<sockaddr*>(&s), sizeof s) == 0 && ::listen(fd, backlog) == 0) return true;
  err = errno;
  return false;
}

int tcp_accept(int listener, int& err) {
  for (;;) {
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so both flags
    // are asked for here.
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      set_nodelay(fd);
      return fd;
    }
    if (errno == EINTR) continue;
    err = errno == EWOULDBLOCK ? EAGAIN : errno;
    return -1;
  }
}

int tcp_socket(int& err) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) err = errno;
  return fd;
}

bool tcp_connect(int fd, const Ipv4& to, const Deadline& deadline, int& err, const std::atomic<bool>* cancel) {
  sockaddr_in s = to_sockaddr(to);
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&s), sizeof s);
  if (rc != 0 && errno != EINPROGRESS && errno != EINTR) {
    err = errno;
    return false;
  }
  if (rc != 0) {
    // An interrupted connect goes on in the background like one in progress.
    short revents = 0;
    if (wait_fd(fd, POLLOUT, deadline, revents, err, cancel) <= 0) return false;
    // Writable only means that the connect has finished, not that it worked. SO_ERROR holds the
    // outcome: 0 for connected, else an errno value such as ECONNREFUSED.
    int pending = 0;
    socklen_t len = sizeof pending;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &len) != 0) pending = errno;
    if (pending != 0) {
      err = pending;
      return false;
    }
  }
  set_nodelay(fd);
  return true;
}

long send_some(int fd, const void* data, size_t n, int& err) {
  for (;;) {
    ssize_t k = ::send(fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (k >= 0) return long(k);
    if (errno == EINTR) continue;
    err = errno == EWOULDBLOCK ? EAGAIN : errno;
    return -1;
  }
}

long recv_some(int fd, void* data, size_t n, int& err) {
  for (;;) {
    ssize_t k = ::recv(fd, data, n, MSG_DONTWAIT);
    if (k >= 0) return long(k);
    if (errno == EINTR) continue;
    err = errno == EWOULDBLOCK ? EAGAIN : errno;
    return -1;
  }
}

// Sends first and waits only when the socket buffer is full. If 4 of 10 bytes fit, p moves on by 4
// and the loop continues with 6. After a failure, part of the data may already have gone out, so
// the message cannot simply be sent again on the same connection.
bool send_all(int fd, const void* data, size_t n, const Deadline& deadline, int& err, const std::atomic<bool>* cancel) {
  auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    long k = send_some(fd, p, n, err);
    if (k > 0) {
      p += k;
      n -= size_t(k);
      continue;
    }
    if (k == 0) {
      err = EPIPE;
      return false;
    }
    if (err != EAGAIN) return false;
    short revents = 0;
    if (wait_fd(fd, POLLOUT, deadline, revents, err, cancel) <= 0) return false;
  }
  return true;
}

bool recv_all(int fd, void* data, size_t n, const Deadline& deadline, int& err, const std::atomic<bool>* cancel) {
  auto* p = static_cast<uint8_t*>(data);
  while (n > 0) {
    long k = recv_some(fd, p, n, err);
    if (k > 0) {
      p += k;
      n -= size_t(k);
      continue;
    }
    if (k == 0) {
      // Clears the EAGAIN an earlier pass may have left, so that err 0 reliably means the peer
      // closed before all n bytes came.
      err = 0;
      return false;
    }
    if (err != EAGAIN) return false;
    short revents = 0;
    if (wait_fd(fd, POLLIN, deadline, revents, err, cancel) <= 0) return false;
  }
  return true;
}

void shutdown_send(int fd) {
  if (fd >= 0) ::shutdown(fd, SHUT_WR);
}

// MSG_PEEK leaves the byte queued for the next recv_some or recv_all.
int peek_byte(int fd, int& err) {
  for (;;) {
    char c;
    ssize_t k = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (k >= 0) return int(k);
    if (errno == EINTR) continue;
    err = errno == EWOULDBLOCK ? EAGAIN : errno;
    return -1;
  }
}

int udp_socket(int& err) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) err = errno;
  return fd;
}

bool udp_allow_broadcast(int fd, int& err) {
  int one = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) == 0) return true;
  err = errno;
  return false;
}

bool udp_bind(int fd, int port, bool reuse, int& err) {
  if (reuse) {
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  }
  sockaddr_in s = to_sockaddr({INADDR_ANY, uint16_t(port)});
  if (::bind(fd, reinterpret_cast<sockaddr*>(&s), sizeof s) == 0) return true;
  err = errno;
  return false;
}

bool udp_send_to(int fd, const Ipv4& to, const void* data, size_t n, int& err) {
  sockaddr_in s = to_sockaddr(to);
  for (;;) {
    ssize_t k = ::sendto(fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&s), sizeof s);
    if (k >= 0) return size_t(k) == n;
    if (errno == EINTR) continue;
    err = errno;
    return false;
  }
}

long udp_receive(int fd, void* data, size_t cap, Ipv4& from, int& err) {
  for (;;) {
    sockaddr_in s{};
    // recvfrom overwrites len, so it is set afresh for every attempt.
    socklen_t len = sizeof s;
    ssize_t k = ::recvfrom(fd, data, cap, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&s), &len);
    // Unlike in recv_some, 0 here is an empty datagram and not a closed peer.
    if (k >= 0) {
      from.addr = ntohl(s.sin_addr.s_addr);
      from.port = ntohs(s.sin_port);
      return long(k);
    }
    if (errno == EINTR) continue;
    err = errno == EWOULDBLOCK ? EAGAIN : errno;
    return -1;
  }
}

// After a bind to port 0 this gives the port the system picked.
int local_port(int fd) {
  sockaddr_in s{};
  socklen_t len = sizeof s;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&s), &len) != 0) return -1;
  return ntohs(s.sin_port);
}

}  // namespace plat
