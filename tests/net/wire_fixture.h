/*
 * Builds the link's messages as byte strings from small big-endian and text helpers joined with
 * operator+. hello, reply and start_message open with the same four magic bytes; frame_up has none
 * and starts with the frame number.
 */
#pragma once
// The link's messages built byte by byte, independent of the code under test.
#include <string>

#include "support/raw_peer.h"

namespace net_test {

using test_support::Bytes;
using test_support::operator+;

inline Bytes be16(uint32_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
inline Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
inline Bytes magic() { return test_support::bytes_of("D2LK"); }
// The copy stops after 15 bytes, so the sixteenth stays zero even for a longer name.
inline Bytes field16(const std::string& game) {
  Bytes f(16, 0);
  for (size_t i = 0; i < game.size() && i < 15; ++i) f[i] = uint8_t(game[i]);
  return f;
}
// The length takes one byte, so s must not exceed 255 bytes.
inline Bytes text(const std::string& s) {
  Bytes b{uint8_t(s.size())};
  return b + test_support::bytes_of(s);
}
inline Bytes hello(uint32_t protocol, const std::string& game, const std::string& version) {
  return magic() + be16(protocol) + field16(game) + text(version);
}
inline Bytes reply(uint8_t accepted, uint8_t code, const std::string& version) {
  return magic() + Bytes{accepted, code} + text(version);
}
inline Bytes start_message(uint8_t number, uint8_t count, const Bytes& payload) {
  return magic() + Bytes{number, count} + be16(uint32_t(payload.size())) + payload;
}
inline Bytes frame_up(uint32_t frame, uint8_t byte, uint8_t fill) {
  return be32(frame) + Bytes{byte} + Bytes(1024, fill);
}

}  // namespace net_test
