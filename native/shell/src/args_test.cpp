/*
 * Runs the argument readers over a table of small JSON texts and compares each outcome with an
 * expected string. For a row, `run` folds the value or the error into one string, and `succeeded`
 * calls the same reader again to report only whether it returned a value; both pick the reader by
 * the row's kind. Table rows use the command `cmd` and the key `k`, which the E macro has built
 * into its prefix. Bytes payloads, numbers built in C++, a string with several escapes and other
 * command names have tests of their own.
 */
#include "shell/args.hpp"

#include <gtest/gtest.h>

#include <string>

using shell::json;

namespace {

// Readers are compared on the text the page would see, so every case is
// written as the raw argument object a page could send.
struct Case {
  const char* kind;  // text, u32, i64, u64, f64, list, optional, flag
  const char* args;  // JSON text of the argument object
  const char* want;  // the value as JSON text, or the error text
  // Kept apart from `want`, since a value and an error are both plain strings once `run` has
  // returned them.
  bool ok;
};

// An unknown kind falls through to the optional text reader at the end, so a new kind needs a
// branch both here and in `succeeded`, or its rows would test the wrong reader.
std::string run(const Case& c) {
  // Throws when a row's text is not valid JSON, which fails the test there and leaves the later
  // rows unchecked.
  json args = json::parse(c.args);
  std::string kind = c.kind;
  // Generic because the readers return different result types. Values are dumped as JSON, so a
  // text comes back with its quotes and the double -3 as `-3.0`.
  auto show = [](auto result) -> std::string {
    if (!result) return result.error();
    return json(*result).dump();
  };
  if (kind == "text") return show(shell::read_text(args, "cmd", "k"));
  if (kind == "u32") return show(shell::read_u32(args, "cmd", "k"));
  if (kind == "i64") return show(shell::read_i64(args, "cmd", "k"));
  if (kind == "list") return show(shell::read_text_list(args, "cmd", "k"));
  if (kind == "u64") return show(shell::read_u64(args, "cmd", "k"));
  if (kind == "f64") return show(shell::read_f64(args, "cmd", "k"));
  if (kind == "flag") {
    // The optional readers have two layers: the outer one says whether reading failed, the inner
    // one whether a value was there. An empty inner one becomes bare `none`, which differs from
    // the text value "none" because that is dumped with quotes.
    auto r = shell::read_optional_flag(args, "cmd", "k");
    if (!r) return r.error();
    return *r ? json(**r).dump() : "none";
  }
  auto r = shell::read_optional_text(args, "cmd", "k");
  if (!r) return r.error();
  return *r ? json(**r).dump() : "none";
}

bool succeeded(const Case& c) {
  json args = json::parse(c.args);
  std::string kind = c.kind;
  if (kind == "text") return shell::read_text(args, "cmd", "k").has_value();
  if (kind == "u32") return shell::read_u32(args, "cmd", "k").has_value();
  if (kind == "i64") return shell::read_i64(args, "cmd", "k").has_value();
  if (kind == "list") return shell::read_text_list(args, "cmd", "k").has_value();
  if (kind == "u64") return shell::read_u64(args, "cmd", "k").has_value();
  if (kind == "f64") return shell::read_f64(args, "cmd", "k").has_value();
  if (kind == "flag") return shell::read_optional_flag(args, "cmd", "k").has_value();
  return shell::read_optional_text(args, "cmd", "k").has_value();
}

// Joins adjacent string literals at compile time, so `reason` must itself be a literal and not a
// variable.
#define E(reason) "invalid args `k` for command `cmd`: " reason

// The integer rows sit on both sides of each limit, where the wording changes. For i64,
// 9223372036854775808 still parses as an unsigned integer and is an invalid value, while
// 18446744073709551616 and -9223372036854775809 fit no 64-bit integer, arrive as floating point
// and are an invalid type. The small fractions and -0.0 in the same group also pin the layouts of
// the float formatter.
const Case kCases[] = {
    // text
    {"text", R"({"k":"hello"})", R"("hello")", true},
    {"text", R"({"k":""})", R"("")", true},
    {"text", R"({"k":"x","other":1})", R"("x")", true},  // unknown keys ignored
    {"text", R"({})", E("command cmd missing required key k"), false},
    {"text", R"({"K":"x"})", E("command cmd missing required key k"), false},
    {"text", R"({"k":null})", E("invalid type: null, expected a string"), false},
    {"text", R"({"k":5})", E("invalid type: integer `5`, expected a string"), false},
    {"text", R"({"k":true})", E("invalid type: boolean `true`, expected a string"), false},
    {"text", R"({"k":["a"]})", E("invalid type: sequence, expected a string"), false},
    {"text", R"({"k":{"a":1}})", E("invalid type: map, expected a string"), false},
    {"text", R"(null)", E("command cmd missing required key k"), false},
    // u32
    {"u32", R"({"k":0})", "0", true},
    {"u32", R"({"k":7})", "7", true},
    {"u32", R"({"k":4294967295})", "4294967295", true},
    {"u32", R"({"k":4294967296})", E("invalid value: integer `4294967296`, expected u32"), false},
    {"u32", R"({"k":-1})", E("invalid value: integer `-1`, expected u32"), false},
    {"u32", R"({"k":1.5})", E("invalid type: floating point `1.5`, expected u32"), false},
    {"u32", R"({"k":1.0})", E("invalid type: floating point `1.0`, expected u32"), false},
    {"u32", R"({"k":1e2})", E("invalid type: floating point `100.0`, expected u32"), false},
    {"u32", R"({"k":"7"})", E("invalid type: string \"7\", expected u32"), false},
    {"u32", R"({"k":null})", E("invalid type: null, expected u32"), false},
    {"u32", R"({"days":7})", E("command cmd missing required key k"), false},
    // i64
    {"i64", R"({"k":-9223372036854775808})", "-9223372036854775808", true},
    {"i64", R"({"k":9223372036854775807})", "9223372036854775807", true},
    {"i64", R"({"k":-1})", "-1", true},
    {"i64", R"({"k":9223372036854775808})", E("invalid value: integer `9223372036854775808`, expected i64"), false},
    {"i64", R"({"k":18446744073709551616})", E("invalid type: floating point `1.8446744073709552e19`, expected i64"),
     false},
    {"i64", R"({"k":-9223372036854775809})", E("invalid type: floating point `-9.223372036854776e18`, expected i64"),
     false},
    {"i64", R"({"k":1.5})", E("invalid type: floating point `1.5`, expected i64"), false},
    {"i64", R"({"k":-0.0})", E("invalid type: floating point `-0.0`, expected i64"), false},
    {"i64", R"({"k":1e-7})", E("invalid type: floating point `1e-7`, expected i64"), false},
    {"i64", R"({"k":0.00012})", E("invalid type: floating point `0.00012`, expected i64"), false},
    {"i64", R"({"k":false})", E("invalid type: boolean `false`, expected i64"), false},
    // u64 (ids)
    {"u64", R"({"k":18446744073709551615})", "18446744073709551615", true},
    {"u64", R"({"k":7})", "7", true},
    {"u64", R"({"k":-1})", E("invalid value: integer `-1`, expected u64"), false},
    {"u64", R"({"k":"7"})", E("invalid type: string \"7\", expected u64"), false},
    {"u64", R"({"k":null})", E("invalid type: null, expected u64"), false},
    {"u64", R"({"k":7.5})", E("invalid type: floating point `7.5`, expected u64"), false},
    // f64 (coordinates)
    {"f64", R"({"k":1.5})", "1.5", true},
    {"f64", R"({"k":-3})", "-3.0", true},
    {"f64", R"({"k":"1"})", E("invalid type: string \"1\", expected f64"), false},
    {"f64", R"({"k":null})", E("invalid type: null, expected f64"), false},
    // list of texts
    {"list", R"({"k":["a","b"]})", R"(["a","b"])", true},
    {"list", R"({"k":[]})", "[]", true},
    {"list", R"({"k":null})", E("invalid type: null, expected a sequence"), false},
    {"list", R"({"k":["a",null]})", E("invalid type: null, expected a string"), false},
    {"list", R"({"k":["a",1]})", E("invalid type: integer `1`, expected a string"), false},
    {"list", R"({"k":"a"})", E("invalid type: string \"a\", expected a sequence"), false},
    {"list", R"({})", E("command cmd missing required key k"), false},
    // optional text
    {"optional", R"({})", "none", true},
    {"optional", R"({"k":null})", "none", true},
    {"optional", R"({"k":"x"})", R"("x")", true},
    {"optional", R"({"k":3})", E("invalid type: integer `3`, expected a string"), false},
    {"optional", R"({"k":["x"]})", E("invalid type: sequence, expected a string"), false},
    // optional flag
    {"flag", R"({})", "none", true},
    {"flag", R"({"k":null})", "none", true},
    {"flag", R"({"k":false})", "false", true},
    {"flag", R"({"k":"true"})", E("invalid type: string \"true\", expected a boolean"), false},
    {"flag", R"({"k":1})", E("invalid type: integer `1`, expected a boolean"), false},
};

TEST(ArgumentReaders, Table) {
  for (const Case& c : kCases) {
    // Both checks sit in a loop on the same two lines, so without this trace a failure would not
    // say which row it came from.
    SCOPED_TRACE(std::string(c.kind) + " " + c.args);
    // EXPECT rather than ASSERT lets the loop go on, so one run lists every row that differs.
    EXPECT_EQ(run(c), c.want);
    EXPECT_EQ(succeeded(c), c.ok);
  }
}

TEST(ArgumentReaders, QuotedStringsAreEscaped) {
  // The value holds a quote, a backslash and a real newline. The error must show each as a
  // two-character escape, which the C++ literal below has to escape once more.
  json args = {{"k", "a\"b\\c\nd"}};
  EXPECT_EQ(shell::read_u32(args, "cmd", "k").error(), E("invalid type: string \"a\\\"b\\\\c\\nd\", expected u32"));
}

TEST(ArgumentReaders, BytesPayload) {
  // The whole argument value is binary here, not an entry under a key. Parsing JSON text cannot
  // produce that kind, so this case cannot be a table row.
  json args = json::binary({1, 2, 3});
  EXPECT_EQ(shell::read_text(args, "get_contacts", "query").error(),
            "invalid args `query` for command `get_contacts`: command get_contacts expected a value for key query "
            "but the IPC call used a bytes payload");
}

// Values built in C++ rather than parsed keep their own number kinds.
TEST(ArgumentReaders, NumberKindsBuiltInCode) {
  // A plain int is stored as a signed number, so this takes the signed branch of read_u32 with a
  // non-negative value, which no parsed row can do.
  EXPECT_EQ(*shell::read_u32(json{{"k", 5}}, "c", "k"), 5u);              // signed int
  EXPECT_EQ(*shell::read_u32(json{{"k", 5u}}, "c", "k"), 5u);             // unsigned
  // The double is refused although its value is whole, because the stored kind decides and not the
  // value.
  EXPECT_FALSE(shell::read_u32(json{{"k", 5.0}}, "c", "k").has_value());  // double
  // The largest value accepted from the unsigned kind; one more would be an invalid value.
  EXPECT_EQ(*shell::read_i64(json{{"k", std::uint64_t{9223372036854775807ull}}}, "c", "k"), INT64_MAX);
}

TEST(ArgumentReaders, NamesTheCommandAndKey) {
  json args = {{"title", "t"}, {"startMs", 1.5}};
  // With differing names a swap of command and key would show: the key comes first in the prefix,
  // then the command. The other key, `title`, has no effect on the result.
  EXPECT_EQ(shell::read_i64(args, "create_calendar_event", "startMs").error(),
            "invalid args `startMs` for command `create_calendar_event`: invalid type: floating point `1.5`, "
            "expected i64");
  // A missing key names both twice, once in the common prefix and once in the reason itself, there
  // with the command first.
  EXPECT_EQ(shell::read_u32(json::object(), "get_calendar_events", "days").error(),
            "invalid args `days` for command `get_calendar_events`: command get_calendar_events missing required "
            "key days");
}

}  // namespace
