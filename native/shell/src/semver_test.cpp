/*
 * Checks that version text splits into its numbers, that pairs compare as the table says, and that
 * malformed text is refused.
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
  struct Case {
    const char *a, *b;
    // The sign expected of a against b: -1 lower, 0 equal, 1 higher.
    int order;
  } cases[] = {
      {"1.2.3", "1.2.4", -1},       {"1.10.0", "1.9.9", 1},
      {"1.2.3-alpha", "1.2.3", -1}, {"1.2.3-alpha.1", "1.2.3-alpha.beta", -1},
      {"1.2.3-2", "1.2.3-10", -1},  {"1.2.3+build", "1.2.3", 0},
      {"2.0.0", "1.99.99", 1},
  };
  for (auto& c : cases) {
    auto a = SemVer::parse(c.a), b = SemVer::parse(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    auto cmp = *a <=> *b;
    // The ordering converts to no integer, so it is turned into the table's sign first.
    int got = cmp < 0 ? -1 : cmp > 0 ? 1 : 0;
    EXPECT_EQ(got, c.order) << c.a << " vs " << c.b;
  }
  for (const char* bad : {"1.2", "1.2.3.4", "01.2.3", "1.2.x", "", "1.2.3-", "v1.2.3"})
    EXPECT_FALSE(SemVer::parse(bad)) << bad;
}
