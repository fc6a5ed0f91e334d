/*
 * Checks that a web address and a custom-scheme link split into their parts, and that text without
 * a scheme or with a port above 65535 gives no value.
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
  auto link = shell::Url::parse("example://auth/callback?token=abc");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->scheme, "example");
  EXPECT_EQ(link->host, "auth");
  EXPECT_EQ(link->path, "/callback");
  EXPECT_EQ(link->query, "token=abc");
  EXPECT_FALSE(shell::Url::parse("no scheme here"));
  EXPECT_FALSE(shell::Url::parse("http://h:99999/"));
}
