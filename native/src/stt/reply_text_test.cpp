/*
 * Checks how speech service replies become text, through three functions: parse_reply for
 * transcripts, status_line for the status text and decode_body_text for error bodies. The two
 * larger tests are tables run by one loop, so a new case is a new row. They use EXPECT, so a
 * failing row does not hide the ones after it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "stt/client.hpp"

using orva::stt::decode_body_text;
using orva::stt::parse_reply;
using orva::stt::status_line;

// The rows show where an empty transcript and a missing one part ways. An empty one still takes
// its place in the join, giving "a  b" with two spaces, whereas a result with no alternatives or a
// null transcript adds no space. If the joined text is empty, there is no result at all.
TEST(SttReply, TakesTheFirstAlternativeOfEachResultJoinedBySpaces) {
  struct Case {
    const char* name;
    const char* body;
    // nullopt stands both for a reply that cannot be parsed and for a valid one without text;
    // parse_reply does not tell them apart.
    std::optional<std::string> text;
  };
  Case cases[] = {
      {"joined, empty alternatives skipped",
       R"({"results":[{"alternatives":[{"transcript":"hello"},{"transcript":"yellow"}]},{"alternatives":[]},)"
       R"({"alternatives":[{"transcript":"world"}]}]})",
       "hello world"},
      {"empty transcript keeps its place",
       R"({"results":[{"alternatives":[{"transcript":"a"}]},)"
       R"({"alternatives":[{"transcript":""}]},{"alternatives":[{"transcript":"b"}]}]})",
       "a  b"},
      {"untrimmed", R"({"results":[{"alternatives":[{"transcript":" hi "}]}]})", " hi "},
      {"extra keys ignored",
       R"({"results":[{"alternatives":[{"transcript":"x","confidence":0.9,"words":[{"w":1}]}],"resultEndTime":"3s"}],)"
       R"("totalBilledTime":"30s","requestId":"1"})",
       "x"},
      {"null fields are absent",
       R"({"results":[{"alternatives":null},{"alternatives":[{"transcript":null}]},)"
       R"({"alternatives":[{"transcript":"y"}]}]})",
       "y"},
      {"array-form records", R"([[ [ [["one"]] ], {"alternatives":[["two"]]} ]])", "one two"},
      {"empty object", "{}", std::nullopt},
      {"null results", R"({"results":null})", std::nullopt},
      {"empty results", R"({"results":[]})", std::nullopt},
      {"only empty text", R"({"results":[{"alternatives":[{"transcript":""}]}]})", std::nullopt},
      {"first alternative without transcript", R"({"results":[{"alternatives":[{},{"transcript":"z"}]}]})",
       std::nullopt},
      {"duplicate key in a record", R"({"results":[{"alternatives":[{"transcript":"a","transcript":"b"}]}]})",
       std::nullopt},
      {"duplicate top-level key", R"({"results":[],"results":[{"alternatives":[{"transcript":"a"}]}]})", std::nullopt},
      {"same key in sibling objects is fine",
       R"({"results":[{"alternatives":[{"transcript":"a"}]},{"alternatives":[{"transcript":"b"}]}]})", "a b"},
      {"wrong type", R"({"results":{"alternatives":[]}})", std::nullopt},
      {"wrong transcript type in a later alternative",
       R"({"results":[{"alternatives":[{"transcript":"a"},{"transcript":5}]}]})", std::nullopt},
      {"array record of two", R"([[],[]])", std::nullopt},
      {"not JSON", "<html>busy</html>", std::nullopt},
      {"trailing garbage", R"({"results":[]} x)", std::nullopt},
      {"invalid UTF-8", "{\"results\":[{\"alternatives\":[{\"transcript\":\"\xff\"}]}]}", std::nullopt},
      {"scalar", "42", std::nullopt},
  };
  // The row's name is printed on failure, since the line number is the same for every row.
  for (const auto& c : cases) EXPECT_EQ(parse_reply(c.body), c.text) << c.name;
}

TEST(SttReply, StatusLineHasTheReasonPhrase) {
  EXPECT_EQ(status_line(400), "400 Bad Request");
  EXPECT_EQ(status_line(403), "403 Forbidden");
  EXPECT_EQ(status_line(500), "500 Internal Server Error");
  // 599 has no entry in the phrase table, so this covers the placeholder.
  EXPECT_EQ(status_line(599), "599 <unknown status code>");
}

// Inputs and results are written as raw bytes, so the outcome does not depend on the encoding of
// this source file. U+FFFD appears as ef bf bd: the two bytes c0 af give it twice, as neither can
// start a sequence, while the cut-short f0 9f 98 gives it once.
TEST(SttReply, ErrorBodiesAreDecodedByCharsetAndByteOrderMark) {
  struct Case {
    // A std::string rather than a char pointer, because rows with NUL bytes must pass an explicit
    // length; from a bare literal "h\0i\0" would end after the "h".
    std::string bytes;
    const char* content_type;
    std::string text;
  };
  Case cases[] = {
      {"caf\xc3\xa9", "application/json; charset=UTF-8", "caf\xc3\xa9"},
      {"caf\xe9", "text/plain; charset=ISO-8859-1", "caf\xc3\xa9"},
      {"\x80", "text/plain; charset=\"windows-1252\"", "\xe2\x82\xac"},
      {"caf\xe9", "text/plain", "caf\xef\xbf\xbd"},  // UTF-8 by default, U+FFFD
      {"caf\xe9", "text/plain; charset=no-such-thing", "caf\xef\xbf\xbd"},
      {"caf\xe9", "not a media type; charset=latin1", "caf\xef\xbf\xbd"},
      {std::string("\xff\xfeh\0i\0", 6), "text/plain; charset=latin1", "hi"},  // BOM wins
      {std::string("\xfe\xff\0h\0i", 6), "", "hi"},
      {"\xef\xbb\xbfok", "text/plain; charset=latin1", "ok"},
      {std::string("h\0i\0", 4), "text/plain; charset=utf-16le", "hi"},
      {"\xd0\xd2\xc9", "text/plain; charset=koi8-r", "\xd0\xbf\xd1\x80\xd0\xb8"},
      {"", "application/json", ""},
      // Where a library's own decoding would differ: one U+FFFD per maximal malformed part,
      // NUL kept, lone surrogates and cut-short sequences replaced and decoding going on.
      {"a\xe2\x82z", "text/plain; charset=utf-8", "a\xef\xbf\xbdz"},
      {"\xf0\x9f\x98", "text/plain; charset=utf-8", "\xef\xbf\xbd"},
      {"\xc0\xaf", "text/plain; charset=utf-8", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xed\xa0\x80!", "text/plain; charset=utf-8", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd!"},
      {std::string("a\0b", 3), "text/plain; charset=utf-8", std::string("a\0b", 3)},
      {std::string("\0\xd8h\0", 4), "text/plain; charset=utf-16le", "\xef\xbf\xbdh"},
      {std::string("\0\xdc\0\xd8", 4), "text/plain; charset=utf-16le", "\xef\xbf\xbd\xef\xbf\xbd"},
      {std::string("h\0i", 3), "text/plain; charset=utf-16le", "h\xef\xbf\xbd"},
      {"\x81\x8d\x9d", "text/plain; charset=windows-1252", "\xc2\x81\xc2\x8d\xc2\x9d"},
      {"\x82\xa0x\x82", "text/plain; charset=shift_jis", "\xe3\x81\x82x\xef\xbf\xbd"},
  };
  // The declared type and the bytes are printed together because several rows share the same body,
  // such as "caf\xe9", and differ just in the header.
  for (const auto& c : cases)
    EXPECT_EQ(decode_body_text(c.bytes, c.content_type), c.text)
        << c.content_type << " " << testing::PrintToString(c.bytes);
}
