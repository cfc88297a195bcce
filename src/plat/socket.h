#pragma once
// IPv4 sockets for linked play. Every socket is non-blocking and close-on-exec; every wait is
// a poll against a deadline (interrupted calls are retried with the time left), so a peer that
// drips bytes or never reads holds a caller no longer than the deadline it was given. Sends
// never raise SIGPIPE. Failures return false or -1 with the errno value in `err`.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

using Clock = std::chrono::steady_clock;

// A point in time that a whole message must arrive by.
struct Deadline {
  Clock::time_point at;
  static Deadline in_ms(int64_t ms) { return {Clock::now() + std::chrono::milliseconds(ms)}; }
  // Milliseconds left, 0 when passed (rounded up, so a wait never ends just short of it).
  int remaining_ms() const;
  bool passed() const { return Clock::now() >= at; }
};

// The system's text for an errno value, without a trailing full stop or line end.
std::string error_text(int code);

// An IPv4 address and port in host byte order.
struct Ipv4 {
  uint32_t addr = 0;
  uint16_t port = 0;
  std::string dotted() const;
};
// "a.b.c.d" -> address; false for anything else.
bool parse_dotted(const std::string& text, uint32_t& addr);
// A name or dotted address for IPv4 stream sockets. The lookup runs beside the caller, which
// gives up at once when cancel becomes true (err ECANCELED); false with err 0 when the name
// has no IPv4 address.
bool resolve_ipv4(const std::string& host, int port, Ipv4& out, int& err, const std::atomic<bool>* cancel = nullptr);

void close_fd(int& fd);

// Waits until fd has one of events (POLLIN, POLLOUT) or the deadline passes. 1 ready (revents
// filled), 0 timed out, -1 error or cancelled (err). A cancel flag is looked at every few ms.
int wait_fd(int fd, short events, const Deadline& deadline, short& revents, int& err,
            const std::atomic<bool>* cancel = nullptr);
// Whether fd is readable right now (or hung up, or in error).
bool readable_now(int fd, short* revents = nullptr);

// TCP. The listener binds every local address with SO_REUSEADDR; connections get TCP_NODELAY.
// A new TCP socket, -1 on failure.
int tcp_socket(int& err);
// Binds a new TCP socket (tcp_socket) to port on every local address and listens.
bool tcp_listen(int fd, int port, int backlog, int& err);
// One waiting connection, or -1 (err EAGAIN when none is waiting).
int tcp_accept(int listener, int& err);
// Non-blocking connect of a new socket under a time limit; a limit that runs out is ETIMEDOUT.
bool tcp_connect(int fd, const Ipv4& to, const Deadline& deadline, int& err, const std::atomic<bool>* cancel = nullptr);
// Sends all n bytes by the deadline.
bool send_all(int fd, const void* data, size_t n, const Deadline& deadline, int& err,
              const std::atomic<bool>* cancel = nullptr);
// Reads exactly n bytes by the deadline; a peer that closes first is a failure (err 0).
bool recv_all(int fd, void* data, size_t n, const Deadline& deadline, int& err,
              const std::atomic<bool>* cancel = nullptr);
// Reads what is there without waiting, at most n bytes: the count, 0 when the peer has
// closed, -1 when nothing is waiting (err EAGAIN) or on error.
long recv_some(int fd, void* data, size_t n, int& err);
// Sends what fits without waiting: the count, or -1 (err EAGAIN when nothing fits).
long send_some(int fd, const void* data, size_t n, int& err);
// Ends the sending side (FIN after what was sent); the connection still reads.
void shutdown_send(int fd);
// Peeks at one byte without waiting: 1 a byte is waiting, 0 the peer closed, -1 nothing or error.
int peek_byte(int fd, int& err);

// UDP.
int udp_socket(int& err);
bool udp_allow_broadcast(int fd, int& err);
// Binds every local address at port, with SO_REUSEADDR when reuse (several listeners on one PC).
bool udp_bind(int fd, int port, bool reuse, int& err);
bool udp_send_to(int fd, const Ipv4& to, const void* data, size_t n, int& err);
// One datagram without waiting, cut to cap bytes: its size (cut), -1 when none (err EAGAIN).
long udp_receive(int fd, void* data, size_t cap, Ipv4& from, int& err);

// The local port a socket is bound to, -1 on error.
int local_port(int fd);

}  // namespace plat
