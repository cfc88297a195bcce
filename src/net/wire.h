#pragma once
// The text fields shared by the link's messages and the race beacon, and the link's version.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace net {

// The wire's magic, at the start of every message and beacon.
inline constexpr uint8_t kMagic[4] = {'D', '2', 'L', 'K'};
inline constexpr int kProtocol = 4;
// Longest version text a field carries.
inline constexpr size_t kMaxVersion = 32;

// M3_LINK_VERSION when set and not empty, else the program's version; cut to 32 characters.
const std::string& link_version();
// The game id's first 15 characters, zero-padded to 16 bytes.
std::array<uint8_t, 16> game_field(const std::string& game);
// One length byte (at most 32), then that many bytes of the text.
void put_text(std::vector<uint8_t>& out, const std::string& text);
// A peer's text for a screen or a log line: bytes outside printable ASCII become '?'.
std::string printable(const std::string& text);
// Bytes up to the first zero byte.
std::string until_zero(const uint8_t* p, size_t n);

inline void put_be16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
inline void put_be32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
inline uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
inline uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline bool has_magic(const uint8_t* p) { return p[0] == 'D' && p[1] == '2' && p[2] == 'L' && p[3] == 'K'; }

}  // namespace net
