/*
 * Checks how addresses split into scheme, host, port, path, query and fragment, which ones are
 * refused, and how a parsed address is written back. The table covers the edges: letter case, user
 * names, brackets, port limits, bytes outside ASCII and characters a host may not hold.
 */
#include <gtest/gtest.h>

#include "shell/url.hpp"

TEST(Url, ParsesDevServerAndLinks) {
  auto u = shell::Url::parse("http://localhost:1420/");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "http");
  EXPECT_EQ(u->host, "localhost");
  EXPECT_EQ(u->port, 1420);
  EXPECT_EQ(u->path, "/");
  // After "//" the text up to the next slash is the host, so "auth" is the host here and not part
  // of the path.
  auto link = shell::Url::parse("example://auth/callback?token=abc");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->scheme, "example");
  EXPECT_EQ(link->host, "auth");
  EXPECT_EQ(link->path, "/callback");
  EXPECT_EQ(link->query, "token=abc");
  // Without a colon there is no scheme to read.
  EXPECT_FALSE(shell::Url::parse("no scheme here"));
  // The number itself reads well but lies above 65535, the highest port.
  EXPECT_FALSE(shell::Url::parse("http://h:99999/"));
}

// Addresses where a library's reading could differ from what the program relies on.
TEST(Url, EdgesOfTheSplit) {
  // Rows that must be refused give only the first two fields; the rest are null or zero, and the
  // loop moves on before reading them.
  struct Case {
    const char* text;
    bool parsed;
    const char* scheme;
    const char* host;
    int port;  // -1: none
    const char* path;
    const char* query;
    const char* fragment;
  } cases[] = {
      {"EXAMPLE://Auth/Callback", true, "example", "auth", -1, "/Callback", "", ""},
      {"https://ada:pw@Example.org:8443/a%20b?x=%2F#top", true, "https", "example.org", 8443, "/a%20b", "x=%2F", "top"},
      {"example://auth", true, "example", "auth", -1, "/", "", ""},
      {"mailto:ada@example.org", true, "mailto", "", -1, "ada@example.org", "", ""},
      {"http://[::1]:8080/", true, "http", "[::1]", 8080, "/", "", ""},
      {"example://odd-\xFF/\xC3\xA9", true, "example", "odd-\xFF", -1, "/\xC3\xA9", "", ""},  // bytes kept as they came
      {"http://h:65535/", true, "http", "h", 65535, "/", "", ""},
      {"http://h:65536/", false},
      {"http://h:-1/", false},
      {"http://h:8o/", false},
      {"http://h:/", true, "http", "h", -1, "/", "", ""},
      {"http://exa mple/", false},
      {"http://a<b/", false},
      {"1http://h/", false},
      {":nothing", false},
      {"", false},
      {"/just/a/path", false},
  };
  // The brackets stay in the host, so the address can be written back with its port unambiguous.
  EXPECT_EQ(shell::Url::parse("http://[::1]:8080/")->to_string(), "http://[::1]:8080/");
  // Scheme and host come back in lower case, while the path, query and fragment are left alone.
  EXPECT_EQ(shell::Url::parse("EXAMPLE://Auth:7/a?b#c")->to_string(), "example://auth:7/a?b#c");
  for (const auto& c : cases) {
    auto u = shell::Url::parse(c.text);
    ASSERT_EQ(u.has_value(), c.parsed) << c.text;
    if (!u) continue;
    EXPECT_EQ(u->scheme, c.scheme) << c.text;
    EXPECT_EQ(u->host, c.host) << c.text;
    // Widened to int so that a missing port can be told from each real one by -1.
    EXPECT_EQ(u->port ? int(*u->port) : -1, c.port) << c.text;
    EXPECT_EQ(u->path, c.path) << c.text;
    EXPECT_EQ(u->query, c.query) << c.text;
    EXPECT_EQ(u->fragment, c.fragment) << c.text;
  }
}
