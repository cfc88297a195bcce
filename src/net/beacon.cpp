/*
 * Announces a race over UDP and reads such announcements back. send_beacon and parse_beacon must
 * agree on the byte layout, and both ends add 1 to the link port. A listener's datagrams pass
 * through receive_beacon, which hands each to parse_beacon until one is accepted;
 * version_mismatch_text then judges the protocol and version it stored.
 */
#include "net/beacon.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "net/net_link.h"
#include "net/switches.h"
#include "net/wire.h"
#include "plat/socket.h"

namespace net {

namespace {

bool log_beacons() {
  const bool on = net_switches().log_beacon;
  return on;
}

constexpr uint32_t kBroadcast = 0xFFFFFFFF;
constexpr uint32_t kLoopbackBroadcast = 0x7FFFFFFF;

}  // namespace

bool open_beacon_sender(int& socket, int /*port*/) {
  close_socket(socket);
  int err = 0;
  socket = plat::udp_socket(err);
  // From here on a false result leaves the new socket open in the slot, for the caller to close.
  if (socket < 0) return false;
  return plat::udp_allow_broadcast(socket, err);
}

bool open_beacon_listener(int& socket, int port, int* error_code) {
  close_socket(socket);
  int err = 0;
  socket = plat::udp_socket(err);
  bool ok = socket >= 0 && plat::udp_bind(socket, port + 1, true, err);
  if (!ok && error_code) *error_code = err;
  if (log_beacons()) std::fprintf(stderr, "beacon: listening on UDP %d: %s\n", port + 1, ok ? "yes" : "no");
  return ok;
}

void send_beacon(int socket, int port, int cabinets, const std::string& game, uint32_t race_id) {
  std::vector<uint8_t> m(kMagic, kMagic + 4);
  // The fixed fields end at byte 28; the version text is appended behind them.
  m.resize(29);
  put_be16(m.data() + 4, kProtocol);
  put_be16(m.data() + 6, uint32_t(port));
  m[8] = uint8_t(cabinets);
  auto field = game_field(game);
  std::memcpy(m.data() + 9, field.data(), 16);
  put_be32(m.data() + 25, race_id);
  put_text(m, link_version());
  int err = 0;
  plat::udp_send_to(socket, {kBroadcast, uint16_t(port + 1)}, m.data(), m.size(), err);
  plat::udp_send_to(socket, {kLoopbackBroadcast, uint16_t(port + 1)}, m.data(), m.size(), err);
}

bool parse_beacon(const uint8_t* d, size_t n, const std::string& from, Race& race) {
  if (n < kBeaconMin || !has_magic(d)) return false;
  // The reset also clears heard and both copy flags, which the receiver must fill in. A rejected
  // datagram leaves race untouched.
  race = Race{};
  race.protocol = int32_t(be16(d + 4));
  // The length byte must be covered by the datagram: a length of 5 needs at least 35 bytes.
  // Otherwise the version stays empty and the beacon still counts.
  if (race.protocol > 3 && n > 29 && size_t(d[29]) + 30 <= n)
    race.version.assign(reinterpret_cast<const char*>(d + 30), std::min<size_t>(d[29], kMaxVersion));
  race.address = from;
  race.port = int32_t(be16(d + 6));
  race.cabinets = d[8];
  race.game = until_zero(d + 9, 16);
  race.race_id = be32(d + 25);
  return true;
}

bool receive_beacon(int socket, Race& race, int* taken, int limit) {
  for (int i = 0; i < limit; ++i) {
    uint8_t d[kBeaconMax];
    plat::Ipv4 from;
    int err = 0;
    long n = plat::udp_receive(socket, d, sizeof d, from, err);
    // False also comes back when limit datagrams held no beacon, so more may still be waiting.
    if (n < 0) return false;
    if (taken) ++*taken;
    std::string address = from.dotted();
    if (log_beacons()) std::fprintf(stderr, "beacon: %ld bytes from %s\n", n, address.c_str());
    if (parse_beacon(d, size_t(n), address, race)) return true;
  }
  return false;
}

std::string version_mismatch_text(const Race& race) {
  // Versions are compared only between equal protocols.
  if (race.protocol < kProtocol) return "an older Ostrel";
  if (race.protocol > kProtocol) return "a newer Ostrel";
  return race.version == link_version() ? "" : "needs the same version";
}

}  // namespace net
