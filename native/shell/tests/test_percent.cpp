/*
 * Checks lossy percent decoding: malformed escapes stay as written, and a decoded byte that is not
 * UTF-8 becomes U+FFFD.
 */
#include <gtest/gtest.h>

#include "shell/percent.hpp"

TEST(PercentDecode, ReplacesInvalid) {
  using shell::percent_decode_lossy;
  EXPECT_EQ(percent_decode_lossy("/site%2Dlogo.svg"), "/site-logo.svg");
  EXPECT_EQ(percent_decode_lossy("%zz%4"), "%zz%4");
  EXPECT_EQ(percent_decode_lossy("a%FFb"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(percent_decode_lossy("%E2%82%AC"), "\xE2\x82\xAC");
}
