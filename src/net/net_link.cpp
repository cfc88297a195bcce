/*
 * Carries a linked race over TCP, from the first hello to the last frame. On the hosting side a
 * connection goes from the listener into `pending`, and its hello then decides whether it moves on
 * to `clients`, to `closing` or is closed. On the joining side `join` leaves the accepted
 * connection in `host_socket`, and `wait_start` reads this PC's number and the count from it. Both
 * sides then meet in `exchange`, which picks its role from `number` and sizes its messages from
 * `count`, so the start has to come first.
 */
#include "net/net_link.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "net/wire.h"

namespace net {

namespace {

std::string no_network(int err) { return "link: no network (" + plat::error_text(err) + ")"; }

const char* kNoAnswer = "link: the host did not answer";
const char* kHostLeft = "link: the host left";
const char* kBadStart = "link: a bad start from the host";

// Sends a small message on a connection; the outcome is the caller's to use or not.
bool send_now(int fd, const std::vector<uint8_t>& m, const plat::Deadline& d) {
  int err = 0;
  return plat::send_all(fd, m.data(), m.size(), d, err);
}

}  // namespace

bool recv_all(int socket, uint8_t* buffer, size_t n, int timeout_ms) {
  int err = 0;
  return plat::recv_all(socket, buffer, n, plat::Deadline::in_ms(timeout_ms), err);
}

void close_socket(int& socket) { plat::close_fd(socket); }

NetLink::~NetLink() { close(); }

void NetLink::close() {
  for (int& c : clients) close_socket(c);
  clients.clear();
  for (Hello& h : pending) close_socket(h.fd);
  pending.clear();
  for (Closing& c : closing) close_socket(c.fd);
  closing.clear();
  close_socket(listen_socket);
  close_socket(host_socket);
  // A start message cut off halfway would otherwise be continued with the first bytes of the next
  // connection.
  start_have = 0;
}

// --- host ---------------------------------------------------------------------------------

bool NetLink::host(int port, const std::string& game_id, std::string& error) {
  close();
  game = game_id;
  int err = 0;
  listen_socket = plat::tcp_socket(err);
  if (listen_socket < 0) {
    error = no_network(err);
    return false;
  }
  if (plat::tcp_listen(listen_socket, port, 8, err)) return true;
  close_socket(listen_socket);
  error = "link: cannot listen on port " + std::to_string(port) + ": " + plat::error_text(err);
  return false;
}

// Answers with five bytes only, the magic and a zero, without the code and version text that
// `decide_hello` adds. The error text is for the host's own user.
void NetLink::refuse_protocol(Hello& h, std::string& error) {
  uint32_t protocol = be16(h.bytes + 4);
  std::vector<uint8_t> refusal(kMagic, kMagic + 4);
  refusal.push_back(0);
  send_now(h.fd, refusal, h.deadline);
  error = std::string("link: a PC with ") + (protocol < uint32_t(kProtocol) ? "an older" : "a newer") +
          " Ostrel was turned away (this PC has " + printable(link_version()) + ")";
}

// The answer must have been sent before this call, because only reading is possible afterwards.
// When `closing` is full, its oldest entry is closed early to make room. The descriptor moves to
// the new entry, and the -1 left behind keeps `accept_one` from closing it.
void NetLink::turn_away(Hello& h) {
  plat::shutdown_send(h.fd);
  if (closing.size() >= kMaxClosing) {
    close_socket(closing.front().fd);
    closing.erase(closing.begin());
  }
  closing.push_back({h.fd, plat::Deadline::in_ms(hello_ms)});
  h.fd = -1;
  drain_closing();
}

void NetLink::drain_closing() {
  for (size_t i = 0; i < closing.size();) {
    Closing& c = closing[i];
    bool done = false;
    // A PC that keeps sending is read a bounded amount per call and closed at its deadline.
    for (size_t taken = 0;;) {
      uint8_t scrap[512];
      int err = 0;
      long k = plat::recv_some(c.fd, scrap, sizeof scrap, err);
      // With full reads of 512 bytes the 128th brings the total to 65536 and ends this
      // connection's turn, so one busy PC cannot hold up the others. It stays in the list for the
      // next call unless its deadline has passed.
      if (k > 0 && (taken += size_t(k)) < 65536 && !c.deadline.passed()) continue;
      // A read of zero means that the PC has closed its side. EAGAIN only means that nothing more
      // has come yet, while another error ends the connection.
      done = k == 0 || (k < 0 && err != EAGAIN) || c.deadline.passed();
      break;
    }
    if (done) {
      close_socket(c.fd);
      closing.erase(closing.begin() + long(i));
    } else {
      ++i;
    }
  }
}

// Needs a whole hello: the game field at byte 6, the version's length at 22 and its text from 23.
// The reply is the magic, a 1 or 0 for accepted or not, the code, and this PC's version behind its
// length byte.
NetLink::Outcome NetLink::decide_hello(Hello& h, std::string& error) {
  size_t n = h.bytes[22];
  std::string theirs = until_zero(h.bytes + 23, n);
  int code = 0;
  // The first check that fails gives the code, so a PC with both another version and another game
  // hears about the version. With kMaxCabinets at 8, a PC that finds six clients still gets in,
  // and one that finds seven gets code 4.
  if (theirs != link_version()) code = 2;
  else if (std::memcmp(h.bytes + 6, game_field(game).data(), 16) != 0) code = 3;
  else if (clients.size() >= size_t(kMaxCabinets - 1)) code = 4;
  std::vector<uint8_t> reply(kMagic, kMagic + 4);
  reply.push_back(code == 0 ? 1 : 0);
  reply.push_back(uint8_t(code));
  put_text(reply, link_version());
  send_now(h.fd, reply, h.deadline);
  if (code == 0) {
    clients.push_back(h.fd);
    // `accept_one` closes the hello's descriptor whatever the outcome, so without the -1 the new
    // client would be cut off at once.
    h.fd = -1;
    return Outcome::joined;
  }
  if (code == 2)
    error = "link: a PC with Ostrel " + printable(theirs) + " was turned away (this PC has " +
            printable(link_version()) + ")";
  else if (code == 3) error = "link: a PC with another game was turned away";
  else error = "link: a PC was turned away: the race is full";
  turn_away(h);
  return Outcome::turned_away;
}

// Takes what has arrived of one hello and judges it as soon as enough is there. `have` keeps the
// position between calls, and no read asks for more than the hello still lacks, so later bytes
// stay in the socket.
NetLink::Outcome NetLink::advance_hello(Hello& h, std::string& error) {
  // The bytes this hello needs so far: the magic and protocol, then the rest of its kind.
  auto needed = [&]() -> size_t {
    if (h.have < 6) return 6;
    if (be16(h.bytes + 4) != uint32_t(kProtocol)) return 22;
    if (h.have < 23) return 23;
    // A version of 5 characters makes a hello of 28 bytes. The length is checked in the loop
    // before the next read, so at most 23 + 32 = 55 bytes are asked for, exactly the size of
    // `bytes`.
    return 23 + h.bytes[22];
  };
  bool closed = false;
  for (;;) {
    size_t want = needed();
    if (h.have >= 6 && !has_magic(h.bytes)) return Outcome::dropped;
    // A version longer than any we send would leave bytes in the stream.
    if (h.have >= 23 && be16(h.bytes + 4) == uint32_t(kProtocol) && h.bytes[22] > kMaxVersion) return Outcome::dropped;
    if (h.have >= want) break;
    int err = 0;
    long k = plat::recv_some(h.fd, h.bytes + h.have, want - h.have, err);
    if (k > 0) {
      h.have += size_t(k);
      continue;
    }
    // Noted and not returned at once, because a PC of another protocol that closed after its first
    // 6 bytes still gets its refusal.
    if (k == 0 || err != EAGAIN) closed = true;
    break;
  }
  bool other_protocol = h.have >= 6 && be16(h.bytes + 4) != uint32_t(kProtocol);
  if (other_protocol) {
    // Its game field is read when it comes; it does not change the refusal.
    if (h.have >= 22 || closed || h.deadline.passed()) {
      refuse_protocol(h, error);
      turn_away(h);
      return Outcome::turned_away;
    }
    return Outcome::waiting;
  }
  // Tested before the deadline, so a hello that is complete is decided even if its time has just
  // run out.
  if (h.have >= needed() && h.have >= 23) return decide_hello(h, error);
  if (closed || h.deadline.passed()) return Outcome::dropped;
  return Outcome::waiting;
}

// Sleeps until a socket has something to read or the nearest deadline comes. The deadlines of
// `pending` and `closing` count too, so that `accept_one` can drop a silent PC on time.
bool NetLink::wait_any(const plat::Deadline& until) {
  std::vector<pollfd> fds;
  plat::Deadline next = until;
  // While `pending` is full `accept_one` takes no connection, so a waiting one would make poll
  // return at once, over and over.
  if (listen_socket >= 0 && pending.size() < kMaxPendingHellos) fds.push_back({listen_socket, POLLIN, 0});
  for (const Hello& h : pending) {
    fds.push_back({h.fd, POLLIN, 0});
    if (h.deadline.at < next.at) next = h.deadline;
  }
  for (const Closing& c : closing) {
    fds.push_back({c.fd, POLLIN, 0});
    if (c.deadline.at < next.at) next = c.deadline;
  }
  if (fds.empty()) return false;
  int rc = ::poll(fds.data(), fds.size(), next.remaining_ms());
  return rc > 0 || (rc < 0 && errno == EINTR);
}

// Reports at most one decision per call. Hellos still incomplete when the time is up stay in
// `pending`, and the next call reads on from there.
bool NetLink::accept_one(int timeout_ms, std::string& error) {
  error.clear();
  plat::Deadline until = plat::Deadline::in_ms(std::max(timeout_ms, 0));
  for (;;) {
    drain_closing();
    while (listen_socket >= 0 && pending.size() < kMaxPendingHellos) {
      int err = 0;
      int fd = plat::tcp_accept(listen_socket, err);
      if (fd < 0) break;
      Hello h;
      h.fd = fd;
      h.deadline = plat::Deadline::in_ms(hello_ms);
      pending.push_back(h);
    }
    for (size_t i = 0; i < pending.size();) {
      Outcome o = advance_hello(pending[i], error);
      if (o == Outcome::waiting) {
        ++i;
        continue;
      }
      // A joined or turned-away hello has handed its descriptor on and holds -1 by now, so this
      // closes only a dropped one. After a drop the loop goes on at the same index, where the next
      // hello now stands.
      close_socket(pending[i].fd);
      pending.erase(pending.begin() + long(i));
      if (o == Outcome::joined) return true;
      if (o == Outcome::turned_away) return false;
    }
    if (until.passed() || (listen_socket < 0 && pending.empty())) return false;
    wait_any(until);
  }
}

// Clients behind a dropped one move up and change cabinet: when the second of three goes, the
// third turns from cabinet 4 into 3. That fits only before `start`; afterwards the list no longer
// matches `count` and `exchange` returns false.
int NetLink::prune_dead_clients() {
  int dropped = 0;
  for (size_t i = 0; i < clients.size();) {
    short revents = 0;
    bool dead = false;
    if (plat::readable_now(clients[i], &revents)) {
      if (revents & (POLLHUP | POLLERR)) {
        dead = true;
      } else {
        int err = 0;
        // A readable socket holds either data or the end of the stream. Peeking tells them apart
        // and leaves the data for `exchange`.
        int k = plat::peek_byte(clients[i], err);
        dead = k == 0 || (k < 0 && err != EAGAIN);
      }
    }
    if (dead) {
      close_socket(clients[i]);
      clients.erase(clients.begin() + long(i));
      ++dropped;
    } else {
      ++i;
    }
  }
  return dropped;
}

// Stops at the first client that has left or cannot be sent to. By then the listener and the
// pending hellos are closed and the clients before it have been sent their start, so the lobby
// cannot simply go on.
bool NetLink::start(const std::vector<uint8_t>& payload, std::string& error) {
  number = 1;
  count = int(clients.size()) + 1;
  for (Hello& h : pending) close_socket(h.fd);
  pending.clear();
  // What the turned-away PCs sent by now is read first, so their answers are not reset away.
  drain_closing();
  for (Closing& c : closing) close_socket(c.fd);
  closing.clear();
  close_socket(listen_socket);
  // The length field has 16 bits, which caps the payload at 65535 bytes. `advance_start` accepts
  // only kStartPayload bytes, so a payload of another size is refused by the joined PCs.
  size_t len = std::min<size_t>(payload.size(), 0xFFFF);
  // The magic, the receiver's number at 4, the count at 5, the payload length at 6 and the payload
  // from 8. Only byte 4 differs between clients, so one buffer serves them all.
  std::vector<uint8_t> m(8 + len);
  std::memcpy(m.data(), kMagic, 4);
  m[5] = uint8_t(count);
  put_be16(m.data() + 6, uint32_t(len));
  std::copy(payload.begin(), payload.begin() + long(len), m.begin() + 8);
  for (size_t i = 0; i < clients.size(); ++i) {
    m[4] = uint8_t(i + 2);
    int err = 0;
    // A client that has hung up would take the first send into its buffer and say nothing.
    short revents = 0;
    bool gone = plat::readable_now(clients[i], &revents) &&
                ((revents & (POLLHUP | POLLERR)) || plat::peek_byte(clients[i], err) == 0);
    if (gone || !plat::send_all(clients[i], m.data(), m.size(), plat::Deadline::in_ms(reply_ms), err)) {
      error = "link: cabinet " + std::to_string(i + 2) + " left";
      return false;
    }
  }
  return true;
}

// --- client -------------------------------------------------------------------------------

bool NetLink::join(const std::string& host_name, int port, const std::string& game_id, std::string& error,
                   const std::atomic<bool>* cancel) {
  close();
  game = game_id;
  // A cancelled wait looks like any other failure to the code below, so this is asked before an
  // error text is set.
  auto stop = [&] { return cancel && cancel->load(std::memory_order_acquire); };
  plat::Ipv4 to;
  int err = 0;
  if (!plat::resolve_ipv4(host_name, port, to, err, cancel)) {
    if (!stop()) error = "link: no such host: " + host_name;
    return false;
  }
  host_socket = plat::tcp_socket(err);
  if (host_socket < 0) {
    error = no_network(err);
    return false;
  }
  if (!plat::tcp_connect(host_socket, to, plat::Deadline::in_ms(connect_ms), err, cancel)) {
    close_socket(host_socket);
    if (!stop()) error = "link: cannot reach " + host_name + ":" + std::to_string(port) + ": " + plat::error_text(err);
    return false;
  }
  std::vector<uint8_t> hello(kMagic, kMagic + 4);
  hello.resize(6);
  put_be16(hello.data() + 4, kProtocol);
  auto field = game_field(game);
  hello.insert(hello.end(), field.begin(), field.end());
  put_text(hello, link_version());
  // One deadline for the hello going out and the whole reply coming back.
  plat::Deadline d = plat::Deadline::in_ms(reply_ms);
  auto fail = [&](const std::string& text) {
    if (!stop()) error = text;
    return false;
  };
  if (!plat::send_all(host_socket, hello.data(), hello.size(), d, err, cancel)) return fail(kNoAnswer);
  uint8_t head[5];
  if (!plat::recv_all(host_socket, head, 5, d, err, cancel) || !has_magic(head)) return fail(kNoAnswer);
  uint8_t code_len[2];
  if (!plat::recv_all(host_socket, code_len, 2, d, err, cancel)) {
    // The magic and a zero with nothing behind them are the short refusal of `refuse_protocol`.
    // After a 1 the missing bytes just mean a broken reply.
    if (head[4] != 0 || stop()) return fail(kNoAnswer);
    return fail("link: the host runs an older Ostrel: both need the same version (you have " +
                printable(link_version()) + ")");
  }
  // The length byte can say up to 255 but `version` holds 32, so this has to come before the read.
  if (code_len[1] > kMaxVersion) return fail(kNoAnswer);
  uint8_t version[kMaxVersion];
  // Read even when the host accepted, because the start message follows on the same stream and
  // would otherwise be read from the wrong place.
  if (code_len[1] && !plat::recv_all(host_socket, version, code_len[1], d, err, cancel)) return fail(kNoAnswer);
  if (head[4] != 0) return true;
  std::string theirs = printable(until_zero(version, code_len[1]));
  switch (code_len[0]) {
    case 3: return fail("link: the host plays another game");
    case 4: return fail("link: the race is full");
    case 2:
      return fail("link: the host runs Ostrel " + theirs + ", you have " + printable(link_version()) +
                  ": both need the same version");
    default: return fail("link: the host turned this PC away");
  }
}

// `start_have` counts through two stages, the 8-byte head and then the payload, and lives in the
// object so that a call can stop anywhere and the next one go on.
int NetLink::advance_start(std::string& error) {
  if (host_socket < 0) {
    error = kHostLeft;
    return -1;
  }
  for (;;) {
    size_t want = start_have < 8 ? 8 : 8 + kStartPayload;
    // At exactly 8 the head is whole and no payload has come, so it is checked and the payload
    // buffer sized before the first byte is written there.
    if (start_have == 8) {
      if (!has_magic(start_head)) {
        error = kHostLeft;
        return -1;
      }
      // A joined PC is cabinet 2 or higher and the count must reach its number: 3 of 4 passes, 3
      // of 2 does not.
      number = start_head[4];
      count = start_head[5];
      // Only the settings block a host sends is a start; anything else would be padded or cut.
      if (be16(start_head + 6) != kStartPayload || number < 2 || number > kMaxCabinets || count < number ||
          count > kMaxCabinets) {
        error = kBadStart;
        return -1;
      }
      start_payload.resize(kStartPayload);
    }
    // The message ends at 8 + 58 = 66 bytes, and none beyond them are asked for, so the first
    // frame's answer stays in the socket.
    if (start_have >= want) {
      start_have = 0;
      return 1;
    }
    uint8_t* into = start_have < 8 ? start_head + start_have : start_payload.data() + (start_have - 8);
    int err = 0;
    long k = plat::recv_some(host_socket, into, want - start_have, err);
    if (k > 0) {
      // The clock starts with the first byte and not at the join, since the host may wait in its
      // lobby for as long as it likes.
      if (start_have == 0) start_deadline = plat::Deadline::in_ms(reply_ms);
      start_have += size_t(k);
      continue;
    }
    if (k == 0 || err != EAGAIN || (start_have > 0 && start_deadline.passed())) {
      error = kHostLeft;
      return -1;
    }
    return 0;
  }
}

bool NetLink::wait_start(int timeout_ms, std::string& error) {
  error.clear();
  plat::Deadline until = plat::Deadline::in_ms(std::max(timeout_ms, 0));
  for (;;) {
    int r = advance_start(error);
    // Failure and running out of time both return false; only failure leaves a text in `error`.
    if (r != 0) return r > 0;
    if (until.passed()) return false;
    plat::Deadline d = until;
    // Wakes at the message's own deadline when that is nearer, so a start that stalls halfway is
    // reported then.
    if (start_have > 0 && start_deadline.at < d.at) d = start_deadline;
    short revents = 0;
    int err = 0;
    plat::wait_fd(host_socket, POLLIN, d, revents, err);
  }
}

// --- the frame exchange -------------------------------------------------------------------

bool NetLink::exchange(uint32_t frame, uint8_t byte, const uint8_t block[1024], uint8_t out_bytes[],
                       uint8_t out_blocks[][1024]) {
  int n = std::clamp(int(count), 1, kMaxCabinets);
  // A client sends 4 + 1 + 1024 = 1029 bytes: frame, byte, block. The answer holds the frame, n
  // bytes and n blocks, which for 3 cabinets is 4 + 3 + 3072 = 3079. The caller's arrays need room
  // for n entries.
  size_t down = size_t(n) * 1025 + 4;
  if (buffer.size() < std::max<size_t>(1029, down)) buffer.resize(std::max<size_t>(1029, down));
  uint8_t* b = buffer.data();
  plat::Deadline d = plat::Deadline::in_ms(frame == 0 ? first_exchange_ms : exchange_ms);
  const std::atomic<bool>* stop = &abandon;
  int err = 0;
  if (number == 1) {
    out_bytes[0] = byte;
    std::memcpy(out_blocks[0], block, 1024);
    if (clients.size() + 1 != size_t(n)) return false;
    // Nothing is sent until every client's message for this frame is in, so no PC gets ahead of
    // the slowest. Slot j + 1 is the cabinet number less one, the same on each PC. When this
    // fails, the output arrays may be partly filled.
    for (size_t j = 0; j < clients.size(); ++j) {
      if (!plat::recv_all(clients[j], b, 1029, d, err, stop) || be32(b) != frame) return false;
      out_bytes[j + 1] = b[4];
      std::memcpy(out_blocks[j + 1], b + 5, 1024);
    }
    put_be32(b, frame);
    std::memcpy(b + 4, out_bytes, size_t(n));
    for (int i = 0; i < n; ++i) std::memcpy(b + 4 + n + i * 1024, out_blocks[i], 1024);
    for (int c : clients)
      if (!plat::send_all(c, b, down, d, err, stop)) return false;
    return true;
  }
  if (host_socket < 0) return false;
  put_be32(b, frame);
  b[4] = byte;
  std::memcpy(b + 5, block, 1024);
  // The client has to send first: the host answers only after hearing from all, so the other order
  // would leave both ends waiting until the deadline.
  if (!plat::send_all(host_socket, b, 1029, d, err, stop)) return false;
  if (!plat::recv_all(host_socket, b, down, d, err, stop) || be32(b) != frame) return false;
  std::memcpy(out_bytes, b + 4, size_t(n));
  for (int i = 0; i < n; ++i) std::memcpy(out_blocks[i], b + 4 + n + i * 1024, 1024);
  return true;
}

}  // namespace net
