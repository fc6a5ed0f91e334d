#include <gtest/gtest.h>

#include "deep_link_plugin.hpp"

using shell::plugins::DeepLinkPlugin;

TEST(DeepLink, OnlyProgramPlusOneLinkOfTheScheme) {
  const std::vector<std::string> schemes{"orva"};
  struct Case {
    std::vector<std::string> argv;
    std::optional<std::string> link;
  } cases[] = {
      {{"/usr/bin/orva", "orva://auth/callback?token=abc"}, "orva://auth/callback?token=abc"},
      {{"/usr/bin/orva", "ORVA://auth"}, "ORVA://auth"},  // schemes compare case-insensitively
      {{"/usr/bin/orva"}, std::nullopt},
      {{"/usr/bin/orva", "orva://a", "orva://b"}, std::nullopt},
      {{"/usr/bin/orva", "https://example.com/auth/callback"}, std::nullopt},
      {{"/usr/bin/orva", "not a url"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DeepLinkPlugin::link_from_args(c.argv, schemes), c.link);
}
