#pragma once
// A small JSON value: what the ROM import's embedded set list holds and what a set's
// romset.json carries. Integers only, strings kept as raw bytes, members in document order.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace plat {

struct Json {
  enum Kind : int32_t { Null = 0, Boolean = 1, Integer = 2, String = 3, Array = 4, Object = 5 };

  int32_t kind = Null;
  bool boolean = false;
  int64_t integer = 0;
  std::string text;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;

  Json() = default;
  static Json make_bool(bool b);
  static Json make_int(int64_t v);
  static Json make_text(std::string t);
  static Json make_array();
  static Json make_object();

  // First member with that key, else a shared null value (text empty, integer 0, false).
  const Json& get(const std::string& key) const;
  // Appends a member (a repeated key makes a second member).
  void add(const std::string& key, const Json& value) { members.emplace_back(key, value); }
};

struct JsonCursor {
  const char* pos = nullptr;
  const char* end = nullptr;
  void skip_space();
};

// Reads one value at cursor.pos and leaves pos after it. Never fails: text outside the
// grammar yields what could be read, without reading past end.
Json parse_json(JsonCursor& cursor);
// Appends the value's text: one member or element a line, indent + 1 spaces deeper per
// level, no escaping, no LF after the outermost value.
void write_json(std::string& out, const Json& value, int indent);

}  // namespace plat
