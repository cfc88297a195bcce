#pragma once
// Path and message building.
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace m3 {

// The first length characters of text followed by suffix.
inline std::string concat(const char* text, size_t length, const char* suffix) {
  std::string s(text, length);
  s += suffix;
  return s;
}

// printf-style text appended to out.
void appendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Any number of texts joined.
template <typename... T>
requires(std::is_convertible_v<const T&, std::string_view>&&...) std::string concat(const T&... parts) {
  std::string s;
  (s.append(std::string_view(parts)), ...);
  return s;
}

}  // namespace m3
