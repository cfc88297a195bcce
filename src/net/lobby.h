#pragma once
// The lobby behind the Link play screens: hosts a race on this PC or joins one elsewhere,
// lists the races other PCs announce by beacon, and waits until the race can start. Every
// operation runs on the picture thread and none of them waits: hellos, the join and the start
// message progress across calls to update. Joining runs on the "lobby join" thread, which
// leave, host, join and the destructor end at once through a cancel flag.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "net/beacon.h"
#include "net/net_link.h"

namespace net {

class Lobby {
 public:
  enum State : int32_t { idle = 0, hosting = 1, joining = 2, joined = 3, started = 4, failed = 5 };
  // Datagrams one update takes, and races listed, at most: a flood neither holds the picture
  // thread nor grows the list.
  static constexpr int kDatagramsPerUpdate = 64;
  static constexpr size_t kMaxRaces = 32;
  static constexpr int64_t kRaceExpiryNs = 3000000000;
  static constexpr int64_t kBeaconPeriodNs = 1000000000;

  int32_t state = idle;
  std::string error;
  std::string join_host;
  int32_t port = 9178;
  std::vector<Race> races;
  NetLink link;
  int beacon_sender = -1;
  int beacon_listener = -1;
  int32_t listen_port = -1;
  bool listen_failure_reported = false;
  std::string game;
  uint32_t race_id = 0;
  int64_t last_beacon = 0;
  std::thread join_thread;
  std::atomic<int32_t> join_result{0};
  std::string join_error;
  // Ends a running join; set by leave, host, join and the destructor.
  std::atomic<bool> join_cancel{false};
  // The monotonic clock in ns (tests put their own).
  std::function<int64_t()> clock;
  // Datagrams the last update took.
  int beacons_taken = 0;

  Lobby();
  Lobby(const Lobby&) = delete;
  Lobby& operator=(const Lobby&) = delete;
  ~Lobby();

  bool host(int port, const std::string& game);
  void join(const std::string& host, int port, const std::string& game);
  void leave();
  void listen_for_races(int port, const std::string& game);
  void update();

 private:
  void end_join();
  void take_beacons(int64_t now);
  void heard(const Race& r, int64_t now);
};

}  // namespace net
