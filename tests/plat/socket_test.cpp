// The socket layer on loopback: deadlines, the non-blocking connect, listeners, interrupted
// waits, close-on-exec and sends to a reset peer.
#include "plat/socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>

#include <cerrno>
#include <csignal>
#include <thread>
#include <vector>

#include "support/raw_peer.h"

namespace {

using test_support::RawListener;
using test_support::RawPeer;

// 123456 is no real error number; even then the text must not be empty or end in a stop.
TEST(Socket, ErrorTextHasNoTrailingStop) {
  EXPECT_EQ(plat::error_text(ECONNREFUSED), "Connection refused");
  EXPECT_EQ(plat::error_text(ETIMEDOUT), "Connection timed out");
  std::string t = plat::error_text(123456);
  EXPECT_FALSE(t.empty());
  EXPECT_NE(t.back(), '.');
}

TEST(Socket, ListenerPortIsNotShared) {
  int err = 0;
  int a = plat::tcp_socket(err), b = plat::tcp_socket(err);
  // Port 0 lets the system pick a free port, which local_port then reports for the second socket
  // to try.
  ASSERT_TRUE(plat::tcp_listen(a, 0, 8, err));
  int port = plat::local_port(a);
  EXPECT_FALSE(plat::tcp_listen(b, port, 8, err)) << "SO_REUSEADDR lets no second listener in";
  EXPECT_EQ(err, EADDRINUSE);
  plat::close_fd(a);
  plat::close_fd(b);
  // close_fd also sets the caller's variable to -1, so a stale number can't be closed twice.
  EXPECT_EQ(a, -1);
}

TEST(Socket, EverySocketIsCloseOnExecAndNonBlocking) {
  int err = 0;
  int l = plat::tcp_socket(err);
  ASSERT_TRUE(plat::tcp_listen(l, 0, 8, err));
  int c = plat::tcp_socket(err);
  ASSERT_TRUE(plat::tcp_connect(c, {0x7F000001, uint16_t(plat::local_port(l))}, plat::Deadline::in_ms(5000), err));
  int a = -1;
  // The listener doesn't block, so an accept can come back empty before the connection is queued.
  // The loop waits for the listener to become readable between tries, up to 1000 times.
  for (int i = 0; i < 1000 && a < 0; ++i) {
    a = plat::tcp_accept(l, err);
    if (a < 0) test_support::readable_within(l, 10);
  }
  int u = plat::udp_socket(err);
  for (int fd : {l, c, a, u}) {
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << "a spawned process must not keep the port";
    EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
  }
  for (int fd : {l, c, a, u}) close(fd);
}

TEST(Socket, ConnectTimesOutCancelsAndIsRefused) {
  // A listener whose accept queue is full drops further handshakes, so a connect waits.
  RawListener full;
  listen(full.fd, 0);
  std::vector<RawPeer> fill;
  int err = 0;
  int timed_out = 0;
  // Connections that succeed are kept in fill so that they go on occupying the queue. The first
  // connect to time out shows that it is full, and the cancel case below relies on that.
  for (int i = 0; i < 8 && !timed_out; ++i) {
    int fd = plat::tcp_socket(err);
    if (plat::tcp_connect(fd, {0x7F000001, uint16_t(full.port)}, plat::Deadline::in_ms(100), err))
      fill.emplace_back(fd);
    else {
      EXPECT_EQ(err, ETIMEDOUT);
      timed_out = 1;
      close(fd);
    }
  }
  ASSERT_TRUE(timed_out) << "a connect to a full queue should have waited";

  std::atomic<bool> cancel{false};
  int fd = plat::tcp_socket(err);
  std::thread t([&] {
    // With an hour until the deadline, only the cancel flag can end this connect in reasonable
    // time.
    EXPECT_FALSE(
        plat::tcp_connect(fd, {0x7F000001, uint16_t(full.port)}, plat::Deadline::in_ms(3600000), err, &cancel));
    EXPECT_EQ(err, ECANCELED);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  cancel.store(true);
  t.join();
  close(fd);

  int port;
  {
    // The listener lives only for this block; afterwards nothing listens on its port, so a connect
    // is refused at once instead of timing out.
    RawListener gone;
    port = gone.port;
  }
  fd = plat::tcp_socket(err);
  EXPECT_FALSE(plat::tcp_connect(fd, {0x7F000001, uint16_t(port)}, plat::Deadline::in_ms(5000), err));
  EXPECT_EQ(err, ECONNREFUSED);
  close(fd);
}

void on_signal(int) {}

TEST(Socket, InterruptedWaitsAreRetried) {
  struct sigaction sa {};
  sa.sa_handler = on_signal;  // no SA_RESTART: poll returns EINTR
  sigaction(SIGUSR1, &sa, nullptr);
  RawListener l;
  RawPeer peer = RawPeer::connect_to(l.port);
  RawPeer mine = l.accept_one();
  std::atomic<bool> done{false};
  pthread_t reader = pthread_self();
  // The signals go to the test's own thread, which is the one waiting in recv_all. About 20 arrive
  // before the data is sent and more follow until done is set, so the wait is interrupted both
  // before and around the arrival.
  std::thread noise([&] {
    for (int i = 0; i < 20; ++i) {
      pthread_kill(reader, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    peer.send({1, 2, 3});
    while (!done.load()) {
      pthread_kill(reader, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  uint8_t got[3] = {};
  int err = 0;
  EXPECT_TRUE(plat::recv_all(mine.fd, got, 3, plat::Deadline::in_ms(60000), err)) << plat::error_text(err);
  // Must come before the join, since the noise thread loops until it sees this.
  done.store(true);
  noise.join();
  EXPECT_EQ(got[2], 3);
}

TEST(Socket, SendToAResetPeerFailsWithoutSigpipe) {
  // With the default action a SIGPIPE would kill the test process, so reaching the checks at all
  // shows that the send raised none.
  ASSERT_NE(std::signal(SIGPIPE, SIG_DFL), SIG_ERR);
  RawListener l;
  RawPeer peer = RawPeer::connect_to(l.port);
  RawPeer mine = l.accept_one();
  peer.reset();
  // Waits until the reset has arrived, so the first send meets a connection already broken.
  test_support::readable_within(mine.fd, 5000);
  std::vector<uint8_t> big(1 << 20);
  int err = 0;
  EXPECT_FALSE(plat::send_all(mine.fd, big.data(), big.size(), plat::Deadline::in_ms(5000), err));
  EXPECT_TRUE(err == ECONNRESET || err == EPIPE) << plat::error_text(err);
  // The first failure used up the pending socket error; from then on a send reports EPIPE.
  EXPECT_FALSE(plat::send_all(mine.fd, big.data(), 1, plat::Deadline::in_ms(5000), err));
  EXPECT_EQ(err, EPIPE);
}

TEST(Socket, LookupTakesDottedAddressesAndNames) {
  plat::Ipv4 a;
  int err = 0;
  ASSERT_TRUE(plat::resolve_ipv4("127.0.0.9", 77, a, err));
  EXPECT_EQ(a.addr, 0x7F000009u);
  EXPECT_EQ(a.port, 77);
  EXPECT_EQ(a.dotted(), "127.0.0.9");
  ASSERT_TRUE(plat::resolve_ipv4("localhost", 78, a, err));
  EXPECT_EQ(a.addr >> 24, 127u);
  // The .invalid domain is reserved and never resolves, so this lookup fails on whatever network
  // the test runs.
  EXPECT_FALSE(plat::resolve_ipv4("host.invalid", 78, a, err));
}

}  // namespace
