#pragma once
// Text to JSON and back for the tests of the JSON reader and of the files written with it.
#include <string>

#include "plat/json.h"

namespace json_text {

// Parses text; *used, when given, is how many bytes the value took.
inline plat::Json parse(const std::string& text, size_t* used = nullptr) {
  plat::JsonCursor c{text.data(), text.data() + text.size()};
  plat::Json j = plat::parse_json(c);
  if (used) *used = size_t(c.pos - text.data());
  return j;
}

inline std::string write(const plat::Json& j) {
  std::string s;
  plat::write_json(s, j, 0);
  return s;
}

}  // namespace json_text
