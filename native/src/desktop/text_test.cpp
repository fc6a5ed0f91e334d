/*
 * Pins the exact answers and error texts of the desktop commands: reading text files, trimming and
 * checking UTF-8, base64, composing mail, opening addresses, and the commands whose answers are
 * fixed. Most tests run a table of cases through one function. The commands take a JSON object and
 * give back either JSON or an error text, and both are compared whole. Tests that start a tool
 * write a shell script named xdg-open into a scratch directory, have it found there through
 * ScopedPath, and then poll for the file the script leaves behind.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "desktop.hpp"
#include "desktop_test_support.hpp"

namespace d = orva::desktop;
using orva::desktop::testing::read_all;
using orva::desktop::testing::ScopedPath;
using orva::desktop::testing::ScratchDir;
using shell::json;

namespace {

// Builds inputs of an exact length in units, so a case can sit right at the limit: 8000 euro signs
// are 8000 characters but 24000 bytes.
std::string repeat(const std::string& unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(ReadTextFile, Table) {
  ScratchDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    std::string want;  // answer, or error text
    // Tells whether want is held against the value or against the error.
    bool ok;
  };
  const std::string euro = "\xE2\x82\xAC";  // three bytes, one character
  // The limit counts characters, not bytes: 8001 euro signs (24003 bytes) come back as 8000 (24000
  // bytes). In the edge case the emoji is character 8000, so all four of its bytes are kept and
  // only the z is cut.
  const Case cases[] = {
      {"empty", "", "", true},
      {"short", "hello\n", "hello\n", true},
      {"exactly-8000", repeat("a", 8000), repeat("a", 8000), true},
      {"8001", repeat("a", 8000) + "b", repeat("a", 8000), true},
      {"three-byte", repeat(euro, 8001), repeat(euro, 8000), true},
      {"four-byte-at-edge", repeat("a", 7999) + "\xF0\x9F\x98\x80" + "z", repeat("a", 7999) + "\xF0\x9F\x98\x80", true},
      // Only what the answer needs is read: a bad byte past it goes unseen.
      {"bad-after-8000", repeat("a", 8000) + "\xFF", repeat("a", 8000), true},
      {"bad-at-8000", repeat("a", 7999) + "\xFF", "stream did not contain valid UTF-8", false},
      {"truncated-sequence", "ab\xE2\x82", "stream did not contain valid UTF-8", false},
      {"overlong", "\xC0\xAF", "stream did not contain valid UTF-8", false},
      {"surrogate", "\xED\xA0\x80", "stream did not contain valid UTF-8", false},
      {"above-max", "\xF4\x90\x80\x80", "stream did not contain valid UTF-8", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name doubles as the file name, so a new case needs a name without a slash.
    auto r = d::read_text_file(dir.write(c.name, c.bytes).string());
    ASSERT_EQ(r.has_value(), c.ok) << (r ? "" : r.error());
    // One comparison serves both outcomes: the error is read only when there is no value.
    EXPECT_EQ(r ? *r : r.error(), c.want);
  }
  // A relative path made of one non-ASCII character. The result relies on no file of that name
  // being in the working directory.
  EXPECT_EQ(d::read_text_file(repeat(euro, 1)).error(), "No such file or directory (os error 2)");
}

TEST(ReadTextFile, OperatingSystemErrors) {
  ScratchDir dir;
  // The texts carry the Linux errno values: 21 is EISDIR, 2 is ENOENT, 20 is ENOTDIR. A directory
  // keeps its own system error here and does not get the "not a regular file" text that a fifo or
  // a device gets.
  EXPECT_EQ(d::read_text_file(dir.path().string()).error(), "Is a directory (os error 21)");
  EXPECT_EQ(d::read_text_file((dir.path() / "missing").string()).error(), "No such file or directory (os error 2)");
  EXPECT_EQ(d::read_text_file("").error(), "No such file or directory (os error 2)");
  // A regular file standing where the path needs a directory gives ENOTDIR, not ENOENT.
  auto f = dir.write("f", "x");
  EXPECT_EQ(d::read_text_file((f / "below").string()).error(), "Not a directory (os error 20)");
}

// It runs on the UI thread: what is not a regular file is refused without waiting on it.
TEST(ReadTextFile, OnlyRegularFilesAndNeverBlocks) {
  ScratchDir dir;
  // A plain open of a fifo for reading waits until some writer opens it. None does here, so a
  // reader that opened it that way would hang.
  const auto fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The device is the opposite case: it opens at once and reads as empty, so without a check of
  // the file type it would pass for an empty text.
  for (const auto& path : {fifo.string(), std::string("/dev/null")}) {
    // The read runs on its own thread so that this one can time it. The lambda holds its own copy
    // of the path.
    auto pending = std::async(std::launch::async, [path] { return d::read_text_file(path); });
    // The ten seconds are spent only when the read hangs; a prompt refusal ends the wait at once.
    if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // A writer lets the blocked open go, so the test ends.
      int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      // With O_NONBLOCK, opening a fifo for writing fails when no reader has it open, so there may
      // be no descriptor to close.
      if (w >= 0) ::close(w);
      ADD_FAILURE() << path << ": blocked";
    }
    // This waits for the thread without a time limit, as the destructor of a future from
    // std::async would too. A hung read must therefore be released before this point.
    auto r = pending.get();
    ASSERT_FALSE(r.has_value()) << path;
    EXPECT_EQ(r.error(), "not a regular file") << path;
  }
}

TEST(ReadTextFile, CommandReadsPath) {
  ScratchDir dir;
  auto f = dir.write("f", "text");
  // Keys the command does not know, such as extra, are ignored, while a missing path is an error
  // that names both the key and the command.
  EXPECT_EQ(*d::commands::read_text_file(json{{"path", f.string()}, {"extra", 1}}), json("text"));
  EXPECT_EQ(d::commands::read_text_file(json::object()).error(),
            "invalid args `path` for command `read_text_file`: command read_text_file missing required key path");
}

TEST(Text, TrimWhiteSpace) {
  using namespace std::string_literals;
  struct Case {
    std::string in, want;
  };
  // Only the ends are trimmed, so the space inside "A B" stays. A space of several bytes goes as a
  // whole character: the three bytes of U+3000 are dropped together. Malformed bytes stop the
  // trimming on their side, while real spaces outside them still go.
  const Case cases[] = {
      {"  Title\n", "Title"},
      {"\t\r\nA B\x0B\x0C", "A B"},
      {"\xC2\xA0nbsp\xE3\x80\x80", "nbsp"},                  // U+00A0, U+3000
      {"\xE2\x80\xA8x\xE2\x80\xA9\xC2\x85", "x"},            // U+2028, U+2029, U+0085
      {"\xE2\x80\x8Bzero-width", "\xE2\x80\x8Bzero-width"},  // U+200B is no White_Space
      {" \n ", ""},
      {"", ""},
      {"é ü", "é ü"},
      {" \xFF ", "\xFF"},  // a byte that is no character is kept, whatever came before it
      {"\xFF x", "\xFF x"},
      // What is no well-formed character is never white space, whatever it would decode to.
      {" \xC0\xA0", "\xC0\xA0"},                   // an overlong U+0020
      {"\xE0\x80\xA0 ", "\xE0\x80\xA0"},           // an overlong U+0020 in three bytes
      {"\xED\xA0\x80 ", "\xED\xA0\x80"},           // a surrogate
      {" \xE3\x80", "\xE3\x80"},                   // U+3000 cut short
      {" \xF4\x90\x80\x80 ", "\xF4\x90\x80\x80"},  // above U+10FFFF
      {" \0a\0 "s, "\0a\0"s},                      // NUL is a character, not space
  };
  // PrintToString escapes control and broken bytes, which keeps a failure readable.
  for (const Case& c : cases) EXPECT_EQ(d::trim_white_space(c.in), c.want) << testing::PrintToString(c.in);
}

TEST(Text, Utf8Validity) {
  using namespace std::string_literals;
  // The s suffix builds the string from the literal's full length. Without it "a\0b\0" would
  // shrink to "a", and "\0\xC3" to an empty text, which is valid.
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"h\xC3\xA9llo \xF0\x9F\x98\x80", true},
      {"a\0b\0"s, true},            // NUL is a character like any other
      {"\0\xC3"s, false},           // a bad run after a NUL still counts
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong "/"
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xFF", false},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(d::valid_utf8(in), want) << testing::PrintToString(in);
}

TEST(Text, Base64) {
  // Inputs of one, two and three bytes give two, one and no padding signs, and four bytes start
  // over with two. The last two rows reach the signs / and +, which set the standard alphabet
  // apart from the URL-safe one: FF FE FD splits into the six-bit values 63, 63, 59, 61, hence
  // "//79".
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"\xFF\xFE\xFD", "//79"},
      {"\xFB\xEF", "++8="},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(d::base64_encode(in), want);
}

TEST(ComposeEmail, Url) {
  struct Case {
    const char *to, *subject, *body, *want;
  };
  // Letters, digits and ~ - . _ pass as they are, and other bytes become %XX one by one, so ü
  // turns into %C3%BC. A space is %20 and not +, because + stands for itself in a mailto address.
  // Empty subjects and bodies keep their keys.
  const Case cases[] = {
      {"a@b.c", "", "", "mailto:a%40b.c?subject=&body="},
      {"a@b.c", "two words", "line\nend", "mailto:a%40b.c?subject=two%20words&body=line%0Aend"},
      {"x", "~-._", "+&=?/", "mailto:x?subject=~-._&body=%2B%26%3D%3F%2F"},
      {"x", "\xC3\xBC", "", "mailto:x?subject=%C3%BC&body="},
      // The recipient is encoded too, so it cannot add headers or a second address.
      {"a b@c.d?bcc=e@f.g&subject=x", "s", "b", "mailto:a%20b%40c.d%3Fbcc%3De%40f.g%26subject%3Dx?subject=s&body=b"},
  };
  for (const Case& c : cases) EXPECT_EQ(d::mailto_url(c.to, c.subject, c.body), c.want);
}

// Waits for the stand-in tool to have written its record.
std::string wait_for(const std::filesystem::path& p) {
  // Gives up after 500 rounds of 10 ms, about five seconds, and reads the record regardless, so a
  // tool that never ran shows up in the caller's comparison. It looks for the .done file because
  // the shell creates the record empty before writing to it; waiting for the record itself could
  // catch it half written.
  for (int i = 0; i < 500 && !std::filesystem::exists(p.string() + ".done"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return read_all(p);
}

TEST(ComposeEmail, StartsXdgOpenWithOneArgument) {
  ScratchDir dir;
  auto record = dir.path() / "argv";
  // Each argument is printed in its own brackets, so an address split in two would show as
  // [one][two]. The .done file is made last, after the loop has closed the record.
  dir.write("xdg-open",
            "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > " + record.string() + "\n: > " +
                record.string() + ".done\n",
            true);
  ScopedPath path(dir.path().string());
  // The body holds signs that a shell would act on. They have to arrive percent-encoded inside the
  // single argument, with $(id) never run.
  auto r = d::commands::compose_email(json{{"to", "me@x.org"}, {"subject", "Hi there"}, {"body", "a&b; $(id)"}});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, json(nullptr));
  EXPECT_EQ(wait_for(record), "[mailto:me%40x.org?subject=Hi%20there&body=a%26b%3B%20%24%28id%29]");
}

TEST(ComposeEmail, MissingToolAndArguments) {
  ScratchDir dir;
  // The scratch directory is empty, so xdg-open is not found and the failed start comes back as
  // ENOENT.
  ScopedPath path(dir.path().string());
  EXPECT_EQ(d::commands::compose_email(json{{"to", "a"}, {"subject", ""}, {"body", ""}}).error(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(d::commands::compose_email(json{{"to", "a"}, {"body", ""}}).error(),
            "invalid args `subject` for command `compose_email`: command compose_email missing required key subject");
  // open_url drops the same failure.
  EXPECT_EQ(*d::commands::open_url(json{{"url", "https://x.org/"}}), json(nullptr));
}

TEST(OpenUrl, PassesTheTextUnchanged) {
  ScratchDir dir;
  auto record = dir.path() / "argv";
  // Records the number of arguments and then the first one. The 1 in the expected text shows that
  // the space and the semicolon did not split the address.
  dir.write("xdg-open",
            "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > " + record.string() + "\n: > " + record.string() + ".done\n",
            true);
  ScopedPath path(dir.path().string());
  EXPECT_EQ(*d::commands::open_url(json{{"url", "https://x.org/a b;c"}}), json(nullptr));
  EXPECT_EQ(wait_for(record), "1|https://x.org/a b;c");
}

// Only what the page opens itself goes to xdg-open; the rest is refused and starts nothing.
TEST(OpenUrl, OpensOnlyWebAndMailAddresses) {
  ScratchDir dir;
  auto record = dir.path() / "argv";
  dir.write("xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > " + record.string() + "\n: > " + record.string() + ".done\n",
            true);
  ScopedPath path(dir.path().string());
  // Covers local paths, other schemes and near misses: http: without slashes, https:/x with only
  // one, a leading space, and a leading dash that a tool could take for an option.
  for (const char* refused :
       {"file:///etc/passwd", "/etc/passwd", "passwd", "~/.bashrc", "/usr/share/applications/x.desktop", "x.desktop",
        "orva://auth/callback", "javascript:alert(1)", "ftp://x.org/", "tel:123", "smb://host/share",
        "http:", "https:/x", " https://x.org/", "-https://x.org/", ""}) {
    EXPECT_EQ(d::commands::open_url(json{{"url", refused}}).error(), d::commands::kOpenUrlRefused) << refused;
  }
  // The refused texts share one record path, so a record left by any of them would show here.
  EXPECT_FALSE(std::filesystem::exists(record)) << "xdg-open was started";
  // The scheme is matched without regard to case, yet the text is handed over as written: HTTP
  // stays in capitals.
  for (const char* opened : {"https://x.org/a", "HTTP://x.org/", "mailto:me@x.org"}) {
    // The marker of the round before has to go first, or wait_for would return at once and could
    // read the previous address. In the first round there is nothing to remove, which is no error.
    std::filesystem::remove(record.string() + ".done");
    EXPECT_EQ(*d::commands::open_url(json{{"url", opened}}), json(nullptr)) << opened;
    EXPECT_EQ(wait_for(record), opened);
  }
}

TEST(FixedAnswers, ExactTexts) {
  const json none = json::object();
  // The expected value is a JSON string that itself holds JSON, not an object, so key order and
  // spacing count.
  EXPECT_EQ(*d::commands::get_battery_status(none), json(R"({"charging":false,"percent":100,"time_remaining":""})"));
  // The length catches a stray space or line break: the text is 52 bytes only in its compact form.
  EXPECT_EQ(d::battery_status_text().size(), 52u);
  EXPECT_EQ(*d::commands::get_focus_mode(none), json(R"({"active":false,"mode":"none"})"));
  EXPECT_EQ(d::focus_mode_text().size(), 30u);
  EXPECT_EQ(*d::commands::get_health_data(none), json(R"({"available":false})"));
  EXPECT_EQ(*d::commands::get_reminders(none), json("[]"));
  EXPECT_EQ(*d::commands::stop_speech(none), json(nullptr));
  EXPECT_EQ(*d::commands::request_mic_permission(none), json(true));
}

TEST(ArgumentChecks, Commands) {
  struct Case {
    // A plain function pointer lets each row name the command it calls, as these commands share
    // one signature.
    d::commands::Answer (*command)(const json&);
    const char* args;
    const char* want;  // JSON of the answer, or the error text
  };
  // The rows also fix the order of the checks: with title missing and startMs wrong, title is the
  // one reported. Number types matter too: -1 is refused for days, a u32, but accepted for
  // startMs, an i64. That call gets past its arguments and then fails with the platform's own
  // error.
  const Case cases[] = {
      {d::commands::get_calendar_events, R"({"days":7})", R"("[]")"},
      {d::commands::get_calendar_events, R"({"days":-1})",
       "invalid args `days` for command `get_calendar_events`: invalid value: integer `-1`, expected u32"},
      {d::commands::get_calendar_events, R"({"days":1.5})",
       "invalid args `days` for command `get_calendar_events`: invalid type: floating point `1.5`, expected u32"},
      {d::commands::get_calendar_events, R"({})",
       "invalid args `days` for command `get_calendar_events`: command get_calendar_events missing required key days"},
      {d::commands::read_email, R"({"count":10})", R"("[]")"},
      {d::commands::get_contacts, R"({"query":"ann"})", R"("[]")"},
      {d::commands::get_contacts, R"({"query":null})",
       "invalid args `query` for command `get_contacts`: invalid type: null, expected a string"},
      {d::commands::speak_text, R"({"text":""})", "null"},
      {d::commands::speak_text, R"({})",
       "invalid args `text` for command `speak_text`: command speak_text missing required key text"},
      {d::commands::create_calendar_event, R"({"title":"t","startMs":-1,"endMs":5,"notes":""})",
       "Calendar write not implemented on this platform"},
      {d::commands::create_calendar_event, R"({"title":"t","startMs":1.5,"endMs":5,"notes":""})",
       "invalid args `startMs` for command `create_calendar_event`: invalid type: floating point `1.5`, expected i64"},
      {d::commands::create_calendar_event, R"({"startMs":1.5})",
       "invalid args `title` for command `create_calendar_event`: command create_calendar_event missing required key "
       "title"},
      {d::commands::create_calendar_event, R"({"title":"t","startMs":1,"endMs":2})",
       "invalid args `notes` for command `create_calendar_event`: command create_calendar_event missing required key "
       "notes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // Parsing keeps whole and floating point numbers apart, which is what lets 1.5 and -1 draw
    // different error texts.
    auto r = c.command(json::parse(c.args));
    // dump puts quotes round a string answer, so the table has "[]" in quotes but null without.
    EXPECT_EQ(r ? r->dump() : r.error(), c.want);
  }
}

}  // namespace
