// The embedded set list: its text, its sets and their tables.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "plat/json.h"
#include "support/json_text.h"
#include "roms/set_list.h"

using plat::Json;

using json_text::parse;
using json_text::write;

// Parsing and writing back must give the same bytes, so members have to keep the order they have
// in the text; a container that sorted its keys would fail here.
TEST(RomsSetList, RoundTripIsByteExact) {
  const std::string& text = m3::roms::set_list_text();
  size_t used = 0;
  Json doc = parse(text, &used);
  EXPECT_EQ(used, text.size() - 1);  // all but the final LF
  EXPECT_EQ(write(doc) + "\n", text);
  ASSERT_EQ(doc.members.size(), 2u);
  EXPECT_EQ(doc.members[0].first, "source");
  EXPECT_EQ(doc.get("source").text,
            "Chip names, sizes and CRC-32s of the arcade boards' ROM chips, as publicly documented (BSD-3-Clause)");
  // Two calls must return the same object, which lets the other tests hold references into the
  // list, such as sets and ops, across further calls.
  EXPECT_EQ(&m3::roms::set_list(), &m3::roms::set_list());
}

TEST(RomsSetList, EmbeddedTextIsTheDataFile) {
  // Binary mode stops the platform from translating line ends, which would change the size and
  // bytes compared below.
  std::ifstream f(std::string(OSTREL_SOURCE_DIR) + "/src/roms/set_list.json", std::ios::binary);
  ASSERT_TRUE(f);
  // The extra parentheses around the first iterator make this an object; without them the line
  // would declare a function.
  const std::string file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const std::string& text = m3::roms::set_list_text();
  EXPECT_EQ(text.size(), file.size());
  EXPECT_TRUE(text == file);  // not printed: 32 KB each
  EXPECT_EQ(text.c_str()[text.size()], '\0');
}

// The set names are compared as an ordered vector, so a change of order fails as well as a missing
// or added set.
TEST(RomsSetList, SetsAndDescriptions) {
  EXPECT_EQ(m3::roms::known_sets(), (std::vector<std::string>{"dayto2pe", "daytona2", "scudplus"}));
  EXPECT_EQ(m3::roms::set_description("dayto2pe"), "Daytona USA 2: Power Edition");
  EXPECT_EQ(m3::roms::set_description("daytona2"), "Daytona USA 2: Battle on the Edge (Revision A)");
  EXPECT_EQ(m3::roms::set_description("scudplus"), "Scud Race Plus / Sega Super GT Plus - Twin/DX (Revision A)");
  // "scud" is named as a parent but is not itself a known set; a name without an entry comes back
  // unchanged as its own description.
  EXPECT_EQ(m3::roms::set_description("scud"), "scud");

  const Json& sets = m3::roms::set_list();
  // An empty parent here stands for a JSON null in the list.
  struct Board {
    const char* set;
    const char* step;
    int64_t mhz;
    const char* music;
    bool rombank2;
    const char* parent;
  };
  const Board boards[] = {{"dayto2pe", "2.1", 166, "dsb2", true, ""},
                          {"daytona2", "2.1", 166, "dsb2", true, ""},
                          {"scudplus", "1.5", 100, "dsbz80", false, "scud"}};
  const char* order[] = {"step", "cpu_mhz", "music", "rombank2", "description", "parent", "regions"};
  for (const Board& b : boards) {
    const Json& s = sets.get(b.set);
    // This must be fatal, because the loop below indexes all seven members.
    ASSERT_EQ(s.members.size(), 7u) << b.set;
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(s.members[i].first, order[i]) << b.set;
    EXPECT_EQ(s.get("step").text, b.step);
    EXPECT_EQ(s.get("cpu_mhz").integer, b.mhz);
    EXPECT_EQ(s.get("music").text, b.music);
    EXPECT_EQ(s.get("rombank2").boolean, b.rombank2);
    EXPECT_EQ(s.get("parent").text, b.parent);
    // The text of a null parent reads as empty, so the text check alone cannot tell null from an
    // empty string; the kind settles it.
    EXPECT_EQ(s.get("parent").kind, *b.parent ? Json::String : Json::Null);
  }
}

// The tables' shape: per-region sizes and layouts, load counts, every load inside its
// region, no CRC twice in a set, the shared chips, and spot rows.
TEST(RomsSetList, Tables) {
  const Json& sets = m3::roms::set_list();
  // One row per region, in the order of the list. The chips field counts load operations only, so
  // a copy does not add to it.
  struct RegionRow {
    const char* tag;
    int64_t size;
    bool big_endian;
    int64_t group;
    bool reverse;
    int64_t skip;
    int chips;
  };
  // Group and skip describe the interleave: with group 2 and skip 6 a chip supplies 2 bytes of
  // every 8, and with group 2 and skip 14 it supplies 2 of every 16.
  const std::map<std::string, std::vector<RegionRow>> expected = {
      {"dayto2pe",
       {{"user1", 142606336, true, 2, true, 6, 20},
        {"user3", 33554432, false, 2, false, 14, 8},
        {"user4", 33554432, false, 2, false, 14, 8},
        {"audiocpu", 524288, false, 2, true, 0, 1},
        {"samples", 16777216, true, 2, true, 0, 4},
        {"dsb2:mpegcpu", 131072, false, 2, true, 0, 1},
        {"dsb2:mpeg", 16777216, false, 1, false, 0, 4},
        {"drivebd", 65536, false, 1, false, 0, 1}}},
      {"scudplus",
       {{"user1", 142606336, true, 2, true, 6, 20},
        {"user3", 16777216, false, 2, false, 14, 8},
        {"user4", 16777216, false, 2, false, 14, 8},
        {"audiocpu", 524288, false, 2, true, 0, 1},
        {"samples", 12582912, true, 2, true, 0, 2},
        {"dsbz80:mpegcpu", 131072, false, 1, false, 0, 1},
        {"dsbz80:mpeg", 8388608, false, 1, false, 0, 4},
        {"drivebd", 65536, false, 1, false, 0, 1}}},
  };
  // CRCs are kept per set to catch repeats inside one set, while name_of spans all sets, so a chip
  // found in two sets keeps the name seen last.
  std::map<std::string, std::set<std::string>> crcs;
  std::map<std::string, std::string> name_of;
  std::map<std::string, int> loads;
  const char* load_keys[] = {"op", "name", "offset", "size", "crc", "group", "reverse", "skip"};
  const char* copy_keys[] = {"op", "from", "src", "offset", "size"};
  for (const auto& s : sets.members) {
    const Json& regions = s.second.get("regions");
    // Each table in expected has eight rows, and the loop uses one index for both sides, so a
    // different count has to stop the test here.
    ASSERT_EQ(regions.items.size(), 8u);
    // Both Daytona sets have the same shape and share one table. Any further set needs its own
    // entry in expected, because rows is dereferenced without a check.
    auto rows = expected.find(s.first == "daytona2" ? "dayto2pe" : s.first);
    for (size_t r = 0; r < regions.items.size(); ++r) {
      const Json& region = regions.items[r];
      const RegionRow& row = rows->second[r];
      EXPECT_EQ(region.get("tag").text, row.tag);
      EXPECT_EQ(region.get("size").integer, row.size);
      EXPECT_EQ(region.get("big_endian").boolean, row.big_endian);
      // The kind is tested too, so that a value that is not a boolean cannot pass as false.
      EXPECT_EQ(region.get("erase").kind, Json::Boolean);
      EXPECT_FALSE(region.get("erase").boolean);
      int chips = 0;
      for (const Json& op : region.get("ops").items) {
        // Whatever is not a load must have the five keys of a copy, in order; it then skips the
        // chip checks and the count.
        if (op.get("op").text != "load") {
          ASSERT_EQ(op.members.size(), 5u);
          for (size_t k = 0; k < 5; ++k) EXPECT_EQ(op.members[k].first, copy_keys[k]);
          continue;
        }
        ++chips;
        ASSERT_EQ(op.members.size(), 8u);
        for (size_t k = 0; k < 8; ++k) EXPECT_EQ(op.members[k].first, load_keys[k]);
        EXPECT_EQ(op.get("group").integer, row.group);
        EXPECT_EQ(op.get("reverse").boolean, row.reverse);
        EXPECT_EQ(op.get("skip").integer, row.skip);
        const std::string& crc = op.get("crc").text;
        EXPECT_EQ(crc.size(), 8u);
        // Only lower-case digits pass, so one CRC cannot appear in two spellings and escape the
        // duplicate check.
        EXPECT_EQ(crc.find_first_not_of("0123456789abcdef"), std::string::npos) << crc;
        EXPECT_TRUE(crcs[s.first].insert(crc).second) << s.first << " " << crc;
        name_of[crc] = op.get("name").text;
        int64_t g = row.group, count = op.get("size").integer / g;
        // Last region byte the chip writes; the skip after its final group is not counted. For
        // epr-21178.17 (offset 6, size 2097152, group 2, skip 6) count is 1048576, and 6 + 2 + 8 *
        // 1048575 - 1 = 8388607, the last byte of the first 8 MB.
        int64_t last = op.get("offset").integer + g + (g + row.skip) * (count - 1) - 1;
        EXPECT_LT(last, row.size) << op.get("name").text;
      }
      EXPECT_EQ(chips, row.chips) << s.first << " " << row.tag;
      loads[s.first] += chips;
    }
  }
  // These totals are the sums of the chips column: 20 + 8 + 8 + 1 + 4 + 1 + 4 + 1 = 47, and
  // scudplus has two sample chips fewer.
  EXPECT_EQ(loads["dayto2pe"], 47);
  EXPECT_EQ(loads["daytona2"], 47);
  EXPECT_EQ(loads["scudplus"], 45);

  // Chips are matched by CRC and only reported by name, so a chip that merely has the same name in
  // both sets does not count as shared.
  std::set<std::string> shared;
  for (const std::string& c : crcs["dayto2pe"])
    if (crcs["daytona2"].count(c)) shared.insert(name_of[c]);
  EXPECT_EQ(shared, (std::set<std::string>{"epr-20886.ic2", "mpr-20887.ic18", "mpr-20888.ic20", "mpr-20889.ic22",
                                           "mpr-20890.ic24", "epr-20985.bin"}));
  for (const std::string& c : crcs["scudplus"])
    EXPECT_FALSE(crcs["dayto2pe"].count(c) || crcs["daytona2"].count(c)) << c;

  // The one copy: 6 MB from 8 MB of user1 to 0, right after the first data chips.
  const Json& ops = sets.get("scudplus").get("regions").items[0].get("ops");
  // Twenty chip loads and one copy.
  ASSERT_EQ(ops.items.size(), 21u);
  const Json& copy = ops.items[8];
  EXPECT_EQ(copy.get("op").text, "copy");
  EXPECT_EQ(copy.get("from").text, "user1");
  EXPECT_EQ(copy.get("src").integer, 8388608);
  EXPECT_EQ(copy.get("offset").integer, 0);
  // The copy ends at 6291456, just below the first program chip, epr-20092a.17, which starts at
  // 6291462, so it leaves that chip's bytes alone.
  EXPECT_EQ(copy.get("size").integer, 6291456);
  EXPECT_EQ(ops.items[7].get("name").text, "mpr-19661.04");
  EXPECT_EQ(ops.items[9].get("name").text, "mpr-19662.05");

  // Spot rows: name, offset, size, crc.
  struct Spot {
    const char* set;
    // Both are positions in the list, and op counts copies too: the last user1 chip is op 19 in
    // dayto2pe but op 20 in scudplus.
    size_t region, op;
    const char* name;
    int64_t offset, size;
    const char* crc;
  };
  const Spot spots[] = {
      {"dayto2pe", 0, 0, "epr-21178.17", 6, 2097152, "230bf8ac"},
      {"dayto2pe", 0, 19, "mpr-21197.16", 109051904, 4194304, "04015247"},
      {"dayto2pe", 2, 7, "mpr-21213.41", 12, 4194304, "de75bec6"},
      {"dayto2pe", 4, 1, "mpr-21287.24", 4194304, 4194304, "06b66f17"},
      {"dayto2pe", 7, 0, "epr-20985.bin", 0, 65536, "b139481d"},
      {"daytona2", 0, 4, "mpr-20845.1", 8388614, 8388608, "6037712c"},
      {"daytona2", 1, 0, "mpr-20870.26", 2, 4194304, "7c9e573d"},
      {"daytona2", 3, 0, "epr-20865.21", 0, 131072, "b70c2699"},
      {"scudplus", 0, 0, "epr-20092a.17", 6291462, 524288, "a94ec57e"},
      {"scudplus", 0, 20, "mpr-20100.16", 58720256, 4194304, "c99e2c01"},
      {"scudplus", 3, 0, "epr-20096a.21", 0, 524288, "0fef288b"},
      {"scudplus", 6, 3, "mpr-19606.60", 6291456, 2097152, "adad46b2"},
      {"scudplus", 7, 0, "epr-19338.bin", 0, 65536, "dbf88de6"},
  };
  for (const Spot& s : spots) {
    const Json& op = sets.get(s.set).get("regions").items[s.region].get("ops").items[s.op];
    EXPECT_EQ(op.get("name").text, s.name);
    EXPECT_EQ(op.get("offset").integer, s.offset) << s.name;
    EXPECT_EQ(op.get("size").integer, s.size) << s.name;
    EXPECT_EQ(op.get("crc").text, s.crc) << s.name;
  }
}
