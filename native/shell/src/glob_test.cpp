/*
 * Checks that glob_match must cover the whole text, with `*` standing for any run, even an empty
 * one, and `?` for one character.
 */
#include <gtest/gtest.h>

#include "shell/glob.hpp"

TEST(Glob, Matches) {
  using shell::glob_match;
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_FALSE(glob_match("main", "other"));
  EXPECT_TRUE(glob_match("https://*", "https://example.com/a?b"));
  EXPECT_FALSE(glob_match("https://*", "http://example.com"));
  EXPECT_TRUE(glob_match("mailto:*", "mailto:"));
  // `?` takes b, the star def.
  EXPECT_TRUE(glob_match("a?c*", "abcdef"));
  EXPECT_FALSE(glob_match("file://*", "ftp://x"));
  EXPECT_TRUE(glob_match("a*b", "a*xb"));  // a star in the text is just a character
  EXPECT_TRUE(glob_match("*", ""));
}
