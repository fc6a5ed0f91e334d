#pragma once
// A table of page calls and the answers a device plug-in must give through its handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin_test_util.hpp"

struct DeviceCase {
  std::string command;
  shell::json args;
  bool ok;
  shell::json answer;  // the value, or the error text
};

inline void run_cases(shell::Plugin& plugin, const std::vector<DeviceCase>& cases) {
  for (const auto& c : cases) {
    auto a = plugin_test::call(plugin, c.command, c.args);
    ASSERT_TRUE(a.handled) << c.command;
    EXPECT_EQ(a.ok, c.ok) << c.command << " " << c.args.dump() << " -> " << a.value.dump();
    EXPECT_EQ(a.value, c.answer) << c.command << " " << c.args.dump();
  }
}
