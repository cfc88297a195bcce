#include "roms/set_list.h"

#include <cstddef>

namespace m3::roms {

// set_list.json, embedded by the build. Regions are built in order; a load lays its chip out
// in groups of "group" bytes (swapped within the group when "reverse"), "skip" bytes apart.
extern const unsigned char kSetListJson[];
extern const std::size_t kSetListJsonSize;

const std::string& set_list_text() {
  static const std::string text(reinterpret_cast<const char*>(kSetListJson), kSetListJsonSize);
  return text;
}

const plat::Json& set_list() {
  static const plat::Json document = [] {
    const std::string& t = set_list_text();
    plat::JsonCursor c{t.data(), t.data() + t.size()};
    return plat::parse_json(c);
  }();
  return document.get("sets");
}

std::vector<std::string> known_sets() {
  std::vector<std::string> names;
  for (const auto& m : set_list().members) names.push_back(m.first);
  return names;
}

std::string set_description(const std::string& name) {
  for (const auto& m : set_list().members)
    if (m.first == name) return m.second.get("description").text;
  return name;
}

}  // namespace m3::roms
