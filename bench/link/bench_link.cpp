// bench_link [FRAMES]
// 1. A race of N cabinets on loopback (N = 2 and 8): the host on this thread, each client on
//    its own, exchanging FRAMES frames (default 3000) as fast as they can; the time a frame
//    takes against the arcade's frame period (1 / 57.52416 s), on wall time and on the host
//    thread's CPU time.
// 2. A listening lobby updated at 60 Hz for 3 s while another thread sends 20,000 beacons a
//    second of random race ids at it; the mean update (thread CPU and wall) and the worst
//    against a 60 Hz picture.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "bench_time.h"
#include "net/lobby.h"
#include "net/net_link.h"
#include "net/wire.h"

namespace {

using Clock = std::chrono::steady_clock;
// Both periods are in microseconds, about 17384 and 16667, so a time divided by one gives its
// share of the period: a 100 us exchange is 0.0058 of an arcade frame.
constexpr double kFramePeriodUs = 1e6 / 57.52416;
constexpr double kPictureUs = 1e6 / 60;

// Binds with port 0, which makes the system choose a port, and reads the choice back. The socket
// is closed before returning so that the caller can bind the number itself.
int free_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// std::exit does not unwind the stack, so client threads still running are not destroyed while
// joinable, which would call std::terminate.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

// Connects the clients one at a time, starts the race on both sides, then runs the same number of
// exchanges on each cabinet. Only the host's loop is timed.
void exchange_bench(int cabinets, int frames) {
  net::NetLink host;
  std::vector<std::unique_ptr<net::NetLink>> clients;
  std::string error;
  int port = free_port();
  if (!host.host(port, "bench", error)) fail(error);
  for (int i = 1; i < cabinets; ++i) {
    auto c = std::make_unique<net::NetLink>();
    std::string join_error;
    bool joined = false;
    // The join runs on a thread of its own because this thread has to be accepting at the same
    // time.
    std::thread t([&] { joined = c->join("127.0.0.1", port, "bench", join_error); });
    bool accepted = host.accept_one(10000, error);
    // The thread writes joined and join_error and uses c by reference, so it must end before they
    // are read and before c is moved into the list.
    t.join();
    if (!joined || !accepted) fail(join_error + error);
    clients.push_back(std::move(c));
  }
  if (!host.start(std::vector<uint8_t>(net::kStartPayload), error)) fail(error);
  for (auto& c : clients)
    if (!c->wait_start(10000, error)) fail(error);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // The link pointer is captured by value because c names another client on the next turn.
  // Everything taken by reference outlives the threads, which are joined below.
  for (auto& c : clients)
    threads.emplace_back([&, link = c.get()] {
      uint8_t block[1024] = {}, bytes[8], blocks[8][1024];
      for (int f = 0; f < frames; ++f)
        if (!link->exchange(uint32_t(f), 3, block, bytes, blocks)) {
          // A client only counts its failure and stops; the main thread reports it after the
          // joins.
          failures.fetch_add(1);
          return;
        }
    });
  uint8_t block[1024] = {}, bytes[8], blocks[8][1024];
  bench::Timer t;
  for (int f = 0; f < frames; ++f)
    if (!host.exchange(uint32_t(f), 3, block, bytes, blocks)) fail("the host lost the link");
  // Both times are read before the joins, so waiting for the clients to finish is not counted. The
  // loop variable below then hides the timer t.
  const double us = t.wall() * 1e6 / frames, cpu_us = t.cpu() * 1e6 / frames;
  for (auto& t : threads) t.join();
  if (failures.load()) fail("a client lost the link");
  std::printf(
      "link exchange, %d cabinets: %.1f us a frame wall (%.4f of the frame period), %.1f us of the host "
      "thread's CPU (%.4f; goal below 0.01)\n",
      cabinets, us, us / kFramePeriodUs, cpu_us, cpu_us / kFramePeriodUs);
}

void flood_bench() {
  net::Lobby lobby;
  int port = free_port();
  lobby.listen_for_races(port, "bench");
  // Success is judged by the lobby showing the requested port as its listening port.
  if (lobby.listen_port != port) fail("cannot listen for beacons");
  std::atomic<bool> stop{false};
  std::atomic<long> sent{0};
  std::thread sender([&] {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Beacons go to the port after the one given to the lobby.
    to.sin_port = htons(uint16_t(port + 1));
    uint8_t d[30 + 8] = {'D', '2', 'L', 'K', 0, 4};
    std::memcpy(d + 9, "bench", 5);
    // Equals the length of the address text at offset 30, which fills the 38-byte datagram to its
    // end.
    d[29] = 8;
    std::memcpy(d + 30, "0.0.0.00", 8);
    // The fixed seed sends the same sequence of race ids on every run.
    std::mt19937 rng(1);
    auto next = Clock::now();
    while (!stop.load()) {
      // 20 beacons every millisecond.
      for (int i = 0; i < 20; ++i) {
        net::put_be32(d + 25, rng());
        sendto(s, d, sizeof d, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        sent.fetch_add(1);
      }
      // The schedule advances by fixed steps rather than from the wake-up time, so after a late
      // wake-up the next sleeps return at once until the sender has caught up.
      next += std::chrono::milliseconds(1);
      std::this_thread::sleep_until(next);
    }
    close(s);
  });
  std::vector<double> us, cpu_us;
  long taken = 0;
  auto picture = std::chrono::microseconds(16667);
  auto next = Clock::now() + picture;
  auto end = Clock::now() + std::chrono::seconds(3);
  // Gives about 180 updates in the 3 s. The sleep lies outside the timer, so only update itself is
  // measured.
  while (Clock::now() < end) {
    std::this_thread::sleep_until(next);
    next += picture;
    bench::Timer t;
    lobby.update();
    us.push_back(t.wall() * 1e6);
    cpu_us.push_back(t.cpu() * 1e6);
    taken += lobby.beacons_taken;
  }
  // The sender loops until this flag is set, so it must come before the join.
  stop.store(true);
  sender.join();
  double mean = 0, mean_cpu = 0;
  for (double u : us) mean += u;
  for (double u : cpu_us) mean_cpu += u;
  mean /= double(us.size());
  mean_cpu /= double(cpu_us.size());
  double worst = *std::max_element(us.begin(), us.end());
  std::printf(
      "lobby update under %.0f beacons/s: %.1f us of thread CPU, %.4f of a 60 Hz picture (goal below 0.01); "
      "%.1f us wall (worst %.1f us); %ld datagrams taken in %zu updates, %zu races listed\n",
      double(sent.load()) / 3.0, mean_cpu, mean_cpu / kPictureUs, mean, worst, taken, us.size(), lobby.races.size());
}

}  // namespace

int main(int argc, char** argv) {
  int frames = argc > 1 ? std::atoi(argv[1]) : 3000;
  // The frame count is a divisor in the averages. Text that is not a number becomes 0 in atoi and
  // also ends here.
  if (frames < 1) fail("FRAMES must be 1 or more");
  exchange_bench(2, frames);
  exchange_bench(8, frames);
  flood_bench();
  return 0;
}
