#pragma once
// The race beacon: a host announces its race once a second in one UDP datagram on its link
// port + 1, to the broadcast address and to this PC's loopback broadcast (which reaches every
// listener on this PC, unlike 127.0.0.1, which reaches only one of them).
//
//   0 "D2LK" | 4 protocol (2) | 6 TCP port (2) | 8 cabinets (1) | 9 game field (16)
//   25 race id (4) | 29 n (1) | 30 version (n <= 32)
#include <cstdint>
#include <string>

namespace net {

struct Race {
  std::string address;  // the sender, dotted
  int32_t port = 0;
  int32_t cabinets = 0;
  std::string game;
  uint32_t race_id = 0;
  int32_t protocol = 0;
  std::string version;  // as sent (raw: show it through net::printable)
  int64_t heard = 0;    // ns of the monotonic clock
  // Which copies refresh it: this PC's loopback copy and one network address.
  bool heard_local = false;
  bool heard_network = false;
};

inline constexpr size_t kBeaconMin = 29;
inline constexpr size_t kBeaconMax = 64;

// A UDP socket allowed to broadcast; false (socket -1) when no socket could be made.
bool open_beacon_sender(int& socket, int port);
// A UDP socket bound with address reuse to every local address at port + 1; true when bound
// (a socket whose bind failed stays in the slot).
bool open_beacon_listener(int& socket, int port, int* error_code = nullptr);
// The beacon to the broadcast address and the loopback broadcast; failures are ignored.
void send_beacon(int socket, int port, int cabinets, const std::string& game, uint32_t race_id);
// Parses one datagram from the sender's dotted address; false when it is no beacon.
bool parse_beacon(const uint8_t* d, size_t n, const std::string& from, Race& race);
// The next beacon waiting on the listener, without waiting; false when none is left. Other
// datagrams are dropped on the way; `taken` counts every datagram received.
bool receive_beacon(int socket, Race& race, int* taken = nullptr, int limit = 1 << 30);
// The note on a race's version for the list: "" when it can race this PC.
std::string version_mismatch_text(const Race& race);

}  // namespace net
