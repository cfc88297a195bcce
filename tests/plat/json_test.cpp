// The small JSON reader and writer.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "plat/json.h"
#include "support/json_text.h"

using plat::Json;

using json_text::parse;
using json_text::write;

TEST(PlatJson, WriterLayout) {
  Json doc = Json::make_object();
  Json a = Json::make_array();
  a.items.push_back(Json::make_int(1));
  a.items.push_back(Json::make_int(2));
  doc.add("a", a);
  doc.add("b", Json::make_object());
  EXPECT_EQ(write(doc), "{\n \"a\": [\n  1,\n  2\n ],\n \"b\": {}\n}");

  struct Case {
    Json value;
    const char* text;
  };
  Json with_empty = Json::make_object();
  with_empty.add("e", Json::make_array());
  Json nested = Json::make_array();
  nested.items.push_back(Json::make_array());
  nested.items.push_back(Json::make_bool(false));
  nested.items.push_back(Json());
  const Case cases[] = {
      {Json::make_int(-42), "-42"},
      {Json::make_int(INT64_MIN), "-9223372036854775808"},
      {Json::make_text("a\"b\\c"), "\"a\"b\\c\""},  // no escaping at all
      {Json::make_array(), "[]"},
      {Json::make_object(), "{}"},
      {with_empty, "{\n \"e\": []\n}"},
      {nested, "[\n [],\n false,\n null\n]"},
  };
  for (const Case& c : cases) EXPECT_EQ(write(c.value), c.text);

  Json odd;
  odd.kind = 9;
  EXPECT_EQ(write(odd), "");
}

TEST(PlatJson, ReaderEdgeCases) {
  struct Case {
    const char* text;
    const char* rewritten;  // the value written back with indent 0
    size_t used;            // bytes the reader consumed
  };
  const Case cases[] = {
      {"", "null", 0},
      {"  \t\r\n", "null", 5},
      {"true", "true", 4},
      {"false,", "false", 5},
      {" null", "null", 5},
      {"tru", "0", 0},     // too short for a word: an integer without digits
      {"12.75", "12", 2},  // the fraction stays unread
      {"-0017", "-17", 5},
      {"99999999999999999999", "9223372036854775807", 20},
      {"-99999999999999999999", "-9223372036854775808", 21},
      {"[1 2]", "[\n 1,\n 2\n]", 5},   // commas are optional
      {"[1,2,]", "[\n 1,\n 2\n]", 6},  // a trailing comma adds nothing
      {"{\"a\":1,}", "{\n \"a\": 1\n}", 8},
      {"\"a\\nb\\tc\\\"d\\\\e\\rf\\u\"", "\"a\nb\tc\"d\\erfu\"", 20},
      {"\"ab\\", "\"ab\\\"", 4},                  // a final backslash stays a backslash
      {"\"caf\xc3\xa9\"", "\"caf\xc3\xa9\"", 7},  // UTF-8 passes through
      // Text outside the grammar ends without reading past the end or looping.
      {"[1, \"abc", "[\n 1,\n \"abc\"\n]", 8},
      {"{\"a\"", "{\n \"a\": null\n}", 4},
      {"[", "[]", 1},
      {"[@@]", "[\n 0,\n 0\n]", 4},
      {"{\"k\": [1, {\"x\": true", "{\n \"k\": [\n  1,\n  {\n   \"x\": true\n  }\n ]\n}", 20},
  };
  for (const Case& c : cases) {
    size_t used = 99;
    Json j = parse(c.text, &used);
    EXPECT_EQ(write(j), c.rewritten) << c.text;
    EXPECT_EQ(used, c.used) << c.text;
  }
}

TEST(PlatJson, QuoteInTextEndsItOnReread) {
  Json doc = Json::make_object();
  doc.add("t", Json::make_text("say \"hi\""));
  Json back = parse(write(doc));
  EXPECT_EQ(back.get("t").text, "say ");
}

TEST(PlatJson, RepeatedKeysAndMissingMembers) {
  Json j = parse("{\"k\": 1, \"k\": 2, \"p\": null}");
  ASSERT_EQ(j.members.size(), 3u);
  EXPECT_EQ(j.get("k").integer, 1);
  EXPECT_EQ(j.members[1].second.integer, 2);
  const Json& missing = j.get("nothing");
  EXPECT_EQ(missing.kind, Json::Null);
  EXPECT_EQ(missing.text, "");
  EXPECT_EQ(missing.integer, 0);
  EXPECT_FALSE(missing.boolean);
  EXPECT_TRUE(missing.items.empty());
  EXPECT_EQ(&j.get("nothing"), &Json().get("other"));  // one shared null value
  EXPECT_EQ(j.get("p").text, "");
}
