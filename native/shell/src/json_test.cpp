#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "shell/json.hpp"

using shell::json_depth_within;
using shell::parse_outside_json;

namespace {
std::string nested(std::size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}
}  // namespace

TEST(OutsideJson, DepthIsCountedOutsideStringsOnly) {
  struct Case {
    std::string text;
    std::size_t max;
    bool within;
    const char* why;
  } cases[] = {
      {nested(3), 3, true, "exactly at the bound"},
      {nested(4), 3, false, "one past the bound"},
      {R"({"a":{"b":[1]}})", 3, true, "objects and arrays both count"},
      {R"({"a":{"b":[[1]]}})", 3, false, "mixed nesting past the bound"},
      {R"(["[[[[[[[[", "{{{{"])", 1, true, "brackets inside strings are text"},
      {R"(["\"[[[["])", 1, true, "an escaped quote does not end the string"},
      {R"(["\\", [[1]]])", 2, false, "an escaped backslash does end the string"},
      {"]]]]][[", 2, true, "stray closers do not buy depth"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_depth_within(c.text, c.max), c.within) << c.why;
}

TEST(OutsideJson, DeepDocumentsAreRefusedBeforeParsing) {
  // Deep enough to overflow a recursive tear-down if it were ever parsed.
  auto deep = nested(200000);
  EXPECT_TRUE(parse_outside_json(deep).is_discarded());
  EXPECT_TRUE(parse_outside_json(nested(200000, '{', '}')).is_discarded());
  EXPECT_EQ(parse_outside_json(nested(shell::kMaxOutsideJsonDepth)).size(), 1u);
  EXPECT_TRUE(parse_outside_json("{not json").is_discarded());
  EXPECT_EQ(parse_outside_json(R"({"c":"x"})")["c"], "x");
}

// The page reads what the serializer writes: the short cut must give the same bytes, after
// what the buffer already holds.
TEST(PageJson, WritesWhatTheSerializerWrites) {
  using shell::json;
  const json values[] = {
      nullptr,
      true,
      false,
      0,
      -1,
      std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::uint64_t>::max(),
      1.5,
      -0.0,
      1e300,
      "",
      "plain text 123 ~!",
      "a \"quote\" and a \\ backslash",
      "tab\there, bell\a, delete\x7f",
      "ünïcödé and 漢字",
      std::string("bad \xff\xfe bytes"),
      json::array({1, "two", nullptr}),
      json{{"event", "test://ping"}, {"payload", {{"deep", json::array({json::object()})}}}},
  };
  for (const auto& value : values) {
    std::string out = "[7,";
    shell::append_page_json(out, value);
    EXPECT_EQ(out, "[7," + value.dump(-1, ' ', false, json::error_handler_t::replace)) << value.type_name();
  }
}
