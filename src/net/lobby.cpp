/*
 * Runs link play as a state machine that update advances: hosting accepts cabinets and sends
 * beacons, joining waits for the join thread, and joined polls for the start message. Beacons from
 * other hosts are gathered in any state once listen_for_races has opened a port. The join thread
 * hands its outcome over through join_result and leaves state alone. host and join both begin with
 * leave, so an earlier session is ended first.
 */
#include "net/lobby.h"

#include <chrono>
#include <cstdio>
#include <random>

#include "plat/socket.h"
#include "plat/system.h"

namespace net {

Lobby::Lobby() {
  clock = [] {
    return int64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  };
}

Lobby::~Lobby() {
  leave();
  close_socket(beacon_listener);
  close_socket(beacon_sender);
}

void Lobby::end_join() {
  if (!join_thread.joinable()) return;
  // The flag is lowered again only after the thread has ended, or the next join would be cancelled
  // at its start. Clearing the result keeps an outcome of the ended join from being taken for a
  // new one.
  join_cancel.store(true, std::memory_order_release);
  join_thread.join();
  join_cancel.store(false, std::memory_order_release);
  join_result.store(0);
}

void Lobby::leave() {
  // The thread uses link, so it must have ended before the link is closed.
  end_join();
  link.close();
  close_socket(beacon_sender);
  // The message of a failure survives this call; a later leave, from idle, clears it.
  if (state != failed) error.clear();
  state = idle;
}

bool Lobby::host(int race_port, const std::string& game_id) {
  leave();
  port = race_port;
  game = game_id;
  if (!link.host(port, game, error)) {
    link.close();
    state = failed;
    return false;
  }
  open_beacon_sender(beacon_sender, port);
  race_id = uint32_t(std::random_device{}());
  // With 0 the first update announces the race at once, provided the clock is already past
  // kBeaconPeriodNs.
  last_beacon = 0;
  state = hosting;
  return true;
}

void Lobby::join(const std::string& host_name, int race_port, const std::string& game_id) {
  leave();
  join_host = host_name;
  port = race_port;
  game = game_id;
  join_result.store(0);
  state = joining;
  // The strings are captured by value because the thread outlives this call's references.
  join_thread = std::thread([this, host_name, race_port, game_id] {
    plat::set_thread_name("lobby join");
    std::string text;
    bool ok = link.join(host_name, race_port, game_id, text, &join_cancel);
    join_error = text;
    // 1 is success and 2 failure; 0 means still running. join_error is written first, so whoever
    // reads a nonzero result with acquire also sees the text.
    join_result.exchange(ok ? 1 : 2, std::memory_order_acq_rel);
  });
}

void Lobby::listen_for_races(int race_port, const std::string& game_id) {
  game = game_id;
  // On the same port the list is kept, and the new game applies to races added from now on. After
  // a failure listen_port is -1, so the next call tries again.
  if (race_port == listen_port) return;
  int err = 0;
  if (open_beacon_listener(beacon_listener, race_port, &err)) {
    listen_port = race_port;
  } else {
    listen_port = -1;
    if (!listen_failure_reported)
      std::fprintf(stderr, "link: cannot hear races on UDP port %d: %s\n", race_port + 1,
                   plat::error_text(err).c_str());
    listen_failure_reported = true;
  }
  races.clear();
}

void Lobby::heard(const Race& r, int64_t now) {
  bool local = r.address == "127.0.0.1";
  Race* match = nullptr;
  // A race is refreshed only by its own copies: this PC's loopback copy, and the network
  // address it was first heard from (a loopback race takes the first network address once).
  for (Race& x : races) {
    if (x.race_id != r.race_id) continue;
    if (local ? x.heard_local : (x.heard_network && x.address == r.address)) {
      match = &x;
      break;
    }
  }
  // Reached when no entry already holds this copy. A race known by loopback takes the network
  // address here; the same race id from a second network address matches nothing and may become an
  // entry of its own.
  if (!match)
    for (Race& x : races)
      if (x.race_id == r.race_id && (local ? !x.heard_local : !x.heard_network)) {
        match = &x;
        break;
      }
  if (match) {
    if (local) {
      match->heard_local = true;
    } else {
      match->address = r.address;
      match->heard_network = true;
    }
    match->port = r.port;
    match->cabinets = r.cabinets;
    match->heard = now;
    return;
  }
  // The game and the size limit are checked for new entries, not for refreshes.
  if (r.game != game || races.size() >= kMaxRaces) return;
  Race n = r;
  n.heard = now;
  n.heard_local = local;
  n.heard_network = !local;
  races.push_back(n);
}

void Lobby::take_beacons(int64_t now) {
  Race r;
  // Datagrams that are no beacons count too: after 60 of them, 4 remain for this update.
  while (beacons_taken < kDatagramsPerUpdate &&
         receive_beacon(beacon_listener, r, &beacons_taken, kDatagramsPerUpdate - beacons_taken))
    heard(r, now);
}

void Lobby::update() {
  int64_t now = clock();
  beacons_taken = 0;
  if (listen_port != -1) {
    take_beacons(now);
    // A race goes once it has been silent for more than three beacon periods; this host's own race
    // is dropped at once.
    std::erase_if(races, [&](const Race& r) {
      return now - r.heard > kRaceExpiryNs || (state == hosting && r.race_id == race_id);
    });
  }
  if (state == hosting) {
    for (;;) {
      std::string text;
      if (link.accept_one(0, text)) continue;
      // False with no text means nobody is waiting; with a text, one caller failed and the next is
      // tried.
      if (text.empty()) break;
      std::fprintf(stderr, "%s\n", text.c_str());
    }
    // Pruning comes before the beacon so that the announced count, clients plus this PC, leaves
    // out dead ones.
    link.prune_dead_clients();
    if (now - last_beacon > kBeaconPeriodNs) {
      send_beacon(beacon_sender, port, int(link.clients.size()) + 1, game, race_id);
      last_beacon = now;
    }
  } else if (state == joining) {
    int r = join_result.load(std::memory_order_acquire);
    if (r != 0) {
      // Storing the result is the thread's last step, so this join hardly waits. After it the link
      // belongs to this thread again.
      join_thread.join();
      join_result.store(0);
      if (r == 1) {
        state = joined;
      } else {
        error = join_error;
        link.close();
        state = failed;
      }
    }
  } else if (state == joined) {
    std::string text;
    // False without a text means the start message has not come yet, and the state stays joined.
    if (link.wait_start(0, text)) {
      state = started;
    } else if (!text.empty()) {
      error = text;
      link.close();
      state = failed;
    }
  }
}

}  // namespace net
