#pragma once
#include <filesystem>
#include <memory>
#include <optional>

#include "shell/plugin.hpp"
#include "sql_service.hpp"

namespace shell::sql {

// "plugin:sql|load" {db}, "select" {db, query, values}, "execute" {db, query, values}, "close" {db}.
class SqlPlugin : public Plugin {
 public:
  SqlPlugin() = default;  // databases live in the application configuration directory
  explicit SqlPlugin(std::filesystem::path base_dir, std::chrono::milliseconds time_limit = kStatementTimeLimit);

  std::string name() const override { return "sql"; }
  Status initialize(AppHandle& app, const json& config) override;
  std::optional<Command> command(std::string_view command) override;

  // Null before initialize() unless a base directory was given.
  SqlService* service() const { return service_.get(); }

 private:
  std::shared_ptr<SqlService> service_;
};

std::unique_ptr<Plugin> init();

}  // namespace shell::sql
