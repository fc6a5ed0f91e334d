/*
 * Gives each SQL test a plug-in of its own over a folder named after the process and the test, so
 * runs side by side share no files. Tests go through ok and err, which send one command, check
 * that it was handled and ended as expected, and hand back the value or the error text.
 */
#pragma once
// The SQL plug-in over a fresh configuration folder of its own, for the SQL tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "plugin_test_util.hpp"
#include "sql_plugin.hpp"

class SqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("sql-test-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    plugin = std::make_unique<shell::sql::SqlPlugin>(dir / "config");
  }
  void TearDown() override {
    // The plug-in goes first, so that it shuts down while its folder still exists.
    plugin.reset();
    std::filesystem::remove_all(dir);
  }
  shell::json ok(const std::string& cmd, shell::json args) {
    auto a = plugin_test::call(*plugin, cmd, std::move(args));
    EXPECT_TRUE(a.handled);
    EXPECT_TRUE(a.ok) << cmd << ": " << a.error();
    return a.value;
  }
  std::string err(const std::string& cmd, shell::json args) {
    auto a = plugin_test::call(*plugin, cmd, std::move(args));
    EXPECT_TRUE(a.handled);
    EXPECT_FALSE(a.ok) << cmd << " answered " << a.value.dump();
    return a.error();
  }
  std::filesystem::path dir;
  std::unique_ptr<shell::sql::SqlPlugin> plugin;
  const std::string db = "sqlite:notes.db";
};
