// A component's switch struct: read on first use by the table's rules, held for the process,
// read again after env_put.
#include <gtest/gtest.h>

#include <cstdlib>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "plat/switch_table.h"

namespace {

struct Probe {
  bool flag = false;
  int64_t count = 7;
  double level = 0.5;
  const char* text = nullptr;
  std::optional<int64_t> maybe;
};

const plat::SwitchField<Probe> kTable[] = {
    {{"M3_TEST_SW_FLAG", "flag", "unset", "a flag"}, plat::read_flag<&Probe::flag>},
    {{"M3_TEST_SW_COUNT", "int", "7", "a count"}, plat::read_int<&Probe::count>},
    {{"M3_TEST_SW_LEVEL", "real", "0.5", "a level"}, plat::read_real<&Probe::level>},
    {{"M3_TEST_SW_TEXT", "text", "unset", "a text"}, plat::read_text<&Probe::text>},
    {{"M3_TEST_SW_MAYBE", "int", "the caller's", "a number or none"}, plat::read_optional_int<&Probe::maybe>},
};

const Probe& probe() {
  static auto* cache = new plat::SwitchCache<Probe>;
  return cache->get(kTable);
}

TEST(SwitchTable, ReadsEachShapeByItsRules) {
  const struct {
    const char* count;
    const char* level;
    int64_t want_count;
    double want_level;
  } cases[] = {
      {nullptr, nullptr, 7, 0.5},      {"", "", 7, 0.5}, {"many", "high", 7, 0.5}, {"0x10", "2.25", 16, 2.25},
      {"-3 left", "1e-3x", -3, 0.001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count ? c.count : "unset");
    c.count ? setenv("M3_TEST_SW_COUNT", c.count, 1) : unsetenv("M3_TEST_SW_COUNT");
    c.level ? setenv("M3_TEST_SW_LEVEL", c.level, 1) : unsetenv("M3_TEST_SW_LEVEL");
    const Probe p = plat::read_switches_now(kTable);
    EXPECT_EQ(p.count, c.want_count);
    EXPECT_DOUBLE_EQ(p.level, c.want_level);
  }
  setenv("M3_TEST_SW_FLAG", "", 1);
  setenv("M3_TEST_SW_MAYBE", "nine", 1);
  Probe p = plat::read_switches_now(kTable);
  EXPECT_TRUE(p.flag);  // set to an empty text is on
  EXPECT_FALSE(p.maybe.has_value());
  EXPECT_EQ(p.text, nullptr);
  setenv("M3_TEST_SW_MAYBE", "9", 1);
  setenv("M3_TEST_SW_TEXT", "a,b", 1);
  p = plat::read_switches_now(kTable);
  EXPECT_EQ(p.maybe, std::optional<int64_t>(9));
  EXPECT_STREQ(p.text, "a,b");
}

TEST(SwitchTable, ReadOnFirstUseAndHeldUntilAnEnvPut) {
  setenv("M3_TEST_SW_COUNT", "12", 1);  // before the first use: seen
  const Probe& first = probe();
  EXPECT_EQ(first.count, 12);
  setenv("M3_TEST_SW_COUNT", "13", 1);  // after it: not seen
  setenv("M3_TEST_SW_FLAG", "1", 1);
  EXPECT_EQ(&probe(), &first);
  EXPECT_EQ(probe().count, 12);
  EXPECT_FALSE(probe().flag);
  // env_put reads the struct again; the one handed out before keeps its values.
  plat::env_put("M3_TEST_SW_TEXT", "put");
  const Probe& second = probe();
  EXPECT_NE(&second, &first);
  EXPECT_STREQ(second.text, "put");
  EXPECT_EQ(second.count, 12);  // the other variables keep the text first looked up
  EXPECT_EQ(first.count, 12);
  EXPECT_EQ(first.text, nullptr);
}

// Readers on other threads while env_put changes a variable: each sees a whole struct, old or new.
TEST(SwitchTable, ReadersOnOtherThreadsSeeWholeStructs) {
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      while (!done.load()) {
        const Probe& p = probe();
        const int64_t c = p.count;
        if (c != 7 && c != 1 && c != 2) ADD_FAILURE() << c;
      }
    });
  for (int i = 0; i < 200; ++i) plat::env_put("M3_TEST_SW_COUNT", i % 2 ? "1" : "2");
  done.store(true);
  for (std::thread& r : readers) r.join();
  EXPECT_EQ(probe().count, 1);
}

// A struct keeps the text env handed out; env_put must not free it under the struct.
TEST(SwitchTable, TextHandedOutOutlivesAnEnvPut) {
  setenv("M3_TEST_SW_TEXT", "first", 1);
  const char* before = plat::env("M3_TEST_SW_TEXT");
  plat::env_put("M3_TEST_SW_TEXT", "later");
  EXPECT_STREQ(plat::env("M3_TEST_SW_TEXT"), "later");
  EXPECT_STREQ(before, "first");
}

TEST(SwitchTable, ListsTheTableForTheDocument) {
  const std::vector<plat::Switch> list = plat::switch_list(kTable);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_STREQ(list[1].name, "M3_TEST_SW_COUNT");
  EXPECT_STREQ(list[1].fallback, "7");
}

}  // namespace
