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

// Escapes and bytes where a library's reading could differ from the one the asset paths keep.
TEST(PercentDecode, OddEscapesAndBytes) {
  const std::string R = "\xEF\xBF\xBD";  // U+FFFD
  const std::pair<std::string, std::string> cases[] = {
      {"%", "%"},
      {"a%", "a%"},
      {"%4", "%4"},
      {"%41", "A"},
      {"%%41", "%A"},
      {"%G1%1G", "%G1%1G"},
      {"%2f%2F", "//"},
      {"+", "+"},                       // a plus stays a plus
      {"%C0%AF", R + R},                // an overlong "/" never decodes to one
      {"%ED%A0%80", R + R + R},         // a surrogate
      {"%F4%90%80%80", R + R + R + R},  // above U+10FFFF
      {"%E2%82", R + R},                // cut short
      {"%E2%82%ACx%E2",
       "\xE2\x82\xAC"
       "x" +
           R},
      {"a%00b", "a" + R + "b"},                // no NUL reaches a key
      {"\xC3\xA9%C3%A9", "\xC3\xA9\xC3\xA9"},  // raw and escaped alike
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(shell::percent_decode_lossy(in), want) << in;
}
