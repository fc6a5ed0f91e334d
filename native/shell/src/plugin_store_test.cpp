/*
 * Checks that the plugin store keeps registration order, holds one plugin per name and returns
 * null for an unknown one.
 */
#include <gtest/gtest.h>

#include "shell/plugin.hpp"

namespace {
// The tag tells apart two plugins that share a key.
struct Named : shell::Plugin {
  std::string key;
  int tag;
  Named(std::string k, int t) : key(std::move(k)), tag(t) {}
  std::string name() const override { return key; }
};
}  // namespace

TEST(PluginStore, KeepsOrderAndReplacesSameKey) {
  shell::PluginStore store;
  for (auto k : {"single-instance", "log", "sql", "global-shortcut", "updater"})
    store.add(std::make_unique<Named>(k, 1));
  // This key is already last, so the order stays the same and only the tag shows the replacement.
  store.add(std::make_unique<Named>("updater", 2));
  EXPECT_EQ(store.names(), (std::vector<std::string>{"single-instance", "log", "sql", "global-shortcut", "updater"}));
  EXPECT_EQ(static_cast<Named*>(store.find("updater"))->tag, 2);

  // Re-registering an earlier key moves it to the end.
  store.add(std::make_unique<Named>("log", 3));
  EXPECT_EQ(store.names(), (std::vector<std::string>{"single-instance", "sql", "global-shortcut", "updater", "log"}));
  EXPECT_EQ(store.find("missing"), nullptr);
}
