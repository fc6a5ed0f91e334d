/*
 * Checks the shell's small text helpers on literal strings: version numbers and their order, URLs
 * split into parts, glob patterns and percent decoding. The tests share no state.
 */
#include <gtest/gtest.h>

#include "shell/semver.hpp"

using shell::SemVer;

TEST(SemVer, ParsesAndOrders) {
  auto v = SemVer::parse("1.2.3");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 2u);
  EXPECT_EQ(v->patch, 3u);
  // `order` is the sign of a compared with b. Numeric prerelease parts compare as numbers, so 2
  // comes before 10; a number comes before a word, and build metadata does not count.
  struct Case {
    const char *a, *b;
    int order;
  } cases[] = {
      {"1.2.3", "1.2.4", -1},         {"1.10.0", "1.9.9", 1},          {"1.2.3-alpha", "1.2.3", -1},
      {"1.2.3-alpha.1", "1.2.3-alpha.beta", -1}, {"1.2.3-2", "1.2.3-10", -1}, {"1.2.3+build", "1.2.3", 0},
      {"2.0.0", "1.99.99", 1},
  };
  for (auto& c : cases) {
    auto a = SemVer::parse(c.a), b = SemVer::parse(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    auto cmp = *a <=> *b;
    // `<=>` yields an ordering type, so it is reduced to -1, 0 or 1 to compare with the table.
    int got = cmp < 0 ? -1 : cmp > 0 ? 1 : 0;
    EXPECT_EQ(got, c.order) << c.a << " vs " << c.b;
  }
  for (const char* bad : {"1.2", "1.2.3.4", "01.2.3", "1.2.x", "", "1.2.3-", "v1.2.3"})
    EXPECT_FALSE(SemVer::parse(bad)) << bad;
}

TEST(Url, ParsesDevServerAndLinks) {
  auto u = shell::Url::parse("http://localhost:1420/");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "http");
  EXPECT_EQ(u->host, "localhost");
  EXPECT_EQ(u->port, 1420);
  EXPECT_EQ(u->path, "/");
  auto link = shell::Url::parse("example://auth/callback?token=abc");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->scheme, "example");
  EXPECT_EQ(link->host, "auth");
  EXPECT_EQ(link->path, "/callback");
  EXPECT_EQ(link->query, "token=abc");
  EXPECT_FALSE(shell::Url::parse("no scheme here"));
  // 99999 is above 65535, the highest port, so the whole address is refused.
  EXPECT_FALSE(shell::Url::parse("http://h:99999/"));
}

TEST(Glob, Matches) {
  using shell::glob_match;
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_FALSE(glob_match("main", "other"));
  EXPECT_TRUE(glob_match("https://*", "https://example.com/a?b"));
  EXPECT_FALSE(glob_match("https://*", "http://example.com"));
  EXPECT_TRUE(glob_match("mailto:*", "mailto:"));
  // The ? takes b and the star takes def.
  EXPECT_TRUE(glob_match("a?c*", "abcdef"));
  EXPECT_FALSE(glob_match("file://*", "ftp://x"));
  EXPECT_TRUE(glob_match("a*b", "a*xb"));  // a star in the text is just a character
  EXPECT_TRUE(glob_match("*", ""));
}

TEST(PercentDecode, ReplacesInvalid) {
  using shell::percent_decode_lossy;
  EXPECT_EQ(percent_decode_lossy("/site%2Dlogo.svg"), "/site-logo.svg");
  // zz is not hexadecimal and %4 lacks its second digit.
  EXPECT_EQ(percent_decode_lossy("%zz%4"), "%zz%4");
  EXPECT_EQ(percent_decode_lossy("a%FFb"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(percent_decode_lossy("%E2%82%AC"), "\xE2\x82\xAC");
}
