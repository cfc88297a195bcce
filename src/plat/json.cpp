/*
 * Reads JSON text into a tree of Json values and writes such a tree back as indented text.
 * parse_json calls itself for nested values over one shared JsonCursor; each helper moves pos past
 * what it consumed, so the outer level resumes where the inner value ended. Errors are not
 * reported: malformed text still gives a value. write_json walks the tree the same way, with
 * indent carrying the depth.
 */
#include "plat/json.h"

#include <cerrno>
#include <climits>
#include <cstring>

namespace plat {

Json Json::make_bool(bool b) {
  Json j;
  j.kind = Boolean;
  j.boolean = b;
  return j;
}

Json Json::make_int(int64_t v) {
  Json j;
  j.kind = Integer;
  j.integer = v;
  return j;
}

Json Json::make_text(std::string t) {
  Json j;
  j.kind = String;
  j.text = std::move(t);
  return j;
}

Json Json::make_array() {
  Json j;
  j.kind = Array;
  return j;
}

Json Json::make_object() {
  Json j;
  j.kind = Object;
  return j;
}

const Json& Json::get(const std::string& key) const {
  // Static, so a miss can return a reference that outlives the call, and lookups can be chained:
  // get on the null value has no members and gives the null value again.
  static const Json null_value;
  for (const auto& m : members)
    if (m.first == key) return m.second;
  return null_value;
}

void JsonCursor::skip_space() {
  while (pos < end && (*pos == ' ' || *pos == '\t' || *pos == '\n' || *pos == '\r')) ++pos;
}

namespace {

// Reads up to the next unescaped double quote (the opening quote already passed) and steps
// past it; an unterminated text ends at the end of the input.
std::string read_text(JsonCursor& c) {
  std::string s;
  while (c.pos < c.end && *c.pos != '"') {
    char ch = *c.pos++;
    if (ch == '\\' && c.pos < c.end) {
      char e = *c.pos++;
      // Only n and t are translated; an escaped quote or backslash just loses the backslash in
      // front of it.
      ch = e == 'n' ? '\n' : e == 't' ? '\t' : e;
    }
    s += ch;
  }
  // Steps past the closing quote; at the end of the input there is none to pass.
  if (c.pos < c.end) ++c.pos;
  return s;
}

bool starts(const JsonCursor& c, const char* word) {
  size_t n = std::strlen(word);
  // The length is compared first so memcmp stays inside the input.
  return static_cast<size_t>(c.end - c.pos) >= n && std::memcmp(c.pos, word, n) == 0;
}

// strtoll rules (leading space, sign, digits, saturating) on a bounded text.
Json read_integer(JsonCursor& c) {
  const char* p = c.pos;
  while (p < c.end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  bool negative = false;
  if (p < c.end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const char* digits = p;
  // The negative range reaches one further: 9223372036854775808 fits only with a minus sign.
  uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  uint64_t v = 0;
  bool over = false;
  while (p < c.end && *p >= '0' && *p <= '9') {
    unsigned d = unsigned(*p++ - '0');
    // Tested before multiplying, so v never passes limit. For a positive number with v at
    // 922337203685477580, a 7 still fits and an 8 sets over; later digits are then consumed but
    // not added.
    if (!over && v > (limit - d) / 10) over = true;
    if (!over) v = v * 10 + d;
  }
  Json j = Json::make_int(0);
  if (p == digits) return j;  // no conversion: pos stays (enclosing loops step past the byte)
  if (over) v = limit;
  // Negated as unsigned, because the magnitude of INT64_MIN has no positive int64_t.
  j.integer = negative ? int64_t(0 - v) : int64_t(v);
  c.pos = p;
  return j;
}

}  // namespace

Json parse_json(JsonCursor& c) {
  c.skip_space();
  if (c.pos >= c.end) return Json();
  char ch = *c.pos;
  if (ch == '{' || ch == '[') {
    bool object = ch == '{';
    char close = object ? '}' : ']';
    Json j = object ? Json::make_object() : Json::make_array();
    ++c.pos;
    c.skip_space();
    while (c.pos < c.end && *c.pos != close) {
      // Remembered to detect an element that consumed nothing: in "[x]" the x yields an integer 0
      // without moving pos, and the check at the loop's end steps over it.
      const char* before = c.pos;
      if (object) {
        ++c.pos;  // the key's opening quote
        std::string key = read_text(c);
        c.skip_space();
        if (c.pos < c.end) ++c.pos;  // the colon
        j.members.emplace_back(std::move(key), parse_json(c));
      } else {
        j.items.push_back(parse_json(c));
      }
      c.skip_space();
      // The comma is optional, so "[1 2]" reads like "[1,2]" and a trailing comma adds no element.
      if (c.pos < c.end && *c.pos == ',') ++c.pos;
      c.skip_space();
      if (c.pos == before) ++c.pos;  // never loop in place on text outside the grammar
    }
    if (c.pos < c.end) ++c.pos;
    return j;
  }
  if (ch == '"') {
    ++c.pos;
    return Json::make_text(read_text(c));
  }
  if (starts(c, "true")) {
    c.pos += 4;
    return Json::make_bool(true);
  }
  if (starts(c, "false")) {
    c.pos += 5;
    return Json::make_bool(false);
  }
  if (starts(c, "null")) {
    c.pos += 4;
    return Json();
  }
  // Everything else is tried as a number; text without digits gives 0 and leaves pos where it was.
  return read_integer(c);
}

// The caller has already placed the cursor for the first line, so indent applies only to the lines
// after it. An object with a = 1 at indent 0 becomes a brace, a line with one space and "a": 1,
// and a closing brace at column 0.
void write_json(std::string& out, const Json& v, int indent) {
  switch (v.kind) {
    case Json::Null: out += "null"; break;
    case Json::Boolean: out += v.boolean ? "true" : "false"; break;
    case Json::Integer: out += std::to_string(v.integer); break;
    case Json::String:
      out += '"';
      out += v.text;
      out += '"';
      break;
    case Json::Array:
      if (v.items.empty()) {
        out += "[]";
        break;
      }
      out += '[';
      for (size_t i = 0; i < v.items.size(); ++i) {
        out += '\n';
        out.append(size_t(indent + 1), ' ');
        write_json(out, v.items[i], indent + 1);
        if (i + 1 < v.items.size()) out += ',';
      }
      out += '\n';
      out.append(size_t(indent), ' ');
      out += ']';
      break;
    case Json::Object:
      if (v.members.empty()) {
        out += "{}";
        break;
      }
      out += '{';
      for (size_t i = 0; i < v.members.size(); ++i) {
        out += '\n';
        out.append(size_t(indent + 1), ' ');
        out += '"';
        out += v.members[i].first;
        out += "\": ";
        write_json(out, v.members[i].second, indent + 1);
        if (i + 1 < v.members.size()) out += ',';
      }
      out += '\n';
      out.append(size_t(indent), ' ');
      out += '}';
      break;
    // kind is a plain int32_t, so a value outside the enum is possible; it writes nothing.
    default: break;
  }
}

}  // namespace plat
