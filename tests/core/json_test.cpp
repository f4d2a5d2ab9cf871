/*
 * Covers the JSON helpers in three groups: loose readings of values, writing on one line or
 * indented, and parsing with a nesting limit. The readings answer a value of the wrong type with a
 * default or with nothing. The line writer is held to the library's own output for scalars and
 * adds its own spacing between them.
 */
#include "backend/core/json.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace hvk {
namespace {

TEST(JsonReadings, TruthFollowsTheLooseRule) {
  // Text and containers are judged by being empty, not by what they hold, so "0" and [0] are both
  // true.
  const std::pair<json, bool> cases[] = {
      {nullptr, false},
      {false, false},
      {0, false},
      {0.0, false},
      {"", false},
      {json::array(), false},
      {json::object(), false},
      {true, true},
      {-1, true},
      {0.5, true},
      {"0", true},
      {json::array({0}), true},
      {json{{"a", 1}}, true},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(truthy(value), expected) << value.dump();
}

TEST(JsonReadings, WholeNumbersFromNumbersAndText) {
  // A number loses its fraction toward zero, so -3.9 gives -3, but text with a fraction is
  // refused. Text may have blanks around it and one sign. 1e300 and the long row of nines do not
  // fit 64 bits and give nothing instead of wrapping.
  const std::pair<json, std::optional<std::int64_t>> cases[] = {
      {1024, 1024},        {1024.7, 1024},   {-3.9, -3},
      {"1024", 1024},      {" 1024 ", 1024}, {"+7", 7},
      {"-7", -7},          {"\t12\n", 12},   {true, 1},
      {"1024.5", {}},      {"abc", {}},      {"", {}},
      {"+-1", {}},         {"1 2", {}},      {nullptr, {}},
      {json::array(), {}}, {1e300, {}},      {"99999999999999999999", {}},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(whole_number(value), expected) << value.dump();
}

TEST(JsonReadings, TextOfValues) {
  EXPECT_EQ(as_text("abc"), "abc");
  EXPECT_EQ(as_text(42), "42");
  EXPECT_EQ(as_text(nullptr), "");
  // The second argument is the text to use for null.
  EXPECT_EQ(as_text(nullptr, "none"), "none");
  EXPECT_EQ(member(json{{"a", 1}}, "a"), 1);
  // A missing key reads as null, and so does any key of a value that is not an object, so a lookup
  // needs no check beforehand.
  EXPECT_TRUE(member(json{{"a", 1}}, "b").is_null());
  EXPECT_TRUE(member(json::array(), "a").is_null());
}

TEST(JsonReadings, ListsOfTextFromPageValues) {
  const json mixed = json::array({"a", 42, nullptr, true, json::array({1})});
  // Every element keeps its place here and is written as text, null as an empty one and true as
  // True. strings_of, below, drops whatever is not a string.
  EXPECT_EQ(texts_of(mixed), (std::vector<std::string>{"a", "42", "", "True", "[1]"}));
  EXPECT_EQ(strings_of(mixed), std::vector<std::string>{"a"});
  // A lone text is not wrapped into a list of one; whatever is not an array gives an empty list.
  for (const json& other : {json(), json("a"), json(5), json::object({{"a", "b"}})}) {
    EXPECT_TRUE(texts_of(other).empty()) << other;
    EXPECT_TRUE(strings_of(other).empty()) << other;
  }
  EXPECT_EQ(string_or_empty("名"), "名");
  for (const json& other : {json(), json(5), json(true), json::array({"a"})})
    EXPECT_EQ(string_or_empty(other), "") << other;
}

TEST(JsonWriting, LineFormUsesSpacedSeparatorsAndKeepsOrder) {
  // The keys are out of alphabetical order, so a writer that sorted them would fail.
  const json value = {{"z", 1}, {"a", json::array({1, "中文"})}, {"m", json::object()}};
  EXPECT_EQ(dump_line(value), R"({"z": 1, "a": [1, "中文"], "m": {}})");
  EXPECT_EQ(dump_line(value, true), R"({"z": 1, "a": [1, "\u4e2d\u6587"], "m": {}})");
}

// Every scalar, key or value, reads exactly as the library writes it alone: escapes, control and
// DEL bytes, invalid UTF-8 (replaced), surrogates and overlong forms, astral code points, extremes.
TEST(JsonWriting, LineFormWritesEveryScalarAsTheLibraryDoes) {
  const json cases[] = {"",
                        "plain",
                        "中文 and ascii",
                        "quote \" and back\\slash",
                        "\x01\b\f\n\r\t\x1f",
                        "del \x7f",
                        "bad \xff byte",
                        "\xed\xa0\x80 surrogate",
                        "\xc0\xaf overlong",
                        "cut \xe4\xb8",
                        "\xf0\x9f\x98\x80 astral",
                        std::numeric_limits<std::int64_t>::min(),
                        std::numeric_limits<std::uint64_t>::max(),
                        0,
                        -0.0,
                        1.5,
                        1e300,
                        true,
                        false,
                        nullptr};
  for (const bool ascii_only : {false, true}) {
    for (const json& value : cases) {
      // The library's own output is the reference. Without the replace handler, dump() would throw
      // on the rows with invalid UTF-8.
      const std::string alone = value.dump(-1, ' ', ascii_only, json::error_handler_t::replace);
      EXPECT_EQ(dump_line(value, ascii_only), alone) << alone;
      if (value.is_string()) {
        // A list of one pair that starts with text becomes an object, so the same text is now
        // tried as a key.
        const json keyed = {{value.get<std::string>(), 1}};
        EXPECT_EQ(dump_line(keyed, ascii_only), "{" + alone + ": 1}");
      }
    }
  }
}

TEST(JsonWriting, FileFormIsIndentedWithoutFinalNewline) {
  const json value = {{"k", "值"}, {"n", {{"x", 1}}}};
  // Two spaces for each level, and text outside ASCII is written as it is.
  EXPECT_EQ(dump_file(value), "{\n  \"k\": \"值\",\n  \"n\": {\n    \"x\": 1\n  }\n}");
}

TEST(JsonParsing, NestingPastTheLimitIsRefusedBeforeParsing) {
  // A depth of 3 gives [[[]]].
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  EXPECT_NO_THROW(parse_json(nested(MAX_JSON_DEPTH)));
  // The limit itself is still accepted; one level more is not.
  EXPECT_THROW(parse_json(nested(MAX_JSON_DEPTH + 1)), json::parse_error);
  // Deep enough to crash an unguarded parse or copy.
  const std::string hostile = "{\"a\": " + nested(20000) + ", \"b\": 1}";
  EXPECT_THROW(parse_json(hostile), json::parse_error);
  // This form reports the refusal, and plain syntax errors too, as a discarded value instead of
  // throwing.
  EXPECT_TRUE(parse_json_or_discarded(hostile).is_discarded());
  EXPECT_TRUE(parse_json_or_discarded("{").is_discarded());
  // Brackets inside strings, escaped quotes included, are text, not nesting.
  const std::string in_text = "[\"" + std::string(200, '[') + "\\\"{\"]";
  // 200 brackets, the quote whose escape has been resolved, and the brace make 202.
  EXPECT_EQ(parse_json(in_text)[0].get<std::string>().size(), 202u);
}

}  // namespace
}  // namespace hvk
