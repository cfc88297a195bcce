#pragma once
// The TCP link of a linked race. One PC hosts (cabinet 1) and takes up to seven others after
// checking their hello; at the start it numbers them and sends each its start message; then
// every frame each client sends the host its byte and block and the host answers with all of
// them, which keeps every PC on the same frame. All numbers on the wire are big-endian.
//
// What arrives is read against one deadline per message (a hello, a reply, a start, a
// frame's whole exchange with its sends), never per read, so a peer that drips bytes or
// stops reading holds this PC no longer than that. Hellos and the start message are read
// as they arrive, across calls with a zero time limit. The race's first frame has a longer
// limit of its own, for the joined PCs' game switches. A PC turned away gets its answer and an
// orderly close, never a reset.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "board/link_port.h"
#include "plat/socket.h"

namespace net {

// Cabinets in a race at most: the host and seven clients.
inline constexpr int kMaxCabinets = 8;
// Hellos read at once; later PCs wait in the listen backlog.
inline constexpr size_t kMaxPendingHellos = 8;
// Turned-away connections kept open at once while what their PCs still send is drained.
inline constexpr size_t kMaxClosing = 16;
// The settings payload a start message carries.
inline constexpr size_t kStartPayload = 58;

// Reads exactly n bytes within timeout_ms for the whole read.
bool recv_all(int socket, uint8_t* buffer, size_t n, int timeout_ms);
// Closes the socket when it is open and sets it to -1.
void close_socket(int& socket);

class NetLink : public m3::LinkPort {
 public:
  std::vector<uint8_t> start_payload;  // a client's payload from the host's start
  int32_t connect_ms = 3000;           // a connection attempt
  int32_t exchange_ms = 5000;          // a frame's whole exchange, sends included
  int32_t hello_ms = 2000;             // a hello, from its accept
  int32_t reply_ms = 5000;             // the reply to a hello, and a start message once begun
  // The race's first exchange (frame 0). The host starts its board as soon as it has sent the
  // start messages; each joined PC starts its own only after its game switch, which loads the
  // set and settles its EEPROM and can take several seconds on a busy PC, so frame 0 waits for
  // the slowest switch as well.
  int32_t first_exchange_ms = 30000;
  // Set when the program ends: an exchange waiting on the other PCs gives up at once (false).
  std::atomic<bool> abandon{false};
  int listen_socket = -1;
  int host_socket = -1;
  std::vector<int> clients;  // client i is cabinet i + 2
  int32_t number = 1;
  int32_t count = 1;
  std::string game;
  std::vector<uint8_t> buffer;

  NetLink() = default;
  NetLink(const NetLink&) = delete;
  NetLink& operator=(const NetLink&) = delete;
  ~NetLink() override;

  // Host: listens on every local address at port (backlog 8).
  bool host(int port, const std::string& game, std::string& error);
  // Host: waits at most timeout_ms for a hello to be decided. True when a PC joined; false
  // with a text when one was turned away; false without one when nothing was decided.
  bool accept_one(int timeout_ms, std::string& error);
  // Host: drops clients whose connection has gone; how many.
  int prune_dead_clients();
  // Hellos being read.
  size_t pending_hellos() const { return pending.size(); }

  // Client: connects, sends the hello and reads the reply; true when accepted. A cancel flag
  // that becomes true ends it at once (false, no text) wherever it waits.
  bool join(const std::string& host, int port, const std::string& game, std::string& error,
            const std::atomic<bool>* cancel = nullptr);
  // Client: waits at most timeout_ms for the start message; true once it came whole and sound.
  bool wait_start(int timeout_ms, std::string& error);

  // Host: numbers the cabinets, closes the listener and sends every client its start.
  bool start(const std::vector<uint8_t>& payload, std::string& error);

  int cabinet_number() override { return number; }
  int cabinet_count() override { return count; }
  bool exchange(uint32_t frame, uint8_t byte, const uint8_t block[1024], uint8_t out_bytes[],
                uint8_t out_blocks[][1024]) override;

  void close();

 private:
  struct Hello {
    int fd = -1;
    plat::Deadline deadline;
    uint8_t bytes[23 + 32] = {};
    size_t have = 0;
  };
  enum class Outcome { waiting, joined, turned_away, dropped };

  // A turned-away PC's connection: its answer sent and its sending side shut, it is read and
  // dropped until the PC closes or the deadline passes. Closing it with bytes unread would
  // reset it, and a reset can throw away the answer before the PC reads it.
  struct Closing {
    int fd = -1;
    plat::Deadline deadline;
  };

  std::vector<Hello> pending;
  std::vector<Closing> closing;
  // The start message as it arrives.
  uint8_t start_head[8] = {};
  size_t start_have = 0;
  plat::Deadline start_deadline;

  Outcome advance_hello(Hello& h, std::string& error);
  Outcome decide_hello(Hello& h, std::string& error);
  void refuse_protocol(Hello& h, std::string& error);
  // Moves a turned-away hello's connection to `closing`.
  void turn_away(Hello& h);
  // Reads and drops what the closing connections hold; closes those that are done.
  void drain_closing();
  // 1 the start came, -1 it failed (error set), 0 not yet.
  int advance_start(std::string& error);
  bool wait_any(const plat::Deadline& until);
};

}  // namespace net
