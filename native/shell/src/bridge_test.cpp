// How a page message is decoded: the bridge's own envelope is read in place, every
// other text through the parser, and both ways must give the same call.
#include <gtest/gtest.h>

#include <string>

#include "app_state.hpp"

namespace {

using shell::json;

// Gives `depth` arrays inside one another: nested(2) is "[[]]". The value itself counts `depth`
// levels, so a row's total is that plus the objects and lists wrapped round it.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(PageMessage, DecodesTheBridgeEnvelopeAndEveryOtherShapeAlike) {
  const std::string key = "0123456789abcdef0123456789abcdef";
  // Holds the key member without the opening brace, so each row adds its own "{". The batch and
  // large-argument tests below put the brace into `k` instead.
  const std::string k = R"("k":")" + key + R"(")";
  struct Case {
    std::string text;
    bool valid;
    std::string command;
    // Refused rows put null here. It is never compared, because the loop moves on once such a row
    // has been refused.
    json args;
    // Kept apart from `valid`: a wrong or absent key still decodes into a call, and only this flag
    // tells the caller not to act on it.
    bool key_matches;
    const char* why;
  } cases[] = {
      {"{" + k + R"(,"c":"get_focused_text","a":{}})", true, "get_focused_text", json::object(), true,
       "bridge, no args"},
      {"{" + k + R"(,"c":"plugin:sql|execute","a":{"db":"x","values":[1,"}"]}})",
       true,
       "plugin:sql|execute",
       {{"db", "x"}, {"values", {1, "}"}}},
       true,
       "bridge, args with a bracket in a text"},
      {"{" + k + R"(,"c":"plugin:app|version","a":[1,2]})", true, "plugin:app|version", json::object(), true,
       "args that are no object read as none"},
      {"{" + k + R"(,"c":"a\"b","a":{}})", true, "a\"b", json::object(), true, "an escape in the command"},
      {"{" + k + R"(,"c":"caf\u00e9","a":{}})", true, "caf\u00e9", json::object(), true, "an escaped letter"},
      {"{" + k + ",\"c\":\"caf\xc3\xa9\",\"a\":{}}", true, "caf\xc3\xa9", json::object(), true, "UTF-8 in the command"},
      {"{" + k + ",\"c\":\"caf\xc3\",\"a\":{}}", false, "", nullptr, false, "a command that is not UTF-8"},
      {"{" + k + R"(,"c":"first","a":{},"c":"second"})", true, "second", json::object(), true,
       "a repeated key: the last one counts"},
      {R"({"c":"x","k":")" + key + R"(","a":{"n":1}})", true, "x", {{"n", 1}}, true, "another order"},
      {R"({ "k" : ")" + key + R"(" , "c" : "x" , "a" : {} })", true, "x", json::object(), true, "spaces"},
      {R"({"k":"0000","c":"x","a":{}})", true, "x", json::object(), false, "a wrong key"},
      {R"({"c":"x","a":{}})", true, "x", json::object(), false, "no key"},
      {"{" + k + R"(,"c":"x"})", true, "x", json::object(), true, "no args"},
      {"{" + k + R"(,"c":"x","a":{"n":}})", false, "", nullptr, false, "args that are not JSON"},
      {"{" + k + R"(,"c":"x","a":{}}})", false, "", nullptr, false, "a bracket too many"},
      {"{" + k + R"(,"c":null,"a":{}})", false, "", nullptr, false, "a command that is no text"},
      {"{" + k + R"(,"c":"x","a":{"d":)" + nested(254) + "}}",
       true,
       "x",
       {{"d", json::parse(nested(254))}},
       true,
       "the deepest message allowed"},
      {"{" + k + R"(,"c":"x","a":{"d":)" + nested(255) + "}}", false, "", nullptr, false, "one level deeper"},
      {R"(["x"])", false, "", nullptr, false, "a list"},
      {"{" + k + R"(,"c":"x","a":{"n":1})" + std::string(1, '\0') + "}", false, "", nullptr, false,
       "a NUL before the envelope closes"},
      {"{" + k + R"(,"c":"x","a":{"n":1}})" + std::string(1, '\0') + "}",
       true,
       "x",
       {{"n", 1}},
       true,
       "a NUL after it: the parser reads no further"},
      {"{" + k + R"(,"c":"x","a":{"n":1}})" + std::string(1, '\0') + std::string(300, '['),
       true,
       "x",
       {{"n", 1}},
       true,
       "brackets past a NUL: no nesting, as the parser reads no further"},
  };
  for (const auto& c : cases) {
    auto got = shell::decode_page_message(c.text, key);
    // ASSERT ends the whole test at the first row whose validity differs, so `got` is only read
    // below when the row was meant to decode. The depth rows sit on either side of the limit: the
    // envelope, the arguments and nested(254) make 256 levels and pass, nested(255) makes 257 and
    // is refused.
    ASSERT_EQ(got.has_value(), c.valid) << c.why;
    if (!got) continue;
    EXPECT_EQ(got->command, c.command) << c.why;
    EXPECT_EQ(got->args, c.args) << c.why;
    EXPECT_EQ(got->key_matches, c.key_matches) << c.why;
    // No row in this table carries "cb", so a callback here would have been made up by the
    // decoder.
    EXPECT_FALSE(got->callback) << c.why;
  }
}

// The callback a late answer goes to rides after the arguments; read in place or whole, the same call.
TEST(PageMessage, TheLateAnswersCallbackIsReadWhereverItStands) {
  const std::string key = "0123456789abcdef0123456789abcdef";
  const std::string k = R"("k":")" + key + R"(")";
  struct Case {
    std::string text;
    // Empty covers both a message without the member and one whose id cannot be used.
    // 18446744073709551615 is the largest 64-bit unsigned value and is kept; one more, or a
    // negative number, leaves the callback empty while the call itself still decodes.
    std::optional<std::uint64_t> callback;
    json args;
    const char* why;
  } cases[] = {
      {"{" + k + R"(,"c":"x","a":{},"cb":12})", 12, json::object(), "bridge, no args"},
      {"{" + k + R"(,"c":"x","a":{"q":"},\"cb\":5"},"cb":3})",
       3,
       {{"q", "},\"cb\":5"}},
       "the member's text inside an argument"},
      {"{" + k + R"(,"c":"x","a":{"q":1,"cb":5}})",
       std::nullopt,
       {{"q", 1}, {"cb", 5}},
       "a member of the arguments is theirs"},
      {"{" + k + R"(,"c":"x","a":{"n":{"m":[1]}},"cb":18446744073709551615})",
       18446744073709551615u,
       {{"n", {{"m", {1}}}}},
       "the largest id"},
      {"{" + k + R"(,"c":"x","a":{},"cb":18446744073709551616})", std::nullopt, json::object(), "an id too large"},
      {"{" + k + R"(,"c":"x","a":{},"cb":-4})", std::nullopt, json::object(), "a negative id"},
      {"{" + k + R"(,"cb":9,"c":"x","a":{}})", std::nullopt, json::object(), "read as a batch's head, not here"},
      {R"({"cb":4,"c":"x","k":")" + key + R"(","a":{"n":1}})", 4, {{"n", 1}}, "another order"},
  };
  for (const auto& c : cases) {
    // The row with "cb" straight after the key looks like the head of a batch. It has no list of
    // calls, so the batch decoder must refuse it, and the single-call checks below do not apply to
    // it.
    if (shell::is_page_batch(c.text)) {
      EXPECT_FALSE(shell::decode_page_batch(c.text, key)) << c.why;
      continue;
    }
    auto got = shell::decode_page_message(c.text, key);
    ASSERT_TRUE(got) << c.why;
    EXPECT_EQ(got->command, "x") << c.why;
    EXPECT_EQ(got->args, c.args) << c.why;
    // A "cb" inside the arguments, or inside a text there, must not be taken for the envelope's
    // own. Only the member beside "a" counts.
    EXPECT_EQ(got->callback, c.callback) << c.why;
  }
}

TEST(PageMessage, ABatchIsKnownByItsSecondKeyAndDecodedWhole) {
  const std::string key = "0123456789abcdef0123456789abcdef";
  const std::string k = R"({"k":")" + key + R"(")";
  struct Case {
    std::string text;
    // Recognition is weaker than validity: the row that is cut short and the one with a negative
    // callback are both known as batches and then refused by the decoder.
    bool batch;  // what is_page_batch says
    bool valid;
    const char* why;
  } cases[] = {
      {k + R"(,"cb":7,"b":[{"c":"x","a":{"n":1}},{"c":"plugin:sql|select","a":[1]},{"c":"y"}]})", true, true,
       "three calls"},
      {k + R"(,"c":"x","a":{}})", false, false, "a single call"},
      {R"({"k":"0000","cb":7,"b":[{"c":"x","a":{}}]})", true, true, "a wrong key still decodes"},
      {k + R"(,"cb":-1,"b":[{"c":"x","a":{}}]})", true, false, "a callback that is no id"},
      {k + R"(,"cb":7,"b":[]})", true, false, "no calls"},
      {k + R"(,"cb":7,"b":{"c":"x"}})", true, false, "calls that are no list"},
      {k + R"(,"cb":7,"b":[{"c":"x","a":{}},{"a":{}}]})", true, false, "a call without a command"},
      {k + R"(,"cb":7,"b":[{"c":1,"a":{}}]})", true, false, "a command that is no text"},
      {k + R"(,"cb":7,"b":[{"c":"x","a":{"d":)" + nested(252) + "}}]}", true, true, "the deepest batch allowed"},
      {k + R"(,"cb":7,"b":[{"c":"x","a":{"d":)" + nested(253) + "}}]}", true, false, "one level deeper"},
      {k + R"(,"cb":7,"b":[{"c":"x","a":{}})", true, false, "cut short"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::is_page_batch(c.text), c.batch) << c.why;
    // Runs for the single-call row too, so the batch decoder has to refuse a text that is not a
    // batch even when the caller has not asked is_page_batch first. For depth, the envelope, the
    // list, the call and its arguments take four levels, so nested(252) reaches 256 and
    // nested(253) goes one over.
    auto got = shell::decode_page_batch(c.text, key);
    ASSERT_EQ(got.has_value(), c.valid) << c.why;
  }
  // Picks rows by position: 0 must stay the three calls and 2 the wrong key. The loop has already
  // asserted that both decode, so they are dereferenced here without a check.
  auto got = shell::decode_page_batch(cases[0].text, key);
  EXPECT_EQ(got->callback, 7u);
  EXPECT_TRUE(got->key_matches);
  ASSERT_EQ(got->calls.size(), 3u);
  EXPECT_EQ(got->calls[0].command, "x");
  EXPECT_EQ(got->calls[0].args, json({{"n", 1}}));
  EXPECT_EQ(got->calls[1].command, "plugin:sql|select");
  // Arguments given as a list read as an empty object, and so do the third call's, which are left
  // out altogether.
  EXPECT_EQ(got->calls[1].args, json::object());
  EXPECT_EQ(got->calls[2].args, json::object());
  EXPECT_FALSE(shell::decode_page_batch(cases[2].text, key)->key_matches);
}

// Large arguments stay text for the thread their handler runs on: parsed there, they give the
// call that decoding them at once gives, and what decoding at once refuses fails there too.
TEST(PageMessage, LargeArgumentsStayTextAndReadAsTheSameCall) {
  const std::string key = "0123456789abcdef0123456789abcdef";
  const std::string k = R"({"k":")" + key + R"(")";
  // The text ends in an escaped quote, a brace and a bracket, all still inside the string. A scan
  // for the end of the arguments that ignored strings or escapes would stop there and cut them
  // short.
  const std::string big = R"("p":")" + std::string(20000, 'x') + R"(\"}]")";
  struct Case {
    std::string text;
    // Counts calls, not large arguments: in the batch row all three stay text, the small {"n":1}
    // and [] included, because one of them is large.
    std::size_t deferred;  // calls whose arguments stay text
    const char* why;
    bool refused_later = false;  // a large text of the bridge's envelope that is more than it: refused where parsed
  } cases[] = {
      {k + R"(,"c":"x","a":{)" + big + "}}", 1, "a lone call"},
      {k + R"(,"c":"x","a":{)" + big + R"(},"cb":5})", 1, "a lone call with its callback"},
      {k + R"(,"c":"x","a":{"d":)" + nested(255) + "," + big + "}}", 1, "too deep: refused either way"},
      {k + R"(,"c":"x","a":{)" + big + R"(,"n":}})", 1, "not JSON: refused either way"},
      {k + R"(,"c":"a\"b","a":{)" + big + "}}", 0, "an escape in the command: read whole"},
      {k + R"(,"cb":7,"b":[{"c":"x","a":{"n":1}},{"c":"y","a":{)" + big + R"(}},{"c":"z","a":[]}]})", 3, "a batch"},
      {k + R"(,"cb":7,"b":[{"c":"x","a":{"d":)" + nested(253) + "," + big + "}}]}", 1, "a batch too deep"},
      {k + R"(,"cb":7,"b":[{"c":"x","a":{)" + big + R"(}},{"a":{}}]})", 0, "a batch of another shape: read whole"},
      {k + R"(,"c":"x","a":{)" + big + R"(},"c":"y"})", 1, "a key after the arguments", true},
  };
  for (const auto& c : cases) {
    const bool batch = shell::is_page_batch(c.text);
    std::vector<shell::PageMessage> now, later;
    bool valid_now = true;
    if (batch) {
      // The third argument asks for large arguments to be left as text; without it everything is
      // parsed at once. Both results are gathered into lists so that a lone call and a batch share
      // the checks below.
      auto a = shell::decode_page_batch(c.text, key), b = shell::decode_page_batch(c.text, key, true);
      valid_now = a.has_value();
      if (a) now = a->calls;
      if (b) later = b->calls;
    } else {
      auto a = shell::decode_page_message(c.text, key), b = shell::decode_page_message(c.text, key, true);
      valid_now = a.has_value();
      if (a) now.push_back(*a);
      if (b) later.push_back(*b);
    }
    std::size_t deferred = 0;
    // Starts false when the deferring decoder already refused the message, as it does for the
    // batch with a call that has no command. One call that fails to parse later is enough to turn
    // it false for the whole message.
    bool valid_later = !later.empty();
    for (std::size_t i = 0; i < later.size(); ++i) {
      auto& call = later[i];
      // An empty args_text means the arguments were parsed already and `args` holds them.
      if (call.args_text.empty()) continue;
      ++deferred;
      // args_depth travels with the text so that the nesting limit of the whole message still
      // holds once the arguments stand alone. The lone call with nested(255) and the batch with
      // nested(253) must both fail at this point.
      json args = shell::parse_outside_json(call.args_text, call.args_depth);
      if (args.is_discarded()) {
        valid_later = false;
        continue;
      }
      // The handler's side has to repeat the decoder's rule that arguments which are no object
      // read as none; the batch's third call, with [], depends on it.
      call.args = args.is_object() ? args : json::object();
      // `now` is empty when decoding at once refused the message, so there may be nothing to
      // compare with.
      if (i < now.size()) {
        EXPECT_EQ(call.args, now[i].args) << c.why;
      }
    }
    EXPECT_EQ(deferred, c.deferred) << c.why;
    // Both ways must accept or refuse alike, except for the row with a second "c" after the
    // arguments: decoding at once accepts it, while the deferred text fails to parse.
    EXPECT_EQ(valid_later, valid_now && !c.refused_later) << c.why;
  }
}

TEST(PageMessage, NoKeyIsEverMatchedWhenTheProgramHasNone) {
  // Decoding still succeeds when the program has no key, so a caller has to look at key_matches
  // and not only at whether a call came back.
  auto got = shell::decode_page_message(R"({"k":"","c":"x","a":{}})", "");
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->key_matches);
}

}  // namespace
