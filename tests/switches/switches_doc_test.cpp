// docs/switches.md equals the components' switch tables, and each switch has one home.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "switches_doc.h"

namespace {

TEST(SwitchesDoc, EqualsTheComponentsTables) {
  const std::string path = std::string(OSTREL_SOURCE_DIR) + "/docs/switches.md";
  std::ifstream in(path, std::ios::binary);
  // Stops here, since an unreadable file would otherwise be compared as empty text and reported as
  // a difference.
  ASSERT_TRUE(in) << path << ": cannot be read";
  std::stringstream text;
  text << in.rdbuf();
  const std::string expected = switches_doc::markdown();
  // Byte for byte, so a changed space or final newline fails too.
  EXPECT_TRUE(text.str() == expected)
      << path << " differs from the switch tables; write it again with "
      << "tools/switches_doc/switches_doc docs/switches.md in the build folder, or paste:\n"
      << expected;
}

TEST(SwitchesDoc, EachSwitchIsListedOnceAndInFull) {
  // Switch name to the component that listed it first; kept across tables, so repeats within one
  // table or between two are caught.
  std::map<std::string, std::string> home;
  for (const switches_doc::Component& c : switches_doc::components()) {
    EXPECT_FALSE(c.table.empty()) << c.where;
    for (const plat::Switch& s : c.table) {
      EXPECT_EQ(std::strncmp(s.name, "M3_", 3), 0) << c.where << ": " << s.name;
      // Reads each text's first character, so the pointers must not be null.
      EXPECT_TRUE(*s.type && *s.fallback && *s.what) << c.where << ": " << s.name << " has an empty cell";
      // emplace keeps an existing entry, so on a repeat it->second still names the first home.
      const auto [it, first] = home.emplace(s.name, c.where);
      EXPECT_TRUE(first) << s.name << " is in " << it->second << " and " << c.where;
    }
  }
}

}  // namespace
