/*
 * Prepares the text fields of the link's messages, cutting them to their size limits on the way
 * out and making a peer's text fit to show.
 */
#include "net/wire.h"

#include <cstring>

#include "net/switches.h"
#include "version.h"

namespace net {

const std::string& link_version() {
  static const std::string v = [] {
    const char* e = net_switches().link_version;
    std::string s = e && *e ? e : OSTREL_VERSION;
    if (s.size() > kMaxVersion) s.resize(kMaxVersion);
    return s;
  }();
  return v;
}

std::array<uint8_t, 16> game_field(const std::string& game) {
  std::array<uint8_t, 16> f{};
  // The array starts zeroed and at most 15 bytes are copied, so the last byte stays zero. Ids that
  // differ only after 15 characters give equal fields.
  std::memcpy(f.data(), game.data(), std::min<size_t>(game.size(), 15));
  return f;
}

void put_text(std::vector<uint8_t>& out, const std::string& text) {
  size_t n = std::min(text.size(), kMaxVersion);
  out.push_back(uint8_t(n));
  out.insert(out.end(), text.begin(), text.begin() + long(n));
}

std::string printable(const std::string& text) {
  std::string s = text;
  for (char& c : s)
    if (uint8_t(c) < 0x20 || uint8_t(c) > 0x7E) c = '?';
  return s;
}

std::string until_zero(const uint8_t* p, size_t n) {
  size_t k = 0;
  while (k < n && p[k] != 0) ++k;
  return std::string(reinterpret_cast<const char*>(p), k);
}

}  // namespace net
