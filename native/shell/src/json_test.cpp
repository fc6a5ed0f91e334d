/*
 * Pins down how JSON from outside is read and how JSON for the page is written, with the JSON
 * library as the yardstick. The depth tests fix what counts as nesting and where the bound lies.
 * The two comparison tests run tables of texts and values through both the shell's function and
 * the library's own, and demand the same result, so a new shortcut in either direction can be
 * covered by adding a row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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

// Strings need real tracking, escapes included. In the row with the escaped backslash the quote
// after it closes the string, so three levels stand outside it and a bound of 2 fails; taking that
// quote as escaped would hide the inner two.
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
  // The bound itself is still accepted: the text parses, and the outermost array holds one
  // element, the next array.
  EXPECT_EQ(parse_outside_json(nested(shell::kMaxOutsideJsonDepth)).size(), 1u);
  EXPECT_TRUE(parse_outside_json("{not json").is_discarded());
  EXPECT_EQ(parse_outside_json(R"({"c":"x"})")["c"], "x");
  // An array in small arguments nests a second level, read quickly or not.
  EXPECT_TRUE(parse_outside_json(R"({"a":[1]})", 1).is_discarded());
  // The object is level 1 and the array level 2, so a bound of 2 admits what a bound of 1 has just
  // refused.
  EXPECT_EQ(parse_outside_json(R"({"a":[1]})", 2)["a"][0], 1);
  EXPECT_EQ(parse_outside_json(R"({"a":1})", 1)["a"], 1);
}

// Small flat arguments are read without the parser: every text, read or left to the parser,
// must give what the parser gives, value and number types alike.
TEST(OutsideJson, ReadsSmallArgumentsAsTheParserDoes) {
  using shell::json;
  // The type is compared first because the library's == treats 1 as equal to 1.0 and signed as
  // equal to unsigned, which would hide a number read as the wrong kind. It is a std::function so
  // that the lambda can call itself by name for nested values.
  const std::function<bool(const json&, const json&)> same = [&](const json& a, const json& b) {
    if (a.type() != b.type() || a.size() != b.size()) return false;
    if (a.is_discarded()) return true;  // refused by both
    // This form of std::equal takes no end for the second range; the size check above keeps it
    // within b.
    if (a.is_array()) return std::equal(a.begin(), a.end(), b.begin(), same);
    if (!a.is_object()) return a == b;
    // Both objects are walked in step, which the equal sizes allow, so keys must match in order as
    // well as in value.
    for (auto it = a.begin(), jt = b.begin(); it != a.end(); ++it, ++jt)
      if (it.key() != jt.key() || !same(*it, *jt)) return false;
    return true;
  };
  using namespace std::string_view_literals;
  // The rows sit on the edges where a quick reader could differ: integers at and one past the
  // 64-bit limits (18446744073709551615 fits unsigned, 18446744073709551616 becomes a
  // floating-point number), repeated keys, where the last one wins, escapes, raw control bytes,
  // invalid UTF-8, stray spaces and commas, and a leading byte order mark. The row with the NUL
  // needs the sv suffix, as a plain literal would end at that byte.
  const std::string_view texts[] = {
      "{}",
      R"({"event":"test://ping","payload":42})",
      R"({"a":0,"b":-7,"c":123456789012345678,"d":1234567890123456789,"e":18446744073709551615})",
      R"({"a":18446744073709551616,"b":-9223372036854775808,"c":-9223372036854775809})",
      R"({"a":true,"b":false,"c":null,"d":"","e":" ~!"})",
      R"({"a":1,"a":2})",
      R"({"z":1,"a":2})",
      R"({"a":1.5})",
      R"({"a":1e3})",
      R"({"a":-0})",
      R"({"a":00})",
      R"({"a":01})",
      R"({"a":-})",
      R"({"a":+1})",
      R"({"a":"tab\there"})",
      R"({"a":"\u00e9"})",
      "{\"a\":\"\xc3\xa9\"}",
      "{\"a\":\"\xff\"}",
      "{\"a\":\"x\ty\"}",
      "{\"a\":\"nul\0\"}"sv,
      "{\"a\":\"\x7f\"}",
      R"({"a":[1],"b":{"c":2}})",
      R"j({"db":"sqlite:notes.db","query":"INSERT INTO t (a, b) VALUES (?, ?)","values":["x",-1,7,true,null]})j",
      R"({"a":[],"b":[""],"c":[18446744073709551616,1.5,-0]})",
      R"({"a":[[1]]})",
      R"({"a":[{"b":1}]})",
      R"({"a":[1,]})",
      R"({"a":[,1]})",
      R"({"a":[1 ]})",
      R"({"a":[1})",
      R"({"a":[1]]})",
      R"({"a":[)",
      R"({"a":["\n"]})",
      R"({"a":[1],"a":[2,3]})",
      R"({"a":1,})",
      R"({,"a":1})",
      R"({"a":1 })",
      R"({ "a":1})",
      R"({"a" :1})",
      R"({"a":tru})",
      R"({"a":truex})",
      R"({"a":nulll})",
      R"({"a":1}})",
      R"({"a":"}")",
      R"({"a":"b})",
      R"({"a"})",
      R"({"a":})",
      R"({a:1})",
      R"({"a":1}x)",
      "\xef\xbb\xbf{\"a\":1}",
  };
  for (const auto text : texts) {
    // With exceptions off, a bad text gives a discarded value, which can be compared like any
    // other outcome.
    const json expected = json::parse(text, nullptr, /*allow_exceptions=*/false);
    const json got = parse_outside_json(text);
    EXPECT_TRUE(same(got, expected)) << text << ": " << got.dump() << " against " << expected.dump();
  }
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
    // Starting with bytes in the buffer shows that the call appends and leaves them alone.
    std::string out = "[7,";
    shell::append_page_json(out, value);
    // The replace handler matters for the row with invalid UTF-8: the default one would throw,
    // this one writes the replacement character.
    EXPECT_EQ(out, "[7," + value.dump(-1, ' ', false, json::error_handler_t::replace)) << value.type_name();
  }
}
